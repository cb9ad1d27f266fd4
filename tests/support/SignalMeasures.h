#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <utility>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL::test
{

/** The amplitude of hz in x over [from, from + count) at `rate`, through a
    Hann window (the other tones leak nothing measurable into it). */
inline double toneAmplitude (const std::vector<float>& x, size_t from, size_t count, double hz, double rate)
{
    constexpr double twoPi = 6.283185307179586;
    double re = 0.0, im = 0.0, weights = 0.0;
    for (size_t i = 0; i < count; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (twoPi * static_cast<double> (i) / static_cast<double> (count));
        const double phase = twoPi * hz * static_cast<double> (from + i) / rate;
        const double v = static_cast<double> (x[from + i]);
        re += w * v * std::cos (phase);
        im += w * v * std::sin (phase);
        weights += w;
    }
    return 2.0 * std::sqrt (re * re + im * im) / weights;
}

/** The frequency of a periodic signal from its rising zero crossings
    (about its mean, interpolated between samples), from sample `skip` on;
    0 when fewer than two crossings are found. */
inline double zeroCrossingHz (const std::vector<float>& x, size_t skip, double rate)
{
    std::vector<double> crossings;
    double mean = 0.0;
    for (size_t i = skip; i < x.size(); ++i)
        mean += static_cast<double> (x[i]);
    mean /= static_cast<double> (x.size() - skip);
    for (size_t i = skip + 1; i < x.size(); ++i)
    {
        const double a = static_cast<double> (x[i - 1]) - mean;
        const double b = static_cast<double> (x[i]) - mean;
        if (a < 0.0 && b >= 0.0)
            crossings.push_back (static_cast<double> (i - 1) - a / (b - a));
    }
    if (crossings.size() < 2)
        return 0.0;
    return rate * static_cast<double> (crossings.size() - 1) / (crossings.back() - crossings.front());
}

/** In-place radix-2 transform; the size must be a power of two. */
inline void fftInPlace (std::vector<std::complex<double>>& a)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap (a[i], a[j]);
    }
    const double pi = std::acos (-1.0);
    for (size_t length = 2; length <= n; length <<= 1)
    {
        const std::complex<double> step (std::cos (-2.0 * pi / static_cast<double> (length)),
                                         std::sin (-2.0 * pi / static_cast<double> (length)));
        for (size_t start = 0; start < n; start += length)
        {
            std::complex<double> w (1.0, 0.0);
            for (size_t k = 0; k < length / 2; ++k)
            {
                const auto u = a[start + k], v = a[start + k + length / 2] * w;
                a[start + k] = u + v;
                a[start + k + length / 2] = u - v;
                w *= step;
            }
        }
    }
}

/** The spectral centroid in Hz (magnitude-weighted mean frequency) of each
    Hann-windowed frame of `size` samples (a power of two), `hop` apart; 0
    for a silent frame. */
inline std::vector<double> spectralCentroids (const std::vector<float>& x, size_t size, size_t hop, double rate)
{
    std::vector<double> out;
    const double pi = std::acos (-1.0);
    std::vector<std::complex<double>> frame (size);
    for (size_t from = 0; from + size <= x.size(); from += hop)
    {
        for (size_t i = 0; i < size; ++i)
        {
            const double hann = 0.5 - 0.5 * std::cos (2.0 * pi * static_cast<double> (i) / static_cast<double> (size));
            frame[i] = { hann * static_cast<double> (x[from + i]), 0.0 };
        }
        fftInPlace (frame);
        double weighted = 0.0, total = 0.0;
        for (size_t k = 1; k < size / 2; ++k)
        {
            const double magnitude = std::abs (frame[k]);
            weighted += magnitude * static_cast<double> (k) * rate / static_cast<double> (size);
            total += magnitude;
        }
        out.push_back (total > 1e-9 ? weighted / total : 0.0);
    }
    return out;
}

} // namespace KORVANE_TAVIK_LOWBREL::test
