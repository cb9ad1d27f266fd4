// Levels end to end through the built .so as a host drives it: a sample
// program plays a file through the voice, the track's channel, the mixer,
// the master filter and the main volume; with the volumes at the values
// their displays show as 0 dB the main pair carries the file's own level,
// and moving a volume moves the output by what its display says.

#include "support/RawHostSamplePlayer.h"
#include "support/SignalMeasures.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace raw_host_sample;

namespace
{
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
            const double reference = KORVANE_TAVIK_LOWBREL::test::toneAmplitude (note.side[c], from, count, 1000.0, rate);
            ASSERT_GT (reference, 0.01) << "channel " << c;
            std::string shape;
            bool flat = true;
            for (double hz : kToneHz)
            {
                const double db = decibels (KORVANE_TAVIK_LOWBREL::test::toneAmplitude (note.side[c], from, count, hz, rate) / reference);
                shape += " " + std::to_string (static_cast<int> (hz)) + " Hz " + std::to_string (db).substr (0, 5);
                flat = flat && std::abs (db) <= 0.5;
            }
            EXPECT_TRUE (flat) << "channel " << c << ", against 1 kHz:" << shape;
        }
    }
}
