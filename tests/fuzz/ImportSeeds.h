#pragma once

#include <cstdint>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{
/** Starting inputs for the MIDI file reader: exported patterns, hand-made
    files with running status, meta and system-exclusive events, several
    tracks, SMPTE and 0-tick formats, and cut copies. */
std::vector<std::vector<uint8_t>> midiFileSeeds();

/** Starting inputs for the REX import, in the test decoder's loop format:
    loops of 1 to 100 slices, mono and stereo, short and too long, hostile
    positions and lengths, and cut copies. */
std::vector<std::vector<uint8_t>> rexLoopSeeds();
} // namespace KORVANE_TAVIK_LOWBREL
