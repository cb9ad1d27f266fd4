// The song page of the sequencer drawer in the real editor, hub and engine:
// the pattern selector's values, shapes and highlights, the chain view's
// selections, edits, drags and drops as undoable song actions, and the song
// view's statistics, ripple and reset.

#include "gui/sequencer/QMXSeqPanel.h"
#include "gui/sequencer/QMXSongView.h"

#include "gui/support/StepEditRig.h"

#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "library/QMXPresetFilterManager.h"

using namespace KORVANE_TAVIK_LOWBREL;
using namespace test_support;

namespace song_page_test
{
// Sent by the drag tests as the modifier state of a left-button gesture with alt held. Plain
// leftButton is the same gesture without alt, so switching between the two mid-drag switches
// between copy and move.
const auto alt = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::altModifier);

/** The middle of bar i's left or right half, in chain view coordinates. */
juce::Point<float> onBar (int i, bool rightHalf = false)
{
    // Sixteen bars fill a row, with 40 pixels from one bar to the next both across and down. Bar
    // 17 is column 1 of row 1, so its left point is (7 + 40 + 10, 25 + 40) = (57, 65) and its
    // right point is (77, 65). The half matters to drops: the left one inserts before the bar, the
    // right one replaces it.
    return { 7.0f + 40.0f * (float) (i % 16) + (rightHalf ? 30.0f : 10.0f), 25.0f + 40.0f * (float) (i / 16) };
}

// Adds song page access and chain view gestures to the step editing fixture. Tests put the chain
// into pattern memory with setChain, act through press, drag, release or dropPattern, then compare
// chainEntries with the expected list. Gestures call the view's mouse and drop handlers directly,
// so each test decides the exact order of events.
class SongPage : public StepEdits
{
protected:
    void SetUp() override
    {
        StepEdits::SetUp();
        if (panel().getWidth() == 0)
            panel().setSize (752, 420);
        panel().showSongPage();
        song().setKitPreset (processor->getProjectFilterManager()->getCurrentPreset());
        // Comes last so that nothing done during set-up remains undoable. Tests that end with
        // canUndo() being false rely on starting from an empty history.
        undo().clearUndoHistory();
    }

    QMXSeqPanel& panel() const { return content().getSeqPanel(); }
    QMXSongView& song() const { return panel().getSongView(); }
    QMXSongChainView& chain() const { return song().getChainView(); }
    QMXPatternSelectorToolBar& selector() const { return song().getPatternSelector(); }
    juce::UndoManager& undo() const { return processor->getUndoManager(); }
    juce::Button& key (int k) const { return song().getSongToolBar().getButton (k); }

    /** The chain set directly (a fixture, not an edit), then shown. */
    void setChain (std::vector<int> entries)
    {
        auto& m = memory();
        // All 64 slots are written, not just the used ones, so nothing from an earlier chain
        // survives behind the new length. For { 7, 7, 7 }, slots 0 to 2 hold 7 and slots 3 to 63
        // hold 255.
        for (int k = 0; k < 64; ++k)
            m.setChainEntry (k, k < (int) entries.size() ? entries[(size_t) k] : 255);
        m.setChainLength ((int) entries.size());
        chain().refreshBars();
    }

    std::vector<int> chainEntries() const
    {
        // Reads only up to the chain length, so the 255 fillers never show up and a comparison
        // checks the length and the order together.
        std::vector<int> entries;
        for (int k = 0; k < memory().getChainLength(); ++k)
            entries.push_back (memory().getChainEntry (k));
        return entries;
    }

    static std::vector<int> run (int first, int count)
    {
        std::vector<int> entries;
        for (int k = 0; k < count; ++k)
            entries.push_back (first + k);
        return entries;
    }

    void press (juce::Point<float> at, juce::ModifierKeys mods = leftButton)
    {
        // Kept for the whole gesture, because drag and release report it as the place where the
        // button went down. A drag without a press before it would carry the origin of the
        // previous gesture.
        mDown = at;
        chain().mouseDown (mouseAt (chain(), at, mods, at));
    }
    void drag (juce::Point<float> to, juce::ModifierKeys mods = leftButton)
    {
        chain().mouseDrag (mouseAt (chain(), to, mods, mDown));
    }
    // Sends no modifiers, as the button is already up. Whether a bar drag ends as a copy or a move
    // therefore has to be settled by the last drag event before it.
    void release (juce::Point<float> at) { chain().mouseUp (mouseAt (chain(), at, {}, mDown)); }

