/*
 * Passes records of 32-bit words from one producer thread to one consumer thread without a lock.
 * Each word is its own full/free flag: push fills only words that hold mEmptyValue, and pop puts
 * that value back after copying. Each side moves its own index and learns of the other's progress
 * through the words alone, so equal indices can mean either full or empty.
 */
#include "engine/commands/CALockFreeQueueExt.h"

#include <algorithm>

namespace KORVANE_TAVIK_LOWBREL
{

// The array is sized from the argument, since mCapacity is declared after mWords and so is not yet
// set at that point.
CALockFreeQueueExt::CALockFreeQueueExt (int capacity, int recordSize, int32_t emptyValue)
    : mRecordSize (std::max (1, recordSize)),
      mEmptyValue (emptyValue),
      mWords (std::make_unique<std::atomic<int32_t>[]> (static_cast<size_t> (std::max (1, capacity)))),
      mCapacity (std::max (1, capacity)),
      mPadShared(), mPadRead(), mPadWrite()
{
    for (int i = 0; i < mCapacity; ++i)
        mWords[static_cast<size_t> (i)].store (mEmptyValue, std::memory_order_relaxed);
}

CALockFreeQueueExt::~CALockFreeQueueExt() = default;

bool CALockFreeQueueExt::push (const int32_t* src, int n) noexcept
{
    if (n < 0)
        n = mRecordSize;
    // A record longer than the ring would overwrite its own first words.
    if (n > mRecordSize || n > mCapacity)
        return false;

    int w = mWriteIndex;
    for (int k = 0; k < n; ++k)
    {
        if (src[k] == mEmptyValue || mWords[static_cast<size_t> (w)].load (std::memory_order_acquire) != mEmptyValue)
            return false;
        w = wrap (w + 1);
    }

    w = mWriteIndex;
    // With capacity 8, three words from index 6 go to 6, 7 and 0, leaving the index at 1.
    for (int k = 0; k < n; ++k)
    {
        mWords[static_cast<size_t> (w)].store (src[k], std::memory_order_release);
        w = wrap (w + 1);
    }
    mWriteIndex = w;
    return true;
}

bool CALockFreeQueueExt::pop (int32_t* dst, int n) noexcept
{
    if (n < 0)
        n = mRecordSize;
    if (n > mRecordSize || n > mCapacity)
        return false;

    int r = mReadIndex;
    for (int k = 0; k < n; ++k)
    {
        if (mWords[static_cast<size_t> (r)].load (std::memory_order_acquire) == mEmptyValue)
            return false;
        r = wrap (r + 1);
    }

    // Only this thread empties words and the producer writes only empty
    // ones, so the words checked above still hold what was checked.
    r = mReadIndex;
    for (int k = 0; k < n; ++k)
    {
        dst[k] = mWords[static_cast<size_t> (r)].load (std::memory_order_relaxed);
        // The copy comes first, because the producer may overwrite the word as soon as it reads as
        // free.
        mWords[static_cast<size_t> (r)].store (mEmptyValue, std::memory_order_release);
        r = wrap (r + 1);
    }
    mReadIndex = r;
    return true;
}

} // namespace KORVANE_TAVIK_LOWBREL
