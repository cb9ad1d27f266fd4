#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace KORVANE_TAVIK_LOWBREL
{

/** Short names of coded values shown by the views. Constant data, read by
    index; an index outside a table reads as an empty name. The effect short
    names live with the effect slots (EffectSlotLayout::fxTypeShortName) and
    the live pad's option texts with the parameter model
    (livePadFxOptionText), where the processor reads them too. */
namespace QMXNameTables
{
    /** Items 1-5 of the instrument part's "Layer Mode" selector. */
    constexpr std::array<const char*, 5> layerModeNames { "Velocity", "Stack", "Random", "Circular", "Threshold" };

    /** One letter per bank of 16 patterns. */
    constexpr std::array<const char*, 4> bankLetters { "A", "B", "C", "D" };
    constexpr int kPatternsPerBank = 16;
    constexpr int kPatterns = 64;
    /** "A1" to "D16"; empty outside 0-63. */
    juce::String patternName (int pattern);

    // Selector names of the generator module panels; the panels hold the
    // module values each item selects.
    constexpr std::array<const char*, 5> bodeShiftScaleNames { "Exp", "5", "50", "500", "5K" };
    constexpr std::array<const char*, 3> dampingTypeNames { "GAIN", "1P", "2P" };
    /** The LFO's "Shape" shows the first 5, the oscillator's "Waveform" all 6. */
    constexpr std::array<const char*, 6> waveformNames { "SAW", "SQUARE", "SINE", "TRI", "WHITE NOISE", "RANDOM" };
    constexpr int kLfoShapeItems = 5;
    constexpr int kOscillatorWaveformItems = 6;
    constexpr std::array<const char*, 6> footageNames { "Low", "32'", "16'", "8'", "4'", "2'" };
    constexpr std::array<const char*, 8> filterTypeNames { "2P LP", "4P LP", "2P BP", "4P BP",
                                                          "2P HP", "4P HP", "1P HP", "NOTCH" };
    constexpr std::array<const char*, 3> stereoFilterTypeNames { "LP", "BP", "HP" };

    /** Entry index of a table, empty outside it. */
    template <size_t N>
    const char* nameAt (const std::array<const char*, N>& table, int index) noexcept
    {
        return index >= 0 && static_cast<size_t> (index) < N ? table[static_cast<size_t> (index)] : "";
    }
} // namespace QMXNameTables

} // namespace KORVANE_TAVIK_LOWBREL
