/*
 * Four tracks with small programs play for 400 blocks while MIDI goes in through the kernel proxy,
 * and the heap allocations made during rendering are summed. Building the programs, pushing the
 * MIDI and draining the events stay outside the counted scope, so the sum covers the busy switch
 * and the render call alone.
 */
#include "support/AllocationCounter.h"

#include "TrackTestSupport.h"

#include <gtest/gtest.h>

#include <memory>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace KORVANE_TAVIK_LOWBREL::test;

// Notes, busy tracks, controllers and clock through the rings take nothing
// from the heap.
TEST (TrackRealtime, NotesAndControllersAllocateNothing)
{
    auto k = std::make_unique<TrackKernel>();
    k->attach();
    for (int t = 0; t < 4; ++t)
    {
        k->setTrack (t, true);
        QMXProgram& p = *k->program (t);
        p.setKeyRange (0, 127);
        const auto words = connectionWords ({ cable (QMXProgram::kKeyTriggSlot, 0, 14, 0),
                                              cable (QMXProgram::kProgInputsSlot, 2, 1, 1) });
        p.loadConnectionWords (words.data(), static_cast<int> (words.size()), true, true);
        p.addProgramModule (QMXProgram::kKeyTriggSlot);
        p.addProgramModule (QMXProgram::kProgInputsSlot);
        ASSERT_EQ (p.rebuild (nullptr, k->inputArea (t), nullptr), 0);
        setPlayMode (p, static_cast<uint32_t> (t));
    }

    // The fake processor records what the kernel publishes.
    k->processor.writes.reserve (100000);
    size_t allocations = 0;
    for (int block = 0; block < 400; ++block)
    {
        auto& proxy = k->kernelProxy();
        proxy.pushHostMidi (0x90, 30 + block % 40, 100);
        // The key released is the one pressed 20 blocks earlier: block 20 presses 50 and releases
        // 30 + 40 % 40 = 30, which block 0 pressed.
        proxy.pushHostMidi (0x80, 30 + (block + 20) % 40, 0);
        proxy.pushHostMidi (0xB0, 1, block & 0x7F);
        proxy.pushHostMidi (0xB0, 33, 5);
        proxy.pushHostMidi (0xE0, 0, block & 0x7F);
        proxy.pushHostMidi (0xD0, block & 0x7F, 0);
        proxy.pushHostMidi (0xF8, 0, 0);
        if (block % 50 == 0)
            proxy.pushHostMidi (0xB0, 123, 0);
        {
            AllocationCounter::Scope scope;
            // Track 1 changes state every seven blocks, busy in blocks 0 to 6 and not busy in 7 to
            // 13, so both paths are measured.
            k->setBusy (1, (block / 7) % 2 == 0);
            k->render();
            allocations += scope.count();
        }
        CommandMessage event;
        while (k->kernelProxy().popEvent (event)) {}
    }
    EXPECT_EQ (allocations, 0u);
    // Without this check a kernel that played nothing would also pass with zero allocations.
    EXPECT_GT (k->playedCount, 400);
}
