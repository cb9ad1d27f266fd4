// The kit's beat repeater through the built .so as a host drives it: the
// live pads' host parameters engage it on the main pair while the host's
// transport plays, and it replays what the bar before held.

#include "support/RawHostSamplePlayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace raw_host_sample;

namespace
{
constexpr int kRepeatPad = 109;     // the pad: preset trunc (5 v)
constexpr int kRepeatRelease = 110; // 0 engaged, 1 released
constexpr int kRepeatFlags = 111;   // mode flags trunc (32 v): 0 is bank 1, a beat on pad 0
constexpr double kRepeatHostRate = 44100.0;
constexpr long kBarFrames = 88200;  // 120 BPM, 4/4

/** The main left channel over `frames` from the player's position on. */
std::vector<float> playFor (SamplePlayer& player, long frames)
{
    std::vector<float> out;
    while (frames > 0)
    {
        const int n = static_cast<int> (std::min<long> (frames, kBlock));
        player.process (n);
        out.insert (out.end(), player.instance().output (0), player.instance().output (0) + n);
        frames -= n;
    }
    return out;
}

double rmsDecibels (const std::vector<float>& x, double fromSeconds, double toSeconds)
{
    double sum = 0.0;
    const auto from = static_cast<size_t> (fromSeconds * kRepeatHostRate), to = static_cast<size_t> (toSeconds * kRepeatHostRate);
    for (size_t i = from; i < to && i < x.size(); ++i)
        sum += static_cast<double> (x[i]) * static_cast<double> (x[i]);
    return decibels (std::sqrt (sum / static_cast<double> (to - from)));
}
} // namespace

// A tone on the first beat of a bar, nothing after it. With a pad held
// from that bar's start (bank 1, pad 0: a beat) the beat is captured as it
// plays and each later beat of the bar replays it; without one the bar is
// silent after its first beat, and once the pad is let go the next bar is
// silent again.
TEST (RawHostBeatRepeat, AHeldPadRepeatsTheBeatItWasPressedOnAndItsReleaseBringsTheMixBack)
{
    for (const bool engaged : { false, true })
    {
        SCOPED_TRACE (engaged ? "a pad held" : "no pad");
        SamplePlayer player (kRepeatHostRate, -6.0);
        ASSERT_TRUE (player.isOpen());
        player.recordNote (0.3);                       // the file has loaded
        player.instance().setParameter (kRepeatPad, 0.0f);
        player.instance().setParameter (kRepeatFlags, 0.0f);
        playFor (player, 2 * kBarFrames - player.framesPlayed() % kBarFrames);     // the next bar but one

        // The tone for a quarter of a second from the bar's start, the pad
        // pressed with it (or not), released at the bar's end.
        player.instance().queueMidi (0, 0x90, 60, 127);
        if (engaged)
            player.instance().setParameter (kRepeatRelease, 0.0f);
        auto bar = playFor (player, kBarFrames / 8);
        player.instance().queueMidi (0, 0x80, 60, 0);
        const auto rest = playFor (player, kBarFrames - kBarFrames / 8);
        bar.insert (bar.end(), rest.begin(), rest.end());
        player.instance().setParameter (kRepeatRelease, 1.0f);
        const auto after = playFor (player, kBarFrames);

        const double tone = rmsDecibels (bar, 0.02, 0.25);
        ASSERT_GT (tone, -30.0) << "the tone sounds";
        for (int beat = 1; beat < 4; ++beat)
        {
            const double level = rmsDecibels (bar, 0.5 * beat + 0.02, 0.5 * beat + 0.25);
            if (engaged)
            {
                EXPECT_NEAR (level, tone, 3.0) << "beat " << beat + 1 << " replays the tone";
            }
            else
            {
                EXPECT_LT (level, tone - 60.0) << "beat " << beat + 1;
            }
        }
        EXPECT_LT (rmsDecibels (after, 0.5, 2.0), tone - 60.0) << "released: the dry mix again";
    }
}
