// Song mode through the built .so as a DAW drives its transport: the raw
// host plays the steps project (four trigs a bar in A1, the other patterns
// empty, the default chain A1, A2, A3, ...) with "Send Midi from Sequencer"
// on, so the note-ons the plug-in sends back are the trigs the sequencer
// played, bar by bar.

#include "support/RawHostSession.h"
#include "support/RawHostStepsProject.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
class RawHostSong : public testing::Test
{
protected:
    static constexpr double kRate = 44100.0;
    static constexpr int kBlock = 512;
    /** 16 steps at 120 BPM. */
    static constexpr double kBarSeconds = 2.0;
    static constexpr int kSongMode = 2566, kCurrentPattern = 2556;

    static constexpr int fourCc (const char (&c)[5])
    {
        return (c[0] << 24) | (c[1] << 16) | (c[2] << 8) | c[3];
    }

    static void SetUpTestSuite() { test_support::useSettingsThatSendMidiFromTheSequencer(); }

    void render (double seconds)
    {
        for (int i = 0; i < static_cast<int> (seconds * kRate / kBlock); ++i, ++calls)
            instance->process (kBlock);
    }

    /** Test builds: 'QMXg' reads an engine parameter (times 1000). */
    float read (int id) { return static_cast<float> (instance->vendorSpecific (fourCc ("QMXg"), id, nullptr, 0.0f)) / 1000.0f; }

    struct Bars
    {
        std::vector<int> trigs;
        /** The current pattern as the plug-in publishes it, in the middle of each bar. */
        std::vector<float> published;
    };

    /** `bars` bars of playing: the trigs sent back in each, and the published pattern. */
    Bars playBars (int bars)
    {
        Bars out { std::vector<int> (static_cast<size_t> (bars), 0), {} };
        const int firstCall = calls;
        const int firstSent = instance->sentMidiCount();
        for (int bar = 0; bar < bars; ++bar)
        {
            render (kBarSeconds / 2);
            out.published.push_back (read (kCurrentPattern));
            render (kBarSeconds / 2);
        }
        for (int i = firstSent; i < instance->sentMidiCount(); ++i)
        {
            const auto& sent = instance->sentMidi()[i];
            const double seconds = (static_cast<double> (sent.call - firstCall) * kBlock + sent.deltaFrames) / kRate;
            // A bar's first trig may leave up to three engine blocks before the bar.
            const auto bar = static_cast<size_t> ((seconds + 0.01) / kBarSeconds);
            if ((sent.bytes[0] & 0xF0) == 0x90 && sent.bytes[2] != 0 && bar < out.trigs.size())
                ++out.trigs[bar];
        }
        return out;
    }

    /** The steps project, stopped, in song mode. */
    void openStoppedInSongMode()
    {
        rawvst::Transport stopped;
        stopped.playing = false;
        instance = test_support::openRawHost (test_support::rawHostLibrary(), "steps", kRate, kBlock, stopped);
        ASSERT_NE (instance, nullptr);
        ASSERT_EQ (instance->vendorSpecific (fourCc ("QMXs"), kSongMode, nullptr, 1.0f), 1);
        render (0.25);
    }

    std::unique_ptr<rawvst::Instance> instance;
    /** Process calls made so far, as the host counts them. */
    int calls = 0;
};
} // namespace

// Paused in the third bar, the host goes back to its start and plays on in
// the same process call: the song starts again from A1 and goes on through
// A2 and A3, as after a return to the start while stopped.
TEST_F (RawHostSong, AHostStartedAtItsStartFromAPauseElsewherePlaysTheSongFromItsFirstEntry)
{
    openStoppedInSongMode();
    ASSERT_FALSE (HasFatalFailure());

    instance->setPlaying (true);
    const auto first = playBars (2);
    EXPECT_EQ (first.trigs, (std::vector<int> { 4, 0 })) << "A1, then A2";
    render (kBarSeconds / 4);
    instance->setPlaying (false);
    render (0.5);

    instance->locate (0.0);
    instance->setPlaying (true);
    const auto again = playBars (3);
    EXPECT_EQ (again.trigs, (std::vector<int> { 4, 0, 0 })) << "A1 again, then A2 and A3";
    EXPECT_EQ (again.published, (std::vector<float> { 0.0f, 1.0f, 2.0f }));
}

// Paused in the third bar, the host starts again from its start with a
// bar of pre-roll (its position runs up from -4 quarters): once the pre-roll
// is over the song starts from A1, as a start at the very start does.
TEST_F (RawHostSong, AHostStartedWithAPreRollFromAPauseElsewherePlaysTheSongFromItsFirstEntry)
{
    openStoppedInSongMode();
    ASSERT_FALSE (HasFatalFailure());

    instance->setPlaying (true);
    EXPECT_EQ (playBars (2).trigs, (std::vector<int> { 4, 0 })) << "A1, then A2";
    render (kBarSeconds / 4);
    instance->setPlaying (false);
    render (0.5);

    instance->locate (-4.0);
    instance->setPlaying (true);
    const auto again = playBars (4);
    EXPECT_EQ (again.trigs, (std::vector<int> { 0, 4, 0, 0 })) << "the pre-roll, then A1 again, A2 and A3";
    EXPECT_EQ (again.published[1], 0.0f) << "A1 after the pre-roll";
}

// Paused a quarter into the third bar and played on from there: the third
// entry finishes and the chain goes on with the fourth, queued when the
// third began, as if the pause had not been.
TEST_F (RawHostSong, AHostPlayingOnAfterAPauseGoesOnWithTheEntryAfterTheOnePaused)
{
    openStoppedInSongMode();
    ASSERT_FALSE (HasFatalFailure());

    instance->setPlaying (true);
    EXPECT_EQ (playBars (2).published, (std::vector<float> { 0.0f, 1.0f })) << "A1, then A2";
    render (kBarSeconds / 4);
    instance->setPlaying (false);
    render (0.5);

    instance->setPlaying (true);
    // Read half a bar on from the resume: three quarters into A3, then into A4 and A5.
    EXPECT_EQ (playBars (3).published, (std::vector<float> { 2.0f, 3.0f, 4.0f }));
}
