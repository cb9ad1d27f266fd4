// The render comparison: what it calls bit-identical, how it measures a
// difference, and that it refuses files it cannot compare.

#include "WavCompare.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
/** A temporary folder removed at the end of the test. */
struct Folder
{
    Folder() { dir.createDirectory(); }
    ~Folder() { dir.deleteRecursively(); }
    juce::File dir = juce::File::createTempFile ("wavcompare");
};

/** A 32-bit float WAV of a sine, with one sample moved by delta. */
juce::File writeRender (const juce::File& file, int channels, int frames, int movedFrame = -1, float delta = 0.0f,
                        double rate = 44100.0)
{
    juce::AudioBuffer<float> buffer (channels, frames);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            buffer.setSample (c, i, 0.5f * std::sin (0.01f * static_cast<float> (i + 7 * c)));
    if (movedFrame >= 0)
        buffer.setSample (channels - 1, movedFrame, buffer.getSample (channels - 1, movedFrame) + delta);
    juce::WavAudioFormat format;
    file.deleteFile();
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (
        file.createOutputStream().release(), rate, static_cast<unsigned int> (channels), 32, {}, 0));
    writer->writeFromAudioSampleBuffer (buffer, 0, frames);
    return file;
}
} // namespace

TEST (RenderComparison, IdenticalRendersAreBitIdentical)
{
    Folder folder;
    // Longer than one read chunk, so the second chunk is compared too.
    const auto a = writeRender (folder.dir.getChildFile ("a.wav"), 2, 70000);
    const auto b = writeRender (folder.dir.getChildFile ("b.wav"), 2, 70000);
    const auto result = wavcompare::compareWavFiles (a, b);
    EXPECT_TRUE (result.error.empty()) << result.error;
    EXPECT_TRUE (result.bitIdentical);
    EXPECT_EQ (result.largestDifferenceDb, -std::numeric_limits<double>::infinity());
}

TEST (RenderComparison, ReportsTheLargestDifferenceInDecibelsAndWhereItIs)
{
    Folder folder;
    const auto a = writeRender (folder.dir.getChildFile ("a.wav"), 2, 70000);
    struct Case
    {
        int frame;
        float delta;
        double db;
    };
    // A difference in the second read chunk, one of -120 dB and one far below it.
    for (const Case c : { Case { 69999, 0.25f, -12.04 }, Case { 123, 1.0e-6f, -120.0 }, Case { 5, 1.0e-7f, -140.0 } })
    {
        const auto b = writeRender (folder.dir.getChildFile ("b.wav"), 2, 70000, c.frame, c.delta);
        const auto result = wavcompare::compareWavFiles (a, b);
        EXPECT_FALSE (result.bitIdentical);
        EXPECT_EQ (result.frame, c.frame);
        EXPECT_EQ (result.channel, 1);
        // The float sum rounds the delta by up to half a unit of the sample.
        EXPECT_NEAR (result.largestDifferenceDb, c.db, 1.0) << c.frame;
    }
}

TEST (RenderComparison, RefusesFilesOfAnotherShapeOrUnreadable)
{
    Folder folder;
    const auto a = writeRender (folder.dir.getChildFile ("a.wav"), 2, 1000);
    const auto shorter = writeRender (folder.dir.getChildFile ("short.wav"), 2, 999);
    const auto mono = writeRender (folder.dir.getChildFile ("mono.wav"), 1, 1000);
    const auto otherRate = writeRender (folder.dir.getChildFile ("rate.wav"), 2, 1000, -1, 0.0f, 48000.0);
    const auto text = folder.dir.getChildFile ("text.wav");
    text.replaceWithText ("not a wave file");
    for (const auto& other : { shorter, mono, otherRate, text, folder.dir.getChildFile ("missing.wav") })
    {
        const auto result = wavcompare::compareWavFiles (a, other);
        EXPECT_FALSE (result.error.empty()) << other.getFileName();
        EXPECT_FALSE (result.bitIdentical) << other.getFileName();
    }
}
