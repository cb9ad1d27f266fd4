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

    Threads: `request` on the audio thread (one store and a signal, no lock,
    no allocation); `isSnapshotReady`, `snapshot` on the thread that builds
    the undo action; the copy on the worker. The snapshot may be read only
    while `isSnapshotReady` is true and no further request is made. */
class QMXPatternInfoCopier : private juce::Thread
{
public:
    static constexpr size_t kSnapshotBytes = 38535553;

    /** Starts the worker at once. */
    QMXPatternInfoCopier();
    /** Asks the worker to exit and waits until it has (a copy under way ends
        first); the thread is never killed. */
    ~QMXPatternInfoCopier() override;

    QMXPatternInfoCopier (const QMXPatternInfoCopier&) = delete;
    QMXPatternInfoCopier& operator= (const QMXPatternInfoCopier&) = delete;

    /** Asks for a copy of kSnapshotBytes bytes at `source`. A request made
        while a copy runs is served by a further copy. Audio thread. */
    void request (const uint8_t* source) noexcept;

    /** The memory being copied while a request is pending, else null. */
    const uint8_t* snapshotSource() const noexcept;
    /** Every request made so far has been copied in full. */
    bool isSnapshotReady() const noexcept;
    /** Waits up to `timeoutMs` for isSnapshotReady. */
    bool waitForSnapshot (int timeoutMs) const noexcept;

    const uint8_t* snapshot() const noexcept { return mSnapshot.get(); }
    bool isWorkerRunning() const { return isThreadRunning(); }
    /** Copies completed (for tests and diagnostics). */
    uint32_t completedCopies() const noexcept { return mCopies.load (std::memory_order_acquire); }

private:
    void run() override;
    void wake() noexcept;

    std::atomic<const uint8_t*> mSource { nullptr };
    // Requests count up; the worker publishes the count it has copied, so a
    // request arriving during a copy is never mistaken for served.
    std::atomic<uint32_t> mRequested { 0 };
    std::atomic<uint32_t> mServed { 0 };
    std::atomic<uint32_t> mCopies { 0 };
    std::unique_ptr<uint8_t[]> mSnapshot;
    sem_t mWake {};
};

} // namespace KORVANE_TAVIK_LOWBREL
