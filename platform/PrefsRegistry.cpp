#include "platform/PrefsRegistry.h"

#include <juce_data_structures/juce_data_structures.h>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
juce::PropertiesFile::Options registryOptions()
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = 0;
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
    return mFile->saveIfNeeded();
}

} // namespace KORVANE_TAVIK_LOWBREL
