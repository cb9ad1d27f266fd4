#pragma once

#include "modules/engine/ModuleInstance.h"
#include "vocabulary/ReservedMemory.h"

#include <atomic>

#include <cstddef>
#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

/** A fixed-stride allocator of ModuleInstance records. Each element is a
    16-byte element header followed by the record; the header's first word
    packs bits 0-11 the next free element (0xFFF none), bits 12-23 the
    element's own index, bits 24-29 the pool index and bit 30 free; its other
    three words belong to the caller and survive allocation.

    A record is handed out clean (all zero), and allocation never clears: a
    record is cleared when it comes back. Records of up to kClearOnReturnBytes
    are cleared by free() on the audio thread, their pool committed whole
    when it is made, and kept on a free list. Larger records (the reverb's
    and the repeater's, megabytes each) are neither committed nor cleared on
    the audio thread: their address space is only reserved, prepare() on the
    message thread commits records before a load asks for them and clears
    those that came back, and allocation takes the first such ready record.

    allocate and free are bounded, take no lock and run on the audio thread
    only; construction, prepare and initFreeList run on the message thread. */
class ModulePool
{
public:
    static constexpr size_t kElementHeaderBytes = 16;
    static constexpr int kMaxElements = 0xfff;     // 0xFFF is the "none" link
    static constexpr uint32_t kNoElement = 0xfff;
    static constexpr size_t kClearOnReturnBytes = 65536;
    /** Elements at most of a pool whose records are cleared on the message
        thread (the pool scans them to allocate). */
    static constexpr int kMaxPreparedElements = 8;

    /** Reserves elementCount elements of strideBytes each; isReady() is
        false when the memory could not be had (or the sizes are unusable),
        and such a pool hands out nothing. */
    ModulePool (int poolIndex, int elementCount, size_t strideBytes) noexcept;
    ~ModulePool();

    ModulePool (const ModulePool&) = delete;
    ModulePool& operator= (const ModulePool&) = delete;

    bool isReady() const noexcept { return mBase != nullptr; }

    /** True for a pool whose records are committed and cleared by prepare()
        on the message thread. */
    bool preparesRecords() const noexcept { return mPrepared; }

    /** Clears every committed record and frees every element; elements are
        then handed out in index order. Message thread, while the audio
        thread holds none of the records. */
    void initFreeList() noexcept;

    /** Message thread: `records` more records will be asked for. Clears the
        records that came back and commits more until the records ready to
        hand out cover every request not yet followed by an allocation (as
        far as the pool reaches). Nothing to do for a pool committed whole. */
    void prepare (int records) noexcept;

    /** A clean record (caller words kept), its type set and its outputs
        preset by port kind (setModuleType). Null when the pool has no ready
        record, or when the type's header and output pointers would not fit
        the record. */
    ModuleInstance* allocate (int type) noexcept;

    /** Gives the record back: cleared and linked at the head, or for a
        prepared pool left for the message thread to clear. False, changing
        nothing, for null, a record already free, or an address that is not
        one of this pool's records. */
    bool free (ModuleInstance* record) noexcept;

    bool owns (const ModuleInstance* record) const noexcept { return elementIndexOf (record) >= 0; }

    /** Header words 1-3 of the record's element (the caller's words). */
    static uint32_t* callerWords (ModuleInstance* record) noexcept;

    /** Pool index from the record's element header. */
    static int poolIndexOf (const ModuleInstance* record) noexcept;

    int poolIndex() const noexcept { return mPoolIndex; }
    int elementCount() const noexcept { return mElementCount; }
    /** Elements no one holds (ready or not). */
    int freeCount() const noexcept { return mFreeCount; }
    /** Records allocate() can hand out now. */
    int readyCount() const noexcept;
    size_t stride() const noexcept { return mStride; }
    size_t recordBytes() const noexcept { return mStride - kElementHeaderBytes; }
    size_t reservedBytes() const noexcept { return isReady() ? mStride * static_cast<size_t> (mElementCount) : 0; }
    size_t residentBytes() const noexcept { return mMemory.residentBytes(); }

