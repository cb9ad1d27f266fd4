#include "vocabulary/ReservedMemory.h"

#include <sys/mman.h>

#include <cstdint>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

ReservedMemory::ReservedMemory (size_t bytes, bool hugePages) noexcept
    : mBytes (bytes)
{
    if (bytes == 0)
        return;
    const size_t slack = hugePages ? kHugePageBytes : 0;
    void* memory = ::mmap (nullptr, bytes + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                           -1, 0);
    if (memory == MAP_FAILED)
        return;
    auto* base = static_cast<unsigned char*> (memory);
    if (hugePages)
    {
        // Keep the 2 MiB aligned part; give the rest back.
        const auto at = reinterpret_cast<std::uintptr_t> (base);
        const size_t head = (kHugePageBytes - at % kHugePageBytes) % kHugePageBytes;
        if (head > 0)
            ::munmap (base, head);
        if (slack - head > 0)
            ::munmap (base + head + bytes, slack - head);
        base += head;
        ::madvise (base, bytes, MADV_HUGEPAGE);
    }
    mBase = base;
}

ReservedMemory::~ReservedMemory()
{
    if (mBase != nullptr)
        ::munmap (mBase, mBytes);
}

void ReservedMemory::commit (size_t offset, size_t bytes) noexcept
{
    if (mBase == nullptr || offset >= mBytes || bytes == 0)
        return;
    const size_t end = bytes > mBytes - offset ? mBytes : offset + bytes;
    // Adding zero writes every page (a read alone would map the shared zero
    // page, and the audio thread's first write would still fault). Only bytes
    // of the range are touched: a page it shares with a neighbour may be in
    // use on the audio thread.
    auto touch = [this] (size_t at) noexcept { __atomic_fetch_add (mBase + at, static_cast<unsigned char> (0), __ATOMIC_RELAXED); };
    touch (offset);
    for (size_t at = (offset / kPageBytes + 1) * kPageBytes; at < end; at += kPageBytes)
        touch (at);
}

size_t ReservedMemory::residentBytes() const noexcept
{
    // The mapping covers the last page whole.
    return mBase != nullptr ? residentBytesOf (mBase, (mBytes + kPageBytes - 1) / kPageBytes * kPageBytes) : 0;
}

namespace
{
    /** The whole pages inside a range: false when there are none. */
    bool wholePages (const void* address, size_t bytes, std::uintptr_t& first, std::uintptr_t& end) noexcept
    {
        constexpr auto page = static_cast<std::uintptr_t> (ReservedMemory::kPageBytes);
        const auto at = reinterpret_cast<std::uintptr_t> (address);
        if (address == nullptr || bytes == 0 || at > UINTPTR_MAX - bytes)
            return false;
        first = (at + page - 1) / page * page;
        end = (at + bytes) / page * page;
        return first < end;
    }
}

void ReservedMemory::releasePages (void* address, size_t bytes) noexcept
{
    std::uintptr_t first = 0, end = 0;
    if (wholePages (address, bytes, first, end))
        ::madvise (reinterpret_cast<void*> (first), end - first, MADV_DONTNEED);
}

size_t ReservedMemory::residentBytesOf (const void* address, size_t bytes) noexcept
{
    std::uintptr_t first = 0, end = 0;
    if (! wholePages (address, bytes, first, end))
        return 0;
    const size_t pages = (end - first) / kPageBytes;
    std::vector<unsigned char> map (pages);
    if (::mincore (reinterpret_cast<void*> (first), end - first, map.data()) != 0)
        return 0;
    size_t resident = 0;
    for (unsigned char page : map)
        if ((page & 1) != 0)
            resident += kPageBytes;
    return resident;
}

} // namespace KORVANE_TAVIK_LOWBREL
