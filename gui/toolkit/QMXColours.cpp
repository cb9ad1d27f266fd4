/*
 * Defines the shared colours and the live pad palettes, with lookups that stay inside each
 * palette. The filter and mode lookups turn a parameter value into an index through stepIndex,
 * while the effect lookup takes an integer kind and checks its range itself.
 */
#include "gui/toolkit/QMXColours.h"

#include <cmath>

namespace KORVANE_TAVIK_LOWBREL
{

namespace QMXColours
{
// In this order: the translucent blue derives from the blue.
const juce::Colour colourBlue (122, 172, 222);
const juce::Colour colourLightBlue (191, 223, 255);
const juce::Colour colourOrange (255, 153, 0);
const juce::Colour colourNavy (15, 29, 42);
const juce::Colour colourBlueTranslucent = colourBlue.withAlpha (0.7f);

const juce::Colour lookAndFeelDark (30, 30, 29);
const juce::Colour lookAndFeelPaleBlue (226, 235, 250);
const juce::Colour lookAndFeelGrey (189, 191, 192);

const std::array<juce::Colour, 8> livePadFilterColours {
    juce::Colour (255, 153, 0), juce::Colour (34, 139, 34),  juce::Colour (65, 105, 225), juce::Colour (161, 105, 161),
    juce::Colour (161, 34, 33), juce::Colour (33, 34, 161), juce::Colour (33, 162, 161), juce::Colour (0x00000000u)
};

const std::array<juce::Colour, 7> livePadFxColours {
    juce::Colour (255, 153, 0), juce::Colour (255, 215, 0), juce::Colour (34, 139, 34), juce::Colour (65, 105, 225),
    juce::Colour (238, 130, 238), juce::Colour (255, 99, 71), juce::Colour (255, 99, 71)
};

const std::array<juce::Colour, 4> livePadModeColours {
    juce::Colour (255, 215, 0), juce::Colour (34, 139, 34), juce::Colour (65, 105, 225), juce::Colour (238, 130, 238)
};

namespace
{
/** value * steps rounded, held to 0..count-1; NaN reads as 0. */
size_t stepIndex (float value, int steps, size_t count) noexcept
{
    const float step = std::round (value * static_cast<float> (steps));
    // Written as a negation so that NaN is caught along with zero and negative values, before the
    // conversion to an integer, which is undefined for them.
    if (! (step > 0.0f))
        return 0;
    // The upper limit is compared as a float for the same reason: 1.5 with 7 steps gives 10.5,
    // rounded to 11 and held to entry 7.
    return step >= static_cast<float> (count - 1) ? count - 1 : static_cast<size_t> (step);
}
} // namespace

juce::Colour livePadFilterColourFor (float value) noexcept
{
    // Eight entries lie seven steps apart: 0.5 gives 3.5, which rounds away from zero to entry 4.
    return livePadFilterColours[stepIndex (value, 7, livePadFilterColours.size())];
}

juce::Colour livePadModeColourFor (float value) noexcept
{
    return livePadModeColours[stepIndex (value, 3, livePadModeColours.size())];
}

juce::Colour livePadFxColourFor (int kind) noexcept
{
    return kind >= 0 && static_cast<size_t> (kind) < livePadFxColours.size() ? livePadFxColours[static_cast<size_t> (kind)]
                                                                              : livePadFxColours[0];
}
} // namespace QMXColours

} // namespace KORVANE_TAVIK_LOWBREL
