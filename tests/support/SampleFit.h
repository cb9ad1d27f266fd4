#pragma once

// How much of a rendered output a sound file explains: the least-squares
// gain of the file's samples in the output, and the share of the output's
// energy the scaled file leaves unexplained.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace test_support
{

struct SampleFit
{
    double gain = 0.0;
    double residual = 1.0;   // share of the output's energy the scaled file does not explain
};

/** Least-squares gain of `file` [fileFrom, + count) in `out` [outFrom, + count). */
inline SampleFit fitGain (const std::vector<float>& out, size_t outFrom, const std::vector<float>& file,
                          size_t fileFrom, size_t count)
{
    double of = 0.0, ff = 0.0, oo = 0.0;
    for (size_t i = 0; i < count && outFrom + i < out.size() && fileFrom + i < file.size(); ++i)
    {
        const double o = out[outFrom + i], f = file[fileFrom + i];
        of += o * f;
        ff += f * f;
        oo += o * o;
    }
    SampleFit result;
    if (ff <= 0.0 || oo <= 0.0)
        return result;
    result.gain = of / ff;
    result.residual = std::max (0.0, oo - of * of / ff) / oo;
    return result;
}

} // namespace test_support
