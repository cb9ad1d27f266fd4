#pragma once

#include <cstddef>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL::test
{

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

} // namespace KORVANE_TAVIK_LOWBREL::test
