// The preference files as the settings store and the parameter handler read
// them: any bytes in the file, and reading ends with the values or none.

#include "fuzz/ReaderFuzzEntry.h"

#include "platform/PrefsRegistry.h"

#include <juce_core/juce_core.h>

namespace KORVANE_TAVIK_LOWBREL::fuzzing
{
QMX_READER_FUZZ_ENTRY (fuzzPrefs)
{
    const auto file = inputFile ("plugin.prefs", data, size);
    if (file == juce::File())
        return 0;
    {
        PrefsRegistry registry (file);
        registry.getValue ("Software\\Korvane\\LIB_PATH", {});
        registry.valueExists ("Software\\Korvane\\Copy Samples");
    }
    if (auto root = juce::parseXML (file))
        root->getChildByName ("VALUE");
    file.deleteFile();
    return 0;
}
} // namespace KORVANE_TAVIK_LOWBREL::fuzzing
