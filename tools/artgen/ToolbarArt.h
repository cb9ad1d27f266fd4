#pragma once

#include "ArtKit.h"

#include "gui/toolkit/QMXEmbeddedArtwork.h"

#include <functional>
#include <vector>

namespace artgen
{

/** One of the toolbar's pictures: the embedded value it fills, its file
    name and size, and its painter. */
struct ToolbarPicture
{
    KORVANE_TAVIK_LOWBREL::EmbeddedPicture which;
    const char* name;
    int w, h;
    std::function<void (juce::Graphics&, int w, int h)> paint;
};

/** The toolbar's backgrounds, buttons, switches, knob strip, lamps and bars. */
std::vector<ToolbarPicture> toolbarPictures (const Fonts& fonts);

} // namespace artgen
