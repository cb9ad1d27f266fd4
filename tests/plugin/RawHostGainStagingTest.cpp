// Levels end to end through the built .so as a host drives it: a sample
// program plays a file through the voice, the track's channel, the mixer,
// the master filter and the main volume; with the volumes at the values
// their displays show as 0 dB the main pair carries the file's own level,
// and moving a volume moves the output by what its display says.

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

namespace
{
constexpr int kBlock = 256;
constexpr int kMainVolume = 0;
constexpr int kTrackOneVolume = 39;
// The track volume's display: 114 x - 90 dB; 0.78947 shows 0 dB.
constexpr double kTrackZeroDb = 0.78947;

double decibels (double gain) { return 20.0 * std::log10 (std::max (gain, 1e-12)); }

/** A stereo 16-bit WAV at `rate`: a 1 kHz sine at `peakDb` dBFS on both
    channels for half a second. */
void writeSineWav (const juce::File& file, int rate, double peakDb)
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
                mInstance->process (kBlock);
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

private:
    int blocksIn (double seconds) const { return static_cast<int> (seconds * mRate / kBlock) + 1; }
    void render (double seconds)
    {
        for (int block = 0; block < blocksIn (seconds); ++block)
            mInstance->process (kBlock);
    }

    TempSettings mTemp;
    double mRate;
    std::unique_ptr<rawvst::Instance> mInstance;
};

/** The integer dB a volume's text shows (" 0 db", "-12 db", "24 db"). */
int shownDecibels (rawvst::Instance& instance, int index)
{
    return std::atoi (instance.parameterText (index).c_str());
}
} // namespace

TEST (RawHostGainStaging, AVelocity127HitOfAMinusOneDbfsSampleAtZeroDecibelVolumesPeaksAtTheFilesLevelAtEveryRate)
{
    for (int rate : { 44100, 48000, 96000 })
    {
        SCOPED_TRACE (testing::Message() << rate << " Hz");
        SamplePlayer player (rate, -1.0);
        ASSERT_TRUE (player.isOpen());
        ASSERT_EQ (player.instance().parameterText (kTrackOneVolume), " 0 db");
        ASSERT_EQ (player.instance().parameterText (kMainVolume), " 0 db");

        const auto peaks = player.playNote();
        EXPECT_NEAR (peaks.left, -1.0, 2.0);
        EXPECT_NEAR (peaks.right, -1.0, 2.0);
    }
}

TEST (RawHostGainStaging, TheTrackVolumeMovesTheOutputByWhatItsDisplayShowsOverItsWholeRange)
{
    // A quiet file, so the top of the range stays far below full scale.
    constexpr double kFileDb = -42.0;
    SamplePlayer player (48000.0, kFileDb);
    ASSERT_TRUE (player.isOpen());
    const auto reference = player.playNote();
    EXPECT_NEAR (reference.left, kFileDb, 2.0);

    for (int shown : { -60, -36, -24, -12, -6, 3, 6, 12, 18, 24 })
    {
        SCOPED_TRACE (testing::Message() << "display " << shown << " dB");
        // Half a dB past the integer, so the text (truncated toward zero)
        // shows it; the top of the range is +24 dB itself.
        const double expected = shown == 24 ? 24.0 : shown + (shown > 0 ? 0.5 : -0.5);
        const double value = (expected + 90.0) / 114.0;
        player.set (kTrackOneVolume, value);
        EXPECT_EQ (shownDecibels (player.instance(), kTrackOneVolume), shown);
        const auto peaks = player.playNote();
        EXPECT_NEAR (peaks.left - reference.left, expected, 0.25);
        EXPECT_NEAR (peaks.right - reference.right, expected, 0.25);
    }
}

TEST (RawHostGainStaging, TheMainVolumeMovesTheOutputByWhatItsDisplayShows)
{
    // The main volume shows 20 log10 (2 v) dB of its curved value v; the
    // text is truncated to whole dB, so the output is held to within a dB
    // of it, and each setting to the file's level plus that display.
    constexpr double kFileDb = -30.0;
    SamplePlayer player (44100.0, kFileDb);
    ASSERT_TRUE (player.isOpen());

    for (double value : { 1.0, 0.88, 0.75, 0.65, 0.55 })
    {
        SCOPED_TRACE (testing::Message() << "main volume " << value);
        player.set (kMainVolume, value);
        const int shown = shownDecibels (player.instance(), kMainVolume);
        const auto peaks = player.playNote();
        EXPECT_NEAR (peaks.left - kFileDb, shown, 1.0) << player.instance().parameterText (kMainVolume);
        EXPECT_NEAR (peaks.right - kFileDb, shown, 1.0);
    }
}

