/*
 * Backs widget tests with plain recorded state instead of a real editor: parameter calls are
 * passed to the processor, and a set that asks for a GUI notice also sends a message through the
 * inherited messenger. Each bubble call is written to bubbleCalls before its conditions are
 * checked, so a refused call still appears there while the Bubble fields keep their earlier state.
 * The note and controller bubbles together act as a gate: while either is visible, string and
 * parameter bubbles are not shown. Preferences live in an optional in-memory map.
 */
#pragma once

#include "gui/toolkit/KWMessengerGuiInterface.h"

#include "FakeProcessor.h"

#include <juce_data_structures/juce_data_structures.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace test_support
{

/** A GUI interface for widget and view tests: the editor's own messenger
    routing behind the registries and messages, a FakeProcessor behind the parameters,
    and the four bubbles as recorded state that follows the interface's rules
    (a MIDI-assignment bubble blocks the others; id 2546 cannot be mapped).
    Without attachPreferences the preference reads return their defaults.
    Message thread. */
class TestGuiEditor : public KORVANE_TAVIK_LOWBREL::KWMessengerGuiInterface
{
public:
    using KWGuiMessage = KORVANE_TAVIK_LOWBREL::KWGuiMessage;

    // Filled by aggregate initialisation in the order visible, id, target, text, so reordering the
    // fields would break the braces below. An id of -1 means no parameter, as for a string bubble.
    struct Bubble
    {
        bool visible = false;
        int id = -1;
        juce::Component* target = nullptr;
        juce::String text;
    };

    FakeProcessor processor;
    juce::UndoManager undoManager;
    // Null until a test sets it; this class does not delete it.
    KORVANE_TAVIK_LOWBREL::KorvaneMidiManager* midiManager = nullptr;
    Bubble stringBubble, parameterBubble, noteBubble, controllerBubble;
    /** Every bubble call, as "name id" or "name text", in order. */
    std::vector<std::string> bubbleCalls;

    // Calling this again replaces the map, so values stored earlier are lost.
    void attachPreferences() { mPreferences.emplace(); }

    KORVANE_TAVIK_LOWBREL::KorvaneMidiManager* getMidiManager() override { return midiManager; }
    // The processor takes the value before the message goes out. The last two flags have no effect
    // here.
    void setParameter (int kind, int id, float value, bool notifyGui, bool, bool) override
    {
        processor.setParameter (kind, id, value, notifyGui);
        if (notifyGui)
            mMessenger.sendParameterValue (id, value, false);
    }
    float getParameter (int id) override { return processor.getParameter (id); }
    juce::String getParameterName (int id) override { return processor.getParameterName (id); }
    juce::String getParameterValueText (int id, float value) override
    {
        return processor.getParameterValueText (id, value);
    }
    juce::String getParameterText (int id) override { return processor.getParameterText (id); }
    bool isParameterValid (int) override { return true; }

    void showStringBubble (juce::String text, juce::Component* target) override
    {
        log ("showStringBubble " + text);
        if (midiBubbleVisible())
            return;
        noteBubble.visible = controllerBubble.visible = false;
        stringBubble = { true, -1, target, text };
    }
    // Changes the text only; a hidden bubble stays hidden.
    void setStringBubbleText (juce::String text) override
    {
        log ("setStringBubbleText " + text);
        stringBubble.text = text;
    }
    void hideStringBubble() override
    {
        log ("hideStringBubble");
        stringBubble.text = {};
        stringBubble.visible = false;
    }
    // The id and target are recorded even when the name or text is empty and the bubble therefore
    // stays invisible.
    void showParameterBubble (int id, juce::Component* target) override
    {
        log ("showParameterBubble " + juce::String (id));
        if (midiBubbleVisible())
            return;
        noteBubble.visible = controllerBubble.visible = false;
        parameterBubble = { getParameterName (id).isNotEmpty() && getParameterText (id).isNotEmpty(), id, target, {} };
    }
    void hideParameterBubble() override
    {
        log ("hideParameterBubble");
        parameterBubble = {};
    }
    void showMidiLearnBubbleAlt (int id, juce::Component* target) override
    {
        log ("showMidiLearnBubbleAlt " + juce::String (id));
        showMidiBubble (noteBubble, controllerBubble, id, target);
    }
    // Only the visibility is cleared, so a test can still read the last id and target.
    void hideMidiLearnBubbleAlt() override
    {
        log ("hideMidiLearnBubbleAlt");
        noteBubble.visible = false;
    }
    void showMidiLearnBubble (int id, juce::Component* target) override
    {
        log ("showMidiLearnBubble " + juce::String (id));
        showMidiBubble (controllerBubble, noteBubble, id, target);
    }
    void hideMidiLearnBubble() override
    {
        log ("hideMidiLearnBubble");
        controllerBubble.visible = false;
    }

    juce::String getPreferenceString (juce::String key, juce::String defaultValue) override
    {
        return mPreferences && mPreferences->count (key) != 0 ? mPreferences->at (key) : defaultValue;
    }
    int getPreferenceInt (juce::String key, int defaultValue) override
    {
        // A stored text that does not start with a number reads as 0, not as the default.
        return mPreferences && mPreferences->count (key) != 0 ? mPreferences->at (key).getIntValue() : defaultValue;
    }
    bool getPreferenceBool (juce::String key, bool defaultValue) override
    {
        // Goes through the integer reading: "1" or "2" gives true, "0" or the word "true" gives
        // false.
        return getPreferenceInt (key, defaultValue ? 1 : 0) != 0;
    }
    void setPreference (juce::String key, juce::String value) override
    {
        if (mPreferences)
            (*mPreferences)[key] = value;
    }
    juce::UndoManager* getUndoManager() override { return &undoManager; }
    int getImageVariantIndex() override { return 2; }

private:
    bool midiBubbleVisible() const { return noteBubble.visible || controllerBubble.visible; }
    void log (const juce::String& call) { bubbleCalls.push_back (call.toStdString()); }
    // An id that cannot be mapped leaves every bubble as it was. Otherwise the parameter bubble
    // and the other MIDI bubble close first, so the two MIDI bubbles are not visible together. A
    // negative id that gets this far opens nothing and leaves the shown bubble unchanged.
    void showMidiBubble (Bubble& shown, Bubble& other, int id, juce::Component* target)
    {
        if (! FakeProcessor::isMidiMappable (id))
            return;
        parameterBubble = {};
        other.visible = false;
        if (id >= 0)
            shown = { true, id, target, {} };
    }

    // Disengaged and empty both read as defaults; the difference is that setPreference drops its
    // value while disengaged.
    std::optional<std::map<juce::String, juce::String>> mPreferences;
};

} // namespace test_support