    /** Bars from..to (inclusive) selected by a press and a drag. */
    void select (int from, int to)
    {
        press (onBar (from));
        drag (onBar (to));
        release (onBar (to));
    }

    juce::DragAndDropTarget::SourceDetails fromSelector (int pattern, juce::Point<float> at)
    {
        // The pattern travels as the source component, not as a number. The index is a button's
        // place in the ring, so the value dropped depends on the bank selected at that moment.
        return { QMXPatternSelectButton::kDragDescription, &selector().getPatternButton (pattern), at.toInt() };
    }

    /** A selector pattern dragged in and dropped at the point. */
    void dropPattern (int pattern, juce::Point<float> at)
    {
        const auto details = fromSelector (pattern, at);
        // A failed assertion here leaves only this helper, not the calling test, whose later chain
        // checks would then fail as well.
        ASSERT_TRUE (chain().isInterestedInDragSource (details));
        chain().itemDragEnter (details);
        chain().itemDragMove (details);
        chain().itemDropped (details);
    }

    juce::Point<float> mDown;
};
} // namespace song_page_test

using namespace song_page_test;

//==============================================================================
TEST_F (SongPage, BankCGivesPatternButtonFourValue36WhichADropShowsAsC5)
{
    ASSERT_TRUE (click (selector().getBankButton (2)));
    EXPECT_TRUE (selector().getBankButton (2).getToggleState());
    EXPECT_FALSE (selector().getBankButton (0).getToggleState());
    // A value is bank * 16 + button, both counted from 0: 2 * 16 + 4 = 36 and 2 * 16 + 15 = 47.
    // The text counts patterns from 1, which is why 36 reads C5.
    EXPECT_EQ (selector().getPatternButton (4).getPatternValue(), 36);
    EXPECT_EQ (selector().getPatternButton (15).getPatternValue(), 47);
    // A pattern click only toggles: the values stay the bank's.
    ASSERT_TRUE (click (selector().getPatternButton (7)));
    EXPECT_TRUE (selector().getPatternButton (7).getToggleState());
    EXPECT_FALSE (selector().getPatternButton (0).getToggleState());
    EXPECT_EQ (selector().getPatternButton (4).getPatternValue(), 36);

    // The right half replaces, so entry 9 itself becomes 36 and nothing after it shifts.
    dropPattern (4, onBar (9, true));
    EXPECT_EQ (memory().getChainEntry (9), 36);
    EXPECT_EQ (chain().getBar (9).getText(), "C5");
}

TEST_F (SongPage, RingButtonsTakeClicksOnlyOnTheirVisibleShape)
{
    // The ring's segments have overlapping rectangles, so bounds alone can't tell which one was
    // clicked. The point (193, 23) in the selector is (1, 1) inside this button at (192, 22); as
    // hitTest refuses it, the lookup goes on to the neighbour.
    auto& segment = selector().getPatternButton (2);
    EXPECT_EQ (segment.getBounds(), juce::Rectangle<int> (192, 22, 53, 53));
    EXPECT_FALSE (segment.hitTest (1, 1)) << "transparent corner";
    EXPECT_TRUE (segment.hitTest (25, 28)) << "middle of the segment";
    // The corner's point belongs to the neighbour, whose segment is there.
    EXPECT_EQ (selector().getComponentAt (193, 23), &selector().getPatternButton (1));
    auto& bank = selector().getBankButton (0);
    EXPECT_FALSE (bank.hitTest (0, 0));
    EXPECT_TRUE (bank.hitTest (bank.getWidth() / 2, bank.getHeight() / 2));
}

