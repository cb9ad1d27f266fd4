// The editor's content in process, through the real editor, hub and engine:
// the main panel between the two drawers, their frames and arrow buttons,
// how a drawer slides out and back and the content grows and shrinks by it,
// the screen drawer's page taken once it is out, GUI messages 10 and 39, and
// the drawers' pages made after the first paint.

#include "gui/browser/QMXLibraryAllView.h"
#include "gui/editor/QMXScreenComponent.h"
#include "gui/sequencer/QMXSeqPanel.h"
#include "gui/instrument/QMXMainPanel.h"
#include "gui/instrument/QMXMixerView.h"
#include "gui/instrument/QMXStudioView.h"
#include "gui/instrument/QMXTopPanel.h"
#include "gui/toolkit/KWSwitchButton.h"

#include "gui/support/EditorContentFixture.h"

using namespace KORVANE_TAVIK_LOWBREL;
using namespace test_support;

namespace
{
using Rect = juce::Rectangle<int>;
constexpr int kDrawer = 498;
constexpr int kClosedHeight = 680;

class ContentDrawers : public EditorContent
{
protected:
    QMXScreenComponent& sequencerFrame() const { return content().getSequencerDrawer(); }
    QMXScreenComponent& screenFrame() const { return content().getScreenDrawer(); }
    QMXTopPanel& topPanel() const { return content().getTopPanel(); }

    bool pairIs (bool sequencer, bool open) const
    {
        const auto first = sequencer ? QMXContentComponent::seqButtonLeft : QMXContentComponent::screenButtonLeft;
        return content().getButton (first).getToggleState() == open
               && content().getButton ((QMXContentComponent::ButtonIndex) (first + 1)).getToggleState() == open;
    }
};
/** An editor as a host opens it: its drawers' pages not made yet. */
class ContentDrawersAtOpen : public ContentDrawers
{
protected:
    bool makeDrawerPages() const override { return false; }
};
} // namespace

// Opening shows the main panel first: the drawers' pages (most of the
// editor's pictures) are made once the content has painted, each with the
// kit and its frame's pictures, without a new hand-over of the kit and
// without a change to what the host saves.
TEST_F (ContentDrawersAtOpen, TheDrawersPagesAreMadeAfterTheFirstPaint)
{
    auto& c = content();
    ASSERT_TRUE (flushMessageLoop (300));
    EXPECT_FALSE (c.hasDrawerPages()) << "nothing made before a paint";
    const int handOvers = c.getKitPresetHandOvers();
    juce::MemoryBlock before, after;
    processor->getStateInformation (before);
    c.setBounds (0, 0, 890, kClosedHeight);
    snapshotOf (c);
    ASSERT_TRUE (runMessageLoopUntil ([&c] { return c.hasDrawerPages(); }, 3000));
    processor->getStateInformation (after);
    EXPECT_TRUE (before == after) << "the saved state";
    EXPECT_EQ (c.getKitPresetHandOvers(), handOvers);
    EXPECT_EQ (c.getSeqPanel().getKitPreset(), editor->getCurrentPreset());
    EXPECT_EQ (c.getTopPanel().getKitPreset(), editor->getCurrentPreset());
    EXPECT_NE (c.getLibraryAllView(), nullptr);
    EXPECT_FALSE (screenFrame().isShowingPrimaryImage()) << "the second picture until message 39";
    const auto shot = snapshotOf (sequencerFrame());
    EXPECT_LE (colourDistance (shot.getPixelAt (30 + 11, 100 + 10), resourcePicture (7).getPixelAt (30, 100)), 2)
        << "the frame's picture";
}

// A drawer asked for before its pages exist makes them and shows the page.
TEST_F (ContentDrawersAtOpen, ADrawerAskedForBeforeItsPagesAreMadeShowsItsPage)
{
    auto& c = content();
    EXPECT_FALSE (c.hasDrawerPages());
    c.showScreenDrawer (true, 1);
    ASSERT_TRUE (settle());
    EXPECT_TRUE (c.getTopPanel().getMixerView().isVisible());
    c.showSequencerDrawer (true, QMXSeqPanel::songPage);
    ASSERT_TRUE (settle());
    EXPECT_EQ (c.getSeqPanel().getPage(), QMXSeqPanel::songPage);
}

