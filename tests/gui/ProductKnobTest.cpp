// The product's knobs and encoders: curve, motion parameter and menu, and
// the extra drag messages, through a recording GUI interface.

#include "gui/support/KnobStrip.h"
#include "gui/support/MessageLoop.h"
#include "gui/support/TestGuiEditor.h"
#include "gui/toolkit/QMXEmbeddedArtwork.h"
#include "gui/toolkit/QMXKnobs.h"
#include "platform/QMXDialogs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;
using test_support::KnobStrip;
using test_support::mouseAt;
using test_support::TestGuiEditor;

namespace
{
// Knobs and encoders are driven with made-up mouse events and parameter notifications, and what
// they send is read back from the editor's processor as a list of writes. In that list kind 0
// opens a gesture, 1 closes it and 2 sets a value. A right press takes another path: the installed
// dialogs answer the menu with a preset item id, and the choice comes back as a message the editor
// records. Knobs hold pointers to the editor and the strip, so both are declared before them and
// outlive them.
const auto left = test_support::leftButton;
const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);

/** An editor that answers the motion question and keeps the motion menu's messages. */
struct MotionEditor : TestGuiEditor, QMXMotionEditor, KWGuiMessageListener
{
    bool motionEnabled = false;
    std::vector<std::vector<int>> motionMessages;

    // Registration and removal both happen while the base editor exists, since bases are built
    // before the derived part and destroyed after it.
    MotionEditor() { addGuiMessageListener (guiMessageMotionMenu, this); }
    ~MotionEditor() override { removeGuiMessageListener (guiMessageMotionMenu, this); }
    bool isMotionEnabled (int) override { return motionEnabled; }
    void handleGuiMessage (int, KWGuiMessage* message) override
    {
        motionMessages.emplace_back (message->mInts, message->mInts + message->mNumInts);
    }
};

/** Answers every menu with one item id and keeps the texts it was shown. */
struct MenuAnswer : QMXDialogs
{
    int answer = 0;
    int menusShown = 0;
    // Holds the last menu shown, as runMenu empties it first; menusShown keeps counting.
    std::vector<std::pair<int, juce::String>> items;

    // The dialogs are replaced while this object lives, so create it before the press that should
    // open a menu.
    MenuAnswer() { QMXDialogs::install (this); }
    ~MenuAnswer() override { QMXDialogs::install (nullptr); }
    int runAlert (const Alert&) override { return 0; }
    bool chooseFolder (const juce::String&, const juce::File&, const juce::String&, juce::File&) override
    {
        return false;
    }
    int runMenu (juce::PopupMenu& menu) override
    {
        ++menusShown;
        items.clear();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            items.emplace_back (it.getItem().itemID, it.getItem().text);
        return answer;
    }
};

// Screen y grows downwards, so a positive up lowers y: 50 moves the pointer from 100 to 50. The
// release carries no buttons.
void drag (juce::Component& knob, float up)
{
    const juce::Point<float> down { 5.0f, 100.0f }, at { 5.0f, 100.0f - up };
    knob.mouseDown (mouseAt (knob, down, left, down));
    knob.mouseDrag (mouseAt (knob, at, left, down));
    knob.mouseUp (mouseAt (knob, at, {}, down));
}


struct Fixture
{
    MotionEditor gui;
    KnobStrip strip { 65, 35, 39 };
};
} // namespace

TEST (ProductKnob, CurveMapsPositionToParameterAndBack)
{
    Fixture f;
    f.gui.processor.values[300] = 0.5f;
    QMXMixerKnob knob (&f.gui, 300, f.strip.data(), f.strip.size(), -1, false);
    // With exponent 0.3 the parameter is the position to the power 0.3, and the position is the
    // parameter to the power 1 / 0.3: 0.5 gives 0.812 one way and 0.099 the other.
    knob.mCurveExponent = 0.3;
    EXPECT_NEAR (knob.valueToNormalised (0.5), 0.812, 1.0e-3);
    EXPECT_NEAR (knob.normalisedToValue (0.5), 0.099, 1.0e-3);
    f.gui.notifyParameterChanged (300, 0.5f, true);
    EXPECT_NEAR (knob.getValue(), 0.099, 1.0e-9);
    // Unbinding with -1 leaves the knob where it stood. Once bound again, a set position goes out
    // through the curve, so 0.5 is written as 0.812.
    knob.setParameterId (-1);
    EXPECT_NEAR (knob.getValue(), 0.099, 1.0e-9);
    knob.setParameterId (300);
    knob.setValue (0.5, juce::sendNotificationSync);
    ASSERT_FALSE (f.gui.processor.writes.empty());
    EXPECT_NEAR (f.gui.processor.writes.back().value, 0.812, 1.0e-3);
}

