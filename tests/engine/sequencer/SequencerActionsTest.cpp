// Pattern, song and song edit actions: what perform, undo and redo write,
// show and report.

#include "SequencerUndoSupport.h"

#include "engine/sequencer/QMXSequencerActions.h"

#include <array>
#include <limits>

namespace
{
using namespace sequencer_undo_test;
using Action = QMXPatternAction;

// The mark of a lane quarter without a value. It lies outside 0 to 1, so writing it also clears
// the lane's bit in the step's mask, as the tests below check.
constexpr float kNoValue = -2.0f;

// Every action made here edits bank 1, pattern 2, step 5 and, for lane kinds, quarter 2. The
// assertions read those same coordinates back, so a change in make() has to be followed in all of
// them.
struct PatternActions : SequencerUndoFixture
{
    // Builds an action without performing it. The values are packed words: byteValue() for byte
    // kinds and floatValue() for lane kinds, and the caller has to pick the one that fits. Tests
    // either drive the action by hand or release() it to the history, which then owns it.
    std::unique_ptr<Action> make (int kind, uint32_t newValue, uint32_t oldValue, int track = 3)
    {
        return std::make_unique<Action> (kind, 1, 2, 5, track, newValue, oldValue, &memory, &hub, 2, &notices);
    }
};

TEST_F (PatternActions, TrigEditShowsNoTextFirstThenUndoAndRedoTextsWithTheFlag)
{
    // The first run through the history is the edit itself: it writes the memory and tells the
    // track, but shows no text. Only the later undo and redo add texts.
    history.performUndoableAction (make (Action::kTrig, Action::byteValue (100), Action::byteValue (0)).release());
    EXPECT_EQ (memory.getStepTrig (1, 2, 5, 3), 100);
    EXPECT_TRUE (hub.texts.empty());
    EXPECT_EQ (hub.trackChanged, std::vector<int> { 3 }) << "the views still hear of the track";
    EXPECT_EQ (manager.getUndoDescription(), "Set trig");

    ASSERT_TRUE (history.undo());
    EXPECT_EQ (memory.getStepTrig (1, 2, 5, 3), 0);
    ASSERT_EQ (hub.texts.size(), 1u);
    EXPECT_EQ (hub.texts[0].text, "Undo Set trig");
    EXPECT_EQ (hub.texts[0].flags, (std::array<uint8_t, 4> { 1, 1, 0, 0 }));

    ASSERT_TRUE (history.redo());
    EXPECT_EQ (memory.getStepTrig (1, 2, 5, 3), 100);
    EXPECT_EQ (hub.texts.back().text, "Redo Set trig");
    // One entry each for the edit, the undo and the redo.
    EXPECT_EQ (hub.trackChanged, (std::vector<int> { 3, 3, 3 }));
    EXPECT_TRUE (notices.lanes.empty()) << "a trig is no automation lane";

    // Without an editor only the controller hears of it.
    hub.editor = false;
    // The undo still succeeds, but the list of track changes stays at the three entries gathered
    // while the editor was there.
    ASSERT_TRUE (history.undo());
    EXPECT_EQ (hub.trackChanged.size(), 3u);
}

TEST_F (PatternActions, AutomationKindsWriteTheirLaneAndReportItOnlyOnUndoAndRedo)
{
    // Within a run of kinds the lane advances with the kind: kParam1 is lane 6, so kParam1 + 5 is
    // lane 11, and kFx1Param + 11 is lane 12 + 11 = 23. The rows take the ends of the runs, where
    // an offset wrong by one would show.
    const struct { int kind; int lane; const char* description; } cases[] = {
        { Action::kCutoff, 0, "Set automation cutoff" },
        { Action::kResonance, 1, "Set automation resonance" },
        { Action::kVolume, 2, "Set automation volume" },
        { Action::kPan, 3, "Set automation pan" },
        { Action::kAux1Send, 4, "Set automation aux1 send" },
        { Action::kAux2Send, 5, "Set automation aux2 send" },
        { Action::kParam1, 6, "Set automation param1" },
        { Action::kParam1 + 5, 11, "Set automation param6" },
        { Action::kFx1Param, 12, "Set automation fx1 param" },
        { Action::kFx1Param + 11, 23, "Set automation fx1 param" },
        { Action::kFx2Param, 24, "Set automation fx2 param" },
        { 34, 27, "Set automation fx2 param" },
        { Action::kLastKind, 35, "Set automation fx2 param" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.kind);
        notices.lanes.clear();
        // Performed and undone by hand, without the history, so the action itself has to remember
        // whether its next perform is a first edit or a redo.
        auto action = make (c.kind, Action::floatValue (0.75f), Action::floatValue (kNoValue), 7);
        EXPECT_EQ (action->getDescription(), c.description);
        EXPECT_FALSE (action->isPlainEdit());
        EXPECT_EQ (action->trackIndex(), 7);

        ASSERT_TRUE (action->perform());
        EXPECT_FLOAT_EQ (memory.getLaneValue (1, 2, 7, 5, c.lane, 2), 0.75f);
        // The whole mask is compared, so no other lane may be marked on the step: volume, lane 2,
        // gives exactly 4. The shift needs 64 bits because the lanes go up to 35.
        EXPECT_EQ (memory.getStepLaneMask (1, 2, 7, 5), uint64_t (1) << c.lane);
        EXPECT_TRUE (notices.lanes.empty()) << "the first perform is the edit itself";

        ASSERT_TRUE (action->undo());
        EXPECT_FLOAT_EQ (memory.getLaneValue (1, 2, 7, 5, c.lane, 2), kNoValue);
        EXPECT_EQ (memory.getStepLaneMask (1, 2, 7, 5), 0u) << "the lane holds no value any more";
        // This perform follows an undo, so it counts as a redo and reports the lane. Together with
        // the undo that makes the two equal notices expected below.
        ASSERT_TRUE (action->perform());
        EXPECT_EQ (memory.getStepLaneMask (1, 2, 7, 5), uint64_t (1) << c.lane);
        EXPECT_EQ (notices.lanes, (std::vector<std::pair<int, int>> { { 7, c.lane }, { 7, c.lane } }));
        // Leaves the step's mask empty again. Without this the next row would find this lane's bit
        // beside its own and fail the comparison of the whole mask.
        ASSERT_TRUE (action->undo());
    }
}

TEST_F (PatternActions, AutomationValueOutsideZeroToOneIsStoredAsNoValue)
{
    // NaN is in the list because every ordered comparison with it is false: a check that only
    // rejects values below 0 or above 1 would let it through.
    for (float bad : { std::numeric_limits<float>::quiet_NaN(), 1.5f, -0.5f })
    {
        // Gives lane 0 a real value and its mask bit (1 << 0) first, so the assertions can tell a
        // value that was cleared from one that was never there.
        memory.setLaneValue (1, 2, 3, 5, 0, 2, 0.3f);
        memory.updateStepLaneMask (1, 2, 3, 5, 1, 0.3f);
        auto action = make (Action::kCutoff, Action::floatValue (bad), Action::floatValue (0.3f));
        ASSERT_TRUE (action->perform());
        EXPECT_FLOAT_EQ (memory.getLaneValue (1, 2, 3, 5, 0, 2), kNoValue) << bad;
        EXPECT_EQ (memory.getStepLaneMask (1, 2, 3, 5), 0u);
    }
}

TEST_F (PatternActions, ByteKindsWriteTheirFieldAndKeepTheMirroringParameters)
{
    // A parameter of -1 means that the kind sets no parameter. The step position goes from 0x20
    // back to 0x80, which has to read as 128 and not as a negative byte.
    const struct { int kind; int newValue, oldValue; int parameter; } cases[] = {
        { Action::kPatternLength, 32, 16, 2564 },
        { Action::kPatternResolution, 7, 5, 2563 },
        { Action::kAccent, 1, 0, -1 },
        { Action::kRepeat, 3, 0, -1 },
        { Action::kStepPosition, 0x20, 0x80, -1 },
        { Action::kSongLength, 12, 0, -1 },
    };
    // Reads back the field a kind writes. The default stands for kSongLength, the one row without
    // a case; a new row of another kind needs its own case or it would be compared with the chain
    // length.
    const auto read = [this] (int kind) -> int {
        switch (kind)
        {
            case Action::kPatternLength: return memory.getPatternLength (1, 2);
            case Action::kPatternResolution: return memory.getPatternResolution (1, 2);
            case Action::kAccent: return memory.getStepAccent (1, 2, 5, 3);
            case Action::kRepeat: return memory.getStepRepeat (1, 2, 5, 3);
            case Action::kStepPosition: return memory.getStepPosition (1, 2, 5, 3);
            default: return memory.getChainLength();
        }
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.kind);
        // Cleared for each row, because the check below wants the exact list of calls: the length
        // row gives { 2564, 32 } from perform and { 2564, 16 } from undo.
        hub.setCalls.clear();
        auto action = make (c.kind, Action::byteValue (c.newValue), Action::byteValue (c.oldValue));
        ASSERT_TRUE (action->perform());
        EXPECT_EQ (read (c.kind), c.newValue);
        ASSERT_TRUE (action->undo());
        EXPECT_EQ (read (c.kind), c.oldValue);
        if (c.parameter >= 0)
            EXPECT_EQ (hub.setCalls, (std::vector<std::pair<int, float>> { { c.parameter, float (c.newValue) },
                                                                         { c.parameter, float (c.oldValue) } }));
        else
            EXPECT_TRUE (hub.setCalls.empty());
        EXPECT_EQ (action->isPlainEdit(), c.kind == Action::kAccent);
    }
    EXPECT_TRUE (notices.lanes.empty());
}

