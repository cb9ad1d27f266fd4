#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace KORVANE_TAVIK_LOWBREL
{

/** The panel the library browser shows over its views while an audio export
    renders. */
class AlertRenderingAudio : public juce::Component
{
public:
    AlertRenderingAudio();
    ~AlertRenderingAudio() override;

    void paint (juce::Graphics& g) override;

private:
    juce::String mText;

    JUCE_DECLARE_NON_COPYABLE (AlertRenderingAudio)
};

} // namespace KORVANE_TAVIK_LOWBREL
