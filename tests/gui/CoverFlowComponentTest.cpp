/*
 * Drives the cover-flow panel through its public calls and checks what reaches the screen and the
 * owner: the visible button, label texts, layout, painted plates and callbacks. The tests work on
 * a Panel, which gives a CoverFlowComponent a fixed size, six covers and an owner that records
 * what it is told. Many checks call a handler directly and read the result at once. Where the
 * result comes later, from a timer or a GL context, pumpUntil runs until the condition holds or
 * its time limit passes.
 */
#include "gui/browser/CoverFlowComponent.h"
#include "gui/toolkit/QMXListBoxLookAndFeel.h"
#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{

// Counts calls instead of setting flags, so a test can tell one report from two. An entry in
// clicks pairs the cover index with the load flag: false after a pick, true after an activation.
struct RecordingOwner : QMXCoverFlowListener
{
    int closed = 0, chosen = 0, ready = 0, unavailable = 0;
    std::vector<std::pair<int, bool>> clicks;
    void coverFlowClosed() override { ++closed; }
    void coverFlowProjectChosen() override { ++chosen; }
    void coverFlowReady() override { ++ready; }
    void coverClicked (int index, bool load) override { clicks.emplace_back (index, load); }
    void coverFlowUnavailable() override { ++unavailable; }
};

juce::Image cover()
{
    juce::Image image (juce::Image::ARGB, 16, 16, false);
    image.clear (image.getBounds(), juce::Colours::orange);
    return image;
}

struct Panel
{
    // Must stay declared before panel: members are built in this order and destroyed in reverse,
    // so the owner exists for as long as the panel holds its address.
    RecordingOwner owner;
    CoverFlowComponent panel { &owner };
    Panel()
    {
        panel.setSize (740, 189);
        for (int i = 0; i < 6; ++i)
            panel.addCover ("Author " + juce::String (i), "Project " + juce::String (i), cover());
    }
    bool editShown() { return panel.getEditButton().isVisible(); }
    bool loadShown() { return panel.getLoadButton().isVisible(); }
};

} // namespace

TEST (CoverFlowComponent, EditShowsOnTheLoadedCoverAndLoadOnAnyOther)
{
    Panel p;
    p.panel.setLoadedIndex (3);
    p.panel.selectIndex (3);
    EXPECT_TRUE (p.editShown());
    EXPECT_FALSE (p.loadShown());
    p.panel.selectIndex (4);
    EXPECT_FALSE (p.editShown());
    EXPECT_TRUE (p.loadShown());
    // With -1 no cover counts as loaded, so Load shows on all six.
    p.panel.setLoadedIndex (-1);
    for (int i = 0; i < 6; ++i)
    {
        p.panel.selectIndex (i);
        EXPECT_TRUE (p.loadShown()) << "cover " << i;
        EXPECT_FALSE (p.editShown()) << "cover " << i;
    }
    p.panel.clearCovers();
    EXPECT_FALSE (p.editShown());
    EXPECT_FALSE (p.loadShown());
    EXPECT_TRUE (p.panel.getProjectLabel().getText().isEmpty());
    EXPECT_TRUE (p.panel.getAuthorLabel().getText().isEmpty());
}

TEST (CoverFlowComponent, LabelsNameTheCoverAskedForAndKeepTheirTextOnUpdates)
{
    Panel p;
    p.panel.selectIndex (2);
    EXPECT_EQ (p.panel.getProjectLabel().getText(), "Project 2");
    EXPECT_EQ (p.panel.getAuthorLabel().getText(), "Author 2");
    p.panel.setLoadedIndex (5);   // an update keeps the text
    EXPECT_EQ (p.panel.getProjectLabel().getText(), "Project 2");
    // Calling coverPicked by hand stands in for a click in the view, so no GL context is needed.
    // It takes the project before the author, while addCover takes the author first.
    p.panel.coverPicked (4, "Project 4", "Author 4");
    EXPECT_EQ (p.panel.getProjectLabel().getText(), "Project 4");
    EXPECT_EQ (p.panel.getAuthorLabel().getText(), "Author 4");
    ASSERT_EQ (p.owner.clicks.size(), 1u);
    EXPECT_EQ (p.owner.clicks[0], std::make_pair (4, false));
    p.panel.coverActivated (4, "Project 4", "Author 4");
    ASSERT_EQ (p.owner.clicks.size(), 2u);
    EXPECT_EQ (p.owner.clicks[1], std::make_pair (4, true));
}

