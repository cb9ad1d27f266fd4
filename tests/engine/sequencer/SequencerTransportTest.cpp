/*
 * Drives a sequencer engine through a test harness and checks its pattern handling: queued and
 * instant switches, resolution changes, loop windows, stop at the wrap, host jumps, step reports,
 * damaged values, queued lane clears and erase. Each test builds its own harness, places trigs and
 * parameter values, starts the transport, then runs the engine block by block. Results are read
 * from the engine's getters and from the notes, writes and sent messages the harness records. The
 * tests rely on one timing rule: the running step changes half a step before its grid point, while
 * notes, reports and queued changes fall on the grid point itself.
 */
#include "SequencerTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace KORVANE_TAVIK_LOWBREL::test;

namespace
{
// A step at the default tempo and resolution lasts about 172.27 blocks, so whole multiples of this
// constant fall slightly short: 16 * 172 = 2752 blocks against 2756.3 for a full pass. Loops that
// must see the next pass therefore run longer than 16 steps.
constexpr int kBlocksPerStep = 172;

/** The running and played step at every step start within `blocks`. */
std::vector<std::pair<int, int>> stepsPlayed (SequencerHarness& h, int blocks)
{
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < blocks; ++i)
    {
        // Read before the block runs, so the very first call can tell that the engine had not yet
        // entered a block of its step.
        const int before = h.engine.blockInStep();
        h.run();
        // A count of 1 after the run marks the first block of a step. The second condition records
        // the starting step on the first iteration even if its count reads differently.
        if (h.engine.blockInStep() == 1 || (before == 0 && i == 0))
            out.push_back ({ h.engine.currentStep(), h.engine.playedStep() });
    }
    return out;
}
} // namespace

// A switch made while playing is held until step 0 of the next pass. Track 0 has its trig in
// pattern 0 and track 1 in pattern 1, so the track of a note tells which pattern produced it.
TEST (SequencerPatterns, AQueuedSwitchWaitsForTheEndOfThePass)
{
    SequencerHarness h;
    h.trig (0, 0, 100, 0x80, 0, 0, 0);
    h.trig (0, 1, 100, 0x80, 0, 0, 1);
    h.engine.play (0.0);
    h.run (kBlocksPerStep * 5);
    h.engine.selectPattern (1, -1);
    EXPECT_EQ (h.engine.pattern(), 0);
    EXPECT_EQ (h.engine.queuedPattern(), 1);
    // While the switch is only queued, the changed flag must stay down, otherwise a caller would
    // refresh for a pattern that is not playing yet.
    EXPECT_FALSE (h.engine.patternChanged());

    // The rest of the pass plays the old pattern.
    bool reported = false;
    int reportBlock = -1;
    // Five steps have run, so 13 more reach step 18, beyond the wrap at 16. The loop ends at the
    // first report that carries the start flag.
    for (int i = 0; i < kBlocksPerStep * 13 && ! reported; ++i)
    {
        h.run();
        int previous = 0, current = 0;
        bool started = false;
        // Ordinary steps are reported too, with the start flag false; they are consumed here and
        // ignored.
        if (h.engine.pollStepReport (previous, current, started) && started)
        {
            reported = true;
            reportBlock = h.block;
            EXPECT_EQ (current, 0);
        }
    }
    ASSERT_TRUE (reported) << "the new pass reports the pattern start at step 0's grid point";
    // A few spare blocks, because the note and the report may land up to two blocks apart.
    h.run (4);
    EXPECT_EQ (h.engine.pattern(), 1);
    // -1 means that nothing is waiting any more.
    EXPECT_EQ (h.engine.queuedPattern(), -1);
    ASSERT_EQ (h.loopRangeCalls.size(), 1u);
    EXPECT_EQ (h.loopRangeCalls[0], (std::vector<int> { 0, 1, 0 }));
    const auto on = h.notesOn (1);
    ASSERT_EQ (on.size(), 1u);
    // 16 * 172.27 - 1 is 2755.3, so the note may fall between blocks 2753.3 and 2757.3.
    EXPECT_NEAR (on[0].block, 16 * 172.27 - 1, 2.0) << "step 0 of the second pass, on its grid point";
    EXPECT_NEAR (reportBlock - on[0].block, 0, 2);
    EXPECT_EQ (h.notesOn (0).size(), 1u) << "only the first pass played pattern 0";
}

