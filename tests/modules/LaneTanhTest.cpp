// The ladders' four-lane saturator against tanh itself.

#include "modules/filters/LaneTanh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace KORVANE_TAVIK_LOWBREL
{
namespace
{
// Compares the bit patterns because == takes 0.0f and -0.0f for equal, and a lost sign must show.
bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof a) == 0;
}
} // namespace

TEST (LaneTanh, IsTanhCorrectlyRoundedAcrossTheRangeInEveryLane)
{
    // Every 997th float from 1e-6 to 12 and its negative (both branches,
    // the switch at 1/16 and the saturation), each in another lane in turn.
    int lane = 0;
    int checked = 0;
    float first = 1.0e-6f, last = 12.0f;
    uint32_t from, to;
    std::memcpy (&from, &first, sizeof from);
    std::memcpy (&to, &last, sizeof to);
    // Counting up the bit pattern of a positive float walks through the floats in order, with as
    // many steps in each octave. From 1e-6 to 12 that is about 197,000 magnitudes.
    for (uint32_t bits = from; bits <= to; bits += 997)
    {
        float magnitude;
        std::memcpy (&magnitude, &bits, sizeof magnitude);
        for (const float x : { magnitude, -magnitude })
        {
            // The three other lanes hold 0.5, so a value that leaks from lane at into a neighbour
            // changes a known result.
            FloatLanes in = { 0.5f, 0.5f, 0.5f, 0.5f };
            const int at = lane++ & 3;
            in[at] = x;
            const FloatLanes out = tanhLanes (in);
            // The reference is taken in double and rounded once to float, which is what the lanes
            // must match.
            const float expected = static_cast<float> (std::tanh (static_cast<double> (x)));
            ASSERT_TRUE (sameBits (out[at], expected)) << "tanh (" << x << ") gave " << out[at];
            for (int other = 0; other < 4; ++other)
            {
                if (other != at)
                {
                    ASSERT_EQ (out[other], static_cast<float> (std::tanh (0.5)));
                }
            }
            ++checked;
        }
    }
    EXPECT_GT (checked, 100000);
}

TEST (LaneTanh, QuietLanesTakeTheSeriesTheWholeFormWouldSelect)
{
    // Every lane below 1/16, or a pair with one value at or above it: each
    // lane is what the whole form gives, bit for bit.
    const float below = std::nextafter (0.0625f, 0.0f);
    // The values around the switch: 1/16 itself, the largest float under it, both signs, two
    // larger values and a NaN.
    const float edges[] = { 0.0625f, -0.0625f, below, -below, 0.5f, -3.0f, std::nanf ("") };
    int checked = 0;
    float first = 1.0e-30f;
    uint32_t from, to;
    std::memcpy (&from, &first, sizeof from);
    std::memcpy (&to, &below, sizeof to);
    for (uint32_t bits = from; bits <= to; bits += 4099)
    {
        float x;
        std::memcpy (&x, &bits, sizeof x);
        const float edge = edges[checked % 7];
        // The first vector keeps its four lanes below 1/16. The second puts the edge beside x,
        // while the other pair stays small.
        const FloatLanes in[] = { { x, -x, 0.5f * x, -0.25f * x }, { x, edge, -x, 0.0f } };
        for (const FloatLanes& lanes : in)
        {
            const FloatLanes out = tanhLanes (lanes);
            const DoublePair whole[2] = { tanhPair (DoublePair { lanes[0], lanes[1] }),
                                          tanhPair (DoublePair { lanes[2], lanes[3] }) };
            for (int lane = 0; lane < 4; ++lane)
            {
                // Lane 3 is whole[1][1], the second value of the second pair.
                const float expected = static_cast<float> (whole[lane / 2][lane % 2]);
                // A NaN need not keep its payload, so two NaNs count as equal.
                ASSERT_TRUE (sameBits (out[lane], expected) || (std::isnan (expected) && std::isnan (out[lane])))
                    << "tanh (" << lanes[lane] << ") gave " << out[lane] << ", the whole form " << expected;
            }
        }
        ++checked;
    }
    EXPECT_GT (checked, 100000);
}

TEST (LaneTanh, KeepsSignedZerosTinyValuesNaNAndSaturatesInfinities)
{
    const float inf = std::numeric_limits<float>::infinity();
    const FloatLanes out = tanhLanes (FloatLanes { -0.0f, 1.0e-30f, inf, -inf });
    EXPECT_TRUE (sameBits (out[0], -0.0f));
    // The next term of the series, x cubed over 3, is near 1e-91 here, far below the last bit of
    // x.
    EXPECT_EQ (out[1], 1.0e-30f);
    EXPECT_EQ (out[2], 1.0f);
    EXPECT_EQ (out[3], -1.0f);
    // The NaN sits beside ordinary lanes, which must still give their own results.
    const FloatLanes nan = tanhLanes (FloatLanes { std::nanf (""), 0.0f, 1.0e30f, -20.0f });
    EXPECT_TRUE (std::isnan (nan[0]));
    EXPECT_TRUE (sameBits (nan[1], 0.0f));
    EXPECT_EQ (nan[2], 1.0f);
    EXPECT_EQ (nan[3], -1.0f);
}

} // namespace KORVANE_TAVIK_LOWBREL
