/*
 * Changes the sample rate of one channel with a windowed-sinc filter worked out once, in the
 * constructor, as a table of kernels for 512 fractions of an input frame. Each output frame finds
 * its time in the input, weighs the input frames around it with the two nearest kernels and blends
 * the two results. Converting only reads the table, so one object can serve several channels of
 * the same rates.
 */
#include "library/SampleRateConverter.h"

#include <algorithm>
#include <cmath>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
    constexpr double kPi = 3.14159265358979323846;
    constexpr double kTopOfPassBand = 20000.0;
    constexpr double kPassBandShare = 0.95;
    constexpr double kStopBandDecibels = 100.0;

    /** The zeroth-order modified Bessel function, by its series. */
    double besselI0 (double x)
    {
        // Each term is the one before times q / k², so no factorial is needed; the sum ends once a
        // term is too small to change it.
        double sum = 1.0, term = 1.0;
        const double q = 0.25 * x * x;
        for (int k = 1; k < 64 && term > 1e-17 * sum; ++k)
        {
            term *= q / (static_cast<double> (k) * static_cast<double> (k));
            sum += term;
        }
        return sum;
    }
}

SampleRateConverter::SampleRateConverter (double inRate, double outRate)
    : mStep (inRate / outRate)
{
    // The lower of the two rates sets the limit, so going down in rate also removes what the
    // output could not hold.
    const double nyquist = 0.5 * std::min (inRate, outRate);
    const double pass = std::min (kTopOfPassBand, kPassBandShare * nyquist);
    const double width = nyquist - pass;
    // In input frames: the cut-off halfway across the transition, and the
    // Kaiser length the transition and the stop band ask for.
    const double cutoff = 0.5 * (pass + nyquist) / inRate;
    const double beta = 0.1102 * (kStopBandDecibels - 8.7);
    const double length = (kStopBandDecibels - 7.95) / (2.285 * 2.0 * kPi * width / inRate);
    // From 48000 to 44100 the pass band ends at 20000 and the transition is 2050 wide: the length
    // is about 150.1, so 76 taps each side and 152 in all.
    mHalf = std::max (2, static_cast<int> (std::ceil (0.5 * length)));
    mTaps = 2 * mHalf;

    const double norm = besselI0 (beta);
    // The extra row, for fraction 1, gives the last phase a following row to blend with.
    mTable.resize (static_cast<size_t> (kPhases + 1) * static_cast<size_t> (mTaps));
    for (int p = 0; p <= kPhases; ++p)
    {
        const double fraction = static_cast<double> (p) / kPhases;
        for (int t = 0; t < mTaps; ++t)
        {
            // Tap t reads input frame floor(x) + t - half + 1: at distance d.
            const double d = fraction - static_cast<double> (t - mHalf + 1);
            const double r = d / static_cast<double> (mHalf);
            // Past the window's edge the root would be of a negative number, so the weight is 0
            // there.
            const double window = std::abs (r) >= 1.0 ? 0.0 : besselI0 (beta * std::sqrt (1.0 - r * r)) / norm;
            const double a = 2.0 * cutoff * d;
            const double sinc = std::abs (a) < 1e-12 ? 1.0 : std::sin (kPi * a) / (kPi * a);
            mTable[static_cast<size_t> (p) * static_cast<size_t> (mTaps) + static_cast<size_t> (t)]
                = static_cast<float> (2.0 * cutoff * sinc * window);
        }
    }
}

void SampleRateConverter::convert (const float* in, int inFrames, float* out, int outFrames) const
{
    for (int j = 0; j < outFrames; ++j)
    {
        const double x = static_cast<double> (j) * mStep;
        const double whole = std::floor (x);
        const double phase = (x - whole) * kPhases;
        // Never the last row, so that row b below exists.
        const int p = std::min (static_cast<int> (phase), kPhases - 1);
        const auto w = static_cast<float> (phase - p);
        const float* a = mTable.data() + static_cast<size_t> (p) * static_cast<size_t> (mTaps);
        const float* b = a + mTaps;
        const int first = static_cast<int> (whole) - mHalf + 1;
        // Taps that fall before the first or past the last input frame are left out, which counts
        // them as silence. At 48000 to 44100, output frame 1 is at x = 1.088: first is -74, so the
        // taps start at 74.
        const int from = std::max (0, -first);
        const int to = std::min (mTaps, inFrames - first);
        // Eight partial sums: a single one would chain every tap's add.
        float sumA[8] = {}, sumB[8] = {};
        int t = from;
        for (; t + 8 <= to; t += 8)
            for (int k = 0; k < 8; ++k)
            {
                sumA[k] += in[first + t + k] * a[t + k];
                sumB[k] += in[first + t + k] * b[t + k];
            }
        for (; t < to; ++t)
        {
            sumA[0] += in[first + t] * a[t];
            sumB[0] += in[first + t] * b[t];
        }
        float totalA = 0.0f, totalB = 0.0f;
        for (int k = 0; k < 8; ++k)
        {
            totalA += sumA[k];
            totalB += sumB[k];
        }
        // In that example the phase is 45.28: row 45 plus 0.28 of the way to row 46.
        out[j] = totalA + w * (totalB - totalA);
    }
}

} // namespace KORVANE_TAVIK_LOWBREL
