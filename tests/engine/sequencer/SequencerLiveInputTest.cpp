// Live recording into the playing pattern, erasing a track while it plays,
// and the note-repeat roller, driven as the kernel's MIDI filter drives them.

#include "SequencerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace KORVANE_TAVIK_LOWBREL::test;

namespace
{
constexpr int kQuantize = 2413;
constexpr int kAutoRollVelocity = 2446;
constexpr int kRollerSwingMode = 2456;
constexpr int kRecordArmed = 2568;
constexpr int kRollerRate = 2572;
constexpr int kRollerSwing = 2573;
constexpr int kRollerOff = 2574;
constexpr int kCopyEraseMode = 3203;

/** 120 BPM at four steps a beat: the steps one engine block moves on. */
double stepsPerBlock (const SequencerHarness& h)
{
    return static_cast<double> (h.globals.blockSeconds) / 0.125;
}

/** Playing, recording armed in copy/erase mode 1, with a trig on every
    step of track 2. */
struct EraseHarness : SequencerHarness
{
    EraseHarness()
    {
        for (int s = 0; s < 16; ++s)
            trig (s, 2, 100);
        parameters.set (kRecordArmed, 1.0f);
        parameters.set (kCopyEraseMode, 1.0f);
        engine.play (0.0);
    }
};

/** The sequencer with the roller on (straight, the given rate code) and its
    hits collected with the position (in steps) of the block that sent them. */
struct RollerHarness : SequencerHarness
{
    explicit RollerHarness (int rate = 4)
    {
        parameters.set (kRollerOff, 0.0f);
        parameters.set (kRollerRate, static_cast<float> (rate));
        parameters.set (kRollerSwing, 1.0f);
    }

    struct Hit
    {
        double step; // the roller clock's position at the hit
        int track;
        int velocity;
    };

    /** Runs `blocks` blocks, keeping the roller's hits. */
    void roll (int blocks)
    {
        for (int i = 0; i < blocks; ++i)
        {
            const size_t before = sent.size();
            run();
            clock += stepsPerBlock (*this);
            for (size_t k = before; k < sent.size(); ++k)
                if (sent[k].isNoteOn() && sent[k].value == 1.0f)
                    hits.push_back ({ clock, sent[k].track(), sent[k].velocity() });
        }
    }

    std::vector<Hit> hitsOf (int track) const
    {
        std::vector<Hit> out;
        for (const auto& hit : hits)
            if (hit.track == track)
                out.push_back (hit);
        return out;
    }

    std::vector<Hit> hits;
    double clock = 0.0;
};
} // namespace

//==============================================================================
TEST (SequencerLiveRecord, AHitLandsOnTheRunningStepWithItsFinePositionOrOnTheGrid)
{
    // 904 blocks: a quarter step after step 5's grid point; 991 blocks: a
    // quarter step before step 6's (the running step already moved on).
    struct Case
    {
        int blocks;
        bool quantize;
        int step;
        int position;
    };
    const Case cases[] = {
        { 904, false, 5, 191 },
        { 991, false, 6, 63 },
        { 904, true, 5, 0x80 },
        { 991, true, 6, 0x80 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.blocks << (c.quantize ? " quantized" : " free"));
        SequencerHarness h;
        h.parameters.set (kRecordArmed, 1.0f);
        h.parameters.set (kQuantize, c.quantize ? 1.0f : 0.0f);
        h.engine.play (0.0);
        h.run (c.blocks);
        ASSERT_EQ (h.engine.currentStep(), c.step);
        EXPECT_TRUE (h.engine.liveRecord (0x90, 60 + 4, 99)) << "the note goes on to the pads";
        EXPECT_EQ (h.patterns.getStepTrig (0, 0, c.step, 4), 99);
        EXPECT_EQ (h.patterns.getStepPosition (0, 0, c.step, 4), c.position);
        for (int s = 0; s < 16; ++s)
        {
            if (s != c.step)
            {
                EXPECT_EQ (h.patterns.getStepTrig (0, 0, s, 4), 0) << "step " << s;
            }
        }
    }
}

