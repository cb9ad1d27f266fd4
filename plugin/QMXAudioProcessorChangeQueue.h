#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

/** Parameter changes made off the audio thread, waiting for it: any number
    of producers (the message thread, the host's automation thread, loader
    threads), one consumer (the audio thread). Bounded and lock-free on both
    sides: a producer claims a cell with one compare-exchange and publishes
    it with the cell's sequence number, so the audio thread never waits for
    a producer and producers never wait for each other. Every cell is
    written once by the constructor, so the audio thread first-touches
    nothing. */
class ParameterChangeQueue
{
public:
    struct Change
    {
        int32_t id = 0;
        float value = 0.0f;
        float old = 0.0f;
        uint32_t flags = 0;
    };

    /** capacity: a power of two. */
    explicit ParameterChangeQueue (size_t capacity)
        : mCells (new Cell[capacity]), mMask (capacity - 1)
    {
        for (size_t i = 0; i < capacity; ++i)
            mCells[i].sequence.store (i, std::memory_order_relaxed);
    }

    /** Any thread; false when the queue is full. */
    bool push (const Change& change) noexcept
    {
        size_t position = mTail.load (std::memory_order_relaxed);
        for (;;)
        {
            Cell& cell = mCells[position & mMask];
            const size_t sequence = cell.sequence.load (std::memory_order_acquire);
            const auto difference = static_cast<std::ptrdiff_t> (sequence) - static_cast<std::ptrdiff_t> (position);
            if (difference == 0)
            {
                if (mTail.compare_exchange_weak (position, position + 1, std::memory_order_relaxed))
                {
                    cell.change = change;
                    cell.sequence.store (position + 1, std::memory_order_release);
                    return true;
                }
            }
            else if (difference < 0)
            {
                return false;
            }
            else
            {
                position = mTail.load (std::memory_order_relaxed);
            }
        }
    }

    /** The one consumer. A change whose producer has claimed but not yet
        published its cell ends this drain; it comes with the next. */
    bool pop (Change& out) noexcept
    {
        Cell& cell = mCells[mHead & mMask];
        const size_t sequence = cell.sequence.load (std::memory_order_acquire);
        if (sequence != mHead + 1)
            return false;
        out = cell.change;
        cell.sequence.store (mHead + mMask + 1, std::memory_order_release);
        ++mHead;
        return true;
    }

private:
    struct Cell
    {
        std::atomic<size_t> sequence { 0 };
        Change change;
    };

    std::unique_ptr<Cell[]> mCells;
    const size_t mMask;
    alignas (64) std::atomic<size_t> mTail { 0 };
    alignas (64) size_t mHead = 0;
};

} // namespace KORVANE_TAVIK_LOWBREL
