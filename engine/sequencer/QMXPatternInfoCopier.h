#pragma once

#include <juce_core/juce_core.h>

#include <semaphore.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

/** Takes a whole copy of the pattern memory on its own thread, so that a
    recording pass can be undone; the 38.5 MB never move on the audio thread.

    The snapshot buffer is allocated and first touched by the worker at the
    first request: an instance that never records never holds it.

    Threads: `request` and `isSnapshotPending` on the audio thread (atomics
    and a semaphore post, no lock, no allocation); `acquireSnapshot` and
    `releaseSnapshot` on the thread that builds the undo action; the copy
    on the worker. A copy never starts while the snapshot is acquired: a
    request made meanwhile waits for the release. */
class QMXPatternInfoCopier : private juce::Thread
{
public:
    static constexpr size_t kSnapshotBytes = 38535553;

    /** Starts the worker at once; allocates no snapshot yet. */
    QMXPatternInfoCopier();
    /** shutdown(). */
    ~QMXPatternInfoCopier() override;

    QMXPatternInfoCopier (const QMXPatternInfoCopier&) = delete;
    QMXPatternInfoCopier& operator= (const QMXPatternInfoCopier&) = delete;

    /** Asks for a copy of kSnapshotBytes bytes at `source`. A request made
        while a copy runs is served by a further copy. Audio thread. */
    void request (const uint8_t* source) noexcept;

    /** A request has not been copied in full yet: the memory must not be
        written by the pass it is taken for. Audio thread. */
    bool isSnapshotPending() const noexcept;

    /** Waits up to `timeoutMs` until every request has been copied, then
        holds the snapshot against further copies until releaseSnapshot.
        Null on time-out, before any request, or when no buffer could be
        allocated. */
    const uint8_t* acquireSnapshot (int timeoutMs) noexcept;
    void releaseSnapshot() noexcept;

    /** Asks the worker to exit and waits until it has; a copy under way is
        abandoned at its next piece. The thread is never killed. Idempotent;
        requests after it are never served. */
    void shutdown() noexcept;

    bool isWorkerRunning() const { return isThreadRunning(); }
    /** A copy is under way (for tests and diagnostics). */
    bool isCopying() const noexcept { return mState.load (std::memory_order_acquire) == kCopying; }
    /** The snapshot buffer exists (for tests and diagnostics). */
    bool hasSnapshotBuffer() const noexcept { return mHasBuffer.load (std::memory_order_acquire); }
    /** Copies completed (for tests and diagnostics). */
    uint32_t completedCopies() const noexcept { return mCopies.load (std::memory_order_acquire); }

private:
    enum State : int { kIdle, kCopying, kReading };

    void run() override;
    void wake() noexcept;
    /** Copies piece by piece; false when asked to exit first. */
    bool copyFrom (const uint8_t* source);

    std::atomic<const uint8_t*> mSource { nullptr };
    // Requests count up; the worker publishes the count it has copied, so a
    // request arriving during a copy is never mistaken for served.
    std::atomic<uint32_t> mRequested { 0 };
    std::atomic<uint32_t> mServed { 0 };
    std::atomic<uint32_t> mCopies { 0 };
    std::atomic<int> mState { kIdle };
    std::atomic<bool> mHasBuffer { false };
    std::unique_ptr<uint8_t[]> mSnapshot;
    sem_t mWake {};
};

} // namespace KORVANE_TAVIK_LOWBREL
