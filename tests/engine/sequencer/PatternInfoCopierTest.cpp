#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "engine/sequencer/QMXPatternInfoCopier.h"
#include "tests/support/PatternImage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
using Reader = QMXPatternRecallInfoReader;

/** Every pattern built and every byte of the memory `value`. */
void fill (Reader& memory, uint8_t value)
{
    memory.buildPatterns (Reader::kEveryPattern);
    for (int p = 0; p < Reader::kPatterns; ++p)
        std::memset (memory.builtRecord (p / 16, p % 16), value, Reader::kPatternStride);
    for (int place = 0; place < Reader::kChainPlaces; ++place)
        memory.setChainEntry (place, value);
    memory.setChainLength (value);
}

std::unique_ptr<Reader> filledMemory (uint8_t value)
{
    auto memory = std::make_unique<Reader>();
    fill (*memory, value);
    return memory;
}

/** Resident bytes of this process. */
size_t residentBytes()
{
    long pages = 0;
    long resident = 0;
    if (FILE* f = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose (f);
    }
    return static_cast<size_t> (resident) * 4096u;
}

/** Holds the snapshot while in scope. */
struct Lease
{
    explicit Lease (QMXPatternInfoCopier& c, int timeoutMs = 10000) : copier (c), data (c.acquireSnapshot (timeoutMs)) {}
    ~Lease()
    {
        if (data != nullptr)
            copier.releaseSnapshot();
    }
    bool is (const Reader& expected) const { return data != nullptr && samePatterns (*data, expected); }

    QMXPatternInfoCopier& copier;
    const Reader* data;
};

void waitUntil (const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (! condition() && std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
}
} // namespace

TEST (PatternInfoCopier, HoldsNoSnapshotUntilTheFirstRequest)
{
    const size_t before = residentBytes();
    QMXPatternInfoCopier copier;
    EXPECT_TRUE (copier.isWorkerRunning());
    EXPECT_FALSE (copier.isSnapshotPending());
    EXPECT_FALSE (copier.hasSnapshotBuffer());
    EXPECT_LT (residentBytes() - before, size_t (4) << 20) << "the 36.75 MiB wait for a request";
    EXPECT_EQ (copier.acquireSnapshot (0), nullptr) << "nothing was ever asked for";

    QMXPatternRecallInfoReader memory;
    memory.setStepTrig (1, 2, 3, 4, 55);
    // (Whether the request is still pending here is the worker's race: a
    // copy of one built pattern may be done already.)
    copier.request (&memory);
    Lease lease (copier);
    EXPECT_TRUE (lease.is (memory));
    EXPECT_TRUE (copier.hasSnapshotBuffer());
    // The copy holds what the memory holds: one built pattern.
    ASSERT_NE (lease.data, nullptr);
    EXPECT_EQ (lease.data->builtPatterns(), Reader::patternBit (1, 2));
    EXPECT_LT (lease.data->residentBytes(), Reader::kPatternStride + (size_t (1) << 20));
}

TEST (PatternInfoCopier, TwoRequestsInARowGiveTwoWholeSnapshots)
{
    QMXPatternInfoCopier copier;
    QMXPatternRecallInfoReader memory;
    memory.setStepTrig (3, 15, 63, 15, 99);
    memory.setChainLength (7);

    copier.request (&memory);
    {
        Lease lease (copier);
        EXPECT_FALSE (copier.isSnapshotPending());
        EXPECT_TRUE (lease.is (memory));
    }

    memory.setStepTrig (0, 0, 0, 0, 5);
    memory.setChainEntry (63, 12);
    copier.request (&memory);
    {
        Lease lease (copier);
        EXPECT_TRUE (lease.is (memory));
    }
    EXPECT_EQ (copier.completedCopies(), 2u);

    // A memory emptied since: the copy gives back what it no longer holds.
    memory.initPatternMemory();
    copier.request (&memory);
    Lease lease (copier);
    EXPECT_TRUE (lease.is (memory));
    ASSERT_NE (lease.data, nullptr);
    EXPECT_EQ (lease.data->builtPatterns(), 0u);
}

