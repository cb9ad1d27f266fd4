#pragma once

#include <cstddef>
#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

class QMXProgramPreset;

/** The program payload "PGM QMX": an 8-byte magic (the seven characters and a
    NUL), a version byte, then module chunks back to back. Multi-byte values
    are little-endian. */
namespace ProgramPayload
{
    constexpr char kMagic[8] = { 'P', 'G', 'M', ' ', 'Q', 'M', 'X', 0 };
    constexpr size_t kMagicBytes = 8;
    constexpr size_t kVersionOffset = 8;
    constexpr size_t kFirstChunkOffset = 9;
    constexpr uint8_t kVersion = 5;

    /** All 45 sound slots, the other records, 80 cables and 20 positions. */
    constexpr size_t kMaxBytes = 4035;

    /** Payloads before this version wired StereoFilter's input 3 where input
        4 is now. */
    constexpr int kFirstVersionWithStereoFilterInput4 = 2;

    /** Instrument kinds of buildDefaultProgram. */
    constexpr int kKindAnalog = 1;
    constexpr int kKindPhysicalModel = 2;
    constexpr int kKindSample = 3;
}

/** Sets the program's version to 5 and writes its payload. Returns the
    payload's length in bytes, or -1 (nothing written) when capacity is
    below it; a capacity of ProgramPayload::kMaxBytes always suffices. */
int writeProgram (QMXProgramPreset& program, uint8_t* buffer, size_t capacity) noexcept;

/** Length in bytes of the payload writeProgram would write now. */
int getProgramPayloadSize (const QMXProgramPreset& program) noexcept;

/** Reads a payload into a program that the caller has reset. Never reads
    past `length`: a chunk whose length word is below 3 or that runs past
    the data ends the chunk run, and the steps after it still run. Returns
    0, or -1 (nothing changed) when the magic does not match. */
int readProgram (QMXProgramPreset& program, const uint8_t* buffer, size_t length) noexcept;

/** Writes the payload of the default program of an instrument kind: 3 the
    sample program with body shifters, 2 the plain sample program, any other
    kind (with generatorFlag) the bare program. option 1 adds the velocity
    cable. Macro targets name the program's index. variant is carried for
    the callers and does not change the payload. Returns the length, or -1
    (nothing written) when capacity is too small. */
int buildDefaultProgram (const QMXProgramPreset& program, uint8_t* buffer, size_t capacity, bool generatorFlag,
                         int variant, int kind, int option);

} // namespace KORVANE_TAVIK_LOWBREL
