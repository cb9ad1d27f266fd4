// The update file's reading, apart from the transfer: the firmware target
// fuzzes it without the controller code.

#include "controller/QMXFirmwareUpdate.h"

#include "platform/QMXDialogs.h"

#include <algorithm>

namespace KORVANE_TAVIK_LOWBREL
{

namespace QMXFirmwareFile
{
int buildNumberOf (const juce::File& file)
{
    const auto name = file.getFileNameWithoutExtension();
    if (! name.startsWith (kNamePrefix))
        return -1;
    // Digits are read up to the first other character, so Tavik_V1.1.2.57.tvu gives 57, and a
    // prefix with no digits after it gives 0, which findNewest still accepts.
    return name.substring (juce::String (kNamePrefix).length()).getIntValue();
}

juce::File findNewest (const juce::File& folder)
{
    juce::File best;
    int bestBuild = -1;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.tvu"))
    {
        const int build = buildNumberOf (file);
        // Starting from -1 keeps out names without the prefix, since -1 is not greater than -1. Of
        // two files with equal builds the one found first stays.
        if (build > bestBuild)
        {
            bestBuild = build;
            best = file;
        }
    }
    return best;
}

bool read (const juce::File& file, std::vector<uint8_t>& firmware)
{
    firmware.clear();
    const int64_t size = file.getSize();
    // The upper bound, 256 + 262144 = 262400 bytes, is checked before the buffer is allocated and
    // also keeps the casts of size to int below in range. firmware was cleared first, so a false
    // return leaves it empty.
    if (! file.existsAsFile() || size <= 0 || size > kMaxHeaderBytes + kMaxFirmwareBytes)
        return false;
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return false;

    std::vector<uint8_t> bytes (static_cast<size_t> (size));
    if (in.read (bytes.data(), static_cast<int> (size)) != static_cast<int> (size))
        return false;

    // The search covers at most the first 256 bytes, fewer in a shorter file; reaching that bound
    // means no zero was found.
    const auto headerEnd = std::find (bytes.begin(), bytes.begin() + std::min<int64_t> (size, kMaxHeaderBytes), 0);
    if (headerEnd == bytes.begin() + std::min<int64_t> (size, kMaxHeaderBytes))
        return false;
    const std::string header (bytes.begin(), headerEnd);
    // rfind with position 0 can match only at the start, so this tests for a prefix.
    if (header.rfind (kModelTag, 0) != 0)
        return false;
    // An image of no bytes would put the device in update mode with nothing
    // to write.
    if (bytes.end() - (headerEnd + 1) > kMaxFirmwareBytes || headerEnd + 1 == bytes.end())
        return false;
    firmware.assign (headerEnd + 1, bytes.end());
    return true;
}

bool readOrAlert (const juce::File& file, std::vector<uint8_t>& firmware)
{
    if (read (file, firmware))
        return true;
    showMessageBox (0, kCorruptedTitle, kCorruptedMessage, "Ok", QMXDialogs::getAlertLookAndFeel());
    return false;
}

juce::File choose (const juce::File& folder)
{
    const auto newest = findNewest (folder);
    if (newest.existsAsFile())
        return newest;
    juce::Array<juce::File> chosen;
    if (QMXDialogs::get().chooseFilesToOpen ("Select a file",
                                             juce::File::getSpecialLocation (juce::File::userDesktopDirectory),
                                             "*.tvu", chosen)
        && ! chosen.isEmpty())
        return chosen.getFirst();
    return {};
}
} // namespace QMXFirmwareFile

} // namespace KORVANE_TAVIK_LOWBREL
