// The sequencer drawer's panel in the real editor, hub and engine: its
// three pages, the tracks view's height as rows expand, the scrolling that
// follows the selected track and the pad half, and the motion requests
// knobs send.

#include "gui/sequencer/QMXSeqPanel.h"

#include "gui/editor/QMXPreferencesPanel.h"

#include "gui/support/StepEditRig.h"

#include "data/pattern/QMXPatternRecallInfoReader.h"

using namespace KORVANE_TAVIK_LOWBREL;
using namespace test_support;

namespace sequencer_panel_test
{
// Fixture over the step-edit rig: the accessors below go from panel to view to tracks on each
// call, and the two senders drive the panel by parameter reports and gui messages instead of the
// mouse.
class SequencerPanel : public StepEdits
{
protected:
    void SetUp() override
    {
        StepEdits::SetUp();
        // A panel still without a width gets a fixed size, since the tests below compare bounds,
        // scroll positions and drawn pixels. One that already has a width keeps it, so
        // expectations are computed from the actual size.
        if (panel().getWidth() == 0)
            panel().setSize (752, 420);
    }

    QMXSeqPanel& panel() const { return content().getSeqPanel(); }
    QMXSequencerView& view() const { return panel().getSequencerView(); }
    QMXTracksView& tracks() const { return view().getTracksView(); }
    int scrollY() const { return view().getViewport().getViewPositionY(); }
    // Maps track 0..15 onto 0..1, the form the parameter is reported in: track 12 goes out as 0.8
    // and track 3 as 0.2.
    void select (int track) { report (2538, (float) track / 15.0f); }

    // Sends message 31 with its three integers in the order what, parameter, flag. What 0 opens
    // the parameter's lane; what 1 sets that lane's switch.
    void motionRequest (int what, int parameterId, int flag)
    {
        auto* message = new KWGuiMessage (3, 0);
        message->mInts[0] = what;
        message->mInts[1] = parameterId;
        message->mInts[2] = flag;
        editor->sendGuiMessage (31, message, true);
    }
};
} // namespace sequencer_panel_test

using namespace sequencer_panel_test;

TEST_F (SequencerPanel, PageButtonsShowExactlyTheirPage)
{
    EXPECT_EQ (panel().getPage(), QMXSeqPanel::sequencerPage);
    EXPECT_TRUE (panel().getPageButton (1).getToggleState());
    // Page 1 is already showing, so it comes last: each click then has to change the page.
    for (const int page : { 2, 3, 1 })
    {
        ASSERT_TRUE (click (panel().getPageButton (page)));
        for (int p = 1; p <= 3; ++p)
            EXPECT_EQ (panel().getPageComponent (p).isVisible(), p == page) << page << " " << p;
    }
    EXPECT_NE (dynamic_cast<QMXPreferencesPanel*> (&panel().getPageComponent (3)), nullptr);
    const int h = panel().getHeight(), w = panel().getWidth();
    // The page leaves 7 pixels free at each side and 40 at the bottom, where the page buttons
    // stand. At 752 by 420 that is a page of 738 by 380.
    EXPECT_EQ (panel().getPageComponent (1).getBounds(), juce::Rectangle<int> (7, 0, w - 14, h - 40));
    EXPECT_EQ (panel().getPageButton (3).getPosition(), juce::Point<int> (w - 70, h - 35));
}

TEST_F (SequencerPanel, ThreeExpandedRowsMakeTheTracksView1000High)
{
    // Sixteen collapsed rows of 40 make 640. Each expanded row adds 120, so three give 640 + 360 =
    // 1000.
    EXPECT_EQ (tracks().getHeight(), 640);
    for (const int t : { 0, 5, 15 })
        ASSERT_TRUE (click (tracks().getRow (t).getPlusMinusButton()));
    EXPECT_EQ (tracks().getHeight(), 1000);
    // Of the six rows above row 6, only 0 and 5 are expanded: 240 + 240 = 480. Row 15 lies below
    // and must not count.
    EXPECT_EQ (tracks().getRow (6).getY(), 6 * 40 + 2 * 120);
    ASSERT_TRUE (click (tracks().getRow (5).getPlusMinusButton()));
    EXPECT_EQ (tracks().getHeight(), 880);
}

