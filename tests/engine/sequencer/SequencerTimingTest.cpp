/*
 * Checks in which block steps, hits, note offs and metronome clicks fall, by running the engine
 * block by block and comparing block indexes. The numbers rest on blocks of 32 frames at 44100 Hz:
 * at 120 BPM and four steps a beat, a step lasts 0.125 s, or 172.27 blocks. Steps start half a
 * step before their grid point, so a hit on the grid comes 86 blocks into its step. Most tests set
 * up a harness, place trigs, call play(), note the step starts and measure hits relative to them.
 * The later tests add shuffle, tempo changes and whole passes of the pattern.
 */
#include "SequencerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace KORVANE_TAVIK_LOWBREL::test;

namespace
{
struct StepStart
{
    int block;
    int step;
    int played;
};

/** Runs `blocks` blocks, noting every block in which a step started. */
std::vector<StepStart> runNotingSteps (SequencerHarness& h, int blocks)
{
    std::vector<StepStart> starts;
    for (int i = 0; i < blocks; ++i)
    {
        // Taken before run(), which moves h.block on to the next block.
        const int b = h.block;
        h.run();
        if (h.engine.blockInStep() == 1)
            starts.push_back ({ b, h.engine.currentStep(), h.engine.playedStep() });
    }
    return starts;
}

int startOfStep (const std::vector<StepStart>& starts, int step, int occurrence = 0)
{
    for (const auto& s : starts)
        if (s.step == step && occurrence-- == 0)
            return s.block;
    return -1;
}
} // namespace

// A step of 172.27 blocks cannot start on a whole block each time, so the gaps are mostly 172 with
// a 173 now and then, while blocksPerStep() gives the truncated 172.
TEST (SequencerTiming, AStepAt120BpmResolution4Lasts172Blocks)
{
    SequencerHarness h;
    h.engine.play (0.0);
    const auto starts = runNotingSteps (h, 172 * 10);
    ASSERT_GE (starts.size(), 8u);
    EXPECT_EQ (h.engine.blocksPerStep(), 172);
    EXPECT_EQ (h.engine.resolution(), 4.0);
    for (size_t i = 1; i < starts.size(); ++i)
    {
        const int length = starts[i].block - starts[i - 1].block;
        EXPECT_TRUE (length == 172 || length == 173) << "step " << starts[i].step << " after " << length;
        EXPECT_EQ (starts[i].step, (starts[i - 1].step + 1) % 16);
    }
    // The first pass starts at step 0's grid point, half a step in.
    EXPECT_EQ (starts.front().step, 1);
    // Half of 172.27 blocks remains of step 0 when playing starts on its grid point, hence step 1
    // at about block 86.
    EXPECT_NEAR (starts.front().block, 86, 1);
}

TEST (SequencerTiming, FinePositionsPlaceTheFirstHitInsideTheStep)
{
    struct Case { int position; bool finePositions; int block; };
    // The expected block is position / 255 * 172, truncated and held within 1 to 171: 0x40 gives
    // 64 / 255 * 172 = 43, position 0 gives 1 and 255 gives 171. With fine positions off, the hit
    // stays on the grid at 86 whatever the stored position.
    const Case cases[] = { { 0x80, true, 86 }, { 0, true, 1 }, { 255, true, 171 }, { 0x40, true, 43 },
                           { 0, false, 86 }, { 255, false, 86 }, { 0x20, false, 86 } };
    for (const auto& c : cases)
    {
        SequencerHarness h;
        h.trig (1, 3, 100, c.position);
        h.parameters.set (1788 + 39 * 3, c.finePositions ? 1.0f : 0.0f);
        h.engine.play (0.0);
        // 600 blocks reach past step 1 but end long before the pattern comes round at about 2756
        // blocks, so exactly one hit is expected.
        const auto starts = runNotingSteps (h, 600);
        const auto on = h.notesOn (3);
        ASSERT_EQ (on.size(), 1u) << "position " << c.position;
        EXPECT_EQ (on[0].block - startOfStep (starts, 1), c.block) << "position " << c.position;
        EXPECT_EQ (on[0].velocity(), 100);
    }
}