namespace
{
constexpr double kToneHz[] = { 100.0, 1000.0, 5000.0, 8000.0, 12000.0, 16000.0, 18000.0, 20000.0 };
constexpr double kToneAmplitude = 0.08;

/** A second of every tone of kToneHz at once, on both channels, at `rate`. */
void writeToneWav (const juce::File& file, int rate)
{
    const auto wav = stereo16Wav (rate, rate, [&] (int i, int& left, int& right) {
        double v = 0.0;
        for (double hz : kToneHz)
            v += kToneAmplitude * std::sin (2.0 * M_PI * hz * i / rate);
        left = right = static_cast<int> (std::lround (32767.0 * v));
    });
    ASSERT_TRUE (file.replaceWithData (wav.getData(), wav.getSize()));
}

/** The amplitude of hz in x over [from, from + count) at `rate`, through a
    Hann window (the other tones leak nothing measurable into it). */
double toneAmplitude (const std::vector<float>& x, size_t from, size_t count, double hz, double rate)
{
    double re = 0.0, im = 0.0, weights = 0.0;
    for (size_t i = 0; i < count; ++i)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * M_PI * static_cast<double> (i) / static_cast<double> (count));
        const double phase = 2.0 * M_PI * hz * static_cast<double> (from + i) / rate;
        const double v = static_cast<double> (x[from + i]);
        re += w * v * std::cos (phase);
        im += w * v * std::sin (phase);
        weights += w;
    }
    return 2.0 * std::sqrt (re * re + im * im) / weights;
}
} // namespace

// A file of tones from 100 Hz to 20 kHz at once, played on its own pitch:
// every tone comes out at the level the 1 kHz one has, within half a dB,
// whether the file is at the host's rate (nothing resamples it) or at
// 44.1 kHz in a faster host (the loader converts it), in the plain sample
// program and in the one a kit's sample tracks play through.
TEST (RawHostGainStaging, ASamplePlaysBackFlatTo20kHzAtEveryRateInEverySampleProgram)
{
    struct Case { int hostRate; int fileRate; bool kitProgram; };
    const Case cases[] = { { 44100, 44100, false }, { 48000, 48000, false }, { 96000, 96000, false },
                           { 48000, 44100, false }, { 96000, 44100, false },
                           { 44100, 44100, true }, { 96000, 96000, true }, { 48000, 44100, true } };
    for (const auto& k : cases)
    {
        SCOPED_TRACE (testing::Message() << "host " << k.hostRate << " Hz, file " << k.fileRate << " Hz"
                                         << (k.kitProgram ? ", kit program" : ", plain program"));
        SamplePlayer player (k.hostRate, [&] (const juce::File& wav) { writeToneWav (wav, k.fileRate); }, k.kitProgram);
        ASSERT_TRUE (player.isOpen());
        const auto note = player.recordNote (0.8);
        const double rate = player.rate();
        const auto from = static_cast<size_t> (0.2 * rate), count = static_cast<size_t> (0.4 * rate);
        ASSERT_GE (note.side[0].size(), from + count);
        for (int c = 0; c < 2; ++c)
        {
            const double reference = toneAmplitude (note.side[c], from, count, 1000.0, rate);
            ASSERT_GT (reference, 0.01) << "channel " << c;
            std::string shape;
            bool flat = true;
            for (double hz : kToneHz)
            {
                const double db = decibels (toneAmplitude (note.side[c], from, count, hz, rate) / reference);
                shape += " " + std::to_string (static_cast<int> (hz)) + " Hz " + std::to_string (db).substr (0, 5);
                flat = flat && std::abs (db) <= 0.5;
            }
            EXPECT_TRUE (flat) << "channel " << c << ", against 1 kHz:" << shape;
        }
    }
}
