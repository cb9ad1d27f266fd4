// The controller's erase prompt through the processor: a press of the
// copy/erase button and of a pad (or a turn of a track control, for its
// automation lane) make the engine blocks show the prompt, light the pad,
// post the erase to the GUI ring, and allocate nothing.

#include "plugin/QMXAudioProcessor.h"
#include "plugin/QMXAudioProcessorParameters.h"
#include "plugin/QMXParameterHandler.h"

#include "engine/bridge/QMXKernelEventDispatcher.h"
#include "engine/commands/AudioKernelProxy.h"
#include "support/AllocationCounter.h"
#include "support/TempSettings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
constexpr int kCopyEraseButton = 3203;
constexpr int kFirstSelectionLed = 3204;

int32_t press() { return 0x90 | (0 << 8) | (127 << 16); }
} // namespace

class ControllerEditDrive : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.reset (createQMXAudioProcessor (true));
        ASSERT_NE (processor, nullptr);
        processor->prepareToPlay (44100.0, kEngineBlockFrames);
        processor->getEventDispatcher()->stopPolling();
    }

    /** Engine blocks, each counted for allocations, collecting what they post. */
    void blocks (int n)
    {
        AudioKernelProxy& proxy = processor->getKernel()->kernelProxy();
        juce::AudioBuffer<float> buffer (kOutputChannels, kEngineBlockFrames);
        juce::MidiBuffer midi;
        for (int i = 0; i < n; ++i)
        {
            {
                AllocationCounter::Scope scope;
                processor->processBlock (buffer, midi);
                ASSERT_EQ (scope.count(), 0u) << "block " << i;
            }
            CommandMessage event;
            while (proxy.popEvent (event))
            {
                const uint32_t word = event.words[1];
                if ((word & 0xFFFFu) == 0x0353u)
                {
                    std::string text;
                    for (uint32_t b = 0; b < ((word >> 16) & 0xFFu); ++b)
                        text.push_back (static_cast<char> (event.words[2 + b / 4] >> (8 * (b % 4))));
                    texts.push_back (text);
                }
                else if (word == 0x2853u)
                    erases.emplace_back (event.words, event.words + 4);
                else if ((word & 0xFFFFu) == 0x0253u)
                    ledEchoes.emplace_back ((word >> 16) & 0xFF, (word >> 24) & 0xFF);
            }
        }
    }

    void enterEraseMode()
    {
        blocks (4);
        texts.clear();
        ASSERT_TRUE (processor->queueControllerAction (QMXAudioProcessor::kActionControllerEvent, kCopyEraseButton, press(), 0));
        blocks (4);
        ASSERT_EQ (processor->getParameter (kCopyEraseButton), 1.0f) << "erase mode";
        EXPECT_EQ (texts, std::vector<std::string> { "Erase: Press\nPad, Pattern or Bank" });
    }

    TempSettings temp;
    std::unique_ptr<QMXAudioProcessor> processor;
    std::vector<std::string> texts;
    std::vector<std::vector<uint32_t>> erases;
    std::vector<std::pair<int, int>> ledEchoes;
};

TEST_F (ControllerEditDrive, AnErasePromptRunsInTheEngineBlocksWithoutAllocating)
{
    enterEraseMode();
    ASSERT_TRUE (processor->queueControllerAction (QMXAudioProcessor::kActionControllerEvent,
                                                   QMXAudioProcessor::kFirstPadId + 11, press(), 0));
    blocks (4);
    EXPECT_EQ (processor->getParameter (kFirstSelectionLed), 56.0f);
    ASSERT_GE (texts.size(), 2u);
    EXPECT_EQ (texts[1], "Erasing\nPad 12 ");
    EXPECT_NE (std::find (ledEchoes.begin(), ledEchoes.end(), std::make_pair (56, 1)), ledEchoes.end());
    ASSERT_EQ (erases.size(), 1u);
    EXPECT_EQ (erases[0], (std::vector<uint32_t> { 16, 0x2853, 1, 11 }));
}

// The lane's name comes from the project: building it takes a lock and a
// string, which the engine block must not.
TEST_F (ControllerEditDrive, AnAutomationLanesErasePromptNamesTheLaneWithoutAllocating)
{
    constexpr int kVolume = 2;
    const int lane = trackParameterId (0, kVolume);
    ASSERT_TRUE (isAutomatableTrackParameter (lane));
    enterEraseMode();
    processor->setParameterWithFlags (lane, 0.5f, false, false, false, false, false, false, true, true, true);
    blocks (4);
    const juce::String name = processor->getParameterHandler()->getParameterNameString (lane);
    ASSERT_TRUE (name.isNotEmpty());
    ASSERT_GE (texts.size(), 2u);
    EXPECT_EQ (texts[1], "Erasing\nAutomation " + name.toStdString());
}
