#pragma once

// Loudness measures of a rendered stereo mix, as a mastering engineer reads
// them: integrated loudness (K-weighted, gated, in LUFS), true peak (4x
// oversampled) and the correlation of the two channels.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL::test
{

namespace loudness_detail
{
struct Biquad
{
    double b0, b1, b2, a1, a2;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    double operator() (double x)
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

/** The K-weighting's two stages at `rate`: a high shelf near 1.7 kHz and a
    high-pass near 38 Hz, from their analog prototypes. */
inline void kWeighting (double rate, Biquad& shelf, Biquad& highPass)
{
    const double pi = 3.14159265358979323846;
    {
        const double f0 = 1681.974450955533, gainDb = 3.999843853973347, q = 0.7071752369554196;
        const double k = std::tan (pi * f0 / rate);
        const double vh = std::pow (10.0, gainDb / 20.0), vb = std::pow (vh, 0.4996667741545416);
        const double a0 = 1.0 + k / q + k * k;
        shelf = { (vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
                  2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0 };
    }
    {
        const double f0 = 38.13547087602444, q = 0.5003270373238773;
        const double k = std::tan (pi * f0 / rate);
        const double a0 = 1.0 + k / q + k * k;
        highPass = { 1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0 };
    }
}

inline double lufsOf (double power) { return -0.691 + 10.0 * std::log10 (std::max (power, 1e-20)); }
} // namespace loudness_detail

/** Integrated loudness of a stereo pair in LUFS: 400 ms blocks every 100 ms,
    gated at -70 LUFS and 10 LU under the ungated mean. -200 for silence. */
inline double integratedLufs (const std::vector<float>& left, const std::vector<float>& right, double rate)
{
    using namespace loudness_detail;
    const size_t n = std::min (left.size(), right.size());
    std::vector<double> squares (n, 0.0);
    for (const auto* channel : { &left, &right })
    {
        Biquad shelf {}, highPass {};
        kWeighting (rate, shelf, highPass);
        for (size_t i = 0; i < n; ++i)
        {
            const double y = highPass (shelf (static_cast<double> ((*channel)[i])));
            squares[i] += y * y;
        }
    }
    const auto block = static_cast<size_t> (0.4 * rate), hop = static_cast<size_t> (0.1 * rate);
    std::vector<double> powers;
    for (size_t start = 0; start + block <= n; start += hop)
    {
        double sum = 0.0;
        for (size_t i = start; i < start + block; ++i)
            sum += squares[i];
        powers.push_back (sum / static_cast<double> (block));
    }
    const auto gatedMean = [&powers] (double gate) {
        double sum = 0.0;
        size_t count = 0;
        for (double p : powers)
            if (lufsOf (p) > gate)
            {
                sum += p;
                ++count;
            }
        return count > 0 ? sum / static_cast<double> (count) : 0.0;
    };
    const double ungated = gatedMean (-70.0);
    if (ungated <= 0.0)
        return -200.0;
    return lufsOf (gatedMean (lufsOf (ungated) - 10.0));
}

/** The true peak of a channel in dBFS: its samples and three points
    between each pair, interpolated by a windowed sinc (4x oversampling). */
inline double truePeakDb (const std::vector<float>& x)
{
    const double pi = 3.14159265358979323846;
    constexpr int kHalf = 16;
    double kernel[3][2 * kHalf] {};
    for (int phase = 1; phase <= 3; ++phase)
        for (int k = -kHalf + 1; k <= kHalf; ++k)
        {
            const double t = k - phase / 4.0;
            const double window = 0.5 + 0.5 * std::cos (pi * t / (kHalf + 0.5));
            kernel[phase - 1][k + kHalf - 1] = std::sin (pi * t) / (pi * t) * window;
        }
    double peak = 0.0;
    const auto n = static_cast<long> (x.size());
    for (long i = 0; i < n; ++i)
    {
        peak = std::max (peak, std::abs (static_cast<double> (x[static_cast<size_t> (i)])));
        for (int phase = 0; phase < 3; ++phase)
        {
            double sum = 0.0;
            for (int k = -kHalf + 1; k <= kHalf; ++k)
                if (const long j = i + k; j >= 0 && j < n)
                    sum += kernel[phase][k + kHalf - 1] * static_cast<double> (x[static_cast<size_t> (j)]);
            peak = std::max (peak, std::abs (sum));
        }
    }
    return 20.0 * std::log10 (std::max (peak, 1e-12));
}

/** The correlation of the two channels: 1 for mono, 0 for unrelated. */
inline double channelCorrelation (const std::vector<float>& left, const std::vector<float>& right)
{
    double lr = 0.0, ll = 0.0, rr = 0.0;
    for (size_t i = 0; i < std::min (left.size(), right.size()); ++i)
    {
        const auto l = static_cast<double> (left[i]), r = static_cast<double> (right[i]);
        lr += l * r;
        ll += l * l;
        rr += r * r;
    }
    return ll > 0.0 && rr > 0.0 ? lr / std::sqrt (ll * rr) : 1.0;
}

} // namespace KORVANE_TAVIK_LOWBREL::test
