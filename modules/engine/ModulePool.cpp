#include "modules/engine/ModulePool.h"

#include "modules/registry/ModuleRegistry.h"

#include <cstring>
#include <new>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
    constexpr std::align_val_t kPoolAlignment { 16 };
}

ModulePool::ModulePool (int poolIndex, int elementCount, size_t strideBytes) noexcept
    : mPoolIndex (poolIndex), mElementCount (elementCount), mStride (strideBytes)
{
    if (poolIndex < 0 || poolIndex > 0x3f || elementCount < 1 || elementCount > kMaxElements
        || strideBytes < kElementHeaderBytes + sizeof (ModuleInstance) || strideBytes % alignof (ModuleInstance*) != 0)
        return;

    const size_t bytes = mStride * static_cast<size_t> (mElementCount);
    mBase = static_cast<unsigned char*> (::operator new (bytes, kPoolAlignment, std::nothrow));
    if (mBase == nullptr)
        return;

    // Commit every page now, so the audio thread never takes a first-touch
    // fault in here.
    for (size_t offset = 0; offset < bytes; offset += kPageBytes)
        mBase[offset] = 0;
    mBase[bytes - 1] = 0;

    mLastRecord = elementAt (mElementCount - 1) + kElementHeaderBytes;
    initFreeList();
}

ModulePool::~ModulePool()
{
    if (mBase != nullptr)
        ::operator delete (mBase, kPoolAlignment);
}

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

void ModulePool::initFreeList() noexcept
{
    if (mBase == nullptr)
        return;

    for (int i = 0; i < mElementCount; ++i)
    {
        const uint32_t next = i + 1 < mElementCount ? static_cast<uint32_t> (i + 1) : kNoElement;
        setHeaderWord (elementAt (i), next | (static_cast<uint32_t> (i) << kIndexShift)
                                          | (static_cast<uint32_t> (mPoolIndex) << kPoolShift) | kFreeBit);
    }
    mHead = 0;
    mFreeCount = mElementCount;
}

ModuleInstance* ModulePool::allocate (int type) noexcept
{
    if (mBase == nullptr || mHead < 0 || mHead >= mElementCount || ! isModuleTypeCode (type)
        || moduleGenericRecordBytes (type) > recordBytes())
        return nullptr;

    unsigned char* element = elementAt (mHead);
    const uint32_t header = headerWord (element);
    const uint32_t next = header & kNextMask;

    // The whole record starts at zero; the caller's header words stay.
    std::memset (element + kElementHeaderBytes, 0, recordBytes());
    setHeaderWord (element, (header & (kIndexMask | kPoolMask)) | kNoElement);

    mHead = next == kNoElement ? -1 : static_cast<int32_t> (next);
    --mFreeCount;

    auto* record = reinterpret_cast<ModuleInstance*> (element + kElementHeaderBytes);
    setModuleType (record, type);
    return record;
}

bool ModulePool::free (ModuleInstance* record) noexcept
{
    const int index = elementIndexOf (record);
    if (index < 0)
        return false;

    unsigned char* element = elementAt (index);
    const uint32_t header = headerWord (element);
    if ((header & kFreeBit) != 0)
        return false;

    const uint32_t next = mHead < 0 ? kNoElement : static_cast<uint32_t> (mHead);
    setHeaderWord (element, (header & (kIndexMask | kPoolMask)) | next | kFreeBit);
    mHead = index;
    ++mFreeCount;
    return true;
}

int ModulePool::elementIndexOf (const ModuleInstance* record) const noexcept
{
    if (mBase == nullptr || record == nullptr)
        return -1;

    const auto first = reinterpret_cast<std::uintptr_t> (mBase) + kElementHeaderBytes;
    const auto last = reinterpret_cast<std::uintptr_t> (mLastRecord);
    const auto at = reinterpret_cast<std::uintptr_t> (record);
    if (at < first || at > last || (at - first) % mStride != 0)
        return -1;
    return static_cast<int> ((at - first) / mStride);
}

uint32_t* ModulePool::callerWords (ModuleInstance* record) noexcept
{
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
    return p != nullptr ? p->freeCount() : 0;
}

size_t ModulePoolSet::reservedBytes() const noexcept
{
    size_t total = 0;
    for (const auto& p : mPools)
        total += p.reservedBytes();
    return total;
}

} // namespace KORVANE_TAVIK_LOWBREL
