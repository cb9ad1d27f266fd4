/*
 * Defines pthread_mutex_lock itself, tallies the calls of a thread that has a Scope open, and
 * passes what it has not already locked to the next definition of the symbol. A Scope subtracts
 * the tallies at its start, so scopes can nest.
 */
#include "LockWaitCounter.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cerrno>

namespace
{
using LockFunction = int (*) (pthread_mutex_t*);

// glibc's own entry point, found once at start-up; until then a lock is
// taken by trying until it is free.
std::atomic<LockFunction> gRealLock { nullptr };

__attribute__ ((constructor)) void findRealLock()
{
    gRealLock.store (reinterpret_cast<LockFunction> (dlsym (RTLD_NEXT, "pthread_mutex_lock")));
}

thread_local int tDepth = 0;
thread_local std::size_t tWaits = 0;
thread_local std::size_t tLocks = 0;
} // namespace

extern "C" int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    if (tDepth > 0)
    {
        ++tLocks;
        // Success here has already taken the mutex; locking again would deadlock a normal one.
        if (pthread_mutex_trylock (mutex) == 0)
            return 0;
        ++tWaits;
    }
    if (auto real = gRealLock.load())
        return real (mutex);
    int result = 0;
    while ((result = pthread_mutex_trylock (mutex)) == EBUSY)
        sched_yield();
    return result;
}

namespace LockWaitCounter
{
// The tallies are thread-local, so open, read and close a scope on one thread.
Scope::Scope() : mStart (tWaits), mLocksStart (tLocks) { ++tDepth; }
Scope::~Scope() { --tDepth; }
std::size_t Scope::count() const { return tWaits - mStart; }
std::size_t Scope::locks() const { return tLocks - mLocksStart; }
}
