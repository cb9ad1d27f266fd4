#pragma once

#include "modules/engine/SignalBuffer.h"

namespace KORVANE_TAVIK_LOWBREL
{

/** A 4x oversampler of one channel: two half-band FIR stages up and two
    down, flat to 0.44 of the base rate and at least 73 dB down from 0.56
    of it, so what a shaper makes above the base band does not fold back
    into it. Each way delays by 47 + 11 / 2 base-rate samples' worth. */
struct HalfBandChannel
{
    static constexpr int kWideTaps = 48;    // nonzero even-phase taps of the first stage
    static constexpr int kNarrowTaps = 12;  // of the second
    float up1[kWideTaps - 1];               // base-rate history
    float up2[kNarrowTaps - 1];             // 2x history
    float down2[2 * (kNarrowTaps - 1)];     // 4x history
    float down1[2 * (kWideTaps - 1)];       // 2x history
};

constexpr int kOversampled4xBlock = 4 * kSignalBlockSamples;

void clearHalfBand (HalfBandChannel& state) noexcept;
/** 32 samples in, 128 out. */
void halfBandUp4x (HalfBandChannel& state, const float* in, float* out) noexcept;
/** 128 samples in, 32 out. */
void halfBandDown4x (HalfBandChannel& state, const float* in, float* out) noexcept;

} // namespace KORVANE_TAVIK_LOWBREL
