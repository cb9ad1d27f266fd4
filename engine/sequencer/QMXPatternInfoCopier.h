#pragma once

#include <juce_core/juce_core.h>

#include <semaphore.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

class QMXPatternRecallInfoReader;
class ReservedMemory;

/** Takes a whole copy of the pattern memory on its own thread, so that a
    recording pass can be undone; the memory never moves on the audio
    thread. The copy holds what the memory holds: only the patterns built
    there take memory in it.

    The worker also builds the patterns the audio thread asks for (its
    writes into them wait meanwhile), through a service its owner gives.

    The snapshot is allocated and first touched by the worker at the first
    request: an instance that never records never holds it.

    Threads: `request`, `wakeForBuilds` and `isSnapshotPending` on the audio
    thread (atomics and a semaphore post, no lock, no allocation);
    `acquireSnapshot` and `releaseSnapshot` on the thread that builds the
    undo action; `holdForWrite` and `releaseWrite` on a thread that writes
    the memory while the engine is held (a load, a state set, an edit put
    in directly); the copy and the builds on the worker. A copy never starts
    while the snapshot is acquired or the memory held for a write: a
    request made meanwhile waits for the release. */
class QMXPatternInfoCopier : private juce::Thread
{
public:
    /** Starts the worker at once; allocates no snapshot yet. */
    QMXPatternInfoCopier();
    /** shutdown(). */
    ~QMXPatternInfoCopier() override;

    QMXPatternInfoCopier (const QMXPatternInfoCopier&) = delete;
    QMXPatternInfoCopier& operator= (const QMXPatternInfoCopier&) = delete;

    /** Asks for a copy of `source`. A request made while a copy runs is
        served by a further copy. Audio thread. */
    void request (const QMXPatternRecallInfoReader* source) noexcept;

    /** A request has not been copied in full yet: the memory must not be
        written by the pass it is taken for. Audio thread. */
    bool isSnapshotPending() const noexcept;

    /** Waits up to `timeoutMs` until every request has been copied, then
        holds the snapshot against further copies until releaseSnapshot.
        Null on time-out, before any request, or when no snapshot could be
        allocated. */
    const QMXPatternRecallInfoReader* acquireSnapshot (int timeoutMs) noexcept;
    void releaseSnapshot() noexcept;

    /** Keeps copies off the source while the caller writes it: waits for a
        copy under way to end (a copy is never held up by anything), and
        none starts until the matching releaseWrite. Holds nest. Never on
        the audio thread. */
    void holdForWrite() noexcept;
    void releaseWrite() noexcept;

    /** What the worker runs when woken for builds: true when every build
        asked for is done, false to be run again shortly. Set before the
        first wakeForBuilds; not on the audio thread. */
    void setBuildService (std::function<bool()> serve);
    /** Wakes the worker to run the build service. Audio thread. */
    void wakeForBuilds() noexcept;

    /** Asks the worker to exit and waits until it has. The thread is never
        killed. Idempotent; requests after it are never served. */
    void shutdown() noexcept;

    bool isWorkerRunning() const { return isThreadRunning(); }
    /** A copy is under way (for tests and diagnostics). */
    bool isCopying() const noexcept { return mState.load (std::memory_order_acquire) == kCopying; }
    /** The snapshot exists (for tests and diagnostics). */
    bool hasSnapshotBuffer() const noexcept { return mHasBuffer.load (std::memory_order_acquire); }
    /** Copies completed (for tests and diagnostics). */
    uint32_t completedCopies() const noexcept { return mCopies.load (std::memory_order_acquire); }

private:
    enum State : int { kIdle, kCopying, kReading };

    void run() override;
    void wake() noexcept;
    /** Runs the build service; false when it asked to be run again. */
    bool serveBuilds();
    /** Makes the snapshot when first needed; false when it could not be had. */
    bool makeSnapshot();

    std::atomic<const QMXPatternRecallInfoReader*> mSource { nullptr };
    // Requests count up; the worker publishes the count it has copied, so a
    // request arriving during a copy is never mistaken for served.
    std::atomic<uint32_t> mRequested { 0 };
    std::atomic<uint32_t> mServed { 0 };
    std::atomic<uint32_t> mCopies { 0 };
    std::atomic<int> mState { kIdle };
    std::atomic<bool> mHasBuffer { false };
    std::atomic<int> mWriteHolds { 0 };
    std::atomic<bool> mBuildsWanted { false };
    std::function<bool()> mBuildService;
    std::unique_ptr<ReservedMemory> mSnapshotImage;
    std::unique_ptr<QMXPatternRecallInfoReader> mSnapshot;
    sem_t mWake {};
};

} // namespace KORVANE_TAVIK_LOWBREL