TEST_F (SongPage, SmallMovementDuringAPressStartsNoPatternDrag)
{
    auto& button = selector().getPatternButton (3);
    const juce::Point<float> at (25.0f, 25.0f);
    button.mouseDown (mouseAt (button, at, leftButton, at));
    // A drag event at the press point has moved no distance and must not count as a drag. The next
    // one is 12 pixels away and does, and the release clears the state again for the next press.
    button.mouseDrag (mouseAt (button, at, leftButton, at));
    EXPECT_FALSE (button.isDragStarted());
    button.mouseDrag (mouseAt (button, at + juce::Point<float> (12.0f, 0.0f), leftButton, at));
    EXPECT_TRUE (button.isDragStarted());
    button.mouseUp (mouseAt (button, at, {}, at));
    EXPECT_FALSE (button.isDragStarted());
}

TEST_F (SongPage, ExclusiveHighlightLightsOnlyItsBankAndPatternAndABlinkOnlyItsOwn)
{
    // Collects what is lit as one list, banks first as 100 + index and then pattern buttons by
    // index, so that one comparison also catches a highlight that should have gone out.
    auto lit = [this] {
        std::vector<int> on;
        for (int i = 0; i < 4; ++i)
            if (selector().getBankButton (i).isHighlighted())
                on.push_back (100 + i);
        for (int j = 0; j < 16; ++j)
            if (selector().getPatternButton (j).isHighlighted())
                on.push_back (j);
        return on;
    };
    // 22 is 1 * 16 + 6, so bank 1 and button 6 light up. The last argument makes the call
    // exclusive: it puts out everything else. The calls for 40 (bank 2, button 8) pass false and
    // so add or remove only their own two lights.
    selector().highlightPattern (true, 22, true);
    EXPECT_EQ (lit(), (std::vector<int> { 101, 6 }));
    selector().highlightPattern (true, 40, false);
    EXPECT_EQ (lit(), (std::vector<int> { 101, 102, 6, 8 }));
    selector().highlightPattern (false, 40, false);
    EXPECT_EQ (lit(), (std::vector<int> { 101, 6 }));
    // 255 names no pattern. Without the exclusive flag the call changes nothing; with it, the call
    // still puts out all the others and lights none.
    selector().highlightPattern (true, 255, false);
    EXPECT_EQ (lit(), (std::vector<int> { 101, 6 }));
    selector().highlightPattern (true, 255, true);
    EXPECT_TRUE (lit().empty());
}

//==============================================================================
TEST_F (SongPage, DefaultChainShowsA1ToD16WithAll64Numbers)
{
    setChain (run (0, 64));
    for (int i = 0; i < 64; ++i)
    {
        EXPECT_EQ (chain().getBar (i).getText(), QMXSongChainView::patternText (i)) << i;
        EXPECT_TRUE (chain().getBarNumber (i).isVisible()) << i;
        EXPECT_FALSE (chain().getBar (i).isBeyondLength()) << i;
    }
    EXPECT_EQ (chain().getBar (0).getText(), "A1");
    // 27 is 1 * 16 + 11, the twelfth pattern of bank B.
    EXPECT_EQ (chain().getBar (27).getText(), "B12");
    EXPECT_EQ (chain().getBar (63).getText(), "D16");
    EXPECT_EQ (chain().getBar (17).getPosition(), juce::Point<int> (47, 55));

    // Shortening the chain must also clear what the longer one showed. Bar 3 is the first index
    // past a length of 3, so it loses both its text and its number.
    setChain (run (0, 3));
    EXPECT_TRUE (chain().getBar (3).isBeyondLength());
    EXPECT_EQ (chain().getBar (3).getText(), "");
    EXPECT_FALSE (chain().getBarNumber (3).isVisible());
}

TEST_F (SongPage, PressesFindTheBarUnderTheMouse)
{
    // The edges of the grid: x = 7 is the first column's left edge, and 647 = 7 + 16 * 40 is the
    // first x past the last column. Between rows, y = 43 already belongs to the second row
    // although its bars are drawn from y = 55. Points above, left of, right of or below the grid
    // give -1.
    const std::pair<juce::Point<int>, int> cases[] = {
        { { 7, 15 }, 0 },  { { 45, 34 }, 0 },  { { 47, 20 }, 1 },    { { 646, 20 }, 15 }, { { 647, 20 }, -1 },
        { { 700, 20 }, -1 }, { { 10, 2 }, -1 }, { { 10, 43 }, 16 }, { { 30, 150 }, 48 }, { { 30, 163 }, -1 },
        { { 5, 20 }, -1 },
    };
    for (const auto& [at, bar] : cases)
        EXPECT_EQ (QMXSongChainView::barAt (at), bar) << at.toString();
}

