#pragma once

#include "gui/toolkit/KWMessengerGuiInterface.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

class KorvaneAudioFilter;
class KWBubbleMidiSettings;
class KWBubbleParamComponent;
class KWBubbleStringComponent;

/** The maker's editor base: a processor's window that is also its views'
    GUI interface, with the value, text and MIDI-learn bubbles and framework
    answers for everything the program's editor does not replace.

    The learn bubbles take precedence: while one shows, the value and text
    bubbles stay as they are. Without an attached preference store (the
    program never attaches one) every preference read gives the caller's
    default. Message thread. */
class KorvaneAudioFilterEditor : public juce::AudioProcessorEditor, public KWMessengerGuiInterface
{
public:
    /** midiManager may be null: getMidiManager then answers null. */
    KorvaneAudioFilterEditor (KorvaneAudioFilter& owner, KorvaneMidiManager* midiManager);
    ~KorvaneAudioFilterEditor() override;

    /** The background image stretched over the editor, when one is set. */
    void paint (juce::Graphics& g) override;
    void setBackgroundImage (const juce::Image& image);

    /** Hands the value and display code to the value bubble. */
    virtual void showParameterValue (int, int, int, int displayCode, float value);

    KorvaneMidiManager* getMidiManager() override { return mMidiManager; }
    /** Kind 0 opens the processor's host gesture for the id, 1 closes it;
        other kinds change nothing here. */
    void setParameter (int kind, int parameterId, float value, bool notifyGui, bool flagA, bool flagB) override;
    float getParameter (int parameterId) override;
    juce::String getParameterName (int parameterId) override;
    juce::String getParameterValueText (int parameterId, float value) override;
    juce::String getParameterText (int parameterId) override;
    bool isParameterValid (int parameterId) override;

    void showStringBubble (juce::String text, juce::Component* target) override;
    void setStringBubbleText (juce::String text) override;
    void hideStringBubble() override;
    void showParameterBubble (int parameterId, juce::Component* target) override;
    void hideParameterBubble() override;
    void showMidiLearnBubbleAlt (int parameterId, juce::Component* target) override;
    void hideMidiLearnBubbleAlt() override;
    void showMidiLearnBubble (int parameterId, juce::Component* target) override;
    void hideMidiLearnBubble() override;

    juce::String getPreferenceString (juce::String key, juce::String defaultValue) override;
    int getPreferenceInt (juce::String key, int defaultValue) override;
    bool getPreferenceBool (juce::String key, bool defaultValue) override;
    void setPreference (juce::String key, juce::String value) override;
    /** The store behind the preference operations (owned; null: none). */
    void setPreferenceStore (std::unique_ptr<juce::PropertySet> store) { mPreferences = std::move (store); }

    KWBubbleParamComponent& getValueBubble() const noexcept { return *mValueBubble; }
    KWBubbleMidiSettings& getControllerLearnBubble() const noexcept { return *mControllerLearnBubble; }
    KWBubbleMidiSettings& getNoteLearnBubble() const noexcept { return *mNoteLearnBubble; }
    KWBubbleStringComponent& getStringBubble() const noexcept { return *mStringBubble; }

protected:
    KorvaneAudioFilter& getFilter() const noexcept { return mFilter; }
    /** The bubbles go before the derived editor's other children do, while
        every registry they leave still stands. */
    void deleteBubbles();

private:
    bool learnBubbleShown() const;
    void showLearnBubble (KWBubbleMidiSettings& chosen, KWBubbleMidiSettings& other, int parameterId,
                          juce::Component* target);

    juce::Image mBackground;
    KorvaneAudioFilter& mFilter;
    KorvaneMidiManager* mMidiManager;
    std::unique_ptr<KWBubbleParamComponent> mValueBubble;
    std::unique_ptr<KWBubbleMidiSettings> mControllerLearnBubble;
    std::unique_ptr<KWBubbleMidiSettings> mNoteLearnBubble;
    std::unique_ptr<KWBubbleStringComponent> mStringBubble;
    std::unique_ptr<juce::PropertySet> mPreferences;
};

} // namespace KORVANE_TAVIK_LOWBREL