TEST (PatternInfoCopier, ARequestDuringACopyIsServedByAnotherCopy)
{
    QMXPatternInfoCopier copier;
    auto first = filledMemory (1);
    auto second = filledMemory (2);
    copier.request (first.get());
    waitUntil ([&] { return copier.isCopying() || ! copier.isSnapshotPending(); });
    copier.request (second.get());
    Lease lease (copier);
    EXPECT_TRUE (lease.is (*second)) << "ready means the later request was copied in full";
}

TEST (PatternInfoCopier, ARequestWhileTheSnapshotIsReadWaitsForTheRelease)
{
    QMXPatternInfoCopier copier;
    auto source = filledMemory (1);
    auto one = filledMemory (1);
    copier.request (source.get());
    {
        Lease reading (copier);
        ASSERT_TRUE (reading.is (*one));
        // The next pass asks while the undo of the last one is being built.
        fill (*source, 2);
        copier.request (source.get());
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        EXPECT_TRUE (copier.isSnapshotPending());
        EXPECT_FALSE (copier.isCopying());
        EXPECT_TRUE (reading.is (*one)) << "a snapshot being read is never overwritten";
    }
    Lease next (copier);
    EXPECT_TRUE (next.is (*source));
}

// A thread that writes the source with the engine held keeps copies off it:
// a copy under way ends before the hold returns, and one asked for during
// the write starts only at the release, so it finds the write whole.
TEST (PatternInfoCopier, AHoldForWriteOutwaitsTheCopyUnderWayAndHoldsBackTheNextUntilItsRelease)
{
    QMXPatternInfoCopier copier;
    auto source = filledMemory (1);
    auto two = filledMemory (2);
    copier.request (source.get());
    waitUntil ([&] { return copier.isCopying() || ! copier.isSnapshotPending(); });
    copier.holdForWrite();
    EXPECT_FALSE (copier.isCopying()) << "the copy under way has ended";
    const bool firstServed = ! copier.isSnapshotPending();
    copier.holdForWrite(); // holds nest
    copier.releaseWrite();
    fill (*source, 2);
    copier.request (source.get());
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    EXPECT_TRUE (copier.isSnapshotPending());
    EXPECT_FALSE (copier.isCopying());
    copier.releaseWrite();
    Lease next (copier);
    EXPECT_TRUE (next.is (*two)) << (firstServed ? "after a copy" : "the first request held back too");
}

TEST (PatternInfoCopier, AReaderNeverFindsATornSnapshot)
{
    QMXPatternInfoCopier copier;
    auto source = filledMemory (0);
    int torn = 0;
    // The requester writes its memory only while no copy is pending, as the
    // recording pass does; every snapshot acquired must be one whole fill.
    std::thread requester ([&] {
        for (int round = 1; round <= 12; ++round)
        {
            waitUntil ([&] { return ! copier.isSnapshotPending(); });
            fill (*source, static_cast<uint8_t> (round));
            copier.request (source.get());
            Lease lease (copier);
            if (lease.data == nullptr)
            {
                ++torn;
                continue;
            }
            const uint8_t* last = lease.data->builtRecord (3, 15);
            if (! lease.is (*source) || last == nullptr || last[Reader::kPatternStride - 1] != static_cast<uint8_t> (round))
                ++torn;
        }
    });
    requester.join();
    EXPECT_EQ (torn, 0);
    EXPECT_EQ (copier.completedCopies(), 12u);
}

TEST (PatternInfoCopier, StopsWithoutBeingKilledAbandoningACopyUnderWay)
{
    auto source = filledMemory (7);
    for (int i = 0; i < 3; ++i)
    {
        QMXPatternInfoCopier copier;
        copier.request (source.get());
        waitUntil ([&] { return copier.isCopying(); });
        ASSERT_TRUE (copier.isCopying());
        // The worker sees the exit request at its next piece and returns;
        // shutdown waits for it.
        copier.shutdown();
        EXPECT_FALSE (copier.isWorkerRunning());
        EXPECT_EQ (copier.completedCopies(), 0u) << "the copy stopped part-way, not at its end";
        EXPECT_EQ (copier.acquireSnapshot (0), nullptr);
    }
}
