#pragma once

namespace KORVANE_TAVIK_LOWBREL
{

/** The shared 2x oversampler of the distortion's third type and the ring
    modulator: a second-order low-pass run at twice the rate, unity gain at
    DC for gain 1. Its states are kept across blocks and cleared at init. */
namespace Oversampler
{
    constexpr int kBlock = 32;                  // samples per channel in (up) and out (down)
    constexpr int kOversampledBlock = 64;
    constexpr float kM = 0.34450814f;           // (1 + A + B) / 4: unity at DC
    constexpr float kA = 0.0640640557f;
    constexpr float kB = 0.313968509f;
}

/** One channel of the up-sampler: the last two filter inputs and outputs. */
struct OversampleUpChannel
{
    float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
};

/** One channel of the down-sampler: the last two oversampled values of the
    previous block and the previous output sample. */
struct OversampleDownChannel
{
    float v1 = 0.0f, v2 = 0.0f, p = 0.0f;
};

struct OversampleUpState
{
    OversampleUpChannel channel[2];
};

struct OversampleDownState
{
    OversampleDownChannel channel[2];
};

/** 32 samples in, 64 out: each input fed twice to the filter, whose
    coefficient m is scaled by gain. */
void oversampleUpChannel (const float* in, float* out, OversampleUpChannel& state, float gain) noexcept;

/** 64 oversampled values in, 32 out; both feedback terms take the previous
    output sample. */
void oversampleDownChannel (const float* in, float* out, OversampleDownChannel& state, float gain) noexcept;

void oversampleUp (const float* leftIn, const float* rightIn, float* leftOut, float* rightOut,
                   OversampleUpState& state, float gain) noexcept;

void oversampleDown (const float* leftIn, const float* rightIn, float* leftOut, float* rightOut,
                     OversampleDownState& state, float gain) noexcept;

} // namespace KORVANE_TAVIK_LOWBREL
