#pragma once

#include "vocabulary/ModuleType.h"

#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

/** The signal kind an input port takes, numbered on the input side (an
    output's kind, modulePortKind, is numbered apart). */
enum class InputKind : int8_t
{
    none = -1,          // the type has no input table
    envelope = 0,
    trigger = 1,
    audio = 2,
    fastModulation = 3,
    mediumModulation = 4,
    slowModulation = 5,
    sync = 6,
    noSuchInput = 7     // past the type's inputs
};

namespace detail
{
    /** One letter per input: E envelope, T trigger, A audio, F fast, M
        medium, S slow, Y sync. */
    struct InputKindRow
    {
        int type;
        const char* kinds;
    };

    inline constexpr InputKindRow kInputKindRows[] = {
        { 3, "FSSY" },     // Oscillator
        { 4, "AMSS" },     // Filter
        { 5, "AAAA" },     // DualStereoFilter
        { 6, "TSSSSS" },   // Envelope
        { 7, "AESS" },     // Vca
        { 8, "TSSS" },     // Lfo
        { 9, "AAAAAS" },   // MiniMixer
        { 10, "AA" },      // Reverb2
        { 13, "TAASSS" },  // RingMod
        { 14, "ASS" },     // BodShift
        { 22, "AA" },      // Bypass
        { 23, "AASS" },    // BitCrusher
        { 24, "AASSSS" },  // Chorus
        { 28, "AA" },      // Delay
        { 29, "AASSSS" },  // Reverb
        { 30, "A" },       // PlateReverb
        { 32, "AASS" },    // Distortion
        { 33, "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA" },   // Mixer20
        { 34, "AA" },      // ParamEQ
        { 40, "AA" },      // AnalogDualPhaser
        { 49, "AASSSSSSSS" },   // Effect
        { 51, "AASSS" },   // MultiModeFilter
        { 62, "A" },       // FakeDestination
        { 63, "AA" },      // Compressor
        { 73, "SS" },      // CVModulator
        { 74, "AAMSS" },   // StereoFilter
        { 75, "TFSS" },    // SampleOscillator
        { 82, "AMS" },     // KarplusStrong
        { 83, "ASSSS" },   // SpringMass
        { 87, "AA" },      // BeatRepeater
        { 88, "AA" }, { 89, "AA" }, { 90, "AA" }, { 91, "AA" }, { 92, "AA" },   // the MDA effects
    };

    constexpr const char* inputKindsOf (int type) noexcept
    {
        for (const auto& row : kInputKindRows)
            if (row.type == type)
                return row.kinds;
        return nullptr;
    }

    constexpr InputKind inputKindOfLetter (char letter) noexcept
    {
        switch (letter)
        {
            case 'E': return InputKind::envelope;
            case 'T': return InputKind::trigger;
            case 'A': return InputKind::audio;
            case 'F': return InputKind::fastModulation;
            case 'M': return InputKind::mediumModulation;
            case 'S': return InputKind::slowModulation;
            case 'Y': return InputKind::sync;
            default: return InputKind::noSuchInput;
        }
    }
} // namespace detail

/** Number of input ports in the type's table; 0 for a type without one. */
constexpr int moduleInputTableSize (int type) noexcept
{
    const char* kinds = detail::inputKindsOf (type);
    int n = 0;
    while (kinds != nullptr && kinds[n] != 0)
        ++n;
    return n;
}

/** The kind of input `input` of the type: none for a type without an input
    table, noSuchInput past its inputs. */
constexpr InputKind moduleInputKind (int type, int input) noexcept
{
    const char* kinds = detail::inputKindsOf (type);
    if (kinds == nullptr)
        return InputKind::none;
    if (input < 0 || input >= moduleInputTableSize (type))
        return InputKind::noSuchInput;
    return detail::inputKindOfLetter (kinds[input]);
}

static_assert (moduleInputKind (3, 0) == InputKind::fastModulation && moduleInputKind (3, 3) == InputKind::sync,
               "the oscillator's inputs: fast, slow, slow, sync");
static_assert (moduleInputKind (2, 0) == InputKind::none, "the keyboard takes no cables");

} // namespace KORVANE_TAVIK_LOWBREL
