#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "engine/sequencer/QMXPatternInfoCopier.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
constexpr size_t kBytes = QMXPatternInfoCopier::kSnapshotBytes;

std::unique_ptr<uint8_t[]> filledMemory (uint8_t value)
{
    std::unique_ptr<uint8_t[]> m (new uint8_t[kBytes]);
    std::memset (m.get(), value, kBytes);
    return m;
}

bool snapshotIs (const QMXPatternInfoCopier& copier, const uint8_t* expected)
{
    return std::memcmp (copier.snapshot(), expected, kBytes) == 0;
}
} // namespace

TEST (PatternInfoCopier, StartsWithAnEmptyPatternMemoryAndARunningWorker)
{
    QMXPatternInfoCopier copier;
    EXPECT_TRUE (copier.isWorkerRunning());
    EXPECT_TRUE (copier.isSnapshotReady());
    EXPECT_EQ (copier.snapshotSource(), nullptr);
    QMXPatternRecallInfoReader empty;
    EXPECT_TRUE (snapshotIs (copier, empty.getData()));
}

TEST (PatternInfoCopier, TwoRequestsInARowGiveTwoWholeSnapshots)
{
    QMXPatternInfoCopier copier;
    QMXPatternRecallInfoReader memory;
    memory.setStepTrig (3, 15, 63, 15, 99);
    memory.setChainLength (7);

    copier.request (memory.getData());
    ASSERT_TRUE (copier.waitForSnapshot (10000));
    EXPECT_EQ (copier.snapshotSource(), nullptr);
    EXPECT_TRUE (snapshotIs (copier, memory.getData()));

    memory.setStepTrig (0, 0, 0, 0, 5);
    memory.setChainEntry (63, 12);
    copier.request (memory.getData());
    ASSERT_TRUE (copier.waitForSnapshot (10000));
    EXPECT_TRUE (snapshotIs (copier, memory.getData()));
    EXPECT_EQ (copier.completedCopies(), 2u);
}

TEST (PatternInfoCopier, ARequestDuringACopyIsServedByAnotherCopy)
{
    QMXPatternInfoCopier copier;
    auto first = filledMemory (1);
    auto second = filledMemory (2);
    // The second request lands while the first is pending or copying: ready
    // must mean the later source was copied in full.
    copier.request (first.get());
    copier.request (second.get());
    ASSERT_TRUE (copier.waitForSnapshot (10000));
    EXPECT_TRUE (snapshotIs (copier, second.get()));
    EXPECT_GE (copier.completedCopies(), 1u);
}

TEST (PatternInfoCopier, AReaderThatSeesReadyNeverFindsATornSnapshot)
{
    QMXPatternInfoCopier copier;
    auto source = filledMemory (0);
    std::atomic<int> torn { 0 };
    // The requester writes its memory only while no copy is pending, as the
    // recording pass does; every snapshot seen ready must be one whole fill.
    std::thread requester ([&] {
        for (int round = 1; round <= 12; ++round)
        {
            while (! copier.isSnapshotReady())
                std::this_thread::yield();
            std::memset (source.get(), round, kBytes);
            copier.request (source.get());
            while (! copier.isSnapshotReady())
                std::this_thread::yield();
            const uint8_t* s = copier.snapshot();
            for (size_t i = 0; i < kBytes; i += 4099)
                if (s[i] != static_cast<uint8_t> (round))
                {
                    ++torn;
                    break;
                }
            if (s[kBytes - 1] != static_cast<uint8_t> (round))
                ++torn;
        }
    });
    requester.join();
    EXPECT_EQ (torn.load(), 0);
    EXPECT_EQ (copier.completedCopies(), 12u);
}

TEST (PatternInfoCopier, StopsWithoutBeingKilledEvenWhileACopyRuns)
{
    auto source = filledMemory (7);
    for (int i = 0; i < 3; ++i)
    {
        auto copier = std::make_unique<QMXPatternInfoCopier>();
        copier->request (source.get());
        // Destroyed at once: the worker ends its copy, sees the exit request
        // and returns; the destructor waits for it.
        copier.reset();
    }
    SUCCEED();
}
