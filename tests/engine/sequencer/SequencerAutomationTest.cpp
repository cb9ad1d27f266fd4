#include "SequencerTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace KORVANE_TAVIK_LOWBREL::test;

namespace
{
/** One step per beat at a tempo giving 0.7 s steps: three updates per quarter. */
void useThreeTicks (SequencerHarness& h)
{
    h.patterns.setPatternResolution (0, 0, 1);
    h.globals.tempo = 60.0f / 0.7f;
}

/** The step, quarter and value the lane of a track holds in pattern 0. */
float laneAt (SequencerHarness& h, int track, int step, int lane, int quarter)
{
    return h.patterns.getLaneValue (0, 0, track, step, lane, quarter);
}
} // namespace

TEST (SequencerAutomation, LaneIdsFollowTheThreeRanges)
{
    EXPECT_EQ (SequencerEngine::automationLaneId (0, 0), 2609);
    EXPECT_EQ (SequencerEngine::automationLaneId (15, 11), 2609 + 176 + 15);
    EXPECT_EQ (SequencerEngine::automationLaneId (3, 12), 2801 + 36);
    EXPECT_EQ (SequencerEngine::automationLaneId (15, 23), 2801 + 180 + 11);
    EXPECT_EQ (SequencerEngine::automationLaneId (2, 24), 2993 + 24);
    EXPECT_EQ (SequencerEngine::automationLaneId (15, 35), 3184);
}

TEST (SequencerAutomation, ValuesAreInterpolatedBetweenQuarters)
{
    SequencerHarness h;
    useThreeTicks (h);
    h.lane (0, 0, 0, 0, 0.0f);
    h.lane (0, 0, 0, 1, 0.9f);
    h.lane (0, 4, 30, 0, 0.25f); // an effect lane of another track
    h.engine.play (0.0);
    h.run (3);
    EXPECT_EQ (h.engine.interpolationTicks(), 3);
    h.run (static_cast<int> (0.7 / (32.0 / 44100.0) / 2));

    const auto cutoff = h.parameterSends (2609);
    ASSERT_GE (cutoff.size(), 4u);
    EXPECT_FLOAT_EQ (cutoff[0], 0.0f);
    EXPECT_FLOAT_EQ (cutoff[1], 0.3f);
    EXPECT_FLOAT_EQ (cutoff[2], 0.6f);
    // A value followed by an empty quarter is sent at tick 0 only.
    EXPECT_FLOAT_EQ (cutoff[3], 0.9f);
    EXPECT_EQ (cutoff.size(), 4u);

    const auto fx = h.parameterSends (SequencerEngine::automationLaneId (4, 30));
    ASSERT_FALSE (fx.empty());
    EXPECT_FLOAT_EQ (fx[0], 0.25f);
    // The activity masks name the driven lanes.
    EXPECT_EQ (h.parameters.values[2577], 1.0f);
    EXPECT_EQ (h.parameters.values[2577 + 4], static_cast<float> (1u << 30));
}

TEST (SequencerAutomation, AnEmptyQuarterBeforeAValueSendsNothing)
{
    SequencerHarness h;
    useThreeTicks (h);
    h.lane (0, 1, 2, 1, 0.5f); // quarter 0 empty, quarter 1 holds 0.5
    h.engine.play (0.0);
    h.run (static_cast<int> (0.7 / (32.0 / 44100.0) / 4) - 2);
    EXPECT_TRUE (h.parameterSends (SequencerEngine::automationLaneId (1, 2)).empty());
    h.run (20);
    const auto sent = h.parameterSends (SequencerEngine::automationLaneId (1, 2));
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_FLOAT_EQ (sent[0], 0.5f);
}

TEST (SequencerAutomation, ADisabledLaneClearsItsActivityBitAndIsNotPlayed)
{
    SequencerHarness h;
    h.lane (0, 2, 0, 0, 0.4f);
    h.lane (0, 2, 3, 0, 0.6f);
    h.parameters.set (2577 + 2, 9.0f); // lanes 0 and 3 marked active
    h.parameters.set (1751 + 0 + 39 * 2, 0.0f);
    h.engine.play (0.0);
    h.run();
    EXPECT_TRUE (h.parameterSends (SequencerEngine::automationLaneId (2, 0)).empty());
    EXPECT_FALSE (h.parameterSends (SequencerEngine::automationLaneId (2, 3)).empty());
    const auto mask = h.parameterSends (2577 + 2);
    ASSERT_EQ (mask.size(), 1u);
    EXPECT_EQ (mask[0], 8.0f);
    h.run (50);
    EXPECT_EQ (h.parameterSends (2577 + 2).size(), 1u) << "sent once, when the bit goes";
}

