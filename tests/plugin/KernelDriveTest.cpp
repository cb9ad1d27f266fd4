/*
 * Drives a freshly created processor through whole audio blocks and checks that commands queued on
 * the kernel's two rings, GUI and audio, are consumed by processBlock. Each test gets its own
 * fixture, so ring positions and parameter values don't carry over.
 */
#include "plugin/QMXAudioProcessor.h"

#include "engine/commands/AudioKernelProxy.h"
#include "support/TempSettings.h"

#include <gtest/gtest.h>

#include <memory>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
class KernelDrive : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.reset (createQMXAudioProcessor (true));
        // A fatal failure here makes GoogleTest skip the test body, so tests can dereference the
        // processor unchecked.
        ASSERT_NE (processor, nullptr);
        processor->prepareToPlay (44100.0, 512);
    }

    void runBlock (int frames)
    {
        juce::AudioBuffer<float> buffer (34, frames);
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
    }

    // Declared before the processor so that it is constructed first and destroyed last, outliving
    // it.
    TempSettings temp;
    std::unique_ptr<QMXAudioProcessor> processor;
};
} // namespace

// A set-parameter from the GUI ring runs through the kernel's interpreter
// into the processor's parameter store after the block's audio.
TEST_F (KernelDrive, GuiRingParameterReachesTheProcessor)
{
    auto* kernel = processor->getKernel();
    ASSERT_NE (kernel, nullptr);
    constexpr int id = ParamFollowHostTempo;
    const float before = processor->getParameter (id);
    // Picks a value that differs from the current one (0 gives 1, 1 gives 0), so the final
    // equality can't pass unless the command was applied.
    const float wanted = before == 0.0f ? 1.0f : 0.0f;

    ASSERT_TRUE (kernel->kernelProxy().pushSetParameter (id, wanted, false, false, false, false, false));
    const int blocksBefore = kernel->globals()->blockCounter.load();
    runBlock (64);
    EXPECT_GT (kernel->globals()->blockCounter.load(), blocksBefore);
    EXPECT_EQ (processor->getParameter (id), wanted);
    EXPECT_EQ (kernel->commandFifo().filledCount(), 0);
}

// Host notes reach the engine's audio ring and are taken at the next block.
TEST_F (KernelDrive, HostNotesGoThroughTheAudioRing)
{
    auto* kernel = processor->getKernel();
    ASSERT_NE (kernel, nullptr);
    juce::AudioBuffer<float> buffer (34, 64);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 5);
    processor->processBlock (buffer, midi);
    // One note-on, so one entry read; an index of 0 would mean the block left it queued.
    EXPECT_EQ (kernel->kernelProxy().audioRing().readIndex(), 1);
}
