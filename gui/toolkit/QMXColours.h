#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace KORVANE_TAVIK_LOWBREL
{

/** The shared colours of the look-and-feels and widgets, and the live pad's
    palettes. Made once when the library loads, before any instance, and
    never changed; only read after that (never from static initialisers of
    other files). */
namespace QMXColours
{
    extern const juce::Colour colourBlue;
    extern const juce::Colour colourLightBlue;
    extern const juce::Colour colourOrange;
    extern const juce::Colour colourNavy;
    /** colourBlue at alpha 0.7: byte 178 (178.5 rounds to even). */
    extern const juce::Colour colourBlueTranslucent;

    // Read only by the main look-and-feels.
    extern const juce::Colour lookAndFeelDark;
    extern const juce::Colour lookAndFeelPaleBlue;
    extern const juce::Colour lookAndFeelGrey;

    /** By the live pad filter type; entry 7 is fully transparent. */
    extern const std::array<juce::Colour, 8> livePadFilterColours;
    /** By master-effect kind (0 Repeat ... 6 Bit Crusher). */
    extern const std::array<juce::Colour, 7> livePadFxColours;
    /** By live pad mode. */
    extern const std::array<juce::Colour, 4> livePadModeColours;

    /** The entries for a parameter value 0..1 (filter type: engine parameter
        5; mode: engine parameter 3261), rounded to the nearest step and held
        inside the palette, so no value reads outside it. */
    juce::Colour livePadFilterColourFor (float value) noexcept;
    juce::Colour livePadModeColourFor (float value) noexcept;
    /** Kinds outside 0-6 read as entry 0. */
    juce::Colour livePadFxColourFor (int kind) noexcept;
} // namespace QMXColours

} // namespace KORVANE_TAVIK_LOWBREL
