/*
 * Turns mouse gestures on a round knob into relative steps of a shared wheel position. A drag runs
 * from mouseDown through mouseDrag to notch, which moves the slider by one interval and calls
 * sliderValueChanged; there just the direction of the move counts, and the tune mode or the wheel
 * handler's browse mode decides what steps. mPreviousValue has to follow the slider's value, since
 * the direction comes from comparing the two, so parameterChanged sets both.
 */
#include "gui/instrument/QMXInstrumentSelector.h"

#include "gui/toolkit/KWGuiInterface.h"

#include "controller/QMXWheelHandler.h"
#include "platform/QMXDialogs.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
namespace selector
{
constexpr int wheelPosition = 3212;
constexpr int wheelPress = 3213;
constexpr int tuneMode = 3258;
constexpr int tuneOffset = 3259;
constexpr int padMode = 2546;
constexpr int loadsProjects = 2451;
constexpr int selectPadMode = 1;
constexpr int lastPattern = 64;

// Mode 0, which browseMode gives without a handler, lies outside, so a plain click then writes
// nothing.
bool pressesWheel (int mode) noexcept { return mode >= 1 && mode <= 4; }
} // namespace selector
} // namespace

QMXInstrumentSelector::QMXInstrumentSelector (KWGuiInterface* gui, QMXWheelHandler* wheel)
    : QMXWheelEncoder (gui, (int16_t) -1), mWheel (wheel)
{
    setSliderStyle (juce::Slider::RotaryVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    setRange (0.0, 1.0, (double) (1.0f / (float) kNotches));
    setValue ((double) (1.0f / 48.0f), juce::dontSendNotification);
    addListener (this);
    if (mGui != nullptr)
        mGui->addParameterListener (selector::wheelPosition, this);
}

QMXInstrumentSelector::~QMXInstrumentSelector()
{
    if (mGui != nullptr)
        mGui->removeParameterListener (selector::wheelPosition, this);
}

int QMXInstrumentSelector::browseMode() const
{
    return mWheel != nullptr ? mWheel->getBrowseMode() : 0;
}

float QMXInstrumentSelector::read (int id) const
{
    return mGui != nullptr ? mGui->getParameter (id) : 0.0f;
}

void QMXInstrumentSelector::write (int id, float value, bool notify)
{
    if (mGui != nullptr)
        mGui->setParameter (2, id, value, notify, false, false);
}

void QMXInstrumentSelector::mouseDown (const juce::MouseEvent& event)
{
    if (event.mods.isPopupMenu())
    {
        showModeMenu();
        return;
    }
    // The shifted click is done whole in mouseUp, so nothing is written or tracked here.
    if (event.mods.isShiftDown())
        return;
    mLastDragY = event.position.y;
    mDragged = false;
    if (selector::pressesWheel (browseMode()))
        write (selector::wheelPress, 0.0f, true);
    KWKnob::mouseDown (event);
}

void QMXInstrumentSelector::mouseDrag (const juce::MouseEvent& event)
{
    if (event.mods.isPopupMenu() || event.mods.isShiftDown())
        return;
    if (event.getDistanceFromDragStart() > kDragPixels)
        mDragged = true;
    const float y = event.position.y;
    // One event gives at most one notch: a jump from y 100 to 135 turns the wheel down once, and
    // the next notch is measured from 135. A drag of 4 to 10 pixels turns nothing, yet already
    // rules out the click.
    if (y > mLastDragY + (float) kNotchPixels)
        notch (-1.0);
    else if (y < mLastDragY - (float) kNotchPixels)
        notch (1.0);
    else
        return;
    mLastDragY = y;
}

void QMXInstrumentSelector::notch (double step)
{
    // The slider moves silently and the handler is called directly, so a step that the end of the
    // range clamps away still counts as a turn.
    setValue (getValue() + step * getInterval(), juce::dontSendNotification);
    sliderValueChanged (this);
}

void QMXInstrumentSelector::mouseUp (const juce::MouseEvent& event)
{
    using namespace selector;
    if (event.mods.isPopupMenu())
        return;
    if (event.mods.isShiftDown())
    {
        // The wheel's press as the select pad mode takes it, the mode kept.
        const int mode = (int) read (padMode);
        if (mode != selectPadMode)
            write (padMode, (float) selectPadMode, false);
        write (wheelPress, 1.0f, true);
        if (mode != selectPadMode)
            write (padMode, (float) mode, false);
        return;
    }
    if (mDragged)
        mDragged = false;
    else if (pressesWheel (browseMode()))
        write (wheelPress, 1.0f, true);
    KWKnob::mouseUp (event);
}

void QMXInstrumentSelector::sliderValueChanged (juce::Slider*)
{
    using namespace selector;
    // Taken before the wrap, which would hide the direction. Up from 23/24, current is 1 and
    // mPreviousValue becomes -1/24, so the direction is 1. Down from 1/24, current is 0 against
    // 25/24, so it is -1.
    const auto current = (float) getValue();
    const auto range = (float) (getMaximum() - getMinimum());
    // The wheel turns endlessly: an end of the range is the other end.
    if (getValue() >= getMaximum())
    {
        mPreviousValue -= range;
        setValue (getMinimum(), juce::dontSendNotification);
    }
    else if (getValue() <= getMinimum())
    {
        mPreviousValue += range;
        setValue (getMaximum(), juce::dontSendNotification);
    }
    const int direction = current > mPreviousValue ? 1 : -1;
    mPreviousValue = (float) getValue();

    if (read (tuneMode) != 0.0f)
    {
        write (tuneOffset, (float) juce::jlimit (kTuneLow, kTuneHigh, (int) read (tuneOffset) + direction), false);
        return;
    }
    const int position = (int) read (wheelPosition);
    switch (browseMode())
    {
        case 1:
        case 2: write (wheelPosition, (float) (position + direction), false); break;
        // Positions 0 and 1 swap, whichever way the wheel turns.
        case 3: write (wheelPosition, (float) (1 - position), false); break;
        case 4:
        {
            // Positions form a ring from 1 to 64: 64 + 1 = 65 becomes 1, and 1 - 1 = 0 becomes 64.
            int m = position + direction;
            if (m < 1)
                m += lastPattern;
            else if (m > lastPattern)
                m -= lastPattern;
            write (wheelPosition, (float) m, false);
            break;
        }
        default: break;
    }
}

void QMXInstrumentSelector::parameterChanged (int parameterId, float value)
{
    if (parameterId != selector::wheelPosition)
    {
        KWKnob::parameterChanged (parameterId, value);
        return;
    }
    // The notch of any position, negative ones too; the next turn's
    // direction is taken from where the wheel now shows.
    const int notchShown = (((int) value % kNotches) + kNotches) % kNotches;
    // Position 50 shows notch 2; position -1 leaves a remainder of -1, which becomes 23.
    setValue ((double) ((float) notchShown / (float) kNotches), juce::dontSendNotification);
    mPreviousValue = (float) getValue();
}

void QMXInstrumentSelector::paint (juce::Graphics& g)
{
    KWBKnob::paint (g);
}

void QMXInstrumentSelector::showModeMenu()
{
    const int mode = browseMode();
    juce::PopupMenu menu;
    // The item numbers are the browse modes themselves, as the result goes straight to
    // setBrowseMode.
    menu.addItem (1, "Instrument Mode", true, mode == 1);
    menu.addItem (2, read (selector::loadsProjects) == 0.0f ? "Kit Mode" : "Project Mode", true, mode == 2);
    // The wheel may be deleted while the menu runs; alive is then null and no member may be
    // touched.
    const juce::Component::SafePointer<QMXInstrumentSelector> alive (this);
    const int result = QMXDialogs::get().runMenu (menu);
    if (alive != nullptr && result > 0 && mWheel != nullptr)
        mWheel->setBrowseMode (result, true);
}

} // namespace KORVANE_TAVIK_LOWBREL