TEST_F (SequencerPanel, SelectedTrackScrollsItsRowIntoViewAndMarksIt)
{
    select (12);
    const auto& row = tracks().getRow (12);
    // A row below the visible part is scrolled just far enough for its bottom edge to meet the
    // viewport's.
    EXPECT_EQ (scrollY(), row.getBottom() - view().getViewport().getHeight());
    EXPECT_TRUE (row.isSelected());
    EXPECT_FALSE (tracks().getRow (3).isSelected());

    select (3);
    // Coming from further down, the row lies above the visible part, so this time its top edge is
    // aligned.
    EXPECT_EQ (scrollY(), tracks().getRow (3).getY());
    EXPECT_TRUE (tracks().getRow (3).isSelected());
}

TEST_F (SequencerPanel, SecondPadHalfScrollsToTrackNineAndBackToTheTop)
{
    // Moves the view away from the top first, so that both pad half reports have to scroll it.
    select (12);
    report (2545, 1.0f);
    // Rows count from 0, so track nine is row 8.
    EXPECT_EQ (scrollY(), tracks().getRow (8).getY());
    report (2545, 0.0f);
    EXPECT_EQ (scrollY(), 0);
}

TEST_F (SequencerPanel, MotionRequestForTrackSixteenOpensItsLaneOnTheSequencerPage)
{
    // Starts from another page, so that the request itself has to bring the sequencer page back.
    ASSERT_TRUE (click (panel().getPageButton (3)));
    const int parameter = QMXSequencerGraphComponent::laneParameterFor (1, 15);
    ASSERT_GE (parameter, 0);
    motionRequest (0, parameter, 0);

    EXPECT_EQ (panel().getPage(), QMXSeqPanel::sequencerPage);
    EXPECT_TRUE (panel().getPageComponent (1).isVisible());
    auto& row = tracks().getRow (15);
    EXPECT_TRUE (row.isMotionMode());
    EXPECT_TRUE (row.getPlusMinusButton().getToggleState());
    EXPECT_EQ (row.getCurrentLane(), 1);
    EXPECT_EQ (row.getGraph().getLane(), 1);
    // One open row adds its 120 to the 640 of sixteen collapsed ones.
    EXPECT_EQ (tracks().getHeight(), 760);
    // 15 rows of 35 above it, as far as the viewport scrolls.
    const auto& viewport = view().getViewport();
    // The viewport cannot scroll beyond content height less its own height, so 525 is reached only
    // if the viewport is at most 760 - 525 = 235 high.
    EXPECT_EQ (scrollY(), juce::jmin (15 * 35, tracks().getHeight() - viewport.getHeight()));
    EXPECT_LE (row.getBottom(), scrollY() + viewport.getHeight());

    // What 1 sets the lane switch to the inverse of the flag, current lane only.
    motionRequest (1, parameter, 1);
    EXPECT_FALSE (row.getLaneEnableButton().getToggleState());
    motionRequest (1, parameter, 0);
    EXPECT_TRUE (row.getLaneEnableButton().getToggleState());
    // The switch is on at this point and flag 1 would turn it off, so a request for lane 2 that
    // wrongly reached lane 1 would show.
    motionRequest (1, QMXSequencerGraphComponent::laneParameterFor (2, 15), 1);
    EXPECT_TRUE (row.getLaneEnableButton().getToggleState());
}

