// One sequencer track row over the real editor, hub, working copy and
// engine: its start state, expanding, the draw tools shared through 2576,
// the lane enables, the lane menu, the reset menu and the row drags.

#include "gui/sequencer/QMXSequencerTrack.h"

#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "gui/support/StepEditRig.h"

using namespace KORVANE_TAVIK_LOWBREL;
using namespace test_support;

namespace sequencer_track_test
{
// Zero-based track indices: track 4's number label reads "5: ". The second row shows what is
// shared between tracks and also serves as the drag source.
constexpr int kTrack = 4, kOther = 9;
const auto kRight = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
const auto kCtrlDrag = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);

// Counts the callbacks both rows send, since make() hands the same listener to each.
struct LayoutCounter : QMXSequencerTrackListener
{
    int changes = 0;
    void trackLayoutChanged() override { ++changes; }
};

// Two live rows over one editor, hub and working copy, so a test can act on one row and check what
// the other does. Parameter values are set with report() and read back with value().
class SequencerTrack : public StepEdits
{
protected:
    void SetUp() override
    {
        // The base goes first because make() needs its editor, working copy and processor.
        StepEdits::SetUp();
        row = make (kTrack);
        other = make (kOther);
    }
    void TearDown() override
    {
        // The rows were built on the editor's raw pointer and the hub, so they go before the base
        // takes those down.
        row.reset();
        other.reset();
        StepEdits::TearDown();
    }

    std::unique_ptr<QMXSequencerTrack> make (int track)
    {
        auto r = std::make_unique<QMXSequencerTrack> (editor.get(), track, &layout, nullptr, nullptr, &memory(),
                                                      nullptr, processor->getHub());
        r->setKitPreset (nullptr);
        return r;
    }
    // Each track owns a block of 39 consecutive enables starting at 1751. Lane 38 of track 4 is
    // 1751 + 38 + 156 = 1945, and lane 0 of track 5 follows at 1946, so a wrong stride would spill
    // into a neighbouring track.
    static int enable (int lane, int track) { return 1751 + lane + 39 * track; }
    void setAllEnables (int track, float v)
    {
        for (int lane = 0; lane < 39; ++lane)
            report (enable (lane, track), v);
    }

    // Declared before the rows, which are given its address: members are destroyed in reverse
    // order, so it outlives them.
    LayoutCounter layout;
    std::unique_ptr<QMXSequencerTrack> row, other;
};
} // namespace sequencer_track_test

using namespace sequencer_track_test;

TEST_F (SequencerTrack, StartsCollapsedOnVelocityWithPenAndBothEnablesOn)
{
    EXPECT_EQ (row->getBounds(), juce::Rectangle<int> (0, 0, 715, 35));
    EXPECT_FALSE (row->isMotionMode());
    EXPECT_EQ (row->getCurrentLane(), 38);
    EXPECT_EQ (row->getGraph().getLane(), 38);
    EXPECT_EQ (row->getLaneNameButton().getButtonText(), "Velocity");
    EXPECT_TRUE (row->getToolButton (0).getToggleState());
    EXPECT_FALSE (row->getToolButton (1).getToggleState());
    EXPECT_FALSE (row->getToolButton (2).getToggleState());
    EXPECT_TRUE (row->getAllLanesButton().getToggleState());
    EXPECT_TRUE (row->getLaneEnableButton().getToggleState());
    EXPECT_FALSE (row->getGraph().isVisible());
    EXPECT_EQ (row->getNumberLabel().getText(), "5: ");
    EXPECT_EQ (row->getSteps().getBounds(), juce::Rectangle<int> (6, 4, 642, 34));
}