TEST_F (SongPage, SelectionRunsAcrossRowsOnlyWhenDraggedThere)
{
    setChain (run (0, 64));
    press (onBar (14));
    // The press fixes one end of the selection and the drag moves the other. From 14 to 17 that is
    // four bars, passing the row's end at bar 15; dragged back to 12, the anchor stays at 14 and
    // the selection becomes 12 to 14, three bars.
    drag (onBar (17));
    EXPECT_EQ (chain().getSelectionStart(), 14);
    EXPECT_EQ (chain().getSelectionLength(), 4);
    EXPECT_TRUE (chain().getBar (16).isInSelection());
    drag (onBar (12));
    EXPECT_EQ (chain().getSelectionStart(), 12);
    EXPECT_EQ (chain().getSelectionLength(), 3);
    // Right of the row's last bar is no bar of the next row.
    drag ({ 700.0f, 25.0f });
    EXPECT_EQ (chain().getSelectionStart(), 12);
    EXPECT_EQ (chain().getSelectionLength(), 3);
    release ({ 700.0f, 25.0f });
    // Dragging off the bars keeps the last selection, but a new press there clears it, with -1 as
    // the start.
    press ({ 700.0f, 25.0f });
    EXPECT_EQ (chain().getSelectionStart(), -1);
    EXPECT_FALSE (chain().getBar (12).isInSelection());
}

TEST_F (SongPage, DeletingBarsThreeToFiveOfTenLeavesSevenAndOneUndoRestoresThem)
{
    setChain ({ 10, 11, 12, 13, 14, 15, 16, 17, 18, 19 });
    select (3, 5);
    ASSERT_TRUE (key (QMXSongToolBar::deleteKey).isEnabled());
    ASSERT_TRUE (click (key (QMXSongToolBar::deleteKey)));
    EXPECT_EQ (chainEntries(), (std::vector<int> { 10, 11, 12, 16, 17, 18, 19 }));
    // The bars behind the gap close up: entry 3 is now 16, which is bank B's first pattern. Seven
    // entries remain, so index 7 is the first bar beyond the length.
    EXPECT_EQ (chain().getBar (3).getText(), "B1");
    EXPECT_TRUE (chain().getBar (7).isBeyondLength());
    EXPECT_EQ (undo().getUndoDescription(), "Delete Pattern in Song");

    ASSERT_TRUE (processor->undo());
    // The chain in memory is back after undo(), but the view is only checked once the pending
    // messages have run.
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (chainEntries(), (std::vector<int> { 10, 11, 12, 13, 14, 15, 16, 17, 18, 19 }));
    EXPECT_EQ (chain().getBar (4).getText(), "A15") << "the view re-read the chain after the undo";
    EXPECT_FALSE (undo().canUndo());
}

TEST_F (SongPage, CopyEnablesPasteAndInsertWhichStayWhenASelectionIsCleared)
{
    setChain (run (0, 8));
    for (const int k : { 0, 1, 2, 3 })
        EXPECT_FALSE (key (k).isEnabled()) << k;
    select (2, 2);
    EXPECT_TRUE (key (QMXSongToolBar::copyKey).isEnabled());
    ASSERT_TRUE (click (key (QMXSongToolBar::copyKey)));
    EXPECT_TRUE (key (QMXSongToolBar::pasteKey).isEnabled());
    EXPECT_TRUE (key (QMXSongToolBar::insertKey).isEnabled());
    EXPECT_EQ (song().getClipboardText(), "1 copied: [A3]");

    // Bar 30 lies beyond the eight entries, so pressing it selects nothing and drops the old
    // selection. Copy and delete need a selection to be enabled; paste and insert follow the
    // clipboard, which is still filled.
    press (onBar (30));
    release (onBar (30));
    EXPECT_FALSE (key (QMXSongToolBar::copyKey).isEnabled());
    EXPECT_FALSE (key (QMXSongToolBar::deleteKey).isEnabled());
    EXPECT_TRUE (key (QMXSongToolBar::pasteKey).isEnabled());
    ASSERT_TRUE (click (key (QMXSongToolBar::pasteKey)));
    EXPECT_EQ (chainEntries(), run (0, 8)) << "no target: nothing pasted";

    // Each toolbar edit is its own undo step.
    select (5, 5);
    // Insert puts pattern 2 in front of the selected bar 5 and makes the chain nine long; paste
    // then overwrites bar 0 without changing the length. The two undos take these back in reverse
    // order.
    ASSERT_TRUE (click (key (QMXSongToolBar::insertKey)));
    select (0, 0);
    ASSERT_TRUE (click (key (QMXSongToolBar::pasteKey)));
    EXPECT_EQ (chainEntries(), (std::vector<int> { 2, 1, 2, 3, 4, 2, 5, 6, 7 }));
    ASSERT_TRUE (processor->undo());
    EXPECT_EQ (chainEntries(), (std::vector<int> { 0, 1, 2, 3, 4, 2, 5, 6, 7 }));
    ASSERT_TRUE (processor->undo());
    EXPECT_EQ (chainEntries(), run (0, 8));
}

