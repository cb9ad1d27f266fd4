/*
 * Runs the cover view in a real window and checks the pixels it draws, what a press hits, how it
 * moves, which textures it holds and how its animation thread stops. A windowed test waits in
 * ready for the GL context, adds covers, sets a target and usually waits for settled. The order
 * matters because pixelOf works from the view's position at that moment: taken while the row still
 * moves, the point would no longer match the frame or the press. Checks that need no drawing use a
 * bare view without a window.
 */
#include "gui/browser/CoverFlowContext.h"
#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>

#include <memory>

using namespace KORVANE_TAVIK_LOWBREL;
namespace G = KORVANE_TAVIK_LOWBREL::CoverFlowGeometry;

namespace
{

// Keeps the arguments of each pick and activation, so a test can check the index, name and author
// as well as the number of calls.
struct RecordingListener : QMXCoverContextListener
{
    int created = 0, unavailable = 0;
    struct Call { int index; juce::String name, author; };
    std::vector<Call> picked, activated;
    void contextCreated() override { ++created; }
    void coverPicked (int i, const juce::String& n, const juce::String& a) override { picked.push_back ({ i, n, a }); }
    void coverActivated (int i, const juce::String& n, const juce::String& a) override { activated.push_back ({ i, n, a }); }
    void contextUnavailable() override { ++unavailable; }
};

// The channels are either 0x20 (32) or 0xff (255), so limits such as below 60 and above 200 tell
// the covers apart and still leave room for blending and rounding.
const juce::Colour kCoverColours[] = { juce::Colour (0xffff2020), juce::Colour (0xff20ff20), juce::Colour (0xff2020ff),
                                       juce::Colour (0xffffff20), juce::Colour (0xff20ffff) };

juce::Image solidCover (juce::Colour colour, int w = 128, int h = 128)
{
    juce::Image image (juce::Image::ARGB, w, h, false);
    image.clear (image.getBounds(), colour);
    return image;
}

// A window holding the view at the size the cover-flow panel gives it.
struct CoverFlowWindow
{
    RecordingListener listener;
    juce::Component window;
    std::unique_ptr<CoverFlowContext> view;

    CoverFlowWindow()
    {
        window.setSize (600, 185);
        // Set before addToDesktop, which chooses between an opaque and a semi-transparent native
        // window by this flag.
        window.setOpaque (true);
        view = std::make_unique<CoverFlowContext> (&listener);
        view->setBounds (window.getLocalBounds());
        window.addAndMakeVisible (*view);
        view->startAnimation();
        window.addToDesktop (0);
        window.setTopLeftPosition (40, 40);
        window.setVisible (true);
    }
    ~CoverFlowWindow()
    {
        // The view goes first, while the window is still on the desktop and the listener it was
        // given still exists.
        view.reset();
        window.removeFromDesktop();
    }

    void addCovers (int count)
    {
        // The colours repeat every five covers: cover 7 gets entry 7 % 5 = 2, the blue one.
        for (int i = 0; i < count; ++i)
            view->addCover ("Author " + juce::String (i), "Project " + juce::String (i), solidCover (kCoverColours[i % 5]));
    }
    // Comparing floats for equality works here because the easing ends exactly on the target; if
    // it only came close, each wait on this would run into its time limit.
    bool settled() const { return (float) view->getTarget() == view->getPosition() && view->getBounce() == 0; }

    // Where a point of a cover's quad lands in view pixels, as the renderer places it.
    juce::Point<int> pixelOf (int index, double x, double y, bool reflection) const
    {
        // Copies the view's state as it is now, bounce included, so the result holds only until
        // the row moves again. On a square cover x and y run from -1 to 1, with 0, 0 at the
        // centre.
        G::PickScene scene;
        scene.viewWidth = view->getWidth();
        scene.viewHeight = view->getHeight();
        scene.position = view->getPosition();
        scene.target = view->getTarget();
        scene.bounce = view->getBounce();
        const CoverFlowPluginOriginal placement;
        const auto p = G::toView (scene, placement, index, reflection, x, y);
        return { (int) p.x, (int) p.y };
    }

    // Asks for one frame and polls until it arrives, running messages meanwhile. After 5 seconds
    // it gives up and returns an invalid image, so callers check isValid before reading pixels.
    juce::Image frame()
    {
        view->requestReadBack();
        juce::Image shot;
        pumpUntil ([&] { shot = view->takeReadBack(); return shot.isValid(); }, 5000);
        return shot;
    }

