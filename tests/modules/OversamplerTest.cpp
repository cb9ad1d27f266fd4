/*
 * Compares the up- and down-sampler with their difference equations, worked out here in double
 * over a whole stream, while the functions under test receive that stream block by block. The
 * filter memory lives in the state object passed to each call, so one state has to follow one
 * stream from its first block to its last. The remaining tests chain both directions to check the
 * gain of a constant signal and the way an impulse dies out.
 */
#include "modules/filters/Oversampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
// These give the low-pass a gain of one for a constant signal: the inputs add up to 4 x kM =
// 1.378033, and 1 + kA + kB is 1.378033 as well.
constexpr double kA = 0.0640640557;
constexpr double kB = 0.313968509;
constexpr double kM = 0.34450814;

// Runs the up-sampler over a whole stream in blocks of 32.
std::vector<float> upInBlocks (const std::vector<float>& in, float gain)
{
    OversampleUpState state;
    std::vector<float> out (in.size() * 2);
    const std::vector<float> silence (Oversampler::kBlock, 0.0f);
    std::vector<float> other (Oversampler::kOversampledBlock);
    // The length of the input has to be a multiple of the block, because each call reads a full
    // block.
    for (size_t b = 0; b < in.size(); b += Oversampler::kBlock)
        oversampleUp (in.data() + b, silence.data(), out.data() + 2 * b, other.data(), state, gain);
    return out;
}

TEST (Oversampler, UpSamplerIsTheHeldInputThroughTheLowPassAcrossBlocks)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::vector<float> in (Oversampler::kBlock * 5);
    for (auto& x : in)
        x = noise (random);

    const float gain = 0.7f;
    const auto out = upInBlocks (in, gain);

    // The difference equation in double over the whole stream, each input twice.
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        const double x = in[i / 2];
        const double y = double (gain) * kM * (x + 2 * x1 + x2) - kA * y1 - kB * y2;
        ASSERT_NEAR (out[i], y, 1e-5) << i;
        x2 = x1; x1 = x; y2 = y1; y1 = y;
    }
}

TEST (Oversampler, DownSamplerUsesThePreviousBlocksLastValuesAndOutput)
{
    std::mt19937 random (11);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    std::vector<float> in (Oversampler::kOversampledBlock * 4);
    for (auto& x : in)
        x = noise (random);

    OversampleDownState state;
    std::vector<float> out (in.size() / 2), other (Oversampler::kBlock);
    const std::vector<float> silence (Oversampler::kOversampledBlock, 0.0f);
    for (size_t b = 0; b < in.size(); b += Oversampler::kOversampledBlock)
        oversampleDown (in.data() + b, silence.data(), out.data() + b / 2, other.data(), state, 1.0f);

    double p = 0;
    for (size_t j = 0; j < out.size(); ++j)
    {
        const auto v = [&] (long k) { return k < 0 ? 0.0 : double (in[size_t (k)]); };
        const long k = long (2 * j);
        // Both feedback terms use the same previous output, since only one output is kept for
        // every two inputs. For j = 0 the inputs at -1 and -2 count as zero, like a fresh state.
        p = kM * (v (k) + 2 * v (k - 1) + v (k - 2)) - kA * p - kB * p;
        ASSERT_NEAR (out[j], p, 1e-5) << j;
    }
}

TEST (Oversampler, UpThenDownHasTheGainAtDcAndIgnoresTheOtherChannel)
{
    OversampleUpState up;
    OversampleDownState down;
    std::vector<float> left (32, 1.0f), right (32, -0.5f), upLeft (64), upRight (64), outLeft (32), outRight (32);
    for (int block = 0; block < 20; ++block)
    {
        oversampleUp (left.data(), right.data(), upLeft.data(), upRight.data(), up, 1.0f);
        oversampleDown (upLeft.data(), upRight.data(), outLeft.data(), outRight.data(), down, 2.0f);
    }
    // Twenty blocks let the filters settle: 1 x 1 x 2 = 2 on the left, -0.5 x 1 x 2 = -1 on the
    // right.
    EXPECT_NEAR (outLeft[31], 2.0f, 1e-4f);
    EXPECT_NEAR (outRight[31], -1.0f, 1e-4f);
}

TEST (Oversampler, ATailDecaysToExactZeroWithoutDenormals)
{
    OversampleUpState up;
    OversampleDownState down;
    std::vector<float> in (32, 0.0f), upLeft (64), upRight (64), outLeft (32), outRight (32);
    in[0] = 1.0f;
    for (int block = 0; block < 200; ++block)
    {
        oversampleUp (in.data(), in.data(), upLeft.data(), upRight.data(), up, 1.0f);
        oversampleDown (upLeft.data(), upRight.data(), outLeft.data(), outRight.data(), down, 1.0f);
        for (float v : upLeft)
            ASSERT_TRUE (v == 0.0f || std::fpclassify (v) == FP_NORMAL) << block;
        for (float v : outLeft)
            ASSERT_TRUE (v == 0.0f || std::fpclassify (v) == FP_NORMAL) << block;
        // The impulse sounds in the first block only; the other 199 blocks are pure decay.
        in[0] = 0.0f;
    }
    EXPECT_EQ (up.channel[0].y1, 0.0f);
    EXPECT_EQ (down.channel[0].p, 0.0f);
}
} // namespace
