// The switch buttons, the close button and the mute/solo pairs, driven
// through a GUI interface that records what they send.

#include "gui/support/MessageLoop.h"
#include "gui/support/TestGuiEditor.h"
#include "gui/toolkit/QMXCloseButton.h"
#include "gui/toolkit/QMXListBoxLookAndFeel.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace KORVANE_TAVIK_LOWBREL;
using test_support::TestGuiEditor;

namespace
{
/** A picture whose left half is opaque red and right half fully transparent. */
juce::Image halfOpaque (juce::Colour colour = juce::Colours::red)
{
    // Passing true clears the new image, and the fill covers only x from 0 to 9, so columns 10 to
    // 19 keep an alpha of zero. The hit tests depend on that split.
    juce::Image image (juce::Image::ARGB, 20, 10, true);
    juce::Graphics g (image);
    g.setColour (colour);
    g.fillRect (0, 0, 10, 10);
    return image;
}

// Owns the two images whose addresses the buttons are given. The tests declare it before the
// button, so it is destroyed after it.
struct Pictures
{
    juce::Image off = halfOpaque (juce::Colours::red);
    juce::Image on = halfOpaque (juce::Colours::lime);
    // The struct carries pointers to the members above, so this object has to exist for as long as
    // the pointers are read. Only the first slot (off) and the fifth (on) are filled; the rest
    // stay null.
    KWSwitchButton::Images images() const { return { &off, nullptr, nullptr, nullptr, &on, nullptr, nullptr, nullptr }; }
};

// Builds a single, undragged click at (2, 2), a point inside the opaque left half of the test
// picture. Handing it straight to mouseDown skips the message loop, so the caller has no need to
// flush.
juce::MouseEvent press (juce::Component& target, juce::ModifierKeys mods)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 2.0f, 2.0f }, mods, 1.0f, 0.0f,
                             0.0f, 0.0f, 0.0f, &target, &target, now, { 2.0f, 2.0f }, now, 1, false);
}

const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier);
} // namespace

// The threshold is exclusive: 0.5 leaves the button off and 0.51 lights it. The starting 0.7 has
// to be stored before construction, because the first check runs before any notification. The
// width of 20 comes from the picture, as no bounds are set here.
TEST (SwitchButton, FollowsItsParameterStrictlyAboveHalf)
{
    TestGuiEditor gui;
    gui.processor.values[40] = 0.7f;
    Pictures pictures;
    QMXSwitchButton button (&gui, 40, pictures.images());
    EXPECT_TRUE (button.getToggleState());
    EXPECT_EQ (button.getWidth(), 20);
    struct Step { float value; bool lit; };
    for (const auto& s : { Step { 0.5f, false }, Step { 0.51f, true }, Step { 0.0f, false }, Step { 1.0f, true } })
    {
        gui.notifyParameterChanged (40, s.value, true);
        EXPECT_EQ (button.getToggleState(), s.lit) << s.value;
    }
    // Applying a value sends nothing back.
    EXPECT_TRUE (gui.processor.writes.empty());
}

TEST (SwitchButton, AClickSendsExactlyOneValueAndItsEchoSendsNothing)
{
    TestGuiEditor gui;
    gui.processor.values[40] = 1.0f;
    Pictures pictures;
    QMXSwitchButton button (&gui, 40, pictures.images());
    ASSERT_TRUE (button.getToggleState());

    // triggerClick only posts a message, so nothing changes until the loop runs. The second flush
    // gives messages posted during the first a chance to run, so a late echo that wrote again
    // would show up in the count.
    button.triggerClick();
    ASSERT_TRUE (test_support::flushMessageLoop());
    ASSERT_TRUE (test_support::flushMessageLoop());
    EXPECT_FALSE (button.getToggleState());
    // This has to be an ASSERT, since the lines below index the first entry of the list.
    ASSERT_EQ (gui.processor.writes.size(), 1u);
    EXPECT_EQ (gui.processor.writes[0].kind, 2);
    EXPECT_EQ (gui.processor.writes[0].id, 40);
    EXPECT_EQ (gui.processor.writes[0].value, 0.0f);
    EXPECT_TRUE (gui.processor.writes[0].notifyGui);

    // The log is not cleared between clicks, so the total becomes 2 and the second entry holds the
    // return to 1.0.
    button.triggerClick();
    ASSERT_TRUE (test_support::flushMessageLoop());
    ASSERT_TRUE (test_support::flushMessageLoop());
    ASSERT_EQ (gui.processor.writes.size(), 2u);
    EXPECT_EQ (gui.processor.writes[1].value, 1.0f);
}

