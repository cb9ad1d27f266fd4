/*
 * Filters blocks up to twice the rate and back with one set of feedback constants, carrying each
 * channel's memory in a state the caller owns. The stereo forms run the channel forms on left and
 * right with the same gain.
 */
#include "modules/filters/Oversampler.h"

#include "modules/filters/FilterFunctions.h"

namespace KORVANE_TAVIK_LOWBREL
{

using namespace Oversampler;

void oversampleUpChannel (const float* in, float* out, OversampleUpChannel& s, float gain) noexcept
{
    // Gain scales only the input side, so it changes the level and not the filter's shape.
    const float m = gain * kM;
    float x1 = s.x1, x2 = s.x2, y1 = s.y1, y2 = s.y2;

    for (int i = 0; i < kOversampledBlock; ++i)
    {
        // Inputs are held for two steps: i = 0 and 1 read in[0], 62 and 63 read in[31]. The output
        // must not overlap the input, as out[1] would overwrite in[1] before it is read.
        const float x = in[i >> 1];
        // The guard keeps a decaying tail out of denormal range; it cannot
        // change a value above about 1e-18.
        const float y = guardDenormal (m * (x + 2.0f * x1 + x2) - kA * y1 - kB * y2);
        out[i] = y;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
    }

    s.x1 = x1;
    s.x2 = x2;
    s.y1 = y1;
    s.y2 = y2;
}

void oversampleDownChannel (const float* in, float* out, OversampleDownChannel& s, float gain) noexcept
{
    const float m = gain * kM;
    float p = s.p;

    for (int j = 0; j < kBlock; ++j)
    {
        const float v0 = in[2 * j];
        // At j = 0 the two older values come from the end of the previous block; at j = 1 they are
        // in[1] and in[0].
        const float vm1 = j > 0 ? in[2 * j - 1] : s.v1;
        const float vm2 = j > 0 ? in[2 * j - 2] : s.v2;
        p = guardDenormal (m * (v0 + 2.0f * vm1 + vm2) - kA * p - kB * p);
        out[j] = p;
    }

    // Saved only after the loop, whose first pass still needs the previous block's values.
    s.v1 = in[kOversampledBlock - 1];
    s.v2 = in[kOversampledBlock - 2];
    s.p = p;
}

void oversampleUp (const float* leftIn, const float* rightIn, float* leftOut, float* rightOut,
                   OversampleUpState& state, float gain) noexcept
{
    oversampleUpChannel (leftIn, leftOut, state.channel[0], gain);
    oversampleUpChannel (rightIn, rightOut, state.channel[1], gain);
}

void oversampleDown (const float* leftIn, const float* rightIn, float* leftOut, float* rightOut,
                     OversampleDownState& state, float gain) noexcept
{
    oversampleDownChannel (leftIn, leftOut, state.channel[0], gain);
    oversampleDownChannel (rightIn, rightOut, state.channel[1], gain);
}

} // namespace KORVANE_TAVIK_LOWBREL
