/*
 * Turns sample data into root-mean-square levels: blockLevels cuts the channels into blocks and
 * asks blockLevel for each block's value.
 */
#include "gui/browser/QMXWaveformLevel.h"

#include <algorithm>
#include <cmath>

namespace KORVANE_TAVIK_LOWBREL
{

float QMXWaveformLevel::blockLevel (const float* samples, int count) noexcept
{
    // A level of nothing is silence, not a division by zero.
    if (samples == nullptr || count < 1)
        return 0.0f;
    double sum = 0.0;
    for (int i = 0; i < count; ++i)
    {
        const float square = samples[i] * samples[i];
        sum += (double) square;
    }
    return std::sqrt ((float) sum / (float) count);
}

std::vector<float> QMXWaveformLevel::blockLevels (const float* left, const float* right, int frames, int blockSize)
{
    std::vector<float> levels;
    if (left == nullptr || frames < 1 || blockSize < 1)
        return levels;
    // Rounds up so a short last block is counted: 1000 frames at 256 give 1255 / 256 = 4 levels,
    // the last over 232 frames.
    levels.reserve ((size_t) ((frames + blockSize - 1) / blockSize));
    for (int start = 0; start < frames; start += blockSize)
    {
        const int count = std::min (blockSize, frames - start);
        float level = blockLevel (left + start, count);
        // The two levels are averaged, not the squares: 0.6 and 0.2 give 0.4.
        if (right != nullptr)
            level = (level + blockLevel (right + start, count)) * 0.5f;
        levels.push_back (level);
    }
    return levels;
}

} // namespace KORVANE_TAVIK_LOWBREL