// Repeats share what is left of the step after the first hit: (172 - 86 - 1) / 3 = 28 blocks
// apart, which gives 86, 114, 142 and 170.
TEST (SequencerTiming, RepeatsSpreadToTheEndOfTheStepAndTheNoteOffFollows31BlocksLater)
{
    SequencerHarness h;
    h.trig (1, 0, 90, 0x80, 3);
    h.engine.play (0.0);
    const auto starts = runNotingSteps (h, 900);
    const int start = startOfStep (starts, 1);
    std::vector<int> at;
    for (const auto& n : h.notesOn (0))
        at.push_back (n.block - start);
    EXPECT_EQ (at, (std::vector<int> { 86, 114, 142, 170 }));
    const auto off = h.notesOff (0);
    ASSERT_EQ (off.size(), 1u) << "one note off after the last hit only";
    // Block 201 lies beyond the step's 172 blocks, so the pending note off has to survive the
    // start of the next step.
    EXPECT_EQ (off[0].block - start, 170 + 31);
    // The note off names track 0 as note 60 and has velocity 0 in its top byte.
    EXPECT_EQ (off[0].word, 0x5Cu | 0x80u << 8 | 60u << 16);

    // Repeats off for the track: the first hit alone.
    SequencerHarness single;
    single.trig (1, 0, 90, 0x80, 3);
    // 1787 is track 0's repeat switch; the trig still holds three repeats, but they are not
    // played.
    single.parameters.set (1787, 0.0f);
    single.engine.play (0.0);
    const auto singleStarts = runNotingSteps (single, 900);
    const auto on = single.notesOn (0);
    ASSERT_EQ (on.size(), 1u);
    EXPECT_EQ (on[0].block - startOfStep (singleStarts, 1), 86);
}

// Position 239 puts the first hit at 239 / 255 * 172 = 161, and the single repeat (172 - 161 - 1)
// / 1 = 10 blocks later. That is sooner than the 31 blocks a note is held, so the second hit must
// push the note off back and not add another.
TEST (SequencerTiming, TwoHitsTenBlocksApartGiveOneNoteOffAfterTheSecond)
{
    SequencerHarness h;
    h.trig (1, 5, 64, 239, 1); // first hit 161, the repeat at 171
    h.engine.play (0.0);
    const auto starts = runNotingSteps (h, 900);
    const int start = startOfStep (starts, 1);
    const auto on = h.notesOn (5);
    ASSERT_EQ (on.size(), 2u);
    EXPECT_EQ (on[0].block - start, 161);
    EXPECT_EQ (on[1].block - start, 171);
    const auto off = h.notesOff (5);
    ASSERT_EQ (off.size(), 1u);
    EXPECT_EQ (off[0].block - start, 171 + 31);
}

// An accent raises the velocity of a hit that exists, here from 40 to 127. With velocity 0 there
// is no hit to raise, so the accent alone stays silent.
TEST (SequencerTiming, AccentPlaysAtFullVelocityAndAnEmptyTrigNever)
{
    SequencerHarness h;
    h.trig (1, 0, 40, 0x80, 0, 1);
    h.trig (1, 1, 0, 0x80, 0, 1); // accent alone
    h.trig (2, 2, 33);
    h.engine.play (0.0);
    h.run (172 * 4);
    const auto on0 = h.notesOn (0);
    ASSERT_EQ (on0.size(), 1u);
    EXPECT_EQ (on0[0].velocity(), 127);
    EXPECT_EQ (on0[0].word, 0x5Cu | 0x90u << 8 | 60u << 16 | 127u << 24);
    EXPECT_TRUE (h.notesOn (1).empty());
    ASSERT_EQ (h.notesOn (2).size(), 1u);
    EXPECT_EQ (h.notesOn (2)[0].velocity(), 33);
    EXPECT_EQ (h.notesOn (2)[0].track(), 2);
}