TEST_F (SequencerTrack, PlusMinusExpandsTo155AndBackTellingTheListenerEachTime)
{
    ASSERT_TRUE (click (row->getPlusMinusButton()));
    EXPECT_EQ (row->getHeight(), 155);
    EXPECT_EQ (row->getWidth(), 715);
    EXPECT_TRUE (row->getGraph().isVisible());
    EXPECT_TRUE (row->getLaneNameButton().isVisible());
    EXPECT_TRUE (row->getToolButton (2).isVisible());
    EXPECT_EQ (row->getPlusMinusButton().getButtonText(), "-");
    // The graph starts just below the 35-pixel collapsed row and ends at 36 + 114 = 150, leaving
    // five pixels under it in the 155-pixel row.
    EXPECT_EQ (row->getGraph().getBounds(), juce::Rectangle<int> (9, 36, 635, 114));
    // The count runs on through the test: one call for expanding here, two after collapsing below.
    EXPECT_EQ (layout.changes, 1);

    ASSERT_TRUE (click (row->getPlusMinusButton()));
    EXPECT_EQ (row->getHeight(), 35);
    EXPECT_FALSE (row->getGraph().isVisible());
    EXPECT_EQ (row->getPlusMinusButton().getButtonText(), "+");
    EXPECT_EQ (layout.changes, 2);

    // A motion request from the view sets the button too.
    row->setMotionMode (true, true);
    EXPECT_TRUE (row->getPlusMinusButton().getToggleState());
    EXPECT_EQ (row->getHeight(), 155);
}

TEST_F (SequencerTrack, EraserOnOneRowWrites2576AndTheOtherRowFollows)
{
    ASSERT_TRUE (click (row->getToolButton (2)));
    // The value written is the index of the clicked button. It is there at once, while the other
    // row is checked only after the message loop has run.
    EXPECT_EQ (value (2576), 2.0f);
    ASSERT_TRUE (flushMessageLoop());
    for (auto* r : { row.get(), other.get() })
    {
        EXPECT_FALSE (r->getToolButton (0).getToggleState());
        EXPECT_TRUE (r->getToolButton (2).getToggleState());
    }
    EXPECT_EQ (other->getGraph().getDrawTool(), 2);
}

TEST_F (SequencerTrack, AllLanesSwitchWritesEveryEnableOfItsTrackOnly)
{
    setAllEnables (kTrack, 1.0f);
    setAllEnables (kOther, 1.0f);
    // The row starts with this button on, so the first click switches the lanes off and the second
    // switches them on again.
    ASSERT_TRUE (click (row->getAllLanesButton()));
    for (int lane = 0; lane < 39; ++lane)
    {
        EXPECT_EQ (value (enable (lane, kTrack)), 0.0f) << lane;
        EXPECT_EQ (value (enable (lane, kOther)), 1.0f) << lane;
    }
    // The current lane is still 38, one of the 39 just written, so its own button has to follow.
    EXPECT_FALSE (row->getLaneEnableButton().getToggleState());

    ASSERT_TRUE (click (row->getAllLanesButton()));
    // The two ends of the lane range stand for the whole block on the way back.
    EXPECT_EQ (value (enable (0, kTrack)), 1.0f);
    EXPECT_EQ (value (enable (38, kTrack)), 1.0f);
    EXPECT_TRUE (row->getLaneEnableButton().getToggleState());
}

TEST_F (SequencerTrack, LaneSwitchOffKeepsAllOnWhileAnotherLaneIsEnabled)
{
    // From all off, lanes 2 and 38 are switched on, so exactly one lane besides the current one is
    // enabled.
    setAllEnables (kTrack, 0.0f);
    report (enable (2, kTrack), 1.0f);
    report (enable (38, kTrack), 1.0f);
    // make() already made this call, but before these values were reported; it is repeated ahead
    // of the check on the button.
    row->setKitPreset (nullptr);
    ASSERT_TRUE (row->getLaneEnableButton().getToggleState());

    ASSERT_TRUE (click (row->getLaneEnableButton()));
    EXPECT_EQ (value (enable (38, kTrack)), 0.0f);
    EXPECT_TRUE (row->getAllLanesButton().getToggleState()) << "lane 2 still plays";

    // With the last lane off, all goes off; on again, all comes back.
    report (enable (2, kTrack), 0.0f);
    // Lane 38 is already off from the step above, so this click turns it on and the next turns it
    // off. That second click is the one that leaves no lane of the track enabled.
    ASSERT_TRUE (click (row->getLaneEnableButton()));
    ASSERT_TRUE (click (row->getLaneEnableButton()));
    EXPECT_FALSE (row->getAllLanesButton().getToggleState());
    ASSERT_TRUE (click (row->getLaneEnableButton()));
    EXPECT_EQ (value (enable (38, kTrack)), 1.0f);
    EXPECT_TRUE (row->getAllLanesButton().getToggleState());
}