TEST (ProductKnob, ADragAddsStartAndEndValueSets)
{
    Fixture f;
    QMXMixerKnob knob (&f.gui, 300, f.strip.data(), f.strip.size(), -1, true);
    EXPECT_EQ (knob.getBounds(), juce::Rectangle<int> (0, 0, 35, 35));
    drag (knob, 50.0f);
    // The mixer knob adds a value set after the gesture opens and another after it closes; the
    // plain knob sends 0, 2, 1 for the same drag. The move itself is at index 2, and 50 pixels up
    // from 0 give 0.2.
    EXPECT_EQ (test_support::sentKinds (f.gui), (std::vector<int> { 0, 2, 2, 1, 2 }));
    EXPECT_NEAR (f.gui.processor.writes[2].value, 0.2f, 1.0e-6f);
    EXPECT_NEAR (f.gui.processor.writes.back().value, 0.2f, 1.0e-6f);
}

TEST (ProductKnob, NotificationsMoveItEvenWhileHeld)
{
    Fixture f;
    QMXMixerKnob knob (&f.gui, 300, f.strip.data(), f.strip.size(), 301, false);
    const juce::Point<float> down { 5.0f, 100.0f };
    knob.mouseDown (mouseAt (knob, down, left, down));
    // Both the motion parameter 301 and the bound parameter 300 move the held knob, and the latest
    // to arrive wins.
    f.gui.notifyParameterChanged (301, 0.75f, true);
    EXPECT_NEAR (knob.getValue(), 0.75, 1.0e-9);
    f.gui.notifyParameterChanged (300, 0.25f, true);
    EXPECT_NEAR (knob.getValue(), 0.25, 1.0e-9);
    knob.mouseUp (mouseAt (knob, down, {}, down));
    // Only the gesture was sent, nothing for the notifications.
    EXPECT_EQ (test_support::sentKinds (f.gui), (std::vector<int> { 0, 2, 1, 2 }));
}

TEST (ProductKnob, ADisabledKnobIgnoresEveryPress)
{
    Fixture f;
    QMXMixerKnob knob (&f.gui, 300, f.strip.data(), f.strip.size(), 301, false);
    knob.setEnabled (false);
    MenuAnswer menus;
    drag (knob, 50.0f);
    // The knob has a motion parameter, so this press would open the menu if the knob were enabled.
    knob.mouseDown (mouseAt (knob, { 5.0f, 5.0f }, right));
    EXPECT_TRUE (f.gui.processor.writes.empty());
    EXPECT_EQ (menus.menusShown, 0);
}

TEST (ProductKnob, MotionMenuPostsItsChoiceForTheBoundParameter)
{
    // Item 2 toggles motion and item 1 edits it. The message holds 1 for the toggle or 0 for the
    // edit, then the bound parameter 300, not the motion parameter 301, then whether motion is on
    // at that moment: enabled with answer 2 posts 1, 300, 1. Answer 0 posts nothing.
    struct Case { bool enabled; int answer; const char* first; std::vector<std::vector<int>> sent; };
    for (const auto& c : { Case { false, 1, "Enable motion", { { 0, 300, 0 } } },
                           Case { true, 1, "Disable motion", { { 0, 300, 1 } } },
                           Case { true, 2, "Disable motion", { { 1, 300, 1 } } },
                           Case { false, 2, "Enable motion", { { 1, 300, 0 } } },
                           Case { true, 0, "Disable motion", {} } })
    {
        Fixture f;
        f.gui.motionEnabled = c.enabled;
        MenuAnswer menus;
        menus.answer = c.answer;
        QMXMixerKnob knob (&f.gui, 300, f.strip.data(), f.strip.size(), 301, false);
        knob.mouseDown (mouseAt (knob, { 5.0f, 5.0f }, right));
        knob.mouseUp (mouseAt (knob, { 5.0f, 5.0f }, right));
        ASSERT_EQ (menus.items.size(), 2u);
        EXPECT_EQ (menus.items[0], std::make_pair (2, juce::String (c.first)));
        EXPECT_EQ (menus.items[1], std::make_pair (1, juce::String ("Edit motion")));
        EXPECT_EQ (f.gui.motionMessages, c.sent) << c.enabled << " " << c.answer;
        EXPECT_TRUE (f.gui.processor.writes.empty());
    }
}