// With parameter 2408 on, a switch during play takes effect inside the call: bank, pattern and
// length change while the step counter carries on.
TEST (SequencerPatterns, SwitchingInstantlyKeepsTheRunningStep)
{
    SequencerHarness h;
    h.parameters.set (2408, 1.0f);
    h.patterns.setPatternLength (2, 1, 32);
    h.engine.play (0.0);
    h.run (kBlocksPerStep * 5);
    const int step = h.engine.currentStep();
    // Drops the writes made so far, so that the indices below refer to the switch alone.
    h.writes.clear();
    h.engine.selectPattern (1, 2);
    EXPECT_EQ (h.engine.pattern(), 1);
    EXPECT_EQ (h.engine.bank(), 2);
    EXPECT_EQ (h.engine.currentStep(), step);
    EXPECT_EQ (h.engine.patternLength(), 32);
    EXPECT_TRUE (h.engine.patternChanged());
    // The bank is written first and silently, then the pattern with the GUI notified, so a view
    // that reacts to the second write finds both values already in place.
    ASSERT_EQ (h.writes.size(), 2u);
    EXPECT_EQ (h.writes[0].id, 2555);
    EXPECT_FALSE (h.writes[0].notifyGui);
    EXPECT_TRUE (h.writes[0].controllerFeedback);
    EXPECT_EQ (h.writes[1].id, 2556);
    EXPECT_TRUE (h.writes[1].notifyGui);

    // Song mode queues even with the preference on.
    h.parameters.set (2566, 1.0f);
    h.engine.selectPattern (4, -1);
    EXPECT_EQ (h.engine.pattern(), 1);
    EXPECT_EQ (h.engine.queuedPattern(), 4);

    // Stopped, every switch is immediate.
    SequencerHarness stopped;
    stopped.engine.selectPattern (7, 1);
    EXPECT_EQ (stopped.engine.pattern(), 7);
    EXPECT_EQ (stopped.engine.bank(), 1);
}

// A new resolution stored during a pass takes hold at step 0's grid point, not at the moment the
// running step wraps. Step 0 therefore has its first half at the old speed and its second half at
// the new one.
TEST (SequencerPatterns, AResolutionChangeAppliesAtStepZerosGridPoint)
{
    SequencerHarness h;
    h.engine.play (0.0);
    h.run (kBlocksPerStep * 4);
    h.patterns.setPatternResolution (0, 0, 7); // 8 steps per beat
    // Until the pass ends the steps straddle nothing at step 0: they run at 4.
    int wrapBlock = -1;
    // The wrap comes at about 15.5 steps; 4 steps have run and up to 14 more follow, which is
    // enough to meet it.
    for (int i = 0; i < kBlocksPerStep * 14 && wrapBlock < 0; ++i)
    {
        h.run();
        // The harness counter already points past the block just run, hence the subtraction of 1
        // to get that block's index.
        if (h.engine.currentStep() == 0 && h.engine.blockInStep() == 1)
            wrapBlock = h.block - 1;
        else
            EXPECT_EQ (h.engine.resolution(), 4.0);
    }
    ASSERT_GE (wrapBlock, 0);
    EXPECT_EQ (h.engine.resolution(), 4.0) << "not before the grid point";
    // Half a step at each resolution: 86 + 43 blocks.
    EXPECT_EQ (h.engine.blocksPerStep(), static_cast<int> (172.27 / 2 + 172.27 / 4));

    int changeBlock = -1;
    int nextStart = -1;
    // 400 blocks leave ample room for the 129 that step 0 lasts.
    for (int i = 0; i < 400 && nextStart < 0; ++i)
    {
        h.run();
        if (changeBlock < 0 && h.engine.resolution() == 8.0)
            changeBlock = h.block - 1;
        if (h.engine.blockInStep() == 1)
            nextStart = h.block - 1;
    }
    // From wrap to grid point is half an old step, 172.27 / 2 = 86.1 blocks; from there to step 1
    // is half a new one, 172.27 / 4 = 43.1.
    EXPECT_NEAR (changeBlock - wrapBlock, 86, 1);
    EXPECT_NEAR (nextStart - changeBlock, 43, 1);
    EXPECT_EQ (h.engine.currentStep(), 1);
}

