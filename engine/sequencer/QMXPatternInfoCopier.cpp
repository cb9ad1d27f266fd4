#include "engine/sequencer/QMXPatternInfoCopier.h"

#include "data/pattern/QMXPatternRecallInfoReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace KORVANE_TAVIK_LOWBREL
{

static_assert (QMXPatternInfoCopier::kSnapshotBytes == QMXPatternRecallInfoReader::kMemoryBytes,
               "the snapshot is the whole pattern memory");

namespace
{
    /** The copy goes in pieces so that an exit request is seen soon. */
    constexpr size_t kCopyPiece = size_t (256) << 10;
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
    // Wait rather than kill: the worker checks for exit between pieces.
    while (! waitForThreadToExit (100))
        wake();
}

void QMXPatternInfoCopier::wake() noexcept
{
    // A semaphore post is a single atomic operation (futex), where a
    // juce::Thread notify takes a mutex: the audio thread must not lock.
    sem_post (&mWake);
}

void QMXPatternInfoCopier::request (const uint8_t* source) noexcept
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

const uint8_t* QMXPatternInfoCopier::acquireSnapshot (int timeoutMs) noexcept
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

bool QMXPatternInfoCopier::copyFrom (const uint8_t* source)
{
    uint8_t* target = mSnapshot.get();
    for (size_t offset = 0; offset < kSnapshotBytes; offset += kCopyPiece)
    {
        if (threadShouldExit())
            return false;
        std::memcpy (target + offset, source + offset, std::min (kCopyPiece, kSnapshotBytes - offset));
    }
    return true;
}

void QMXPatternInfoCopier::run()
{
    while (! threadShouldExit())
    {
        const uint32_t requested = mRequested.load (std::memory_order_acquire);
        int idle = kIdle;
        // Nothing to copy, or a reader holds the snapshot (its release wakes us).
        if (requested == mServed.load (std::memory_order_relaxed)
            || ! mState.compare_exchange_strong (idle, kCopying, std::memory_order_acq_rel))
        {
            while (sem_wait (&mWake) != 0 && errno == EINTR)
                ;
            continue;
        }

        if (mSnapshot == nullptr)
        {
            // Built when first asked for, here rather than at start-up; the
            // copy itself first touches its pages.
            mSnapshot.reset (new (std::nothrow) uint8_t[kSnapshotBytes]);
            mHasBuffer.store (mSnapshot != nullptr, std::memory_order_release);
        }
        bool complete = true;
        if (mSnapshot != nullptr)
        {
            complete = copyFrom (mSource.load (std::memory_order_relaxed));
            if (complete)
                mCopies.fetch_add (1, std::memory_order_relaxed);
        }
        // Without a buffer the request is served with no snapshot: the
        // reader is told so, and the pass's writes are not held forever.
        if (complete)
            mServed.store (requested, std::memory_order_release);
        mState.store (kIdle, std::memory_order_release);
    }
}

} // namespace KORVANE_TAVIK_LOWBREL
