/*
 * Ties knobs to the parameters behind a KWGuiInterface in both directions. User movement arrives
 * through the slider callbacks, is turned into a parameter value and leaves through sendValue; in
 * the curved knobs, changes from outside come back through parameterChanged and move the knob
 * without notification, so they are not sent out again. Position and parameter value are converted
 * by a pair of inverse functions sharing one exponent. The motion parameter id both gates the
 * right-click menu and names an extra listener registration, so it must change through its setter,
 * which moves the registration along.
 */
#include "gui/toolkit/QMXKnobs.h"

#include "gui/toolkit/KWGuiInterface.h"
#include "gui/toolkit/KWGuiMessage.h"
#include "gui/toolkit/QMXEmbeddedArtwork.h"
#include "gui/toolkit/QMXResourceStore.h"
#include "platform/QMXDialogs.h"

#include <cmath>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
/** Right-click on a knob with a motion parameter: the menu always names the
    bound parameter; the motion id only gates it. */
void runMotionMenu (KWGuiInterface* gui, int parameterId, int motionParameterId)
{
    if (motionParameterId == -1 || gui == nullptr)
        return;
    auto* editor = dynamic_cast<QMXMotionEditor*> (gui);
    // Read before the menu opens and sent unchanged below, so the message carries the same state
    // the menu text was built from.
    const bool enabled = editor != nullptr && editor->isMotionEnabled (parameterId);
    juce::PopupMenu menu;
    menu.addItem (2, enabled ? "Disable motion" : "Enable motion", true, false);
    menu.addItem (1, "Edit motion", true, false);
    const int result = QMXDialogs::get().runMenu (menu);
    // A menu closed without a choice stops here, before a message is allocated.
    if (result != 1 && result != 2)
        return;
    auto* message = new KWGuiMessage (3, 0);
    // Menu id 1 (edit) becomes 0 and id 2 (toggle) becomes 1.
    message->mInts[0] = result - 1;
    message->mInts[1] = parameterId;
    message->mInts[2] = enabled ? 1 : 0;
    gui->sendGuiMessage (guiMessageMotionMenu, message, true);
}

// A missing interface or a negative id is silently skipped, so callers can pair add and remove
// calls without first checking whether the knob is bound.
void listenTo (KWGuiInterface* gui, int parameterId, KWParameterListener* listener, bool add)
{
    if (gui == nullptr || parameterId < 0)
        return;
    if (add)
        gui->addParameterListener (parameterId, listener);
    else
        gui->removeParameterListener (parameterId, listener);
}

ResourceEntry encoderStrip (KWGuiInterface* gui)
{
    auto* store = QMXResourceStore::getInstance();
    // Variant 2 stands in when there is no interface to ask.
    const int variant = gui != nullptr ? gui->getImageVariantIndex() : 2;
    return { store->getResourceData (26, variant), store->getResourceSize (26, variant) };
}
} // namespace

QMXBKnob::QMXBKnob (KWGuiInterface* gui, int16_t parameterId, const void* pngData, int dataSize, int frameCount,
                    int16_t motionParameterId, bool gestureFlag)
    : KWBKnob (gui, parameterId, pngData, dataSize, frameCount), mMotionParameterId (motionParameterId),
      mGestureFlag (gestureFlag)
{
    listenTo (mGui, mMotionParameterId, this, true);
    // The exponent still has its initial value of 1 here, so the first position is the plain
    // parameter value.
    if (mParameterId >= 0 && mGui != nullptr)
        setNormalisedValue (mGui->getParameter (mParameterId), false, false);
    // The strip's width gives both sides of the knob; its height spans the frames and is no use as
    // a size.
    if (mStrip != nullptr)
        setSize (mStrip->getWidth(), mStrip->getWidth());
}

QMXBKnob::~QMXBKnob()
{
    listenTo (mGui, mMotionParameterId, this, false);
}

double QMXBKnob::valueToNormalised (double x) const
{
    const double minimum = getMinimum(), maximum = getMaximum();
    if (mCurveExponent == 1.0)
        return x * maximum;
    return std::pow ((x - minimum) / (maximum - minimum), mCurveExponent);
}

