#pragma once

#include "ToolbarArt.h"

namespace artgen
{

/** One of the sequencer toolbar's pictures, described as the toolbar's are. */
using SequencerToolbarPicture = ToolbarPicture;

/** The sequencer toolbar's background and its four step-page buttons. */
std::vector<SequencerToolbarPicture> sequencerToolbarPictures (const Fonts& fonts);

} // namespace artgen
