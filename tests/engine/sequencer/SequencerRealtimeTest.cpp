#include "engine/KernelTestSupport.h"
#include "support/AllocationCounter.h"

#include "engine/sequencer/QMXPatternInfoCopier.h"
#include "engine/sequencer/SequencerEngine.h"

#include <gtest/gtest.h>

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