// The inverse of valueToNormalised: with a range of 0 to 1 and exponent 0.3, a parameter value of
// 0.5 gives position 0.5^(1/0.3), about 0.1.
double QMXBKnob::normalisedToValue (double p) const
{
    if (mCurveExponent == 1.0)
        return p;
    // Zero and negative values bypass the power, since a negative base with a fractional exponent
    // would give NaN.
    if (p > 0.0)
        p = std::pow (p, 1.0 / mCurveExponent);
    return getMinimum() + (getMaximum() - getMinimum()) * p;
}

void QMXBKnob::setNormalisedValue (double p, bool notify, bool synchronous)
{
    setValue (normalisedToValue (p),
              ! notify ? juce::dontSendNotification
                       : (synchronous ? juce::sendNotificationSync : juce::sendNotificationAsync));
}

float QMXBKnob::curvedValue() const
{
    // At exponent 1 the division here and the multiplication in valueToNormalised cancel out,
    // leaving the slider's own value.
    return (float) valueToNormalised (getValue() / getMaximum());
}

void QMXBKnob::setMotionParameterId (int parameterId)
{
    // The old registration has to go while the member still holds the old id.
    listenTo (mGui, mMotionParameterId, this, false);
    mMotionParameterId = parameterId;
    listenTo (mGui, mMotionParameterId, this, true);
}

void QMXBKnob::setParameterId (int parameterId)
{
    if (mParameterId >= 0)
    {
        listenTo (mGui, mParameterId, this, false);
        removeListener (this);
    }
    addListener (this);
    mParameterId = parameterId;
    if (parameterId >= 0 && mGui != nullptr)
    {
        listenTo (mGui, parameterId, this, true);
        setNormalisedValue (mGui->getParameter (parameterId), false, false);
    }
    else
    {
        // A knob without a parameter rests at the value 0.5, again without notifying.
        setNormalisedValue (0.5, false, false);
    }
}

void QMXBKnob::mouseDown (const juce::MouseEvent& event)
{
    if (! isEnabled())
        return;
    // The drag and release handlers repeat this test, so a press that opened the menu is not
    // followed by knobMouseDrag or knobMouseUp without a matching knobMouseDown.
    if (event.mods.isPopupMenu())
    {
        runMotionMenu (mGui, mParameterId, mMotionParameterId);
        return;
    }
    knobMouseDown (event, curvedValue());
}

void QMXBKnob::mouseDrag (const juce::MouseEvent& event)
{
    if (! isEnabled() || event.mods.isPopupMenu())
        return;
    knobMouseDrag (event);
}

void QMXBKnob::mouseUp (const juce::MouseEvent& event)
{
    if (! isEnabled() || event.mods.isPopupMenu())
        return;
    knobMouseUp (event, curvedValue());
}

void QMXBKnob::sliderDragStarted (juce::Slider*)
{
    // The gesture flag goes in the third argument at the start of a drag and in the fourth at its
    // end; with the flag off, neither message marks a boundary.
    sendValue (2, curvedValue(), mGestureFlag, false);
}

void QMXBKnob::sliderValueChanged (juce::Slider*)
{
    sendValue (2, (float) valueToNormalised ((float) (getValue() / getMaximum())));
}

void QMXBKnob::sliderDragEnded (juce::Slider*)
{
    sendValue (2, curvedValue(), false, mGestureFlag);
}

void QMXBKnob::parameterChanged (int parameterId, float value)
{
    // Tested first and left at once, so a visibility value is never taken for a knob position.
    if (parameterId == mCaptionVisibilityId)
    {
        applyCaptionVisibility (value);
        return;
    }
    // A lane reports -2 at a step without a value: the knob stays where it is.
    if (parameterId == mMotionParameterId && value == -2.0f)
        return;
    // Also while held: motion playback moves the knob under the user's hand.
    setNormalisedValue (value, false, false);
}

