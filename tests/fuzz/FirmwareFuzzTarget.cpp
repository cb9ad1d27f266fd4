// The firmware update file on any bytes: refused, or a non-empty image
// within the device's size.

#include "fuzz/ReaderFuzzEntry.h"

#include "controller/QMXFirmwareUpdate.h"

namespace KORVANE_TAVIK_LOWBREL::fuzzing
{
QMX_READER_FUZZ_ENTRY (fuzzFirmware)
{
    const auto file = inputFile ("update.tvu", data, size);
    if (file == juce::File())
        return 0;
    std::vector<uint8_t> image;
    if (QMXFirmwareFile::read (file, image))
        require (! image.empty() && image.size() <= static_cast<size_t> (QMXFirmwareFile::kMaxFirmwareBytes));
    else
        require (image.empty());
    file.deleteFile();
    return 0;
}
} // namespace KORVANE_TAVIK_LOWBREL::fuzzing
