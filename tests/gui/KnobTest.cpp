// The parameter-bound knob and the filmstrip knob, driven through a GUI
// interface that records what they send.

#include "gui/support/FakeClock.h"
#include "gui/support/KnobStrip.h"
#include "gui/support/MessageLoop.h"
#include "gui/support/TestGuiEditor.h"
#include "gui/toolkit/KWKnob.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace KORVANE_TAVIK_LOWBREL;
using test_support::KnobStrip;
using test_support::mouseAt;
using test_support::TestGuiEditor;

namespace
{
// Drives two knob classes directly with made-up mouse events and parameter notifications, and
// checks what they send through a recording GUI editor. Mostly, a test stores parameter values in
// the editor's processor, builds the knob so that it picks them up, plays a gesture, then reads
// back the recorded writes and bubble calls. Hover tests replace the clock and call the timer
// callback by hand, so no real time passes. The filmstrip tests paint into an image and read
// single pixels.
const auto left = test_support::leftButton;
const auto ctrlLeft = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier);


// True when the value lies on a step of 0.001. A float cannot hold most thousandths exactly, so a
// small distance is allowed: 0.349 passes, while 0.3492 gives 349.2 and fails by 0.2.
bool onGrid (float value)
{
    return std::abs (value * 1000.0f - std::round (value * 1000.0f)) < 1.0e-3f;
}

/** Presses at y 100, drags up by each of the steps in turn, releases. */
void drag (juce::Component& knob, std::initializer_list<float> ups, juce::ModifierKeys mods = left)
{
    const juce::Point<float> down { 5.0f, 100.0f };
    knob.mouseDown (mouseAt (knob, down, mods, down));
    juce::Point<float> at = down;
    for (float up : ups)
    {
        // Each step is a distance from the press, not from the step before: 25, 50, 37.3 puts the
        // mouse at y 75, 50 and 62.7, so the last move goes down again.
        at = { 5.0f, down.y - up };
        knob.mouseDrag (mouseAt (knob, at, mods, down));
    }
    // Released where the last drag ended, with the button no longer in the modifiers. With an
    // empty list this is the press point, which makes the gesture a plain click.
    knob.mouseUp (mouseAt (knob, at, mods.withoutMouseButtons(), down));
}
} // namespace

// A gesture is recorded as kind 0 (begin), then kind 2 for every change, then kind 1 (end), with
// nothing else in between.
TEST (Knob, ADragSendsBeginEveryChangeAndEndOnTheGrid)
{
    TestGuiEditor gui;
    gui.processor.values[100] = 0.2f;
    KWKnob knob (&gui, 100);
    knob.setSize (40, 40);
    drag (knob, { 25.0f, 50.0f, 37.3f });

    const auto sent = test_support::sentKinds (gui);
    // Stops the test here if too little was sent, because the iterator range and w[2] below need
    // these entries to exist.
    ASSERT_GE (sent.size(), 4u);
    EXPECT_EQ (sent.front(), 0);
    EXPECT_EQ (sent.back(), 1);
    EXPECT_TRUE (std::all_of (sent.begin() + 1, sent.end() - 1, [] (int k) { return k == 2; }));
    const auto& w = gui.processor.writes;
    // The begin carries the value from before the drag. The 25 pixel step then gives w[1] and the
    // 50 pixel step w[2].
    EXPECT_FLOAT_EQ (w.front().value, 0.2f);
    // 250 pixels cover the whole range: 50 pixels up is 0.2 more.
    EXPECT_NEAR (w[2].value, 0.4f, 1.0e-6f);
    for (const auto& write : w)
    {
        EXPECT_EQ (write.id, 100);
        EXPECT_TRUE (write.notifyGui);
        // The 37.3 pixel step tests the rounding: 0.2 + 37.3 / 250 is 0.3492, which has to be sent
        // as 0.349.
        EXPECT_TRUE (onGrid (write.value)) << write.value;
    }
    // The end repeats the last value sent, so the release does not make the parameter jump.
    EXPECT_FLOAT_EQ (w.back().value, w[w.size() - 2].value);
}

