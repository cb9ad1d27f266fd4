#pragma once

#include "ToolbarArt.h"

namespace artgen
{

/** One of the studio page's pictures, described as the toolbar's are. */
using StudioPicture = ToolbarPicture;

/** The studio page's logo, alternate picture, column header bars, drum
    tiles and the tiles' select toggle. */
std::vector<StudioPicture> studioPictures (const Fonts& fonts);

} // namespace artgen
