// Skipping the work of settled modules on silence changes nothing: the
// plug-in rendered through the raw host with the skipping on and with every
// module running every block gives the same bits on all 34 channels, while
// the sequencer plays its trigs and the host plays notes between them.

#include "RawVstHost.h"

#include "support/TempSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{
constexpr double kRate = 44100.0;
/** Long enough for the hits to die away and the modules to settle between them. */
constexpr int kFrames = static_cast<int> (kRate * 4.0);

std::unique_ptr<rawvst::Instance> openSteps (const std::shared_ptr<rawvst::Library>& library, int block, bool fullWork)
{
    ::setenv ("QMX_TEST_PROJECT", "steps", 1);
    if (fullWork)
        ::setenv ("QMX_TEST_FULL_WORK", "1", 1);
    std::string error;
    auto instance = rawvst::Instance::open (library, kRate, block, rawvst::Transport {}, error);
    ::unsetenv ("QMX_TEST_PROJECT");
    ::unsetenv ("QMX_TEST_FULL_WORK");
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

/** A host note now and then: on at 0.3 s, off at 0.6 s, on at 2.2 s, off at 2.25 s. */
void queueNotes (rawvst::Instance& instance, int done, int block)
{
    constexpr struct { double seconds; uint8_t status; uint8_t velocity; } kNotes[] = {
        { 0.3, 0x90, 100 }, { 0.6, 0x80, 0 }, { 2.2, 0x90, 90 }, { 2.25, 0x80, 0 } };
    for (const auto& note : kNotes)
    {
        const int at = static_cast<int> (note.seconds * kRate);
        if (at >= done && at < done + block)
            instance.queueMidi (at - done, note.status, 60, note.velocity);
    }
}
} // namespace

class RawHostSkip : public testing::TestWithParam<int>
{
};

TEST_P (RawHostSkip, SkippingSettledWorkKeepsEveryChannelBitIdentical)
{
    TempSettings temp;
    const int block = GetParam();
    std::string error;
    auto library = rawvst::Library::load (QMX_VST_PATH, error);
    ASSERT_NE (library, nullptr) << error;
    auto skipping = openSteps (library, block, false);
    auto reference = openSteps (library, block, true);
    ASSERT_NE (skipping, nullptr);
    ASSERT_NE (reference, nullptr);

    int silentBlocks = 0, soundingBlocks = 0, firstDifference = -1;
    for (int done = 0; done < kFrames && firstDifference < 0; done += block)
    {
        queueNotes (*skipping, done, block);
        queueNotes (*reference, done, block);
        skipping->process (block);
        reference->process (block);
        bool sounding = false;
        for (int c = 0; c < skipping->numOutputs(); ++c)
        {
            if (std::memcmp (skipping->output (c), reference->output (c), sizeof (float) * static_cast<size_t> (block)) != 0)
            {
                ADD_FAILURE() << "channel " << c << " differs in the block at frame " << done;
                firstDifference = done;
                break;
            }
            for (int i = 0; i < block; ++i)
                sounding = sounding || reference->output (c)[i] != 0.0f;
        }
        ++(sounding ? soundingBlocks : silentBlocks);
    }
    EXPECT_LT (firstDifference, 0);
    EXPECT_GT (soundingBlocks, 0) << "the trigs and notes sound";
    EXPECT_GT (silentBlocks, 0) << "silence between the hits, where the modules settle";
}

// The host's output buffers come filled with NaN before every call: each
// call writes every sample of every channel it is given.
class RawHostOutputs : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        mLibrary = rawvst::Library::load (QMX_VST_PATH, error);
        ASSERT_NE (mLibrary, nullptr) << error;
        mInstance = openSteps (mLibrary, 512, false);
        ASSERT_NE (mInstance, nullptr);
    }

    /** `calls` calls of `block` frames, each checked on every channel but
        `skipped`; the samples that sound are counted. */
    void play (int block, int calls, int skipped = -1)
    {
        for (int call = 0; call < calls; ++call, mDone += block)
        {
            queueNotes (*mInstance, mDone, block);
            mInstance->fillOutputs (std::nanf (""));
            mInstance->process (block);
            for (int c = 0; c < mInstance->numOutputs(); ++c)
                for (int i = 0; c != skipped && i < block; ++i)
                {
                    ASSERT_FALSE (std::isnan (mInstance->output (c)[i])) << "channel " << c << ", frame " << mDone + i;
                    mSounding += mInstance->output (c)[i] != 0.0f ? 1 : 0;
                }
        }
    }

    TempSettings mTemp;
    std::shared_ptr<rawvst::Library> mLibrary;
    std::unique_ptr<rawvst::Instance> mInstance;
    int mDone = 0;
    int mSounding = 0;
};

// At host blocks that fall on the engine's and between them.
TEST_F (RawHostOutputs, EveryCallWritesEveryChannelOverWhatTheHostLeftInIt)
{
    for (const int block : { 512, 32, 100, 7, 512 })
        ASSERT_NO_FATAL_FAILURE (play (block, 40));
    EXPECT_GT (mSounding, 0) << "the trigs sound";
}

// The wrapper takes the host's pointers as they were checked the call
// before only while they stay the same.
TEST_F (RawHostOutputs, AChannelTheHostTurnsOffBetweenCallsIsNotWrittenAndIsWrittenAgainWhenBack)
{
    constexpr int kOff = 5;
    ASSERT_NO_FATAL_FAILURE (play (32, 20));
    float* own = mInstance->setOutputPointer (kOff, nullptr);
    ASSERT_NO_FATAL_FAILURE (play (32, 20, kOff));
    mInstance->setOutputPointer (kOff, own);
    ASSERT_NO_FATAL_FAILURE (play (32, 2));
}

INSTANTIATE_TEST_SUITE_P (HostBlocks, RawHostSkip, testing::Values (32, 512),
                          [] (const testing::TestParamInfo<int>& param) { return "Block" + std::to_string (param.param); });
