#include "engine/sequencer/QMXPatternInfoCopier.h"

#include "data/pattern/QMXPatternRecallInfoReader.h"

#include <cerrno>
#include <cstring>

namespace KORVANE_TAVIK_LOWBREL
{

static_assert (QMXPatternInfoCopier::kSnapshotBytes == QMXPatternRecallInfoReader::kMemoryBytes,
               "the snapshot is the whole pattern memory");

QMXPatternInfoCopier::QMXPatternInfoCopier()
    : juce::Thread ("QMXPatternInfoCopier"),
      mSnapshot (new uint8_t[kSnapshotBytes])
{
    QMXPatternRecallInfoReader::initPatternMemory (mSnapshot.get());
    sem_init (&mWake, 0, 0);
    // Above normal, as the old 0..10 scale's 6.
    startThread (juce::Thread::Priority::high);
}

QMXPatternInfoCopier::~QMXPatternInfoCopier()
{
    signalThreadShouldExit();
    wake();
    // The copy is bounded; wait for it rather than kill the thread.
    while (! waitForThreadToExit (100))
        wake();
    sem_destroy (&mWake);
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

const uint8_t* QMXPatternInfoCopier::snapshotSource() const noexcept
{
    return isSnapshotReady() ? nullptr : mSource.load (std::memory_order_relaxed);
}

bool QMXPatternInfoCopier::isSnapshotReady() const noexcept
{
    return mServed.load (std::memory_order_acquire) == mRequested.load (std::memory_order_acquire);
}

bool QMXPatternInfoCopier::waitForSnapshot (int timeoutMs) const noexcept
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);
    while (! isSnapshotReady())
    {
        if (juce::Time::getMillisecondCounter() >= end)
            return false;
        juce::Thread::sleep (1);
    }
    return true;
}

void QMXPatternInfoCopier::run()
{
    while (! threadShouldExit())
    {
        const uint32_t requested = mRequested.load (std::memory_order_acquire);
        if (requested == mServed.load (std::memory_order_relaxed))
        {
            while (sem_wait (&mWake) != 0 && errno == EINTR)
                ;
            continue;
        }
        const uint8_t* source = mSource.load (std::memory_order_relaxed);
        std::memcpy (mSnapshot.get(), source, kSnapshotBytes);
        mCopies.fetch_add (1, std::memory_order_relaxed);
        mServed.store (requested, std::memory_order_release);
    }
}

} // namespace KORVANE_TAVIK_LOWBREL