TEST (Knob, ValuesFromTheParameterAreRoundedAndSendNothing)
{
    TestGuiEditor gui;
    gui.processor.values[100] = 0.12345f;
    KWKnob knob (&gui, 100);
    EXPECT_DOUBLE_EQ (knob.getValue(), 0.123);
    gui.notifyParameterChanged (100, 0.7f, true);
    // The tolerance is tighter than float precision: 0.7f widened to double is off by about
    // 1.2e-8, so this passes only if the knob rounds the notified value in double.
    EXPECT_NEAR (knob.getValue(), 0.7, 1.0e-9);
    EXPECT_TRUE (gui.processor.writes.empty());
}

// While the button is down the user owns the value, and a notification of 0.9 leaves the knob at
// 0. The same notification after the release is followed.
TEST (Knob, NotificationsArriveOnlyAfterTheReleaseMovesIt)
{
    TestGuiEditor gui;
    KWKnob knob (&gui, 100);
    knob.setSize (40, 40);
    const juce::Point<float> down { 5.0f, 100.0f };
    knob.mouseDown (mouseAt (knob, down, left, down));
    gui.notifyParameterChanged (100, 0.9f, true);
    EXPECT_DOUBLE_EQ (knob.getValue(), 0.0);
    knob.mouseUp (mouseAt (knob, down, {}, down));
    // Drops the writes of the press and release, so that the last check covers the notification
    // alone.
    gui.processor.writes.clear();
    gui.notifyParameterChanged (100, 0.9f, true);
    EXPECT_NEAR (knob.getValue(), 0.9, 1.0e-9);
    EXPECT_TRUE (gui.processor.writes.empty());
}

TEST (Knob, EchoedCopiesOfItsOwnDragDoNotFightTheUser)
{
    TestGuiEditor gui;
    KWKnob knob (&gui, 100);
    knob.setSize (40, 40);
    const juce::Point<float> down { 5.0f, 100.0f };
    knob.mouseDown (mouseAt (knob, down, left, down));
    knob.mouseDrag (mouseAt (knob, { 5.0f, 50.0f }, left, down));
    // The editor posts every value back; delivering them while pressed changes nothing.
    ASSERT_TRUE (test_support::flushMessageLoop());
    knob.mouseDrag (mouseAt (knob, { 5.0f, 25.0f }, left, down));
    // 75 pixels up from 0 is 0.3. Had the echoed 0.2 restarted or shifted the drag, the total
    // would differ.
    EXPECT_NEAR (knob.getValue(), 0.3, 1.0e-9);
    knob.mouseUp (mouseAt (knob, { 5.0f, 25.0f }, {}, down));
    // Counted before the second flush: copies still queued at the release may neither move the
    // knob nor cause new writes.
    const auto writes = gui.processor.writes.size();
    ASSERT_TRUE (test_support::flushMessageLoop());
    EXPECT_NEAR (knob.getValue(), 0.3, 1.0e-9);
    EXPECT_EQ (gui.processor.writes.size(), writes);
}

TEST (Knob, CtrlClickOnALearnKnobOpensOnlyTheLearnBubble)
{
    TestGuiEditor gui;
    gui.processor.values[100] = 0.4f;
    KWKnob knob (&gui, 100);
    knob.setSize (40, 40);
    // The 60 pixels would add 0.24 in an ordinary drag. Here the value must stay at 0.4, without
    // even a begin or end being written.
    drag (knob, { 60.0f }, ctrlLeft);
    EXPECT_TRUE (gui.processor.writes.empty());
    EXPECT_NEAR (knob.getValue(), 0.4, 1.0e-9);
    EXPECT_TRUE (gui.controllerBubble.visible);
    EXPECT_EQ (gui.controllerBubble.id, 100);
    EXPECT_EQ (std::count (gui.bubbleCalls.begin(), gui.bubbleCalls.end(), "showParameterBubble 100"), 0);
    EXPECT_EQ (gui.bubbleCalls.back(), "hideParameterBubble");
}

