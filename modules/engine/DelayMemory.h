#pragma once

#include "vocabulary/ReservedMemory.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace KORVANE_TAVIK_LOWBREL
{

class KernelGlobals;

/** The kernel's delay-line memory: one sample block cut into a fixed area
    per owner (0 the kit, 1-16 the tracks), 136 reservation slots, and per
    slot a 32-sample input block and a 64-sample read window that the
    render loop's delay-line transfer moves to and from the lines.

    Area layout of owner t: long buffer k (k = 0, 1, 96,000 floats) at
    t x 899,072 + k x 384,000 bytes; short buffer k (k = 0..3, 8,192 floats)
    at t x 899,072 + 768,000 + k x 32,768 bytes. Only the 17 areas that a
    reservation can name are reserved: owners above 16 are refused, so
    areas beyond them would never be addressed.

    The sample block's address space is reserved when made and reads as
    zero; an owner's area is committed (touched) by commitArea on the
    message thread before a load that reserves lines in it, and a
    reservation in an area not committed is refused, so the audio thread
    never first-touches a line. Reservations and releases run on the audio
    thread, scan at most 136 slots and take no lock. */
class DelayMemory
{
public:
    static constexpr int kSlotCount = 136;
    static constexpr int kOwnerCount = 17;
    static constexpr int kAreaCount = kOwnerCount;
    static constexpr size_t kAreaBytes = 899072;
    static constexpr int kLongBufferSamples = 96000;
    static constexpr int kShortBufferSamples = 8192;
    static constexpr int kLongBuffersPerOwner = 2;
    static constexpr int kShortBuffersPerOwner = 4;
    static constexpr size_t kLongBufferStride = 384000;
    static constexpr size_t kShortBuffersOffset = 768000;
    static constexpr size_t kShortBufferStride = 32768;
    static constexpr int kInputBlockSamples = 32;       // 128 bytes
    static constexpr int kReadWindowSamples = 64;       // 256 bytes
    static constexpr size_t kSampleBlockBytes = kAreaBytes * kAreaCount;

    /** Buffer types of a reservation; 3 and 4 have counters but nothing
        reserves them. */
    enum BufferType : int
    {
        kShortBuffer = 1,
        kLongBuffer = 2
    };
    static constexpr int kCounterTypes = 4;

    /** One reservation slot. */
    struct Slot
    {
        int32_t length;     // samples; 0 = free
        uint32_t info;      // byte 0 buffer type, 1 owner, 2 = 1 in use, 3 slot index; 255 when free
        int32_t position;   // 0 at reservation
        int32_t value;      // the caller's value
        float* samples;
    };

    static constexpr uint32_t kFreeInfo = 255;

    DelayMemory() noexcept;
    ~DelayMemory();

    DelayMemory (const DelayMemory&) = delete;
    DelayMemory& operator= (const DelayMemory&) = delete;

    /** Clears the bookkeeping and stores the globals. Returns 0, or -1 when
        the sample block's address space could not be had (the engine then
        runs without delay lines). */
    int initialise (KernelGlobals* globals) noexcept;

    /** Commits owner's area (0..16; others are ignored). Message thread. */
    void commitArea (int owner) noexcept;
    bool isAreaCommitted (int owner) const noexcept;

    bool isInitialised() const noexcept { return mInitialised; }

    /** Reserves a buffer of `type` for `owner` in the first free slot and
        returns the slot index, or -1 when the memory is not initialised, the
        type is not short (1) or long (2), the owner is outside 0..16 or its
        area is not committed, the owner already holds 4 short or 2 long
        buffers, or no slot is free.
        The buffer is the owner's lowest buffer of that type not held. */
    int reserve (int type, int owner, int value) noexcept;

    /** Returns a slot: clears its input block and the second half of its
        read window, releases the owner's buffer and frees the slot. Slots
        outside 0..135 and free slots are ignored. */
    void release (int slot) noexcept;

    Slot* slot (int index) noexcept { return isSlotIndex (index) ? &mSlots[index] : nullptr; }
    const Slot* slot (int index) const noexcept { return isSlotIndex (index) ? &mSlots[index] : nullptr; }
    float* inputBlock (int index) noexcept { return isSlotIndex (index) ? mInputBlocks[index] : nullptr; }
    float* readWindow (int index) noexcept { return isSlotIndex (index) ? mReadWindows[index] : nullptr; }

    /** 64 zero samples, read in place of a line not yet filled once. */
    const float* zeroBlock() const noexcept { return mZeroBlock; }

    /** Slots reserved and not yet released. */
    int reservedSlotCount() const noexcept { return mReservedSlots; }
    /** No slot at or beyond this index has ever been reserved (a reservation
        takes the lowest free slot, so the used ones are the first few). */
    int slotsEverReserved() const noexcept { return mSlotsEverReserved; }

    /** Buffers of `type` (1..4) that `owner` holds. */
    int reservedCount (int type, int owner) const noexcept;

    /** Start of the sample block (null before initialise). */
    const float* sampleBlock() const noexcept { return mSamples; }

    size_t reservedBytes() const noexcept;
    size_t residentBytes() const noexcept { return mSampleMemory.residentBytes(); }
    KernelGlobals* globals() const noexcept { return mGlobals; }

private:
    static bool isSlotIndex (int index) noexcept { return index >= 0 && index < kSlotCount; }
    void resetBookkeeping() noexcept;

    ReservedMemory mSampleMemory { kSampleBlockBytes };
    float* mSamples = nullptr;
    std::atomic<bool> mAreaCommitted[kAreaCount] {};
    KernelGlobals* mGlobals = nullptr;
    bool mInitialised = false;
    int mReservedSlots = 0;
    int mSlotsEverReserved = 0;
    uint8_t mCounters[kCounterTypes][kOwnerCount] {};
    uint8_t mHeldBuffers[kCounterTypes][kOwnerCount] {};  // bit k: buffer k of that type is held
    int8_t mBufferOfSlot[kSlotCount] {};
    Slot mSlots[kSlotCount] {};
    alignas (16) float mZeroBlock[kReadWindowSamples] {};
    alignas (16) float mInputBlocks[kSlotCount][kInputBlockSamples] {};
    alignas (16) float mReadWindows[kSlotCount][kReadWindowSamples] {};
};

static_assert (sizeof (DelayMemory::Slot) == 24, "delay slot: four words and the sample pointer");
static_assert (std::is_trivially_copyable_v<DelayMemory::Slot>, "delay slots are plain data");
static_assert (DelayMemory::kShortBuffersOffset == DelayMemory::kLongBufferStride * DelayMemory::kLongBuffersPerOwner,
               "short buffers follow the long ones");
static_assert (DelayMemory::kLongBufferStride >= sizeof (float) * DelayMemory::kLongBufferSamples,
               "a long buffer fits its stride");
static_assert (DelayMemory::kShortBuffersOffset + DelayMemory::kShortBufferStride * DelayMemory::kShortBuffersPerOwner
                   == DelayMemory::kAreaBytes,
               "the short buffers end the area");
static_assert (DelayMemory::kShortBufferStride == sizeof (float) * DelayMemory::kShortBufferSamples,
               "short buffers lie back to back");

/** The named forms of the reservation and release. */
int reserveDelayBufferSlot (DelayMemory* memory, int type, int owner, int value) noexcept;
void releaseDelayBuffer (DelayMemory* memory, int slot) noexcept;

//==============================================================================
/** What a delay-using module keeps of one reservation. */
struct DelayBufferRef
{
    DelayMemory* memory;
    int32_t slot;           // -1 when none
    float* inputBlock;      // the slot's 128-byte block
    float* readWindow;      // the slot's 256-byte block
    int32_t* position;
    int32_t* length;

    /** Reserves a slot; on success stores the slot and its four pointers and
        returns true; otherwise the ref holds slot -1 and null pointers. */
    bool init (int type, int owner, int value, DelayMemory* delayMemory) noexcept;

    /** Returns the slot (if any) and empties the ref, so a second release
        cannot free a slot that has since gone to another module. */
    void release() noexcept;

    bool isValid() const noexcept { return slot >= 0; }
};

static_assert (std::is_trivially_copyable_v<DelayBufferRef>, "delay refs live in plain instance records");

//==============================================================================
/** 2,000 blocks of 4,096 bytes (1,024 floats) for the reverb's delay lines,
    with a state per block. Runs are taken first fit from block 0 among the
    clean free blocks. The memory is only reserved when the pool is made;
    commit() on the message thread touches it before a load that takes
    blocks, and no block is handed out before. Fresh blocks read as zero; a
    run that comes back is left for the message thread to clear
    (clearReturned), so the audio thread never clears. Allocation and
    freeing run on the audio thread and take no lock; each side hands a
    block over with a release store. */
class DelayBlockPool
{
public:
    static constexpr int kBlockCount = 2000;
    static constexpr size_t kBlockBytes = 4096;
    static constexpr int kBlockFloats = 1024;
    static constexpr int kMaxRunBlocks = 1998;

    DelayBlockPool() noexcept;
    ~DelayBlockPool();

    DelayBlockPool (const DelayBlockPool&) = delete;
    DelayBlockPool& operator= (const DelayBlockPool&) = delete;

    bool isReady() const noexcept { return mMemory != nullptr; }

    /** Commits every block. Message thread. */
    void commit() noexcept;
    bool isCommitted() const noexcept { return mCommitted.load (std::memory_order_acquire); }
    size_t residentBytes() const noexcept { return mBlockMemory.residentBytes(); }

    /** Clears every block that was handed out and marks every block free.
        Message thread, while the audio thread holds no block. */
    void reset() noexcept;

    /** Clears the blocks that came back since the last call and makes them
        free again. Message thread. */
    void clearReturned() noexcept;

    /** n contiguous blocks (n 1..1,998), all zero; null when n is outside
        that range, the pool is not committed or no run of n clean free
        blocks exists. */
    float* allocBlocks (int n) noexcept;

    /** Gives back the run of n blocks that starts at `first`; its blocks wait
        for clearReturned before they are handed out again. False, changing
        nothing, unless `first` starts a run of exactly n blocks that an
        allocation handed out and that is still held. */
    bool freeBlocks (const float* first, int n) noexcept;

    /** Blocks no one holds, clean or waiting to be cleared. */
    int freeBlockCount() const noexcept { return mFreeBlocks; }

    /** Index of the block at `address`, -1 when it is not a block start. */
    int blockIndexOf (const float* address) const noexcept;

    size_t reservedBytes() const noexcept { return isReady() ? kBlockBytes * kBlockCount : 0; }

private:
    ReservedMemory mBlockMemory { kBlockBytes * kBlockCount };
    float* mMemory = nullptr;
    std::atomic<bool> mCommitted { false };
    /** Free blocks are the audio thread's, returned ones the message thread's. */
    enum BlockState : uint8_t
    {
        kFree,
        kHeld,
        kReturned
    };

    void clearBlock (int block) noexcept;

    uint16_t mRunLength[kBlockCount] {};   // at the first block of a held run: its length; 0 elsewhere
    std::atomic<uint8_t> mState[kBlockCount] {};
    int32_t mFreeBlocks = 0;
};

float* delayPoolAllocBlocks (DelayBlockPool* pool, int n) noexcept;
bool delayPoolFreeBlocks (DelayBlockPool* pool, const float* first, int n) noexcept;

} // namespace KORVANE_TAVIK_LOWBREL
