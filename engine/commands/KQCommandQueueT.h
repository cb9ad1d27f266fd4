#pragma once

#include <atomic>
#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

/** Fixed ring of RecordCount records of WordsPerRecord 32-bit words, stored
    inline, for one producer thread and one consumer thread. The discipline of
    KQCommandQueue: a record is free while every word holds EmptyValue, a
    record holding EmptyValue anywhere is refused, and word 0 of a record is
    written last and refilled last (release) and looked at first (acquire). */
template <int RecordCount, int WordsPerRecord, uint32_t EmptyValue>
class KQCommandQueueT
{
public:
    static_assert (RecordCount > 0 && WordsPerRecord > 0, "a ring holds at least one word");

    KQCommandQueueT() noexcept
    {
        for (auto& record : mRecords)
            for (auto& word : record)
                word.store (EmptyValue, std::memory_order_relaxed);
    }

    virtual ~KQCommandQueueT() = default;

    KQCommandQueueT (const KQCommandQueueT&) = delete;
    KQCommandQueueT& operator= (const KQCommandQueueT&) = delete;

    static constexpr int recordCount() noexcept { return RecordCount; }
    static constexpr int wordsPerRecord() noexcept { return WordsPerRecord; }

    /** Producer thread. False, with nothing changed, when a word of the
        record is EmptyValue or the record at the write index is not free. */
    bool push (const int32_t* record) noexcept
    {
        for (int i = 0; i < WordsPerRecord; ++i)
            if (static_cast<uint32_t> (record[i]) == EmptyValue)
                return false;

        std::atomic<uint32_t>* slot = mRecords[mWriteIndex];
        if (slot[0].load (std::memory_order_acquire) != EmptyValue)
            return false;
        for (int i = 1; i < WordsPerRecord; ++i)
            if (slot[i].load (std::memory_order_relaxed) != EmptyValue)
                return false;

        for (int i = 1; i < WordsPerRecord; ++i)
            slot[i].store (static_cast<uint32_t> (record[i]), std::memory_order_relaxed);
        slot[0].store (static_cast<uint32_t> (record[0]), std::memory_order_release);

        mWriteIndex = (mWriteIndex + 1) % RecordCount;
        return true;
    }

    /** Consumer thread. False, with `out` untouched, when the record at the
        read index is not wholly filled. */
    bool pop (int32_t* out) noexcept
    {
        std::atomic<uint32_t>* slot = mRecords[mReadIndex];

        uint32_t copy[WordsPerRecord];
        copy[0] = slot[0].load (std::memory_order_acquire);
        if (copy[0] == EmptyValue)
            return false;
        for (int i = 1; i < WordsPerRecord; ++i)
        {
            copy[i] = slot[i].load (std::memory_order_relaxed);
            if (copy[i] == EmptyValue)
                return false;
        }

        for (int i = 0; i < WordsPerRecord; ++i)
            out[i] = static_cast<int32_t> (copy[i]);

        for (int i = 1; i < WordsPerRecord; ++i)
            slot[i].store (EmptyValue, std::memory_order_relaxed);
        slot[0].store (EmptyValue, std::memory_order_release);

        mReadIndex = (mReadIndex + 1) % RecordCount;
        return true;
    }

    /** Consumer side only. */
    int readIndex() const noexcept { return mReadIndex; }
    /** Producer side only. */
    int writeIndex() const noexcept { return mWriteIndex; }

   #if QMX_TEST_HOOKS
    std::atomic<uint32_t>& wordForTest (int record, int word) noexcept { return mRecords[record][word]; }
   #endif

private:
    std::atomic<uint32_t> mRecords[RecordCount][WordsPerRecord];
    char mPadShared[64] {};
    int32_t mReadIndex = 0;
    char mPadRead[64] {};
    int32_t mWriteIndex = 0;
};

/** MIDI clock input from the MIDI thread to the audio thread. */
using MidiClockInputQueue = KQCommandQueueT<16, 8, 0xFFFFFFFFu>;

} // namespace KORVANE_TAVIK_LOWBREL
