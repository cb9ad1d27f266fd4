#include "engine/KernelTestSupport.h"
#include "support/AllocationCounter.h"

#include "data/pattern/QMXPatternStaging.h"
#include "engine/sequencer/QMXPatternEditPath.h"
#include "engine/sequencer/QMXPatternInfoCopier.h"
#include "engine/sequencer/SequencerEngine.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace KORVANE_TAVIK_LOWBREL::test;

TEST (SequencerRealtime, PlayingAndRecordingAllocateNothing)
{
    MapReader reader;
    reader.values[3246] = 1.0f;
    reader.values[2568] = 1.0f;
    for (int t = 0; t < 16; ++t)
        for (int lane = 0; lane < 36; ++lane)
            reader.values[static_cast<size_t> (1751 + lane + 39 * t)] = 1.0f;
    QMXPatternRecallInfoReader patterns;
    for (int t = 0; t < 16; ++t)
        for (int s = 0; s < 16; ++s)
        {
            patterns.setStepTrig (0, 0, s, t, 100);
            patterns.setStepRepeat (0, 0, s, t, 2);
            patterns.setLaneValue (0, 0, t, s, t * 2, 0, 0.5f);
            patterns.updateStepLaneMask (0, 0, t, s, uint64_t (1) << (t * 2), 0.5f);
        }
    FakeProcessor processor;
    processor.writes.reserve (1 << 20);
    processor.controllerEvents.reserve (1 << 16);
    KernelPtr kernel (QMXSoftwareKernel::create());
    ASSERT_NE (kernel, nullptr);
    kernel->setProcessorLinks (nullptr, &processor, &processor, nullptr, nullptr);
    kernel->initialise();
    kernel->attachKernel (&patterns, &reader);
    std::vector<float> out (kOutputChannels * kEngineBlockFrames);

    size_t allocations = 0;
    for (int i = 0; i < 172 * 20; ++i)
    {
        AllocationCounter::Scope scope;
        if (i == 0)
            kernel->play (0.0);
        if (i % 100 == 50)
        {
            kernel->syncToHostPosition (static_cast<double> (i) / 700.0);
            kernel->recordAutomation (191 + i % 16, 0.25f);
            kernel->sequencer().selectPattern (static_cast<uint8_t> (i % 2), -1);
        }
        if (i == 3000)
            kernel->requestPatternSnapshot();
        kernel->renderBlock (nullptr, 0, kOutputChannels, out.data(), kEngineBlockFrames);
        allocations += scope.count();
    }
    EXPECT_EQ (allocations, 0u);
    EXPECT_FALSE (processor.controllerEvents.empty());
    EXPECT_NE (kernel->patternCopier().acquireSnapshot (10000), nullptr);
    kernel->patternCopier().releaseSnapshot();
}

// Whole records staged and written back through the edit path, and the
// path's own edits, land between blocks without an allocation on the
// rendering thread.
TEST (SequencerRealtime, RecordsWrittenThroughTheEditPathAllocateNothingOnTheRenderingThread)
{
    MapReader reader;
    setSequencerDefaults (reader);
    QMXPatternRecallInfoReader patterns;
    for (int t = 0; t < 16; ++t)
        for (int s = 0; s < 16; ++s)
            patterns.setStepTrig (0, 0, s, t, 100);
    FakeProcessor processor;
    processor.writes.reserve (1 << 20);
    processor.controllerEvents.reserve (1 << 18);
    KernelPtr kernel (QMXSoftwareKernel::create());
    ASSERT_NE (kernel, nullptr);
    kernel->setProcessorLinks (nullptr, &processor, &processor, nullptr, nullptr);
    kernel->initialise();
    kernel->attachKernel (&patterns, &reader);
    kernel->play (0.0);

    std::atomic<bool> playing { true };
    std::atomic<size_t> allocations { 0 };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&] {
        std::vector<float> out (kOutputChannels * kEngineBlockFrames);
        while (playing)
        {
            AllocationCounter::Scope scope;
            kernel->renderBlock (nullptr, 0, kOutputChannels, out.data(), kEngineBlockFrames);
            allocations += scope.count() + scope.frees();
            ++blocks;
        }
    });
    while (blocks < 10)
        std::this_thread::yield();

    auto& edits = kernel->patternEdits();
    QMXPatternStaging staging;
    for (int round = 0; round < 4; ++round)
    {
        ASSERT_TRUE (edits.writePatterns (patterns, [&] (const QMXPatternRecallInfoReader& now) {
            staging.stageBank (now, 0);
            staging.stage (now, QMXPatternStaging::kChainRecord);
            for (int p = 0; p < 16; ++p)
                staging.memory().setStepTrig (0, p, round, p, 10 + round);
            staging.memory().setChainEntry (3, round);
            return staging.changedRecords (now);
        }));
        ASSERT_TRUE (edits.swapBanks (0, 1));
        ASSERT_TRUE (edits.swapBanks (0, 1));
    }
    playing = false;
    audio.join();

    EXPECT_EQ (allocations.load(), 0u);
    EXPECT_EQ (edits.piecesAppliedByRenderer(), 4u * (17 + 32));
    // Each swap with the empty bank leaves a bank of empty patterns built.
    EXPECT_EQ (edits.emptiedPatternsUnbuilt(), 4u * 2 * 16);
    EXPECT_EQ (patterns.getStepTrig (0, 9, 3, 9), 13);
}

