/*
 * Turns mouse gestures on a slider into parameter sets, and incoming parameter notifications into
 * slider positions. A press, the changes during it and its release go through sendValue to the GUI
 * interface; the way back sets the slider without notification, so it triggers no new send. A
 * shared hover start time links the mouse handlers to the timer, which opens the bubble and
 * enables the wheel. The filmstrip variant keeps this behaviour and replaces the drawing and the
 * hit test.
 */
#include "gui/toolkit/KWKnob.h"

#include "gui/toolkit/KWGuiInterface.h"
#include "gui/toolkit/KWLookAndFeel.h"
#include "gui/toolkit/KWSwitchButton.h"

namespace KORVANE_TAVIK_LOWBREL
{

KWKnob::KWKnob (KWGuiInterface* gui, int parameterId)
    : juce::Slider ("KorvaneSlider"), mGui (gui), mParameterId (parameterId),
      mClock ([] { return juce::Time::getMillisecondCounter(); })
{
    setScrollWheelEnabled (false);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    setSliderStyle (juce::Slider::RotaryVerticalDrag);
    setRange (0.0, 1.0, 0.001);
    // The current value is loaded before the slider listener is added and without notification, so
    // building a knob never writes to its parameter. An unbound knob registers nowhere and leaves
    // MIDI learn off.
    if (parameterId != -1 && mGui != nullptr)
    {
        setValue (mGui->getParameter (parameterId), juce::dontSendNotification);
        addListener (this);
        mGui->addParameterListener (parameterId, this);
        mLearnEnabled = true;
    }
}

KWKnob::~KWKnob()
{
    // Both registrations must go, the bound parameter's and the caption visibility's, or a later
    // delivery would call a destroyed knob.
    if (mGui != nullptr)
    {
        if (mParameterId >= 0)
            mGui->removeParameterListener (mParameterId, this);
        if (mCaptionVisibilityId != -1)
            mGui->removeParameterListener (mCaptionVisibilityId, this);
    }
    removeListener (this);
    stopTimer();
}

// With the range set in the constructor this equals the slider value. If the maximum were 127, a
// value of 64 would report about 0.504.
float KWKnob::getNormalisedValue() const
{
    return (float) (getValue() / getMaximum());
}

void KWKnob::sendValue (int kind, float value, bool flagA, bool flagB)
{
    if (mParameterId >= 0 && mGui != nullptr)
        mGui->setParameter (kind, mParameterId, value, true, flagA, flagB);
}

// Drops the old registration before the id is overwritten, because removal needs the old id. The
// new value is loaded silently, so rebinding does not change the parameter; an unbound knob rests
// at 0.5.
void KWKnob::setParameterId (int parameterId)
{
    if (mParameterId >= 0)
    {
        if (mGui != nullptr)
            mGui->removeParameterListener (mParameterId, this);
        removeListener (this);
    }
    addListener (this);
    mParameterId = parameterId;
    if (parameterId >= 0 && mGui != nullptr)
    {
        mGui->addParameterListener (parameterId, this);
        setValue (mGui->getParameter (parameterId), juce::dontSendNotification);
    }
    else
    {
        setValue (0.5, juce::dontSendNotification);
    }
}

// Returns true when the click was used for MIDI learn. The callers then stop, so the slider does
// not see the event and no value is sent.
bool KWKnob::learnClick (const juce::MouseEvent& event)
{
    if (! mLearnEnabled || ! event.mods.isCtrlDown() || mGui == nullptr)
        return false;
    mGui->showMidiLearnBubble (mParameterId, this);
    return true;
}

void KWKnob::knobMouseDown (const juce::MouseEvent& event, float beginValue)
{
    mMouseIsDown = true;
    if (learnClick (event))
        return;
    if (mGui != nullptr && mGui->getPreferenceString ("KorEditShowPopupOnClic", "yes") == "yes")
        mGui->showParameterBubble (mParameterId, this);
    mHoverStartMs = 0;
    // The gesture must open before the slider handles the press, since the slider may change its
    // value there and send kind 2 through sliderValueChanged.
    sendValue (0, beginValue);
    mGestureOpen = true;
    juce::Slider::mouseDown (event);
}

void KWKnob::knobMouseDrag (const juce::MouseEvent& event)
{
    if (learnClick (event))
        return;
    juce::Slider::mouseDrag (event);
}

void KWKnob::knobMouseUp (const juce::MouseEvent& event, float endValue)
{
    mMouseIsDown = false;
    if (mGui != nullptr)
        mGui->hideParameterBubble();
    // A Ctrl+click returned before opening a gesture, so its release must not send an end without
    // a begin.
    if (mGestureOpen)
        sendValue (1, endValue);
    mGestureOpen = false;
    juce::Slider::mouseUp (event);
}

void KWKnob::mouseDown (const juce::MouseEvent& event)
{
    knobMouseDown (event, getNormalisedValue());
}

void KWKnob::mouseDrag (const juce::MouseEvent& event)
{
    knobMouseDrag (event);
}

void KWKnob::mouseUp (const juce::MouseEvent& event)
{
    // The end reports the value the release leaves, so read it afterwards.
    knobMouseUp (event, getNormalisedValue());
}

// Starts the hover delay with the wheel still off, so scrolling across a knob does not turn it at
// once. The timer checks every 100 ms, so a delay of 1000 opens the bubble on the first tick after
// more than 1000 ms have passed.
void KWKnob::mouseEnter (const juce::MouseEvent& event)
{
    juce::Slider::mouseEnter (event);
    if (mGui == nullptr || mGui->getPreferenceString ("KorEditShowPopupOnOver", "yes") != "yes")
        return;
    mHoverStartMs = mClock();
    // A counter value of 0 would read as "no hover pending".
    if (mHoverStartMs == 0)
        mHoverStartMs = 1;
    mHoverDelayMs = mGui->getPreferenceInt ("KorPopupDelayTime", 1000);
    setScrollWheelEnabled (false);
    startTimer (100);
}

void KWKnob::mouseExit (const juce::MouseEvent& event)
{
    juce::Slider::mouseExit (event);
    // Cancels a pending hover. The timer is not stopped here but by its own next tick, which finds
    // the start time at 0.
    mHoverStartMs = 0;
    if (mGui != nullptr)
        mGui->hideParameterBubble();
    setScrollWheelEnabled (false);
}

void KWKnob::timerCallback()
{
    // The unsigned subtraction stays right when the millisecond counter wraps: a start of
    // 0xFFFFFF00 and a present of 0x100 give 512 ms.
    if (mHoverStartMs != 0 && mClock() - mHoverStartMs > (uint32_t) mHoverDelayMs)
    {
        setScrollWheelEnabled (true);
        if (mGui != nullptr)
            mGui->showParameterBubble (mParameterId, this);
        mHoverStartMs = 0;
    }
    if (mHoverStartMs == 0)
        stopTimer();
}

void KWKnob::sliderValueChanged (juce::Slider*)
{
    sendValue (2, getNormalisedValue());
}

void KWKnob::applyCaptionVisibility (float value)
{
    if (mCaption != nullptr)
        mCaption->setVisible (value != 0.0f);
    // Called directly although the knob has not moved, so that the caption is placed again along
    // with its visibility change.
    moved();
}

void KWKnob::parameterChanged (int parameterId, float value)
{
    // The knob listens to two parameters through this one callback, so the caption's id is sorted
    // out first and does not reach the slider.
    if (parameterId == mCaptionVisibilityId)
    {
        applyCaptionVisibility (value);
        return;
    }
    // A value arriving during a press is dropped, not stored for later, so the control does not
    // jump under the user's hand.
    if (mMouseIsDown)
        return;
    setValue (value, juce::dontSendNotification);
}

void KWKnob::parameterStateChanged (int parameterId, float state)
{
    // The state arrives as a float and is compared after truncation: 2.7 counts as 2, and a
    // repeated 2 causes no repaint.
    if (parameterId != mParameterId || (int) state == mParameterState)
        return;
    mParameterState = (int) state;
    repaint();
}

void KWKnob::drawStateFrame (juce::Graphics& g)
{
    if (mParameterState != -1)
        drawParameterStateFrame (g, mParameterState, 0, 0, getWidth() - 1, getHeight() - 1);
}

void KWKnob::paint (juce::Graphics& g)
{
    juce::Slider::paint (g);
    drawStateFrame (g);
}

void KWKnob::moved()
{
    juce::Slider::moved();
    placeShortcutLabel (mCaption, *this, mCaptionX, mCaptionY);
}

void KWKnob::attachShortcutLabel (const juce::String& text, juce::Component* parent, int visibilityParameterId, int x,
                                  int y, juce::Colour colour)
{
    if (parent == nullptr || mGui == nullptr)
        return;
    // The old caption and its old visibility id go into this call, so the new id may be stored
    // only after it.
    mCaption = replaceShortcutLabel (mGui, this, mCaption, mCaptionVisibilityId, text, parent, visibilityParameterId,
                                     colour);
    mCaptionVisibilityId = visibilityParameterId;
    mCaptionX = x;
    mCaptionY = y;
}

// The frame count is held to at least 1 because it divides the strip height. A strip 64 wide and
// 6400 high with 100 frames makes a 64 by 64 knob.
KWBKnob::KWBKnob (KWGuiInterface* gui, int parameterId, const void* pngData, int dataSize, int frameCount)
    : KWKnob (gui, parameterId), mFrameCount (juce::jmax (1, frameCount))
{
    if (pngData != nullptr && dataSize > 0)
    {
        // Through the framework's cache: the same strip serves every knob
        // that shows it, decoded once rather than once per knob.
        auto image = juce::ImageCache::getFromMemory (pngData, dataSize);
        if (image.isValid())
            mStrip = new juce::Image (image);
    }
    if (mStrip != nullptr)
        setSize (mStrip->getWidth(), mStrip->getHeight() / mFrameCount);
}

KWBKnob::~KWBKnob()
{
    // Frees this knob's image handle. The pixels are reference counted and live on while the cache
    // or another knob uses them.
    delete mStrip;
}

int KWBKnob::getFrameIndex() const
{
    auto maximum = (float) getMaximum();
    if (maximum == 0.0f)
        maximum = 1.0f;
    // Truncates rather than rounds. With 101 frames, 0.5 gives picture 50 and 0.999 gives 99, so
    // the last picture appears only at the maximum.
    const int index = (int) ((float) getValue() / maximum * (float) (mFrameCount - 1));
    // A range whose values pass the maximum must not read past the strip.
    return juce::jlimit (0, mFrameCount - 1, index);
}

// The coordinates index the strip itself, so on a knob of one frame's size the top picture's
// outline decides what is clickable, whatever the value. Without a strip the knob takes no clicks.
bool KWBKnob::hitTest (int x, int y)
{
    if (mStrip == nullptr || x < 0 || y < 0 || x >= mStrip->getWidth() || y >= mStrip->getHeight())
        return false;
    return mStrip->getPixelAt (x, y).getAlpha() >= 127;
}

void KWBKnob::paint (juce::Graphics& g)
{
    if (mStrip != nullptr)
    {
        const int frameWidth = mStrip->getWidth();
        const int frameHeight = mStrip->getHeight() / mFrameCount;
        const int sourceY = getFrameIndex() * frameHeight;
        // Centres the picture when the component is larger than a frame: 80 wide with a frame of
        // 64 gives x = 8.
        const int x = (int) ((float) (getWidth() - frameWidth) * 0.5f);
        const int y = (int) ((float) (getHeight() - frameHeight) * 0.5f);
        g.setOpacity (1.0f);
        g.drawImage (*mStrip, x, y, frameWidth, frameHeight, 0, sourceY, frameWidth, frameHeight);
        if (isMouseOverOrDragging())
        {
            g.setColour (juce::Colours::white.withAlpha (0.1f));
            // The final true makes the picture's alpha a mask filled with the current colour, so
            // the hover highlight of 10 % white follows the knob's shape and not its rectangle.
            g.drawImage (*mStrip, x, y, frameWidth, frameHeight, 0, sourceY, frameWidth, frameHeight, true);
        }
    }
    drawStateFrame (g);
}

} // namespace KORVANE_TAVIK_LOWBREL