TEST_F (SequencerTrack, LaneMenuListsLanesInOrderMarksDisabledAndTicksContent)
{
    setAllEnables (kTrack, 1.0f);
    report (enable (0, kTrack), 0.0f);
    // These two values select the place in the working copy that the tick check below reads as (0,
    // 0).
    report (2555, 0.0f);
    report (2556, 0.0f);
    report (836 + kTrack, -22.0f); // no insert effect: no FX1 submenu
    report (852 + kTrack, -22.0f);
    // Item ids are the lane plus one, since a popup menu returns 0 when dismissed.
    menus->answers = { 1 + 1 }; // lane 1, "Resonance"
    row->setMotionMode (true, true);
    row->showLaneMenu();

    // Stops the test on a wrong count, because the loop below indexes the items directly.
    ASSERT_EQ (menus->items.size(), 15u);
    // Velocity comes first, then 36 and 37, then lanes 0 to 11: 3 + 12 = 15 items. The fourth item
    // is therefore lane 0, the one disabled above.
    const int order[15] = { 38, 36, 37, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 };
    for (size_t i = 0; i < 15; ++i)
    {
        EXPECT_EQ (menus->items[i].id, order[i] + 1) << i;
        // Compared with the working copy itself, so the test does not depend on which lanes hold
        // content.
        EXPECT_EQ (menus->items[i].ticked, memory().trackHasContent (0, 0, kTrack, order[i])) << i;
    }
    EXPECT_EQ (menus->items[0].text, "Velocity");
    EXPECT_EQ (menus->items[3].text, "Cutoff (Disabled)");
    EXPECT_EQ (row->getCurrentLane(), 1);
    EXPECT_EQ (row->getGraph().getLane(), 1);
    EXPECT_EQ (row->getLaneNameButton().getButtonText(), "Resonance");

    // Dismissed: nothing changes.
    row->showLaneMenu();
    EXPECT_EQ (row->getCurrentLane(), 1);
}

TEST_F (SequencerTrack, RightClickItemsSendResetMessageAndDismissSendsNothing)
{
    auto& heard = listen ({ 30 });
    report (2555, 3.0f);
    report (2556, 5.0f);
    row->setCurrentLane (2);
    // The first menu is answered with 3, the second with 0, which is a dismissal.
    menus->answers = { 3, 0 };
    const juce::Point<float> at (300.0f, 10.0f);
    row->mouseDown (mouseAt (*row, at, kRight, at));
    EXPECT_EQ (menus->items.size(), 3u);
    EXPECT_EQ (menus->items[0].text, "Empty track");
    EXPECT_EQ (menus->items[2].text, "Empty current automation");
    ASSERT_EQ (heard.heard.size(), 1u);
    // After the menu answer 3 come the track, the values of 2555 and 2556 (3 and 5), and the
    // current lane 2.
    EXPECT_EQ (heard.heard[0], (MessageLog::Heard { 30, { 3, kTrack, 3, 5, 2 } }));

    row->mouseDown (mouseAt (*row, at, kRight, at));
    EXPECT_EQ (heard.heard.size(), 1u);

    // A left press neither opens the menu nor selects the track.
    const int shown = menus->menusShown;
    // Both are read before the press, so the checks compare against the state at that moment.
    const float selected = value (2538);
    row->mouseDown (mouseAt (*row, at, leftButton, at));
    EXPECT_EQ (menus->menusShown, shown);
    EXPECT_EQ (value (2538), selected);
}