TEST_F (PatternActions, UnknownKindChangesNothingAndIsNotRecorded)
{
    const auto before = image();
    // The two values just outside the range of kinds, one below and one above.
    for (int kind : { -1, Action::kLastKind + 1 })
    {
        auto action = make (kind, Action::byteValue (9), Action::byteValue (1));
        EXPECT_FALSE (action->perform());
        EXPECT_FALSE (action->undo());
        EXPECT_TRUE (action->getDescription().isEmpty());
        // The history gets the action too, since its perform returns false there as well: nothing
        // may be left to undo, which canUndo() checks at the end.
        history.performUndoableAction (action.release());
    }
    EXPECT_TRUE (memoryEquals (before));
    EXPECT_TRUE (hub.texts.empty());
    EXPECT_TRUE (hub.trackChanged.empty());
    EXPECT_FALSE (manager.canUndo());
}

TEST_F (PatternActions, ImageRebuildsTheActionWithItsRedoState)
{
    // Kind 34 is lane 27 in the table above. Performing and undoing it first puts the action in
    // the undone state, which the image has to carry over.
    auto original = make (34, Action::floatValue (0.5f), Action::floatValue (kNoValue), 9);
    ASSERT_TRUE (original->perform());
    ASSERT_TRUE (original->undo());
    uint8_t image[Action::kImageBytes];
    // Fills the image with a pattern that is neither 0 nor 1, so the two bytes checked below can
    // only pass if writeImage() wrote them.
    std::memset (image, 0xEE, sizeof image);
    original->writeImage (image);
    EXPECT_EQ (image[48], 1) << "the undo happened";
    EXPECT_EQ (image[0], 0);

    // The copy gets just the image and the notices, yet its perform has to reach the same memory
    // and show its text in the same hub as the original.
    Action copy (image, &notices);
    EXPECT_EQ (copy.getDescription(), "Set automation fx2 param");
    EXPECT_EQ (copy.trackIndex(), 9);
    // The original's undo has already reported lane 27 and shown a text. Both lists are emptied so
    // that what follows comes from the copy alone.
    notices.lanes.clear();
    hub.texts.clear();
    // The copy's first perform, but a redo by the state it took from the image: hence the lane
    // notice and the "Redo" text, which a first edit would not give.
    ASSERT_TRUE (copy.perform());
    EXPECT_FLOAT_EQ (memory.getLaneValue (1, 2, 9, 5, 27, 2), 0.5f);
    EXPECT_EQ (notices.lanes, (std::vector<std::pair<int, int>> { { 9, 27 } })) << "a redo reports the lane";
    ASSERT_EQ (hub.texts.size(), 1u);
    EXPECT_EQ (hub.texts[0].text, "Redo Set automation fx2 param");
    EXPECT_EQ (hub.texts[0].flags[1], 0) << "the flag is for trig and accent edits";
}