TEST_F (SongPage, DropTargetsNameTheirBarsInTheHelpLine)
{
    setChain (run (0, 10));
    // The same bar is entered on its right half and then on its left, which turns the target from
    // a paste into an insert. The help text counts bars from 1, so index 4 reads as bar 5.
    const auto one = fromSelector (0, onBar (4, true));
    chain().itemDragEnter (one);
    chain().itemDragMove (one);
    EXPECT_EQ (song().getHelpText(), "Paste selection on bar 5");
    EXPECT_FALSE (chain().isInsertTarget());
    const auto before = fromSelector (0, onBar (4));
    chain().itemDragMove (before);
    EXPECT_EQ (song().getHelpText(), "Insert selection at  bar 5");
    EXPECT_TRUE (chain().isInsertTarget());
    EXPECT_FALSE (chain().getBar (4).isVisible()) << "the gap the drop fills";
    // Entries from the insert point on are shown one bar later while the gap is open, so index 5
    // shows entry 4, which is A5.
    EXPECT_EQ (chain().getBar (5).getText(), "A5");
    chain().itemDragMove (fromSelector (0, { 700.0f, 25.0f }));
    EXPECT_EQ (song().getHelpText(), "Drag Selection to new location...");
    EXPECT_EQ (chain().getTarget(), -1);
    chain().itemDragExit (before);

    // Two bars dragged over the right half of bar index 4.
    select (0, 1);
    // A press on a bar that is already selected keeps the selection, so the small movement that
    // follows picks up both bars instead of selecting anew.
    press (onBar (0));
    drag (onBar (0) + juce::Point<float> (2.0f, 0.0f));
    drag (onBar (4, true));
    EXPECT_EQ (song().getHelpText(), "Paste selection on bars [5-6]");
    EXPECT_TRUE (chain().getBar (5).isBeyondLength());
    release (onBar (4, true));
    EXPECT_EQ (song().getHelpText(), QMXSongChainView::kDefaultHelp);
}

TEST_F (SongPage, AltHeldCopiesReleasingItMovesAndPressingItAgainRestores)
{
    setChain (run (0, 12));
    select (2, 3);
    press (onBar (2), alt);
    drag (onBar (2) + juce::Point<float> (2.0f, 0.0f), alt);
    EXPECT_TRUE (chain().isBarDragActive());
    EXPECT_EQ (chainEntries(), run (0, 12)) << "a copy leaves the song";
    EXPECT_EQ (chain().getClipboard(), (std::vector<int> { 2, 3 }));
    // Without alt the dragged bars leave the chain at once, so it shrinks from 12 to 10 entries
    // while the button is still down. Pressing alt again has to put them back at their old place,
    // not at the target.
    drag (onBar (8), leftButton);
    EXPECT_EQ (chainEntries(), (std::vector<int> { 0, 1, 4, 5, 6, 7, 8, 9, 10, 11 })) << "now a move";
    drag (onBar (8), alt);
    EXPECT_EQ (chainEntries(), run (0, 12)) << "a copy again";
    // Dropped as a copy before bar index 8, one undo step for the whole drag.
    drag (onBar (8), alt);
    // The copy goes in only if the left half is the target at release. The chain then has 12 + 2 =
    // 14 entries, and the two new ones become the selection.
    ASSERT_TRUE (chain().isInsertTarget());
    release (onBar (8));
    EXPECT_EQ (chainEntries(), (std::vector<int> { 0, 1, 2, 3, 4, 5, 6, 7, 2, 3, 8, 9, 10, 11 }));
    EXPECT_EQ (chain().getSelectionStart(), 8);
    EXPECT_EQ (chain().getSelectionLength(), 2);
    ASSERT_TRUE (processor->undo());
    EXPECT_EQ (chainEntries(), run (0, 12));
    EXPECT_FALSE (undo().canUndo());
}

