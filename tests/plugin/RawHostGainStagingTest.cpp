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
#include <memory>
#include <string>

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
    file of its own (a 1 kHz sine at `fileDb` dBFS) on the first layer, the
    track volume at its displayed 0 dB. */
class SamplePlayer
{
public:
    SamplePlayer (double rate, double fileDb) : mRate (rate)
    {
        const auto wav = mTemp.root().getChildFile ("tone.wav");
        writeSineWav (wav, static_cast<int> (rate), fileDb);
        std::string error;
        auto lib = rawvst::Library::load (QMX_VST_PATH, error);
        EXPECT_NE (lib, nullptr) << error;
        if (lib == nullptr)
            return;
        ::setenv ("QMX_TEST_PROJECT", "sample", 1);
        ::setenv ("QMX_TEST_SAMPLE", wav.getFullPathName().toRawUTF8(), 1);
        mInstance = rawvst::Instance::open (lib, rate, kBlock, rawvst::Transport {}, error);
        ::unsetenv ("QMX_TEST_PROJECT");
        ::unsetenv ("QMX_TEST_SAMPLE");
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

    /** The peak of each main channel over the middle of one velocity-127
        note, in dB (the file lasts half a second). The file loads on the
        plug-in's own thread: the note is played again, after a pause in
        wall time, until it sounds. */
    struct Peaks
    {
        double left = -240.0, right = -240.0;
    };
    Peaks playNote()
    {
        Peaks peaks;
        for (int attempt = 0; attempt < 100; ++attempt)
        {
            mInstance->queueMidi (0, 0x90, 60, 127);
            double peak[2] = { 0.0, 0.0 };
            const int from = blocksIn (0.1), to = blocksIn (0.4);
            for (int block = 0; block < blocksIn (0.6); ++block)
            {
                mInstance->process (kBlock);
                for (int c = 0; c < 2 && block >= from && block < to; ++c)
                    for (int i = 0; i < kBlock; ++i)
                        peak[c] = std::max (peak[c], static_cast<double> (std::abs (mInstance->output (c)[i])));
            }
            mInstance->queueMidi (0, 0x80, 60, 0);
            render (0.2);
            if (peak[0] > 0.0 && peak[1] > 0.0)
                return { decibels (peak[0]), decibels (peak[1]) };
            juce::Thread::sleep (100);
        }
        ADD_FAILURE() << "the file never sounded";
        return peaks;
    }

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