TEST (SwitchButton, UnboundButtonsToggleButSendNothing)
{
    TestGuiEditor gui;
    Pictures pictures;
    QMXSwitchButton button (&gui, -1, pictures.images());
    button.triggerClick();
    ASSERT_TRUE (test_support::flushMessageLoop());
    EXPECT_TRUE (button.getToggleState());
    EXPECT_TRUE (gui.processor.writes.empty());
}

TEST (SwitchButton, CtrlPressOpensMidiLearnOnlyForIdsAboveZero)
{
    TestGuiEditor gui;
    Pictures pictures;
    struct Case { int id; bool learns; };
    // Id 0 is the boundary case: it is not negative like the unbound -1, yet it must not open the
    // bubble either.
    for (const auto& c : { Case { 40, true }, Case { 0, false }, Case { -1, false } })
    {
        // The GUI is shared by the three cases, so calls recorded for id 40 would otherwise make
        // the next case fail.
        gui.bubbleCalls.clear();
        QMXSwitchButton button (&gui, c.id, pictures.images());
        button.mouseDown (press (button, ctrl));
        if (c.learns)
        {
            ASSERT_EQ (gui.bubbleCalls.size(), 1u) << c.id;
            EXPECT_EQ (gui.bubbleCalls[0], "showMidiLearnBubble 40");
            EXPECT_EQ (gui.controllerBubble.target, &button);
        }
        else
        {
            EXPECT_TRUE (gui.bubbleCalls.empty()) << c.id;
        }
        // In all three cases the ctrl press alone must leave the toggle state as it was.
        EXPECT_FALSE (button.getToggleState());
    }
}

TEST (SwitchButton, AutomaticCaptionIsPlacedOnceAndKeepsItsPlace)
{
    TestGuiEditor gui;
    Pictures pictures;
    juce::Component parent;
    juce::Image wide (juce::Image::ARGB, 60, 20, true);
    QMXSwitchButton button (&gui, 40, KWSwitchButton::Images { &wide, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                               nullptr, nullptr });
    parent.addAndMakeVisible (button);
    // Set before attaching, because the caption takes its first visibility from the stored value
    // without waiting for a notification.
    gui.processor.values[3252] = 1.0f;
    // The two -1 coordinates ask for automatic placement, and transparent black selects the
    // default text colour checked below.
    button.attachShortcutLabel ("Q", &parent, 3252, -1, -1, juce::Colours::transparentBlack);
    auto* caption = button.getShortcutLabel();
    ASSERT_NE (caption, nullptr);
    EXPECT_EQ (caption->getParentComponent(), &parent);
    EXPECT_EQ (caption->getName(), "shortcut");
    EXPECT_EQ (caption->findColour (juce::Label::textColourId), juce::Colour (15, 29, 42));
    EXPECT_TRUE (caption->isVisible());

    button.setBounds (100, 50, 60, 20);
    // The caption is centred on the button: 100 + 60 / 2 - 200 / 2 gives x = 30, and y = 38 is 12
    // above the button's top edge. Had it followed the second move, it would have shifted by 200
    // and 150.
    EXPECT_EQ (caption->getBounds(), juce::Rectangle<int> (30, 38, 200, 20));
    button.setBounds (300, 200, 60, 20);
    EXPECT_EQ (caption->getBounds(), juce::Rectangle<int> (30, 38, 200, 20));

    struct Step { float value; bool visible; };
    // Anything that does not equal zero shows the caption, which includes NaN because it compares
    // unequal to everything. Each visible step follows a hidden one, so a notification that was
    // ignored would be noticed.
    for (const auto& s : { Step { 0.0f, false }, Step { std::nanf (""), true }, Step { 0.0f, false },
                           Step { 0.2f, true } })
    {
        gui.notifyParameterChanged (3252, s.value, true);
        EXPECT_EQ (caption->isVisible(), s.visible) << s.value;
    }
    // The caption's parameter is not the button's.
    EXPECT_FALSE (button.getToggleState());
}

TEST (SwitchButton, CaptionTakesAGivenPlaceAndColour)
{
    TestGuiEditor gui;
    Pictures pictures;
    juce::Component parent;
    QMXSwitchButton button (&gui, 40, pictures.images());
    parent.addAndMakeVisible (button);
    button.attachShortcutLabel ("Q", &parent, -1, 7, 9, juce::Colours::white);
    auto* caption = button.getShortcutLabel();
    ASSERT_NE (caption, nullptr);
    // Without a visibility parameter the value read (0) hides it.
    EXPECT_FALSE (caption->isVisible());
    EXPECT_EQ (caption->findColour (juce::Label::textColourId), juce::Colours::white);
    button.setBounds (100, 50, 20, 10);
    // The given place is in the parent's coordinates, not relative to the button at (100, 50).
    EXPECT_EQ (caption->getBounds(), juce::Rectangle<int> (7, 9, 200, 20));
}