    // Builds a left-button event in the view's coordinates. The press position equals the current
    // one, so it never looks like a drag; clicks is 2 for a double click.
    juce::MouseEvent mouseAt (juce::Point<int> p, int clicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p.toFloat(),
                                 juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                 view.get(), view.get(), now, p.toFloat(), now, clicks, false);
    }
};

bool ready (CoverFlowWindow& w)
{
    return pumpUntil ([&] { return w.listener.created > 0; }, 15000);
}

} // namespace

TEST (CoverFlowContext, ContextAttachesAndTheFrameShowsTheCentreCoverWithItsReflection)
{
    CoverFlowWindow w;
    ASSERT_TRUE (ready (w)) << "no GL context on the display";
    EXPECT_EQ (w.listener.created, 1);
    EXPECT_EQ (w.view->getCoversBefore(), 6);
    EXPECT_EQ (w.view->getCoversAfter(), 12);
    w.addCovers (5);
    w.view->setTarget (2);
    ASSERT_TRUE (pumpUntil ([&] { return w.settled(); }, 5000));

    const auto shot = w.frame();
    ASSERT_TRUE (shot.isValid()) << "no frame read back";
    ASSERT_EQ (shot.getWidth(), 600);
    // Cover 2 is the blue one, 0xff2020ff, so its centre should read about 255 in blue and 32 in
    // red and green.
    const auto centre = w.pixelOf (2, 0.0, 0.0, false);
    ASSERT_TRUE (shot.getBounds().contains (centre));
    const auto c = shot.getPixelAt (centre.x, centre.y);
    EXPECT_GT (c.getBlue(), 200) << c.toDisplayString (true);
    EXPECT_LT (c.getRed(), 60) << c.toDisplayString (true);
    EXPECT_LT (c.getGreen(), 60) << c.toDisplayString (true);

    // Just below the cover's bottom edge: the mirrored cover at under half its strength.
    const auto below = w.pixelOf (2, 0.0, -0.9, true);
    ASSERT_TRUE (shot.getBounds().contains (below)) << below.toString();
    EXPECT_GT (below.y, centre.y);
    // Under half of the cover's 255 blue is at most 127, so 160 leaves some room above, and the 40
    // below rules out the black background. Red drops from 32 to under 16.
    const auto r = shot.getPixelAt (below.x, below.y);
    EXPECT_GT (r.getBlue(), 40) << r.toDisplayString (true);
    EXPECT_LT (r.getBlue(), 160) << r.toDisplayString (true);
    EXPECT_LT (r.getRed(), 40) << r.toDisplayString (true);
    // The view's corner holds only the background.
    EXPECT_EQ (shot.getPixelAt (2, 2).getBrightness(), 0.0f);

    // One texture for each of the five covers: none was made a second time while the row moved.
    EXPECT_EQ (w.view->getTexturesMade(), 5);
    // GL objects belong to the context current on the calling thread, so textures have to be made
    // on the GL thread.
    EXPECT_FALSE (w.view->wasTextureMadeOffGLThread());
}

