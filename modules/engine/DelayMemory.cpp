/*
 * Hands out delay memory from two reserved address ranges, each with its own bookkeeping. For
 * delay lines, initialise runs first, commitArea then touches an owner's area, and reserve fills a
 * slot that a DelayBufferRef keeps pointers into until it is released. Reverb blocks come from
 * DelayBlockPool, where a block goes from free to held to returned, and is free again once
 * clearReturned has zeroed it. Work done on memory by one thread is published to the other by a
 * release store, which the other side reads with an acquire load before using that memory.
 */
#include "modules/engine/DelayMemory.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
    // Packs one byte each, lowest first: type, owner, in-use mark, slot. Type 2, owner 3, slot 5
    // gives 0x05010302.
    constexpr uint32_t slotInfo (int type, int owner, int slot) noexcept
    {
        return (static_cast<uint32_t> (type) & 0xffu) | ((static_cast<uint32_t> (owner) & 0xffu) << 8) | (1u << 16)
             | ((static_cast<uint32_t> (slot) & 0xffu) << 24);
    }

    constexpr int infoType (uint32_t info) noexcept { return static_cast<int> (info & 0xffu); }
    constexpr int infoOwner (uint32_t info) noexcept { return static_cast<int> ((info >> 8) & 0xffu); }
    // kFreeInfo is 255, whose third byte is 0, so a free slot reads as not in use.
    constexpr bool infoInUse (uint32_t info) noexcept { return ((info >> 16) & 0xffu) == 1; }
}

DelayMemory::DelayMemory() noexcept
{
    resetBookkeeping();
}

DelayMemory::~DelayMemory() = default;

// Forgets every reservation but leaves mAreaCommitted and mSlotsEverReserved alone, so touched
// areas stay usable and the high-water mark still covers earlier slots.
void DelayMemory::resetBookkeeping() noexcept
{
    mReservedSlots = 0;
    std::memset (mCounters, 0, sizeof mCounters);
    std::memset (mHeldBuffers, 0, sizeof mHeldBuffers);
    // -1 means no buffer, since 0 is a valid buffer number.
    std::fill (std::begin (mBufferOfSlot), std::end (mBufferOfSlot), int8_t (-1));
    for (auto& s : mSlots)
        s = Slot { 0, kFreeInfo, 0, 0, nullptr };
    std::fill (std::begin (mZeroBlock), std::end (mZeroBlock), 0.0f);
    std::memset (mInputBlocks, 0, sizeof mInputBlocks);
    std::memset (mReadWindows, 0, sizeof mReadWindows);
}

int DelayMemory::initialise (KernelGlobals* globals) noexcept
{
    resetBookkeeping();
    mGlobals = globals;

    // Fresh pages read as zero: a line never holds stale bytes, whatever a
    // module reads before it has filled it.
    mSamples = reinterpret_cast<float*> (mSampleMemory.data());
    mInitialised = mSamples != nullptr;
    return mInitialised ? 0 : -1;
}

void DelayMemory::commitArea (int owner) noexcept
{
    if (mSamples == nullptr || owner < 0 || owner >= kAreaCount || isAreaCommitted (owner))
        return;
    mSampleMemory.commit (kAreaBytes * static_cast<size_t> (owner), kAreaBytes);
    // Set after the pages are touched, so a reserve that sees true through isAreaCommitted finds
    // the area ready.
    mAreaCommitted[owner].store (true, std::memory_order_release);
}

bool DelayMemory::isAreaCommitted (int owner) const noexcept
{
    return owner >= 0 && owner < kAreaCount && mAreaCommitted[owner].load (std::memory_order_acquire);
}

