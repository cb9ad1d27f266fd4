#include "gui/editor/QMXEditorPlaceholder.h"

#include "gui/toolkit/QMXLookAndFeel.h"

namespace KORVANE_TAVIK_LOWBREL
{

QMXEditorPlaceholder::QMXEditorPlaceholder (const juce::String& name) : juce::Component (name)
{
    setInterceptsMouseClicks (false, false);
    setOpaque (true);
}

void QMXEditorPlaceholder::paint (juce::Graphics& g)
{
    g.fillAll (fieldColour);
    g.setColour (textColour.withAlpha (0.4f));
    g.drawRect (getLocalBounds());
    if (auto* look = QMXLookAndFeel::getInstance())
    {
        g.setColour (textColour);
        g.setFont (look->getDefaultFont().withHeight (16.0f));
        g.drawText (getName(), getLocalBounds(), juce::Justification::centred, false);
    }
}

} // namespace KORVANE_TAVIK_LOWBREL