// The running step goes on through all 16 steps while the played step is folded into the loop
// window. Each of the first four steps triggers its own track, so silence on tracks 2 and 3 shows
// that steps 2 and 3 were never played.
TEST (SequencerPatterns, ALoopWindowOfTwoStepsPlaysZeroOneZeroOne)
{
    SequencerHarness h;
    h.parameters.set (105, 1.0f);
    h.parameters.set (106, 0.5f);
    h.parameters.set (2562, 4.0f);
    for (int t = 0; t < 4; ++t)
        h.trig (t, t, 100);
    h.engine.play (0.0);
    const auto steps = stepsPlayed (h, kBlocksPerStep * 16 + 100);
    ASSERT_GE (steps.size(), 16u);
    for (const auto& [running, played] : steps)
        EXPECT_EQ (played, running % 2) << "running step " << running;
    EXPECT_EQ (h.engine.loopStart(), 0);
    EXPECT_FALSE (h.notesOn (0).empty());
    EXPECT_FALSE (h.notesOn (1).empty());
    EXPECT_TRUE (h.notesOn (2).empty());
    EXPECT_TRUE (h.notesOn (3).empty());

    // The loop position moves the window.
    SequencerHarness moved;
    moved.parameters.set (105, 1.0f);
    moved.parameters.set (106, 0.5f);
    moved.parameters.set (2562, 4.0f);
    moved.parameters.set (108, 0.5f);
    moved.engine.play (0.0);
    const auto movedSteps = stepsPlayed (moved, kBlocksPerStep * 8);
    // size 2, q = 16 / 2 - 1 = 7, start = 2 * 7 * 0.5 = 7.
    EXPECT_EQ (moved.engine.loopStart(), 7);
    for (const auto& [running, played] : movedSteps)
    {
        // Distance from the window start, wrapped into 0 to 15. The extra + 16 is needed because %
        // keeps the sign in C++: running step 0 gives -7, then 9, which is odd, so step 8 is
        // played. Running step 7 gives 0 and plays step 7.
        const int d = ((running - 7) % 16 + 16) % 16;
        EXPECT_EQ (played, (d % 2 + 7) % 16) << "running step " << running;
    }
}

// The engine freezes when the running step wraps to 0, about 15.5 steps in or block 2670. Step 15
// has sounded by then at about block 2584, while step 0 of the next pass, due near block 2756, has
// not.
TEST (SequencerPatterns, StopAtPatternEndStopsExactlyAtTheWrap)
{
    SequencerHarness h;
    h.trig (0, 0, 100);
    h.trig (15, 1, 100);
    h.engine.setStopAtPatternEnd (true);
    h.engine.rewind();
    h.engine.togglePlay();
    h.run (kBlocksPerStep * 16);
    EXPECT_TRUE (h.engine.stoppedAtPatternEnd());
    EXPECT_EQ (h.notesOn (0).size(), 1u) << "step 0 of the first pass only";
    EXPECT_EQ (h.notesOn (1).size(), 1u);
    // Position and message count are kept for the comparison after four more steps, which would
    // have covered the second step 0 if the engine were still moving.
    const double position = h.engine.position();
    const size_t sent = h.sent.size();
    h.parameters.set (3246, 1.1f); // not even the tempo runs
    h.run (kBlocksPerStep * 4);
    EXPECT_EQ (h.engine.position(), position);
    EXPECT_EQ (h.sent.size(), sent);
    EXPECT_TRUE (h.writes.empty() || h.writes.back().id != 3246);
    EXPECT_EQ (h.engine.currentStep(), 0);

    // Lowering the flag is enough to continue; no new play call is needed.
    h.engine.setStopAtPatternEnd (false);
    h.run();
    EXPECT_GT (h.engine.position(), position);
}

// A host position is taken over exactly for one block, after which normal advance resumes. Jumping
// back to an earlier pass must also pull the pattern origin back, or the step would be computed
// from a start that lies ahead of the position.
TEST (SequencerPatterns, AHostJumpAppliesWithoutSwingAndMovesTheOriginBack)
{
    SequencerHarness h;
    h.engine.play (0.0);
    h.run (kBlocksPerStep * 20); // into the second pass
    // At 4 steps per beat a pass is 4 beats, so 20 steps end near beat 5, inside the second pass.
    EXPECT_GT (h.engine.patternOrigin(), 3.0);

    h.engine.syncToPosition (1.25);
    h.run();
    EXPECT_EQ (h.engine.position(), 1.25) << "the jump block takes the host position as is";
    EXPECT_EQ (h.engine.patternOrigin(), 0.0) << "trunc (1.25 - (1 mod 16))";
    h.run();
    EXPECT_GT (h.engine.position(), 1.25);

    // With swing lagging, the jump keeps the lag and that block has no swing.
    SequencerHarness swung;
    swung.setShuffle (0.5f);
    swung.engine.play (0.0);
    swung.run (100);
    // Swing holds the played position behind the straight one; this difference is the lag the jump
    // has to preserve.
    const double lag = swung.engine.straightPosition() - swung.engine.position();
    ASSERT_GT (lag, 0.01);
    swung.engine.syncToPosition (2.0);
    swung.run();
    // The straight position lands on 2.0 exactly and the played one stays behind it by the old
    // lag. The tolerance covers rounding in the subtraction.
    EXPECT_NEAR (swung.engine.position(), 2.0 - lag, 1e-9);
    EXPECT_EQ (swung.engine.straightPosition(), 2.0);
}

