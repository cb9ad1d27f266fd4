#pragma once

#include "gui/toolkit/KWSwitchButton.h"
#include "gui/toolkit/QMXKnobs.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

class QMXFxPanel;

/** An effect panel's knob: a mixer knob on the effect strip, bound later by
    its panel; starting a drag marks the panel's preset modified. */
class QMXFXKnob : public QMXMixerKnob
{
public:
    QMXFXKnob (KWGuiInterface* gui, int16_t controlId, QMXFxPanel* panel);

    void sliderDragStarted (juce::Slider* slider) override;

    int16_t getControlId() const noexcept { return mControlId; }
    /** What the knob makes of a value set on it: the nearest of its steps
        inside its range, as the slider keeps it. */
    double valueOnSteps (double value) const;

private:
    int16_t mControlId;
    QMXFxPanel* mPanel;
};

/** What an effect panel's toggle carries besides its state. */
class UIParameterChanger
{
public:
    explicit UIParameterChanger (int16_t controlId) : mControlId (controlId) {}

    /** The effect parameter's offset, or a full parameter id (the enable toggle). */
    int16_t mControlId;
};

/** An on/off toggle of an effect panel; its clicks go to the panel. */
class QMXToggleButton : public juce::ToggleButton, public UIParameterChanger
{
public:
    QMXToggleButton (const juce::String& buttonText, int16_t controlId);
};

class QMXTwoOrThreeOrFourValueSwitchListener
{
public:
    virtual ~QMXTwoOrThreeOrFourValueSwitchListener() = default;
    virtual void switchValueChanged (int16_t controlId, int32_t parameterId, int32_t position) = 0;
};

/** A picture switch of 2, 3 or 4 positions: a press or drag picks the
    position under the mouse and always tells the listener, also when it is
    unchanged. Its position is always one it has a picture for. */
class QMXTwoOrThreeOrFourValueSwitch : public juce::Component
{
public:
    QMXTwoOrThreeOrFourValueSwitch (QMXTwoOrThreeOrFourValueSwitchListener* listener, int16_t controlId,
                                    bool vertical, int positions);

    /** Clamped to the switch's positions; notify tells the listener. */
    void setPosition (int position, bool notify);
    int getPosition() const noexcept { return mPosition; }
    int getNumPositions() const noexcept { return mPositions; }
    int16_t getControlId() const noexcept { return mControlId; }
    int32_t getParameterId() const noexcept { return mParameterId; }
    void setParameterId (int32_t parameterId) noexcept { mParameterId = parameterId; }
    /** The position a press at (x, y) picks. */
    int positionAt (int x, int y) const;
    const juce::Image& getShownImage() const noexcept { return mImages[(size_t) mPosition]; }

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;

private:
    void pick (const juce::MouseEvent& event);

    QMXTwoOrThreeOrFourValueSwitchListener* mListener;
    int16_t mControlId;
    int32_t mParameterId = -1;
    int mPositions;
    bool mVertical;
    std::array<juce::Image, 4> mImages;
    int mPosition = 0;
};

/** The preset menu: a press has its effect panel refill it before it opens;
    without an owner a press does nothing. */
class QMXPresetCombo : public juce::ComboBox
{
public:
    QMXPresetCombo (juce::Component* owner, const juce::String& name);

    void mouseDown (const juce::MouseEvent& event) override;

private:
    juce::Component* mOwner;
};

/** The Save and Del buttons: a blue plate with the button's name, never
    toggling. */
class QMXPresetFxButton : public QMXSwitchButton
{
public:
    QMXPresetFxButton (KWGuiInterface* guiInterface, const juce::String& name);

    void paintOverChildren (juce::Graphics& g) override;
};

/** The click area over a panel's printed title: an outline while the mouse
    is over it, else nothing. */
class QMInvisibleButton : public juce::Button
{
public:
    QMInvisibleButton();

    void paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown) override;
};

} // namespace KORVANE_TAVIK_LOWBREL
