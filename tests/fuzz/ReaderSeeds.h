#pragma once

#include <cstdint>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{
using SeedList = std::vector<std::vector<uint8_t>>;

/** XML as the system reads it: preset headers, property and mapping files,
    the host chunk's parameter list, and the documents that once hung the
    parser (a processing instruction inside text) or overran it (a cut
    multi-byte character, a cut character reference). */
SeedList xmlSeeds();
/** Preference files as the settings store writes them, with the same
    regression documents. */
SeedList prefsSeeds();
/** WAV and AIFF files of 8 to 32 bits, mono and stereo, at several rates,
    and the AIFF with a negative sample size that once looped for ever. */
SeedList sampleSeeds();
/** Preset files: header and stored or deflated payload, header only, and
    cut copies. */
SeedList presetFileSeeds();
/** Firmware update files: header and image, no image, other models. */
SeedList firmwareSeeds();
} // namespace KORVANE_TAVIK_LOWBREL
