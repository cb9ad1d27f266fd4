// How many frames an audio export writes for one pass over a pattern: its
// length in steps over its steps per beat, at the engine's tempo and rate,
// truncated to whole frames.

#include "plugin/QMXAudioProcessor.h"

#include <gtest/gtest.h>

using KORVANE_TAVIK_LOWBREL::QMXAudioProcessor;

TEST (ExportLength, APassLastsThePatternsStepsAtItsResolutionAndTempo)
{
    struct Case
    {
        int length;
        int resolution;
        float tempo;
        float rate;
        juce::int64 frames;
    };
    const Case cases[] = {
        { 16, 5, 120.0f, 44100.0f, 88200 },      // 4 a beat: one bar of two seconds
        { 64, 9, 120.0f, 44100.0f, 88200 },      // 16 a beat
        { 16, 2, 100.0f, 44100.0f, 282240 },     // 1.5 a beat: 6.4 s
        { 12, 4, 90.0f, 48000.0f, 128000 },      // 3 a beat: 8/3 s
        { 16, 0, 120.0f, 44100.0f, 705600 },     // half a step a beat: 16 s
        { 16, 10, 120.0f, 44100.0f, 11025 },     // 32 a beat
        { 16, 5, 133.0f, 44100.0f, 79578 },      // 1.8045... s, truncated
        { 0, 5, 120.0f, 44100.0f, 0 },
        { 16, 5, 0.0f, 44100.0f, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (QMXAudioProcessor::exportPassFrames (c.length, c.resolution, c.tempo, c.rate), c.frames)
            << c.length << " steps, resolution " << c.resolution << ", " << c.tempo << " BPM, " << c.rate << " Hz";
}