// Unlike the knob built with its parameter, one built with -1 and bound afterwards treats ctrl and
// left button as a normal drag, with begin and end.
TEST (Knob, CtrlClickOnAKnobBoundLaterIsAnOrdinaryGesture)
{
    TestGuiEditor gui;
    KWKnob knob (&gui, -1);
    knob.setSize (40, 40);
    knob.setParameterId (100);
    drag (knob, { 60.0f }, ctrlLeft);
    EXPECT_FALSE (gui.controllerBubble.visible);
    const auto sent = test_support::sentKinds (gui);
    ASSERT_GE (sent.size(), 2u);
    EXPECT_EQ (sent.front(), 0);
    EXPECT_EQ (sent.back(), 1);
}

TEST (Knob, RebindingToNoParameterShowsHalfAndSendsNothing)
{
    TestGuiEditor gui;
    gui.processor.values[100] = 0.8f;
    KWKnob knob (&gui, 100);
    knob.setSize (40, 40);
    knob.setParameterId (-1);
    EXPECT_DOUBLE_EQ (knob.getValue(), 0.5);
    // An unbound knob still turns: 50 pixels take it from 0.5 to 0.7, but nothing is written.
    drag (knob, { 50.0f });
    EXPECT_TRUE (gui.processor.writes.empty());
    // The old parameter no longer moves it.
    gui.notifyParameterChanged (100, 0.1f, true);
    EXPECT_DOUBLE_EQ (knob.getValue(), 0.7);
}

// With the default delay the bubble is still withheld at exactly 1000 ms and comes with the tick
// at 1100 ms. The scroll wheel is enabled together with the bubble and disabled again on leaving,
// and the timer stops once the bubble is shown.
TEST (Knob, HoverBubbleAppearsAtTheFirstTickPastTheDelay)
{
    TestGuiEditor gui;
    test_support::FakeClock clock;
    KWKnob knob (&gui, 100);
    // Set before the mouse enters, so that the start of the hover and the later ticks are read
    // from the same clock.
    knob.setClock (clock.source());
    knob.mouseEnter (mouseAt (knob, { 5.0f, 5.0f }, {}));
    EXPECT_TRUE (knob.isTimerRunning());
    EXPECT_FALSE (knob.isScrollWheelEnabled());
    for (int tick = 1; tick <= 10; ++tick)
    {
        clock.advance (100);
        knob.timerCallback();
        ASSERT_FALSE (gui.parameterBubble.id == 100) << "shown at " << tick * 100 << " ms";
    }
    clock.advance (100);
    knob.timerCallback();
    EXPECT_EQ (gui.parameterBubble.id, 100);
    EXPECT_TRUE (knob.isScrollWheelEnabled());
    EXPECT_FALSE (knob.isTimerRunning());
    knob.mouseExit (mouseAt (knob, { 5.0f, 5.0f }, {}));
    EXPECT_FALSE (knob.isScrollWheelEnabled());
}

TEST (Knob, LeavingBeforeTheDelayShowsNoBubble)
{
    TestGuiEditor gui;
    test_support::FakeClock clock;
    KWKnob knob (&gui, 100);
    knob.setClock (clock.source());
    knob.mouseEnter (mouseAt (knob, { 5.0f, 5.0f }, {}));
    clock.advance (900);
    knob.mouseExit (mouseAt (knob, { 5.0f, 5.0f }, {}));
    clock.advance (500);
    // A tick arriving after the mouse has left. 1400 ms have passed since it entered, more than
    // the delay, so only the leaving itself can keep the bubble away.
    knob.timerCallback();
    EXPECT_EQ (std::count (gui.bubbleCalls.begin(), gui.bubbleCalls.end(), "showParameterBubble 100"), 0);
    EXPECT_FALSE (knob.isTimerRunning());
}

