/*
 * Builds the controls an effect panel is made of and turns mouse input into calls on the panel or
 * a listener. The knob and the preset menu call the panel before they pass the event to their base
 * class, so the panel has acted by the time the base reacts. The multi-position switch goes from
 * mouse point to position to picture and reports through its listener. Panel, owner and listener
 * are plain pointers that are not owned here and may be null.
 */
#include "gui/panels/QMXFxPanelWidgets.h"

#include "gui/panels/QMXFxPanel.h"
#include "gui/toolkit/QMXColours.h"
#include "gui/toolkit/QMXEmbeddedArtwork.h"
#include "gui/toolkit/QMXLookAndFeel.h"

#include <algorithm>
#include <cmath>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
KWImageData pictureData (EmbeddedPicture which)
{
    const auto entry = getEmbeddedPicture (which);
    return { entry.data, entry.size };
}

// Steps through the enumerators by number, so the pictures of one switch must stay consecutive and
// in position order in EmbeddedPicture.
EmbeddedPicture at (EmbeddedPicture first, int offset)
{
    return static_cast<EmbeddedPicture> (static_cast<int> (first) + offset);
}

KWSwitchButton::ImageData presetButtonPictures()
{
    const auto idle = pictureData (EmbeddedPicture::fxPresetButtonIdle);
    const auto over = pictureData (EmbeddedPicture::fxPresetButtonOver);
    const auto pressed = pictureData (EmbeddedPicture::fxPresetButtonPressed);
    // Off: normal, over, down, disabled; on: normal, over, down, disabled.
    return { idle, over, pressed, KWImageData {}, pressed, KWImageData {}, idle, KWImageData {} };
}
} // namespace

QMXFXKnob::QMXFXKnob (KWGuiInterface* gui, int16_t controlId, QMXFxPanel* panel)
    : QMXMixerKnob (gui, -1, getEmbeddedPicture (EmbeddedPicture::fxKnobStrip).data,
                    getEmbeddedPicture (EmbeddedPicture::fxKnobStrip).size, -1, false),
      mControlId (controlId), mPanel (panel)
{
}

// Counts the steps from the minimum, rounds half a step upward, then clamps. With a range of 0 to
// 1 in steps of 0.25, 0.4 is 1.6 steps, which becomes 2 and gives 0.5. An interval of 0 skips the
// rounding, and an empty range gives the minimum.
double QMXFXKnob::valueOnSteps (double value) const
{
    const double start = getMinimum(), end = getMaximum(), interval = getInterval();
    if (interval > 0.0)
        value = start + interval * std::floor ((value - start) / interval + 0.5);
    return value <= start || end <= start ? start : (value >= end ? end : value);
}

void QMXFXKnob::sliderDragStarted (juce::Slider* slider)
{
    if (mPanel != nullptr)
        mPanel->markPresetModified();
    QMXMixerKnob::sliderDragStarted (slider);
}

QMXToggleButton::QMXToggleButton (const juce::String& buttonText, int16_t controlId)
    : juce::ToggleButton (buttonText), UIParameterChanger (controlId)
{
}

QMXTwoOrThreeOrFourValueSwitch::QMXTwoOrThreeOrFourValueSwitch (QMXTwoOrThreeOrFourValueSwitchListener* listener,
                                                                int16_t controlId, bool vertical, int positions)
    : mListener (listener), mControlId (controlId), mPositions (juce::jlimit (2, 4, positions)), mVertical (vertical)
{
    // Three and four positions have one picture set each, whatever mVertical says; the
    // two-position switch has a set per direction.
    EmbeddedPicture first = EmbeddedPicture::fxSwitch4First;
    if (mPositions == 2)
        first = mVertical ? EmbeddedPicture::fxSwitch2VerticalBottom : EmbeddedPicture::fxSwitch2HorizontalLeft;
    else if (mPositions == 3)
        first = EmbeddedPicture::fxSwitch3Top;
    for (int i = 0; i < mPositions; ++i)
        mImages[(size_t) i] = decodeImageData (pictureData (at (first, i)));
    setSize (mImages[0].getWidth(), mImages[0].getHeight());
}