// A GUI message for a page, posted before the pages are made, still reaches
// it: a file dropped on pad 5 (message 19, without asking) makes drum 5 a
// sample instrument through the edit page.
TEST_F (ContentDrawersAtOpen, AMessageForAPageBeforeThePagesAreMadeReachesIt)
{
    constexpr int kDrumKind = 2519, kSampleKind = 3;
    auto& c = content();
    editor->setParameter (kDrumKind + 4, 1.0f, false, false, false, false);
    auto* drop = new KWGuiMessageWithFile (2, 0, temp.root().getChildFile ("tone.wav"));
    drop->mInts[0] = 4;
    drop->mInts[1] = 0;
    editor->sendGuiMessage (19, drop, false);
    EXPECT_FALSE (c.hasDrawerPages());
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_TRUE (c.hasDrawerPages());
    EXPECT_EQ (editor->getParameter (kDrumKind + 4), (float) kSampleKind);
}

// The main panel at y 2 with the arrow pairs on its corners (the sequencer
// pair inverted), both drawers' frames hidden at 900 x 498 with their panels
// at their bounds, and the content as wide as the main panel.
TEST_F (ContentDrawers, StartsClosedWithTheMainPanelAndTheArrowsAtTheirPlaces)
{
    auto& c = content();
    EXPECT_EQ (c.getBounds(), Rect (0, 0, 890, kClosedHeight));
    EXPECT_EQ (c.getMainPanel().getBounds(), Rect (0, 2, 890, 665));
    EXPECT_EQ (c.getMainPanelTop(), 2);
    const struct { QMXContentComponent::ButtonIndex which; Rect bounds; bool inverted; } buttons[] = {
        { QMXContentComponent::seqButtonLeft, { 20, 12, 33, 33 }, true },
        { QMXContentComponent::seqButtonRight, { 847, 12, 33, 33 }, true },
        { QMXContentComponent::screenButtonLeft, { 20, 615, 33, 33 }, false },
        { QMXContentComponent::screenButtonRight, { 847, 615, 33, 33 }, false },
    };
    for (const auto& b : buttons)
    {
        SCOPED_TRACE (b.which);
        auto& button = c.getButton (b.which);
        EXPECT_EQ (button.getName(), "open_panel");
        EXPECT_EQ (button.getBounds(), b.bounds);
        EXPECT_EQ (button.isInverted(), b.inverted);
        EXPECT_TRUE (button.isVisible());
        EXPECT_FALSE (button.getToggleState());
        EXPECT_GT (c.getIndexOfChildComponent (&button), c.getIndexOfChildComponent (&c.getMainPanel()))
            << "in front of the main panel";
    }
    for (auto* frame : { &sequencerFrame(), &screenFrame() })
    {
        EXPECT_FALSE (frame->isVisible());
        EXPECT_EQ (frame->getWidth(), 900);
        EXPECT_EQ (frame->getHeight(), kDrawer);
        EXPECT_LT (c.getIndexOfChildComponent (frame), c.getIndexOfChildComponent (&c.getMainPanel()))
            << "behind the main panel";
    }
    EXPECT_EQ (sequencerFrame().getContent().getBounds(), Rect (70, 39, 760, 420));
    EXPECT_EQ (&sequencerFrame().getContent(), &c.getSeqPanel());
    EXPECT_EQ (screenFrame().getContent().getBounds(), Rect (70, 50, 760, 420));
    EXPECT_EQ (&screenFrame().getContent(), &c.getTopPanel());
    EXPECT_FALSE (screenFrame().isShowingPrimaryImage()) << "the second picture until message 39";
    EXPECT_TRUE (sequencerFrame().isShowingPrimaryImage()) << "its only picture";
    EXPECT_EQ (c.getKitPreset(), editor->getCurrentPreset());
    EXPECT_EQ (c.getMainPanel().getKitPreset(), editor->getCurrentPreset());
    EXPECT_EQ (c.getSeqPanel().getKitPreset(), editor->getCurrentPreset());
    EXPECT_EQ (c.getTopPanel().getKitPreset(), editor->getCurrentPreset());
    EXPECT_NE (c.getPatternRecallInfoReader(), nullptr);
}

