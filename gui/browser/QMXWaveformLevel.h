#pragma once

#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

/** How the waveform view reduces a sample file to one level per block. */
namespace QMXWaveformLevel
{
    /** The root mean square of count samples: squares in single precision,
        summed in double, the mean taken in single. 0 for no samples. */
    float blockLevel (const float* samples, int count) noexcept;

    /** One level per block of blockSize frames (the last block shorter): the
        left channel's, or the mean of both channels' when right is given.
        Empty for no frames or a block size below 1. */
    std::vector<float> blockLevels (const float* left, const float* right, int frames, int blockSize);
} // namespace QMXWaveformLevel

} // namespace KORVANE_TAVIK_LOWBREL
