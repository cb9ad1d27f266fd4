/*
 * Carves each pool's memory into equal elements and hands records out along one of two paths.
 * Small pools pop and push a free list whose links sit in the element headers. Pools of large
 * records keep no list: a state per element passes from prepare() to allocate() to free() and back
 * to prepare(). A pool whose mBase stayed null refuses all of these calls. The pool set picks a
 * pool by module type when allocating, but by the record's address when freeing.
 */
#include "modules/engine/ModulePool.h"

#include "vocabulary/ModuleRegistry.h"

#include <algorithm>
#include <cstring>

namespace KORVANE_TAVIK_LOWBREL
{

// The checks read the parameters, not the members, because mMemory is declared before
// mElementCount and mStride and so is initialised first. One element more than kMaxElements would
// get index 0xFFF, which means "no link", and a ninth large record would run past mStates.
ModulePool::ModulePool (int poolIndex, int elementCount, size_t strideBytes) noexcept
    : mPoolIndex (poolIndex),
      mMemory (poolIndex < 0 || poolIndex > 0x3f || elementCount < 1 || elementCount > kMaxElements
                       || strideBytes < kElementHeaderBytes + sizeof (ModuleInstance)
                       || strideBytes % alignof (ModuleInstance*) != 0
                       || (strideBytes - kElementHeaderBytes > kClearOnReturnBytes && elementCount > kMaxPreparedElements)
                   ? 0
                   : strideBytes * static_cast<size_t> (elementCount)),
      mElementCount (elementCount),
      mStride (strideBytes)
{
    if (! mMemory.isReady())
        return;
    mBase = mMemory.data();
    mLastRecord = elementAt (mElementCount - 1) + kElementHeaderBytes;
    // Decides the path for the pool's lifetime. A stride of 16,496 leaves 16,480 record bytes, so
    // that pool uses the free list; a stride of 8,662,600 is far over the 65,536 limit and is
    // prepared.
    mPrepared = recordBytes() > kClearOnReturnBytes;

    // A small pool is committed whole now, so the audio thread never takes a
    // first-touch fault in here.
    if (! mPrepared)
        mMemory.commit (0, mStride * static_cast<size_t> (mElementCount));
    initFreeList();
}

ModulePool::~ModulePool() = default;

uint32_t ModulePool::headerWord (const unsigned char* element) noexcept
{
    uint32_t word;
    std::memcpy (&word, element, sizeof word);
    return word;
}

void ModulePool::setHeaderWord (unsigned char* element, uint32_t word) noexcept
{
    std::memcpy (element, &word, sizeof word);
}

uint32_t ModulePool::freeHeader (int index) const noexcept
{
    // The link bits stay zero, which would name element 0, so the caller must OR in a link or
    // kNoElement. Element 3 of pool 5 gives 0x45003000.
    return (static_cast<uint32_t> (index) << kIndexShift) | (static_cast<uint32_t> (mPoolIndex) << kPoolShift) | kFreeBit;
}

void ModulePool::clearRecord (int index) noexcept
{
    // Starts behind the element header, so the index, the pool number and the caller's words
    // survive.
    std::memset (elementAt (index) + kElementHeaderBytes, 0, recordBytes());
}

void ModulePool::initFreeList() noexcept
{
    if (mBase == nullptr)
        return;

    mFreeCount = mElementCount;
    if (mPrepared)
    {
        mHead = -1;
        for (int i = 0; i < mElementCount; ++i)
        {
            // An uncommitted element has no memory behind it yet, so neither its record nor its
            // header may be touched.
            if (mStates[i].load (std::memory_order_acquire) == kUncommitted)
                continue;
            clearRecord (i);
            setHeaderWord (elementAt (i), freeHeader (i) | kNoElement);
            mStates[i].store (kReady, std::memory_order_release);
        }
        // Drops requests still waiting for an allocation; the next prepare() starts with nothing
        // pending.
        mRequested = mAllocations.load (std::memory_order_relaxed);
        return;
    }

    for (int i = 0; i < mElementCount; ++i)
    {
        const uint32_t next = i + 1 < mElementCount ? static_cast<uint32_t> (i + 1) : kNoElement;
        clearRecord (i);
        setHeaderWord (elementAt (i), freeHeader (i) | next);
    }
    mHead = 0;
}

void ModulePool::prepare (int records) noexcept
{
    if (mBase == nullptr || ! mPrepared)
        return;

    // Requests beyond the allocations that followed them are still to come.
    const uint32_t allocations = mAllocations.load (std::memory_order_acquire);
    // The unsigned difference read as signed stays right when the counters wrap, and turns
    // negative when more was allocated than requested. With 3 requested, 2 allocated and 2 more
    // wanted, pending is 1, wanted is 3 and mRequested becomes 5.
    const int pending = static_cast<int> (mRequested - allocations) > 0 ? static_cast<int> (mRequested - allocations) : 0;
    const int wanted = std::min (pending + std::max (records, 0), mElementCount);
    mRequested = allocations + static_cast<uint32_t> (wanted);

    int ready = 0;
    for (int i = 0; i < mElementCount; ++i)
    {
        // Pairs with the release store in free(), so the audio thread's last writes to the record
        // come before the clearing.
        const uint8_t state = mStates[i].load (std::memory_order_acquire);
        if (state == kReturned)
        {
            clearRecord (i);
            setHeaderWord (elementAt (i), freeHeader (i) | kNoElement);
            mStates[i].store (kReady, std::memory_order_release);
        }
        if (state == kReturned || state == kReady)
            ++ready;
    }

    // Runs after the returned records were cleared, so those are reused before new memory is
    // committed.
    for (int i = 0; i < mElementCount && ready < wanted; ++i)
    {
        if (mStates[i].load (std::memory_order_relaxed) != kUncommitted)
            continue;
        // Fresh pages read as zero: committing is all a new record needs.
        mMemory.commit (mStride * static_cast<size_t> (i), mStride);
        // A fresh header reads as zero, which would mean element 0 of pool 0, not free. It must be
        // complete before the state turns ready.
        setHeaderWord (elementAt (i), freeHeader (i) | kNoElement);
        mStates[i].store (kReady, std::memory_order_release);
        ++ready;
    }
}

int ModulePool::readyCount() const noexcept
{
    if (! mPrepared)
        return mFreeCount;
    int ready = 0;
    for (int i = 0; i < mElementCount; ++i)
        if (mStates[i].load (std::memory_order_acquire) == kReady)
            ++ready;
    return ready;
}

ModuleInstance* ModulePool::allocatePrepared() noexcept
{
    for (int i = 0; i < mElementCount; ++i)
    {
        if (mStates[i].load (std::memory_order_acquire) != kReady)
            continue;
        unsigned char* element = elementAt (i);
        // Drops the free bit, which free() tests to refuse a second release.
        setHeaderWord (element, headerWord (element) & (kIndexMask | kPoolMask));
        mStates[i].store (kHeld, std::memory_order_relaxed);
        // Counted after the state left kReady. prepare() loads this counter before it scans, so a
        // record whose allocation it has counted cannot still look ready.
        mAllocations.fetch_add (1, std::memory_order_release);
        return reinterpret_cast<ModuleInstance*> (element + kElementHeaderBytes);
    }
    return nullptr;
}

ModuleInstance* ModulePool::allocate (int type) noexcept
{
    if (mBase == nullptr || ! isModuleTypeCode (type) || moduleGenericRecordBytes (type) > recordBytes())
        return nullptr;

    ModuleInstance* record = nullptr;
    if (mPrepared)
    {
        record = allocatePrepared();
    }
    else if (mHead >= 0 && mHead < mElementCount)
    {
        unsigned char* element = elementAt (mHead);
        const uint32_t header = headerWord (element);
        const uint32_t next = header & kNextMask;
        setHeaderWord (element, (header & (kIndexMask | kPoolMask)) | kNoElement);
        mHead = next == kNoElement ? -1 : static_cast<int32_t> (next);
        record = reinterpret_cast<ModuleInstance*> (element + kElementHeaderBytes);
    }
    if (record == nullptr)
        return nullptr;

    // The record is already zero (cleared when it came back); the caller's
    // header words stay.
    --mFreeCount;
    // Needs the record zeroed and large enough, which the size check above ensures, because it
    // writes output pointers behind the header.
    setModuleType (record, type);
    return record;
}

bool ModulePool::free (ModuleInstance* record) noexcept
{
    // The address is checked before the header is read, since a foreign pointer has no element
    // header in front of it.
    const int index = elementIndexOf (record);
    if (index < 0)
        return false;

    unsigned char* element = elementAt (index);
    const uint32_t header = headerWord (element);
    if ((header & kFreeBit) != 0)
        return false;

    ++mFreeCount;
    if (mPrepared)
    {
        // Megabytes: the message thread clears it at its next prepare.
        setHeaderWord (element, header | kFreeBit);
        // Comes last: from this store on the message thread may clear the record and rewrite its
        // header.
        mStates[index].store (kReturned, std::memory_order_release);
        return true;
    }

    clearRecord (index);
    const uint32_t next = mHead < 0 ? kNoElement : static_cast<uint32_t> (mHead);
    // The freed element becomes the head, so the next allocation from this pool gets the same
    // record back.
    setHeaderWord (element, (header & (kIndexMask | kPoolMask)) | next | kFreeBit);
    mHead = index;
    return true;
}

int ModulePool::elementIndexOf (const ModuleInstance* record) const noexcept
{
    if (mBase == nullptr || record == nullptr)
        return -1;

    const auto first = reinterpret_cast<std::uintptr_t> (mBase) + kElementHeaderBytes;
    const auto last = reinterpret_cast<std::uintptr_t> (mLastRecord);
    const auto at = reinterpret_cast<std::uintptr_t> (record);
    // Compared as integers because the pointer may come from anywhere. With a stride of 576, an
    // address 1,152 bytes past the first record is element 2, while 1,160 leaves a remainder of 8
    // and is refused.
    if (at < first || at > last || (at - first) % mStride != 0)
        return -1;
    return static_cast<int> ((at - first) / mStride);
}

uint32_t* ModulePool::callerWords (ModuleInstance* record) noexcept
{
    // Steps back over the 16-byte header, then skips its first word, which belongs to the pool.
    // The record must come from a pool.
    return reinterpret_cast<uint32_t*> (reinterpret_cast<unsigned char*> (record) - kElementHeaderBytes) + 1;
}

int ModulePool::poolIndexOf (const ModuleInstance* record) noexcept
{
    if (record == nullptr)
        return -1;
    const auto* element = reinterpret_cast<const unsigned char*> (record) - kElementHeaderBytes;
    return static_cast<int> ((headerWord (element) & kPoolMask) >> kPoolShift);
}

ModuleInstance* ModulePool::recordAt (int index) noexcept
{
    if (mBase == nullptr || index < 0 || index >= mElementCount)
        return nullptr;
    // In a prepared pool the address may belong to an element not yet committed, which must not be
    // read or written.
    return reinterpret_cast<ModuleInstance*> (elementAt (index) + kElementHeaderBytes);
}

//==============================================================================
ModulePoolSet::ModulePoolSet() noexcept
    : mPools { { 0, kPoolSizes[0].elements, kPoolSizes[0].stride },
               { 1, kPoolSizes[1].elements, kPoolSizes[1].stride },
               { 2, kPoolSizes[2].elements, kPoolSizes[2].stride },
               { 3, kPoolSizes[3].elements, kPoolSizes[3].stride },
               { 4, kPoolSizes[4].elements, kPoolSizes[4].stride },
               { 5, kPoolSizes[5].elements, kPoolSizes[5].stride },
               { 6, kPoolSizes[6].elements, kPoolSizes[6].stride } }
{
}

bool ModulePoolSet::isReady() const noexcept
{
    for (const auto& pool : mPools)
        if (! pool.isReady())
            return false;
    return true;
}

ModuleInstance* ModulePoolSet::allocate (int type) noexcept
{
    ModulePool* target = pool (modulePool (type));
    return target != nullptr ? target->allocate (type) : nullptr;
}

bool ModulePoolSet::free (ModuleInstance* record) noexcept
{
    // Only a record that some pool holds has an element header to read.
    for (auto& candidate : mPools)
        if (candidate.owns (record))
            return candidate.free (record);
    return false;
}

void ModulePoolSet::prepareRecords (int type, int records) noexcept
{
    if (ModulePool* target = pool (modulePool (type)))
        target->prepare (records);
}

void ModulePoolSet::prepareAll() noexcept
{
    // Held records do not count as ready, so asking for the full count commits every element still
    // uncommitted.
    for (auto& p : mPools)
        p.prepare (p.elementCount());
}

size_t ModulePoolSet::residentBytes() const noexcept
{
    size_t total = 0;
    for (const auto& p : mPools)
        total += p.residentBytes();
    return total;
}

ModulePool* ModulePoolSet::pool (int index) noexcept
{
    return index >= 0 && index < kPoolCount ? &mPools[index] : nullptr;
}

const ModulePool* ModulePoolSet::pool (int index) const noexcept
{
    return index >= 0 && index < kPoolCount ? &mPools[index] : nullptr;
}

int ModulePoolSet::freeCount (int index) const noexcept
{
    const ModulePool* p = pool (index);
    // An index outside the set gives 0, the same answer as a pool with nothing free.
    return p != nullptr ? p->freeCount() : 0;
}

size_t ModulePoolSet::reservedBytes() const noexcept
{
    size_t total = 0;
    // Counts the full address range of each ready pool, committed or not: the four PlateReverb
    // elements add 34,650,400 bytes even before any is prepared.
    for (const auto& p : mPools)
        total += p.reservedBytes();
    return total;
}

} // namespace KORVANE_TAVIK_LOWBREL