// The sequencer drawer: the content grows by the frame at once, the main
// panel and its arrows move down to 490 and the frame slides up from behind
// the main panel to the top; closing slides it back and, once it has
// stopped, hides it and shrinks the content, and the editor shrinks with it.
TEST_F (ContentDrawers, TheSequencerDrawerSlidesOutAboveAndBackBehindTheMainPanel)
{
    auto& c = content();
    editor->setSize (920, 1400);
    editor->showSequencerDrawer (true, 2);
    EXPECT_TRUE (sequencerFrame().isVisible());
    EXPECT_EQ (c.getHeight(), kClosedHeight + kDrawer);
    EXPECT_EQ (c.getMainPanelTop(), 490);
    EXPECT_EQ (c.getMainPanel().getY(), 490);
    EXPECT_EQ (c.getButton (QMXContentComponent::seqButtonLeft).getPosition(), juce::Point<int> (20, 500));
    EXPECT_EQ (c.getButton (QMXContentComponent::screenButtonRight).getPosition(), juce::Point<int> (847, 1103));
    EXPECT_TRUE (c.getAnimator().isAnimating (&sequencerFrame()));
    EXPECT_GT (sequencerFrame().getY(), 0) << "it starts behind the main panel";
    EXPECT_EQ (c.getAnimator().getComponentDestination (&sequencerFrame()), Rect (0, 0, 890, kDrawer));
    EXPECT_TRUE (pairIs (true, true));
    EXPECT_EQ (c.getSeqPanel().getPage(), QMXSeqPanel::songPage);
    EXPECT_EQ (editor->getViewport().getViewPositionY(), 0);
    ASSERT_TRUE (settle());
    EXPECT_EQ (sequencerFrame().getBounds(), Rect (0, 0, 890, kDrawer));

    editor->showSequencerDrawer (false, 0);
    EXPECT_FALSE (c.isSequencerDrawerOpen());
    EXPECT_TRUE (sequencerFrame().isVisible()) << "still sliding back";
    EXPECT_EQ (c.getHeight(), kClosedHeight + kDrawer);
    EXPECT_EQ (c.getAnimator().getComponentDestination (&sequencerFrame()), Rect (0, kDrawer, 890, kDrawer));
    EXPECT_TRUE (pairIs (true, false));
    ASSERT_TRUE (settle());
    EXPECT_FALSE (sequencerFrame().isVisible());
    EXPECT_EQ (c.getHeight(), kClosedHeight);
    EXPECT_EQ (c.getMainPanel().getY(), 2);
    EXPECT_EQ (editor->getHeight(), 30 + kClosedHeight) << "the editor shrinks to the content";

    // A second close of a closed drawer leaves the content as it is.
    editor->showSequencerDrawer (false, 0);
    ASSERT_TRUE (settle());
    EXPECT_EQ (c.getHeight(), kClosedHeight);
}

// Page 1 sequencer, 2 song, 3 preferences; any other keeps the page.
TEST_F (ContentDrawers, TheSequencerDrawerShowsThePageAskedFor)
{
    auto& c = content();
    const struct { int asked; int shown; } cases[] = { { 2, 2 }, { 0, 2 }, { 3, 3 }, { 7, 3 }, { 1, 1 } };
    for (const auto& t : cases)
    {
        SCOPED_TRACE (t.asked);
        c.showSequencerDrawer (true, t.asked);
        EXPECT_EQ (c.getSeqPanel().getPage(), t.shown);
        EXPECT_EQ (c.getSequencerPage(), t.shown);
        for (int page = 1; page <= 3; ++page)
            EXPECT_EQ (c.getSeqPanel().getPageComponent (page).isVisible(), page == t.shown);
    }
    EXPECT_EQ (c.getHeight(), kClosedHeight + kDrawer) << "opening an open drawer does not grow it again";
}

// A close timer that finds its frame still moving changes nothing and
// looks again a period later.
TEST_F (ContentDrawers, ACloseTimerWaitsForTheFrameToStopMoving)
{
    auto& c = content();
    c.setDrawerTimes (30, 50);
    c.showSequencerDrawer (true, 1);
    ASSERT_TRUE (settle());
    c.setDrawerTimes (800, 50);
    c.showSequencerDrawer (false, 0);
    const auto start = juce::Time::getMillisecondCounter();
    runMessageLoopUntil ([] { return false; }, 200);
    EXPECT_TRUE (sequencerFrame().isVisible()) << "three looks while it moves";
    EXPECT_EQ (c.getHeight(), kClosedHeight + kDrawer);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! sequencerFrame().isVisible(); }));
    EXPECT_GE (juce::Time::getMillisecondCounter() - start, 800u);
    EXPECT_EQ (c.getHeight(), kClosedHeight);
}

