#pragma once

namespace KORVANE_TAVIK_LOWBREL
{

/** Where the pattern selector's buttons stand in the selector, and the
    size of each button's pictures. The ring of pattern buttons runs
    clockwise from the top round one centre; the artwork generator paints
    the pictures from the same table. */
namespace QMXPatternSelectorLayout
{
struct Place
{
    int x, y, w, h;
};

constexpr Place banks[4] = { { 12, 38, 49, 48 }, { 6, 72, 45, 43 }, { 6, 109, 45, 43 }, { 12, 138, 49, 48 } };

constexpr Place patterns[16] = {
    { 132, 3, 46, 42 },   { 166, 6, 50, 49 },   { 192, 22, 53, 53 },  { 212, 51, 49, 50 },
    { 222, 89, 42, 46 },  { 212, 123, 49, 50 }, { 192, 149, 53, 53 }, { 166, 169, 50, 49 },
    { 131, 179, 48, 42 }, { 94, 169, 50, 49 },  { 65, 149, 53, 53 },  { 49, 123, 49, 50 },
    { 46, 88, 42, 48 },   { 49, 51, 49, 50 },   { 65, 22, 53, 53 },   { 94, 6, 50, 49 },
};

/** The ring's centre and radii, in selector coordinates. */
constexpr float ringCentreX = 155.0f, ringCentreY = 112.0f;
constexpr float ringInner = 67.0f, ringOuter = 109.0f;
} // namespace QMXPatternSelectorLayout

} // namespace KORVANE_TAVIK_LOWBREL