// Position zero has two meanings. During play it restarts the pattern without leaving the playing
// state; from pause it ends in the stopped state.
TEST (SequencerPatterns, HostPositionZeroRewindsWhilePlayingAndStopsOtherwise)
{
    SequencerHarness h;
    h.trig (0, 0, 100);
    h.engine.play (0.0);
    h.run (kBlocksPerStep * 3);
    EXPECT_EQ (h.notesOn (0).size(), 1u);
    h.engine.syncToPosition (0.0);
    EXPECT_EQ (h.engine.transportState(), SequencerEngine::kPlaying);
    h.run();
    EXPECT_EQ (h.engine.currentStep(), 0);
    EXPECT_EQ (h.notesOn (0).size(), 2u) << "the rewind plays step 0 again at once";

    h.engine.pause();
    h.run (5);
    h.engine.syncToPosition (0.0);
    EXPECT_EQ (h.engine.transportState(), SequencerEngine::kStopped);
}

TEST (SequencerPatterns, TransportStates)
{
    SequencerHarness h;
    EXPECT_EQ (h.engine.transportState(), SequencerEngine::kStopped);
    h.engine.togglePlay();
    EXPECT_EQ (h.engine.transportState(), SequencerEngine::kPlaying);
    h.run (kBlocksPerStep * 2);
    const double position = h.engine.position();
    h.engine.togglePlay();
    EXPECT_EQ (h.engine.transportState(), SequencerEngine::kPaused);
    h.run (50);
    EXPECT_EQ (h.engine.position(), position) << "paused keeps the position";
    // A negative position resumes from where the pause left off. A restart from 0 could not pass
    // the two-step position within the single block run next.
    h.engine.play (-1.0);
    h.run();
    EXPECT_GT (h.engine.position(), position);
    h.engine.stop();
    h.run();
    EXPECT_EQ (h.engine.position(), 0.0);
    EXPECT_EQ (h.engine.currentStep(), 0);
}

// The shared globals hold both positions as floats, so the engine's doubles are narrowed before
// comparison. Shuffle can pull the two apart, which lets a mix-up of the fields show.
TEST (SequencerPatterns, ThePlayAndStraightPositionsArePublished)
{
    SequencerHarness h;
    h.setShuffle (0.3f);
    h.engine.play (0.0);
    h.run (300);
    EXPECT_FLOAT_EQ (*h.globals.playPositionField(), static_cast<float> (h.engine.position()));
    EXPECT_FLOAT_EQ (*h.globals.straightPositionField(), static_cast<float> (h.engine.straightPosition()));
    EXPECT_EQ (*h.globals.settingByteA(), 4);
    EXPECT_EQ (*h.globals.settingByteB(), 16);
}

// Polls after every block, so each step yields one report. Consecutive reports must advance by one
// modulo 16, which rules out both repeats and gaps.
TEST (SequencerPatterns, StepReportsFireOncePerStepAtItsGridPoint)
{
    SequencerHarness h;
    h.engine.play (0.0);
    std::vector<int> reported;
    int beats = 0;
    for (int i = 0; i < kBlocksPerStep * 16 + 200; ++i)
    {
        h.run();
        int previous = 0, current = 0;
        bool started = false;
        if (h.engine.pollStepReport (previous, current, started))
        {
            reported.push_back (current);
            // Holds at the wrap as well: step 0 comes with -1 as its predecessor, not 15.
            EXPECT_EQ (previous, current - 1);
        }
        bool slow = false;
        if (h.engine.metronomeTick (slow))
            ++beats;
    }
    ASSERT_GE (reported.size(), 16u);
    for (size_t i = 1; i < reported.size(); ++i)
        EXPECT_EQ (reported[i], (reported[i - 1] + 1) % 16);
    // Four beats a pass at resolution 4, the first on step 0.
    EXPECT_GE (beats, 4);
    EXPECT_LE (beats, 5);
}