// The mended fault: a drawer opened again within its close timer's period
// stays open; the timer no longer hides it once the movement has ended.
TEST_F (ContentDrawers, ReopeningADrawerWhileItClosesKeepsItOpen)
{
    auto& c = content();
    c.setDrawerTimes (20, 150);
    for (const bool sequencer : { true, false })
    {
        SCOPED_TRACE (sequencer ? "sequencer drawer" : "screen drawer");
        auto& frame = sequencer ? sequencerFrame() : screenFrame();
        auto show = [&] (bool open) {
            if (sequencer)
                editor->showSequencerDrawer (open, 1);
            else
                editor->showScreenDrawer (open, 1);
        };
        show (true);
        ASSERT_TRUE (settle());
        const auto open = frame.getBounds();
        const int height = c.getHeight();
        show (false);
        runMessageLoopUntil ([] { return false; }, 40);
        show (true);
        runMessageLoopUntil ([] { return false; }, 400);
        EXPECT_TRUE (frame.isVisible());
        EXPECT_EQ (c.getHeight(), height);
        EXPECT_EQ (frame.getBounds(), open);
        EXPECT_TRUE (pairIs (sequencer, true));
        show (false);
        ASSERT_TRUE (settle());
    }
    EXPECT_EQ (c.getHeight(), kClosedHeight);
}

// The screen drawer slides down from behind the main panel to 20 pixels
// above its bottom edge, the editor shows its bottom, and the page asked
// for is taken once the drawer is out. Opening an open drawer only changes
// the page at once; closing puts the top panel on its studio page at once.
TEST_F (ContentDrawers, TheScreenDrawerTakesItsPageOnceOutAndTheStudioPageWhenClosing)
{
    auto& c = content();
    auto& top = topPanel();
    editor->showScreenDrawer (true, 1);
    EXPECT_TRUE (screenFrame().isVisible());
    EXPECT_EQ (c.getHeight(), kClosedHeight + kDrawer);
    EXPECT_EQ (c.getAnimator().getComponentDestination (&screenFrame()), Rect (0, 2 + 665 - 20, 890, kDrawer));
    EXPECT_LT (screenFrame().getY(), 100) << "it starts behind the main panel";
    EXPECT_TRUE (pairIs (false, true));
    EXPECT_TRUE (top.getStudioView().isVisible()) << "the page waits for the end of the movement";
    EXPECT_EQ (editor->getViewport().getViewPositionY(), c.getHeight() - editor->getViewport().getHeight());
    ASSERT_TRUE (settle());
    EXPECT_TRUE (top.getMixerView().isVisible());
    EXPECT_FALSE (top.getStudioView().isVisible());
    EXPECT_EQ (screenFrame().getBounds(), Rect (0, 647, 890, kDrawer));

    for (auto which : { QMXContentComponent::screenButtonLeft, QMXContentComponent::screenButtonRight })
        c.getButton (which).setToggleState (false, juce::dontSendNotification);
    editor->showScreenDrawer (true, 2);
    EXPECT_TRUE (top.getLibraryView().isVisible()) << "at once";
    EXPECT_FALSE (c.getAnimator().isAnimating());
    EXPECT_EQ (c.getHeight(), kClosedHeight + kDrawer);
    EXPECT_TRUE (pairIs (false, false)) << "the buttons keep their state";

    editor->getViewport().setViewPosition (0, 300);
    editor->showScreenDrawer (false, 0);
    EXPECT_TRUE (top.getStudioView().isVisible()) << "the studio page at once";
    EXPECT_EQ (top.getStudioView().getMode(), 0);
    EXPECT_EQ (c.getAnimator().getComponentDestination (&screenFrame()), Rect (0, 0, 890, kDrawer));
    ASSERT_TRUE (settle());
    EXPECT_FALSE (screenFrame().isVisible());
    EXPECT_EQ (c.getHeight(), kClosedHeight);
    EXPECT_EQ (editor->getViewport().getViewPositionY(), 0) << "scrolled to the main panel";
}

