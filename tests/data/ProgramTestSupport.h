/*
 * Turns programs into payload bytes and back for tests, and takes payloads apart so that odd or
 * older ones can be built by hand. payloadOf and builtDefault give trimmed byte vectors, readInto
 * resets a program before reading into it, and PayloadFixture splits a payload into chunks of
 * 16-bit words, which a test edits and joins again with bytes(). A chunk starts with three header
 * words: level and version, instance and type, then the length in words, header included.
 */
#pragma once

#include "vocabulary/ModuleChunkHeader.h"
#include "data/program/ProgramPayload.h"
#include "data/program/QMXProgramPreset.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL::test
{

using Bytes = std::vector<uint8_t>;
using Words = std::vector<int16_t>;

/** A heap block of exactly the bytes given, so that a read past its end
    shows under AddressSanitizer. */
struct ExactBuffer
{
    explicit ExactBuffer (const Bytes& bytes)
        : size (bytes.size()), data (std::make_unique<uint8_t[]> (bytes.size()))
    {
        std::copy (bytes.begin(), bytes.end(), data.get());
    }

    size_t size;
    std::unique_ptr<uint8_t[]> data;
};

// The buffer starts at the largest payload size and is cut to the length written; a negative
// length comes back as an empty vector.
inline Bytes payloadOf (QMXProgramPreset& program)
{
    std::vector<uint8_t> buffer (ProgramPayload::kMaxBytes);
    const int length = writeProgram (program, buffer.data(), buffer.size());
    if (length < 0)
        return {};
    buffer.resize (static_cast<size_t> (length));
    return buffer;
}

/** Resets the program and reads the payload from an exactly-sized block. */
inline int readInto (QMXProgramPreset& program, const Bytes& payload)
{
    program.resetProgram (true);
    ExactBuffer exact (payload);
    return readProgram (program, exact.data.get(), exact.size);
}

inline Bytes builtDefault (const QMXProgramPreset& program, int kind, int option, bool generatorFlag = true)
{
    std::vector<uint8_t> buffer (ProgramPayload::kMaxBytes);
    const int length = buildDefaultProgram (program, buffer.data(), buffer.size(), generatorFlag, 0, kind, option);
    if (length < 0)
        return {};
    buffer.resize (static_cast<size_t> (length));
    return buffer;
}

inline Words chunkOf (int level, int version, int instance, int type, Words data)
{
    // The length word is worked out before the insertion, so it counts the plain data plus three:
    // four data words give 7.
    data.insert (data.begin(), { chunkWord (level, version), chunkWord (instance, type),
                                 static_cast<int16_t> (data.size() + 3) });
    return data;
}

/** A payload taken apart into its chunks, to be edited and put together
    again: the fixtures of older or unusual payloads. */
struct PayloadFixture
{
    int version = ProgramPayload::kVersion;
    std::vector<Words> chunks;

    static PayloadFixture parse (const Bytes& payload)
    {
        PayloadFixture fixture;
        fixture.version = payload.at (ProgramPayload::kVersionOffset);
        size_t offset = ProgramPayload::kFirstChunkOffset;
        // Stops when fewer than the six header bytes are left. The length word alone decides how
        // much is copied and where the next header lies, so the payload must be well formed.
        while (offset + 6 <= payload.size())
        {
            int16_t length = 0;
            std::memcpy (&length, payload.data() + offset + 4, 2);
            Words chunk (static_cast<size_t> (length));
            std::memcpy (chunk.data(), payload.data() + offset, 2 * chunk.size());
            fixture.chunks.push_back (chunk);
            offset += 2 * chunk.size();
        }
        return fixture;
    }

    // Lengths are not worked out again here: a chunk whose size was edited needs its third word
    // changed too.
    Bytes bytes() const
    {
        Bytes out (ProgramPayload::kMagic, ProgramPayload::kMagic + ProgramPayload::kMagicBytes);
        out.push_back (static_cast<uint8_t> (version));
        for (const auto& chunk : chunks)
        {
            const auto* first = reinterpret_cast<const uint8_t*> (chunk.data());
            out.insert (out.end(), first, first + 2 * chunk.size());
        }
        return out;
    }

    static int typeOf (const Words& chunk) { return highByteOf (chunk[1]); }
    static int instanceOf (const Words& chunk) { return lowByteOf (chunk[1]); }
    static int levelOf (const Words& chunk) { return lowByteOf (chunk[0]); }

    // The pointer goes into chunks, so adding a chunk can leave it dangling.
    Words* find (int type, int instance = 0)
    {
        for (auto& chunk : chunks)
            if (typeOf (chunk) == type && instanceOf (chunk) == instance)
                return &chunk;
        return nullptr;
    }

    /** The chunk, which the fixture must hold. */
    Words& at (int type, int instance = 0)
    {
        if (Words* chunk = find (type, instance))
            return *chunk;
        throw std::out_of_range ("no such chunk in the fixture");
    }

    // Looks for instance 0 of the type; when there is none, the chunk goes to the end and is
    // written last.
    void replace (int type, Words chunk)
    {
        if (Words* existing = find (type))
            *existing = std::move (chunk);
        else
            chunks.push_back (std::move (chunk));
    }
};

} // namespace KORVANE_TAVIK_LOWBREL::test