TEST_F (PatternActions, JoinTheRunningTransactionWhileRecording)
{
    // With both parameters on, the second edit joins the first one's transaction instead of
    // opening its own.
    hub.values[QMXUndoHistory::kRecordArmedParameter] = 1.0f;
    hub.values[QMXUndoHistory::kTransportParameter] = 1.0f;
    history.performUndoableAction (make (Action::kTrig, Action::byteValue (90), 0).release());
    history.performUndoableAction (make (Action::kTrig, Action::byteValue (80), 0, 4).release());
    EXPECT_EQ (manager.getNumActionsInCurrentTransaction(), 2);
    hub.values[QMXUndoHistory::kRecordArmedParameter] = 0.0f;
    // A single undo takes back the whole transaction, so the trigs of tracks 3 and 4 both go.
    ASSERT_TRUE (history.undo());
    EXPECT_EQ (memory.getStepTrig (1, 2, 5, 3), 0);
    EXPECT_EQ (memory.getStepTrig (1, 2, 5, 4), 0);
}

//==============================================================================
struct SongActions : SequencerUndoFixture
{
    // Writes the entries from position 0, fills the rest of the 64 with 255, the empty entry, and
    // sets the length to the number given. No old entry stays behind the end, which restEmpty()
    // relies on.
    void setSong (std::initializer_list<int> entries)
    {
        int k = 0;
        for (int e : entries)
            memory.setChainEntry (k++, e);
        for (; k < 64; ++k)
            memory.setChainEntry (k, 255);
        memory.setChainLength (static_cast<int> (entries.size()));
    }

