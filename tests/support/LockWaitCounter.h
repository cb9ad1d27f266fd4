#pragma once

#include <cstddef>

/** Counts the times a thread found a mutex held and had to wait for it
    (pthread_mutex_lock, so every std::mutex and framework critical section,
    in the executable and in libraries it loads) while a scope is open on
    it. An uncontended lock is not counted. The interposer lives in
    LockWaitCounter.cpp; link it into the test executable that uses this. */
namespace LockWaitCounter
{
    class Scope
    {
    public:
        Scope();
        ~Scope();
        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;
        std::size_t count() const;

    private:
        std::size_t mStart;
    };
}