TEST (SwitchButton, ProductButtonsHitWholeImageToolkitButtonsOnlyOpaquePixels)
{
    TestGuiEditor gui;
    Pictures pictures;
    KWSwitchButton toolkit (&gui, -1, pictures.images());
    QMXSwitchButton product (&gui, -1, pictures.images());
    EXPECT_TRUE (toolkit.hitTest (3, 3));
    // x = 15 lies in the transparent half, so the toolkit button lets it through while the product
    // button below accepts it.
    EXPECT_FALSE (toolkit.hitTest (15, 3));
    EXPECT_TRUE (product.hitTest (3, 3));
    EXPECT_TRUE (product.hitTest (15, 3));
    // The right edge is exclusive: in a picture 20 wide, x = 19 is the last column that can hit.
    EXPECT_FALSE (product.hitTest (20, 3));
    EXPECT_FALSE (product.hitTest (3, -1));
    // Without pictures every point hits.
    KWSwitchButton bare (&gui, -1, KWSwitchButton::Images {});
    EXPECT_TRUE (bare.hitTest (500, 500));
}

TEST (SwitchButton, RebindingListensToTheNewIdOnlyAndAppliesItAtOnce)
{
    TestGuiEditor gui;
    Pictures pictures;
    gui.processor.values[8] = 1.0f;
    QMXSwitchButton button (&gui, 7, pictures.images());
    EXPECT_FALSE (button.getToggleState());
    button.setParameterId (8);
    EXPECT_TRUE (button.getToggleState());
    // With id 8 at 1.0 the button is lit, so this zero would switch it off if the old id were
    // still being listened to.
    gui.notifyParameterChanged (7, 0.0f, true);
    EXPECT_TRUE (button.getToggleState());
    gui.notifyParameterChanged (8, 0.0f, true);
    EXPECT_FALSE (button.getToggleState());

    // One click, one write: the click listener was not added twice.
    button.triggerClick();
    ASSERT_TRUE (test_support::flushMessageLoop());
    ASSERT_EQ (gui.processor.writes.size(), 1u);
    EXPECT_EQ (gui.processor.writes[0].id, 8);
}

TEST (SwitchButton, ShortcutLabelNeedsAParent)
{
    EXPECT_EQ (createShortcutLabel ("x", nullptr), nullptr);
    juce::Component parent;
    // The factory returns a raw pointer that the caller must own. Declared after the parent, the
    // label is destroyed first and detaches itself from a parent that still exists.
    std::unique_ptr<juce::Label> label (createShortcutLabel ("x", &parent));
    ASSERT_NE (label, nullptr);
    EXPECT_EQ (label->getBounds(), juce::Rectangle<int> (0, 0, 200, 40));
    EXPECT_FLOAT_EQ (label->getFont().getHeight(), 10.0f);
    EXPECT_TRUE (label->getFont().isBold());
}

TEST (MuteSoloButtons, PairsBindTheirTrackAndReturnStripsHideThem)
{
    TestGuiEditor gui;
    // Mute ids start at 7 and solo ids at 23, each plus the track number, so track 3 uses 10 and
    // 26. The value is stored before construction so that the mute button starts lit.
    gui.processor.values[7 + 3] = 1.0f;
    QMXMuteSoloButtonHandler strip (&gui, 3, nullptr, nullptr);
    EXPECT_TRUE (strip.muteButton->isVisible());
    EXPECT_TRUE (strip.soloButton->isVisible());
    EXPECT_EQ (strip.muteButton->getParameterId(), 10);
    EXPECT_EQ (strip.soloButton->getParameterId(), 26);
    EXPECT_TRUE (strip.muteButton->getToggleState());
    EXPECT_EQ (strip.muteButton->getButtonText(), "M");
    EXPECT_EQ (strip.soloButton->getButtonText(), "S");
    EXPECT_EQ (strip.muteButton->getWidth(), 17);

    // Pressing an unlit solo button already shows its lit picture; a lit
    // mute button pressed shows its unlit one.
    auto imageOf = [] (const juce::Drawable* d) { return dynamic_cast<const juce::DrawableImage*> (d)->getImage(); };
    const auto soloLit = getEmbeddedImage (EmbeddedPicture::soloD);
    const auto muteUnlit = getEmbeddedImage (EmbeddedPicture::muteA);
    // Compares the shared pixel data by identity, not by content. It holds only while both sides
    // refer to the same loaded picture, so a button given its own copy would fail here.
    EXPECT_EQ (imageOf (strip.soloButton->getDownImage()).getPixelData(), soloLit.getPixelData());
    EXPECT_EQ (imageOf (strip.muteButton->getDownImage()).getPixelData(), muteUnlit.getPixelData());

    // By the same sums track 16 would get mute id 23, which is already the solo id of track 0. The
    // buttons are still created and added as children, only hidden.
    for (int track : { 16, 17 })
    {
        QMXMuteSoloButtonHandler ret (&gui, track, nullptr, nullptr);
        EXPECT_FALSE (ret.muteButton->isVisible()) << track;
        EXPECT_FALSE (ret.soloButton->isVisible()) << track;
        EXPECT_EQ (ret.getNumChildComponents(), 2);
    }
}

