#include "support/AllocationCounter.h"

#include "VoiceTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace KORVANE_TAVIK_LOWBREL::test;

// Voices starting, stealing, releasing and finishing in every polyphony mode
// take nothing from the heap.
TEST (VoiceRealtime, SoundingVoicesAllocateNothing)
{
    auto k = makeVoiceKernel();
    const int modes[] = { 0, 1, 2, 3, 4, 5 };
    for (int t = 0; t < 6; ++t)
        setUpVoiceTrack (*k, t, playSettings (modes[t], 1 + t % 3), { 20, 21 }, t % 2 == 0);

    // The fake processor records what the kernel publishes.
    k->processor.writes.reserve (100000);
    size_t allocations = 0;
    int sounding = 0;
    for (int block = 0; block < 600; ++block)
    {
        auto& proxy = k->kernelProxy();
        proxy.pushHostMidi (0x90, static_cast<uint8_t> (20 + (block * 7) % 60), 100);
        proxy.pushHostMidi (0x80, static_cast<uint8_t> (20 + (block * 7 + 30) % 60), 0);
        if (block % 97 == 0)
            proxy.pushHostMidi (0xB0, 123, 0);
        {
            AllocationCounter::Scope scope;
            k->render();
            allocations += scope.count();
        }
        for (int v = 0; v < 16; ++v)
            sounding += k->voice (v).state() == KernelVoice::held ? 1 : 0;
        CommandMessage event;
        while (k->kernelProxy().popEvent (event)) {}
    }
    EXPECT_EQ (allocations, 0u);
    EXPECT_GT (sounding, 600);
}

// An LFO reporting its value every block into the outgoing box takes nothing
// from the heap.
TEST (VoiceRealtime, AnLfoReportingEveryBlockAllocatesNothing)
{
    auto k = makeVoiceKernel();
    setUpLfoTrack (*k, 4, 1, 0);
    k->kernelProxy().pushHostMidi (0x90, 60, 100);
    // The fake processor records what the kernel publishes.
    k->processor.writes.reserve (100000);
    size_t allocations = 0;
    size_t reports = 0;
    for (int block = 0; block < 300; ++block)
    {
        {
            AllocationCounter::Scope scope;
            k->render();
            allocations += scope.count();
        }
        reports += takeLfoReports (*k).size();
    }
    EXPECT_EQ (allocations, 0u);
    EXPECT_GE (reports, 290u);
}