TEST_F (SequencerTrack, DropSendsCopyOrSwapWithBothTracksAndIgnoresItsOwnDrag)
{
    auto& heard = listen ({ 17 });
    // The press point stays `from` in the drag events, giving a movement of 30 pixels across and 2
    // down.
    const juce::Point<float> from (300.0f, 10.0f), to (330.0f, 12.0f);

    // No drag container: the drag is flagged but none starts; Ctrl later still swaps.
    other->mouseDown (mouseAt (*other, from, leftButton, from));
    other->mouseDrag (mouseAt (*other, to, leftButton, from));
    // 2 is a copy and 3 a swap. The operation is worked out again on a later drag event, so
    // pressing Ctrl midway turns the copy into a swap.
    EXPECT_EQ (other->getDragOperation(), 2);
    other->mouseDrag (mouseAt (*other, to, kCtrlDrag, from));
    EXPECT_EQ (other->getDragOperation(), 3);

    // The row accepts a drag only with this description and from a component other than itself;
    // the three sources test each condition.
    const juce::DragAndDropTarget::SourceDetails fromOther ("SEQTrackDrag", other.get(), {});
    const juce::DragAndDropTarget::SourceDetails fromSelf ("SEQTrackDrag", row.get(), {});
    const juce::DragAndDropTarget::SourceDetails wrongKind ("SomethingElse", other.get(), {});
    EXPECT_TRUE (row->isInterestedInDragSource (fromOther));
    EXPECT_FALSE (row->isInterestedInDragSource (fromSelf));
    EXPECT_FALSE (row->isInterestedInDragSource (wrongKind));

    row->itemDragEnter (fromOther);
    EXPECT_TRUE (row->isDragOver());
    row->itemDropped (fromOther);
    EXPECT_FALSE (row->isDragOver());
    ASSERT_TRUE (flushMessageLoop());
    ASSERT_EQ (heard.heard.size(), 1u);
    // The leading 3 is the operation held by the source row, as the target row was never dragged.
    // The source track comes before the target track.
    EXPECT_EQ (heard.heard[0], (MessageLog::Heard { 17, { 3, 6, kOther, kTrack } }));

    // A new press clears the operation: a plain drag copies.
    other->mouseDown (mouseAt (*other, from, leftButton, from));
    // Without this reset the swap from the first drag would still be in force.
    EXPECT_EQ (other->getDragOperation(), 0);
    other->mouseDrag (mouseAt (*other, to, leftButton, from));
    row->itemDropped (fromOther);
    ASSERT_TRUE (flushMessageLoop());
    ASSERT_EQ (heard.heard.size(), 2u);
    EXPECT_EQ (heard.heard[1].ints[0], 2);
}

TEST_F (SequencerTrack, BackgroundFollowsSelectionAndLaneAndDragLightsTheRow)
{
    // Each call renders the row afresh, so state changes show. At y 2 the pixel lies above the
    // steps, which start at y 4, and so shows the background.
    auto pixel = [this] (int x, int y) { return snapshotOf (*row).getPixelAt (x, y); };
    const auto normal = pixel (200, 2);
    row->setSelected (true);
    EXPECT_TRUE (row->isSelected());
    EXPECT_NE (pixel (200, 2), normal);
    row->setSelected (false);
    EXPECT_EQ (pixel (200, 2), normal);

    const juce::DragAndDropTarget::SourceDetails fromOther ("SEQTrackDrag", other.get(), {});
    row->itemDragEnter (fromOther);
    EXPECT_GT (pixel (200, 2).getBrightness(), normal.getBrightness());
    row->itemDragExit (fromOther);
    EXPECT_EQ (pixel (200, 2), normal);

    row->setMotionMode (true, true);
    // The background is remade at the expanded height, not stretched from the 35-pixel one.
    EXPECT_EQ (row->getBackgroundImage().getHeight(), 155);
}
