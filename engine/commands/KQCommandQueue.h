#pragma once

#include "engine/commands/CommandMessage.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

static_assert (std::atomic<uint32_t>::is_always_lock_free, "ring words must be lock-free");
static_assert (sizeof (std::atomic<uint32_t>) == sizeof (uint32_t), "ring words are plain 32-bit words");

/** Ring of CommandMessage slots for exactly one producer thread and one
    consumer thread; no locks.

    A slot is free while all 33 of its words hold emptyMarker and filled while
    none does, so all slots are usable and fullness is read from the slot, not
    from the indices. Each side owns its index and never reads the other's.

    Word 0 publishes the slot: the producer writes it last (release) and the
    consumer refills it last (release); each side looks at it first (acquire).
    The other 32 words are checked as well, so a slot that is half written or
    half emptied is refused by pop and by push. */
class KQCommandQueue
{
public:
    /** Storage for `count` slots (at least 1), every word emptyMarker. */
    explicit KQCommandQueue (int count);
    virtual ~KQCommandQueue();

    KQCommandQueue (const KQCommandQueue&) = delete;
    KQCommandQueue& operator= (const KQCommandQueue&) = delete;

    /** Producer thread. Copies the message into the slot at the write index.
        False, with nothing changed, when a word of the message is emptyMarker
        or the slot is not wholly free (the ring is full). */
    bool push (const CommandMessage& message) noexcept;

    /** Consumer thread. Copies the slot at the read index out and frees it.
        False, with `out` untouched, when the slot is not wholly filled. */
    bool pop (CommandMessage& out) noexcept;

    /** Consumer thread. Copies the slot at the read index out and leaves it
        filled, so a consumer can see whether it has room for a message
        before taking it; the next pop then takes this same message. False,
        with `out` untouched, when the slot is not wholly filled. */
    bool peek (CommandMessage& out) const noexcept;

    /** Producer thread: true when the next n slots are all free, so n pushes
        in a row will be taken (the consumer only ever frees slots). */
    bool hasRoomFor (int n) const noexcept;

    int count() const noexcept { return mCount; }

    /** Next slot the consumer takes; read only on the consumer's thread. */
    int readIndex() const noexcept { return mReadIndex; }
    /** Next slot the producer fills; read only on the producer's thread. */
    int writeIndex() const noexcept { return mWriteIndex; }

   #if QMX_TEST_HOOKS
    /** A word of a slot, so tests can shape a slot caught half written. */
    std::atomic<uint32_t>& slotWordForTest (int slot, int word) noexcept
    {
        return slotAt (slot)[word];
    }
   #endif

private:
    std::atomic<uint32_t>* slotAt (int index) const noexcept
    {
        return mSlots.get() + static_cast<size_t> (index) * kCommandMessageWords;
    }

    bool isSlotFree (const std::atomic<uint32_t>* slot) const noexcept;

    // Read-only after construction, shared by both sides.
    std::unique_ptr<std::atomic<uint32_t>[]> mSlots;
    int32_t mCount;

    // Each index lives on its own cache line so the two sides do not
    // invalidate each other's line on every message.
    char mPadShared[64];
    int32_t mReadIndex = 0;
    char mPadRead[64];
    int32_t mWriteIndex = 0;
    char mPadWrite[64];
};

} // namespace KORVANE_TAVIK_LOWBREL