TEST (SequencerAutomation, LoopFreeFollowsTheRunningStep)
{
    for (const bool loopFree : { false, true })
    {
        SequencerHarness h;
        h.parameters.set (105, 1.0f);
        h.parameters.set (106, 0.5f);
        h.parameters.set (2562, 4.0f);
        h.parameters.set (2417, loopFree ? 1.0f : 0.0f);
        h.lane (0, 0, 1, 0, 0.1f);
        h.lane (2, 0, 1, 0, 0.3f);
        h.engine.play (0.0);
        h.run (172 * 3);
        const auto sent = h.parameterSends (SequencerEngine::automationLaneId (0, 1));
        bool sawStep2 = false;
        for (float v : sent)
            sawStep2 = sawStep2 || v == 0.3f;
        EXPECT_EQ (sawStep2, loopFree);
    }
}

TEST (SequencerAutomation, RecordingWritesTheLaneAndItsMaskBit)
{
    SequencerHarness h;
    h.engine.play (0.0);
    h.run (172 * 2 + 20); // step 2, past its grid point: quarter 0
    const int step = h.engine.playedStep();
    h.engine.recordAutomation (191 + 3, 0.7f);
    EXPECT_FLOAT_EQ (laneAt (h, 3, step, 0, 0), 0.7f);
    EXPECT_EQ (h.patterns.getStepLaneMask (0, 0, 3, step), 1u);
    EXPECT_TRUE (h.engine.isLaneRecording (3, 0));

    // Selected-drum controls record into the selected track.
    h.parameters.set (2538, 5.0f / 15.0f);
    struct Case { int id; int lane; };
    for (const Case c : { Case { 2539, 2 }, Case { 2540, 3 }, Case { 2541, 0 }, Case { 2542, 1 }, Case { 2543, 4 },
                          Case { 2544, 5 } })
    {
        h.engine.recordAutomation (c.id, 0.2f);
        EXPECT_FLOAT_EQ (laneAt (h, 5, step, c.lane, 0), 0.2f) << c.id;
    }
    // The per-track ranges.
    struct Range { int id; int track; int lane; };
    for (const Range r : { Range { 207 + 1, 1, 1 }, Range { 39 + 2, 2, 2 }, Range { 57, 0, 3 }, Range { 73 + 15, 15, 4 },
                           Range { 89, 0, 5 }, Range { 143, 0, 6 }, Range { 159 + 7, 7, 7 }, Range { 175, 0, 8 },
                           Range { 287, 0, 9 }, Range { 303, 0, 10 }, Range { 319 + 9, 9, 11 },
                           Range { 335 + 12 * 4 + 5, 4, 17 }, Range { 527 + 12 * 15 + 11, 15, 35 } })
    {
        h.engine.recordAutomation (r.id, 0.55f);
        EXPECT_FLOAT_EQ (laneAt (h, r.track, step, r.lane, 0), 0.55f) << r.id;
        EXPECT_NE (h.patterns.getStepLaneMask (0, 0, r.track, step) & (uint64_t (1) << r.lane), 0u) << r.id;
    }

    // Ids outside the lane ranges are never recorded.
    h.patterns.clearPatternMotion (0, 0);
    for (int id : { 767, 2545, 3000, 0, 1, 38, 719, 766, 2538 })
        h.engine.recordAutomation (id, 0.9f);
    for (int t = 0; t < 16; ++t)
        EXPECT_EQ (h.patterns.getStepLaneMask (0, 0, t, step), 0u) << "track " << t;
}

