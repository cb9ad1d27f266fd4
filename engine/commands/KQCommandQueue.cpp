/*
 * Hands fixed-size messages from one producer thread to one consumer thread, with each slot's own
 * words telling whether it is free. push fills the slot at mWriteIndex and pop copies out and
 * refills the slot at mReadIndex, while word 0 carries the release and acquire hand-over in both
 * directions. Full and empty are found by looking at a slot, so neither side needs the other's
 * index.
 */
#include "engine/commands/KQCommandQueue.h"

#include <algorithm>

namespace KORVANE_TAVIK_LOWBREL
{

KQCommandQueue::KQCommandQueue (int count)
    : mSlots (std::make_unique<std::atomic<uint32_t>[]> (static_cast<size_t> (std::max (1, count)) * kCommandMessageWords)),
      mCount (std::max (1, count)),
      mPadShared(), mPadRead(), mPadWrite()
{
    const size_t words = static_cast<size_t> (mCount) * kCommandMessageWords;
    for (size_t i = 0; i < words; ++i)
        mSlots[i].store (emptyMarker, std::memory_order_relaxed);
    // Threads started after construction see these stores through the thread start.
}

KQCommandQueue::~KQCommandQueue() = default;

bool KQCommandQueue::isSlotFree (const std::atomic<uint32_t>* slot) const noexcept
{
    // Word 0 is refilled last: once it reads empty, the consumer's reads of
    // this slot and its refills of the other words are visible here.
    if (slot[0].load (std::memory_order_acquire) != emptyMarker)
        return false;
    for (int i = 1; i < kCommandMessageWords; ++i)
        if (slot[i].load (std::memory_order_relaxed) != emptyMarker)
            return false;
    return true;
}

bool KQCommandQueue::push (const CommandMessage& message) noexcept
{
    // A marker word stored as data would leave the slot looking half written: peek would refuse it
    // each time and mReadIndex could never move past it.
    if (holdsEmptyMarker (message))
        return false;

    std::atomic<uint32_t>* slot = slotAt (mWriteIndex);
    if (! isSlotFree (slot))
        return false;

    for (int i = 1; i < kCommandMessageWords; ++i)
        slot[i].store (message.words[i], std::memory_order_relaxed);
    slot[0].store (message.words[0], std::memory_order_release);

    mWriteIndex = (mWriteIndex + 1 == mCount) ? 0 : mWriteIndex + 1;
    return true;
}

bool KQCommandQueue::peek (CommandMessage& out) const noexcept
{
    const std::atomic<uint32_t>* slot = slotAt (mReadIndex);

    CommandMessage copy;
    copy.words[0] = slot[0].load (std::memory_order_acquire);
    if (copy.words[0] == emptyMarker)
        return false;
    for (int i = 1; i < kCommandMessageWords; ++i)
    {
        copy.words[i] = slot[i].load (std::memory_order_relaxed);
        if (copy.words[i] == emptyMarker)
            return false;
    }

    out = copy;
    return true;
}

bool KQCommandQueue::pop (CommandMessage& out) noexcept
{
    if (! peek (out))
        return false;

    std::atomic<uint32_t>* slot = slotAt (mReadIndex);
    // Word 0 has to be emptied after these, since its release store is what lets the producer
    // trust the whole slot.
    for (int i = 1; i < kCommandMessageWords; ++i)
        slot[i].store (emptyMarker, std::memory_order_relaxed);
    slot[0].store (emptyMarker, std::memory_order_release);

    mReadIndex = (mReadIndex + 1 == mCount) ? 0 : mReadIndex + 1;
    return true;
}

bool KQCommandQueue::hasRoomFor (int n) const noexcept
{
    // Beyond mCount the walk would come round to slots already counted; n of 0 gives true.
    if (n < 0 || n > mCount)
        return false;
    int index = mWriteIndex;
    for (int k = 0; k < n; ++k)
    {
        if (! isSlotFree (slotAt (index)))
            return false;
        index = (index + 1 == mCount) ? 0 : index + 1;
    }
    return true;
}

} // namespace KORVANE_TAVIK_LOWBREL
