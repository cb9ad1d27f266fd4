#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace KORVANE_TAVIK_LOWBREL
{

class QMXAudioProcessor;

/** One of the host's parameters as the framework publishes it: every call
    goes to the processor's index operations, so host automation takes the
    processor's own setParameter path. */
class QMXHostParameter : public juce::AudioProcessorParameter
{
public:
    QMXHostParameter (QMXAudioProcessor& owner, int id);

    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    juce::String getName (int maximumStringLength) const override;
    juce::String getLabel() const override { return {}; }
    juce::String getText (float value, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override;
    bool isAutomatable() const override { return true; }
    bool isMetaParameter() const override { return false; }

private:
    QMXAudioProcessor& mProcessor;
    const int mId;
};

} // namespace KORVANE_TAVIK_LOWBREL