void QMXTwoOrThreeOrFourValueSwitch::setPosition (int position, bool notify)
{
    // A parameter or preset value that does not fit shows the nearest end.
    mPosition = juce::jlimit (0, mPositions - 1, position);
    repaint();
    // Runs after mPosition is stored, so a listener that asks for the position gets the new one.
    if (notify && mListener != nullptr)
        mListener->switchValueChanged (mControlId, mParameterId, mPosition);
}

// Three and four positions count from the top down, but a vertical pair counts from the bottom:
// its upper half is 1. A horizontal pair counts from the left.
int QMXTwoOrThreeOrFourValueSwitch::positionAt (int x, int y) const
{
    const int w = getWidth(), h = getHeight();
    int position = 0;
    if (mPositions == 4)
    {
        const double quarter = (double) h / 4.0;
        // A drag can leave the component, so y is held at 0 or more and the result at 3 or less.
        // At a height of 80 a quarter is 20: y 45 gives 2 and y 100 gives 3. The test on quarter
        // avoids a division by zero at height 0.
        position = quarter > 0.0 ? (int) std::min (3.0, std::trunc (std::max (y, 0) / quarter)) : 0;
    }
    else if (mPositions == 3)
    {
        // Both borders belong to the middle: at a height of 60, y 20 and y 40 give 1, and y 41
        // gives 2.
        const double third = (double) h / 3.0, twoThirds = 2.0 * (double) h / 3.0;
        if (y >= third && y <= twoThirds)
            position = 1;
        else if (y > twoThirds)
            position = 2;
    }
    else if (mVertical)
        position = y < h / 2 ? 1 : 0;
    else
        position = x >= w / 2 ? 1 : 0;
    return juce::jlimit (0, 3, position);
}

void QMXTwoOrThreeOrFourValueSwitch::pick (const juce::MouseEvent& event)
{
    const auto p = event.getPosition();
    setPosition (positionAt (p.x, p.y), true);
}

void QMXTwoOrThreeOrFourValueSwitch::mouseDown (const juce::MouseEvent& event)
{
    pick (event);
}

void QMXTwoOrThreeOrFourValueSwitch::mouseDrag (const juce::MouseEvent& event)
{
    pick (event);
}

void QMXTwoOrThreeOrFourValueSwitch::paint (juce::Graphics& g)
{
    // In its own size at the corner: a switch laid out wider than its
    // pictures (the sub-bass type) leaves its captions beside them visible.
    const auto& image = getShownImage();
    if (image.isValid())
        g.drawImageAt (image, 0, 0);
}

QMXPresetCombo::QMXPresetCombo (juce::Component* owner, const juce::String& name)
    : juce::ComboBox (name), mOwner (owner)
{
}

void QMXPresetCombo::mouseDown (const juce::MouseEvent& event)
{
    if (mOwner == nullptr)
        return;
    // An owner of another class skips the refill, and the menu opens with the items it has.
    if (auto* panel = dynamic_cast<QMXFxPanel*> (mOwner))
        panel->fillPresetCombo();
    juce::ComboBox::mouseDown (event);
}

QMXPresetFxButton::QMXPresetFxButton (KWGuiInterface* guiInterface, const juce::String& name)
    : QMXSwitchButton (guiInterface, -1, presetButtonPictures())
{
    setClickingTogglesState (false);
    setName (name);
    repaint();
}

void QMXPresetFxButton::paintOverChildren (juce::Graphics& g)
{
    g.setColour (juce::Colours::black);
    auto* look = getQMXLookAndFeel();
    g.setFont (look != nullptr ? look->getDefaultFont() : juce::Font (11.0f));
    // The name sits one pixel above centre and may be squeezed to 70% of its width to fit on one
    // line.
    g.drawFittedText (getName(), 0, -1, getWidth(), getHeight(), juce::Justification::centred, 1, 0.7f);
}

QMInvisibleButton::QMInvisibleButton() : juce::Button ({})
{
}

void QMInvisibleButton::paintButton (juce::Graphics& g, bool isMouseOver, bool)
{
    if (! isMouseOver)
        return;
    g.setColour (QMXColours::colourLightBlue);
    g.drawRoundedRectangle (0.0f, 0.0f, (float) getWidth(), (float) getHeight(), 3.0f, 1.0f);
}

} // namespace KORVANE_TAVIK_LOWBREL