TEST_F (SongPage, AMoveReleasedOutsideEveryBarPutsTheBarsBackAndEmptiesTheClipboard)
{
    setChain (run (0, 12));
    select (2, 3);
    press (onBar (2));
    drag (onBar (2) + juce::Point<float> (2.0f, 0.0f));
    // The two bars are already out of the song here, so a release without a target has to restore
    // them or they would be lost.
    EXPECT_EQ (memory().getChainLength(), 10);
    drag ({ 700.0f, 25.0f });
    EXPECT_EQ (chain().getTarget(), -1);
    release ({ 700.0f, 25.0f });
    EXPECT_EQ (chainEntries(), run (0, 12));
    EXPECT_TRUE (chain().getClipboard().empty());
    EXPECT_EQ (song().getClipboardText(), "");
}

TEST_F (SongPage, AMoveIsOneUndoStepAndTheNextEditIsAnother)
{
    setChain (run (0, 8));
    select (0, 1);
    press (onBar (0));
    drag (onBar (0) + juce::Point<float> (2.0f, 0.0f));
    // The target index counts in the shortened chain. With 0 and 1 taken out it is { 2, 3, 4, 5,
    // 6, 7 }, so inserting before index 4 puts them between 5 and 6.
    drag (onBar (4));
    release (onBar (4));
    EXPECT_EQ (chainEntries(), (std::vector<int> { 2, 3, 4, 5, 0, 1, 6, 7 }));
    dropPattern (9, onBar (7, true));
    EXPECT_EQ (chainEntries(), (std::vector<int> { 2, 3, 4, 5, 0, 1, 6, 9 }));
    ASSERT_TRUE (processor->undo());
    EXPECT_EQ (chainEntries(), (std::vector<int> { 2, 3, 4, 5, 0, 1, 6, 7 })) << "the drop alone";
    ASSERT_TRUE (processor->undo());
    EXPECT_EQ (chainEntries(), run (0, 8)) << "the whole move";
    EXPECT_FALSE (undo().canUndo());
}

TEST_F (SongPage, SelectorDropReplacesOnTheRightHalfAndInsertsOnTheLeftHalf)
{
    setChain (run (0, 10));
    dropPattern (5, onBar (3, true));
    // A replace and an insert carry different undo descriptions, which tells the two paths apart
    // even where the resulting chains look alike.
    EXPECT_EQ (chainEntries(), (std::vector<int> { 0, 1, 2, 5, 4, 5, 6, 7, 8, 9 }));
    EXPECT_EQ (undo().getUndoDescription(), "Song Action");
    dropPattern (6, onBar (3));
    EXPECT_EQ (chainEntries(), (std::vector<int> { 0, 1, 2, 6, 5, 4, 5, 6, 7, 8, 9 }));
    EXPECT_EQ (chain().getSelectionStart(), 3);
    EXPECT_EQ (undo().getUndoDescription(), "Insert Pattern in Song");

    // A full song stays at 64.
    setChain (run (0, 64));
    dropPattern (0, onBar (3));
    EXPECT_EQ (memory().getChainLength(), 64);
    EXPECT_EQ (memory().getChainEntry (3), 0);
    // Inserting before bar 3 pushes each later entry one place on. The length can't pass 64, so
    // the last entry, 63, falls off and 62 takes its slot.
    EXPECT_EQ (memory().getChainEntry (63), 62);
}

