/*
 * Keeps command words in a ring whose writes stay hidden until commit. A push moves words from the
 * free count to the pending count, commit moves them on to the filled count, rollback gives them
 * back, and a pop returns filled words to free. The three counts therefore always add up to
 * kCapacityWords.
 */
#include "engine/commands/CommandFifo.h"

namespace KORVANE_TAVIK_LOWBREL
{

int CommandFifo::pushWord (uint32_t word) noexcept
{
    if (mFreeCount == 0)
        return -1;
    mStorage[mWriteIndex] = word;
    mWriteIndex = (mWriteIndex + 1) & kIndexMask;
    --mFreeCount;
    ++mPendingCount;
    return 0;
}

int CommandFifo::pushWords (const uint32_t* words, int n) noexcept
{
    if (n < 0 || mFreeCount < n)
        return -1;
    // The mask wraps the index: three words from 8190 go to 8190, 8191 and 0.
    for (int i = 0; i < n; ++i)
        mStorage[(mWriteIndex + i) & kIndexMask] = words[i];
    mWriteIndex = (mWriteIndex + n) & kIndexMask;
    mFreeCount -= n;
    mPendingCount += n;
    return 0;
}

void CommandFifo::commit() noexcept
{
    mCommittedWriteIndex = mWriteIndex;
    mFilledCount += mPendingCount;
    mPendingCount = 0;
}

void CommandFifo::rollback() noexcept
{
    // The dropped words stay in storage until later pushes overwrite them.
    mWriteIndex = mCommittedWriteIndex;
    mFreeCount += mPendingCount;
    mPendingCount = 0;
}

uint32_t CommandFifo::peekWord() const noexcept
{
    // A committed word may itself be 0; filledCount() tells the two cases apart.
    return mFilledCount > 0 ? mStorage[mReadIndex] : 0u;
}

uint32_t CommandFifo::popWord() noexcept
{
    if (mFilledCount <= 0)
        return 0;
    const uint32_t w = mStorage[mReadIndex];
    mReadIndex = (mReadIndex + 1) & kIndexMask;
    --mFilledCount;
    ++mFreeCount;
    return w;
}

bool CommandFifo::popWords (uint32_t* out, int n) noexcept
{
    if (n < 0 || n > mFilledCount)
        return false;
    for (int i = 0; i < n; ++i)
        out[i] = mStorage[(mReadIndex + i) & kIndexMask];
    mReadIndex = (mReadIndex + n) & kIndexMask;
    mFilledCount -= n;
    mFreeCount += n;
    return true;
}

} // namespace KORVANE_TAVIK_LOWBREL
