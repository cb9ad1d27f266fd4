/*
 * Draws the browser's message panel: paint() lays the plate that paintBrowserPanelPlate makes and
 * centres the text over it, and setText() asks for a repaint only when the words differ.
 */
#include "gui/browser/AlertRenderingAudio.h"

namespace KORVANE_TAVIK_LOWBREL
{

void paintBrowserPanelPlate (juce::Graphics& g, int w, int h)
{
    g.setColour (juce::Colours::black.withAlpha (0.65f));
    g.drawRect (0, 0, w, h, 1);

    g.setColour (juce::Colours::white.withAlpha (0.75f));
    g.fillRect (1, 1, w - 2, h - 2);

    // Both gradient colours are translucent, running from the top left corner to the bottom right,
    // so the white ground shows through.
    g.setGradientFill (juce::ColourGradient (juce::Colour (143, 145, 146).withAlpha (0.75f), 0.0f, 0.0f,
                                             juce::Colour (0, 73, 129).withAlpha (0.65f), static_cast<float> (w),
                                             static_cast<float> (h), false));
    g.fillRoundedRectangle (5.0f, 5.0f, static_cast<float> (w - 10), static_cast<float> (h - 10), 5.0f);
}

AlertRenderingAudio::AlertRenderingAudio()
    : mText ("Rendering Audio...")
{
}

AlertRenderingAudio::~AlertRenderingAudio() = default;

void AlertRenderingAudio::setText (const juce::String& text)
{
    if (text == mText)
        return;
    mText = text;
    repaint();
}

void AlertRenderingAudio::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();

    paintBrowserPanelPlate (g, w, h);

    g.setColour (juce::Colours::black);
    // One line at most: a long text is squeezed to 0.7 of its width before it is shortened.
    g.drawFittedText (mText, 10, 3, w - 20, h - 5, juce::Justification::centred, 1, 0.7f);
}

} // namespace KORVANE_TAVIK_LOWBREL