// Two requests while the drawer moves out: the later page is the one shown.
TEST_F (ContentDrawers, TheLastPageAskedWhileTheScreenDrawerMovesOutIsShown)
{
    content().setDrawerTimes (200, 50);
    editor->showScreenDrawer (true, 2);
    editor->showScreenDrawer (true, 1);
    EXPECT_TRUE (topPanel().getStudioView().isVisible());
    ASSERT_TRUE (settle());
    EXPECT_TRUE (topPanel().getMixerView().isVisible());
    EXPECT_FALSE (topPanel().getLibraryView().isVisible());
}

// With the sequencer drawer open the screen drawer opens under the moved
// main panel and closes to the sequencer frame's height, behind the main
// panel, not to 0 over the sequencer drawer.
TEST_F (ContentDrawers, WithTheSequencerDrawerOpenTheScreenDrawerSlidesBehindTheMainPanel)
{
    auto& c = content();
    editor->showSequencerDrawer (true, 1);
    editor->showScreenDrawer (true, 3);
    EXPECT_EQ (c.getHeight(), kClosedHeight + 2 * kDrawer);
    EXPECT_EQ (c.getAnimator().getComponentDestination (&screenFrame()), Rect (0, 490 + 645, 890, kDrawer));
    ASSERT_TRUE (settle());
    EXPECT_EQ (screenFrame().getY(), 1135);

    editor->showScreenDrawer (false, 0);
    EXPECT_EQ (c.getAnimator().getComponentDestination (&screenFrame()), Rect (0, kDrawer, 890, kDrawer));
    ASSERT_TRUE (settle());
    EXPECT_EQ (c.getHeight(), kClosedHeight + kDrawer);

    // The sequencer drawer opening while the screen drawer moves out: it ends below the moved main panel.
    editor->showScreenDrawer (false, 0);
    ASSERT_TRUE (settle());
    editor->showSequencerDrawer (false, 0);
    ASSERT_TRUE (settle());
    c.setDrawerTimes (150, 50);
    editor->showScreenDrawer (true, 3);
    editor->showSequencerDrawer (true, 1);
    ASSERT_TRUE (settle());
    EXPECT_EQ (screenFrame().getY(), 1135);
    c.setDrawerTimes (kMoveMs, kCloseCheckMs);

    // The sequencer drawer closing with the screen drawer out moves it up with the main panel.
    editor->showScreenDrawer (true, 3);
    ASSERT_TRUE (settle());
    editor->showSequencerDrawer (false, 0);
    ASSERT_TRUE (settle());
    EXPECT_EQ (screenFrame().getY(), 647);
    EXPECT_EQ (c.getHeight(), kClosedHeight + kDrawer);
}

// An arrow sets both buttons of its pair and asks the editor for its drawer
// (GUI message 10: drawer 1 sequencer, 2 screen; 1 to open). A drawer that
// is closing is asked to open again.
TEST_F (ContentDrawers, TheArrowsAskTheEditorForTheirDrawer)
{
    auto& c = content();
    MessageLog log;
    editor->addGuiMessageListener (10, &log);
    using B = QMXContentComponent::ButtonIndex;
    c.setDrawerTimes (500, 500);

    ASSERT_TRUE (click (c.getButton (B::seqButtonRight)));
    EXPECT_TRUE (pairIs (true, true));
    ASSERT_TRUE (click (c.getButton (B::screenButtonLeft)));
    EXPECT_TRUE (pairIs (false, true));
    editor->showScreenDrawer (true, 0);
    ASSERT_TRUE (click (c.getButton (B::screenButtonRight)));
    EXPECT_TRUE (pairIs (false, false));
    editor->showScreenDrawer (false, 0);
    ASSERT_TRUE (click (c.getButton (B::screenButtonRight)));
    EXPECT_TRUE (screenFrame().isVisible()) << "still closing";

    const std::vector<MessageLog::Heard> expected { { 10, { 1, 1 } }, { 10, { 2, 1 } }, { 10, { 2, 0 } },
                                                     { 10, { 2, 1 } } };
    EXPECT_EQ (log.heard, expected);
    editor->removeGuiMessageListener (10, &log);
}