TEST_F (SongPage, DoubleClickMovesTheSongPositionOnlyInSongMode)
{
    setChain ({ 5, 20, 36 });
    auto& heard = listen ({ 2 });
    report (2566, 0.0f);
    report (2567, 0.0f);
    auto& bar = chain().getBar (2);
    const juce::Point<float> at (5.0f, 5.0f);
    bar.mouseDoubleClick (mouseAt (bar, at, leftButton, at));
    ASSERT_TRUE (flushMessageLoop());
    // While 2566 is 0 the double click neither writes 2567 nor sends a message. With 2566 at 1 it
    // writes the bar's index, 2, and sends the entry split up: 36 gives 36 % 16 = 4 and 36 / 16 =
    // 2.
    EXPECT_EQ (value (2567), 0.0f);
    EXPECT_TRUE (heard.of (2).empty());

    report (2566, 1.0f);
    bar.mouseDoubleClick (mouseAt (bar, at, leftButton, at));
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (value (2567), 2.0f);
    ASSERT_EQ (heard.of (2).size(), 1u);
    EXPECT_EQ (heard.of (2)[0].ints, (std::vector<int> { 4, 2 })) << "C5's pattern and bank";
}

//==============================================================================
TEST_F (SongPage, DefaultProjectStatistics)
{
    ASSERT_NE (processor->getProjectFilterManager()->getCurrentPreset(), nullptr);
    setChain (run (0, 64));
    // Pins the length, resolution and signature of all 64 patterns, so the totals don't depend on
    // what the loaded project holds. That makes 64 * 16 = 1024 steps; at 120 bpm a 4/4 bar lasts 2
    // seconds, so 64 bars take 128 seconds, or 2:08.
    for (int b = 0; b < 4; ++b)
        for (int p = 0; p < 16; ++p)
        {
            memory().setPatternLength (b, p, 16);
            memory().setPatternResolution (b, p, 5);
            memory().setTimeSignature (b, p, 4, 4);
        }
    report (1, 110.0f / 290.0f);
    EXPECT_EQ (song().getMadeOfText(), "64 patterns | 64 bars | 1024 steps");
    EXPECT_EQ (song().getTempoText(), "120 bpm");
    EXPECT_EQ (song().getLengthText(), "2:08");
    EXPECT_EQ (song().getSongText(), processor->getProjectFilterManager()->getCurrentPreset()->getName());
}

TEST_F (SongPage, BarsCountOnlyWholeBarsOfSignaturesThatMakeOne)
{
    struct Case
    {
        int length, numerator, denominator;
        const char* madeOf;
        const char* time;
    };
    // With these settings a 4/4 bar is 16 steps and a step lasts 0.125 s. Eight steps are half a
    // bar and count as 0, 32 make 2, and 1/4 gives four bars of 4 steps. 3/0 and 1/8 count no bars
    // at all, yet their steps and time are still added up.
    const Case cases[] = {
        { 8, 4, 4, "1 patterns | 0 bars | 8 steps", "0:01" },
        { 32, 4, 4, "1 patterns | 2 bars | 32 steps", "0:04" },
        { 16, 3, 0, "1 patterns | 0 bars | 16 steps", "0:02" },
        { 16, 1, 8, "1 patterns | 0 bars | 16 steps", "0:02" },
        { 16, 1, 4, "1 patterns | 4 bars | 16 steps", "0:02" },
    };
    report (1, 110.0f / 290.0f);
    for (const auto& c : cases)
    {
        memory().setPatternLength (1, 2, c.length);
        memory().setPatternResolution (1, 2, 5);
        memory().setTimeSignature (1, 2, c.numerator, c.denominator);
        // Entry 18 is 1 * 16 + 2, the pattern set up just above.
        setChain ({ 18 });
        EXPECT_EQ (song().getMadeOfText(), c.madeOf) << c.numerator << "/" << c.denominator;
        EXPECT_EQ (song().getLengthText(), c.time);
    }
    setChain ({});
    EXPECT_EQ (song().getMadeOfText(), "0 patterns | 0 bars | 0 steps");
    EXPECT_EQ (song().getLengthText(), "0:00");
}