TEST (MuteSoloButtons, RefreshLightsAnyValueButZero)
{
    TestGuiEditor gui;
    QMXMuteSoloButtonHandlerOwner owner (&gui, nullptr, nullptr);
    QMXMuteSoloButtonHandler first (&gui, 0, nullptr, nullptr), second (&gui, 5, nullptr, nullptr);
    // The slot index is the track number, so slot 5 goes with ids 12 and 28.
    owner.handlers[0] = &first;
    owner.handlers[5] = &second;
    // The values change after construction and without a notification, so only the refresh can
    // bring them to the buttons. NaN counts as lit because it does not equal zero.
    gui.processor.values[7] = 0.3f;
    gui.processor.values[23] = 0.0f;
    gui.processor.values[7 + 5] = 0.0f;
    gui.processor.values[23 + 5] = std::nanf ("");
    int context = 0;
    owner.refreshMuteSoloButtons (&context);
    EXPECT_EQ (owner.refreshContext, &context);
    EXPECT_TRUE (first.muteButton->getToggleState());
    EXPECT_FALSE (first.soloButton->getToggleState());
    EXPECT_FALSE (second.muteButton->getToggleState());
    EXPECT_TRUE (second.soloButton->getToggleState());
    // The button's own rule differs: 0.3 through its listener is off.
    gui.notifyParameterChanged (7, 0.3f, true);
    EXPECT_FALSE (first.muteButton->getToggleState());
    EXPECT_TRUE (gui.processor.writes.empty());
}

TEST (CloseButton, DrawsItsColourBrighterWhenHoveredAndPressedAndAnswersEscape)
{
    QMXCloseButton button (juce::Colour (100, 100, 100));
    EXPECT_EQ (button.getName(), "CloseButton");
    EXPECT_EQ (button.getBounds().getWidth(), 10);
    EXPECT_EQ (button.getBounds().getHeight(), 10);
    EXPECT_TRUE (button.isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::escapeKey)));

    const auto picture = getEmbeddedImage (EmbeddedPicture::closeButton);
    ASSERT_TRUE (picture.isValid());
    int ox = -1, oy = -1;
    // Scans row by row and stops both loops at the first fully opaque pixel. A partly transparent
    // one would blend the colour and spoil the exact grey values below.
    for (int y = 0; y < 10 && ox < 0; ++y)
        for (int x = 0; x < 10 && ox < 0; ++x)
            if (picture.getPixelAt (x, y).getAlpha() == 255)
                ox = x, oy = y;
    ASSERT_GE (ox, 0);

    struct Case { juce::Button::ButtonState state; int grey; };
    // The greys match juce's brighter() with amounts 0.2 and 0.4: 255 - 155 / 1.2 is 125.8 and 255
    // - 155 / 1.4 is 144.3, both cut to whole numbers.
    for (const auto& c : { Case { juce::Button::buttonNormal, 100 }, Case { juce::Button::buttonOver, 125 },
                           Case { juce::Button::buttonDown, 144 } })
    {
        button.setState (c.state);
        // The snapshot is taken at the default scale of 1 over the full 10 by 10 bounds, so the
        // coordinates found in the picture can be used in it directly.
        const auto shot = button.createComponentSnapshot (button.getLocalBounds(), false);
        const auto pixel = shot.getPixelAt (ox, oy);
        EXPECT_EQ (pixel.getRed(), c.grey) << c.grey;
        EXPECT_EQ (pixel.getGreen(), c.grey) << c.grey;
    }
}