// Message 39 picks the screen frame's picture: 0 the first (resource 8),
// any other value the second (resource 9), each drawn at (11, 0). The
// sequencer frame has one picture (resource 7, at (11, 10)) whatever it is told.
TEST_F (ContentDrawers, MessageThirtyNinePicksTheScreenFramesPicture)
{
    auto send = [this] (int value) {
        auto* m = new KWGuiMessage (1, 0);
        m->mInts[0] = value;
        editor->sendGuiMessage (39, m, true);
    };
    auto& frame = screenFrame();
    frame.setBounds (0, 0, 890, kDrawer);
    const auto first = resourcePicture (8), second = resourcePicture (9);
    ASSERT_TRUE (first.isValid() && second.isValid());
    const juce::Point<int> points[] = { { 30, 20 }, { 400, 8 }, { 860, 470 }, { 20, 480 } };

    for (const auto& [value, primary] : { std::pair { 0, true }, std::pair { 1, false }, std::pair { 5, false } })
    {
        SCOPED_TRACE (value);
        send (value);
        EXPECT_EQ (frame.isShowingPrimaryImage(), primary);
        const auto shot = snapshotOf (frame);
        const auto& picture = primary ? first : second;
        for (const auto p : points)
            EXPECT_LE (colourDistance (shot.getPixelAt (p.x + 11, p.y), picture.getPixelAt (p.x, p.y)), 2) << p.toString();
    }

    auto& sequencer = sequencerFrame();
    sequencer.setBounds (0, 0, 890, kDrawer);
    sequencer.setShowPrimaryImage (false);
    EXPECT_TRUE (sequencer.isShowingPrimaryImage());
    const auto shot = snapshotOf (sequencer);
    const auto picture = resourcePicture (7);
    for (const auto p : points)
        if (p.y + 10 < kDrawer)
        {
            EXPECT_LE (colourDistance (shot.getPixelAt (p.x + 11, p.y + 10), picture.getPixelAt (p.x, p.y)), 2)
                << p.toString();
        }
}

// The hidden display code: the main panel's and both frames' pictures keep
// their shape but are filled with the white to light grey gradient; again,
// and they are themselves.
TEST_F (ContentDrawers, TheAlternateDisplayFillsTheFramesWithTheGradient)
{
    auto& frame = sequencerFrame();
    frame.setBounds (0, 0, 890, kDrawer);
    const auto picture = resourcePicture (7);
    const juce::Point<int> at { 30, 100 }; // left of the panel inside
    ASSERT_EQ (picture.getPixelAt (at.x, at.y).getAlpha(), 255);
    const auto before = snapshotOf (frame).getPixelAt (at.x + 11, at.y + 10);

    content().toggleAlternateDisplay();
    EXPECT_TRUE (frame.isHighlighted());
    EXPECT_TRUE (screenFrame().isHighlighted());
    EXPECT_TRUE (content().isAlternateDisplay());
    const auto lit = snapshotOf (frame).getPixelAt (at.x + 11, at.y + 10);
    for (const int channel : { lit.getRed(), lit.getGreen(), lit.getBlue() })
    {
        EXPECT_GE (channel, 244);
        EXPECT_LE (channel, 255);
    }

    content().toggleAlternateDisplay();
    EXPECT_FALSE (frame.isHighlighted());
    EXPECT_EQ (snapshotOf (frame).getPixelAt (at.x + 11, at.y + 10), before);
}

// Each arrow shows resource 5 on, 6 off, and 3 and 4 under the mouse; the
// sequencer pair, inverted, shows the opposite state's.
TEST_F (ContentDrawers, TheArrowsShowTheirStatesPictures)
{
    const struct { bool inverted; bool on; bool over; int picture; } cases[] = {
        { false, true, false, 5 }, { false, false, false, 6 }, { false, true, true, 3 }, { false, false, true, 4 },
        { true, true, false, 6 },  { true, false, false, 5 },  { true, true, true, 4 },  { true, false, true, 3 },
    };
    for (const auto& t : cases)
    {
        SCOPED_TRACE (juce::String (t.inverted ? "inverted " : "") + (t.on ? "on " : "off ") + (t.over ? "over" : ""));
        QMXOpenClosePanelButton button (editor.get(), t.inverted);
        button.setToggleState (t.on, juce::dontSendNotification);
        EXPECT_EQ (button.pictureFor (t.over), t.picture);
        juce::Image shot (juce::Image::ARGB, 33, 33, true);
        juce::Graphics g (shot);
        button.paintButton (g, t.over, false);
        const auto picture = resourcePicture (t.picture);
        EXPECT_LE (colourDistance (shot.getPixelAt (16, 16), picture.getPixelAt (16, 16)), 2);
    }
}
