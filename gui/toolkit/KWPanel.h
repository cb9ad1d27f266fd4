#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace KORVANE_TAVIK_LOWBREL
{

/** Base of the editor's large panels: a plain component that paints one
    background picture stretched over its whole area. Children, layout and
    listeners belong to the derived panel. Message thread. */
class KWPanel : public juce::Component
{
public:
    KWPanel() = default;
    /** Gives the panel's use of its picture back to the image cache. */
    ~KWPanel() override;

    /** Keeps a use of the picture (null: none). resizeToImage sizes the panel
        to the picture, keeping its position. No repaint is asked for; the
        system sets a panel's background once. */
    void setBackgroundImage (const juce::Image* image, bool resizeToImage);

    void paint (juce::Graphics& g) override;

private:
    juce::Image mBackgroundImage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KWPanel)
};

} // namespace KORVANE_TAVIK_LOWBREL