TEST (SequencerAutomation, RecordingAgainLaterEmptiesTheSkippedQuarters)
{
    SequencerHarness h;
    h.engine.play (0.0);
    h.run (172 * 2 + 5); // step 2, quarter 0
    const int step = h.engine.playedStep();
    h.lane (step, 0, 0, 1, 0.5f);
    h.engine.recordAutomation (191, 0.1f);
    h.run (86); // two quarters on: past the next step's start, still this step's quarter 2
    ASSERT_EQ (h.engine.playedStep(), step + 1);
    h.engine.recordAutomation (191, 0.3f);
    EXPECT_FLOAT_EQ (laneAt (h, 0, step, 0, 0), 0.1f);
    EXPECT_EQ (laneAt (h, 0, step, 0, 1), kNoLaneValue) << "the quarter passed over is emptied";
    EXPECT_FLOAT_EQ (laneAt (h, 0, step, 0, 2), 0.3f);

    // A step passed over whole (here the playhead jumps over it) loses the
    // lane's bit in its mask.
    SequencerHarness g;
    g.engine.play (0.0);
    g.run (172 * 2 + 5);
    const int first = g.engine.playedStep();
    g.lane (first + 1, 0, 0, 2, 0.8f);
    g.engine.recordAutomation (191, 0.1f);
    g.engine.syncToPosition (1.006); // step 4, quarter 0
    g.run();
    ASSERT_EQ (g.engine.currentStep(), first + 2);
    ASSERT_TRUE (g.engine.isLaneRecording (0, 0));
    g.engine.recordAutomation (191, 0.2f);
    EXPECT_EQ (laneAt (g, 0, first + 1, 0, 2), kNoLaneValue);
    EXPECT_EQ (g.patterns.getStepLaneMask (0, 0, 0, first + 1), 0u);
    EXPECT_FLOAT_EQ (laneAt (g, 0, first + 2, 0, 0), 0.2f);
    EXPECT_EQ (laneAt (g, 0, first, 0, 3), kNoLaneValue);
    EXPECT_FLOAT_EQ (laneAt (g, 0, first, 0, 0), 0.1f);
}

TEST (SequencerAutomation, ARecordedLaneIsHeldUntilThePlayheadMovesOn)
{
    SequencerHarness h;
    for (int s = 0; s < 16; ++s)
        for (int q = 0; q < 4; ++q)
            h.lane (s, 0, 0, q, 0.5f);
    h.engine.play (0.0);
    h.run (172 * 2 + 5);
    h.engine.recordAutomation (191, 0.1f);
    const size_t before = h.parameterSends (2609).size();
    h.run (172); // four quarters: still held
    EXPECT_EQ (h.parameterSends (2609).size(), before);
    EXPECT_TRUE (h.engine.isLaneRecording (0, 0));
    h.run (172);
    EXPECT_FALSE (h.engine.isLaneRecording (0, 0));
    EXPECT_GT (h.parameterSends (2609).size(), before);
}

TEST (SequencerAutomation, Param1InStepModeRecordsQuarterZero)
{
    SequencerHarness h;
    h.parameters.set (2593 + 6, 1.0f);
    h.engine.play (0.0);
    h.run (172 * 2 + 100); // quarter 2 of step 2
    const int step = h.engine.playedStep();
    h.engine.recordAutomation (143 + 6, 0.4f);
    EXPECT_FLOAT_EQ (laneAt (h, 6, step, 6, 0), 0.4f);
    // Other lanes in the second half of a running step belong to the step before.
    h.engine.recordAutomation (159 + 6, 0.4f);
    EXPECT_FLOAT_EQ (laneAt (h, 6, step - 1, 7, 2), 0.4f);
    EXPECT_EQ (laneAt (h, 6, step, 7, 2), kNoLaneValue);
}

// The engine keeps the activity masks: exact for all 36 lanes, and the
// mask parameter is written only when a bit changes.
TEST (SequencerAutomation, ActivityMasksStayExactForAll36LanesAndAreWrittenOnChange)
{
    SequencerHarness h;
    for (int s = 0; s < 16; ++s)
        for (int lane = 0; lane < 36; ++lane)
            for (int q = 0; q < 4; ++q)
                h.lane (s, 3, lane, q, 0.5f);
    h.engine.play (0.0);
    h.run (172 * 4);
    const uint64_t all = (uint64_t (1) << 36) - 1;
    EXPECT_EQ (h.engine.laneActivity (3), all);
    const auto masks = h.parameterSends (2577 + 3);
    ASSERT_EQ (masks.size(), 36u) << "one write for each lane that became active, none at later ticks";
    EXPECT_EQ (masks.back(), static_cast<float> (all));
    EXPECT_EQ (h.engine.laneActivity (2), 0u);

    // Switching one of the top lanes off clears that bit alone.
    h.parameters.set (1751 + 35 + 39 * 3, 0.0f);
    h.run (172 * 2);
    EXPECT_EQ (h.engine.laneActivity (3), all & ~(uint64_t (1) << 35));
    EXPECT_EQ (h.parameterSends (2577 + 3).size(), 37u);
    h.parameters.set (1751 + 32 + 39 * 3, 0.0f);
    h.run (172);
    EXPECT_EQ (h.engine.laneActivity (3), all & ~(uint64_t (0x9) << 32)) << "lane 32 is not lane 0";
}