TEST (CoverFlowContext, PressOnTheFrontCoverBouncesItAndASideCoverIsPickedOnce)
{
    CoverFlowWindow w;
    ASSERT_TRUE (ready (w));
    w.addCovers (5);
    w.view->setTarget (1);
    ASSERT_TRUE (pumpUntil ([&] { return w.settled(); }, 5000));

    // The front cover is hit in front of the covers behind it; it bounces.
    const auto front = w.pixelOf (1, 0.0, 0.0, false);
    w.view->mouseDown (w.mouseAt (front));
    ASSERT_FALSE (w.view->getHits().empty());
    // Hits run from the farthest to the nearest, so the cover on top is the last one.
    EXPECT_EQ (w.view->getHits().back().index, 1);
    EXPECT_GT (w.view->getBounce(), 0);
    EXPECT_TRUE (w.listener.picked.empty());
    EXPECT_EQ (w.view->getTarget(), 1);
    // Waiting for the bounce to end here is what gives the later check for 0 its meaning: it then
    // shows that picking a side cover starts no bounce.
    ASSERT_TRUE (pumpUntil ([&] { return w.view->getBounce() == 0; }, 5000)) << "the bounce ends";

    // A side cover becomes the target and is reported once.
    const auto side = w.pixelOf (3, 0.0, 0.0, false);
    w.view->mouseDown (w.mouseAt (side));
    ASSERT_EQ (w.listener.picked.size(), 1u);
    EXPECT_EQ (w.listener.picked[0].index, 3);
    EXPECT_EQ (w.listener.picked[0].name, "Project 3");
    EXPECT_EQ (w.listener.picked[0].author, "Author 3");
    EXPECT_EQ (w.view->getTarget(), 3);
    EXPECT_EQ (w.view->getBounce(), 0);

    // A double click while the view is still far from the cover does nothing.
    w.view->mouseDoubleClick (w.mouseAt (side, 2));
    EXPECT_TRUE (w.listener.activated.empty());
    ASSERT_TRUE (pumpUntil ([&] { return w.settled(); }, 5000));
    // Cover 3 has moved to the front since it was picked, so its pixel is worked out again; the
    // old point no longer marks its centre.
    const auto landed = w.pixelOf (3, 0.0, 0.0, false);
    w.view->mouseMove (w.mouseAt (landed));
    w.view->mouseDoubleClick (w.mouseAt (landed, 2));
    ASSERT_EQ (w.listener.activated.size(), 1u);
    EXPECT_EQ (w.listener.activated[0].index, 3);
    EXPECT_EQ (w.listener.activated[0].name, "Project 3");

    // Nothing is hit in the empty corner.
    w.view->mouseDown (w.mouseAt ({ 2, 2 }));
    EXPECT_TRUE (w.view->getHits().empty());
    // Still the one pick from before: neither the double clicks nor the press in the corner added
    // another.
    EXPECT_EQ (w.listener.picked.size(), 1u);
}

TEST (CoverFlowContext, TargetIsClampedAndNamesAnswerForTheIndexAsked)
{
    RecordingListener listener;
    CoverFlowContext view (&listener);
    view.setTarget (4);
    EXPECT_EQ (view.getTarget(), 0) << "no covers: the target stays";
    EXPECT_EQ (view.getCoverName (0), "");
    EXPECT_EQ (view.getCoversBefore(), 15) << "15 either side until a GL context exists";
    // Twelve covers make 0 to 11 the valid targets, so -3 ends at 0 and 99 at 11.
    for (int i = 0; i < 12; ++i)
        view.addCover ("A" + juce::String (i), "N" + juce::String (i), solidCover (juce::Colours::red, 4, 4));
    view.setTarget (-3);
    EXPECT_EQ (view.getTarget(), 0);
    view.setTarget (99);
    EXPECT_EQ (view.getTarget(), 11);
    view.setTarget (5);
    // The target is 5 while covers 7 and 2 are asked for, so an answer taken from the target would
    // fail. An index just past either end, 12 or -1, gives an empty text.
    EXPECT_EQ (view.getCoverName (7), "N7");
    EXPECT_EQ (view.getCoverAuthor (2), "A2");
    EXPECT_EQ (view.getCoverName (12), "");
    EXPECT_EQ (view.getCoverAuthor (-1), "");
    view.clearCovers();
    EXPECT_EQ (view.getCount(), 0);
}

TEST (CoverFlowContext, PositionEasesToTheTargetAndIdleDrawsNoFrames)
{
    CoverFlowWindow w;
    ASSERT_TRUE (ready (w));
    w.addCovers (12);
    w.view->setTarget (10);
    ASSERT_TRUE (pumpUntil ([&] { return w.view->getPosition() > 0.0f; }, 5000));
    // Catches the row on its way: a jump straight to the target would already read 10.
    EXPECT_LT (w.view->getPosition(), 10.0f);
    ASSERT_TRUE (pumpUntil ([&] { return w.settled(); }, 20000));
    EXPECT_EQ (w.view->getPosition(), 10.0f);

    // At rest the thread sleeps and asks for no frames.
    ASSERT_TRUE (pumpUntil ([&] { return w.view->isAnimationAtRest(); }, 5000));
    const int frames = w.view->getFramesAsked();
    // At 60 frames a second these 150 ms would bring about 9 more frames, so an unchanged count
    // shows that the view really rests.
    pumpUntil ([] { return false; }, 150);
    EXPECT_EQ (w.view->getFramesAsked(), frames);
    EXPECT_TRUE (w.view->isAnimationAtRest());
}