TEST_F (SequencerPanel, StepNumbersFollowTheStepPage)
{
    // The numbers are drawn over the children: page 2 differs from page 1.
    auto numbers = [this] {
        // Only a strip 10 pixels high right under the toolbar is captured, which keeps changes in
        // the rows further down out of the comparison.
        const int y = view().getToolbar().getBottom();
        return view().createComponentSnapshot ({ 8, y, 640, 10 }, true, 1.0f);
    };
    report (2561, 0.0f);
    const auto first = numbers();
    report (2561, 1.0f);
    const auto second = numbers();
    bool differ = false;
    // Both snapshots cover the same rectangle, so the first one's size bounds both. A single
    // differing pixel is enough and ends both loops.
    for (int x = 0; x < first.getWidth() && ! differ; ++x)
        for (int y = 0; y < first.getHeight() && ! differ; ++y)
            differ = first.getPixelAt (x, y) != second.getPixelAt (x, y);
    EXPECT_TRUE (differ);
}

TEST_F (SequencerPanel, RowDraggedOutBecomesASafelyNamedMidiFileInTheTempFolder)
{
    auto* kit = editor->getCurrentPreset();
    ASSERT_NE (kit, nullptr);
    // The name mixes slashes, points, a control character and a backslash. Each separator becomes
    // an underscore and the rest are dropped, which leaves "my__kit_x".
    kit->setName (juce::String ("my/../kit") + juce::String::charToString (1) + "\\x");
    // Bank and pattern are reported from 0: bank 1 and pattern 2 appear as "B3" in the file name,
    // and row 3 as "T4".
    report (2555, 1.0f);
    report (2556, 2.0f);
    tracks().refreshRows (kit);

    juce::StringArray files;
    bool canMove = false;
    const juce::DragAndDropTarget::SourceDetails row ("SEQTrackDrag", &tracks().getRow (3), {});
    ASSERT_TRUE (tracks().shouldDropFilesWhenDraggedExternally (row, files, canMove));
    EXPECT_TRUE (canMove);
    ASSERT_EQ (files.size(), 1);
    const juce::File file (files[0]);
    EXPECT_EQ (file.getFileName(), "my__kit_x_B3_T4.mid");
    EXPECT_TRUE (file.existsAsFile());
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    // A MIDI file's header chunk takes 14 bytes: four for the "MThd" tag, four for its length and
    // six of data. The size is asserted before the tag is read.
    ASSERT_GE (bytes.getSize(), 14u);
    EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), 4), "MThd");

    // Something that is not a row gives the host nothing.
    const juce::DragAndDropTarget::SourceDetails other ("SEQTrackDrag", &view(), {});
    // Emptied first, so that the check below sees only what the refused drag adds.
    files.clear();
    EXPECT_FALSE (tracks().shouldDropFilesWhenDraggedExternally (other, files, canMove));
    EXPECT_TRUE (files.isEmpty());

    // The result may be empty, as for a name of points alone. Tabs and line breaks vanish without
    // a substitute, while each slash leaves an underscore.
    for (const auto& [name, safe] : std::initializer_list<std::pair<const char*, const char*>> {
             { "", "" }, { "Kit 1", "Kit 1" }, { "....", "" }, { "a\tb\nc", "abc" }, { "../../etc", "__etc" } })
        EXPECT_EQ (QMXTracksView::safeFileNamePart (name), safe) << name;
}

TEST_F (SequencerPanel, PadNotesRefreshTheirRowOnlyWhileRecordingIsArmed)
{
    auto& row = tracks().getRow (2);
    auto stepLit = [&row] { return row.getSteps().getButton (0).on; };
    // Taken before the memory changes, so the test works whether the step starts lit or dark.
    const bool before = stepLit();
    // The step changes in memory behind the row's back, as recording writes it.
    memory().setStepTrig (0, 0, 0, 2, before ? 0 : 100);
    // Not armed: the note arrives, but the row goes on showing the old state although memory
    // already holds the opposite.
    report (2568, 0.0f);
    tracks().noteReceived (62, true);
    EXPECT_EQ (stepLit(), before);
    // The same note with recording armed makes the row read memory again, and the step flips.
    report (2568, 1.0f);
    tracks().noteReceived (62, true);
    EXPECT_NE (stepLit(), before);
}
