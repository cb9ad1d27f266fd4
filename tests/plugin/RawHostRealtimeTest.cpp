// The plug-in's audio entry points, called through the VST 2.4 ABI by a raw
// host (no framework hosting in between), make no heap call on the calling
// thread, while the host plays notes and the sequencer plays its trigs, at
// block sizes that divide the engine block, straddle it and exceed it.

#include "RawVstHost.h"

#include "support/AllocationCounter.h"
#include "support/TempSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace
{
constexpr double kRate = 44100.0;
constexpr int kFrames = static_cast<int> (kRate * 2.2);
/** A host note every 50 ms, alternately on and off. */
constexpr int kNoteSpacing = 2205;
constexpr uint8_t kNote = 60;

struct Case
{
    int block;
    bool doublePrecision;
};

std::string caseName (const testing::TestParamInfo<Case>& info)
{
    return "Block" + std::to_string (info.param.block) + (info.param.doublePrecision ? "Double" : "Float");
}

class RawHostRealtime : public testing::TestWithParam<Case>
{
protected:
    void SetUp() override
    {
        std::string error;
        library = rawvst::Library::load (QMX_VST_PATH, error);
        ASSERT_NE (library, nullptr) << error;
        ::setenv ("QMX_TEST_PROJECT", "steps", 1);
        instance = rawvst::Instance::open (library, kRate, GetParam().block, rawvst::Transport {}, error);
        ::unsetenv ("QMX_TEST_PROJECT");
        ASSERT_NE (instance, nullptr) << error;
        ASSERT_EQ (instance->numOutputs(), 34);
    }

    TempSettings temp;
    std::shared_ptr<rawvst::Library> library;
    std::unique_ptr<rawvst::Instance> instance;
};
} // namespace

TEST_P (RawHostRealtime, ProcessMakesNoHeapCallWhileNotesAndTrigsPlay)
{
    const auto [block, doublePrecision] = GetParam();
    size_t allocations = 0, frees = 0;
    double peak = 0.0;
    bool on = false;
    int nextNote = 0;
    for (int done = 0; done < kFrames; done += block)
    {
        while (nextNote < done + block)
        {
            instance->queueMidi (nextNote - done, on ? 0x80 : 0x90, kNote, on ? 0 : 100);
            on = ! on;
            nextNote += kNoteSpacing;
        }
        {
            AllocationCounter::Scope scope;
            if (doublePrecision)
                instance->processDouble (block);
            else
                instance->process (block);
            allocations += scope.count();
            frees += scope.frees();
        }
        for (int i = 0; i < block && ! doublePrecision; ++i)
            peak = std::max ({ peak, static_cast<double> (std::abs (instance->output (0)[i])),
                               static_cast<double> (std::abs (instance->output (1)[i])) });
    }
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (frees, 0u);
    if (! doublePrecision)
    {
        EXPECT_GT (peak, 0.01) << "the notes and trigs sound";
    }
}

INSTANTIATE_TEST_SUITE_P (BlockSizes, RawHostRealtime,
                          testing::Values (Case { 1, false }, Case { 32, false }, Case { 33, false }, Case { 512, false },
                                           Case { 4097, false }, Case { 1, true }, Case { 32, true }, Case { 33, true },
                                           Case { 512, true }, Case { 4097, true }),
                          caseName);
