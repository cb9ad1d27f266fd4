// A WAV file played by a sample program through the built .so as a host
// drives it: the plug-in's sample loader reads the file on its own thread
// and the note brings the file's own samples to the main outputs.

#include "RawVstHost.h"

#include "support/TempSettings.h"
#include "support/SampleFit.h"
#include "support/TestWav.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr double kRate = 44100.0;
constexpr int kBlock = 256;
constexpr int kFileFrames = 44100;

/** A stereo 16-bit WAV with different tones on its channels (left 440 Hz,
    right 1,250 Hz with a touch of its octave), so each output shows which
    channel it carries. Returns the channels as the file stores them. */
std::vector<std::vector<float>> writeTestWav (const juce::File& file)
{
    std::vector<std::vector<float>> channels (2, std::vector<float> (kFileFrames));
    const double pi2 = 2.0 * juce::MathConstants<double>::pi;
    const auto wav = stereo16Wav (44100, kFileFrames, [&] (int i, int& left, int& right) {
        const double t = i / 44100.0;
        left = static_cast<int> (std::lround (12000.0 * std::sin (pi2 * 440.0 * t)));
        right = static_cast<int> (std::lround (9000.0 * std::sin (pi2 * 1250.0 * t) + 3000.0 * std::sin (pi2 * 2500.0 * t)));
        channels[0][static_cast<size_t> (i)] = static_cast<float> (left) / 32768.0f;
        channels[1][static_cast<size_t> (i)] = static_cast<float> (right) / 32768.0f;
    });
    EXPECT_TRUE (file.replaceWithData (wav.getData(), wav.getSize()));
    return channels;
}

using Fit = test_support::SampleFit;

Fit fit (const std::vector<float>& out, size_t outFrom, const std::vector<float>& file, size_t fileFrom, size_t count)
{
    return test_support::fitGain (out, outFrom, file, fileFrom, count);
}
} // namespace

TEST (RawHostSample, ANoteOnTrackOnePlaysTheLoadedFilesOwnSamplesOnTheMainPair)
{
    TempSettings temp;
    const auto wav = temp.root().getChildFile ("tone.wav");
    const auto file = writeTestWav (wav);

    std::string error;
    auto lib = rawvst::Library::load (QMX_VST_PATH, error);
    ASSERT_NE (lib, nullptr) << error;
    ::setenv ("QMX_TEST_PROJECT", "sample", 1);
    ::setenv ("QMX_TEST_SAMPLE", wav.getFullPathName().toRawUTF8(), 1);
    auto instance = rawvst::Instance::open (lib, kRate, kBlock, rawvst::Transport {}, error);
    ::unsetenv ("QMX_TEST_PROJECT");
    ::unsetenv ("QMX_TEST_SAMPLE");
    ASSERT_NE (instance, nullptr) << error;

    // The file loads on the plug-in's loader thread, which a fast offline
    // render outruns: the note is played again, after a pause in wall time,
    // until it sounds from its start (a load that lands while the key is
    // held sounds from the middle of the note). It is held for the render.
    std::vector<float> out[2];
    auto firstSounding = [&] {
        size_t at = 0;
        while (at < out[0].size() && out[0][at] == 0.0f && out[1][at] == 0.0f)
            ++at;
        return at;
    };
    size_t onset = 0;
    bool sounding = false;
    for (int attempt = 0; attempt < 100 && ! sounding; ++attempt)
    {
        out[0].clear();
        out[1].clear();
        instance->queueMidi (0, 0x90, 60, 127);
        for (int block = 0; block < 160; ++block)
        {
            instance->process (kBlock);
            for (int c = 0; c < 2; ++c)
                out[c].insert (out[c].end(), instance->output (c), instance->output (c) + kBlock);
        }
        onset = firstSounding();
        // The note sounds in its own block once the file is there.
        sounding = onset < size_t (kBlock);
        if (! sounding)
        {
            instance->queueMidi (0, 0x80, 60, 0);
            for (int block = 0; block < 20; ++block)
                instance->process (kBlock);
            juce::Thread::sleep (100);
        }
    }
    ASSERT_TRUE (sounding) << "the file never sounded from the note's start";

    // The voice starts at its block's first frame and the envelope at the
    // note's own frame, and the program's file comes out behind its first
    // response: the file may lead or trail what is first heard by up to a
    // block and a half; the kit colours the phase a little. Both channels
    // take one path, so they share the lag that fits the right channel
    // best (file frame = output frame - onset + lag - kTrail): its tone and
    // octave fit at one lag only, where the left's pure tone would fit
    // upside down half a period away as well. Each output channel is then
    // fitted to its own file channel window by window past the envelope's
    // attack.
    constexpr size_t kTrail = 48;
    // Of a pure tone a lag half a period off fits as well inverted: only
    // fits of the file's own polarity count.
    auto bestLag = [&] (int channel, size_t at) {
        size_t best = 0;
        double bestResidual = 2.0;
        for (size_t lag = 0; lag <= 2 * kTrail; ++lag)
            if (const Fit f = fit (out[channel], at, file[channel], at - onset + lag - kTrail, 1024);
                f.gain > 0.0 && f.residual < bestResidual)
            {
                best = lag;
                bestResidual = f.residual;
            }
        return best;
    };
    const size_t shared = bestLag (1, onset + 4096);
    const size_t lag[2] = { shared, shared };

    constexpr size_t kWindow = 1024;
    for (size_t at = onset + 4096; at + kWindow < onset + 30000; at += 2 * kWindow)
    {
        const size_t fileAt = at - onset - kTrail;
        const Fit left = fit (out[0], at, file[0], fileAt + lag[0], kWindow);
        const Fit right = fit (out[1], at, file[1], fileAt + lag[1], kWindow);
        EXPECT_GT (left.gain, 0.05) << "at file frame " << fileAt;
        EXPECT_NEAR (right.gain, left.gain, 0.1 * left.gain) << "the pan law is symmetric; at file frame " << fileAt;
        EXPECT_LT (left.residual, 2e-3) << "left at file frame " << fileAt;
        EXPECT_LT (right.residual, 2e-3) << "right at file frame " << fileAt;
        // Neither channel carries the other: panned hard to each side.
        EXPECT_LT (std::abs (fit (out[0], at, file[1], fileAt + lag[0], kWindow).gain), 0.01);
        EXPECT_LT (std::abs (fit (out[1], at, file[0], fileAt + lag[1], kWindow).gain), 0.01);
    }
    // Still the same alignment at the end: the file plays at its own rate.
    EXPECT_EQ (bestLag (1, onset + 30000), shared);
}
