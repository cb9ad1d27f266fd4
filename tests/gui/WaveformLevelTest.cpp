// The waveform view's level of a block of samples, and its levels of a
// whole file: blocks of the block size, the last one shorter, a stereo
// file's two channels averaged.

#include "gui/browser/QMXWaveformLevel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

TEST (WaveformLevel, ABlocksLevelIsItsRootMeanSquare)
{
    struct Case
    {
        std::vector<float> samples;
        float level;
    };
    const Case cases[] = {
        { { 0.5f, 0.5f, 0.5f, 0.5f }, 0.5f },
        { { 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f }, 1.0f },
        { { -0.25f }, 0.25f },
        { { 0.3f, -0.4f }, std::sqrt (0.125f) },
        { { 0.0f, 0.0f, 0.0f }, 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (QMXWaveformLevel::blockLevel (c.samples.data(), (int) c.samples.size()), c.level)
            << c.samples.size() << " samples";

    // Many small samples: the sum is kept in double, so none is lost.
    std::vector<float> quiet (1 << 20, 1.0e-3f);
    quiet[0] = 1.0f;
    const double expected = std::sqrt ((1.0 + (double) (quiet.size() - 1) * 1.0e-6) / (double) quiet.size());
    EXPECT_NEAR (QMXWaveformLevel::blockLevel (quiet.data(), (int) quiet.size()), expected, expected * 1.0e-4);
}

TEST (WaveformLevel, NoSamplesAreSilenceNotADivisionByZero)
{
    const float one = 0.7f;
    EXPECT_EQ (QMXWaveformLevel::blockLevel (&one, 0), 0.0f);
    EXPECT_EQ (QMXWaveformLevel::blockLevel (nullptr, 4), 0.0f);
    EXPECT_TRUE (QMXWaveformLevel::blockLevels (&one, nullptr, 1, 0).empty());
    EXPECT_TRUE (QMXWaveformLevel::blockLevels (&one, nullptr, 0, 64).empty());
}

TEST (WaveformLevel, AFilesLevelsGoBlockByBlockTheLastShorterAndStereoAveraged)
{
    // Ten frames in blocks of four: 4, 4 and 2.
    const std::vector<float> left { 1, -1, 1, -1, 0.5f, 0.5f, 0.5f, 0.5f, 0.2f, -0.2f };
    const std::vector<float> right { 0, 0, 0, 0, 0.5f, -0.5f, 0.5f, -0.5f, 0.4f, 0.4f };
    const auto mono = QMXWaveformLevel::blockLevels (left.data(), nullptr, 10, 4);
    ASSERT_EQ (mono.size(), 3u);
    EXPECT_FLOAT_EQ (mono[0], 1.0f);
    EXPECT_FLOAT_EQ (mono[1], 0.5f);
    EXPECT_FLOAT_EQ (mono[2], 0.2f);
    const auto stereo = QMXWaveformLevel::blockLevels (left.data(), right.data(), 10, 4);
    ASSERT_EQ (stereo.size(), 3u);
    EXPECT_FLOAT_EQ (stereo[0], 0.5f);
    EXPECT_FLOAT_EQ (stereo[1], 0.5f);
    EXPECT_FLOAT_EQ (stereo[2], 0.3f);
}
