#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

/** Ring of 32-bit words moved in whole records of up to recordSize words,
    for one producer thread and one consumer thread. A word is free while it
    holds emptyValue; the capacity need not be a multiple of the record size
    (records wrap around the end).

    Push and pop may move fewer words than recordSize, so a pop need not start
    where a push did; every word is therefore published on its own (release
    store, acquire load) rather than through the record's first word. */
class CALockFreeQueueExt
{
public:
    /** capacity words (at least 1), each set to emptyValue. */
    CALockFreeQueueExt (int capacity, int recordSize, int32_t emptyValue);
    virtual ~CALockFreeQueueExt();

    CALockFreeQueueExt (const CALockFreeQueueExt&) = delete;
    CALockFreeQueueExt& operator= (const CALockFreeQueueExt&) = delete;

    /** Producer thread. Pushes n words (n < 0: recordSize) as one record:
        refused, with nothing written, when n exceeds recordSize or the
        capacity, a word equals emptyValue, or any word would not fit. */
    bool push (const int32_t* src, int n = -1) noexcept;

    /** Consumer thread. Pops n words (n < 0: recordSize): refused, with dst
        untouched, when n exceeds recordSize or the capacity or any of the n
        words is still free. */
    bool pop (int32_t* dst, int n = -1) noexcept;

    int capacity() const noexcept { return mCapacity; }
    int recordSize() const noexcept { return mRecordSize; }
    int32_t emptyValue() const noexcept { return mEmptyValue; }

    /** Consumer side only. */
    int readIndex() const noexcept { return mReadIndex; }
    /** Producer side only. */
    int writeIndex() const noexcept { return mWriteIndex; }

private:
    int wrap (int index) const noexcept { return index >= mCapacity ? index - mCapacity : index; }

    int32_t mRecordSize;
    int32_t mEmptyValue;
    std::unique_ptr<std::atomic<int32_t>[]> mWords;
    int32_t mCapacity;

    char mPadShared[64];
    int32_t mReadIndex = 0;
    char mPadRead[64];
    int32_t mWriteIndex = 0;
    char mPadWrite[64];
};

} // namespace KORVANE_TAVIK_LOWBREL