TEST (SequencerTiming, AfterARewindStepZeroPlaysItsEarlyAndOnGridNotesAtOnce)
{
    SequencerHarness h;
    h.trig (0, 0, 100, 0x10);  // early: moved onto the grid
    h.trig (0, 1, 100, 0x80);  // on the grid
    h.trig (0, 2, 100, 0xC0);  // late: keeps its place
    h.trig (5, 3, 100, kGridPosition, 3);
    h.engine.play (0.0);
    // Step 5 starts near block 775, so its first hit falls near 861 and its first repeat near 889;
    // stopping after 870 blocks leaves three repeats pending.
    h.run (870); // step 5's first hit, not yet its repeats
    EXPECT_EQ (h.notesOn (3).size(), 1u);
    h.engine.stop();
    h.run (3);
    EXPECT_EQ (h.engine.position(), 0.0) << "the stop rewinds at the next block";
    EXPECT_EQ (h.engine.currentStep(), 0);

    // Dropping what was sent so far makes the counts below cover only the playing after the
    // rewind.
    h.sent.clear();
    const int playBlock = h.block;
    h.engine.play (-1.0);
    h.run (200);
    ASSERT_EQ (h.notesOn (0).size(), 1u);
    ASSERT_EQ (h.notesOn (1).size(), 1u);
    ASSERT_EQ (h.notesOn (2).size(), 1u);
    EXPECT_EQ (h.notesOn (0)[0].block, playBlock);
    EXPECT_EQ (h.notesOn (1)[0].block, playBlock);
    // Position 0xC0 lies 192 / 255 * 172 = 129 blocks into the step, and playing starts at the
    // grid point 86 blocks in, so 43 blocks remain.
    EXPECT_EQ (h.notesOn (2)[0].block - playBlock, 129 - 86);
    EXPECT_TRUE (h.notesOn (3).empty()) << "the stopped step's repeats stay unplayed";
}

// Shuffle 0.5 slows the first half of a beat by 1 + 0.9 * 0.5 = 1.45, so the swung position
// reaches 0.5 when the straight one is at 0.5 * 1.45 = 0.725. The next block then jumps to the
// straight position. Both settings of parameter 1636 share this timing and differ only in
// velocity.
TEST (SequencerTiming, SwingHoldsTheFirstHalfBackAndCatchesUpOnTheStraightPosition)
{
    for (const bool velocityMode : { false, true })
    {
        SequencerHarness h;
        h.setShuffle (0.5f);
        h.parameters.set (1636, velocityMode ? 1.0f : 0.0f);
        // Step 3 starts half a step before its grid point at 0.75 beat, so at 0.625, inside the
        // jump from 0.5 to 0.725.
        h.trig (3, 0, 100);  // step 3's boundary lies in the catch-up jump
        h.trig (1, 1, 100);  // step 1 in the slowed half
        h.engine.play (0.0);

        int crossing = -1;
        double straightAtCatchUp = 0.0;
        int catchUpBlock = -1;
        for (int i = 0; i < 2000 && catchUpBlock < 0; ++i)
        {
            const double before = h.engine.position();
            const int b = h.block;
            h.run();
            const double after = h.engine.position();
            if (crossing < 0 && before < 0.5 && after >= 0.5)
                crossing = b;
            else if (crossing >= 0)
            {
                // The block right after the crossing is taken as the catch-up; setting this ends
                // the loop.
                catchUpBlock = b;
                straightAtCatchUp = h.engine.straightPosition();
                EXPECT_NEAR (after, h.engine.straightPosition(), 1e-9) << "lands on the straight position";
            }
        }
        ASSERT_GE (catchUpBlock, 0);
        // The half beat is reached when the straight position is at 0.725 beat.
        EXPECT_NEAR (straightAtCatchUp, 0.725, 0.004);

        const auto on0 = h.notesOn (0);
        ASSERT_EQ (on0.size(), 1u);
        EXPECT_EQ (on0[0].block, catchUpBlock) << "the step in the jump sounds at once";
        // With 1636 on, the held-back step drops from 100 to 75, while step 1 below keeps its 100
        // in both modes.
        EXPECT_EQ (on0[0].velocity(), velocityMode ? 75 : 100);
        const auto on1 = h.notesOn (1);
        ASSERT_EQ (on1.size(), 1u);
        EXPECT_EQ (on1[0].velocity(), 100);

        // The second half runs straight; the next beat's first half swings again.
        h.run (40);
        // 40 blocks add about 0.06 beat, so this is still in the second half of the first beat,
        // where both positions agree.
        EXPECT_NEAR (h.engine.position(), h.engine.straightPosition(), 1e-9);
        h.run (600);
        // The straight position is now near 1.65 and the swung one near 1.45, still short of the
        // next catch-up at 1.5.
        EXPECT_LT (h.engine.position(), h.engine.straightPosition() - 0.01);
    }
}