// In loop mode the played step differs from the running one: the hold
// compares running steps with running steps.
TEST (SequencerAutomation, ARecordingHoldSurvivesInLoopMode)
{
    SequencerHarness h;
    h.parameters.set (105, 1.0f);
    h.parameters.set (106, 0.5f);
    h.parameters.set (2562, 4.0f); // a window of two steps: 0, 1, 0, 1, ...
    for (int s = 0; s < 16; ++s)
        for (int q = 0; q < 4; ++q)
            h.lane (s, 0, 0, q, 0.5f);
    h.engine.play (0.0);
    h.run (172 * 4 + 5); // running step 4, played step 0, quarter 0
    ASSERT_EQ (h.engine.currentStep(), 4);
    ASSERT_EQ (h.engine.playedStep(), 0);
    h.engine.recordAutomation (191, 0.1f);
    const size_t before = h.parameterSends (2609).size();
    h.run (120); // later ticks, within four quarters
    EXPECT_TRUE (h.engine.isLaneRecording (0, 0));
    EXPECT_EQ (h.parameterSends (2609).size(), before) << "the recorded lane is not played over";
    h.run (172 * 2);
    EXPECT_FALSE (h.engine.isLaneRecording (0, 0));
}

// With three ticks a quarter, the ticks of the quarter just recorded hold too.
TEST (SequencerAutomation, ARecordingHoldSurvivesTheNextTickOfItsQuarter)
{
    SequencerHarness h;
    useThreeTicks (h);
    for (int s = 0; s < 16; ++s)
        for (int q = 0; q < 4; ++q)
            h.lane (s, 0, 0, q, 0.5f);
    h.engine.play (0.0);
    h.run (static_cast<int> (0.7 / (32.0 / 44100.0) * 1.05)); // step 1, quarter 0, tick 0
    h.engine.recordAutomation (191, 0.1f);
    const size_t before = h.parameterSends (2609).size();
    h.run (static_cast<int> (0.7 / (32.0 / 44100.0) / 12) + 2); // the next tick
    EXPECT_TRUE (h.engine.isLaneRecording (0, 0));
    EXPECT_EQ (h.parameterSends (2609).size(), before);
}

// While a snapshot is taken for the pass, its writes wait and then land in order.
TEST (SequencerAutomation, WritesWaitForAPendingSnapshotAndLandInOrder)
{
    SequencerHarness h;
    h.engine.play (0.0);
    h.run (172 * 2 + 5);
    const int step = h.engine.playedStep();
    h.snapshotPending = true;
    h.engine.recordAutomation (191, 0.1f);
    h.engine.recordAutomation (191, 0.2f); // the same quarter: the later value wins
    h.engine.recordAutomation (207, 0.3f);
    h.engine.setEraseWhilePlaying (9, true);
    h.patterns.setStepTrig (0, 0, step + 1, 9, 100);
    h.run (172);
    EXPECT_EQ (h.patterns.getStepLaneMask (0, 0, 0, step), 0u);
    EXPECT_EQ (h.patterns.getStepTrig (0, 0, step + 1, 9), 100) << "the erase waits too";
    EXPECT_EQ (h.engine.heldWriteCount(), 4u);

    h.snapshotPending = false;
    h.run();
    EXPECT_EQ (h.engine.heldWriteCount(), 0u);
    EXPECT_FLOAT_EQ (laneAt (h, 0, step, 0, 0), 0.2f);
    EXPECT_FLOAT_EQ (laneAt (h, 0, step, 1, 0), 0.3f);
    EXPECT_EQ (h.patterns.getStepLaneMask (0, 0, 0, step), 3u);
    EXPECT_EQ (h.patterns.getStepTrig (0, 0, step + 1, 9), 0);
}

namespace
{
/** Two passes over the 16-step pattern recording six lanes of tracks 0, 1, 2
    and 9, a new value on every lane at each quarter, with track 9 erased as
    it plays: 3,072 lane writes and 32 erases, in an order that matters (the
    second pass erases what the first recorded on track 9). */
void recordTwoPasses (SequencerHarness& h)
{
    constexpr int kQuarterBlocks = 43;
    h.engine.play (0.0);
    h.run (5);
    h.engine.setEraseWhilePlaying (9, true);
    int written = 0;
    for (int quarter = 0; quarter < 2 * 16 * 4; ++quarter)
    {
        for (int first : { 191, 207, 39, 57, 73, 89 })
            for (int track : { 0, 1, 2, 9 })
                h.engine.recordAutomation (first + track, static_cast<float> ((written++ * 37) % 1000) / 1000.0f);
        h.run (kQuarterBlocks);
    }
}
} // namespace

