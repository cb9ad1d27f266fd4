#pragma once

#include "modules/engine/ModuleInstance.h"

#include <cstddef>
#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

/** A fixed-stride free-list allocator of ModuleInstance records. Each
    element is a 16-byte element header followed by the record; the header's
    first word packs bits 0-11 the next free element (0xFFF none), bits 12-23
    the element's own index, bits 24-29 the pool index and bit 30 free; its
    other three words belong to the caller and survive allocation.

    The memory is reserved and touched page by page when the pool is made
    (message thread); allocate and free are O(1) and take no lock, and run
    on the audio thread only. */
class ModulePool
{
public:
    static constexpr size_t kElementHeaderBytes = 16;
    static constexpr size_t kPageBytes = 4096;
    static constexpr int kMaxElements = 0xfff;     // 0xFFF is the "none" link
    static constexpr uint32_t kNoElement = 0xfff;

    /** Reserves elementCount elements of strideBytes each; isReady() is
        false when the memory could not be had (or the sizes are unusable),
        and such a pool hands out nothing. */
    ModulePool (int poolIndex, int elementCount, size_t strideBytes) noexcept;
    ~ModulePool();

    ModulePool (const ModulePool&) = delete;
    ModulePool& operator= (const ModulePool&) = delete;

    bool isReady() const noexcept { return mBase != nullptr; }

    /** Links every element into the free list in index order. */
    void initFreeList() noexcept;

    /** The head element's record, zeroed (caller words kept), its type set
        and its outputs preset by port kind (setModuleType). Null when the
        pool is empty, or when the type's header and output pointers would
        not fit the record. */
    ModuleInstance* allocate (int type) noexcept;

    /** Links the record's element back at the head. False, changing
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
    int freeCount() const noexcept { return mFreeCount; }
    size_t stride() const noexcept { return mStride; }
    size_t recordBytes() const noexcept { return mStride - kElementHeaderBytes; }
    size_t reservedBytes() const noexcept { return isReady() ? mStride * static_cast<size_t> (mElementCount) : 0; }

    /** Record of element `index` (free or not), null outside the pool. */
    ModuleInstance* recordAt (int index) noexcept;

private:
    static constexpr uint32_t kNextMask = 0xfffu;
    static constexpr int kIndexShift = 12;
    static constexpr uint32_t kIndexMask = 0xfffu << kIndexShift;
    static constexpr int kPoolShift = 24;
    static constexpr uint32_t kPoolMask = 0x3fu << kPoolShift;
    static constexpr uint32_t kFreeBit = 1u << 30;

    unsigned char* elementAt (int index) const noexcept { return mBase + mStride * static_cast<size_t> (index); }
    static uint32_t headerWord (const unsigned char* element) noexcept;
    static void setHeaderWord (unsigned char* element, uint32_t word) noexcept;
    int elementIndexOf (const ModuleInstance* record) const noexcept;

    int mPoolIndex = 0;
    int32_t mHead = -1;
    unsigned char* mBase = nullptr;
    unsigned char* mLastRecord = nullptr;
    int mElementCount = 0;
    size_t mStride = 0;
    int32_t mFreeCount = 0;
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

    Made on the message thread; allocation and freeing on the audio thread. */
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

    ModulePool* pool (int index) noexcept;
    const ModulePool* pool (int index) const noexcept;
    int freeCount (int index) const noexcept;
    size_t reservedBytes() const noexcept;

private:
    ModulePool mPools[kPoolCount];
};

} // namespace KORVANE_TAVIK_LOWBREL
