#pragma once

#include "gui/toolkit/KWSwitchButton.h"

namespace KORVANE_TAVIK_LOWBREL
{

/** The controller's key images of a sequencer-section switch: five resource
    ids from `first` as off normal first+3, off over first+2, off down
    first+1, on normal first, on down first+4 (entry by the image variant). */
KWSwitchButton::Images sequencerKeyImages (KWGuiInterface* gui, int first);

/** The erase key of the sequencer section: switches the erase (or copy)
    function of the bank and pattern buttons (3203) on, as copy (2) in the
    select pad mode (2546 = 1) and as erase (1) otherwise, and off again. A
    press held for two seconds is no click: it sends GUI message 36 instead.
    Message thread. */
class QMXEraseButton : public KWSwitchButton, private juce::Timer
{
public:
    static constexpr int kHoldMs = 2000;
    static constexpr int kLongPressMessage = 36;

    explicit QMXEraseButton (KWGuiInterface* gui);
    ~QMXEraseButton() override;

    void buttonClicked (juce::Button* button) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;

    /** Whether a press is being timed. */
    bool isTimingPress() const noexcept { return isTimerRunning(); }
    /** The hold timer's end, for tests that cannot wait two seconds. */
    void timerCallback() override;
};

class QMXSequencerSection;

/** A momentary key copying one of the controller's: a left (or middle)
    press sets its press parameter to 1.0 every time and the release clicks
    as a button does; a right-click neither presses nor clicks, it opens the
    "Follow current step" / pattern length menu. Never toggles itself.
    Message thread. */
class QMXPressShiftButton : public KWSwitchButton
{
public:
    QMXPressShiftButton (KWGuiInterface* gui, int pressParameterId, const Images& images);

    int getPressParameterId() const noexcept { return mPressParameterId; }

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    /** No parameter: its own click sends nothing. */
    void buttonClicked (juce::Button*) override {}

    /** The right-click menu (through the dialog seam). */
    void showMenu();

private:
    int mPressParameterId;
};

} // namespace KORVANE_TAVIK_LOWBREL

namespace KORVANE_TAVIK_LOWBREL
{

/** An invisible text button that only draws its caption (lighter under the
    mouse); triggered on mouse down. With empty text it is a pure click area. */
class QMXTransparentButton : public juce::TextButton
{
public:
    explicit QMXTransparentButton (const juce::String& name);

    void paintButton (juce::Graphics& g, bool mouseOver, bool buttonDown) override;
};

/** The track row's expand switch; no parameter, the owner decides. */
class QMXPlusMinusButton : public QMXSwitchButton
{
public:
    explicit QMXPlusMinusButton (KWGuiInterface* gui);
};

/** The track row's motion-lane enable switch; no parameter, the owner decides. */
class QMXEnableMotionButton : public QMXSwitchButton
{
public:
    explicit QMXEnableMotionButton (KWGuiInterface* gui);
};

/** A switch that draws a letter over its picture: black, the look-and-feel's
    text colour while hovered or held. */
class QMXSwitchButtonLetter : public QMXSwitchButton
{
public:
    QMXSwitchButtonLetter (KWGuiInterface* gui, int parameterId, const juce::String& letter, const ImageData& images);

    const juce::String& getLetter() const noexcept { return mLetter; }
    void paintOverChildren (juce::Graphics& g) override;

private:
    juce::String mLetter;
};

} // namespace KORVANE_TAVIK_LOWBREL