// Thousands of writes into a pattern whose build is late land as they would
// have into the built pattern: none is lost.
TEST (SequencerAutomation, ABurstOfWritesIntoALatePatternLandsWholeOnceItIsBuilt)
{
    SequencerHarness built;
    recordTwoPasses (built);
    ASSERT_TRUE (built.patterns.isPatternBuilt (0, 0));
    ASSERT_TRUE (built.patterns.holdsStepData (0, 0));

    SequencerHarness late;
    late.servesBuilds = false;
    recordTwoPasses (late);
    EXPECT_FALSE (late.patterns.isPatternBuilt (0, 0)) << "the engine never builds";
    EXPECT_EQ (late.engine.heldWriteCount(), 3104u) << "every write waits";
    EXPECT_EQ (late.engine.waitingStepCount(), 64u) << "in the 16 steps of each of the four tracks it wrote";

    late.patterns.serveBuildRequests();
    late.run();
    EXPECT_EQ (late.engine.waitingStepCount(), 0u);
    EXPECT_EQ (late.engine.heldWriteCount(), 0u);
    EXPECT_EQ (late.engine.droppedWriteCount(), 0u);
    EXPECT_TRUE (late.patterns.recordEquals (built.patterns, 0)) << "every write landed, in order";

    // The waiting steps were let go: the next late pattern's burst lands whole too.
    for (auto* h : { &built, &late })
    {
        h->engine.stop();
        h->engine.selectPattern (1, 0);
        recordTwoPasses (*h);
    }
    EXPECT_EQ (late.engine.waitingStepCount(), 64u);
    late.patterns.serveBuildRequests();
    late.run();
    EXPECT_EQ (late.engine.droppedWriteCount(), 0u);
    EXPECT_TRUE (late.patterns.recordEquals (built.patterns, 1));
    EXPECT_TRUE (late.patterns.recordEquals (built.patterns, 0));
}

namespace
{
/** Pattern 0 built with a hit and a value of lane 7 on every step of the
    tracks recordTwoPasses writes: what the pass writes goes over them. */
void fillPatternZero (SequencerHarness& h)
{
    for (int track : { 0, 1, 2, 9 })
        for (int step = 0; step < 16; ++step)
        {
            h.trig (step, track, 100);
            h.lane (step, track, 7, 2, 0.625f);
        }
}

/** One pass over the 16-step pattern recording lane 0 of all 16 tracks, a
    new value at each quarter: 1,024 writes into 256 steps. */
void recordSixteenTracks (SequencerHarness& h, int pattern)
{
    h.engine.stop();
    h.engine.selectPattern (static_cast<uint8_t> (pattern), 0);
    h.engine.play (0.0);
    h.run (5);
    for (int quarter = 0; quarter < 16 * 4; ++quarter)
    {
        for (int track = 0; track < 16; ++track)
            h.engine.recordAutomation (191 + track, static_cast<float> ((quarter * 16 + track) % 97) / 97.0f);
        h.run (43);
    }
}
} // namespace

// Thousands of writes that must wait (views read the memory, a snapshot is
// taken, a reader holds them out) never go in meanwhile, and all land once
// they may, over what the pattern held, as they would have at once.
TEST (SequencerAutomation, ThousandsOfWaitingWritesStayOutWhileTheyMustAndThenLandWhole)
{
    enum class Wait { viewsRead, snapshot, readerHold };
    const struct Case { const char* name; Wait wait; } cases[] = {
        { "views read", Wait::viewsRead },
        { "snapshot pending", Wait::snapshot },
        { "a reader holds writes out", Wait::readerHold },
    };
    SequencerHarness untouched, atOnce;
    for (auto* h : { &untouched, &atOnce })
        fillPatternZero (*h);
    recordTwoPasses (atOnce);
    ASSERT_FALSE (atOnce.patterns.recordEquals (untouched.patterns, 0));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SequencerHarness h;
        fillPatternZero (h);
        h.viewsRead = c.wait == Wait::viewsRead;
        h.snapshotPending = c.wait == Wait::snapshot;
        if (c.wait == Wait::readerHold)
            h.engine.holdRecordedWrites();
        recordTwoPasses (h);
        EXPECT_TRUE (h.patterns.recordEquals (untouched.patterns, 0)) << "no write went in while they wait";
        EXPECT_EQ (h.engine.heldWriteCount(), 3104u);

        if (c.wait == Wait::viewsRead)
            h.engine.applyHeldWrites(); // the views' timer, the views still open
        h.snapshotPending = false;
        if (c.wait == Wait::readerHold)
            h.engine.releaseRecordedWrites();
        h.run();
        EXPECT_EQ (h.engine.heldWriteCount(), 0u);
        EXPECT_EQ (h.engine.droppedWriteCount(), 0u);
        EXPECT_TRUE (h.patterns.recordEquals (atOnce.patterns, 0)) << "every write landed, in order";
    }
}

