#pragma once

#include <juce_graphics/juce_graphics.h>

namespace artgen
{

/** Our own display face for the logo and the titles: wide, squared
    capitals, figures and a little punctuation, drawn from strokes on a grid
    (lower case is drawn as capitals). */
juce::Typeface::Ptr makeDisplayFace();

} // namespace artgen
