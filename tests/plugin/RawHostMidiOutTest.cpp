// Through the built .so as a DAW loads it: with "Send Midi from Sequencer"
// on, the sequencer's trigs come back to the host as VstMidiEvents through
// audioMasterProcessEvents, each at the frame its engine block starts, the
// same frames whatever the host's block size.

#include "support/RawHostStepsProject.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
constexpr double kRate = 44100.0;
constexpr int kFrames = static_cast<int> (kRate * 2.2);
/** Steps 0, 4, 8 and 12 of the steps project: one trig a beat at 120 BPM. */
constexpr int kBeatFrames = 22050;

struct NoteOn
{
    int64_t frame;
    int note;
};

struct Played
{
    std::vector<NoteOn> notes;
    /** Frames where the main output leaves a silence of at least 2000 frames. */
    std::vector<int64_t> onsets;
};

class RawHostMidiOut : public testing::Test
{
protected:
    static void SetUpTestSuite() { test_support::useSettingsThatSendMidiFromTheSequencer(); }

    /** 2.2 s of playback in blocks of `block`: the note-ons the plug-in sent, and its sound. */
    static Played play (int block)
    {
        auto instance = test_support::openStepsProject (kRate, block);
        if (instance == nullptr)
            return {};
        std::vector<float> out;
        for (int done = 0; done < kFrames; done += block)
        {
            instance->process (block);
            out.insert (out.end(), instance->output (0), instance->output (0) + block);
        }
        Played played;
        // A trig on the first frame sounds from it.
        for (size_t i = 0; i < out.size(); ++i)
            if (std::abs (out[i]) > 1.0e-4f && (i == 0 || std::abs (out[i - 1]) <= 1.0e-4f))
            {
                bool quiet = true;
                for (size_t j = i >= 2000 ? i - 2000 : 0; j < i; ++j)
                    quiet = quiet && std::abs (out[j]) <= 1.0e-4f;
                if (quiet)
                    played.onsets.push_back (static_cast<int64_t> (i));
            }

        for (int i = 0; i < instance->sentMidiCount(); ++i)
        {
            const auto& sent = instance->sentMidi()[i];
            EXPECT_GE (sent.deltaFrames, 0);
            EXPECT_LT (sent.deltaFrames, block);
            if ((sent.bytes[0] & 0xF0) == 0x90 && sent.bytes[2] != 0)
                played.notes.push_back ({ static_cast<int64_t> (sent.call) * block + sent.deltaFrames, sent.bytes[1] });
        }
        return played;
    }
};
} // namespace

TEST_F (RawHostMidiOut, SequencerTrigsLeaveAtTheEngineBlockThatPlayedThemWhateverTheHostBlock)
{
    for (const int block : { 64, 100, 512, 1000 })
    {
        const auto [notes, onsets] = play (block);
        // One trig a beat over 2.2 s, each heard as it is sent.
        ASSERT_EQ (notes.size(), 5u) << block;
        ASSERT_EQ (onsets.size(), notes.size()) << block;
        for (size_t i = 0; i < notes.size(); ++i)
        {
            // On the engine's 32-frame grid from the first frame played:
            // the carry and the engine block are both counted in.
            EXPECT_EQ (notes[i].frame % 32, 0) << block << " note " << i;
            EXPECT_EQ (notes[i].note, notes[0].note) << block << " note " << i;
            // The step begins in the block that holds the point half a step
            // before its grid point and plays its trig 86 whole blocks
            // later (of 172.3): up to three blocks before its beat's frame.
            EXPECT_LE (static_cast<double> (notes[i].frame), static_cast<double> (i) * kBeatFrames + 32.0)
                << block << " note " << i;
            EXPECT_GE (static_cast<double> (notes[i].frame), static_cast<double> (i) * kBeatFrames - 96.0)
                << block << " note " << i;
            // The trig's voice starts in the block that played it and the
            // analog oscillator sounds from its voice's start (a block
            // later when the pad's ring entry waited a block).
            const int64_t lag = onsets[i] - notes[i].frame;
            EXPECT_GE (lag, 0) << block << " note " << i;
            EXPECT_LE (lag, 32) << block << " note " << i;
        }
    }
}
