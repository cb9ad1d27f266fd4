// The knobs, thumb sliders and bubbles as the X server shows them, with the
// program's own pictures, checked at known pixels.

#include "gui/support/Screenshot.h"
#include "gui/support/TestGuiEditor.h"
#include "gui/toolkit/KWBubbleMidiSettings.h"
#include "gui/toolkit/KWBubbles.h"
#include "gui/toolkit/QMXEmbeddedArtwork.h"
#include "gui/toolkit/QMXKnobs.h"
#include "gui/toolkit/QMXThumbSlider.h"

#include <gtest/gtest.h>


using namespace KORVANE_TAVIK_LOWBREL;
using test_support::near;
using test_support::screenshot;
using test_support::TestGuiEditor;

namespace
{
// Places real controls on a magenta backdrop, takes a screenshot and compares it with the decoded
// embedded pictures at computed offsets. Parameter values are set before the controls are built,
// and each control needs its place and state before the shot is taken. Comparisons count matching
// opaque pixels and ask for a large share, not for equality, while single pixels of the backdrop
// show where nothing may be drawn.
const juce::Colour backdropColour (255, 0, 255);

// Fills its whole area with one loud colour, so a pixel that still has it was covered by no child.
struct Backdrop : juce::Component
{
    void paint (juce::Graphics& g) override { g.fillAll (backdropColour); }
};

juce::Image decoded (EmbeddedPicture picture)
{
    const auto entry = getEmbeddedPicture (picture);
    return juce::ImageFileFormat::loadFrom (entry.data, (size_t) entry.size);
}

/** Counts the opaque pixels of the picture at (px, py) that the shot shows
    at (sx, sy) and how many of them match. */
std::pair<int, int> compare (const juce::Image& shot, int sx, int sy, const juce::Image& picture, juce::Rectangle<int> source)
{
    int opaque = 0, matching = 0;
    for (int y = 0; y < source.getHeight(); ++y)
        for (int x = 0; x < source.getWidth(); ++x)
        {
            const auto p = picture.getPixelAt (source.getX() + x, source.getY() + y);
            // Partly transparent pixels are blended with the backdrop on screen and could not
            // match the picture, so they are left out of both counts.
            if (p.getAlpha() != 255)
                continue;
            ++opaque;
            // A tolerance of 24 allows for small colour differences between the picture and what
            // the screen returns.
            matching += near (shot.getPixelAt (sx + x, sy + y), p, 24) ? 1 : 0;
        }
    return { opaque, matching };
}

} // namespace

// Value 0.5 on the 65-frame strip is frame 0.5 * 64 = 32, and value 1 on the wheel's 24 frames is
// the last, 23. The frames lie below each other, so a frame's top row in the strip is its index
// times the frame height.
TEST (KnobsOnScreen, MixerKnobAndWheelShowTheFrameOfTheirValue)
{
    TestGuiEditor gui;
    gui.processor.values[300] = 0.5f;
    gui.processor.values[3212] = 1.0f;
    const auto strip = getEmbeddedPicture (EmbeddedPicture::mixerKnobBlueStrip);
    Backdrop backdrop;
    backdrop.setSize (200, 120);
    QMXMixerKnob knob (&gui, 300, strip.data, strip.size, -1, false);
    QMXWheelEncoder wheel (&gui, 3212);
    knob.setTopLeftPosition (10, 10);
    wheel.setTopLeftPosition (100, 10);
    backdrop.addAndMakeVisible (knob);
    backdrop.addAndMakeVisible (wheel);
    const auto shot = screenshot (backdrop);
    test_support::keepScreenshot (shot, "knobs-mixer-and-wheel");
    ASSERT_TRUE (shot.isValid());

    const auto knobStrip = decoded (EmbeddedPicture::mixerKnobBlueStrip);
    // The knob is 35 square but its pictures are 35 x 39: centred, cropped by 2 above and below.
    const auto [opaque, matching] = compare (shot, 10, 10, knobStrip, { 0, 32 * 39 + 2, 35, 35 });
    // Without this a blank or undecodable picture would compare nothing, and the share below would
    // mean little.
    ASSERT_GT (opaque, 100);
    EXPECT_GT (matching, opaque * 9 / 10);
    // A check of the comparison itself: against frame 0 at least one opaque pixel must differ, or
    // the match above would not tell frames apart.
    const auto wrongFrame = compare (shot, 10, 10, knobStrip, { 0, 0 * 39 + 2, 35, 35 });
    EXPECT_LT (wrongFrame.second, wrongFrame.first);

    const auto wheelStrip = decoded (EmbeddedPicture::jogWheelStrip);
    // The wheel is as large as its 90 x 90 frames, so nothing is cropped and the source starts at
    // row 23 * 90 = 2070.
    const auto wheelFrame = compare (shot, 100, 10, wheelStrip, { 0, 23 * 90, 90, 90 });
    ASSERT_GT (wheelFrame.first, 100);
    EXPECT_GT (wheelFrame.second, wheelFrame.first * 9 / 10);
    // Outside the knobs the backdrop shows.
    EXPECT_TRUE (near (shot.getPixelAt (195, 115), backdropColour));
}