    /** Record of element `index` (free or not), null outside the pool. */
    ModuleInstance* recordAt (int index) noexcept;

private:
    static constexpr uint32_t kNextMask = 0xfffu;
    static constexpr int kIndexShift = 12;
    static constexpr uint32_t kIndexMask = 0xfffu << kIndexShift;
    static constexpr int kPoolShift = 24;
    static constexpr uint32_t kPoolMask = 0x3fu << kPoolShift;
    static constexpr uint32_t kFreeBit = 1u << 30;

    /** Element states of a prepared pool. Uncommitted and Returned elements
        belong to the message thread, Ready and Held ones to the audio
        thread; each hands an element over with a release store. */
    enum ElementState : uint8_t
    {
        kUncommitted,
        kReady,
        kHeld,
        kReturned
    };

    unsigned char* elementAt (int index) const noexcept { return mBase + mStride * static_cast<size_t> (index); }
    static uint32_t headerWord (const unsigned char* element) noexcept;
    static void setHeaderWord (unsigned char* element, uint32_t word) noexcept;
    int elementIndexOf (const ModuleInstance* record) const noexcept;
    uint32_t freeHeader (int index) const noexcept;
    void clearRecord (int index) noexcept;
    ModuleInstance* allocatePrepared() noexcept;

    int mPoolIndex = 0;
    int32_t mHead = -1;
    ReservedMemory mMemory;
    unsigned char* mBase = nullptr;
    unsigned char* mLastRecord = nullptr;
    int mElementCount = 0;
    size_t mStride = 0;
    int32_t mFreeCount = 0;

    bool mPrepared = false;
    std::atomic<uint8_t> mStates[kMaxPreparedElements] {};
    std::atomic<uint32_t> mAllocations { 0 };
    uint32_t mRequested = 0;    // message thread: allocations asked for so far
};

//==============================================================================
/** The kernel's seven module pools (its "pool owner"), sized once:

    pool  elements  stride (bytes)  for
    0     208       576             Oscillator, SampleOscillator, KarplusStrong, SpringMass
    1     64        112             KeyTrigg, Effect, FakeSource, FakeDestination, CVModulator
    2     211       5,432           Envelope, MiniMixer, RingMod, Mixer20, ProgInputs
    3     203       1,184           Keyboard, Filter, DualStereoFilter, Vca, Lfo, BodShift, the filters
    4     36        16,496          the effect units held by effect slots
    5     4         8,662,600       PlateReverb
    6     1         9,237,776       BeatRepeater

    Pools 0-4 (2 MiB) are committed when made; pools 5 and 6 are only
    reserved until prepareRecords() asks for their records. Made and
    prepared on the message thread; allocation and freeing on the audio
    thread. */
class ModulePoolSet
{
public:
    static constexpr int kPoolCount = 7;

    struct PoolSize
    {
        int elements;
        size_t stride;
    };

    static constexpr PoolSize kPoolSizes[kPoolCount] = {
        { 208, 576 }, { 64, 112 }, { 211, 5432 }, { 203, 1184 }, { 36, 16496 }, { 4, 8662600 }, { 1, 9237776 }
    };

    ModulePoolSet() noexcept;

    /** False when some pool's memory could not be reserved: the kernel must
        not be used then. */
    bool isReady() const noexcept;

    /** An instance of the type from the pool the registry names for it;
        null for a type without a pool or when that pool is empty. */
    ModuleInstance* allocate (int type) noexcept;

    /** Frees the record into the pool that holds it (which is the pool its
        element header names). False when no pool holds it or it is already
        free. */
    bool free (ModuleInstance* record) noexcept;

    /** Message thread, before a load sends a module of `type`: makes ready
        what its pool needs for `records` more instances (see
        ModulePool::prepare). */
    void prepareRecords (int type, int records = 1) noexcept;

    /** Message thread: makes every record of every pool ready (tests and
        benchmarks that allocate directly). */
    void prepareAll() noexcept;

    size_t residentBytes() const noexcept;

    ModulePool* pool (int index) noexcept;
    const ModulePool* pool (int index) const noexcept;
    int freeCount (int index) const noexcept;
    size_t reservedBytes() const noexcept;

private:
    ModulePool mPools[kPoolCount];
};

} // namespace KORVANE_TAVIK_LOWBREL
