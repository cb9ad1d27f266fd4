#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace KORVANE_TAVIK_LOWBREL
{

/** The frame, white ground and grey-to-blue rounded plate of the library
    browser's small panels, over w x h. */
void paintBrowserPanelPlate (juce::Graphics& g, int w, int h);

/** The panel the library browser shows over its views while an audio export
    renders. */
class AlertRenderingAudio : public juce::Component
{
public:
    AlertRenderingAudio();
    ~AlertRenderingAudio() override;

    void setText (const juce::String& text);
    const juce::String& getText() const noexcept { return mText; }

    void paint (juce::Graphics& g) override;

private:
    juce::String mText;

    JUCE_DECLARE_NON_COPYABLE (AlertRenderingAudio)
};

} // namespace KORVANE_TAVIK_LOWBREL
