#pragma once

// A raw VST host playing the built .so's sample test project: track 1 plays
// a WAV file of the test's own on its first layer, as a host drives it
// (velocity-127 notes on key 60, the track volume at its displayed 0 dB).

#include "RawVstHost.h"

#include "support/TempSettings.h"
#include "support/TestWav.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace raw_host_sample
{
inline constexpr int kBlock = 256;
inline constexpr int kMainVolume = 0;
inline constexpr int kTrackOneVolume = 39;
// The track volume's display: 114 x - 90 dB; 0.78947 shows 0 dB.
inline constexpr double kTrackZeroDb = 0.78947;

inline double decibels (double gain) { return 20.0 * std::log10 (std::max (gain, 1e-12)); }

/** A stereo 16-bit WAV at `rate`: a 1 kHz sine at `peakDb` dBFS on both
    channels for half a second. */
inline void writeSineWav (const juce::File& file, int rate, double peakDb)
{
    const double peak = std::pow (10.0, peakDb / 20.0);
    const auto wav = stereo16Wav (rate, rate / 2, [&] (int i, int& left, int& right) {
        left = right = static_cast<int> (std::lround (32767.0 * peak * std::sin (2.0 * M_PI * 1000.0 * i / rate)));
    });
    ASSERT_TRUE (file.replaceWithData (wav.getData(), wav.getSize()));
}

/** An instance playing the sample test project on track 1 at `rate`: a
    file of its own on the first layer (by default a 1 kHz sine at `fileDb`
    dBFS at the host's rate), the track volume at its displayed 0 dB; with
    `kitProgram` the track plays it through a kit's sample program. */
class SamplePlayer
{
public:
    SamplePlayer (double rate, double fileDb) : SamplePlayer (rate, [&] (const juce::File& wav) {
        writeSineWav (wav, static_cast<int> (rate), fileDb);
    }) {}

    SamplePlayer (double rate, const std::function<void (const juce::File&)>& writeFile, bool kitProgram = false)
        : mRate (rate)
    {
        const auto wav = mTemp.root().getChildFile ("tone.wav");
        writeFile (wav);
        std::string error;
        auto lib = rawvst::Library::load (QMX_VST_PATH, error);
        EXPECT_NE (lib, nullptr) << error;
        if (lib == nullptr)
            return;
        ::setenv ("QMX_TEST_PROJECT", "sample", 1);
        ::setenv ("QMX_TEST_SAMPLE", wav.getFullPathName().toRawUTF8(), 1);
        if (kitProgram)
            ::setenv ("QMX_TEST_SAMPLE_PROGRAM", "kit", 1);
        mInstance = rawvst::Instance::open (lib, rate, kBlock, rawvst::Transport {}, error);
        ::unsetenv ("QMX_TEST_PROJECT");
        ::unsetenv ("QMX_TEST_SAMPLE");
        ::unsetenv ("QMX_TEST_SAMPLE_PROGRAM");
        EXPECT_NE (mInstance, nullptr) << error;
        if (mInstance != nullptr)
            set (kTrackOneVolume, kTrackZeroDb);
    }

    bool isOpen() const { return mInstance != nullptr; }
    rawvst::Instance& instance() { return *mInstance; }

    /** Sets a host parameter and plays on until the engine's gain glides
        have arrived (a second of audio). */
    void set (int index, double value)
    {
        mInstance->setParameter (index, static_cast<float> (value));
        render (1.0);
    }

    /** The main pair over one velocity-127 note of `seconds`, from the
        note on. The file loads on the plug-in's own thread: the note is
        played again, after a pause in wall time, until it sounds. */
    struct Note
    {
        std::vector<float> side[2];
    };
    Note recordNote (double seconds)
    {
        for (int attempt = 0; attempt < 100; ++attempt)
        {
            Note note;
            mInstance->queueMidi (0, 0x90, 60, 127);
            for (int block = 0; block < blocksIn (seconds); ++block)
            {
                process (kBlock);
                for (int c = 0; c < 2; ++c)
                    note.side[c].insert (note.side[c].end(), mInstance->output (c), mInstance->output (c) + kBlock);
            }
            mInstance->queueMidi (0, 0x80, 60, 0);
            render (0.2);
            const auto sounds = [] (const std::vector<float>& x, size_t within) {
                return std::any_of (x.begin(), x.begin() + static_cast<std::ptrdiff_t> (std::min (within, x.size())),
                                    [] (float v) { return v != 0.0f; });
            };
            // Sounding from the note's first blocks: a load that lands while
            // the key is held sounds from the middle of the note.
            if (sounds (note.side[0], 2 * kBlock) && sounds (note.side[1], 2 * kBlock))
                return note;
            juce::Thread::sleep (100);
        }
        ADD_FAILURE() << "the file never sounded";
        return {};
    }

    /** The peak of each main channel over the middle of one velocity-127
        note, in dB (the file lasts half a second). */
    struct Peaks
    {
        double left = -240.0, right = -240.0;
    };
    Peaks playNote()
    {
        const auto note = recordNote (0.6);
        double peak[2] = { 0.0, 0.0 };
        const auto from = static_cast<size_t> (0.1 * mRate), to = static_cast<size_t> (0.4 * mRate);
        for (int c = 0; c < 2; ++c)
            for (size_t i = from; i < to && i < note.side[c].size(); ++i)
                peak[c] = std::max (peak[c], static_cast<double> (std::abs (note.side[c][i])));
        return { decibels (peak[0]), decibels (peak[1]) };
    }

    double rate() const { return mRate; }

    /** Renders `seconds` (in whole blocks) with nothing kept. */
    void render (double seconds)
    {
        for (int block = 0; block < blocksIn (seconds); ++block)
            process (kBlock);
    }

    /** One host block of `frames` (at most kBlock); the host's transport moves on. */
    void process (int frames)
    {
        mInstance->process (frames);
        mFrames += frames;
    }

    /** Frames the host has played since the instance opened. */
    long framesPlayed() const { return mFrames; }

private:
    int blocksIn (double seconds) const { return static_cast<int> (seconds * mRate / kBlock) + 1; }

    TempSettings mTemp;
    double mRate;
    long mFrames = 0;
    std::unique_ptr<rawvst::Instance> mInstance;
};

} // namespace raw_host_sample