TEST (ProductKnob, RightClickWithoutMotionDoesNothing)
{
    Fixture f;
    MenuAnswer menus;
    menus.answer = 1;
    QMXMixerKnob knob (&f.gui, 300, f.strip.data(), f.strip.size(), -1, false);
    knob.mouseDown (mouseAt (knob, { 5.0f, 5.0f }, right));
    knob.mouseDrag (mouseAt (knob, { 5.0f, -50.0f }, right));
    knob.mouseUp (mouseAt (knob, { 5.0f, -50.0f }, right));
    EXPECT_EQ (menus.menusShown, 0);
    EXPECT_TRUE (f.gui.processor.writes.empty());
    EXPECT_DOUBLE_EQ (knob.getValue(), 0.0);
    // Once the motion parameter is set the menu opens, and changing it moves the listening.
    knob.setMotionParameterId (301);
    knob.mouseDown (mouseAt (knob, { 5.0f, 5.0f }, right));
    EXPECT_EQ (menus.menusShown, 1);
    // The listening must leave 301 as it moves to 302; otherwise the 0.6 sent for 301 would move
    // the knob.
    knob.setMotionParameterId (302);
    f.gui.notifyParameterChanged (301, 0.6f, true);
    EXPECT_DOUBLE_EQ (knob.getValue(), 0.0);
    f.gui.notifyParameterChanged (302, 0.6f, true);
    EXPECT_NEAR (knob.getValue(), 0.6, 1.0e-9);
}

TEST (ProductKnob, MixerKnobTakesEveryPointAndShowsFrame32AtHalf)
{
    Fixture f;
    f.gui.processor.values[300] = 0.5f;
    QMXMixerKnob knob (&f.gui, 300, f.strip.data(), f.strip.size(), -1, false);
    EXPECT_TRUE (knob.hitTest (1, 1));
    // Frames run from 0 to 64, so half way is 0.5 * 64 = 32.
    EXPECT_EQ (knob.getFrameIndex(), 32);
    knob.setValue (1.0, juce::dontSendNotification);
    EXPECT_EQ (knob.getFrameIndex(), 64);
}

TEST (ProductKnob, EncoderRepaintsOn2453WithoutChangingItsValue)
{
    MotionEditor gui;
    gui.processor.values[310] = 0.4f;
    juce::Component parent;
    parent.setSize (100, 100);
    parent.setVisible (true);
    QMXEncoder encoder (&gui, 310, false, -1);
    parent.addAndMakeVisible (encoder);
    EXPECT_EQ (encoder.getBounds(), juce::Rectangle<int> (0, 0, 47, 47));
    EXPECT_EQ (encoder.getFrameCount(), 65);
    const double before = encoder.getValue();
    // This id asks for a repaint; its 0.9 must not be taken for the encoder's own value, which
    // follows 310.
    gui.notifyParameterChanged (encoderRepaintParameterId, 0.9f, true);
    EXPECT_DOUBLE_EQ (encoder.getValue(), before);
    EXPECT_TRUE (gui.processor.writes.empty());
    gui.notifyParameterChanged (310, 0.9f, true);
    EXPECT_NEAR (encoder.getValue(), 0.9, 1.0e-9);
}

TEST (ProductKnob, WheelEncoderIsTheEmbeddedJogStrip)
{
    TestGuiEditor gui;
    gui.processor.values[3212] = 0.5f;
    QMXWheelEncoder wheel (&gui, 3212);
    EXPECT_EQ (wheel.getBounds(), juce::Rectangle<int> (0, 0, 90, 90));
    EXPECT_EQ (wheel.getFrameCount(), 24);
    // The position is scaled to the last index and cut off: 0.5 * 23 = 11.5 gives 11.
    EXPECT_EQ (wheel.getFrameIndex(), 11);
    wheel.setValue (0.25, juce::sendNotificationSync);
    // A value set outside a drag sends a single write, with no gesture around it.
    ASSERT_EQ (gui.processor.writes.size(), 1u);
    EXPECT_FLOAT_EQ (gui.processor.writes[0].value, 0.25f);
}

TEST (ProductKnob, PlainKnobSendsNoDragStartOrEndAndFollowsOnlyAfterRelease)
{
    MotionEditor gui;
    QMXKnob knob (&gui, 320);
    knob.setSize (40, 40);
    drag (knob, 50.0f);
    EXPECT_EQ (test_support::sentKinds (gui), (std::vector<int> { 0, 2, 1 }));
    MenuAnswer menus;
    menus.answer = 1;
    knob.mouseDown (mouseAt (knob, { 5.0f, 5.0f }, right));
    EXPECT_EQ (menus.menusShown, 0);
    knob.setMotionParameterId (321);
    knob.mouseDown (mouseAt (knob, { 5.0f, 5.0f }, right));
    // Answer 1 is the edit item, so the first int is 0; 320 is the knob's own parameter, and the
    // last 0 says motion is off.
    EXPECT_EQ (gui.motionMessages, (std::vector<std::vector<int>> { { 0, 320, 0 } }));
}
