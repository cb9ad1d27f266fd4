#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <map>
#include <vector>

namespace test_support
{

/** The processor as the views reach it, recording what they ask of it:
    parameter writes (with the edit kind), controller actions, LEDs and
    controller texts. Names and value texts are what a test puts in. */
struct FakeProcessor
{
    struct ParameterWrite
    {
        int kind;
        int id;
        float value;
        bool notifyGui;
    };
    struct Action
    {
        int32_t kind, word1, word2, word3;
    };
    struct Led
    {
        int led, value;
        bool echo, wake;
    };
    struct Text
    {
        juce::String text;
        bool activity, ledRefresh;
        int prefix1, prefix2;
    };

    std::map<int, float> values;
    std::map<int, juce::String> names;
    std::map<int, juce::String> valueTexts;
    std::vector<ParameterWrite> writes;
    std::vector<Action> actions;
    std::vector<Led> leds;
    std::vector<Text> texts;

    float getParameter (int id) const
    {
        const auto it = values.find (id);
        return it != values.end() ? it->second : 0.0f;
    }
    void setParameter (int kind, int id, float value, bool notifyGui)
    {
        values[id] = value;
        writes.push_back ({ kind, id, value, notifyGui });
    }
    juce::String getParameterName (int id) const { return textOf (names, id); }
    juce::String getParameterText (int id) const { return textOf (valueTexts, id); }
    /** The display text of a value: "<value>" with two decimals for a named
        parameter, empty otherwise. */
    juce::String getParameterValueText (int id, float value) const
    {
        return names.count (id) != 0 ? juce::String (value, 2) : juce::String();
    }
    /** Every id but the pad mode can be mapped to MIDI. */
    static bool isMidiMappable (int id) { return id != 2546; }

    void queueControllerAction (int32_t kind, int32_t word1, int32_t word2, int32_t word3)
    {
        actions.push_back ({ kind, word1, word2, word3 });
    }
    void setControllerLed (int led, int value, bool echo, bool wake) { leds.push_back ({ led, value, echo, wake }); }
    void sendControllerText (const juce::String& text, bool activity, bool ledRefresh, int prefix1, int prefix2)
    {
        texts.push_back ({ text, activity, ledRefresh, prefix1, prefix2 });
    }

private:
    static juce::String textOf (const std::map<int, juce::String>& table, int id)
    {
        const auto it = table.find (id);
        return it != table.end() ? it->second : juce::String();
    }
};

} // namespace test_support
