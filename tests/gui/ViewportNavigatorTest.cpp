// The graph editor's navigator over a viewport of the canvas's size: the
// rectangle follows the view, dragging it scrolls within the content, and
// a burst of content changes makes one snapshot half a second later.

#include "gui/panels/ViewportNavigator.h"

#include "gui/support/GraphRig.h"

namespace graph_test
{

// Each test drives a navigator 128 pixels square over a 400 x 300 view of 1600 x 1200 content, so
// the view rectangle starts as its top left quarter, 32 pixels each way. Scrolls go in through the
// viewport and are read back as proportions; drags go in as mouse events on the navigator and are
// read back as the viewport's position. Both sides keep their state within a test, so each drag
// has to start from where the previous step left the rectangle.
class ViewportNavigatorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        content.setSize (1600, 1200);
        // False leaves the content owned by the fixture; the viewport must not delete a member.
        viewport.setViewedComponent (&content, false);
        // Without scroll bars the visible area is the full 400 x 300, which keeps the proportions
        // exact.
        viewport.setScrollBarsShown (false, false);
        viewport.setBounds (0, 0, 400, 300);
        navigator = std::make_unique<ViewportNavigator> (&viewport);
        navigator->setBounds (0, 0, 128, 128);
    }

    // The navigator was given the viewport's address, so it goes first.
    void TearDown() override { navigator.reset(); }

    void drag (juce::Point<float> from, juce::Point<float> by)
    {
        navigator->mouseDown (mouseOn (*navigator, from, leftButton, from));
        navigator->mouseDrag (mouseOn (*navigator, from + by, leftButton, from));
        navigator->mouseUp (mouseOn (*navigator, from + by, {}, from));
    }

    juce::Component content;
    NavigableViewport viewport;
    std::unique_ptr<ViewportNavigator> navigator;
};

TEST_F (ViewportNavigatorTest, TheRectangleFollowsEveryScrollAtOnce)
{
    EXPECT_EQ (navigator->getViewProportions(), juce::Rectangle<float> (0.0f, 0.0f, 0.25f, 0.25f));
    viewport.setViewPosition (800, 600);
    EXPECT_EQ (navigator->getViewProportions(), juce::Rectangle<float> (0.5f, 0.5f, 0.25f, 0.25f));
    // Borders count as inside.
    EXPECT_TRUE (navigator->isOverViewRectangle (64.0f, 64.0f));
    // The far corner: (0.5 + 0.25) x 128 = 96.
    EXPECT_TRUE (navigator->isOverViewRectangle (96.0f, 96.0f));
    EXPECT_FALSE (navigator->isOverViewRectangle (96.5f, 80.0f));
}

TEST_F (ViewportNavigatorTest, DraggingTheRectangleScrollsAndStopsFlushWithTheEdges)
{
    drag ({ 16, 16 }, { 32, 16 });   // a quarter and an eighth of the navigator
    // 32 / 128 x 1600 = 400 across and 16 / 128 x 1200 = 150 down.
    EXPECT_EQ (viewport.getViewPosition(), juce::Point<int> (400, 150));
    // The rectangle now spans 32 to 64 across and 16 to 48 down, so this press lands inside it.
    drag ({ 60, 40 }, { 500, 500 });
    // The furthest position is content less view: 1600 - 400 and 1200 - 300.
    EXPECT_EQ (viewport.getViewPosition(), juce::Point<int> (1200, 900));
    drag ({ 100, 100 }, { -500, -500 });
    EXPECT_EQ (viewport.getViewPosition(), juce::Point<int> (0, 0));

    // A press outside the rectangle does nothing, nor does its drag.
    drag ({ 100, 100 }, { -20, -20 });
    EXPECT_EQ (viewport.getViewPosition(), juce::Point<int> (0, 0));
}

TEST_F (ViewportNavigatorTest, WithTheWholeContentVisibleDraggingCannotMoveIt)
{
    viewport.setBounds (0, 0, 2000, 1500);
    EXPECT_GE (navigator->getViewProportions().getWidth(), 1.0f);
    drag ({ 50, 50 }, { 30, 30 });
    EXPECT_EQ (viewport.getViewPosition(), juce::Point<int> (0, 0));
}

TEST_F (ViewportNavigatorTest, ABurstOfContentChangesMakesOneSnapshotHalfASecondLater)
{
    // Lets any snapshot left pending by the setup finish first, so that the count below starts
    // steady.
    ASSERT_TRUE (test_support::runMessageLoopUntil ([this] { return ! navigator->isSnapshotPending(); }, 2000));
    const int before = navigator->getSnapshotsTaken();
    for (int i = 0; i < 5; ++i)
        viewport.notifyContentChanged();
    // No messages have run since the burst, so a delayed snapshot cannot have been taken yet.
    EXPECT_EQ (navigator->getSnapshotsTaken(), before);
    EXPECT_TRUE (navigator->isSnapshotPending());
    ASSERT_TRUE (test_support::runMessageLoopUntil ([this] { return ! navigator->isSnapshotPending(); }, 2000));
    EXPECT_EQ (navigator->getSnapshotsTaken(), before + 1);
    EXPECT_EQ (navigator->getSnapshot().getWidth(), 128);
    EXPECT_EQ (navigator->getSnapshot().getHeight(), 128);

    // A resize of the content is snapshotted at once.
    content.setSize (1600, 1600);
    EXPECT_EQ (navigator->getSnapshotsTaken(), before + 2);
}

TEST_F (ViewportNavigatorTest, WithoutViewportItPaintsBlackAndIgnoresDrags)
{
    navigator->setViewport (nullptr);
    viewport.setViewPosition (100, 100);
    drag ({ 10, 10 }, { 50, 50 });
    EXPECT_EQ (viewport.getViewPosition(), juce::Point<int> (100, 100));
    const auto shot = navigator->createComponentSnapshot (navigator->getLocalBounds());
    EXPECT_EQ (shot.getPixelAt (1, 1), juce::Colours::black);
}

} // namespace graph_test
