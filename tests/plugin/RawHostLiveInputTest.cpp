// Through the built .so as a DAW loads it, with the host playing: host
// notes recorded into the pattern while recording is armed (heard back as
// the sequencer's trigs on the next pass), and the roller repeating a held
// host note. The plug-in's MIDI output ("Send Midi from Sequencer") shows
// what the engine played.

#include "support/RawHostStepsProject.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
constexpr double kRate = 44100.0;
constexpr int kBlock = 512;
/** A step at 120 BPM, four steps a beat; the steps project is 16 steps long. */
constexpr double kStepFrames = 5512.5;
constexpr int64_t kPassFrames = 88200;
constexpr int kRecordArmed = 2568;
constexpr int kRollerRate = 2572;
constexpr int kRollerSwing = 2573;
constexpr int kRollerOff = 2574;

struct HostNote
{
    int64_t frame;
    uint8_t status, note;
};

class RawHostLiveInput : public testing::Test
{
protected:
    static void SetUpTestSuite() { test_support::useSettingsThatSendMidiFromTheSequencer(); }

    /** Plays `frames` of the steps project with the given engine parameters
        set as the editor sets them and the notes sent at their frames; the
        note-ons of `note` the plug-in sent, by frame. */
    static std::vector<int64_t> play (const std::vector<std::pair<int, float>>& parameters,
                                      const std::vector<HostNote>& notes, int64_t frames, int note)
    {
        auto instance = test_support::openStepsProject (kRate, kBlock);
        if (instance == nullptr)
            return {};
        // 'QMXs': a parameter set as the editor sets it (test builds), once
        // the host plays, as a user arms a running transport.
        const auto code = static_cast<int> (('Q' << 24) | ('M' << 16) | ('X' << 8) | 's');
        for (int64_t done = 0; done < frames; done += kBlock)
        {
            if (done == kBlock)
            {
                for (const auto& [id, value] : parameters)
                    EXPECT_EQ (instance->vendorSpecific (code, id, nullptr, value), 1);
            }
            // Arming (applied in the block after it is set) takes a snapshot
            // of the whole pattern memory on the copier's thread, and the
            // pass's writes wait for it. A host playing in real time gives it
            // seconds before the next pass; this one renders that in
            // milliseconds, so it waits for the copy here.
            if (done == 2 * kBlock)
            {
                const auto pending = static_cast<int> (('Q' << 24) | ('M' << 16) | ('X' << 8) | 'p');
                for (int waited = 0; instance->vendorSpecific (pending, 0, nullptr, 0.0f) == 2 && waited < 30000; waited += 5)
                    juce::Thread::sleep (5);
                EXPECT_EQ (instance->vendorSpecific (pending, 0, nullptr, 0.0f), 1) << "the snapshot was never taken";
            }
            for (const auto& n : notes)
                if (n.frame >= done && n.frame < done + kBlock)
                    instance->queueMidi (static_cast<int> (n.frame - done), n.status, n.note, 100);
            instance->process (kBlock);
        }
        std::vector<int64_t> sent;
        for (int i = 0; i < instance->sentMidiCount(); ++i)
        {
            const auto& m = instance->sentMidi()[i];
            if ((m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] != 0 && m.bytes[1] == note)
                sent.push_back (static_cast<int64_t> (m.call) * kBlock + m.deltaFrames);
        }
        return sent;
    }
};
} // namespace

TEST_F (RawHostLiveInput, HostNotesPlayedWhileArmedAreTheSequencersTrigsOnTheNextPass)
{
    // Track 6's pad, played at step 6 of the first pass; the pattern has
    // nothing on track 6 (the steps project plays track 1).
    const int64_t played = static_cast<int64_t> (6 * kStepFrames);
    const std::vector<HostNote> notes = { { played, 0x90, 65 }, { played + 2000, 0x80, 65 } };
    for (const bool armed : { true, false })
    {
        SCOPED_TRACE (armed ? "armed" : "not armed");
        const auto sent = play ({ { kRecordArmed, armed ? 1.0f : 0.0f } }, notes, 2 * kPassFrames, 65);
        if (! armed)
        {
            EXPECT_TRUE (sent.empty()) << "nothing was recorded";
            continue;
        }
        // Quantized (the default): on step 6's grid point of the second pass.
        ASSERT_EQ (sent.size(), 1u);
        EXPECT_NEAR (static_cast<double> (sent[0]), static_cast<double> (kPassFrames + played), 96.0);
    }
}

TEST_F (RawHostLiveInput, TheRollerRepeatsAHeldHostNoteEveryStepUntilItsRelease)
{
    // At 1/16 without swing, a hit a step; held from step 2.3 to step 10.3.
    const auto press = static_cast<int64_t> (2.3 * kStepFrames);
    const auto release = static_cast<int64_t> (10.3 * kStepFrames);
    const std::vector<HostNote> notes = { { press, 0x90, 66 }, { release, 0x80, 66 } };
    const auto sent = play ({ { kRollerOff, 0.0f }, { kRollerRate, 4.0f }, { kRollerSwing, 1.0f } }, notes, kPassFrames, 66);
    // Steps 3 to 10, each on its grid point.
    ASSERT_EQ (sent.size(), 8u);
    for (size_t i = 0; i < sent.size(); ++i)
        EXPECT_NEAR (static_cast<double> (sent[i]), (3.0 + static_cast<double> (i)) * kStepFrames, 96.0) << i;
}

TEST_F (RawHostLiveInput, WhileArmedTheRollersHitsAreRecordedAndPlayOnTheNextPass)
{
    const auto press = static_cast<int64_t> (2.3 * kStepFrames);
    const auto release = static_cast<int64_t> (5.3 * kStepFrames);
    const std::vector<HostNote> notes = { { press, 0x90, 67 }, { release, 0x80, 67 } };
    const auto sent = play ({ { kRecordArmed, 1.0f }, { kRollerOff, 0.0f }, { kRollerRate, 4.0f }, { kRollerSwing, 1.0f } },
                            notes, 2 * kPassFrames, 67);
    // The roller's hits at steps 3, 4 and 5, then the same steps of the
    // second pass played from the pattern.
    ASSERT_EQ (sent.size(), 6u);
    for (size_t i = 0; i < sent.size(); ++i)
    {
        const double expected = static_cast<double> (i < 3 ? 0 : kPassFrames) + (3.0 + static_cast<double> (i % 3)) * kStepFrames;
        EXPECT_NEAR (static_cast<double> (sent[i]), expected, 96.0) << i;
    }
}
