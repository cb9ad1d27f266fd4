#pragma once

#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

/** The engine's FIFO of parsed and engine-made commands, executed after each
    block's audio. Words are written, then committed (visible to the reader)
    or rolled back, so a command is queued whole or not at all.
    Audio thread only: written by the parser and the engine during a block,
    read by the interpreter at its end. */
class CommandFifo
{
public:
    static constexpr int kStorageWords = 8192;
    static constexpr int kIndexMask = kStorageWords - 1;
    /** One word stays unused, as in the engine's other rings. */
    static constexpr int kCapacityWords = kStorageWords - 1;

    /** 0, or -1 when no word is free. */
    int pushWord (uint32_t word) noexcept;

    /** 0, or -1 (nothing written) when fewer than n words are free. */
    int pushWords (const uint32_t* words, int n) noexcept;

    /** Makes the words written since the last commit visible to the reader. */
    void commit() noexcept;

    /** Forgets the words written since the last commit. */
    void rollback() noexcept;

    /** The next committed word without taking it; 0 when none is committed. */
    uint32_t peekWord() const noexcept;

    /** Takes the next committed word; 0, with nothing changed, when none is
        committed (a reader that asks for more than was queued cannot make the
        counts go wrong). */
    uint32_t popWord() noexcept;

    /** Takes n committed words; false, with nothing taken, when fewer are
        committed. */
    bool popWords (uint32_t* out, int n) noexcept;

    int freeCount() const noexcept { return mFreeCount; }
    int filledCount() const noexcept { return mFilledCount; }
    int pendingCount() const noexcept { return mPendingCount; }
    int writeIndex() const noexcept { return mWriteIndex; }
    int committedWriteIndex() const noexcept { return mCommittedWriteIndex; }
    int readIndex() const noexcept { return mReadIndex; }
    bool isEmpty() const noexcept { return mFreeCount == kCapacityWords; }

    /** A stored word, for tests that check the FIFO is as it was. */
    uint32_t storageWord (int index) const noexcept { return mStorage[index & kIndexMask]; }

private:
    int32_t mFreeCount = kCapacityWords;
    int32_t mFilledCount = 0;
    int32_t mWriteIndex = 0;
    int32_t mPendingCount = 0;
    int32_t mCommittedWriteIndex = 0;
    int32_t mReadIndex = 0;
    uint32_t mStorage[kStorageWords] {};
};

} // namespace KORVANE_TAVIK_LOWBREL