TEST (CoverFlowComponent, ButtonsTellTheOwnerAndTheLayoutIsThePanels)
{
    Panel p;
    // The panel is 740 wide, so the view takes the rest from x = 130: 130 + 610 = 740. The two
    // buttons share one rectangle, which works because they are not shown together.
    EXPECT_EQ (p.panel.getCoverView().getBounds(), juce::Rectangle<int> (130, 0, 610, 185));
    EXPECT_EQ (p.panel.getEditButton().getBounds(), juce::Rectangle<int> (26, 147, 86, 28));
    EXPECT_EQ (p.panel.getLoadButton().getBounds(), juce::Rectangle<int> (26, 147, 86, 28));
    EXPECT_EQ (p.panel.getProjectLabel().getBounds(), juce::Rectangle<int> (45, 2, 115, 20));
    EXPECT_EQ (p.panel.getAuthorLabel().getBounds(), juce::Rectangle<int> (22, 30, 100, 20));
    p.panel.buttonClicked (&p.panel.getEditButton());
    p.panel.buttonClicked (&p.panel.getLoadButton());
    EXPECT_EQ (p.owner.closed, 1);
    EXPECT_EQ (p.owner.chosen, 1);
    // Scroll positions are fractional but targets are whole covers: 2.6 has to round to 3, where
    // cutting off the fraction would give 2.
    p.panel.scrollBarMoved (nullptr, 2.6);
    EXPECT_EQ (p.panel.getCoverView().getTarget(), 3);
}

TEST (CoverFlowComponent, EditAndLoadShowTheirOwnPlates)
{
    Panel p;
    // Counts the pixels whose four channel differences add up to more than 12: 3 in each channel
    // makes 12 and passes, 4 in each makes 16 and counts. It walks a's size and reads b at the
    // same places, so both images should be equally large.
    const auto differing = [] (const juce::Image& a, const juce::Image& b) {
        int count = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto u = a.getPixelAt (x, y), v = b.getPixelAt (x, y);
                count += std::abs (u.getRed() - v.getRed()) + std::abs (u.getGreen() - v.getGreen())
                             + std::abs (u.getBlue() - v.getBlue()) + std::abs (u.getAlpha() - v.getAlpha()) > 12 ? 1 : 0;
            }
        return count;
    };
    const auto edit = getEmbeddedImage (EmbeddedPicture::coverFlowEditNormal);
    const auto load = getEmbeddedImage (EmbeddedPicture::coverFlowLoadNormal);
    ASSERT_EQ (edit.getBounds(), juce::Rectangle<int> (86, 28));
    ASSERT_EQ (load.getBounds(), juce::Rectangle<int> (86, 28));
    EXPECT_GT (differing (edit, load), 40) << "the two words differ";
    // Reaches the next two enumerators by adding 1 and 2, so it depends on their order in
    // EmbeddedPicture.
    for (int look = 1; look < 3; ++look)
        EXPECT_GT (differing (edit, getEmbeddedImage (static_cast<EmbeddedPicture> ((int) EmbeddedPicture::coverFlowEditNormal + look))), 40)
            << "look " << look;

    // Paints the button into a transparent image of the plate's size, so no window is needed; the
    // true makes JUCE ignore the component's own alpha.
    const auto painted = [] (juce::Button& button) {
        juce::Image image (juce::Image::ARGB, 86, 28, true);
        juce::Graphics g (image);
        button.paintEntireComponent (g, true);
        return image;
    };
    p.panel.setLoadedIndex (1);
    p.panel.selectIndex (1);
    ASSERT_TRUE (p.editShown());
    EXPECT_EQ (differing (painted (p.panel.getEditButton()), edit), 0);
    p.panel.selectIndex (2);
    ASSERT_TRUE (p.loadShown());
    EXPECT_EQ (differing (painted (p.panel.getLoadButton()), load), 0);
}