TEST (Knob, PreferencesTurnTheBubblesOffAndSetTheDelay)
{
    TestGuiEditor gui;
    gui.attachPreferences();
    gui.setPreference ("KorEditShowPopupOnClic", "no");
    gui.setPreference ("KorPopupDelayTime", "300");
    test_support::FakeClock clock;
    KWKnob knob (&gui, 100);
    knob.setSize (40, 40);
    knob.setClock (clock.source());
    // No steps, so this is a press and release in place, the case the click preference governs.
    drag (knob, {});
    EXPECT_EQ (std::count (gui.bubbleCalls.begin(), gui.bubbleCalls.end(), "showParameterBubble 100"), 0);
    knob.mouseEnter (mouseAt (knob, { 5.0f, 5.0f }, {}));
    // Just past the 300 ms set above and well short of the default delay, so the bubble proves
    // that the preference is used.
    clock.advance (301);
    knob.timerCallback();
    EXPECT_EQ (std::count (gui.bubbleCalls.begin(), gui.bubbleCalls.end(), "showParameterBubble 100"), 1);
    // Changed while the knob exists: the next mouse enter must already obey it and start no timer.
    gui.setPreference ("KorEditShowPopupOnOver", "no");
    knob.mouseEnter (mouseAt (knob, { 5.0f, 5.0f }, {}));
    EXPECT_FALSE (knob.isTimerRunning());
}

TEST (Knob, CaptionFollowsItsParameterAndKeepsItsFirstPlace)
{
    TestGuiEditor gui;
    juce::Component parent;
    parent.setSize (400, 400);
    KWKnob knob (&gui, 100);
    knob.setSize (40, 40);
    parent.addAndMakeVisible (knob);
    knob.attachShortcutLabel ("Q", &parent, 200, -1, -1, juce::Colours::transparentBlack);
    auto* caption = knob.getShortcutLabel();
    ASSERT_NE (caption, nullptr);
    EXPECT_FALSE (caption->isVisible());
    // The first move fixes the caption's place: x is 100 - 80 = 20 and y is 50 - 12 = 38. The
    // later move to (10, 10) leaves it there.
    knob.setTopLeftPosition (100, 50);
    // Centred over the knob from the label's own width, 12 pixels above it.
    EXPECT_EQ (caption->getBounds(), juce::Rectangle<int> (100 + (40 - 200) / 2, 38, 200, 20));
    gui.notifyParameterChanged (200, 1.0f, true);
    EXPECT_TRUE (caption->isVisible());
    knob.setTopLeftPosition (10, 10);
    EXPECT_EQ (caption->getPosition(), juce::Point<int> (100 + (40 - 200) / 2, 38));
    gui.notifyParameterChanged (200, 0.0f, true);
    EXPECT_FALSE (caption->isVisible());
    // Notifications for 200 switch the caption only; the knob's own value stays untouched.
    EXPECT_DOUBLE_EQ (knob.getValue(), 0.0);
}

// The state arrives as a float and is cut to a whole number, so 2.7 becomes 2. States of other
// parameters are ignored, and -1 means no state, as at the start.
TEST (Knob, StateNotificationsPickTheOutline)
{
    TestGuiEditor gui;
    KWKnob knob (&gui, 100);
    EXPECT_EQ (knob.getParameterState(), -1);
    knob.parameterStateChanged (100, 2.7f);
    EXPECT_EQ (knob.getParameterState(), 2);
    knob.parameterStateChanged (101, 3.0f);
    EXPECT_EQ (knob.getParameterState(), 2);
    knob.parameterStateChanged (100, -1.0f);
    EXPECT_EQ (knob.getParameterState(), -1);
}