TEST_F (SongPage, RippleTicksEvery25MsAt120BpmAndFadesInTwentyTicks)
{
    report (1, 110.0f / 290.0f);
    song().beatDirod (false);
    EXPECT_EQ (song().getDirodLevel(), 0.0f);
    song().beatDirod (true);
    EXPECT_EQ (song().getDirodLevel(), 1.0f);
    EXPECT_EQ (song().getDirodInterval(), 25);
    int ticks = 0;
    // Calls the timer by hand, so the test doesn't wait for real time. An interval of 0 means the
    // ripple has stopped itself, and the limit of 40 ends the loop if it never does. Twenty ticks
    // of 25 ms are 500 ms, one beat at 120 bpm.
    while (song().getDirodInterval() > 0 && ticks < 40)
    {
        song().timerCallback();
        ++ticks;
    }
    EXPECT_EQ (ticks, 20);
    EXPECT_EQ (song().getDirodLevel(), 0.0f);
}

TEST_F (SongPage, ResetInSoundDesignerModeWritesTheDefaultChain)
{
    setChain ({ 7, 7, 7 });
    auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    // A point on the song view's own surface: left of the selector at x = 480, and above the
    // toolbar at y = 167 and the chain view at y = 220.
    const juce::Point<float> blank (300.0f, 30.0f);
    report (3250, 0.0f);
    song().mouseDown (mouseAt (song(), blank, right, blank));
    EXPECT_EQ (menus->menusShown, 0);

    report (3250, 1.0f);
    // The answer is queued before the click, so it is ready when the menu asks for it.
    menus->answers.push_back (1);
    song().mouseDown (mouseAt (song(), blank, right, blank));
    ASSERT_EQ (menus->menusShown, 1);
    ASSERT_EQ (menus->items.size(), 1u);
    EXPECT_EQ (menus->items[0].text, "Reset");
    EXPECT_EQ (chainEntries(), run (0, 64));
    EXPECT_EQ (chain().getBar (63).getText(), "D16");
    // The reset writes the chain without an undo step, so it can't be taken back with undo.
    EXPECT_FALSE (undo().canUndo());
}

TEST_F (SongPage, LayoutOfThePage)
{
    // Read from the view itself, so the selector's width and the chain view's height are checked
    // as what remains beyond x = 480 and y = 220, whatever size the panel has.
    const int w = song().getWidth(), h = song().getHeight();
    EXPECT_EQ (selector().getBounds(), juce::Rectangle<int> (480, 0, w - 480, 220));
    EXPECT_EQ (song().getSongToolBar().getBounds(), juce::Rectangle<int> (0, 167, 300, 43));
    EXPECT_EQ (chain().getBounds(), juce::Rectangle<int> (0, 220, w, h - 220));
    EXPECT_EQ (key (QMXSongToolBar::insertKey).getBounds(), juce::Rectangle<int> (73, 11, 22, 22));
    EXPECT_EQ (song().getSongToolBar().getLabel (QMXSongToolBar::pasteKey).getName(), "paste_Label");
    EXPECT_EQ (selector().getPatternButton (8).getBounds(), juce::Rectangle<int> (131, 179, 48, 42));
    EXPECT_EQ (selector().getBankButton (3).getBounds(), juce::Rectangle<int> (12, 138, 49, 48));
}

TEST_F (SongPage, RippleShowsOnlyThroughTheRingCentreAndNeverFadesThePlate)
{
    // Paints the song view alone, without its child components, into a cleared transparent image.
    // Any opaque pixel thus comes from the view's own paint.
    auto paintPage = [this] {
        juce::Image image (juce::Image::ARGB, song().getWidth(), song().getHeight(), true);
        juce::Graphics g (image);
        song().paint (g);
        return image;
    };
    const auto still = paintPage();
    report (1, 110.0f / 290.0f);
    song().beatDirod (true);
    // Eight of the twenty ticks leave the ripple partly faded, neither at full level nor gone. The
    // unlit picture has to be taken before the beat to be comparable.
    for (int i = 0; i < 8; ++i)
        song().timerCallback();
    const auto rippled = paintPage();
    const juce::Point<int> centre (song().getWidth() - 111, 112), plate (300, 150);
    EXPECT_NE (rippled.getPixelAt (centre.x, centre.y), still.getPixelAt (centre.x, centre.y));
    EXPECT_EQ (rippled.getPixelAt (plate.x, plate.y), still.getPixelAt (plate.x, plate.y));
    EXPECT_EQ (rippled.getPixelAt (plate.x, plate.y).getAlpha(), 255);
}
