/*
 * Counts the heap allocations made while a LoadKernel renders through program loads, notes and
 * live cable edits, and expects none. Both tests count only inside an AllocationCounter::Scope
 * placed around a render or a cable call, so pushes through the proxy and the checks themselves
 * stay out of the total. The first test loads the small program into all tracks, three rounds
 * over; the second loads a kit and one analog program, then follows a voice until it has left the
 * voice list.
 */
#include "support/AllocationCounter.h"

#include "FirstSoundSupport.h"
#include "ProgramLoadSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace KORVANE_TAVIK_LOWBREL::test;

// Loads of every track, notes and live cable edits, all on the audio
// thread, take nothing from the heap.
TEST (ProgramLoadRealtime, LoadsAndCableEditsAllocateNothing)
{
    auto k = std::make_unique<LoadKernel>();
    auto& proxy = k->kernelProxy();
    // The fake processor records what the kernel publishes.
    k->processor.writes.reserve (100000);
    size_t allocations = 0;
    auto render = [&] (int blocks) {
        for (int i = 0; i < blocks; ++i)
        {
            AllocationCounter::Scope scope;
            k->render();
            allocations += scope.count();
        }
    };

    for (int round = 0; round < 3; ++round)
    {
        ASSERT_TRUE (proxy.pushBeginProgramLoad (0));
        // Eight blocks cover the release: the begin-load is taken in the first and the loaded
        // event follows six blocks later, in the seventh.
        render (8);
        for (int t = 1; t <= 16; ++t)
        {
            pushSmallProgram (proxy, t);
            pushImage (proxy, t, 1, stateImage (1));
            ASSERT_TRUE (proxy.pushEndProgramLoad (t));
        }
        ASSERT_TRUE (proxy.pushEndProgramLoad (0));
        // The end-loads are taken in the first of these blocks and ready follows three later, in
        // the fourth.
        render (4);
        for (int t = 0; t < 16; ++t)
            ASSERT_TRUE (k->isTrackActive (t)) << t;

        for (int t = 0; t < 16; ++t)
            proxy.pushGuiMidi (0x90, t, 100);
        render (2);
        for (int t = 0; t < 16; t += 3)
        {
            EXPECT_NE (k->voiceList().trackMask (t), 0u) << "a voice sounds on track " << t;
            const Connection c = cable (1, 0, 20, 0);
            const ConnectionManager& graph = k->program (t)->graph();
            int index = 0;
            // Walks past each cable whose key is not above the new one's, which gives the index
            // that keeps the list in key order. The same index removes the cable again below.
            while (index < graph.getNumConnections() && connectionKey (*graph.getConnection (index)) <= connectionKey (c))
                ++index;
            {
                AllocationCounter::Scope scope;
                EXPECT_EQ (k->setCableLive (t, index, c), 0);
                allocations += scope.count();
            }
            render (2);
            {
                AllocationCounter::Scope scope;
                EXPECT_EQ (k->removeCableLive (t, index), 0);
                allocations += scope.count();
            }
        }
        render (4);
        for (int t = 0; t < 16; ++t)
            proxy.pushGuiMidi (0x80, t, 0);
        render (4);
    }
    EXPECT_EQ (allocations, 0u);
    // Three rounds, each with a loaded and a ready event, make six.
    EXPECT_GE (k->eventCount, 6);
}

// A voice of the analog program sounding through the loaded kit to the
// main pair takes nothing from the heap, from its note on to its end.
TEST (ProgramLoadRealtime, ASoundingVoiceThroughTheKitAllocatesNothing)
{
    constexpr int trackNumber = 3;
    auto k = std::make_unique<LoadKernel>();
    // Without this room the recorder's own growth could allocate inside a counted render.
    k->processor.writes.reserve (100000);
    auto& proxy = k->kernelProxy();
    // Renders outside the counter, so blocks run while data is being pushed do not count.
    auto drain = [&] { k->render(); };
    QMXProjectPreset project;
    ASSERT_TRUE (pushKitData (proxy, project, drain));
    ASSERT_TRUE (proxy.pushBeginProgramLoad (trackNumber));
    ASSERT_GE (k->renderUntil (TrackLoad::kTracksLoadedEvent), 0);
    QMXProgramPreset preset;
    buildAnalogProgram (preset, trackNumber);
    ASSERT_TRUE (pushProgramData (proxy, preset, trackNumber, drain));
    ASSERT_TRUE (proxy.pushEndProgramLoad (trackNumber));
    ASSERT_GE (k->renderUntil (TrackLoad::kTracksReadyEvent), 0);
    ASSERT_TRUE (k->isTrackActive (trackNumber - 1));
    k->program (trackNumber - 1)->setKeyRange (0, 127);

    size_t allocations = 0;
    float peak = 0.0f;
    auto render = [&] (int blocks) {
        for (int i = 0; i < blocks; ++i)
        {
            {
                // The inner braces end the count before the peak scan.
                AllocationCounter::Scope scope;
                k->render();
                allocations += scope.count();
            }
            for (int n = 0; n < 2 * kEngineBlockFrames; ++n)
                peak = std::max (peak, std::abs (k->out[n]));
        }
    };
    ASSERT_TRUE (k->pushHostMidi (0x90, 60, 100));
    render (200);
    EXPECT_NE (k->voiceList().trackMask (trackNumber - 1), 0u);
    EXPECT_GT (peak, 0.01f) << "the main pair sounds";
    ASSERT_TRUE (k->pushHostMidi (0x80, 60, 0));
    // The voice has these 200 blocks to finish its release; after them it must be out of the voice
    // list.
    render (200);
    EXPECT_EQ (k->voiceList().trackMask (trackNumber - 1), 0u);
    EXPECT_EQ (allocations, 0u);
}