// The frame is the value's share of the range times the last index, rounded down. With 24 frames
// 0.5 gives 11.5, so 11, and 0.999 gives 22.977, so 22; the last frame appears only at the very
// top. With 65 frames 0.5 gives exactly 32.
TEST (FilmstripKnob, ShowsThePictureOfItsValue)
{
    TestGuiEditor gui;
    KnobStrip strip24 (24, 20, 10), strip65 (65, 35, 39);
    KWBKnob jog (&gui, -1, strip24.data(), strip24.size(), 24);
    KWBKnob mixer (&gui, -1, strip65.data(), strip65.size(), 65);
    EXPECT_EQ (jog.getBounds(), juce::Rectangle<int> (0, 0, 20, 10));
    EXPECT_EQ (mixer.getBounds(), juce::Rectangle<int> (0, 0, 35, 39));
    struct Case { KWBKnob* knob; double value; int frame; };
    for (const auto& c : { Case { &jog, 0.0, 0 }, Case { &jog, 0.5, 11 }, Case { &jog, 0.999, 22 },
                           Case { &jog, 1.0, 23 }, Case { &mixer, 0.5, 32 }, Case { &mixer, 0.999, 63 },
                           Case { &mixer, 1.0, 64 } })
    {
        c.knob->setValue (c.value, juce::dontSendNotification);
        EXPECT_EQ (c.knob->getFrameIndex(), c.frame) << c.value;
        // The painted picture is the one the index names.
        juce::Image shot (juce::Image::ARGB, c.knob->getWidth(), c.knob->getHeight(), true);
        juce::Graphics g (shot);
        c.knob->paint (g);
        // The test strip carries each frame's number in its red channel, so the pixel tells which
        // frame was really painted.
        EXPECT_EQ (shot.getPixelAt (10, 8).getRed(), c.frame) << c.value;
    }
    // Over a range of 0..0.5 the whole strip is used.
    jog.setRange (0.0, 0.5, 0.001);
    // 0.25 is half of the new range, so it gives the same frame 11 that 0.5 gave before.
    jog.setValue (0.25, juce::dontSendNotification);
    EXPECT_EQ (jog.getFrameIndex(), 11);
    jog.setValue (0.5, juce::dontSendNotification);
    EXPECT_EQ (jog.getFrameIndex(), 23);
}

TEST (FilmstripKnob, TransparentPixelsPassClicksOn)
{
    TestGuiEditor gui;
    KnobStrip strip (65, 35, 39);
    juce::Component parent;
    parent.setSize (100, 100);
    // A component starts invisible, and getComponentAt finds nothing in an invisible one.
    parent.setVisible (true);
    KWBKnob knob (&gui, 100, strip.data(), strip.size(), 65);
    parent.addAndMakeVisible (knob);
    EXPECT_FALSE (knob.hitTest (1, 1));
    EXPECT_TRUE (knob.hitTest (10, 10));
    EXPECT_FALSE (knob.hitTest (-1, 10));
    // The columns run from 0 to 34, so 35 is the first one outside and must be refused without
    // reading the picture there.
    EXPECT_FALSE (knob.hitTest (35, 10));
    EXPECT_EQ (parent.getComponentAt (1, 1), &parent);
    EXPECT_EQ (parent.getComponentAt (10, 10), &knob);
}

TEST (FilmstripKnob, UndecodableDataDrawsOnlyTheOutline)
{
    TestGuiEditor gui;
    const char junk[] = "not a picture";
    KWBKnob knob (&gui, 100, junk, (int) sizeof (junk), 65);
    // Sized by hand, since there is no picture to take a size from.
    knob.setSize (20, 20);
    // State 0 does draw an outline; only the state decides that, not whether a picture could be
    // decoded.
    knob.parameterStateChanged (100, 0.0f);
    juce::Image shot (juce::Image::ARGB, 20, 20, true);
    juce::Graphics g (shot);
    knob.paint (g);
    // The image starts cleared, so a transparent centre means that nothing was painted inside the
    // outline.
    EXPECT_EQ (shot.getPixelAt (10, 10).getAlpha(), 0);
    EXPECT_GT (shot.getPixelAt (10, 1).getRed(), 100);
    EXPECT_FALSE (knob.hitTest (5, 5));
}
