#include "platform/PrefsRegistry.h"

#include "data/files/AtomicFileWrite.h"

#include <juce_data_structures/juce_data_structures.h>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
juce::PropertiesFile::Options registryOptions()
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    // Saved by setValue through the one atomic write, never by the framework.
    options.millisecondsBeforeSaving = -1;
    return options;
}
} // namespace

PrefsRegistry::PrefsRegistry (const juce::File& file)
    : mFile (std::make_unique<juce::PropertiesFile> (file, registryOptions()))
{
}

PrefsRegistry::~PrefsRegistry() = default;

juce::String PrefsRegistry::valueName (const juce::String& valuePath)
{
    return valuePath.fromLastOccurrenceOf ("\\", false, false);
}

bool PrefsRegistry::valueExists (const juce::String& valuePath) const
{
    return mFile->containsKey (valueName (valuePath));
}

juce::String PrefsRegistry::getValue (const juce::String& valuePath, const juce::String& defaultValue) const
{
    return mFile->getValue (valueName (valuePath), defaultValue);
}

bool PrefsRegistry::setValue (const juce::String& valuePath, const juce::String& value)
{
    mFile->setValue (valueName (valuePath), value);
    const auto saved = savePropertiesFile (*mFile);
    if (saved.failed())
        juce::Logger::writeToLog ("Setting not saved: " + saved.getErrorMessage());
    return saved.wasOk();
}

juce::Result savePropertiesFile (juce::PropertiesFile& file)
{
    // The framework's own save writes through a temporary that no sync makes
    // last; its XML form is kept, so its reader still reads the file.
    const auto xml = file.createXml ("PROPERTIES");
    if (xml == nullptr)
        return juce::Result::fail ("The settings could not be made into XML: " + file.getFile().getFullPathName());
    if (const auto folder = file.getFile().getParentDirectory(); ! folder.isDirectory())
        if (const auto made = folder.createDirectory(); made.failed())
            return made;
    const auto written = writeFileAtomically (file.getFile(), xml->toString());
    // Not again from the framework's own save when the file goes: the next
    // change tries once more.
    file.setNeedsToBeSaved (false);
    return written;
}

} // namespace KORVANE_TAVIK_LOWBREL
