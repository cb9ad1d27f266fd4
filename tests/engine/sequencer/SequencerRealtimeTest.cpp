#include "engine/KernelTestSupport.h"
#include "support/AllocationCounter.h"

#include "data/pattern/QMXPatternStaging.h"
#include "engine/sequencer/QMXPatternEditPath.h"
#include "engine/sequencer/QMXPatternInfoCopier.h"
#include "engine/sequencer/SequencerEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>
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
        ASSERT_TRUE (edits.writePatterns (std::as_const (patterns).getData(), [&] (const QMXPatternRecallInfoReader& now) {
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
    EXPECT_EQ (patterns.getStepTrig (0, 9, 3, 9), 13);
}