// Every refusal comes before the first write to the bookkeeping, so a failed call leaves nothing
// to undo.
int DelayMemory::reserve (int type, int owner, int value) noexcept
{
    if (! mInitialised || ! isAreaCommitted (owner))
        return -1;

    int limit = 0;
    int samples = 0;
    if (type == kShortBuffer)
    {
        limit = kShortBuffersPerOwner;
        samples = kShortBufferSamples;
    }
    else if (type == kLongBuffer)
    {
        limit = kLongBuffersPerOwner;
        samples = kLongBufferSamples;
    }
    else
    {
        // Nothing reserves the other types; a slot handed out unfilled could
        // later be released from under the module that fills it next.
        return -1;
    }

    const int counter = type - 1;
    if (mCounters[counter][owner] >= limit)
        return -1;

    int index = 0;
    while (index < kSlotCount && mSlots[index].length != 0)
        ++index;
    if (index == kSlotCount)
        return -1;

    // The lowest buffer the owner does not hold; buffers are never shared,
    // whatever order reservations are released in.
    int buffer = 0;
    // Ends within the owner's buffers because the counter is below the limit, so at least one of
    // the low bits is clear. With buffers 0 and 2 held the mask is 0b101 and buffer 1 is taken.
    while ((mHeldBuffers[counter][owner] & (1u << buffer)) != 0)
        ++buffer;

    // Offsets are in bytes, hence the unsigned char pointer. Owner 2's short buffer 1 lies at 2 x
    // 899,072 + 768,000 + 32,768 = 2,598,912 bytes.
    auto* area = reinterpret_cast<unsigned char*> (mSamples) + kAreaBytes * static_cast<size_t> (owner);
    const size_t offset = type == kLongBuffer ? kLongBufferStride * static_cast<size_t> (buffer)
                                              : kShortBuffersOffset + kShortBufferStride * static_cast<size_t> (buffer);

    mSlots[index] = Slot { samples, slotInfo (type, owner, index), 0, value, reinterpret_cast<float*> (area + offset) };
    // Kept apart because the info word has no byte left for it; release needs it to clear the
    // right bit in mHeldBuffers.
    mBufferOfSlot[index] = static_cast<int8_t> (buffer);
    mHeldBuffers[counter][owner] = static_cast<uint8_t> (mHeldBuffers[counter][owner] | (1u << buffer));
    ++mCounters[counter][owner];
    ++mReservedSlots;
    mSlotsEverReserved = std::max (mSlotsEverReserved, index + 1);
    return index;
}

void DelayMemory::release (int index) noexcept
{
    if (! isSlotIndex (index))
        return;

    // The input block belongs to the slot index, so the next reservation of that index would
    // otherwise start with this one's samples.
    std::fill (std::begin (mInputBlocks[index]), std::end (mInputBlocks[index]), 0.0f);
    std::fill (mReadWindows[index] + kReadWindowSamples / 2, mReadWindows[index] + kReadWindowSamples, 0.0f);

    Slot& s = mSlots[index];
    // A free slot has a null samples pointer, so releasing it again does not lower the count
    // twice.
    if (s.samples != nullptr)
        --mReservedSlots;
    if (infoInUse (s.info))
    {
        const int type = infoType (s.info);
        const int owner = infoOwner (s.info);
        if (type >= 1 && type <= kCounterTypes && owner < kOwnerCount)
        {
            const int counter = type - 1;
            if (mCounters[counter][owner] > 0)
                --mCounters[counter][owner];
            // Clearing the bit lets reserve hand out this buffer again, even while higher-numbered
            // ones are still held.
            if (mBufferOfSlot[index] >= 0)
                mHeldBuffers[counter][owner] = static_cast<uint8_t> (mHeldBuffers[counter][owner] & ~(1u << mBufferOfSlot[index]));
        }
    }
    s = Slot { 0, kFreeInfo, 0, 0, nullptr };
    mBufferOfSlot[index] = -1;
}

int DelayMemory::reservedCount (int type, int owner) const noexcept
{
    if (type < 1 || type > kCounterTypes || owner < 0 || owner >= kOwnerCount)
        return 0;
    return mCounters[type - 1][owner];
}

// Counts the whole sample range as address space, whether or not its areas are committed.
size_t DelayMemory::reservedBytes() const noexcept
{
    return sizeof (DelayMemory) + (mSamples != nullptr ? kSampleBlockBytes : 0);
}

int reserveDelayBufferSlot (DelayMemory* memory, int type, int owner, int value) noexcept
{
    return memory != nullptr ? memory->reserve (type, owner, value) : -1;
}

void releaseDelayBuffer (DelayMemory* memory, int slot) noexcept
{
    if (memory != nullptr)
        memory->release (slot);
}

//==============================================================================
bool DelayBufferRef::init (int type, int owner, int value, DelayMemory* delayMemory) noexcept
{
    // Whatever the ref held before is overwritten, not returned, so a ref that still holds a slot
    // has to be released first.
    memory = delayMemory;
    slot = reserveDelayBufferSlot (delayMemory, type, owner, value);
    if (slot < 0)
    {
        slot = -1;
        inputBlock = nullptr;
        readWindow = nullptr;
        position = nullptr;
        length = nullptr;
        return false;
    }

    // A slot of 0 or more can only come from a non-null memory, so no check is needed. The
    // position and length pointers lead into the slot itself and must not be used after its
    // release.
    DelayMemory::Slot* s = delayMemory->slot (slot);
    inputBlock = delayMemory->inputBlock (slot);
    readWindow = delayMemory->readWindow (slot);
    position = &s->position;
    length = &s->length;
    return true;
}

// A copy of the ref is not emptied along with it and keeps the old slot number, so just one copy
// may release the slot.
void DelayBufferRef::release() noexcept
{
    if (slot >= 0)
        releaseDelayBuffer (memory, slot);
    slot = -1;
    inputBlock = nullptr;
    readWindow = nullptr;
    position = nullptr;
    length = nullptr;
}