TEST (SequencerLiveRecord, TheRecordedStepDoesNotAlsoPlayItsOldTrig)
{
    SequencerHarness h;
    h.trig (5, 4, 50, 200); // late in the step: not played yet at its grid point
    h.parameters.set (kRecordArmed, 1.0f);
    h.engine.play (0.0);
    h.run (862); // step 5's grid point
    ASSERT_EQ (h.engine.currentStep(), 5);
    h.engine.liveRecord (0x90, 64, 99);
    h.run (172);
    EXPECT_TRUE (h.notesOn (4).empty());
    EXPECT_EQ (h.patterns.getStepTrig (0, 0, 5, 4), 99);
}

TEST (SequencerLiveRecord, NothingIsRecordedStoppedOrOutsideThePads)
{
    struct Case
    {
        const char* name;
        bool playing;
        uint8_t status, note, velocity;
    };
    const Case cases[] = {
        { "stopped", false, 0x90, 64, 100 },
        { "note 59", true, 0x90, 59, 100 },
        { "note 76", true, 0x90, 76, 100 },
        { "note off", true, 0x80, 64, 100 },
        { "velocity 0", true, 0x90, 64, 0 },
        { "controller", true, 0xB0, 64, 100 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SequencerHarness h;
        h.parameters.set (kRecordArmed, 1.0f);
        if (c.playing)
            h.engine.play (0.0);
        h.run (400);
        EXPECT_TRUE (h.engine.liveRecord (c.status, c.note, c.velocity));
        for (int t = 0; t < 16; ++t)
            for (int s = 0; s < 16; ++s)
                EXPECT_EQ (h.patterns.getStepTrig (0, 0, s, t), 0) << t << " " << s;
    }
}

TEST (SequencerLiveRecord, ARecordingWaitsForThePatternSnapshot)
{
    SequencerHarness h;
    h.parameters.set (kRecordArmed, 1.0f);
    h.engine.play (0.0);
    h.run (400);
    h.snapshotPending = true;
    h.engine.liveRecord (0x90, 61, 90);
    EXPECT_EQ (h.patterns.getStepTrig (0, 0, 2, 1), 0) << "the snapshot must see the pattern before the pass";
    h.snapshotPending = false;
    h.run();
    EXPECT_EQ (h.patterns.getStepTrig (0, 0, 2, 1), 90);
}

// While views read the memory on another thread, a hit waits for them to
// let it in; put in, it plays like any other (and never while a snapshot
// for the pass is still taken).
TEST (SequencerLiveRecord, AHitWaitsWhileViewsReadUntilTheyLetItIn)
{
    SequencerHarness h;
    h.viewsRead = true;
    h.parameters.set (kRecordArmed, 1.0f);
    h.engine.play (0.0);
    h.run (400);
    h.engine.liveRecord (0x90, 61, 90);
    h.run (2);
    EXPECT_EQ (h.patterns.getStepTrig (0, 0, 2, 1), 0);
    EXPECT_TRUE (h.engine.hasHeldWrites());
    h.snapshotPending = true;
    h.engine.applyHeldWrites();
    EXPECT_EQ (h.patterns.getStepTrig (0, 0, 2, 1), 0) << "the snapshot must see the pattern before the pass";
    h.snapshotPending = false;
    h.engine.applyHeldWrites();
    EXPECT_EQ (h.patterns.getStepTrig (0, 0, 2, 1), 90);
    EXPECT_FALSE (h.engine.hasHeldWrites());

    // Without views, the next block puts in what still waits.
    h.engine.liveRecord (0x90, 62, 80);
    h.viewsRead = false;
    h.run (1);
    EXPECT_FALSE (h.engine.hasHeldWrites());
    EXPECT_EQ (h.patterns.getStepTrig (0, 0, 2, 2), 80);
}

// A pattern an edit lets go (cleared, its steps given back) while hits
// recorded into it wait is built again for them, whether it was built
// before the hit or for it: they do not wait for ever.
TEST (SequencerLiveRecord, HitsWaitingOnAPatternAnEditLetsGoAskForItsBuildAgain)
{
    for (const bool builtBefore : { true, false })
    {
        SCOPED_TRACE (builtBefore ? "built before the hit" : "built for the hit");
        SequencerHarness h;
        h.viewsRead = true;
        h.servesBuilds = false;
        h.parameters.set (kRecordArmed, 1.0f);
        if (builtBefore)
            h.patterns.buildPattern (0, 0);
        h.engine.play (0.0);
        h.run (400);
        h.engine.liveRecord (0x90, 61, 90);
        ASSERT_EQ (h.engine.heldWriteCount(), 1u);
        if (! builtBefore)
            h.patterns.serveBuildRequests();
        ASSERT_TRUE (h.patterns.isPatternBuilt (0, 0));
        h.patterns.clearPattern (0, 0, false);
        ASSERT_TRUE (h.patterns.unbuildIfEmpty (0));
        ASSERT_FALSE (h.patterns.hasBuildRequests());

        h.viewsRead = false;
        h.engine.applyHeldWrites();
        EXPECT_EQ (h.engine.heldWriteCount(), 1u) << "nowhere to land yet";
        EXPECT_TRUE (h.patterns.hasBuildRequests());
        h.patterns.serveBuildRequests();
        h.engine.applyHeldWrites();
        EXPECT_EQ (h.engine.heldWriteCount(), 0u);
        EXPECT_EQ (h.patterns.getStepTrig (0, 0, 2, 1), 90);
    }
}

// A hit into a pattern not built yet waits for the build, which the engine
// only asks for: it never builds one itself.
TEST (SequencerLiveRecord, AHitIntoAnUnbuiltPatternWaitsForItsBuild)
{
    SequencerHarness h;
    h.servesBuilds = false;
    h.parameters.set (kRecordArmed, 1.0f);
    h.engine.play (0.0);
    h.run (400);
    ASSERT_FALSE (h.patterns.isPatternBuilt (0, 0));
    h.engine.liveRecord (0x90, 61, 90);
    h.run (2);
    EXPECT_FALSE (h.patterns.isPatternBuilt (0, 0));
    EXPECT_EQ (h.buildRequests, 1);
    EXPECT_EQ (h.engine.heldWriteCount(), 1u);
    h.patterns.serveBuildRequests();
    h.run();
    EXPECT_EQ (h.engine.heldWriteCount(), 0u);
    EXPECT_EQ (h.patterns.getStepTrig (0, 0, 2, 1), 90);
}

//==============================================================================
TEST (SequencerLiveErase, AHeldPadInEraseModeEmptiesItsStepsAsTheyStart)
{
    EraseHarness h;
    h.run (172 * 2 + 60); // step 2's trig has played
    const size_t before = h.notesOn (2).size();
    EXPECT_FALSE (h.engine.liveRecord (0x90, 62, 100)) << "the press is consumed";
    h.run (172 * 4);
    EXPECT_EQ (h.notesOn (2).size(), before) << "the erased track plays nothing";
    for (int s = 3; s <= 5; ++s)
        EXPECT_EQ (h.patterns.getStepTrig (0, 0, s, 2), 0) << s;
    EXPECT_EQ (h.patterns.getStepTrig (0, 0, 1, 2), 100) << "steps before the press stay";
    for (int t = 0; t < 16; ++t)
    {
        if (t != 2)
        {
            EXPECT_EQ (h.patterns.getStepTrig (0, 0, 4, t), 0) << "nothing recorded on track " << t;
        }
    }

    EXPECT_TRUE (h.engine.liveRecord (0x80, 62, 0));
    h.run (172 * 3);
    EXPECT_GT (h.notesOn (2).size(), before) << "the release ends it";
    EXPECT_EQ (h.patterns.getStepTrig (0, 0, 12, 2), 100);
}

TEST (SequencerLiveErase, DisarmingOrLeavingEraseModeWhileHeldEndsIt)
{
    for (const int ended : { kRecordArmed, kCopyEraseMode })
    {
        SCOPED_TRACE (ended);
        EraseHarness h;
        h.run (172);
        h.engine.liveRecord (0x90, 62, 100);
        h.run (172 * 2);
        // The release never comes back through the recorder.
        h.parameters.set (ended, 0.0f);
        h.run (172 * 4);
        EXPECT_EQ (h.patterns.getStepTrig (0, 0, 3, 2), 0) << "erased while held";
        EXPECT_EQ (h.patterns.getStepTrig (0, 0, 5, 2), 100);
    }
}

TEST (SequencerLiveErase, AReleaseWhileStoppedEndsIt)
{
    EraseHarness h;
    h.run (172);
    h.engine.liveRecord (0x90, 62, 100);
    h.engine.stop();
    h.run (10);
    h.engine.liveRecord (0x80, 62, 0);
    h.engine.play (0.0);
    h.run (172 * 4);
    EXPECT_EQ (h.patterns.getStepTrig (0, 0, 2, 2), 100);
    EXPECT_FALSE (h.notesOn (2).empty());
}

//==============================================================================
TEST (SequencerRoller, RepeatsAHeldPadAtItsRateOnTheGridAndStopsOnRelease)
{
    // Rate code: hits per beat at four steps a beat.
    for (const int rate : { 1, 2, 4, 8 })
    {
        SCOPED_TRACE (rate);
        RollerHarness h (rate);
        h.engine.play (0.0);
        h.roll (400); // step 2.32
        EXPECT_TRUE (h.engine.padInput (0x93, 60 + 6, 100)) << "the roller takes the press";
        h.roll (172 * 8);
        const auto hits = h.hitsOf (6);
        const double spacing = 4.0 / rate;
        // The first on the next point of the grid (at most a step apart) after the press.
        const double first = rate == 8 ? 2.5 : 3.0;
        ASSERT_FALSE (hits.empty());
        EXPECT_NEAR (hits[0].step, first, stepsPerBlock (h));
        ASSERT_GE (hits.size(), 2u);
        for (size_t i = 1; i < hits.size(); ++i)
            EXPECT_NEAR (hits[i].step - hits[i - 1].step, spacing, 1.01 * stepsPerBlock (h)) << i;
        EXPECT_EQ (static_cast<int> (hits.size()), 1 + static_cast<int> ((10.3 - first) / spacing));
        for (const auto& hit : hits)
            EXPECT_EQ (hit.velocity, 100);

        EXPECT_FALSE (h.engine.padInput (0x83, 66, 0));
        const size_t held = h.hits.size();
        h.roll (172 * 4);
        EXPECT_EQ (h.hits.size(), held) << "no hit after the release";
    }
}

TEST (SequencerRoller, KeepsItsOwnClockWhileStopped)
{
    RollerHarness h (4);
    h.roll (100);
    h.engine.padInput (0x90, 60, 80);
    h.roll (172 * 6);
    const auto hits = h.hitsOf (0);
    ASSERT_GE (hits.size(), 5u);
    for (size_t i = 1; i < hits.size(); ++i)
        EXPECT_NEAR (hits[i].step - hits[i - 1].step, 1.0, 1.01 * stepsPerBlock (h));
}

TEST (SequencerRoller, OffItTakesNothingAndAPressWithVelocity0IsARelease)
{
    RollerHarness h (4);
    h.parameters.set (kRollerOff, 1.0f);
    h.engine.play (0.0);
    h.roll (10);
    EXPECT_FALSE (h.engine.isRollerActive());
    EXPECT_FALSE (h.engine.padInput (0x90, 61, 100));
    h.roll (172 * 3);
    EXPECT_TRUE (h.hits.empty());

    // Switched on with the pad still held: nothing starts until it is pressed again.
    h.parameters.set (kRollerOff, 0.0f);
    h.roll (172 * 3);
    EXPECT_TRUE (h.hits.empty());
    EXPECT_FALSE (h.engine.padInput (0x90, 61, 0));
    EXPECT_TRUE (h.engine.padInput (0x90, 61, 100));
    h.roll (172 * 2);
    ASSERT_FALSE (h.hits.empty());
    EXPECT_FALSE (h.engine.padInput (0x90, 61, 0)) << "a note on with velocity 0 releases";
    const size_t held = h.hits.size();
    h.roll (172 * 3);
    EXPECT_EQ (h.hits.size(), held);
}

TEST (SequencerRoller, AutoRollVelocityRisesFrom5AndNeverPasses127)
{
    RollerHarness h (4);
    h.parameters.set (kAutoRollVelocity, 1.0f);
    h.engine.play (0.0);
    h.roll (50);
    h.engine.padInput (0x90, 62, 100);
    h.roll (172 * 60);
    const auto hits = h.hitsOf (2);
    ASSERT_GE (hits.size(), 40u);
    const int expected[] = { 5, 10, 14, 18 };
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ (hits[i].velocity, expected[i]) << i;
    for (size_t i = 1; i < hits.size(); ++i)
    {
        EXPECT_GE (hits[i].velocity, hits[i - 1].velocity);
        EXPECT_LE (hits[i].velocity, 127);
    }
    EXPECT_EQ (hits.back().velocity, 127);
}

TEST (SequencerRoller, AutoRollVelocityOfOnePadDoesNotEndAnothersRamp)
{
    RollerHarness h (4);
    h.parameters.set (kAutoRollVelocity, 1.0f);
    h.engine.play (0.0);
    h.roll (50);
    h.engine.padInput (0x90, 62, 100);
    h.roll (172 * 40); // pad 2 has reached the top
    h.engine.padInput (0x90, 65, 100);
    h.roll (172 * 6);
    const auto hits = h.hitsOf (5);
    ASSERT_GE (hits.size(), 4u);
    EXPECT_EQ (hits[0].velocity, 5);
    EXPECT_GT (hits[3].velocity, hits[0].velocity) << "the second pad rises too";
}

TEST (SequencerRoller, SwingGivesDottedOrTripletSpacings)
{
    struct Case
    {
        const char* name;
        float mode;
        std::vector<double> spacings; // in steps, after the first hit
    };
    const Case cases[] = {
        { "dotted", 0.0f, { 1.0, 0.25, 0.75, 0.25, 0.75, 0.25 } },
        { "triplet", 1.0f, { 42 / 64.0, 42 / 64.0, 44 / 64.0, 42 / 64.0, 42 / 64.0, 44 / 64.0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RollerHarness h (4);
        h.parameters.set (kRollerSwing, 0.0f);
        h.parameters.set (kRollerSwingMode, c.mode);
        h.engine.play (0.0);
        h.roll (50);
        h.engine.padInput (0x90, 63, 100);
        h.roll (172 * 6);
        const auto hits = h.hitsOf (3);
        ASSERT_GT (hits.size(), c.spacings.size());
        for (size_t i = 0; i < c.spacings.size(); ++i)
            EXPECT_NEAR (hits[i + 1].step - hits[i].step, c.spacings[i], 1.01 * stepsPerBlock (h)) << i;
    }
}

TEST (SequencerRoller, AftertouchSetsTheLoudnessOfTheNextHits)
{
    for (const uint8_t status : { uint8_t (0xA0), uint8_t (0xD0) })
    {
        SCOPED_TRACE (static_cast<int> (status));
        RollerHarness h (4);
        h.engine.play (0.0);
        h.roll (50);
        h.engine.padInput (0x90, 64, 100);
        h.roll (172 * 2);
        // Poly pressure names its pad; channel pressure carries the value first.
        const bool poly = status == 0xA0;
        EXPECT_FALSE (h.engine.padInput (status, poly ? 64 : 40, poly ? 40 : 0));
        h.roll (172 * 2);
        const auto hits = h.hitsOf (4);
        ASSERT_GE (hits.size(), 4u);
        EXPECT_EQ (hits[0].velocity, 100);
        EXPECT_EQ (hits.back().velocity, 40);
    }
}

TEST (SequencerRoller, APadWaitingForItsFirstHitDoesNotStarveTheOthers)
{
    RollerHarness h (1); // a hit a beat
    h.engine.play (0.0);
    h.roll (50);
    h.engine.padInput (0x90, 69, 100); // track 9 first: steps 1, 5, 9 ... (the grid halved to a step)
    h.roll (1414);
    // Track 1 pressed at step 8.5, below it: its first hit waits for step 9,
    // where track 9's next hit is due as well.
    h.engine.padInput (0x90, 61, 100);
    h.roll (172 * 12);
    const auto nine = h.hitsOf (9);
    ASSERT_GE (nine.size(), 4u);
    for (size_t i = 1; i < nine.size(); ++i)
        EXPECT_NEAR (nine[i].step - nine[i - 1].step, 4.0, 1.01 * stepsPerBlock (h)) << i;
    EXPECT_FALSE (h.hitsOf (1).empty());
}

TEST (SequencerRoller, TwoPadsPressedTogetherHitTogetherInTheirRhythm)
{
    for (const bool dotted : { false, true })
    {
        SCOPED_TRACE (dotted ? "dotted" : "straight");
        RollerHarness h (4);
        h.parameters.set (kRollerSwing, dotted ? 0.0f : 1.0f);
        h.parameters.set (kRollerSwingMode, 0.0f);
        h.engine.play (0.0);
        h.roll (50);
        h.engine.padInput (0x90, 60, 100);
        h.engine.padInput (0x90, 75, 100);
        h.roll (172 * 5);
        const auto low = h.hitsOf (0);
        const auto high = h.hitsOf (15);
        ASSERT_EQ (low.size(), high.size());
        for (size_t i = 0; i < low.size(); ++i)
            EXPECT_EQ (low[i].step, high[i].step) << i;
        const std::vector<double> spacings = dotted ? std::vector<double> { 1.0, 0.25, 0.75, 0.25, 0.75 }
                                                    : std::vector<double> { 1.0, 1.0, 1.0, 1.0 };
        ASSERT_GT (low.size(), spacings.size());
        for (size_t i = 0; i < spacings.size(); ++i)
            EXPECT_NEAR (low[i + 1].step - low[i].step, spacings[i], 1.01 * stepsPerBlock (h)) << i;
    }
}

TEST (SequencerRoller, ARateChangeKeepsAHeldPadOnTheNewGrid)
{
    RollerHarness h (4);
    h.engine.play (0.0);
    h.roll (50);
    h.engine.padInput (0x90, 60, 100);
    h.roll (172 * 3 + 86); // hits at steps 1, 2 and 3
    h.parameters.set (kRollerRate, 8.0f);
    h.roll (172 * 3);
    const auto hits = h.hitsOf (0);
    ASSERT_GE (hits.size(), 6u);
    // After the change, every half step from the start's grid.
    EXPECT_NEAR (hits[3].step, 4.0, 1.01 * stepsPerBlock (h));
    for (size_t i = 3; i < hits.size(); ++i)
    {
        const double onGrid = hits[i].step * 2.0;
        EXPECT_NEAR (onGrid, std::round (onGrid), 2.02 * stepsPerBlock (h)) << i;
        if (i > 3)
        {
            EXPECT_NEAR (hits[i].step - hits[i - 1].step, 0.5, 1.01 * stepsPerBlock (h)) << i;
        }
    }
}

TEST (SequencerRoller, HitsStayOnTheirGridWhenTheClockPassesSeveral64thsABlock)
{
    // 32 steps a beat: a block moves the clock about three 64ths of a step,
    // so a hit is found due a little after its point; the next is still
    // counted from the point.
    RollerHarness h (8);
    h.patterns.setPatternResolution (0, 0, 10);
    h.patterns.setPatternLength (0, 0, 64);
    h.engine.play (0.0);
    h.roll (20);
    ASSERT_EQ (h.engine.resolution(), 32.0);
    h.engine.padInput (0x90, 60, 100);
    h.roll (22 * 64 * 3); // three passes of 64 steps
    const auto hits = h.hitsOf (0);
    ASSERT_GE (hits.size(), 40u);
    const double blockSteps = stepsPerBlock (h) * 8.0; // steps a block at 32 steps a beat
    for (size_t i = 1; i < hits.size(); ++i)
        EXPECT_NEAR (hits[i].step * 8.0 - hits[0].step * 8.0, 4.0 * static_cast<double> (i), 1.01 * blockSteps)
            << i;
}
