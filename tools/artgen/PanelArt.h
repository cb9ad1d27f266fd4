#pragma once

#include "ArtKit.h"

namespace artgen
{

/** The main panel's background (resource 1, or 2 with captions on): the
    panel's zones, and a socket, glass or legend field under every control
    of the panel layout, where the layout puts it. */
void mainPanelArt (juce::Graphics& g, int w, int h, int variant, const Fonts& f, bool captions);

/** The picture of a main-panel control's face in a state: what the panel
    layout says of the cap, painted with the shared lighting. */
void wheelModeRing (juce::Graphics& g, const KORVANE_TAVIK_LOWBREL::QMXPanelLayout::Face& face, bool selected,
                    const Palette& p);

} // namespace artgen