QMXMixerKnob::QMXMixerKnob (KWGuiInterface* gui, int16_t parameterId, const void* pngData, int dataSize,
                            int16_t motionParameterId, bool gestureFlag)
    : QMXBKnob (gui, parameterId, pngData, dataSize, 65, motionParameterId, gestureFlag)
{
    if (mParameterId >= 0 && mGui != nullptr)
        setNormalisedValue (mGui->getParameter (mParameterId), false, false);
    if (mStrip != nullptr)
        setSize (mStrip->getWidth(), mStrip->getWidth());
}

// Ignores the coordinates, so transparent corners of the picture respond too.
bool QMXMixerKnob::hitTest (int, int)
{
    return true;
}

// encoderStrip is asked twice, once for the bytes and once for their length; both calls must
// resolve to the same variant for the pair to match.
QMXEncoder::QMXEncoder (KWGuiInterface* gui, int16_t parameterId, bool gestureFlag, int16_t motionParameterId)
    : QMXBKnob (gui, parameterId, encoderStrip (gui).data, encoderStrip (gui).size, 65, motionParameterId,
                gestureFlag)
{
    if (mGui != nullptr)
        mGui->addParameterListener (encoderRepaintParameterId, this);
}

QMXEncoder::~QMXEncoder()
{
    // Only the repaint registration is undone here; the base destructor then removes the motion
    // one.
    if (mGui != nullptr)
        mGui->removeParameterListener (encoderRepaintParameterId, this);
}

void QMXEncoder::parameterChanged (int parameterId, float value)
{
    // Returns before the base class, which would otherwise use this parameter's value as a new
    // knob position.
    if (parameterId == encoderRepaintParameterId)
    {
        repaint();
        return;
    }
    QMXBKnob::parameterChanged (parameterId, value);
}

QMXWheelEncoder::QMXWheelEncoder (KWGuiInterface* gui, int16_t parameterId)
    : KWBKnob (gui, parameterId, getEmbeddedPicture (EmbeddedPicture::jogWheelStrip).data,
               getEmbeddedPicture (EmbeddedPicture::jogWheelStrip).size, 24)
{
    // Goes straight to setValue, with no response curve in between.
    if (mParameterId >= 0 && mGui != nullptr)
        setValue (mGui->getParameter (mParameterId), juce::dontSendNotification);
    if (mStrip != nullptr)
        setSize (mStrip->getWidth(), mStrip->getWidth());
}

QMXKnob::QMXKnob (KWGuiInterface* gui, int16_t parameterId) : KWKnob (gui, parameterId)
{
    if (mParameterId >= 0 && mGui != nullptr)
        setValue (mGui->getParameter (mParameterId), juce::dontSendNotification);
}

QMXKnob::~QMXKnob()
{
    listenTo (mGui, mMotionParameterId, this, false);
}

// Passing -1 ends the motion listening and also keeps the right-click menu from opening.
void QMXKnob::setMotionParameterId (int parameterId)
{
    listenTo (mGui, mMotionParameterId, this, false);
    mMotionParameterId = parameterId;
    listenTo (mGui, mMotionParameterId, this, true);
}

void QMXKnob::mouseDown (const juce::MouseEvent& event)
{
    if (event.mods.isPopupMenu())
    {
        runMotionMenu (mGui, mParameterId, mMotionParameterId);
        return;
    }
    // Unlike QMXBKnob, there is no isEnabled test in these mouse handlers, and the value passed on
    // is getNormalisedValue, without a curve.
    knobMouseDown (event, getNormalisedValue());
}

void QMXKnob::mouseDrag (const juce::MouseEvent& event)
{
    if (! event.mods.isPopupMenu())
        knobMouseDrag (event);
}

void QMXKnob::mouseUp (const juce::MouseEvent& event)
{
    if (! event.mods.isPopupMenu())
        knobMouseUp (event, getNormalisedValue());
}

void QMXKnob::sliderValueChanged (juce::Slider*)
{
    sendValue (2, getNormalisedValue());
}

} // namespace KORVANE_TAVIK_LOWBREL
