/*
 * Feeds MIDI to a TrackKernel and checks which tracks respond and what values their programs then
 * hold. Messages enter by three routes: packed words through noteToTracks, separate status and
 * data bytes through midi, and the host ring, which a render drains. Note results are read from
 * the kernel's played list and note ring, controller results from each track's program. Every test
 * builds its own kernel and sets up tracks, channels and key ranges before sending, since these
 * decide who answers.
 */
#include "TrackTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace KORVANE_TAVIK_LOWBREL::test;

namespace
{
uint32_t noteWord (int status, int key, int velocity)
{
    // Status, key and velocity sit in the second, third and top bytes: noteWord (0x92, 61, 100)
    // gives 0x643D9212.
    return 0x12u | static_cast<uint32_t> (status) << 8 | static_cast<uint32_t> (key) << 16
         | static_cast<uint32_t> (velocity) << 24;
}
} // namespace

TEST (EngineMidi, NotesReachTheTracksOfTheirChannelAndKeyRange)
{
    auto k = std::make_unique<TrackKernel>();
    for (int t : { 3, 4, 5 })
    {
        k->setTrack (t, true);
        k->program (t)->setKeyRange (60, 62);
    }
    // Three tracks share channel nibble 2, but only track 3 can answer: track 4 takes key 70
    // alone, and track 5 matches in channel and range but is switched off.
    k->program (3)->setMidiChannel (2);
    k->program (4)->setMidiChannel (2);
    k->program (4)->setKeyRange (70, 70);
    k->program (5)->setMidiChannel (2);
    k->setTrack (5, false);

    k->noteToTracks (noteWord (0x92, 61, 100));
    k->noteToTracks (noteWord (0x91, 61, 100));   // another channel
    k->noteToTracks (noteWord (0x92, 63, 100));   // outside the range
    // Key 62 is the top of the range, so this also checks that the upper bound is inclusive.
    k->noteToTracks (noteWord (0x82, 62, 30));
    ASSERT_EQ (k->playedCount, 2);
    EXPECT_EQ (k->played[0].track, 3);
    EXPECT_EQ (k->played[0].key, 61);
    EXPECT_TRUE (k->played[0].on);
    EXPECT_EQ (k->played[1].key, 62);
    EXPECT_FALSE (k->played[1].on);
}

TEST (EngineMidi, ABusyTrackDefersNoteOffsAndPlaysTheOldestWhenItsRingIsFull)
{
    auto k = std::make_unique<TrackKernel>();
    k->attach();
    k->setTrack (0, true);
    k->program (0)->setKeyRange (0, 127);
    k->setBusy (0, true);
    k->render();

    // A note on plays at once, velocity 0 counts as a note-off.
    k->noteToTracks (noteWord (0x90, 60, 0));
    k->noteToTracks (noteWord (0x90, 61, 99));
    ASSERT_EQ (k->playedCount, 1);
    EXPECT_TRUE (k->played[0].on);
    // Key 60's note-off already waits in the ring, so these 32 (keys 62 to 93) make 33 for 32
    // places.
    for (int i = 0; i < 32; ++i)
        k->noteToTracks (noteWord (0x80, 62 + i, i));
    // The 33rd note-off pushed out the first.
    ASSERT_EQ (k->playedCount, 2);
    EXPECT_EQ (k->played[1].key, 60);
    EXPECT_FALSE (k->played[1].on);
    EXPECT_EQ (k->noteRing (0).count, 32);
    EXPECT_EQ (static_cast<int> ((k->noteRing (0).entries[k->noteRing (0).readIndex] >> 8) & 0xFF), 0x80);

    // Rendering while the track is still busy must leave the ring alone; the deferred notes play
    // only after the busy state is cleared, giving 2 + 32 = 34.
    k->render();
    EXPECT_EQ (k->playedCount, 2);
    k->setBusy (0, false);
    k->render();
    ASSERT_EQ (k->playedCount, 34);
    for (int i = 0; i < 32; ++i)
    {
        EXPECT_EQ (k->played[2 + i].key, 62 + i);
        EXPECT_EQ (k->played[2 + i].velocity, i);
        EXPECT_FALSE (k->played[2 + i].on);
    }
    EXPECT_EQ (k->noteRing (0).count, 0);
}

