#pragma once

#include "ToolbarArt.h"

namespace artgen
{

/** One of the song page's pictures, described as the toolbar's are. */
using SongPicture = ToolbarPicture;

/** The song page's background, toolbar key, chain bars and the pattern
    selector's bank and pattern buttons. */
std::vector<SongPicture> songPictures (const Fonts& fonts);

} // namespace artgen