    // Reads as far as the chain length only, so comparing the result checks the length along with
    // the entries. What lies behind the end is left to restEmpty().
    std::vector<int> song() const
    {
        std::vector<int> entries;
        for (int k = 0; k < memory.getChainLength(); ++k)
            entries.push_back (memory.getChainEntry (k));
        return entries;
    }

    // True when every entry from the chain length to 63 is empty. A full song of 64 has nothing to
    // look at and gives true.
    bool restEmpty() const
    {
        for (int k = memory.getChainLength(); k < 64; ++k)
            if (memory.getChainEntry (k) != 255)
                return false;
        return true;
    }
};

TEST_F (SongActions, EntryAtTheSongPositionMovesTheCurrentBankAndPattern)
{
    setSong ({ 1, 2, 3, 5 });
    // Puts the song position on entry 3, the one edited below. That match is what makes the action
    // move the current bank and pattern as well.
    hub.values[2567] = 3.0f;
    // An entry holds bank * 16 + pattern: 18 is bank 1, pattern 2, and the old 5 that undo brings
    // back is bank 0, pattern 5.
    QMXSongAction action (&memory, &hub, 3, 18, &notices);
    ASSERT_TRUE (action.perform());
    EXPECT_EQ (memory.getChainEntry (3), 18);
    EXPECT_EQ (hub.values[2555], 1.0f);
    EXPECT_EQ (hub.values[2556], 2.0f);
    EXPECT_EQ (hub.values[3251], 18.0f);
    EXPECT_EQ (notices.shown, (std::vector<std::pair<int, float>> { { 3251, 18.0f }, { 2555, 1.0f }, { 2556, 2.0f } }));
    // Only the bank and pattern go to the engine.
    ASSERT_EQ (hub.setFlags.size(), 3u);
    EXPECT_EQ (hub.setFlags[0] & 1u, 0u);
    EXPECT_EQ (hub.setFlags[1] & 1u, 1u);
    EXPECT_EQ (hub.texts.back().text, "Song Action");

    ASSERT_TRUE (action.undo());
    EXPECT_EQ (memory.getChainEntry (3), 5);
    EXPECT_EQ (hub.values[2555], 0.0f);
    EXPECT_EQ (hub.values[2556], 5.0f);
    EXPECT_EQ (hub.values[3251], 5.0f);
    EXPECT_EQ (hub.texts.back().text, "Song Action");
}

