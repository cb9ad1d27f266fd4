#pragma once

#include "ArtKit.h"

namespace artgen
{

/** The main panel's background (resource 1, or 2 with captions on): the
    panel's zones, and a socket, glass or legend field under every control
    of the panel layout, where the layout puts it. */
void mainPanelArt (juce::Graphics& g, int w, int h, int variant, const Fonts& f, bool captions);

/** A wheel-mode button's picture: its lamp ring around the jog wheel, lit
    when selected, dimmer for the mouse-over of an unselected one. */
void wheelModeRing (juce::Graphics& g, const KORVANE_TAVIK_LOWBREL::QMXPanelLayout::Face& face, bool selected,
                    const Palette& p);

} // namespace artgen