TEST (CoverFlowContext, ALongRowHoldsTexturesOnlyAroundThePosition)
{
    CoverFlowWindow w;
    ASSERT_TRUE (ready (w));
    w.addCovers (100);
    ASSERT_TRUE (pumpUntil ([&] { return w.view->getTexturesHeld() > 0; }, 5000));
    // With 6 before and 12 after this is 20. A position between two covers, such as 10.25, draws
    // covers 4 to 22, which is 19.
    const int window = w.view->getCoversBefore() + w.view->getCoversAfter() + 2;
    EXPECT_LE (w.view->getTexturesHeld(), window) << "only the drawn covers";
    w.view->setTarget (99);
    ASSERT_TRUE (pumpUntil ([&] { return w.settled(); }, 20000));
    // Reading a frame back first makes sure the row has been drawn at its new place before its
    // textures are counted. The limit is wider now, as kTextureMargin covers may be kept on both
    // sides.
    const auto shot = w.frame();
    ASSERT_TRUE (shot.isValid());
    EXPECT_LE (w.view->getTexturesHeld(), window + 2 * CoverFlowOpenGL::kTextureMargin) << "the covers passed are let go";
    EXPECT_FALSE (w.view->wasTextureMadeOffGLThread());
    // The front cover has its own picture (cover 99's colour, the fifth).
    const auto centre = w.pixelOf (99, 0.0, 0.0, false);
    const auto c = shot.getPixelAt (centre.x, centre.y);
    EXPECT_GT (c.getGreen(), 200) << c.toDisplayString (true);
    EXPECT_GT (c.getBlue(), 200) << c.toDisplayString (true);
    EXPECT_LT (c.getRed(), 60) << c.toDisplayString (true);
}

TEST (CoverFlowContext, ShownAgainItDrawsWithANewContextAndTellsTheOwnerOnlyOnce)
{
    CoverFlowWindow w;
    ASSERT_TRUE (ready (w));
    w.addCovers (5);
    w.view->setTarget (2);
    // Waits for textures too, so the first context has really been used before the view is hidden.
    ASSERT_TRUE (pumpUntil ([&] { return w.settled() && w.view->getTexturesHeld() > 0; }, 10000));
    EXPECT_EQ (w.view->getContextsMade(), 1);
    w.view->setVisible (false);
    w.view->setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return w.view->getContextsMade() == 2; }, 15000)) << "a context for the view shown again";
    const auto shot = w.frame();
    ASSERT_TRUE (shot.isValid());
    // No cover is added and no target set after the view is shown again, so the blue centre proves
    // that pictures and position outlived the first context.
    const auto centre = w.pixelOf (2, 0.0, 0.0, false);
    EXPECT_GT (shot.getPixelAt (centre.x, centre.y).getBlue(), 200) << "the covers drawn again";
    pumpUntil ([] { return false; }, 50);
    EXPECT_EQ (w.listener.created, 1) << "the owner filled the covers once";
}

TEST (CoverFlowContext, AnimationThreadAnswersTheStopSignalMovingAndAtRest)
{
    {
        CoverFlowWindow w;
        ASSERT_TRUE (ready (w));
        w.addCovers (5);
        w.view->setTarget (4);
        ASSERT_TRUE (w.view->isAnimationRunning());
        // No messages are pumped between setting the target and this call, so the stop reaches the
        // thread with the row still far from cover 4.
        w.view->stopAnimation();
        EXPECT_FALSE (w.view->isAnimationRunning());
        EXPECT_EQ (w.view->getSlowStops(), 0) << "it answered while moving";
    }
    // Off screen and with nothing to move the thread sleeps without a time-out.
    RecordingListener listener;
    CoverFlowContext view (&listener);
    view.startAnimation();
    // The stop has to come after the thread has gone to sleep; otherwise this would only repeat
    // the moving case above.
    ASSERT_TRUE (pumpUntil ([&] { return view.isAnimationAtRest(); }, 5000));
    view.stopAnimation();
    EXPECT_FALSE (view.isAnimationRunning());
    EXPECT_EQ (view.getSlowStops(), 0) << "the signal ended its sleep";
}