TEST_F (SongActions, ElsewhereOnlyThePerformShowsTheEntryAndAnEmptyEntryMovesNothing)
{
    setSong ({ 1, 2, 3 });
    // The song plays entry 0 while entry 2 is edited, so bank and pattern stay. The perform shows
    // the new 40 once; the undo restores the memory but sets no parameter, which leaves a single
    // call.
    hub.values[2567] = 0.0f;
    QMXSongAction elsewhere (&memory, &hub, 2, 40, &notices);
    ASSERT_TRUE (elsewhere.perform());
    ASSERT_TRUE (elsewhere.undo());
    EXPECT_EQ (memory.getChainEntry (2), 3);
    EXPECT_EQ (hub.setCalls, (std::vector<std::pair<int, float>> { { 3251, 40.0f } }));

    // Emptying the current entry keeps the current bank and pattern in range.
    hub.setCalls.clear();
    hub.values[2567] = 1.0f;
    // Now the edited entry is the current one, but 255 means empty. Split like other entries it
    // would give bank 15, pattern 15, so only the entry's own parameter is set.
    QMXSongAction emptying (&memory, &hub, 1, 255, &notices);
    ASSERT_TRUE (emptying.perform());
    EXPECT_EQ (memory.getChainEntry (1), 255);
    EXPECT_EQ (hub.setCalls, (std::vector<std::pair<int, float>> { { 3251, 255.0f } }));
}

TEST_F (SongActions, ImageCarriesTheOldValueAsItStands)
{
    setSong ({ 7, 8 });
    // The entry is still 8 when the action is made and imaged. It becomes 30 before the copy runs,
    // yet the copy's undo gives 8: the old value travels in the image and is not read again on
    // perform.
    QMXSongAction original (&memory, &hub, 1, 20);
    uint8_t image[QMXSongAction::kImageBytes];
    original.writeImage (image);
    memory.setChainEntry (1, 30);
    QMXSongAction copy (image, &notices);
    ASSERT_TRUE (copy.perform());
    EXPECT_EQ (memory.getChainEntry (1), 20);
    ASSERT_TRUE (copy.undo());
    EXPECT_EQ (memory.getChainEntry (1), 8);
}

