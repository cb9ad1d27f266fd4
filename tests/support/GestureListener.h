#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>
#include <vector>

namespace test_support
{

/** The host's view of a processor's change gestures, in the order they came. */
struct GestureListener : juce::AudioProcessorListener
{
    std::vector<std::string> calls;

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int id) override
    {
        calls.push_back ("begin " + std::to_string (id));
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int id) override
    {
        calls.push_back ("end " + std::to_string (id));
    }
};

} // namespace test_support
