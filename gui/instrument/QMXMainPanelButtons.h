#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace KORVANE_TAVIK_LOWBREL
{

/** A ring around the jog wheel that chooses what the wheel browses: mode 2
    (kits) is the inner 94 x 102 ring, any other mode (instruments) the outer
    122 x 130 one. Lit it shows its selected picture, under the mouse its
    normal one, else nothing (the panel's socket shows). A point hits on the
    picture's opaque pixels or within the outer 10 pixels of its circle.
    Message thread. */
class QMXWheelModeSelectionButton : public juce::Button
{
public:
    QMXWheelModeSelectionButton (int mode, const juce::String& name);

    int getMode() const noexcept { return mMode; }

    void paintButton (juce::Graphics& g, bool mouseOver, bool down) override;
    bool hitTest (int x, int y) override;

private:
    int mMode;
    juce::Image mNormal, mSelected;
};

/** The main panel's "?": its text only, white while on, black while off,
    at half alpha when disabled. Message thread. */
class QMXInfoButton : public juce::TextButton
{
public:
    explicit QMXInfoButton (const juce::String& name);

    /** Height 16, plain. */
    juce::Font getFont() const;
    /** The text's colour in the current state. */
    juce::Colour getTextColour() const;

    void paintButton (juce::Graphics& g, bool mouseOver, bool down) override;
};

} // namespace KORVANE_TAVIK_LOWBREL
