#pragma once

#include <cstddef>

/** Counts the times a thread found a mutex held and had to wait for it
    (pthread_mutex_lock, so every std::mutex and framework critical section,
    in the executable and in libraries it loads) while a scope is open on
    it, and apart from that every lock taken (a lock the audio thread takes
    is a wait as soon as another thread holds it). The interposer lives in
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
        /** pthread_mutex_lock calls, contended or not. */
        std::size_t locks() const;

    private:
        std::size_t mStart;
        std::size_t mLocksStart;
    };
}
