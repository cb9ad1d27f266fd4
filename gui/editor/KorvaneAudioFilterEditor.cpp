/*
 * Builds an editor window that owns four bubbles, all hidden at first, and forwards parameter
 * reads to its processor. The calls that show the value or text bubble ask learnBubbleShown first
 * and give way to a visible learn bubble. Both MIDI-learn entry points run through
 * showLearnBubble, which differs only in which bubble it shows and which it hides. Preference
 * calls go to an optional store and fall back to the caller's default without one.
 */
#include "gui/editor/KorvaneAudioFilterEditor.h"

#include "gui/toolkit/KWBubbleMidiSettings.h"
#include "gui/toolkit/KWBubbles.h"
#include "plugin/KorvaneAudioFilter.h"

namespace KORVANE_TAVIK_LOWBREL
{

KorvaneAudioFilterEditor::KorvaneAudioFilterEditor (KorvaneAudioFilter& owner, KorvaneMidiManager* midiManager)
    : juce::AudioProcessorEditor (owner), mFilter (owner), mMidiManager (midiManager)
{
    // Three of the bubbles are handed this editor, so it has to outlive them; deleteBubbles sees
    // to that.
    mValueBubble = std::make_unique<KWBubbleParamComponent> (this);
    mControllerLearnBubble = std::make_unique<KWBubbleMidiSettings> (this, KWBubbleMidiSettings::controllerMode);
    mNoteLearnBubble = std::make_unique<KWBubbleMidiSettings> (this, KWBubbleMidiSettings::noteMode);
    mStringBubble = std::make_unique<KWBubbleStringComponent>();
    // The bubbles have different types, so each pointer is cast to the common base to fit in one
    // list.
    for (juce::Component* bubble : { static_cast<juce::Component*> (mValueBubble.get()),
                                     static_cast<juce::Component*> (mControllerLearnBubble.get()),
                                     static_cast<juce::Component*> (mNoteLearnBubble.get()),
                                     static_cast<juce::Component*> (mStringBubble.get()) })
    {
        bubble->setVisible (false);
        addChildComponent (bubble);
    }
}

KorvaneAudioFilterEditor::~KorvaneAudioFilterEditor()
{
    // A derived editor may have done this already; resetting an empty pointer does nothing, so a
    // second call is harmless.
    deleteBubbles();
}

// Deletes in the reverse order of creation and leaves the pointers null. The show and hide methods
// test for that, but the four bubble getters dereference directly and must not be used afterwards.
void KorvaneAudioFilterEditor::deleteBubbles()
{
    mStringBubble.reset();
    mNoteLearnBubble.reset();
    mControllerLearnBubble.reset();
    mValueBubble.reset();
}

void KorvaneAudioFilterEditor::paint (juce::Graphics& g)
{
    if (mBackground.isValid())
        g.drawImage (mBackground, 0, 0, getWidth(), getHeight(), 0, 0, mBackground.getWidth(), mBackground.getHeight());
}

void KorvaneAudioFilterEditor::setBackgroundImage (const juce::Image& image)
{
    mBackground = image;
    repaint();
}

void KorvaneAudioFilterEditor::showParameterValue (int, int, int, int displayCode, float value)
{
    if (mValueBubble != nullptr)
        mValueBubble->showValue (value, displayCode);
}

// Only the host gesture is handled: value and flags are ignored, so this changes no parameter
// value. JUCE expects each begin to be followed by one matching end for the same parameter.
void KorvaneAudioFilterEditor::setParameter (int kind, int parameterId, float, bool, bool, bool)
{
    const auto& parameters = mFilter.getParameters();
    // JUCE's array answers an index out of range with a null pointer, which the calls below would
    // dereference.
    if (parameterId < 0 || parameterId >= parameters.size())
        return;
    if (kind == 0)
        parameters[parameterId]->beginChangeGesture();
    else if (kind == 1)
        parameters[parameterId]->endChangeGesture();
}

float KorvaneAudioFilterEditor::getParameter (int parameterId)
{
    return mFilter.getParameter (parameterId);
}

juce::String KorvaneAudioFilterEditor::getParameterName (int parameterId)
{
    return mFilter.getParameterName (parameterId);
}

juce::String KorvaneAudioFilterEditor::getParameterValueText (int, float)
{
    // The maker's processor has no text for a value other than its own.
    return {};
}

juce::String KorvaneAudioFilterEditor::getParameterText (int parameterId)
{
    return mFilter.getParameterText (parameterId);
}

bool KorvaneAudioFilterEditor::isParameterValid (int)
{
    return true;
}

bool KorvaneAudioFilterEditor::learnBubbleShown() const
{
    return (mControllerLearnBubble != nullptr && mControllerLearnBubble->isVisible())
           || (mNoteLearnBubble != nullptr && mNoteLearnBubble->isVisible());
}

void KorvaneAudioFilterEditor::showStringBubble (juce::String text, juce::Component* target)
{
    if (mStringBubble == nullptr || learnBubbleShown())
        return;
    mStringBubble->setText (text);
    // Without a target the bubble keeps the position it had.
    if (target != nullptr)
        mStringBubble->setPosition (target);
    // The false raises the bubble without taking the keyboard focus from the control in use.
    mStringBubble->toFront (false);
    mStringBubble->setVisible (true);
}

void KorvaneAudioFilterEditor::setStringBubbleText (juce::String text)
{
    if (mStringBubble != nullptr)
        mStringBubble->setText (text);
}

void KorvaneAudioFilterEditor::hideStringBubble()
{
    if (mStringBubble == nullptr)
        return;
    mStringBubble->setText ({});
    mStringBubble->setVisible (false);
}

void KorvaneAudioFilterEditor::showParameterBubble (int parameterId, juce::Component* target)
{
    if (mValueBubble == nullptr || learnBubbleShown())
        return;
    mControllerLearnBubble->setVisible (false);
    mNoteLearnBubble->setVisible (false);
    // The id is set before the bubble can become visible, so it does not appear with the previous
    // parameter.
    mValueBubble->setParameterId (parameterId);
    if (target != nullptr)
        mValueBubble->setPosition (target);
    mValueBubble->toFront (false);
    // A bubble with nothing to say stays hidden.
    if (getParameterName (parameterId).isNotEmpty() && getParameterText (parameterId).isNotEmpty())
        mValueBubble->setVisible (true);
}

void KorvaneAudioFilterEditor::hideParameterBubble()
{
    if (mValueBubble == nullptr)
        return;
    // A negative id names no parameter, as in setParameter and showLearnBubble.
    mValueBubble->setParameterId (-1);
    mValueBubble->setVisible (false);
}

// Swaps one learn bubble in for the other. A parameter that cannot be assigned leaves all bubbles
// as they are. A negative id that passes that test hides the value bubble and the other learn
// bubble, then stops without touching the chosen one.
void KorvaneAudioFilterEditor::showLearnBubble (KWBubbleMidiSettings& chosen, KWBubbleMidiSettings& other,
                                                int parameterId, juce::Component* target)
{
    if (! mFilter.isParameterAssignable (parameterId))
        return;
    mValueBubble->setVisible (false);
    other.setVisible (false);
    if (parameterId < 0)
        return;
    if (target != nullptr)
        chosen.setTargetComponent (target);
    chosen.setParameterId (parameterId);
    chosen.toFront (false);
    chosen.setVisible (true);
}

void KorvaneAudioFilterEditor::showMidiLearnBubbleAlt (int parameterId, juce::Component* target)
{
    // The bubbles are created and deleted together, so this one test also covers the other two
    // that showLearnBubble dereferences.
    if (mNoteLearnBubble != nullptr)
        showLearnBubble (*mNoteLearnBubble, *mControllerLearnBubble, parameterId, target);
}

void KorvaneAudioFilterEditor::hideMidiLearnBubbleAlt()
{
    if (mNoteLearnBubble != nullptr)
        mNoteLearnBubble->setVisible (false);
}

void KorvaneAudioFilterEditor::showMidiLearnBubble (int parameterId, juce::Component* target)
{
    if (mControllerLearnBubble != nullptr)
        showLearnBubble (*mControllerLearnBubble, *mNoteLearnBubble, parameterId, target);
}

void KorvaneAudioFilterEditor::hideMidiLearnBubble()
{
    if (mControllerLearnBubble != nullptr)
        mControllerLearnBubble->setVisible (false);
}

juce::String KorvaneAudioFilterEditor::getPreferenceString (juce::String key, juce::String defaultValue)
{
    return mPreferences != nullptr ? mPreferences->getValue (key, defaultValue) : defaultValue;
}

int KorvaneAudioFilterEditor::getPreferenceInt (juce::String key, int defaultValue)
{
    return mPreferences != nullptr ? mPreferences->getIntValue (key, defaultValue) : defaultValue;
}

bool KorvaneAudioFilterEditor::getPreferenceBool (juce::String key, bool defaultValue)
{
    return mPreferences != nullptr ? mPreferences->getBoolValue (key, defaultValue) : defaultValue;
}

void KorvaneAudioFilterEditor::setPreference (juce::String key, juce::String value)
{
    if (mPreferences != nullptr)
        mPreferences->setValue (key, value);
}

} // namespace KORVANE_TAVIK_LOWBREL
