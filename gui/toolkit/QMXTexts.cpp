/*
 * Turns the header's constant texts and the build's revision macro into strings, and looks up
 * shortcut captions by index.
 */
#include "gui/toolkit/QMXTexts.h"

#include "gui/toolkit/QMXNameTables.h"

#include <BuildVersion.h>

namespace KORVANE_TAVIK_LOWBREL
{

namespace QMXTexts
{
juce::String getVersionString() { return versionText; }
juce::String getBuildNumberString() { return buildNumberText; }

juce::String getRevisionString()
{
    const juce::String revision (QMX_REVISION_STRING);
    // Shortens only lower-case hex of seven or more digits: "0123456789ab" gives "0123456", while
    // "unknown" passes through whole.
    return revision.containsOnly ("0123456789abcdef") && revision.length() >= 7 ? revision.substring (0, 7) : revision;
}

const char* shortcutCaption (int index) noexcept
{
    return QMXNameTables::nameAt (shortcutCaptions, index);
}

juce::String getGraphFileExtension() { return graphFileExtension; }
juce::String getGraphFileWildcard() { return juce::String ("*") + graphFileExtension; }
} // namespace QMXTexts

} // namespace KORVANE_TAVIK_LOWBREL