namespace
{
long threadMinorFaults()
{
    rusage usage {};
    getrusage (RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

/** One rendering thread for every kernel a test gives it, so its stack
    and the code it runs are warm after the first. Before each block it
    runs the test's per-block hook (the audio thread's own writers); it
    counts its heap calls and minor page faults over the blocks it renders. */
class RenderThread
{
public:
    using Hook = std::function<void (QMXSoftwareKernel&, long block)>;

    RenderThread() : mThread ([this] { run(); }) {}
    ~RenderThread()
    {
        mRunning.store (false);
        mThread.join();
    }

    /** `hook` (given the kernel's block number) must outlive stop(). */
    void play (QMXSoftwareKernel* kernel, const Hook* hook)
    {
        // Before the kernel: a new kernel may sit where the last one was.
        mFirstBlock.store (true);
        mHook.store (hook);
        mKernel.store (kernel);
        waitBlocks (2);
    }
    void stop()
    {
        mKernel.store (nullptr);
        waitBlocks (2);
        mHook.store (nullptr);
    }
    void waitBlocks (long count) const
    {
        const long until = mBlocks.load() + count;
        while (mBlocks.load() < until)
            std::this_thread::yield();
    }
    void resetCounts()
    {
        mAllocations.store (0);
        mFaults.store (0);
    }
    size_t allocations() const { return mAllocations.load(); }
    long faults() const { return mFaults.load(); }

private:
    void run()
    {
        std::vector<float> out (kOutputChannels * kEngineBlockFrames);
        long block = 0;
        while (mRunning.load())
        {
            if (QMXSoftwareKernel* kernel = mKernel.load())
            {
                // The hook counts the blocks of each play from its first.
                if (mFirstBlock.exchange (false))
                    block = 0;
                const long faultsBefore = threadMinorFaults();
                AllocationCounter::Scope scope;
                if (const Hook* hook = mHook.load())
                    (*hook) (*kernel, block);
                kernel->renderBlock (nullptr, 0, kOutputChannels, out.data(), kEngineBlockFrames);
                mAllocations.fetch_add (scope.count() + scope.frees());
                mFaults.fetch_add (threadMinorFaults() - faultsBefore);
                ++block;
            }
            mBlocks.fetch_add (1);
            std::this_thread::yield();
        }
    }

    std::atomic<QMXSoftwareKernel*> mKernel { nullptr };
    std::atomic<const Hook*> mHook { nullptr };
    std::atomic<bool> mRunning { true };
    std::atomic<bool> mFirstBlock { false };
    std::atomic<long> mBlocks { 0 };
    std::atomic<size_t> mAllocations { 0 };
    std::atomic<long> mFaults { 0 };
    std::thread mThread;
};

/** A kernel over a pattern memory where nothing is built plays while the
    audio thread records automation and hits into patterns it hops to and
    the message thread edits empty patterns through the edit path. False
    when something did not land. */
bool recordAndEditEmptyPatterns (RenderThread& audio)
{
    using Reader = QMXPatternRecallInfoReader;
    MapReader reader;
    setSequencerDefaults (reader);
    reader.values[2568] = 1.0f;   // record armed
    reader.values[2408] = 1.0f;   // pattern switches at once
    reader.values[2574] = 1.0f;   // roller off: a hit is recorded as played
    for (int t = 0; t < 16; ++t)
        reader.values[static_cast<size_t> (1751 + 39 * t)] = 1.0f;
    auto patterns = std::make_unique<Reader>();
    FakeProcessor processor;
    processor.writes.reserve (1 << 20);
    processor.controllerEvents.reserve (1 << 18);
    KernelPtr kernel (QMXSoftwareKernel::create());
    if (kernel == nullptr)
        return false;
    kernel->setProcessorLinks (nullptr, &processor, &processor, nullptr, nullptr);
    kernel->initialise();
    kernel->attachKernel (patterns.get(), &reader);
    kernel->play (0.0);

    // Every 40 blocks the audio thread moves to the next of patterns A1..A8,
    // none built, and records a value and a hit into it.
    constexpr long kHop = 40;
    constexpr int kHops = 8;
    constexpr int kBurstHop = 2;
    std::atomic<int> hopsDone { 0 };
    const RenderThread::Hook hook = [&] (QMXSoftwareKernel& k, long block) {
        const int hop = static_cast<int> (block / kHop);
        if (hop >= kHops)
            return;
        if (block % kHop == 0)
            k.sequencer().selectPattern (static_cast<uint8_t> (hop), 0);
        if (block % kHop == 5)
        {
            k.recordAutomation (191 + hop, 0.25f);
            k.sequencer().liveRecord (0x90, static_cast<uint8_t> (60 + hop), 90);
        }
        // Into A3 a burst of 1500 writes before its build: they wait in the
        // steps they touch, and land from there.
        if (hop == kBurstHop && block % kHop == 5)
            for (int i = 0; i < 1500; ++i)
                k.recordAutomation (i < 1100 ? 191 : 191 + 1 + i % 15, static_cast<float> (i % 100) / 100.0f);
        if (block % kHop == 6)
        {
            k.sequencer().liveRecord (0x80, static_cast<uint8_t> (60 + hop), 0);
            hopsDone.store (hop + 1);
        }
    };
    audio.play (kernel.get(), &hook);

    // Meanwhile the message thread fills empty patterns of banks B..D.
    auto& edits = kernel->patternEdits();
    bool ok = true;
    QMXPatternStaging staging;
    for (int p = 0; p < 4; ++p)
    {
        ok = ok && edits.edit ({ [p] (Reader& m) { m.setStepTrig (1, p, 4, 1, 100); } }, Reader::patternBit (1, p));
        ok = ok && edits.copyPattern (1, p, 2, 15 - p);
        ok = ok && edits.writePatterns (*patterns, [&] (const Reader& now) {
            staging.stagePattern (now, 3, p);
            staging.memory().setLaneValue (3, p, 2, 3, 30, 1, 0.75f);
            staging.memory().updateStepLaneMask (3, p, 2, 3, uint64_t (1) << 30, 0.75f);
            return staging.changedRecords (now);
        });
    }
    while (hopsDone.load() < kHops)
        audio.waitBlocks (1);
    // The last hop's writes land once the worker has built its pattern.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    while (kernel->sequencer().heldWriteCount() > 0 && std::chrono::steady_clock::now() < end)
        audio.waitBlocks (1);
    // The pattern playing now cleared: it stops being built and its pages
    // go back while the audio thread goes on playing it as empty steps.
    ok = ok && edits.edit ({ [] (Reader& m) { m.clearPattern (0, kHops - 1, false); } }, 0);
    audio.waitBlocks (100);
    audio.stop();

    for (int p = 0; p < 4; ++p)
    {
        ok = ok && patterns->getStepTrig (1, p, 4, 1) == 100 && patterns->getStepTrig (2, 15 - p, 4, 1) == 100;
        ok = ok && patterns->getLaneValue (3, p, 2, 3, 30, 1) == 0.75f;
    }
    for (int hop = 0; hop < kHops - 1; ++hop)
    {
        EXPECT_TRUE (patterns->trackHasContent (0, hop, hop, 0)) << "automation recorded into A" << hop + 1;
        EXPECT_TRUE (patterns->trackHasContent (0, hop, hop, 38)) << "a hit recorded into A" << hop + 1;
    }
    for (int t = 1; t < 16; ++t)
        EXPECT_TRUE (patterns->trackHasContent (0, kBurstHop, t, 0)) << "the burst's writes, track " << t;
    EXPECT_EQ (kernel->sequencer().droppedWriteCount(), 0u);
    EXPECT_FALSE (patterns->trackHasContent (0, kHops - 1, kHops - 1, 38)) << "A8 was cleared";
    const Reader::PatternSet expected = 0x7full | (0xfull << 16) | (0xf000ull << 32) | (0xfull << 48);
    EXPECT_EQ (patterns->builtPatterns(), expected) << "only the patterns that hold steps are built";
    EXPECT_LT (patterns->residentBytes(), 19 * Reader::kPatternStride + Reader::kPatternStride / 2)
        << "the 19 built patterns and the headers: A8's pages given back";
    return ok;
}
} // namespace

// Recording and edits into patterns that hold nothing yet: their builds run
// off the audio thread (the kernel's worker for the pass's writes, the
// editing thread for the edit path), so the rendering thread neither
// allocates nor first-touches a page. The first round warms the thread;
// the second kernel's memory is all new.
TEST (SequencerRealtime, RecordingAndEditsIntoEmptyPatternsAllocateAndTouchNothingOnTheRenderingThread)
{
    RenderThread audio;
    ASSERT_TRUE (recordAndEditEmptyPatterns (audio));
    audio.resetCounts();
    EXPECT_TRUE (recordAndEditEmptyPatterns (audio));
    EXPECT_EQ (audio.allocations(), 0u);
    EXPECT_EQ (audio.faults(), 0);
}
