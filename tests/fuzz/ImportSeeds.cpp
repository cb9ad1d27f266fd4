/*
 * Builds in memory the byte inputs that fuzz runs of the MIDI file reader and the loop import
 * start from. Small writers append big-endian or little-endian fields to a byte vector, two
 * builders assemble whole files from them, and each public function lists its files, adds
 * shortened copies and puts a bare header and an empty input last. Nothing is shared between
 * calls.
 */
#include "fuzz/ImportSeeds.h"

#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "library/MidiPatternFile.h"

#include <cstring>

namespace KORVANE_TAVIK_LOWBREL
{
namespace
{
using Bytes = std::vector<uint8_t>;

// Writes the low bytes of value, highest first: 480 in 2 bytes becomes 01 E0. Bits above the given
// width are dropped.
void bigEndian (Bytes& out, uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back (static_cast<uint8_t> (value >> (8 * i)));
}

Bytes smf (uint16_t division, const std::vector<Bytes>& trackBodies)
{
    Bytes out { 'M', 'T', 'h', 'd' };
    bigEndian (out, 6, 4);
    // Format 1 is written even for a single track.
    bigEndian (out, 1, 2);
    bigEndian (out, static_cast<uint32_t> (trackBodies.size()), 2);
    bigEndian (out, division, 2);
    for (const auto& body : trackBodies)
    {
        out.insert (out.end(), { 'M', 'T', 'r', 'k' });
        bigEndian (out, static_cast<uint32_t> (body.size()), 4);
        out.insert (out.end(), body.begin(), body.end());
    }
    return out;
}

void littleEndian (Bytes& out, int32_t value)
{
    uint8_t bytes[4];
    std::memcpy (bytes, &value, 4);
    out.insert (out.end(), bytes, bytes + 4);
}

// Writes a 16-byte header, then 16 bytes per slice whatever channels and frames say; no sample
// data follows. With 12 slices 10240 apart, the loop of 8 * 15360 = 122880 ticks is filled
// exactly.
Bytes loop (int channels, int count, int loopTicks, int positionStep, int frames)
{
    Bytes out { 'Q', 'R', 'X', '1' };
    littleEndian (out, channels);
    littleEndian (out, count);
    littleEndian (out, loopTicks);
    const float a = 1.5f, b = -0.5f;
    for (int m = 0; m < count; ++m)
    {
        littleEndian (out, m * positionStep);
        littleEndian (out, frames);
        int32_t bits;
        // The float's bit pattern goes out; a cast to int32_t would turn 1.5 into 1.
        std::memcpy (&bits, &a, 4);
        littleEndian (out, bits);
        std::memcpy (&bits, &b, 4);
        littleEndian (out, bits);
    }
    return out;
}

void addCutCopies (std::vector<Bytes>& seeds)
{
    // The count is taken before anything is appended, so copies are not cut again. A one-slice
    // loop of 32 bytes yields its first 21, ending inside the slice record.
    const size_t whole = seeds.size();
    for (size_t i = 0; i < whole; ++i)
        if (seeds[i].size() > 20)
            seeds.emplace_back (seeds[i].begin(), seeds[i].begin() + static_cast<long> (seeds[i].size() * 2 / 3));
}
} // namespace

std::vector<std::vector<uint8_t>> midiFileSeeds()
{
    std::vector<Bytes> seeds;
    QMXPatternRecallInfoReader memory;
    for (int step = 0; step < 16; ++step)
    {
        memory.setStepTrig (0, 0, step, step % 16, 100);
        memory.setStepPosition (0, 0, step, step % 16, step * 16);
    }
    memory.setLaneValue (0, 0, 3, 2, 0, 1, 0.5f);
    memory.updateStepLaneMask (0, 0, 3, 2, 1, 0.5f);
    memory.setStepAccent (0, 0, 5, 5, 1);
    memory.setStepRepeat (0, 0, 6, 6, 2);
    seeds.push_back (MidiPatternFile::writePattern (memory, 0, 0, -1, [] (int id) { return id % 128; }));
    seeds.push_back (MidiPatternFile::writePattern (memory, 0, 1, -1, {}));

    // Time signature, running status, a system-exclusive event, a text meta event.
    const Bytes rich { 0x00, 0xFF, 0x58, 0x04, 0x03, 0x02, 0x18, 0x08, 0x00, 0x99, 60, 100, 0x78, 61, 90,
                       0x78, 60, 0,   0x00, 0xF0, 0x03, 0x7E, 0x01, 0xF7, 0x00, 0xFF, 0x01, 0x03, 'a',
                       'b',  'c', 0x83, 0x60, 0xB9, 7, 100, 0x00, 0xFF, 0x2F, 0x00 };
    const Bytes signatureOnly { 0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08, 0x00, 0xFF, 0x2F, 0x00 };
    // The delta 0x81 0x40 is 1 * 128 + 64 = 192 ticks. The note 35 that starts there gets no
    // note-off.
    const Bytes notes { 0x00, 0x90, 36, 100, 0x60, 0x80, 36, 0, 0x81, 0x40, 0x9A, 35, 80, 0x00, 0xFF, 0x2F, 0x00 };
    seeds.push_back (smf (480, { rich }));
    seeds.push_back (smf (96, { signatureOnly, notes }));
    // The high byte 0xE7 is -25 and the low byte 0x28 is 40: SMPTE time, 25 frames a second with
    // 40 ticks each.
    seeds.push_back (smf (0xE728, { notes }));
    seeds.push_back (smf (0, { notes }));
    seeds.push_back (smf (1, { rich, notes, rich }));
    addCutCopies (seeds);
    // Added after the cutting: a header chunk that announces 6 bytes and ends there.
    seeds.push_back ({ 'M', 'T', 'h', 'd', 0, 0, 0, 6 });
    seeds.emplace_back();
    return seeds;
}

std::vector<std::vector<uint8_t>> rexLoopSeeds()
{
    std::vector<Bytes> seeds {
        loop (1, 12, 8 * 15360, 10240, 32), loop (2, 20, 8 * 15360, 3840, 16), loop (1, 4, 36 * 15360, 30000, 8),
        loop (2, 4, 70 * 15360, 100000, 8), loop (1, 100, 16 * 15360, 2457, 4), loop (1, 3, 8 * 15360, -20000, 0),
        loop (3, 2, 8 * 15360, 0, 8),       loop (1, 1, -1, 0, 8),
    };
    // Needed for the count too: eight loops and the two short inputs below make 10, and the test
    // asks for more than 10.
    addCutCopies (seeds);
    seeds.push_back ({ 'Q', 'R', 'X', '1' });
    seeds.emplace_back();
    return seeds;
}

} // namespace KORVANE_TAVIK_LOWBREL
