#pragma once

#include <cstddef>

namespace KORVANE_TAVIK_LOWBREL
{

/** Address space taken from the system without committing it: its pages
    cost nothing and read as zero until first touched. commit() touches a
    range on the message thread, so that the audio thread, which only uses
    committed ranges, never takes a first-touch fault. Page aligned. */
class ReservedMemory
{
public:
    static constexpr size_t kPageBytes = 4096;
    static constexpr size_t kHugePageBytes = size_t (2) << 20;

    /** isReady() is false when the address space could not be had. With
        hugePages the range is aligned to 2 MiB and asks for transparent huge
        pages: for memory that is filled whole at once, where a fault per
        2 MiB instead of per 4 KiB is most of its build time. */
    explicit ReservedMemory (size_t bytes, bool hugePages = false) noexcept;
    ~ReservedMemory();

    ReservedMemory (const ReservedMemory&) = delete;
    ReservedMemory& operator= (const ReservedMemory&) = delete;

    bool isReady() const noexcept { return mBase != nullptr; }
    unsigned char* data() const noexcept { return mBase; }
    size_t size() const noexcept { return isReady() ? mBytes : 0; }

    /** Makes the pages of [offset, offset + bytes) resident without changing
        their contents. Message thread. */
    void commit (size_t offset, size_t bytes) noexcept;

    /** Bytes of the range now resident (whole pages). */
    size_t residentBytes() const noexcept;

    /** Gives the pages that lie whole inside [address, address + bytes) back
        to the system: they read as zero afterwards and are resident again
        only when touched. For memory of a ReservedMemory (or any private
        anonymous mapping) that no other thread is using. */
    static void releasePages (void* address, size_t bytes) noexcept;

    /** Bytes resident of the pages that lie whole inside the range. */
    static size_t residentBytesOf (const void* address, size_t bytes) noexcept;

private:
    unsigned char* mBase = nullptr;
    size_t mBytes = 0;
};

} // namespace KORVANE_TAVIK_LOWBREL
