// Through the built .so as a DAW loads it, with the host playing the steps
// project: a step key pressed as the editor's sequencer presses it (the
// controller's step key, 3186) sets the selected drum's step, heard at
// that step from the next pass, and a second press clears it again.

#include "support/RawHostStepsProject.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double kKeysRate = 44100.0;
constexpr int kKeysBlock = 512;
/** A step at 120 BPM, four steps a beat; the steps project is 16 steps long. */
constexpr double kKeysStepFrames = 5512.5;
constexpr int64_t kKeysPassFrames = 88200;
constexpr int kKeysStepKey = 3186;
/** Track 1's note, the steps project's trigs' track. */
constexpr int kKeysTrackNote = 60;

/** The steps of each pass whose note-on the plug-in sent. */
std::vector<std::vector<int>> keyStepsHeard (const rawvst::Instance& instance, int passes)
{
    std::vector<std::vector<int>> heard (static_cast<size_t> (passes));
    for (int i = 0; i < instance.sentMidiCount(); ++i)
    {
        const auto& m = instance.sentMidi()[i];
        if ((m.bytes[0] & 0xF0) != 0x90 || m.bytes[2] == 0 || m.bytes[1] != kKeysTrackNote)
            continue;
        const auto frame = static_cast<int64_t> (m.call) * kKeysBlock + m.deltaFrames;
        const auto global = static_cast<int> (std::lround (static_cast<double> (frame) / kKeysStepFrames));
        EXPECT_NEAR (static_cast<double> (frame), global * kKeysStepFrames, 96.0) << "a trig off its step's grid point";
        const int pass = global / 16, step = global % 16;
        if (pass < passes)
            heard[static_cast<size_t> (pass)].push_back (step);
    }
    return heard;
}
} // namespace

TEST (RawHostStepKeys, APressedStepIsHeardAtItsStepAndASecondPressRemovesIt)
{
    test_support::useSettingsThatSendMidiFromTheSequencer();
    auto instance = test_support::openStepsProject (kKeysRate, kKeysBlock);
    ASSERT_NE (instance, nullptr);
    // 'QMXs': a parameter set as the editor sets it (test builds).
    const auto code = static_cast<int> (('Q' << 24) | ('M' << 16) | ('X' << 8) | 's');
    // Pass 0 as it stands; step 6 pressed in pass 1 and step 4 in pass 2,
    // step 6 again in pass 3, each after the pass's last trig, so heard
    // from the pass after.
    const struct
    {
        int pass, key;
    } presses[] = { { 1, 6 }, { 2, 4 }, { 3, 6 } };
    constexpr int kPasses = 5;
    const auto pressFrame = [] (int pass) {
        return (static_cast<int64_t> (pass * kKeysPassFrames + 13 * kKeysStepFrames) / kKeysBlock) * kKeysBlock;
    };
    int64_t lastPress = -1;
    for (int64_t done = 0; done < kPasses * kKeysPassFrames; done += kKeysBlock)
    {
        for (const auto& p : presses)
            if (done == pressFrame (p.pass))
            {
                EXPECT_EQ (instance->vendorSpecific (code, kKeysStepKey, nullptr, static_cast<float> (p.key)), 1);
                lastPress = done;
            }
        instance->process (kKeysBlock);
        // The edit is made on the message thread: a real host's blocks
        // leave it that time before the next pass.
        if (lastPress >= 0 && done - lastPress < 20 * kKeysBlock)
            juce::Thread::sleep (10);
    }
    const auto heard = keyStepsHeard (*instance, kPasses);
    const std::vector<std::vector<int>> expected = {
        { 0, 4, 8, 12 }, { 0, 4, 8, 12 }, { 0, 4, 6, 8, 12 }, { 0, 6, 8, 12 }, { 0, 8, 12 },
    };
    for (int pass = 0; pass < kPasses; ++pass)
        EXPECT_EQ (heard[static_cast<size_t> (pass)], expected[static_cast<size_t> (pass)]) << "pass " << pass;
}
