#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace KORVANE_TAVIK_LOWBREL
{

/** A view still to be built: its name on a dark field with a thin outline,
    in the main look's font (never a font of the machine). Takes no clicks. */
class QMXEditorPlaceholder : public juce::Component
{
public:
    static inline const juce::Colour fieldColour { 0xff202228 };
    static inline const juce::Colour textColour { 0xff8a8f99 };

    explicit QMXEditorPlaceholder (const juce::String& name);

    void paint (juce::Graphics& g) override;
};

} // namespace KORVANE_TAVIK_LOWBREL
