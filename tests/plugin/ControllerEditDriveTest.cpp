// The controller's erase prompt through the processor: a press of the
// copy/erase button and of a pad make the engine blocks show the prompt,
// light the pad, post the erase to the GUI ring, and allocate nothing.

#include "plugin/QMXAudioProcessor.h"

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

TEST (ControllerEditDrive, AnErasePromptRunsInTheEngineBlocksWithoutAllocating)
{
    TempSettings temp;
    std::unique_ptr<QMXAudioProcessor> processor (createQMXAudioProcessor (true));
    ASSERT_NE (processor, nullptr);
    processor->prepareToPlay (44100.0, kEngineBlockFrames);
    processor->getEventDispatcher()->stopPolling();
    AudioKernelProxy& proxy = processor->getKernel()->kernelProxy();

    juce::AudioBuffer<float> buffer (kOutputChannels, kEngineBlockFrames);
    juce::MidiBuffer midi;
    std::vector<std::string> texts;
    std::vector<std::vector<uint32_t>> erases;
    std::vector<std::pair<int, int>> ledEchoes;
    auto blocks = [&] (int n) {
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
    };
    blocks (4);
    texts.clear();

    ASSERT_TRUE (processor->queueControllerAction (QMXAudioProcessor::kActionControllerEvent, kCopyEraseButton, press(), 0));
    blocks (4);
    ASSERT_EQ (processor->getParameter (kCopyEraseButton), 1.0f) << "erase mode";
    EXPECT_EQ (texts, std::vector<std::string> { "Erase: Press\nPad, Pattern or Bank" });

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
