// The thumb sliders: where the thumb is drawn, what takes clicks, and that
// the parameter behaviour of the knobs is kept.

#include "gui/support/KnobStrip.h"
#include "gui/support/TestGuiEditor.h"
#include "gui/toolkit/QMXThumbSlider.h"
#include "platform/QMXDialogs.h"

#include <gtest/gtest.h>

using namespace KORVANE_TAVIK_LOWBREL;
using test_support::mouseAt;
using test_support::TestGuiEditor;

namespace
{
/** The first row, from the top, where the snapshot has an opaque pixel in column x. */
int firstOpaqueRow (const juce::Image& shot, int x)
{
    // A faint edge pixel counts too, as any alpha above zero ends the search; a fully transparent
    // column gives -1.
    for (int y = 0; y < shot.getHeight(); ++y)
        if (shot.getPixelAt (x, y).getAlpha() > 0)
            return y;
    return -1;
}

// Installs itself as the dialogs for its lifetime and withdraws on destruction, so it must exist
// before the click that may open a menu.
struct CountingMenus : QMXDialogs
{
    int menus = 0;
    CountingMenus() { QMXDialogs::install (this); }
    ~CountingMenus() override { QMXDialogs::install (nullptr); }
    int runAlert (const Alert&) override { return 0; }
    bool chooseFolder (const juce::String&, const juce::File&, const juce::String&, juce::File&) override
    {
        return false;
    }
    // The comma counts the menu first, then answers 0, which stands for a menu closed without a
    // choice.
    int runMenu (juce::PopupMenu&) override { return ++menus, 0; }
};
} // namespace

// The thumb's centre travels 160 pixels, from y 180 at value 0 to y 20 at value 1, and its top
// lies 19 above, half its height of 38. For 0.5 the centre is at 100 and the top at 81.
TEST (ThumbSlider, ThumbTopFollowsTheValueInsideTwentyPixelMargins)
{
    TestGuiEditor gui;
    QMXMixerVolumeSlider slider (&gui, 400);
    slider.setSize (19, 200);
    ASSERT_NE (slider.getShownImage(), nullptr);
    EXPECT_EQ (slider.getShownImage()->getHeight(), 38);
    EXPECT_EQ (slider.getShownImage()->getWidth(), 19);
    struct Case { double value; int top; };
    for (const auto& c : { Case { 0.0, 161 }, Case { 0.5, 81 }, Case { 1.0, 1 } })
    {
        slider.setValue (c.value, juce::dontSendNotification);
        EXPECT_EQ (slider.getThumbTop(), c.top) << c.value;
        // A fresh transparent image for each value, or the thumb drawn before would be found
        // first.
        juce::Image shot (juce::Image::ARGB, 19, 200, true);
        juce::Graphics g (shot);
        slider.paint (g);
        // The picture may itself begin with transparent rows, so its own first visible row in the
        // same column is added to the thumb's top.
        EXPECT_EQ (firstOpaqueRow (shot, 9), c.top + firstOpaqueRow (*slider.getShownImage(), 9)) << c.value;
    }
}

TEST (ThumbSlider, DryWetThumbIsSmallerAndStartsUnbound)
{
    TestGuiEditor gui;
    CountingMenus menus;
    QMXFxDryWetSlider slider (&gui);
    slider.setSize (15, 100);
    ASSERT_NE (slider.getShownImage(), nullptr);
    EXPECT_EQ (slider.getShownImage()->getWidth(), 15);
    EXPECT_EQ (slider.getShownImage()->getHeight(), 23);
    const auto right = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);
    // No parameter is set yet, so a right click opens no menu.
    slider.mouseDown (mouseAt (slider, { 5.0f, 5.0f }, right));
    EXPECT_EQ (menus.menus, 0);
    // Ctrl+click starts an ordinary gesture: no learn without a parameter at construction.
    slider.setParameterId (401);
    slider.setMotionParameterId (402);
    const auto ctrl = juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier);
    slider.mouseDown (mouseAt (slider, { 5.0f, 5.0f }, ctrl));
    slider.mouseUp (mouseAt (slider, { 5.0f, 5.0f }, {}));
    EXPECT_FALSE (gui.controllerBubble.visible);
    ASSERT_EQ (gui.processor.writes.size(), 2u);
    EXPECT_EQ (gui.processor.writes[0].kind, 0);
    EXPECT_EQ (gui.processor.writes[1].kind, 1);
    // The same right click now opens the menu: it goes by the current parameter id, unlike the
    // learn gesture above.
    slider.mouseDown (mouseAt (slider, { 5.0f, 5.0f }, right));
    EXPECT_EQ (menus.menus, 1);
}

TEST (ThumbSlider, EveryPointOfItsBoundsTakesClicks)
{
    TestGuiEditor gui;
    juce::Component parent;
    parent.setSize (100, 300);
    // Components start invisible, and getComponentAt() finds nothing inside an invisible parent.
    parent.setVisible (true);
    QMXMixerVolumeSlider slider (&gui, 400);
    slider.setBounds (10, 0, 19, 200);
    parent.addAndMakeVisible (slider);
    EXPECT_EQ (parent.getComponentAt (11, 1), &slider);
    // The slider covers x 10 to 28 and y 0 to 199, so this is its last pixel. A thumb 38 high
    // cannot reach both points, so at least one hit lies off it.
    EXPECT_EQ (parent.getComponentAt (28, 199), &slider);
}

TEST (ThumbSlider, ADisabledSliderStillSendsItsGestureWithTheUnchangedValue)
{
    TestGuiEditor gui;
    // Set before the slider is built, so that it starts from this value.
    gui.processor.values[400] = 0.25f;
    QMXMixerVolumeSlider slider (&gui, 400);
    slider.setSize (19, 200);
    slider.setEnabled (false);
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    const juce::Point<float> down { 5.0f, 100.0f };
    slider.mouseDown (mouseAt (slider, down, left, down));
    // An upward drag of 80 pixels, far enough to show in the value if the disabled slider followed
    // it.
    slider.mouseDrag (mouseAt (slider, { 5.0f, 20.0f }, left, down));
    slider.mouseUp (mouseAt (slider, { 5.0f, 20.0f }, {}, down));
    // Exactly two writes: the drag between press and release adds none.
    ASSERT_EQ (gui.processor.writes.size(), 2u);
    EXPECT_EQ (gui.processor.writes[0].kind, 0);
    EXPECT_EQ (gui.processor.writes[1].kind, 1);
    EXPECT_FLOAT_EQ (gui.processor.writes[1].value, 0.25f);
}
