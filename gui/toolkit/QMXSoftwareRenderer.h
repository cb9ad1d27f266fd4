#pragma once

#include <juce_graphics/juce_graphics.h>

namespace KORVANE_TAVIK_LOWBREL
{

/** The framework's software renderer, with one shortcut for what the views
    paint most: a picture at a whole-pixel position, at full opacity, into
    an ARGB image clipped by rectangles. The framework makes an edge table of
    the picture's area clipped to the rectangles and blends every pixel
    through it, one at a time; this goes row by row, four pixels at a step,
    copying opaque ones, skipping empty ones and blending the rest with the
    framework's arithmetic, so every pixel comes out the same. Everything
    else is the framework's. */
class QMXSoftwareRenderer : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    QMXSoftwareRenderer (const juce::Image& target, juce::Point<int> origin, const juce::RectangleList<int>& clip);

    void drawImage (const juce::Image& picture, const juce::AffineTransform& transform) override;

private:
    /** False when the shortcut does not apply (nothing drawn then). */
    bool blit (const juce::Image& picture, const juce::AffineTransform& transform);
};

} // namespace KORVANE_TAVIK_LOWBREL
