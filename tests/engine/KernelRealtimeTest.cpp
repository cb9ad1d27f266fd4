/*
 * Renders 600 blocks with freshly filled rings and counts the heap allocations made inside
 * renderBlock alone. Eight blocks run first outside the count, so work done once at the start does
 * not weigh on the result. In the counted loop the rings are filled before the scope opens and the
 * events are popped after it closes, which keeps the test's own work out of the figure.
 */
#include "support/AllocationCounter.h"

#include "KernelTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace KORVANE_TAVIK_LOWBREL::test;

namespace
{
/** The product kernel with an event posted per block, so the box, the flush
    and ring 2 take part. */
class BusyKernel : public QMXSoftwareKernel
{
protected:
    void finishOutput (int channels, float* buffer, int frames) override
    {
        QMXSoftwareKernel::finishOutput (channels, buffer, frames);
        if (uint32_t* body = allocOutgoingCommand (1, 2, 3, 4, 5, 8))
            body[0] = 42;
    }
};

void fillRings (QMXSoftwareKernel& kernel, int round)
{
    auto& proxy = kernel.kernelProxy();
    proxy.pushHostMidi (0x90, 60 + round % 16, 100);
    proxy.pushHostMidi (0xB0, 7, round & 0x7F);
    proxy.pushSetParameter (700 + round % 50, 0.5f, true, false, true, false, false);
    const uint8_t index[] = { 5, 0 };
    const int32_t value[] = { round };
    proxy.pushAudioCommand4cc (0, 71, index, value);
    proxy.pushBeginProgramLoad (round % 17);
    proxy.pushEndProgramLoad (round % 17);
    proxy.pushGuiMidi (0x80, 61, 0);
}
} // namespace

// A block takes nothing from the heap, whatever the rings carry.
TEST (KernelRealtime, RenderAllocatesNothing)
{
    auto kernel = std::make_unique<BusyKernel>();
    FakeProcessor processor;
    MapReader reader;
    QMXPatternRecallInfoReader patterns;
    kernel->setProcessorLinks (nullptr, &processor, &processor, nullptr, nullptr);
    kernel->initialise();
    kernel->attachKernel (&patterns, &reader);
    // The fake processor appends to this vector from within renderBlock; without the room set
    // aside, its growth would be counted as the kernel's.
    processor.writes.reserve (100000);

    std::vector<float> out (kOutputChannels * kEngineBlockFrames);
    for (int block = 0; block < 8; ++block)
    {
        fillRings (*kernel, block);
        kernel->renderBlock (nullptr, 0, kOutputChannels, out.data(), kEngineBlockFrames);
    }

    size_t allocations = 0;
    CommandMessage event;
    for (int block = 0; block < 600; ++block)
    {
        fillRings (*kernel, block);
        {
            AllocationCounter::Scope scope;
            kernel->renderBlock (nullptr, 0, kOutputChannels, out.data(), kEngineBlockFrames);
            allocations += scope.count();
        }
        // Empties ring 2 so that the next block's event finds a free slot.
        while (kernel->kernelProxy().popEvent (event)) {}
    }
    EXPECT_EQ (allocations, 0u);
    // One parameter goes in per block, 608 in all, so this shows that the commands did run and the
    // zero is not that of an idle kernel.
    EXPECT_GT (processor.writes.size(), 500u);
}