TEST_F (SongActions, DeleteTwoAtTheStartOfFiveAndUndoRestoresTheSongsOwnEntries)
{
    setSong ({ 10, 11, 12, 13, 14 });
    // The list the caller gives is stale: what was in the song comes back.
    history.performUndoableAction (new QMXSongEditAction (&memory, &hub, QMXSongEditAction::kDelete, 0, { 50, 51 },
                                                          &notices));
    // For a delete only the size of the list counts: two entries from position 0 go, and the three
    // behind them move up.
    EXPECT_EQ (song(), (std::vector<int> { 12, 13, 14 }));
    EXPECT_TRUE (restEmpty());
    EXPECT_EQ (hub.texts.back().text, "Delete Pattern in Song");
    EXPECT_EQ (notices.songChanges, 1);

    ASSERT_TRUE (history.undo());
    // Undo gives back 10 and 11, taken from the song, not the caller's 50 and 51.
    EXPECT_EQ (song(), (std::vector<int> { 10, 11, 12, 13, 14 }));
    EXPECT_TRUE (restEmpty());
    ASSERT_TRUE (history.redo());
    EXPECT_EQ (song(), (std::vector<int> { 12, 13, 14 }));
    EXPECT_EQ (notices.songChanges, 3);
}

TEST_F (SongActions, InsertAtTenOfSixtyThreeAndUndoBringsBackTheEntriesPushedOffTheEnd)
{
    std::vector<int> original;
    for (int k = 0; k < 63; ++k)
    {
        original.push_back (k);
        memory.setChainEntry (k, k);
    }
    memory.setChainEntry (63, 255);
    memory.setChainLength (63);

    // 63 entries and 3 new ones make 66, two more than fit. Entry 60 moves to position 63, the
    // last one, and 61 and 62 are lost from the memory.
    QMXSongEditAction action (&memory, &hub, QMXSongEditAction::kInsert, 10, { 40, 41, 42 }, &notices);
    ASSERT_TRUE (action.perform());
    auto inserted = original;
    inserted.insert (inserted.begin() + 10, { 40, 41, 42 });
    inserted.resize (64);
    EXPECT_EQ (song(), inserted) << "64 entries; the last two fall off";
    EXPECT_EQ (hub.texts.back().text, "Insert Pattern in Song");

    // The memory no longer holds 61 and 62, so undo has to take them from the action. The length
    // also has to return from 64 to 63, with position 63 empty again.
    ASSERT_TRUE (action.undo());
    EXPECT_EQ (song(), original);
    EXPECT_TRUE (restEmpty());
    ASSERT_TRUE (action.perform());
    EXPECT_EQ (song(), inserted);
}

TEST_F (SongActions, InsertPastTheEndLandsAfterTheLastEntryAndPasteSwaps)
{
    setSong ({ 1, 2, 3 });
    // Position 20 lies beyond a song of three, so the entry goes to position 3, right after the
    // last.
    QMXSongEditAction insert (&memory, &hub, QMXSongEditAction::kInsert, 20, { 9 }, &notices);
    ASSERT_TRUE (insert.perform());
    EXPECT_EQ (song(), (std::vector<int> { 1, 2, 3, 9 })) << "no hole in the chain";
    ASSERT_TRUE (insert.undo());
    EXPECT_EQ (song(), (std::vector<int> { 1, 2, 3 }));
    EXPECT_TRUE (restEmpty());

    // Paste overwrites instead of pushing: 2 and 3 give way to 7 and 8 and the length stays 3.
    // Undo and the next perform exchange the two pairs again.
    QMXSongEditAction paste (&memory, &hub, QMXSongEditAction::kPaste, 1, { 7, 8 }, &notices);
    ASSERT_TRUE (paste.perform());
    EXPECT_EQ (song(), (std::vector<int> { 1, 7, 8 }));
    EXPECT_EQ (paste.getDescription(), "Paste Pattern in Song");
    ASSERT_TRUE (paste.undo());
    EXPECT_EQ (song(), (std::vector<int> { 1, 2, 3 }));
    ASSERT_TRUE (paste.perform());
    EXPECT_EQ (song(), (std::vector<int> { 1, 7, 8 }));

    // 3 is no edit kind: perform returns false and leaves the song as the last paste made it.
    QMXSongEditAction unknown (&memory, &hub, 3, 0, { 5 }, &notices);
    EXPECT_FALSE (unknown.perform());
    EXPECT_EQ (song(), (std::vector<int> { 1, 7, 8 }));
}

} // namespace
