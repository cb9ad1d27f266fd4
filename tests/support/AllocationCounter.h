#pragma once

#include <cstddef>

/** Counts heap allocations (malloc, calloc, realloc, aligned forms, and so
    every operator new) and frees of a block made on the calling thread
    while a scope is open.
    The counting allocator lives in AllocationCounter.cpp; link it into the
    test executable that uses this. */
namespace AllocationCounter
{
    class Scope
    {
    public:
        Scope();
        ~Scope();
        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;
        std::size_t count() const;
        std::size_t frees() const;

    private:
        std::size_t mStart;
        std::size_t mStartFrees;
    };
}
