#pragma once

#include "vocabulary/StoredWords.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace KORVANE_TAVIK_LOWBREL
{

/** The six bytes that open every module chunk. As words: word 0 =
    level | version << 8, word 1 = instance | type << 8, word 2 = length of
    the whole chunk in 16-bit words, header included. */
struct ModuleChunkHeader
{
    uint8_t level;      // 0 program sound module, 1 program infrastructure, 2 kit, 3 unit held by an Effect
    uint8_t version;
    uint8_t instance;
    uint8_t type;       // ModuleType code
    int16_t length;
};

static_assert (sizeof (ModuleChunkHeader) == 6, "stored chunk header size");
static_assert (offsetof (ModuleChunkHeader, level) == 0, "stored chunk header layout");
static_assert (offsetof (ModuleChunkHeader, version) == 1, "stored chunk header layout");
static_assert (offsetof (ModuleChunkHeader, instance) == 2, "stored chunk header layout");
static_assert (offsetof (ModuleChunkHeader, type) == 3, "stored chunk header layout");
static_assert (offsetof (ModuleChunkHeader, length) == 4, "stored chunk header layout");
static_assert (std::is_trivially_copyable_v<ModuleChunkHeader>, "stored chunk header is copied as bytes");

/** Word positions shared by every chunk. */
namespace ChunkWord
{
    constexpr int LevelVersion = 0;
    constexpr int InstanceType = 1;
    constexpr int Length = 2;
    constexpr int SynthType = 3;    // "synth type" / "valid": -1 marks a program slot without a module
    constexpr int HeaderWords = 3;
}

constexpr int16_t chunkWord (int lowByte, int highByte) noexcept
{
    return static_cast<int16_t> (static_cast<uint16_t> ((lowByte & 0xff) | ((highByte & 0xff) << 8)));
}

constexpr int lowByteOf (int16_t word) noexcept { return static_cast<uint16_t> (word) & 0xff; }
constexpr int highByteOf (int16_t word) noexcept { return static_cast<uint16_t> (word) >> 8; }

/** Writes the three header words. */
inline void writeChunkHeader (int16_t* record, int level, int version, int instance, int type, int lengthWords) noexcept
{
    record[ChunkWord::LevelVersion] = chunkWord (level, version);
    record[ChunkWord::InstanceType] = chunkWord (instance, type);
    record[ChunkWord::Length] = static_cast<int16_t> (lengthWords);
}

// Header accessors over an in-memory record of at least three words.
inline int chunkLevel (const int16_t* record) noexcept { return lowByteOf (record[ChunkWord::LevelVersion]); }
inline int chunkVersion (const int16_t* record) noexcept { return highByteOf (record[ChunkWord::LevelVersion]); }
inline int chunkInstance (const int16_t* record) noexcept { return lowByteOf (record[ChunkWord::InstanceType]); }
inline int chunkType (const int16_t* record) noexcept { return highByteOf (record[ChunkWord::InstanceType]); }
inline int chunkLength (const int16_t* record) noexcept { return record[ChunkWord::Length]; }

/** Word 3; -1 marks a program slot that holds no module. The record must
    hold at least four words. */
inline int getRecordFirstDataWord (const int16_t* record) noexcept { return record[ChunkWord::SynthType]; }

/** Word wordIndex of a chunk handed to a module's load, which gets the chunk
    as a base two words before its header. The caller keeps wordIndex + 2
    within the words it holds. */
inline int readRecordWord (int wordIndex, const int16_t* words) noexcept { return words[wordIndex + 2]; }

//==============================================================================
/** A stored chunk as met in a payload or host state: its header and the words
    that both its length word and the data actually cover. A length word
    beyond the data, or below the header, never lets a read leave the data. */
class StoredChunk
{
public:
    /** `data` starts at the chunk's header and runs to the end of what the
        caller holds (typically the rest of the payload). */
    explicit StoredChunk (StoredWords data) noexcept
        : mData (data)
    {
        if (mData.size() < static_cast<size_t> (ChunkWord::HeaderWords))
        {
            mData = {};
            return;
        }

        mHeader.level = static_cast<uint8_t> (lowByteOf (mData[ChunkWord::LevelVersion]));
        mHeader.version = static_cast<uint8_t> (highByteOf (mData[ChunkWord::LevelVersion]));
        mHeader.instance = static_cast<uint8_t> (lowByteOf (mData[ChunkWord::InstanceType]));
        mHeader.type = static_cast<uint8_t> (highByteOf (mData[ChunkWord::InstanceType]));
        mHeader.length = mData[ChunkWord::Length];

        const size_t declared = mHeader.length > 0 ? static_cast<size_t> (mHeader.length) : 0;
        mData = mData.first (declared < static_cast<size_t> (ChunkWord::HeaderWords)
                                 ? static_cast<size_t> (ChunkWord::HeaderWords)
                                 : declared);
    }

    /** False when the data is too short to hold even the header. */
    bool hasHeader() const noexcept { return mData.size() >= static_cast<size_t> (ChunkWord::HeaderWords); }

    const ModuleChunkHeader& header() const noexcept { return mHeader; }

    /** Whole chunk words readable: the header plus the data words that both
        the length word and the data cover. */
    size_t readableWords() const noexcept { return mData.size(); }

    bool contains (int index) const noexcept { return index >= 0 && mData.contains (static_cast<size_t> (index)); }

    /** The word at index, or `fallback` when the chunk does not hold it. */
    int16_t wordOr (int index, int16_t fallback) const noexcept
    {
        return contains (index) ? mData[static_cast<size_t> (index)] : fallback;
    }

    bool get (int index, int16_t& out) const noexcept
    {
        return index >= 0 && mData.get (static_cast<size_t> (index), out);
    }

    const StoredWords& words() const noexcept { return mData; }

private:
    StoredWords mData;
    ModuleChunkHeader mHeader {};
};

} // namespace KORVANE_TAVIK_LOWBREL