TEST (SequencerTiming, SwingAtResolution3IsHalfAsLarge)
{
    SequencerHarness h;
    h.setShuffle (0.5f);
    h.patterns.setPatternResolution (0, 0, 4); // 3 steps per beat
    h.engine.play (0.0);
    for (int i = 0; i < 2000; ++i)
    {
        const double before = h.engine.position();
        h.run();
        // Stopping at the crossing matters: one block later the catch-up would have moved the
        // position on.
        if (before < 0.5 && h.engine.position() >= 0.5)
            break;
    }
    // Even units run 1 + 0.45 s slower: the half beat at 0.5 * 1.225 straight.
    EXPECT_NEAR (h.engine.straightPosition(), 0.6125, 0.004);
}

// Each relaxation keeps 0.8 of the distance to 1: 1.1 becomes 1.08, then 1.064, then 1.0512.
TEST (SequencerTiming, TempoNudgeRelaxesOnceAStepWhilePlaying)
{
    SequencerHarness h;
    h.engine.play (0.0);
    h.run (172 * 2);
    h.writes.clear();
    h.parameters.set (3246, 1.1f);
    // Three steps last about 517 blocks, so 526 blocks contain at least three step starts wherever
    // the run begins.
    h.run (172 * 3 + 10);
    std::vector<float> nudges;
    for (const auto& w : h.writes)
        if (w.id == 3246)
        {
            nudges.push_back (w.value);
            // The engine's own relaxation is written without telling the GUI or a controller.
            EXPECT_FALSE (w.notifyGui);
            EXPECT_FALSE (w.controllerFeedback);
        }
    ASSERT_GE (nudges.size(), 3u);
    EXPECT_NEAR (nudges[0], 1.08f, 1e-6);
    EXPECT_NEAR (nudges[1], 1.064f, 1e-6);
    EXPECT_NEAR (nudges[2], 1.0512f, 1e-6);

    // Not playing: once per block.
    SequencerHarness idle;
    idle.parameters.set (3246, 1.1f);
    idle.run (3);
    EXPECT_NEAR (idle.parameters.values[3246], 1.0f + 0.1f * 0.8f * 0.8f * 0.8f, 1e-5);
}

TEST (SequencerTiming, TempoFollowsTheEngineTempo)
{
    SequencerHarness h;
    h.globals.tempo = 100.0f;
    h.engine.play (0.0);
    h.run (2);
    // 60 / 100 = 0.6 s a beat and 0.15 s a step, which is 206.7 blocks, truncated to 206.
    EXPECT_FLOAT_EQ (h.engine.secondsPerBeat(), 0.6f);
    EXPECT_EQ (h.engine.blocksPerStep(), static_cast<int> (0.15 / (32.0 / 44100.0)));
}

