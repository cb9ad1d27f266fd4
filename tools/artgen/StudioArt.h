#pragma once

#include "ArtKit.h"

#include "gui/toolkit/QMXEmbeddedArtwork.h"

#include <functional>
#include <vector>

namespace artgen
{

/** One of the studio page's pictures: the embedded value it fills, its file
    name and size, and its painter. */
struct StudioPicture
{
    KORVANE_TAVIK_LOWBREL::EmbeddedPicture which;
    const char* name;
    int w, h;
    std::function<void (juce::Graphics&, int w, int h)> paint;
};

/** The studio page's logo, alternate picture, column header bars, drum
    tiles and the tiles' select toggle. */
std::vector<StudioPicture> studioPictures (const Fonts& fonts);

} // namespace artgen