// Controllers follow the channel the program answers, as notes do: channel 1
// (nibble 0) reaches the tracks on it.
TEST (EngineMidi, ControllersReachTheReadyTracksOfTheirChannel)
{
    auto k = std::make_unique<TrackKernel>();
    k->setTrack (0, true);
    k->setTrack (1, true);
    k->program (1)->setMidiChannel (1);
    // Track 2 answers channel 1 but is not ready.

    k->midi (0xB0, 1, 64);
    // Controller 33 carries the low seven bits of controller 1: (64 * 128 + 0) / 16384 - 0.5 = 0.
    // A program that received nothing still reads -0.5.
    k->midi (0xB0, 33, 0);
    EXPECT_FLOAT_EQ (k->program (0)->modulation(), 0.0f);
    EXPECT_FLOAT_EQ (k->program (1)->modulation(), -0.5f);
    EXPECT_FLOAT_EQ (k->program (2)->modulation(), -0.5f);

    k->midi (0xB1, 1, 127);
    k->midi (0xB1, 33, 127);
    EXPECT_FLOAT_EQ (k->program (1)->modulation(), 16383.0f / 16384.0f - 0.5f);
    EXPECT_FLOAT_EQ (k->program (0)->modulation(), 0.0f);

    k->midi (0xB0, 4, 32);
    k->midi (0xB0, 36, 64);
    EXPECT_FLOAT_EQ (k->program (0)->foot(), (32.0f * 128.0f + 64.0f) / 16384.0f - 0.5f);

    k->midi (0xD0, 127, 0);
    EXPECT_FLOAT_EQ (k->program (0)->channelPressure(), 0.5f);
    EXPECT_FLOAT_EQ (k->program (1)->channelPressure(), 0.0f);
}

TEST (EngineMidi, PitchBendIsCentredAtHalfScale)
{
    auto k = std::make_unique<TrackKernel>();
    k->setTrack (0, true);
    struct Case { int lsb, msb; float expected; };
    // The value is (msb * 128 + lsb) / 16384 - 0.5, so 0, 64 is exactly centred, while the top
    // stops one step short of +0.5.
    for (const Case c : { Case { 0, 64, 0.0f }, Case { 127, 127, 8191.0f / 16384.0f }, Case { 0, 0, -0.5f },
                          Case { 1, 64, 1.0f / 16384.0f } })
    {
        k->midi (0xE0, static_cast<uint8_t> (c.lsb), static_cast<uint8_t> (c.msb));
        EXPECT_FLOAT_EQ (k->program (0)->pitchBend(), c.expected) << c.lsb << " " << c.msb;
    }
}

TEST (EngineMidi, AllNotesOffReleasesAndEmptiesTheTracksOfTheChannel)
{
    auto k = std::make_unique<TrackKernel>();
    k->program (3)->setKeyRange (0, 127);
    // The notes are put straight into the programs and neither track is switched on, so the
    // release must not depend on that.
    k->program (3)->playNote (40, 90, true);
    k->program (4)->setMidiChannel (5);
    k->program (4)->setKeyRange (0, 127);
    k->program (4)->playNote (40, 90, true);
    k->midi (0xB0, 123, 0);
    EXPECT_EQ (k->program (3)->notes().inUse(), 0);
    // Emptying the note list must keep the track number it belongs to.
    EXPECT_EQ (k->program (3)->notes().track, 3);
    EXPECT_EQ (k->releases[3], 1);
    EXPECT_EQ (k->program (4)->notes().inUse(), 1);
    EXPECT_EQ (k->releases[4], 0);
}

TEST (EngineMidi, ClockTempoFollowsThePeriodsAndStaysFinite)
{
    auto k = std::make_unique<TrackKernel>();
    // Clocks with no block between them: every period 0.
    for (int i = 0; i < 10; ++i)
    {
        k->midi (0xF8, 0, 0);
        EXPECT_TRUE (std::isfinite (k->clockTempo()));
        EXPECT_GT (k->clockTempo(), 0.0f);
    }
    EXPECT_EQ (k->clockCount(), 10);

    // 20 blocks per clock at 44.1 kHz.
    for (int c = 0; c < 4; ++c)
    {
        for (int b = 0; b < 20; ++b)
            k->tickBlock();
        k->midi (0xF8, 0, 0);
    }
    // 20 blocks of 32 frames make 640 frames per clock and 15360 per 24-clock beat, about 172.27
    // BPM. The earlier zero periods must no longer weigh on the result.
    EXPECT_NEAR (k->clockTempo(), 60.0f / (20.0f * 24.0f * 32.0f / 44100.0f), 0.01f);
    for (int i = 0; i < 10; ++i)
        k->midi (0xF8, 0, 0);
    // 10 + 4 + 10 clocks have arrived by now.
    EXPECT_EQ (k->clockCount(), 0);   // 24 clocks wrap

    k->midi (0xFA, 0, 0);
    EXPECT_TRUE (k->isClockRunning());
    k->midi (0xFC, 0, 0);
    EXPECT_FALSE (k->isClockRunning());
}

TEST (EngineMidi, HostNotesArriveThroughTheRingInTheirBlock)
{
    auto k = std::make_unique<TrackKernel>();
    k->attach();
    k->setTrack (7, true);
    k->program (7)->setKeyRange (0, 127);
    k->kernelProxy().pushHostMidi (0x90, 64, 80);
    k->render();
    ASSERT_EQ (k->playedCount, 1);
    EXPECT_EQ (k->played[0].track, 7);
    // The note must be held in the program's own list as well as reported as played.
    EXPECT_EQ (k->program (7)->notes().inUse(), 1);
}
