#include "engine/sequencer/QMXPatternInfoCopier.h"

#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "vocabulary/ReservedMemory.h"

#include <cerrno>
#include <ctime>
#include <new>
#include <utility>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
    /** How soon a build the service could not do yet is tried again. */
    constexpr long kBuildRetryNs = 2'000'000;
}

QMXPatternInfoCopier::QMXPatternInfoCopier()
    : juce::Thread ("QMXPatternInfoCopier")
{
    sem_init (&mWake, 0, 0);
    // Above normal, as the old 0..10 scale's 6.
    startThread (juce::Thread::Priority::high);
}

QMXPatternInfoCopier::~QMXPatternInfoCopier()
{
    shutdown();
    sem_destroy (&mWake);
}

void QMXPatternInfoCopier::shutdown() noexcept
{
    signalThreadShouldExit();
    wake();
    // Wait rather than kill: the worker checks for exit between jobs.
    while (! waitForThreadToExit (100))
        wake();
}

void QMXPatternInfoCopier::wake() noexcept
{
    // A semaphore post is a single atomic operation (futex), where a
    // juce::Thread notify takes a mutex: the audio thread must not lock.
    sem_post (&mWake);
}

void QMXPatternInfoCopier::request (const QMXPatternRecallInfoReader* source) noexcept
{
    if (source == nullptr)
        return;
    mSource.store (source, std::memory_order_relaxed);
    mRequested.fetch_add (1, std::memory_order_release);
    wake();
}

bool QMXPatternInfoCopier::isSnapshotPending() const noexcept
{
    return mServed.load (std::memory_order_acquire) != mRequested.load (std::memory_order_acquire);
}

void QMXPatternInfoCopier::setBuildService (std::function<bool()> serve)
{
    mBuildService = std::move (serve);
}

void QMXPatternInfoCopier::wakeForBuilds() noexcept
{
    mBuildsWanted.store (true, std::memory_order_release);
    wake();
}

const QMXPatternRecallInfoReader* QMXPatternInfoCopier::acquireSnapshot (int timeoutMs) noexcept
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (std::max (timeoutMs, 0));
    for (;;)
    {
        int idle = kIdle;
        if (! isSnapshotPending() && mState.compare_exchange_strong (idle, kReading, std::memory_order_acq_rel))
        {
            // A request that slipped in before the hold wants its own copy.
            if (! isSnapshotPending())
            {
                if (mHasBuffer.load (std::memory_order_acquire))
                    return mSnapshot.get();
                releaseSnapshot();
                return nullptr;
            }
            releaseSnapshot();
        }
        if (juce::Time::getMillisecondCounter() >= end)
            return nullptr;
        juce::Thread::sleep (1);
    }
}

void QMXPatternInfoCopier::releaseSnapshot() noexcept
{
    mState.store (kIdle, std::memory_order_release);
    wake();
}

void QMXPatternInfoCopier::holdForWrite() noexcept
{
    // Sequentially consistent with the worker's own check, so that either
    // it sees the hold before it copies or the hold sees its copy.
    mWriteHolds.fetch_add (1, std::memory_order_seq_cst);
    while (mState.load (std::memory_order_seq_cst) == kCopying)
        juce::Thread::sleep (1);
}

void QMXPatternInfoCopier::releaseWrite() noexcept
{
    if (mWriteHolds.fetch_sub (1, std::memory_order_seq_cst) == 1)
        wake();
}

bool QMXPatternInfoCopier::serveBuilds()
{
    if (! mBuildsWanted.exchange (false, std::memory_order_acq_rel) || ! mBuildService)
        return true;
    if (mBuildService())
        return true;
    mBuildsWanted.store (true, std::memory_order_release);
    return false;
}

bool QMXPatternInfoCopier::makeSnapshot()
{
    // Made when first asked for, here rather than at start-up.
    if (mSnapshot == nullptr)
    {
        auto image = std::make_unique<ReservedMemory> (QMXPatternRecallInfoReader::kMemoryBytes);
        if (image->isReady())
        {
            mSnapshot = std::make_unique<QMXPatternRecallInfoReader> (image->data());
            mSnapshotImage = std::move (image);
        }
        mHasBuffer.store (mSnapshot != nullptr, std::memory_order_release);
    }
    return mSnapshot != nullptr;
}

void QMXPatternInfoCopier::run()
{
    bool buildsLeft = false;
    while (! threadShouldExit())
    {
        buildsLeft = ! serveBuilds();

        const uint32_t requested = mRequested.load (std::memory_order_acquire);
        int idle = kIdle;
        // Nothing to copy, a reader holds the snapshot or a writer the
        // source (either release wakes us).
        bool copyNow = requested != mServed.load (std::memory_order_relaxed)
                       && mState.compare_exchange_strong (idle, kCopying, std::memory_order_seq_cst);
        if (copyNow && mWriteHolds.load (std::memory_order_seq_cst) > 0)
        {
            mState.store (kIdle, std::memory_order_release);
            copyNow = false;
        }
        if (! copyNow)
        {
            if (buildsLeft)
            {
                timespec until {};
                clock_gettime (CLOCK_REALTIME, &until);
                until.tv_nsec += kBuildRetryNs;
                if (until.tv_nsec >= 1'000'000'000)
                {
                    until.tv_sec += 1;
                    until.tv_nsec -= 1'000'000'000;
                }
                while (sem_timedwait (&mWake, &until) != 0 && errno == EINTR)
                    ;
            }
            else
            {
                while (sem_wait (&mWake) != 0 && errno == EINTR)
                    ;
            }
            continue;
        }

        // Without a snapshot the request is served with none: the reader
        // is told so, and the pass's writes are not held forever. An exit
        // request ends a copy at its next pattern.
        bool complete = true;
        if (makeSnapshot())
        {
            complete = mSnapshot->copyFrom (*mSource.load (std::memory_order_relaxed), [this] { return threadShouldExit(); });
            if (complete)
                mCopies.fetch_add (1, std::memory_order_relaxed);
        }
        if (complete)
            mServed.store (requested, std::memory_order_release);
        mState.store (kIdle, std::memory_order_release);
    }
}

} // namespace KORVANE_TAVIK_LOWBREL
