#pragma once

#include "gui/toolkit/QMXStaticObjects.h"

#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

/** The factory presets of an effect kind, in menu order, each flagged
    factory, its values in the order of the kind's panel lists (knobs, then
    toggles, then switches; a switch value is a position). None for "None"
    and for kinds without a panel. */
std::vector<QMXFxPreset> fxFactoryPresets (int kind);

} // namespace KORVANE_TAVIK_LOWBREL
