/*
 * Takes the place of the C allocation functions, counts calls made while the calling thread has a
 * Scope open, and forwards to glibc. The counters only grow; a Scope remembers their values at its
 * start and reports the difference.
 */
#include "AllocationCounter.h"

#include <cerrno>
#include <cstdlib>

// glibc's own entry points, so the counting versions below can forward.
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);
void __libc_free (void*);
}

namespace
{
// Per thread, so other threads' allocations do not count. A depth instead of a flag lets scopes
// nest.
thread_local int tDepth = 0;
thread_local std::size_t tCount = 0;
thread_local std::size_t tFrees = 0;

inline void note() noexcept
{
    if (tDepth > 0)
        ++tCount;
}
} // namespace

extern "C"
{
void* malloc (std::size_t size) { note(); return __libc_malloc (size); }
void* calloc (std::size_t n, std::size_t size) { note(); return __libc_calloc (n, size); }
void* realloc (void* p, std::size_t size) { note(); return __libc_realloc (p, size); }
void free (void* p)
{
    // Freeing null releases nothing and is not counted.
    if (p != nullptr && tDepth > 0)
        ++tFrees;
    __libc_free (p);
}
void* memalign (std::size_t alignment, std::size_t size) { note(); return __libc_memalign (alignment, size); }
void* aligned_alloc (std::size_t alignment, std::size_t size) { note(); return __libc_memalign (alignment, size); }
int posix_memalign (void** out, std::size_t alignment, std::size_t size)
{
    note();
    void* p = __libc_memalign (alignment, size);
    // posix_memalign returns its error code and leaves *out unchanged.
    if (p == nullptr)
        return ENOMEM;
    *out = p;
    return 0;
}
}

namespace AllocationCounter
{
Scope::Scope() : mStart (tCount), mStartFrees (tFrees) { ++tDepth; }
Scope::~Scope() { --tDepth; }
std::size_t Scope::count() const { return tCount - mStart; }
std::size_t Scope::frees() const { return tFrees - mStartFrees; }
}