TEST (CoverFlowComponent, FirstViewResizeRepaintsAfterHalfASecond)
{
    Panel p;
    EXPECT_TRUE (p.panel.isWaitingForFirstResize());
    // Taken before the resize, so the measured span can't come out shorter than the timer's wait.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    // The width has to differ from the 740 set by Panel, since JUCE reports no resize for
    // unchanged bounds.
    p.panel.setSize (700, 189);
    EXPECT_TRUE (p.panel.isWaitingForFirstResize());
    ASSERT_TRUE (pumpUntil ([&] { return ! p.panel.isWaitingForFirstResize(); }, 20000));
    // A loaded machine only makes the timer later, never earlier.
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - start, 490.0);
}

TEST (CoverFlowComponent, HidingEmptiesTheViewAndShowingOnScreenReportsReadyOnce)
{
    Panel p;
    p.panel.setVisible (false);
    EXPECT_EQ (p.panel.getCoverView().getCount(), 0);
    EXPECT_FALSE (p.editShown());

    p.panel.setVisible (true);
    p.panel.addToDesktop (0);
    p.panel.setTopLeftPosition (60, 60);
    ASSERT_TRUE (pumpUntil ([&] { return p.owner.ready > 0; }, 15000)) << "no GL context on the display";
    // The condition is never true, so this just runs messages for 100 ms and gives a second report
    // time to arrive before the count is checked.
    pumpUntil ([] { return false; }, 100);
    EXPECT_EQ (p.owner.ready, 1);
    EXPECT_EQ (p.owner.unavailable, 0);
    p.panel.removeFromDesktop();
}

// Run on a display without GLX (registered on its own): the panel says once
// that the cover view cannot start and stays harmless.
TEST (CoverFlowWithoutGL, PanelSaysOnceThatTheViewCannotStartAndStaysUsable)
{
    if (juce::SystemStats::getEnvironmentVariable ("QMX_EXPECT_NO_GL", {}).isEmpty())
        GTEST_SKIP() << "runs on a display without GLX only";
    Panel p;
    p.panel.getCoverView().setContextTimeout (1000);
    p.panel.addToDesktop (0);
    p.panel.setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return p.owner.unavailable > 0; }, 8000));
    pumpUntil ([] { return false; }, 300);
    EXPECT_EQ (p.owner.unavailable, 1);
    EXPECT_EQ (p.owner.ready, 0);
    EXPECT_TRUE (p.panel.getCoverView().isUnavailable());
    // Still a panel: selection, labels and buttons work without the view.
    p.panel.selectIndex (1);
    EXPECT_EQ (p.panel.getProjectLabel().getText(), "Project 1");
    EXPECT_TRUE (p.loadShown());
    // The press lands near the middle of the 610 x 185 view, so an empty click list can't be put
    // down to a press at the edge.
    p.panel.getCoverView().mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(),
        { 300.0f, 90.0f }, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &p.panel.getCoverView(), &p.panel.getCoverView(),
        juce::Time::getCurrentTime(), { 300.0f, 90.0f }, juce::Time::getCurrentTime(), 1, false));
    EXPECT_TRUE (p.owner.clicks.empty()) << "nothing is picked without a view";
    // The view paints its note instead of covers.
    const auto shot = p.panel.getCoverView().createComponentSnapshot (p.panel.getCoverView().getLocalBounds());
    // One pixel brighter than half is enough; the flag ends both loops at once.
    bool lit = false;
    for (int y = 0; y < shot.getHeight() && ! lit; ++y)
        for (int x = 0; x < shot.getWidth() && ! lit; ++x)
            lit = shot.getPixelAt (x, y).getBrightness() > 0.5f;
    EXPECT_TRUE (lit) << "the note is drawn";
    p.panel.removeFromDesktop();
}
