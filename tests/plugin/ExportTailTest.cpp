// What an export keeps after its last pattern: the sound that still rings,
// through pauses shorter than the silence window, up to a bound, faded only
// where the bound cuts it.

#include "plugin/QMXAudioExporter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
constexpr int kBlock = 32;
constexpr int kMax = 4000;
constexpr int kSilence = 500;
constexpr int kFade = 100;

struct Fed
{
    int blocks = 0;
    int written = 0;
    std::vector<float> left;
};

/** Feeds blocks of `signal` (frame -> value) until the tail says it is
    over, then writes it to a 16-bit WAV in memory. */
Fed feed (const std::function<float (int)>& signal)
{
    ExportTail tail (kMax, kSilence, kFade);
    juce::AudioBuffer<float> block (4, kBlock);
    Fed fed;
    bool more = true;
    for (int frame = 0; more && fed.blocks < 10000; frame += kBlock)
    {
        for (int i = 0; i < kBlock; ++i)
        {
            block.setSample (0, i, signal (frame + i));
            block.setSample (1, i, -signal (frame + i));
            block.setSample (2, i, 0.9f);   // aux outputs are not the file's
            block.setSample (3, i, 0.9f);
        }
        more = tail.add (block, kBlock);
        ++fed.blocks;
    }
    auto* stream = new juce::MemoryOutputStream();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream, 44100.0, 2, 16, {}, 0));
    EXPECT_NE (writer, nullptr);
    EXPECT_TRUE (tail.writeTo (*writer));
    fed.written = tail.getFramesToWrite();
    for (int i = 0; i < fed.written; ++i)
        fed.left.push_back (tail.getFrames().getSample (0, i));
    return fed;
}
} // namespace

TEST (ExportTail, ARingingSoundIsKeptToItsLastAudibleFrameAndNotFaded)
{
    // A decay that falls below a 16-bit step after about 1,000 frames.
    const auto decay = [] (int f) { return 0.5f * std::exp (-static_cast<float> (f) / 100.0f); };
    const Fed fed = feed (decay);
    int lastAudible = 0;
    for (int f = 0; f < kMax; ++f)
        if (decay (f) >= ExportTail::kAudible)
            lastAudible = f + 1;
    EXPECT_EQ (fed.written, lastAudible);
    EXPECT_LT (fed.blocks * kBlock, lastAudible + kSilence + kBlock) << "rendering stops once the silence has lasted";
    for (int f = 0; f < fed.written; ++f)
        ASSERT_EQ (fed.left[static_cast<size_t> (f)], decay (f)) << f;
}

TEST (ExportTail, APauseShorterThanTheSilenceWindowKeepsWhatFollowsIt)
{
    // An echo 400 frames after the first sound ends.
    const auto echoes = [] (int f) { return f < 300 || (f >= 700 && f < 800) ? 0.25f : 0.0f; };
    EXPECT_EQ (feed (echoes).written, 800);
    // A pause longer than the window ends the tail before a late sound.
    const auto late = [] (int f) { return f < 300 || (f >= 900 && f < 1000) ? 0.25f : 0.0f; };
    EXPECT_EQ (feed (late).written, 300);
}

TEST (ExportTail, SilenceFromTheStartAddsNothing)
{
    const Fed fed = feed ([] (int) { return 0.0f; });
    EXPECT_EQ (fed.written, 0);
    EXPECT_LE (fed.blocks * kBlock, kSilence + kBlock);
}

TEST (ExportTail, ASoundStillRingingAtTheBoundIsFadedOverItsLastFramesOnly)
{
    const Fed fed = feed ([] (int) { return 0.5f; });
    ASSERT_EQ (fed.written, kMax);
    EXPECT_EQ (fed.left[kMax - kFade - 1], 0.5f) << "untouched before the fade";
    EXPECT_LT (fed.left[kMax - kFade / 2], 0.3f);
    EXPECT_LT (std::abs (fed.left[kMax - 1]), 0.01f) << "no click at the end";
}
