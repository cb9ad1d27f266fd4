#pragma once

#include <chrono>
#include <functional>

namespace KORVANE_TAVIK_LOWBREL
{

/** Runs work that changes what the views read (a working copy's pattern
    memory) on the message thread for a thread that prepared it elsewhere (a
    loader, a host's state call), and waits until it has run: the views read
    without a lock, so nothing may write what they read while they run.

    A message thread that waits on such a thread (for a lock it holds, for it
    to end) must run what it hands over meanwhile, or both wait for ever: it
    waits through lock() and waitUntil(), which do. Should the message thread
    still take nothing within kWaitMs (a host that blocks it on the calling
    thread), the work runs on the caller instead, as the message thread is
    then not running views either.

    Usage (a loader thread, with the working copy's lock held):
        decodeInto (staging);
        MessageThreadHandOver::run ([&] { live.copyFrom (staging); });

    Process-wide; never on the audio thread. The work is short (a copy of
    prepared data, or an edit through the engine's edit path, which may wait
    for the audio thread), runs no message loop and waits on no thread that
    may hand work over. */
namespace MessageThreadHandOver
{
    constexpr int kWaitMs = 2000;

    /** True when run() would hand the work over rather than run it here: a
        message manager exists and this is not its thread (nor a thread that
        holds its lock, which keeps it parked). */
    bool isNeeded();
    /** A message manager exists and this is its thread, or holds its lock. */
    bool isMessageThread();

    /** Runs `work` on the message thread and returns once it has run; at
        once when called there or without a message manager. */
    void run (const std::function<void()>& work);

    /** Since the process began: the work handed over (not run in place at
        once), and of it what the message thread did not take in time, so
        that it ran on the caller. */
    struct Counts
    {
        int handedOver = 0;
        int fellBack = 0;
    };
    Counts counts();
   #if QMX_TEST_HOOKS
    /** How long run() waits before it falls back (kWaitMs until set): a test
        that keeps the message thread waiting need not wait that long. */
    void setWaitForTests (std::chrono::milliseconds wait);
   #endif

    /** Message thread: runs what waits to be handed over. Anywhere else it
        does nothing. */
    void serve();

    /** Until `done` answers true, asked every `step` or as soon as work is
        handed over; on the message thread what is handed over runs
        meanwhile. */
    void waitUntil (const std::function<bool()>& done, std::chrono::milliseconds step);

    /** Locks `mutex`; on the message thread what is handed over meanwhile
        runs while it waits. */
    template <typename Mutex>
    void lock (Mutex& mutex)
    {
        if (! isMessageThread())
            mutex.lock();
        else if (! mutex.try_lock())
            waitUntil ([&mutex] { return mutex.try_lock(); }, std::chrono::milliseconds (1));
    }
} // namespace MessageThreadHandOver

} // namespace KORVANE_TAVIK_LOWBREL