// Stored patterns and parameters may hold anything, so the engine has to limit them when it reads
// them rather than count on the writer.
TEST (SequencerPatterns, DamagedStoredValuesStayInsideTheMemory)
{
    SequencerHarness h;
    // Pattern 0: length 0 and a resolution beyond the table, stored as given.
    h.patterns.setPatternLength (0, 0, 0);
    h.patterns.setPatternResolution (0, 0, 200);
    h.trig (0, 0, 100, 0x80, 200);
    h.parameters.set (2555, 9.0f);
    h.parameters.set (2556, -4.0f);
    // Attaching makes the engine take bank and pattern from the parameters, here 9 and -4.
    h.engine.attachKernel (&h.parameters);
    EXPECT_LE (h.engine.bank(), 3);
    EXPECT_LE (h.engine.pattern(), 15);

    h.parameters.set (2555, 0.0f);
    h.parameters.set (2556, 0.0f);
    h.engine.attachKernel (&h.parameters);
    // A length of 0 is raised to 1, since a pass needs at least one step to wrap on. With one step
    // the counter stays at 0 however long it runs.
    h.engine.setLength (0.0f);
    EXPECT_EQ (h.engine.patternLength(), 1);
    h.engine.play (0.0);
    h.run (2000);
    EXPECT_EQ (h.engine.patternLength(), 1);
    EXPECT_EQ (h.engine.currentStep(), 0);
    // The repeat byte 200 plays the first hit and nine repeats at most.
    EXPECT_EQ (h.engine.trackState (0).repeatCount, 9);
    EXPECT_FALSE (h.notesOn (0).empty());

    // Out-of-range requests and positions never leave the memory.
    h.engine.selectPattern (200, 100);
    h.engine.syncToPosition (-5.0);
    // At 4 steps per beat this position is 4e12 steps, far beyond a 32-bit integer.
    h.engine.syncToPosition (1.0e12);
    h.run (10);
    h.engine.recordAutomation (191, 0.5f);
    EXPECT_FALSE (h.engine.isLaneFlagSet (99, 0));
    EXPECT_FALSE (h.engine.isLaneFlagSet (0, 99));
}

// Queued ids are applied together at the start of a pass, each setting its parameter back to 1.
// The call returns the number of entries held, and a full list ignores further requests.
TEST (SequencerPatterns, TheClearListSwitchesLanesBackOnAtThePassStart)
{
    SequencerHarness h;
    EXPECT_EQ (h.engine.queueAutomationClear (1751), 1u);
    EXPECT_EQ (h.engine.queueAutomationClear (5000), 2u); // skipped when applied
    // The same id is queued repeatedly; every request takes an entry, so this fills the list.
    for (int i = 2; i < SequencerEngine::kClearListSize; ++i)
        h.engine.queueAutomationClear (1752);
    EXPECT_EQ (h.engine.queueAutomationClear (1753), static_cast<uint32_t> (SequencerEngine::kClearListSize))
        << "dropped when full";
    // Starts from 0 so that the 1 read at the end can only come from the clear.
    h.parameters.set (1751, 0.0f);
    h.engine.play (0.0);
    h.run();
    int writes1751 = 0, writes5000 = 0, writes1753 = 0;
    for (const auto& w : h.writes)
    {
        writes1751 += w.id == 1751;
        writes5000 += w.id == 5000;
        writes1753 += w.id == 1753;
    }
    EXPECT_EQ (writes1751, 1);
    EXPECT_EQ (writes5000, 0);
    EXPECT_EQ (writes1753, 0);
    EXPECT_EQ (h.parameters.values[1751], 1.0f);
    EXPECT_EQ (h.engine.queueAutomationClear (1751), 1u) << "the list is empty again";
}

// Erase removes a trig before it can sound, and only as the playhead gets there. After four steps
// the first trig is gone and step 15 still holds its velocity; once the flags are cleared, the
// steps not yet reached play again.
TEST (SequencerPatterns, EraseWhilePlayingClearsTheStepsAsTheyPass)
{
    SequencerHarness h;
    for (int s = 0; s < 16; ++s)
        h.trig (s, 2, 100);
    h.engine.setEraseWhilePlaying (2, true);
    h.engine.play (0.0);
    h.run (kBlocksPerStep * 4);
    EXPECT_TRUE (h.notesOn (2).empty());
    EXPECT_EQ (h.patterns.getStepTrig (0, 0, 0, 2), 0);
    EXPECT_EQ (h.patterns.getStepTrig (0, 0, 15, 2), 100);
    h.engine.clearEraseFlags();
    h.run (kBlocksPerStep * 2);
    EXPECT_FALSE (h.notesOn (2).empty());
}