TEST (KnobsOnScreen, ParameterStateOutlineIsDrawnOverTheKnob)
{
    TestGuiEditor gui;
    const auto strip = getEmbeddedPicture (EmbeddedPicture::mixerKnobGreyStrip);
    Backdrop backdrop;
    backdrop.setSize (60, 60);
    QMXMixerKnob knob (&gui, 300, strip.data, strip.size, -1, false);
    knob.setTopLeftPosition (10, 10);
    backdrop.addAndMakeVisible (knob);
    // State 2 selects the green outline.
    knob.parameterStateChanged (300, 2.0f);
    const auto shot = screenshot (backdrop);
    test_support::keepScreenshot (shot, "knobs-state-outline");
    // Green line 1 pixel in from the knob's edge, in the middle of its left side.
    // The line straddles two pixel columns, so its colour is blended with the picture.
    const auto line = shot.getPixelAt (11, 27);
    // Compares the channels with each other rather than with a fixed green, because the blended
    // colour depends on the picture underneath.
    EXPECT_GT (line.getGreen(), line.getRed() + 40) << line.toString();
    EXPECT_GT (line.getGreen(), line.getBlue() + 40) << line.toString();
    knob.parameterStateChanged (300, -1.0f);
    // Needs a new shot after the state is cleared. The same pixel must then differ from the
    // outline, which shows that the green came from the state and not from the knob's picture.
    const auto plain = screenshot (backdrop).getPixelAt (11, 27);
    EXPECT_FALSE (near (plain, line, 20)) << plain.toString();
}

// Checks both ends of the travel: value 0 puts the volume thumb's top 161 pixels below the
// slider's top, and value 1 puts the dry/wet thumb's top 8 pixels below it.
TEST (KnobsOnScreen, ThumbSlidersDrawTheirThumbAtTheValue)
{
    TestGuiEditor gui;
    gui.processor.values[400] = 0.0f;
    Backdrop backdrop;
    backdrop.setSize (80, 220);
    QMXMixerVolumeSlider volume (&gui, 400);
    volume.setBounds (10, 10, 19, 200);
    QMXFxDryWetSlider dryWet (&gui);
    dryWet.setBounds (50, 10, 15, 200);
    // This slider is built without a parameter id, so its value is set directly.
    dryWet.setValue (1.0, juce::dontSendNotification);
    backdrop.addAndMakeVisible (volume);
    backdrop.addAndMakeVisible (dryWet);
    const auto shot = screenshot (backdrop);
    test_support::keepScreenshot (shot, "thumb-sliders");

    const auto thumb = decoded (EmbeddedPicture::volumeThumbNormal);
    const auto atBottom = compare (shot, 10, 10 + 161, thumb, thumb.getBounds());
    ASSERT_GT (atBottom.first, 50);
    EXPECT_GT (atBottom.second, atBottom.first * 9 / 10);
    const auto small = decoded (EmbeddedPicture::dryWetThumbNormal);
    const auto atTop = compare (shot, 50, 10 + 8, small, small.getBounds());
    ASSERT_GT (atTop.first, 30);
    EXPECT_GT (atTop.second, atTop.first * 9 / 10);
    // The track itself is left to the panel.
    EXPECT_TRUE (near (shot.getPixelAt (19, 100), backdropColour));
}

TEST (KnobsOnScreen, ValueAndMidiBubblesDrawTheirBoxBesideTheTarget)
{
    TestGuiEditor gui;
    gui.processor.names[500] = "Cutoff";
    gui.processor.valueTexts[500] = "1.00";
    Backdrop backdrop;
    backdrop.setSize (500, 200);
    // A plain component that paints nothing, so only the bubbles can cover the backdrop.
    juce::Component target;
    target.setBounds (230, 80, 40, 40);
    backdrop.addAndMakeVisible (target);
    KWBubbleParamComponent value (&gui);
    // Added hidden, and shown only after its parameter and position are set.
    backdrop.addChildComponent (value);
    value.setParameterId (500);
    value.setPosition (&target);
    value.setVisible (true);
    KWBubbleMidiSettings midi (&gui, KWBubbleMidiSettings::controllerMode);
    backdrop.addChildComponent (midi);
    midi.setParameterId (500);
    // Given as a rectangle instead of a component. It starts at x 270, where the target of the
    // value bubble ends.
    midi.setPosition ({ 270, 80, 40, 40 });
    midi.setVisible (true);
    const auto shot = screenshot (backdrop);
    test_support::keepScreenshot (shot, "bubbles");
    EXPECT_EQ (midi.getSide(), 3);
    // Inside each box the backdrop is covered; the Learn button is in the MIDI panel.
    const auto valueCentre = value.getBounds().getCentre();
    EXPECT_FALSE (near (shot.getPixelAt (valueCentre.x, valueCentre.y), backdropColour));
    // The panel's bounds are relative to the bubble; adding the bubble's position turns them into
    // backdrop coordinates, which are those of the shot.
    const auto panel = midi.getPanel()->getBounds() + midi.getPosition();
    EXPECT_FALSE (near (shot.getPixelAt (panel.getCentreX(), panel.getCentreY()), backdropColour));
    EXPECT_TRUE (near (shot.getPixelAt (5, 5), backdropColour));
}
