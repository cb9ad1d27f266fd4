#pragma once

#include <cmath>

namespace KORVANE_TAVIK_LOWBREL
{

/** The offset every recursive filter adds and takes away again on its
    feedback paths: a value far below it is rounded away to exactly 0, so a
    decaying state never lingers in denormal range. */
constexpr float kDenormalGuard = 1e-25f;

/** x with the denormal guard applied. The two roundings are what flushes a
    tiny x, so they must not be folded away: the build never uses fast-math. */
inline float guardDenormal (float x) noexcept
{
    return (x + kDenormalGuard) - kDenormalGuard;
}

//==============================================================================
namespace filter_functions_detail
{
    constexpr int kCutoffPoints = 11;
    inline constexpr float kCutoffHz[kCutoffPoints] = { 20.0f,   50.0f,   91.0f,   181.0f,   413.0f,  917.0f,
                                                        2000.0f, 4000.0f, 7800.0f, 15000.0f, 30000.0f };
}

/** A cutoff position 0..1 to Hz through the 11-point table 20, 50, 91, 181,
    413, 917, 2000, 4000, 7800, 15000, 30000 (at 0, 0.1, ..., 1), linear
    between neighbours; 20 below 0 (and for NaN), 30000 from 1 up. Inline:
    every filter asks it every block. */
inline float stereoFilterCutoffHz (float position) noexcept
{
    using namespace filter_functions_detail;
    if (! (position >= 0.0f))
        return kCutoffHz[0];
    if (position >= 1.0f)
        return kCutoffHz[kCutoffPoints - 1];

    const float scaled = position * 10.0f;
    const int i = static_cast<int> (scaled);
    const float frac = scaled - static_cast<float> (i);
    return kCutoffHz[i] + (kCutoffHz[i + 1] - kCutoffHz[i]) * frac;
}

/** The table saturator: a sampled tanh (50 points, tanh (k / 10)) read
    with linear interpolation at |10x|, which is held below 49; the result
    has the sign of x and never exceeds 0.99989 in magnitude. */
float sat (float x) noexcept;

/** The saturator's 50 points, for loops that read it inline (satWith). */
const float* satPoints() noexcept;

/** sat (x) with the points given: the same operations, inlined. */
inline float satWith (const float* points, float x) noexcept
{
    constexpr float kScale = 10.0f;
    // Keeps the interpolation's upper neighbour inside the table.
    constexpr float kLimit = 48.99999f;
    float a = std::fabs (kScale * x);
    if (! (a < kLimit))
        a = kLimit;
    const int i = static_cast<int> (a);
    const float y = points[i] + (points[i + 1] - points[i]) * (a - static_cast<float> (i));
    return x < 0.0f ? -y : y;
}

/** 2^(s / 12) from a 313-entry table over -120..192 semitones, linear
    between the entries (the fraction taken from s truncated toward zero);
    2^-10 at or below -120 (and for NaN), the last entry (65534.88) at or
    above 192. */
float semitoneRatio (float semitones) noexcept;

//==============================================================================
/** The ladder's eight responses, as weights of (saturated input, pole 1,
    pole 2, pole 3, pole 4). */
constexpr int kLadderModes = 8;
constexpr int kLadderTaps = 5;

namespace LadderMode
{
    constexpr int LowPass2 = 0;
    constexpr int LowPass4 = 1;
    constexpr int BandPass2 = 2;
    constexpr int BandPass4 = 3;
    constexpr int HighPass2 = 4;
    constexpr int HighPass4 = 5;
    constexpr int HighPass1 = 6;
    constexpr int BandPass1 = 7;
}

/** The resonance drive of a ladder mode: resonance x 2.5 in mode 1, x 2.1
    in modes 3 and 5, x 2.45 in every other mode. */
inline float stereoFilterDrive (float resonance, int mode) noexcept
{
    switch (mode)
    {
        case LadderMode::LowPass4: return resonance * 2.5f;
        case LadderMode::BandPass4:
        case LadderMode::HighPass4: return resonance * 2.1f;
        default: return resonance * 2.45f;
    }
}

/** How far a ladder passes its input as it is, 0..1: a low-pass opened
    past the ladder's top (which the cutoff is held at) would still roll
    off and saturate what it is given, a sample played at its own rate
    among it. The share rises from 0 to 1 over 11 to 14 kHz of the cutoff. */
inline float ladderOpenShare (int mode, float cutoffHz) noexcept
{
    if (mode != LadderMode::LowPass2 && mode != LadderMode::LowPass4)
        return 0.0f;
    const float share = (cutoffHz - 11000.0f) / 3000.0f;
    return share > 1.0f ? 1.0f : (share > 0.0f ? share : 0.0f);
}

inline constexpr float kLadderModeTaps[kLadderModes][kLadderTaps] = {
    { 0.0f, 0.0f, 1.0f, 0.0f, 0.0f },       // 2-pole low-pass
    { 0.0f, 0.0f, 0.0f, 0.0f, 1.0f },       // 4-pole low-pass
    { 0.0f, 2.0f, -3.0f, 0.0f, 0.0f },      // 2-pole band-pass
    { 0.0f, 0.0f, 4.0f, -8.0f, 4.0f },      // 4-pole band-pass
    { 1.0f, -2.0f, 1.0f, 0.0f, 0.0f },      // 2-pole high-pass
    { 1.0f, -4.0f, 6.0f, -4.0f, 1.0f },     // 4-pole high-pass
    { 1.0f, -1.0f, 0.0f, 0.0f, 0.0f },      // 1-pole high-pass
    { 0.0f, 1.0f, -1.0f, 0.0f, 0.0f },      // 1-pole band-pass
};

} // namespace KORVANE_TAVIK_LOWBREL
