// Erase, copy and the recording pass: one undo restores the whole memory.

#include "SequencerUndoSupport.h"

#include "engine/sequencer/QMXPatternEditPath.h"
#include "engine/sequencer/QMXPatternInfoCopier.h"
#include "engine/sequencer/QMXPatternMemoryEdits.h"

#include <thread>

namespace
{
using namespace sequencer_undo_test;
using Edits = QMXPatternMemoryEdits;
using Lanes = std::vector<std::pair<int, int>>;

// Size of the buffer that one whole pattern record, header included, is read into.
constexpr size_t kPatternBytes = QMXPatternRecallInfoReader::kPatternStride;

// Starts every test with bank 1, pattern 2 (B3) as the current pattern. The last constructor
// argument of the edits is null here, where the recording tests pass a copier: erase and copy run
// without a snapshot.
struct PatternMemoryEdits : SequencerUndoFixture
{
    Edits edits { perform(), &hub, &notices, &memory, nullptr };

    void SetUp() override
    {
        // The base fixture is set up before the pattern choice and the memory writes, which build
        // on it. One test below calls this method again for each of its cases, so it has to stand
        // being repeated.
        SequencerUndoFixture::SetUp();
        setCurrentPattern (1, 2);
        // Track 3 holds a trig and lane 27, track 4 lane 0, in B3; B6 and A1 hold trigs.
        memory.setStepTrig (1, 2, 0, 3, 100);
        // The argument order changes here: lane calls take the track before the step (track 3,
        // step 4), while setStepTrig takes the step before the track (step 0, track 3).
        memory.setLaneValue (1, 2, 3, 4, 27, 0, 0.5f);
        // The mask is written separately from the lane value, one bit to a lane: bit 27 for lane
        // 27, and plain 1 for lane 0 below. The 64-bit cast keeps the shift as wide as the mask.
        memory.updateStepLaneMask (1, 2, 3, 4, uint64_t (1) << 27, 0.5f);
        memory.setLaneValue (1, 2, 4, 8, 0, 1, 0.25f);
        memory.updateStepLaneMask (1, 2, 4, 8, 1, 0.25f);
        memory.setStepTrig (1, 5, 1, 0, 90);
        memory.setStepTrig (0, 0, 2, 6, 80);
    }

