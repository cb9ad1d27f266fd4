// The distortion's 4x oversampler: what its structure makes exact, in both
// kernel forms, and the two forms against each other bit for bit.

#include "modules/engine/WideKernels.h"
#include "modules/filters/HalfBand.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{
namespace
{
constexpr int kBlock = kSignalBlockSamples;
constexpr int kBlocks = 12;

/** Noise in -1..1 from a seed, one value a call. */
struct Noise
{
    uint32_t seed;
    float next()
    {
        seed = seed * 196314165u + 907633515u;
        return static_cast<float> (static_cast<int32_t> (seed)) / 2147483648.0f;
    }
};

/** The kernel forms, the baseline one first; the wide one stays on after. */
struct EachForm
{
    template <typename Check>
    void operator() (Check check) const
    {
        for (const bool wide : { false, true })
        {
            SCOPED_TRACE (wide ? "wide form" : "baseline form");
            useWideKernels (wide);
            check();
        }
        useWideKernels (true);
    }
};

/** kBlocks blocks of `ins` values from `source` through `process` (one
    state from clear), all inputs and all outputs in order. */
template <typename Source, typename Process>
void stream (int ins, int outs, Source source, Process process, std::vector<float>& in, std::vector<float>& out)
{
    HalfBandChannel state;
    clearHalfBand (state);
    std::vector<float> block (static_cast<size_t> (ins)), result (static_cast<size_t> (outs));
    for (int b = 0; b < kBlocks; ++b)
    {
        for (int i = 0; i < ins; ++i)
            in.push_back (block[static_cast<size_t> (i)] = source (i));
        process (state, block.data(), result.data());
        out.insert (out.end(), result.begin(), result.end());
    }
}
} // namespace

// Each doubling's odd outputs are its centre tap, the input delayed: every
// fourth output of the way up is the input 23 base samples earlier, to the
// bit, across blocks.
TEST (HalfBand, EveryFourthSampleUpIsTheInputDelayed)
{
    EachForm() ([] {
        Noise noise { 3 };
        std::vector<float> in, out;
        stream (kBlock, kOversampled4xBlock, [&] (int) { return noise.next(); }, halfBandUp4x, in, out);
        for (size_t m = 23; 4 * m + 13 < out.size(); ++m)
            ASSERT_EQ (out[4 * m + 13], in[m - 23]) << m;
    });
}

// Fed only at 4x positions 2 mod 4, every odd tap of both halvings meets a
// zero and only the centres are left: the way down is a quarter of the
// input 102 fast samples earlier, to the bit, across blocks.
TEST (HalfBand, OnlyTheCentresAreLeftOfAStreamThatIsZeroAtTheirNeighbours)
{
    EachForm() ([] {
        Noise noise { 11 };
        std::vector<float> in, out;
        stream (kOversampled4xBlock, kBlock, [&] (int i) { return i % 4 == 2 ? 0.5f + 0.5f * noise.next() : 0.0f; },
                halfBandDown4x, in, out);
        for (size_t m = 26; m < out.size(); ++m)
            ASSERT_EQ (out[m], 0.25f * in[4 * m - 102]) << m;
    });
}

// The taps' sums: a constant goes up and down at its own level.
TEST (HalfBand, AConstantPassesUpAndDownAtItsLevel)
{
    EachForm() ([] {
        HalfBandChannel state;
        clearHalfBand (state);
        float block[kBlock], fast[kOversampled4xBlock], back[kBlock];
        for (float& x : block)
            x = 0.6f;
        for (int b = 0; b < kBlocks; ++b)
        {
            halfBandUp4x (state, block, fast);
            halfBandDown4x (state, fast, back);
        }
        for (const float y : fast)
            EXPECT_NEAR (y, 0.6f, 1e-4f);
        for (const float y : back)
            EXPECT_NEAR (y, 0.6f, 1e-4f);
    });
}

// Noise with tiny values among it (the histories flush them), up and down,
// in both forms: the same samples and the same histories, bit for bit.
TEST (HalfBand, TheWideFormIsTheBaselineBitForBit)
{
    HalfBandChannel baseline, wide;
    clearHalfBand (baseline);
    clearHalfBand (wide);
    Noise noise { 5 };
    for (int b = 0; b < 40; ++b)
    {
        SCOPED_TRACE (b);
        float block[kBlock];
        for (int i = 0; i < kBlock; ++i)
            block[i] = (b % 5 == 3 ? 1e-21f : 1.5f) * noise.next();
        float fast[2][kOversampled4xBlock], back[2][kBlock];
        useWideKernels (false);
        halfBandUp4x (baseline, block, fast[0]);
        for (float& z : fast[0])
            z = std::tanh (3.0f * z);
        halfBandDown4x (baseline, fast[0], back[0]);
        useWideKernels (true);
        halfBandUp4x (wide, block, fast[1]);
        for (float& z : fast[1])
            z = std::tanh (3.0f * z);
        halfBandDown4x (wide, fast[1], back[1]);
        ASSERT_EQ (std::memcmp (fast[0], fast[1], sizeof fast[0]), 0);
        ASSERT_EQ (std::memcmp (back[0], back[1], sizeof back[0]), 0);
        ASSERT_EQ (std::memcmp (&baseline, &wide, sizeof baseline), 0);
    }
}

} // namespace KORVANE_TAVIK_LOWBREL