// Every step of every pass starts and plays all its hits, whatever the
// shuffle: a catch-up that crosses two step starts starts both, and a step's
// repeats are spread to where the swung step really ends.
TEST (SequencerTiming, SwingPlaysEveryHitOfEveryPass)
{
    const double blockSeconds = 32.0 / 44100.0;
    for (const float shuffle : { 0.0f, 0.5f, 0.8f, 0.9f, 1.0f })
        for (int repeat = 1; repeat <= 3; ++repeat)
        {
            SCOPED_TRACE (testing::Message() << "shuffle " << shuffle << " repeat " << repeat);
            SequencerHarness h;
            h.setShuffle (shuffle);
            // Step k plays on track k, so each track's hits are one step's.
            for (int step = 0; step < 16; ++step)
                h.trig (step, step, 100, kGridPosition, repeat);
            h.engine.play (0.0);

            std::vector<std::vector<int>> hits (16);
            std::vector<int> stepStarts (16, -1);
            const int passes = 3;
            // Three passes of four beats plus 0.2 beat, so that the last hits of pass 3 are in;
            // the block limit ends the loop if the position stops advancing.
            while (h.engine.position() < 4.0 * passes + 0.2 && h.block < 20000)
            {
                // Remembering the log's length lets the loop below look only at what this block
                // sent.
                const size_t sent = h.sent.size();
                const int before = h.engine.currentStep();
                h.run();
                // Only the first start seen is kept. A catch-up over two starts shows just the
                // later step here, so with shuffle on only step 1's entry is used below.
                if (h.engine.currentStep() != before && stepStarts[static_cast<size_t> (h.engine.currentStep())] < 0)
                    stepStarts[static_cast<size_t> (h.engine.currentStep())] = h.block - 1;
                for (size_t k = sent; k < h.sent.size(); ++k)
                {
                    const int t = h.sent[k].track();
                    // Passes 1 to 3: a hit before step t's start in pass 4.
                    if (h.sent[k].isNoteOn() && h.engine.position() < 4.0 * passes + (t - 0.5) / 4.0)
                        hits[static_cast<size_t> (t)].push_back (h.sent[k].block);
                }
            }
            for (int t = 0; t < 16; ++t)
                EXPECT_EQ (hits[static_cast<size_t> (t)].size(), static_cast<size_t> (passes * (repeat + 1)))
                    << "step " << t;

            // Each step's hits sound in order, before the next pass's.
            for (int t = 0; t < 16; ++t)
            {
                const auto& at = hits[static_cast<size_t> (t)];
                for (size_t k = 1; k < at.size(); ++k)
                    EXPECT_GT (at[k], at[k - 1]) << "step " << t;
            }

            // Step 1 runs whole in a slowed unit: its first hit and repeats lie
            // on the swung step's grid (the straight one at shuffle 0).
            const double stepSeconds = 0.125 * (1.0 + static_cast<double> (shuffle) * 0.9);
            const int blocks = static_cast<int> (stepSeconds / blockSeconds);
            const int first = static_cast<int> (128.0 / 255.0 * blocks);
            const int spacing = (blocks - first - 1) / repeat;
            const auto& step1 = hits[1];
            ASSERT_GE (step1.size(), static_cast<size_t> (repeat + 1));
            EXPECT_NEAR (step1[0] - stepStarts[1], first, 1);
            // Each gap may be off by one block through rounding, so the tolerance grows with k.
            for (int k = 1; k <= repeat; ++k)
                EXPECT_NEAR (step1[static_cast<size_t> (k)] - step1[0], k * spacing, k) << "repeat " << k;
            if (shuffle == 0.0f)
            {
                // Without shuffle the blocks must match exactly. Step 0 is left out because the
                // first pass begins it halfway through.
                for (int t = 1; t < 16; ++t)
                    for (int k = 0; k <= repeat; ++k)
                        EXPECT_EQ (hits[static_cast<size_t> (t)][static_cast<size_t> (k)] - stepStarts[static_cast<size_t> (t)],
                                   86 + k * ((172 - 86 - 1) / repeat))
                            << "step " << t << " hit " << k;
            }
        }
}

// One click a beat for every pattern length and resolution: beats are
// counted on the position, not on the pattern's step numbers.
TEST (SequencerTiming, TheMetronomeClicksOnceABeat)
{
    // The index is what the pattern stores; the steps per beat only label a failure. Index 0 with
    // length 1 makes a pattern of two beats, which must still click twice.
    struct Resolution { int index; double stepsPerBeat; };
    for (const Resolution r : { Resolution { 0, 0.5 }, Resolution { 1, 1.0 }, Resolution { 3, 2.0 },
                                Resolution { 4, 3.0 }, Resolution { 5, 4.0 }, Resolution { 7, 8.0 } })
        for (const int length : { 1, 2, 4, 8, 16 })
        {
            SCOPED_TRACE (testing::Message() << "resolution " << r.stepsPerBeat << " length " << length);
            SequencerHarness h;
            h.patterns.setPatternResolution (0, 0, r.index);
            h.patterns.setPatternLength (0, 0, length);
            h.engine.play (0.0);
            std::vector<double> clicks;
            // A beat lasts about 689.06 blocks, so the run ends just short of beat 7 and should
            // hold the clicks of beats 0 to 6.
            for (int i = 0; i < 689 * 7; ++i)
            {
                h.run();
                bool barStart = false;
                // Asked once after each block, and the position is read at once, so a click is
                // paired with the block that raised it.
                if (h.engine.metronomeTick (barStart))
                    clicks.push_back (h.engine.position());
            }
            const double end = h.engine.position();
            ASSERT_GT (end, 6.0);
            // Beat 0 clicks too, hence the one added to the whole beats passed.
            EXPECT_EQ (clicks.size(), static_cast<size_t> (std::floor (end)) + 1);
            // Each click in the first block at or after its beat.
            for (size_t k = 0; k < clicks.size(); ++k)
            {
                EXPECT_GE (clicks[k], static_cast<double> (k)) << "beat " << k;
                // 0.01 beat is just under seven blocks.
                EXPECT_LT (clicks[k], static_cast<double> (k) + 0.01) << "beat " << k;
            }
        }
}