// Two patterns recorded one after the other before either is built: the
// writes of both wait, none is lost, and each lands once its pattern is.
TEST (SequencerAutomation, BurstsIntoTwoLatePatternsInARowAllLandOnceBuilt)
{
    SequencerHarness built, late;
    late.servesBuilds = false;
    for (auto* h : { &built, &late })
    {
        recordTwoPasses (*h);
        h->engine.stop();
        h->engine.selectPattern (1, 0);
        recordTwoPasses (*h);
    }
    EXPECT_EQ (late.patterns.builtPatterns(), 0u) << "the engine never builds";
    EXPECT_EQ (late.engine.droppedWriteCount(), 0u);
    EXPECT_EQ (late.engine.heldWriteCount(), 2u * 3104u);

    late.patterns.serveBuildRequests();
    late.run();
    EXPECT_EQ (late.engine.heldWriteCount(), 0u);
    EXPECT_EQ (late.engine.droppedWriteCount(), 0u);
    EXPECT_TRUE (late.patterns.recordEquals (built.patterns, 0));
    EXPECT_TRUE (late.patterns.recordEquals (built.patterns, 1));
}

// The waiting steps hold four whole 16-track passes of 16 steps; a write
// into a step past that room while they wait is lost, and counted.
TEST (SequencerAutomation, AWritePastTheWaitingStepsRoomIsCountedLost)
{
    SequencerHarness atOnce, h;
    h.viewsRead = true;
    for (int pattern = 0; pattern < 5; ++pattern)
        for (auto* x : { &atOnce, &h })
            recordSixteenTracks (*x, pattern);
    EXPECT_EQ (h.engine.waitingStepCount(), static_cast<uint32_t> (SequencerEngine::kWaitingSteps));
    EXPECT_EQ (h.engine.droppedWriteCount(), 1024u) << "the fifth pattern's";
    h.engine.applyHeldWrites();
    EXPECT_EQ (h.engine.heldWriteCount(), 0u);
    for (int pattern = 0; pattern < 4; ++pattern)
        EXPECT_TRUE (h.patterns.recordEquals (atOnce.patterns, pattern)) << pattern;
    EXPECT_FALSE (h.patterns.holdsStepData (0, 4));
}

// A pattern not built is never built on the audio thread: the pass's writes
// into it wait behind the build it asks for, then land in order.
TEST (SequencerAutomation, WritesIntoAnUnbuiltPatternWaitForItsBuildAndLandInOrder)
{
    SequencerHarness h;
    h.servesBuilds = false;
    h.engine.play (0.0);
    h.run (172 * 2 + 5);
    const int step = h.engine.playedStep();
    ASSERT_FALSE (h.patterns.isPatternBuilt (0, 0));
    h.engine.recordAutomation (191, 0.1f);
    h.engine.recordAutomation (191, 0.2f);
    h.engine.recordAutomation (207, 0.3f);
    h.run (3);
    EXPECT_FALSE (h.patterns.isPatternBuilt (0, 0)) << "the engine never builds";
    EXPECT_TRUE (h.patterns.hasBuildRequests());
    EXPECT_GE (h.buildRequests, 1);
    EXPECT_EQ (h.engine.heldWriteCount(), 3u);

    h.patterns.serveBuildRequests();   // what the kernel's worker does
    h.run();
    EXPECT_EQ (h.engine.heldWriteCount(), 0u);
    EXPECT_FLOAT_EQ (laneAt (h, 0, step, 0, 0), 0.2f);
    EXPECT_FLOAT_EQ (laneAt (h, 0, step, 1, 0), 0.3f);
    EXPECT_EQ (h.patterns.getStepLaneMask (0, 0, 0, step), 3u);
}