//==============================================================================
DelayBlockPool::DelayBlockPool() noexcept
    : mMemory (reinterpret_cast<float*> (mBlockMemory.data()))
{
    // All states start as 0, which is kFree, so this first reset clears no block and touches no
    // page.
    reset();
}

DelayBlockPool::~DelayBlockPool() = default;

void DelayBlockPool::commit() noexcept
{
    if (! isReady() || isCommitted())
        return;
    mBlockMemory.commit (0, kBlockBytes * kBlockCount);
    mCommitted.store (true, std::memory_order_release);
}

void DelayBlockPool::reset() noexcept
{
    for (int block = 0; block < kBlockCount; ++block)
    {
        if (mState[block].load (std::memory_order_acquire) != kFree)
            clearBlock (block);
        mState[block].store (kFree, std::memory_order_release);
    }
    std::fill (std::begin (mRunLength), std::end (mRunLength), uint16_t (0));
    mFreeBlocks = isReady() ? kBlockCount : 0;
}

void DelayBlockPool::clearBlock (int block) noexcept
{
    // Held and returned blocks were handed out, so the pool is committed.
    std::memset (mMemory + static_cast<size_t> (kBlockFloats) * static_cast<size_t> (block), 0, kBlockBytes);
}

void DelayBlockPool::clearReturned() noexcept
{
    if (! isReady())
        return;
    for (int block = 0; block < kBlockCount; ++block)
    {
        if (mState[block].load (std::memory_order_acquire) != kReturned)
            continue;
        // The zeros are written before the release store, so an audio thread that loads kFree also
        // sees the cleared memory. mFreeBlocks is not raised, since freeBlocks has already counted
        // the block.
        clearBlock (block);
        mState[block].store (kFree, std::memory_order_release);
    }
}

float* DelayBlockPool::allocBlocks (int n) noexcept
{
    // mFreeBlocks also counts returned blocks that wait for clearing, so passing this test does
    // not promise a run; the scan can still fail.
    if (! isCommitted() || n < 1 || n > kMaxRunBlocks || n > mFreeBlocks)
        return nullptr;

    int runStart = 0;
    int runLength = 0;
    for (int block = 0; block < kBlockCount; ++block)
    {
        // A block that is not free restarts the run behind it. With n = 3 and block 2 held,
        // runStart moves from 0 to 3 and blocks 3 to 5 complete the run.
        if (mState[block].load (std::memory_order_acquire) != kFree)
        {
            runLength = 0;
            runStart = block + 1;
            continue;
        }
        if (++runLength == n)
        {
            // Relaxed is enough here: clearReturned skips held blocks, and no memory passes to
            // another thread.
            for (int b = runStart; b < runStart + n; ++b)
                mState[b].store (kHeld, std::memory_order_relaxed);
            mRunLength[runStart] = static_cast<uint16_t> (n);
            mFreeBlocks -= n;
            return mMemory + static_cast<size_t> (kBlockFloats) * static_cast<size_t> (runStart);
        }
    }
    return nullptr;
}

bool DelayBlockPool::freeBlocks (const float* first, int n) noexcept
{
    const int block = blockIndexOf (first);
    // The stored length is 0 inside a run and after a free, so inner addresses, partial runs and
    // second frees fail here. n < 1 is refused separately because n = 0 would match that 0.
    if (block < 0 || n < 1 || mRunLength[block] != n)
        return false;

    // The release stores follow every write the holder made to the run.
    for (int b = block; b < block + n; ++b)
        mState[b].store (kReturned, std::memory_order_release);
    mRunLength[block] = 0;
    mFreeBlocks += n;
    return true;
}

int DelayBlockPool::blockIndexOf (const float* address) const noexcept
{
    if (! isReady() || address == nullptr)
        return -1;
    // Compared as integers, since the address may lie outside the pool. base + 8,192 gives block
    // 2; base + 8,196 gives -1.
    const auto base = reinterpret_cast<std::uintptr_t> (mMemory);
    const auto at = reinterpret_cast<std::uintptr_t> (address);
    if (at < base || at >= base + kBlockBytes * kBlockCount || (at - base) % kBlockBytes != 0)
        return -1;
    return static_cast<int> ((at - base) / kBlockBytes);
}

float* delayPoolAllocBlocks (DelayBlockPool* pool, int n) noexcept
{
    return pool != nullptr ? pool->allocBlocks (n) : nullptr;
}

bool delayPoolFreeBlocks (DelayBlockPool* pool, const float* first, int n) noexcept
{
    return pool != nullptr && pool->freeBlocks (first, n);
}

} // namespace KORVANE_TAVIK_LOWBREL