    /** Steps of a pattern, without its header's modified flag. */
    std::vector<uint8_t> steps (int bank, int pattern) const
    {
        // Records are numbered flat, sixteen to a bank, so B3 is 1 * 16 + 2 = 18. The whole header
        // is cut off afterwards because a copy marks its target as modified, which would make
        // equal steps compare unequal.
        std::vector<uint8_t> record (kPatternBytes);
        memory.readRecord (bank * 16 + pattern, record.data());
        return { record.begin() + PatternOffset::kHeaderBytes, record.end() };
    }
};

TEST_F (PatternMemoryEdits, ErasePadReportsItsLanesAndOneUndoRestoresTheWholeMemory)
{
    const auto before = image();
    ASSERT_TRUE (edits.erase (Edits::kErasePad, 3));
    EXPECT_EQ (memory.getStepTrig (1, 2, 0, 3), 0);
    EXPECT_FALSE (memory.trackHasContent (1, 2, 3, 27));
    EXPECT_TRUE (memory.trackHasContent (1, 2, 4, 0)) << "other tracks stay";
    // Each pair is track and lane. Pad indices count from zero, so index 3 clears track 3 and is
    // described as Pad 4.
    EXPECT_EQ (notices.lanes, (Lanes { { 3, 27 } }));
    EXPECT_EQ (manager.getUndoDescription(), "Erase Pad 4");

    ASSERT_TRUE (history.undo());
    EXPECT_TRUE (memoryEquals (before));
    EXPECT_EQ (hub.patternNotices.back(), (std::pair<int, int> { 16, 39 })) << "the engine re-reads everything";
    EXPECT_EQ (hub.texts.back().text, "Undo\nErase Pad 4");
    ASSERT_TRUE (history.redo());
    EXPECT_EQ (memory.getStepTrig (1, 2, 0, 3), 0);
}

TEST_F (PatternMemoryEdits, EraseOfPatternBankAndMotionLaneIsDescribedAndReportsOnlyWhatPlays)
{
    hub.names[191] = "Cutoff 1";
    // Ties motion index 191 to track 4, lane 0, which is why erasing that motion lane is expected
    // to report { 4, 0 }.
    notices.trackParameters[191] = { 4, 0 };
    // A pattern index counts within the current bank, so 5 means B6. Lanes are expected only where
    // the erase reaches the current pattern B3: erasing B6 or bank A reports none, while B3 or
    // bank B reports both of its lanes.
    const struct { int what, index; const char* description; Lanes lanes; } cases[] = {
        { Edits::kErasePattern, 5, "Erase Pattern B6", {} },
        { Edits::kErasePattern, 2, "Erase Pattern B3", { { 3, 27 }, { 4, 0 } } },
        { Edits::kEraseBank, 0, "Erase Bank A", {} },
        { Edits::kEraseBank, 1, "Erase Bank B", { { 3, 27 }, { 4, 0 } } },
        { Edits::kEraseMotionLane, 191, "Erase Motion Cutoff 1", { { 4, 0 } } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        SetUp();
        const auto before = image();
        // Drops what the setup and the previous case's erase and undo may have reported, so the
        // comparison sees this erase alone.
        notices.lanes.clear();
        ASSERT_TRUE (edits.erase (c.what, c.index));
        EXPECT_EQ (manager.getUndoDescription(), c.description);
        EXPECT_EQ (notices.lanes, c.lanes);
        EXPECT_FALSE (memoryEquals (before));
        ASSERT_TRUE (history.undo());
        EXPECT_TRUE (memoryEquals (before));
    }
    EXPECT_FALSE (memory.isPatternEmpty (1, 5));
    // Redoes the last case, the motion erase, whose undo the loop ended with.
    ASSERT_TRUE (history.redo());
    EXPECT_FALSE (memory.trackHasContent (1, 2, 4, 0)) << "the motion erase takes only its lane";
    EXPECT_TRUE (memory.trackHasContent (1, 2, 3, 27));
}

TEST_F (PatternMemoryEdits, EraseOfUnknownKindOrIndexRecordsNothing)
{
    const auto before = image();
    // Kinds 0 and 5 lie outside the known ones. The indices step just past their ranges, such as
    // pad 16 after 0 to 15 and bank 4 after 0 to 3, or go below zero.
    const std::pair<int, int> cases[] = { { 0, 1 }, { 5, 1 }, { Edits::kErasePad, 16 }, { Edits::kErasePattern, -1 },
                                          { Edits::kEraseBank, 4 }, { Edits::kEraseMotionLane, 3000 } };
    for (const auto& [what, index] : cases)
        EXPECT_FALSE (edits.erase (what, index)) << what << " " << index;
    EXPECT_TRUE (memoryEquals (before));
    EXPECT_FALSE (manager.canUndo());
}

TEST_F (PatternMemoryEdits, CopyBankBToCAndUndoRestoresTheMemory)
{
    const auto before = image();
    // The eight numbers are four pairs of kind and index: 3 selects a bank, 2 a pattern, and 0
    // with -1 fills an unused place. This reads as bank 1, then bank 2.
    ASSERT_TRUE (edits.copy ({ 3, 1, 3, 2, 0, -1, 0, -1 }));
    for (int p = 0; p < 16; ++p)
        ASSERT_EQ (steps (2, p), steps (1, p)) << p;
    EXPECT_TRUE (memory.isPatternModified (2, 2));
    EXPECT_EQ (manager.getUndoDescription(), "Copy Bank B to C");
    ASSERT_TRUE (history.undo());
    EXPECT_TRUE (memoryEquals (before));
}

TEST_F (PatternMemoryEdits, CopyOfAPatternFollowsTheCompleteSelections)
{
    // A pattern with no bank before it takes the current bank as source, so { 2, 2, 2, 4 } is B3
    // to B5. A target without a bank stays in the source's bank: { 3, 0, 2, 0, 2, 7 } goes from A1
    // to A8 although bank B is current.
    const struct { int32_t pairs[8]; const char* description; int fromBank, fromPattern, toBank, toPattern; } cases[] = {
        { { 2, 2, 2, 4, 0, -1, 0, -1 }, "Copy Pattern B3 to B5", 1, 2, 1, 4 },
        { { 2, 5, 3, 0, 2, 9, 0, -1 }, "Copy Pattern B6 to A10", 1, 5, 0, 9 },
        { { 3, 0, 2, 0, 2, 7, 0, -1 }, "Copy Pattern A1 to A8", 0, 0, 0, 7 },
        { { 3, 1, 2, 2, 3, 3, 2, 15 }, "Copy Pattern B3 to D16", 1, 2, 3, 15 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        ASSERT_TRUE (edits.copy (c.pairs));
        EXPECT_EQ (manager.getUndoDescription(), c.description);
        EXPECT_EQ (steps (c.toBank, c.toPattern), steps (c.fromBank, c.fromPattern));
        ASSERT_TRUE (history.undo());
        // None of the four targets is filled by the setup, so being empty again means the undo
        // took the copy back.
        EXPECT_TRUE (memory.isPatternEmpty (c.toBank, c.toPattern));
    }
}

TEST_F (PatternMemoryEdits, IncompleteOrOutOfRangeSelectionsCopyNothingButRecordCopy)
{
    const int32_t cases[][8] = {
        { 2, 5, 3, 1, 1, 0, 0, -1 },    // pattern, bank, then no pattern
        { 2, 5, 0, -1, 0, -1, 0, -1 },  // a pattern alone
        { 3, 1, 2, 2, 0, -1, 0, -1 },   // bank, pattern, then nothing
        { 3, 1, 3, 4, 0, -1, 0, -1 },   // no bank E
        { 2, 16, 2, 1, 0, -1, 0, -1 },  // no pattern 17
    };
    const auto before = image();
    for (const auto& pairs : cases)
    {
        EXPECT_FALSE (edits.copy (pairs));
        // The refused copy still leaves an undo entry, whose description stops after the verb
        // because there is no source or target to name.
        EXPECT_EQ (manager.getUndoDescription(), "Copy ");
    }
    EXPECT_TRUE (memoryEquals (before));
    // Five refusals do not pile up in one transaction; the current one holds a single action.
    EXPECT_EQ (manager.getNumActionsInCurrentTransaction(), 1);
    ASSERT_TRUE (history.undo());
}

//==============================================================================
struct RecordingPass : SequencerUndoFixture
{
    // Declared before the edits, which take its address, so it is constructed first and destroyed
    // last.
    QMXPatternInfoCopier copier;
    Edits edits { perform(), &hub, &notices, &memory, &copier };

    /** A request served in full and then held, so the next one waits. */
    const QMXPatternRecallInfoReader* holdSnapshot()
    {
        copier.request (&memory);
        // Waits up to five seconds and returns null if no snapshot came. After a non-null result
        // the caller must call releaseSnapshot, or later requests stay pending.
        return copier.acquireSnapshot (5000);
    }

    void waitUntilServed()
    {
        // Polls for about five seconds at most. The assertion below ends only this helper on
        // failure; the calling test carries on.
        for (int i = 0; i < 500 && copier.isSnapshotPending(); ++i)
            juce::Thread::sleep (10);
        ASSERT_FALSE (copier.isSnapshotPending());
    }
};

TEST_F (RecordingPass, OneUndoRestoresTheMemoryAsItWasBeforeThePass)
{
    memory.setStepTrig (0, 0, 0, 0, 70);
    const auto before = image();
    copier.request (&memory);
    // The copy must be finished before the memory is written, or the snapshot could already
    // contain the pass it is meant to undo.
    waitUntilServed();
    memory.setStepTrig (0, 0, 4, 0, 100);   // the pass records
    memory.setStepTrig (0, 0, 0, 0, 0);

    edits.recordingPassStarted();
    EXPECT_FALSE (edits.isWaitingForSnapshot());
    EXPECT_EQ (manager.getUndoDescription(), "Record Session");
    ASSERT_TRUE (history.undo());
    EXPECT_TRUE (memoryEquals (before));
    // Had the pass kept its snapshot, this new request would stay pending and the acquire would
    // time out with null.
    EXPECT_NE (holdSnapshot(), nullptr) << "the snapshot was released for the next pass";
    copier.releaseSnapshot();
}

TEST_F (RecordingPass, WaitingForTheSnapshotReturnsAtOnceAndTheTimerRecordsIt)
{
    // Holding the first snapshot keeps the second request pending, so the pass is certain to start
    // without one ready.
    ASSERT_NE (holdSnapshot(), nullptr);
    copier.request (&memory);
    ASSERT_TRUE (copier.isSnapshotPending());

    // The copy can run once the hold ends, well after a call that waits
    // for nothing has returned.
    std::thread release ([this] {
        juce::Thread::sleep (300);
        copier.releaseSnapshot();
    });
    edits.recordingPassStarted();
    // Both states are sampled before the join, so they show how the call left things rather than
    // what followed the release.
    const bool recordedInTheCall = manager.canUndo();
    const bool waiting = edits.isWaitingForSnapshot();
    release.join();
    EXPECT_FALSE (recordedInTheCall) << "the call waited for the copy";
    EXPECT_TRUE (waiting);

    // The message loop has to run here, since JUCE delivers timer callbacks on the message thread.
    EXPECT_TRUE (undo_test::pumpUntil ([this] { return manager.canUndo(); }));
    EXPECT_EQ (manager.getUndoDescription(), "Record Session");
    EXPECT_FALSE (edits.isWaitingForSnapshot());
}

TEST_F (RecordingPass, NoSnapshotWithinTenPollsRecordsNothing)
{
    ASSERT_NE (holdSnapshot(), nullptr);
    copier.request (&memory);
    edits.recordingPassStarted();
    // The snapshot stays held throughout, so every poll comes up empty and the waiting ends by
    // giving up.
    EXPECT_TRUE (undo_test::pumpUntil ([this] { return ! edits.isWaitingForSnapshot(); }));
    copier.releaseSnapshot();
    waitUntilServed();
    // Gives a timer that was still running the chance to pick up the snapshot that is now ready,
    // so the check below means something.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (250);
    EXPECT_FALSE (manager.canUndo()) << "a late snapshot starts no action";
}

} // namespace

// Given the engine's edit path, erase and copy write through it, and so do
// their undo and redo (a changed record a piece): nothing plays here, so it
// applies every piece at once (a bank a pattern a piece).
TEST_F (PatternMemoryEdits, EraseAndCopyAndTheirUndoWriteThroughTheEditPathWhenGivenOne)
{
    QMXPatternEditPath path;
    path.setMemory (&memory);
    edits.setEditPath (&path);
    const auto before = image();
    ASSERT_TRUE (edits.erase (Edits::kEraseBank, 1));
    // One piece for each of the sixteen patterns, including the empty ones; undo and redo below
    // write only the records that changed.
    EXPECT_EQ (path.piecesAppliedDirectly(), 16u);
    EXPECT_EQ (memory.getStepTrig (1, 5, 1, 0), 0);

    const int32_t pairs[8] = { 2, 0, 3, 2, 2, 7, 0, 0 };
    // Makes bank A current, so the leading pair { 2, 0 } means A1. The next two pairs name bank 2
    // and pattern 7, which is C8.
    setCurrentPattern (0, 0);
    ASSERT_TRUE (edits.copy (pairs));
    EXPECT_EQ (path.piecesAppliedDirectly(), 17u);
    EXPECT_EQ (memory.getStepTrig (2, 7, 2, 6), 80) << "A1 onto C8";

    ASSERT_TRUE (history.undo());
    EXPECT_EQ (path.piecesAppliedDirectly(), 18u) << "C8 alone changes back";
    ASSERT_TRUE (history.undo());
    EXPECT_EQ (path.piecesAppliedDirectly(), 20u) << "B3 and B6, the only patterns of bank B the erase changed";
    EXPECT_TRUE (memoryEquals (before));
    ASSERT_TRUE (history.redo());
    // After two undos the first redo is the erase, not the copy: B3 and B6 again, taking the count
    // from 20 to 22.
    EXPECT_EQ (path.piecesAppliedDirectly(), 22u);
    EXPECT_EQ (memory.getStepTrig (1, 5, 1, 0), 0);
}
