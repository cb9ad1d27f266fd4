// The per-engine-block controller service: the controller's queued actions
// reach the parameters, and the display mirror texts reach the GUI ring.

#include "plugin/QMXAudioProcessor.h"
#include "plugin/QMXControllerEditHost.h"

#include "controller/QMXHWMsgManager.h"
#include "engine/bridge/QMXKernelEventDispatcher.h"
#include "engine/commands/AudioKernelProxy.h"
#include "engine/commands/CommandBuilders.h"
#include "support/TempSettings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
constexpr int ParamMute1 = 7;

int32_t floatWord (float value)
{
    int32_t word;
    std::memcpy (&word, &value, sizeof (word));
    return word;
}

class ControllerService : public ::testing::Test
{
protected:
    void SetUp() override { makeProcessor(); }

    void makeProcessor()
    {
        processor.reset (createQMXAudioProcessor (true));
        ASSERT_NE (processor, nullptr);
        processor->prepareToPlay (44100.0, kEngineBlockFrames);
        ASSERT_NE (processor->getKernel(), nullptr);
        // These tests read the event rings themselves.
        processor->getEventDispatcher()->stopPolling();
    }

    /** One host block of one engine block. */
    void block()
    {
        juce::AudioBuffer<float> buffer (kOutputChannels, kEngineBlockFrames);
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
    }

    void holdDisplay() { processor->setParameterWithFlags (ParamDisplayHold, 1.0f, false, false, false, false, false, false, true, true, true); }
    float value (int id) { return processor->getParameter (id); }

    TempSettings temp;
    std::unique_ptr<QMXAudioProcessor> processor;
};
} // namespace

// Each kind of action takes effect at the next engine block, not before;
// every action but the jog wheel's ends the display hold; a record of an
// unknown kind or outside the parameter space changes nothing.
TEST_F (ControllerService, QueuedActionsTakeEffectAtTheNextEngineBlock)
{
    struct Case
    {
        const char* what;
        int kind, id;
        int32_t word;
        int changedId;
        float changedTo;
        float holdAfter;
    };
    const Case cases[] = {
        { "float value", QMXAudioProcessor::kActionFloatValue, 12, floatWord (0.25f), 12, 0.25f, 0.0f },
        { "integer value", QMXAudioProcessor::kActionIntegerValue, 300, 3, 300, 3.0f, 0.0f },
        { "controller event: mute 1 pressed", QMXAudioProcessor::kActionControllerEvent, ParamMute1,
          0x90 | (0 << 8) | (127 << 16), ParamMute1, 1.0f, 0.0f },
        { "the jog wheel keeps the hold", QMXAudioProcessor::kActionIntegerValue, ParamJogWheel, 5, ParamJogWheel,
          5.0f, 1.0f },
        { "unknown kind", 9, 12, floatWord (0.5f), 12, 0.0f, 1.0f },
        { "id outside the parameter space", QMXAudioProcessor::kActionFloatValue, kEngineParameterCount,
          floatWord (0.5f), ParamDisplayHold, 1.0f, 1.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        makeProcessor();
        holdDisplay();
        const float before = value (c.changedId);
        ASSERT_TRUE (processor->queueControllerAction (c.kind, c.id, c.word, 0b11111));
        EXPECT_EQ (value (c.changedId), before) << "nothing before the block";
        block();
        EXPECT_EQ (value (c.changedId), c.changedTo);
        EXPECT_EQ (value (ParamDisplayHold), c.holdAfter);
    }
}

// The queue holds eight actions; one engine block applies them all, in
// order, and frees the queue for eight more.
TEST_F (ControllerService, OneBlockDrainsAFullQueueInOrder)
{
    constexpr int kActions = QMXAudioProcessor::kControllerActionCapacity;
    for (int round = 0; round < 2; ++round)
    {
        for (int i = 0; i < kActions; ++i)
            ASSERT_TRUE (processor->queueControllerAction (QMXAudioProcessor::kActionIntegerValue, 300, round * kActions + i, 0))
                << round << " " << i;
        EXPECT_FALSE (processor->queueControllerAction (QMXAudioProcessor::kActionIntegerValue, 301, 1, 0))
            << "an action beyond the capacity is refused";
        block();
        EXPECT_EQ (value (300), static_cast<float> (round * kActions + kActions - 1)) << "the last one wins";
        EXPECT_EQ (value (301), 0.0f);
    }
}

// While an export renders, an action is reported taken and dropped.
TEST_F (ControllerService, ActionsAreDroppedWhileExporting)
{
    processor->setExporting (true);
    EXPECT_TRUE (processor->queueControllerAction (QMXAudioProcessor::kActionIntegerValue, 300, 4, 0));
    processor->setExporting (false);
    block();
    EXPECT_EQ (value (300), 0.0f);
}

// Every text the feedback thread shows reaches the GUI ring as a controller
// feedback event (0x53, sub-code 3, 36 bytes: line 1, a line feed, line 2),
// even though this instance does not own the controller; each once.
TEST_F (ControllerService, DisplayMirrorTextsArePostedToTheGui)
{
    auto* feedback = processor->getControllerFeedback();
    ASSERT_NE (feedback, nullptr);
    AudioKernelProxy& proxy = processor->getKernel()->kernelProxy();
    CommandMessage event;
    for (const char* lines : { "Kit: Dry Room\nTempo 120", "Pattern A01\nStep 5" })
    {
        SCOPED_TRACE (lines);
        std::vector<uint8_t> expected (QMXHWMsgManager::kLcdMirrorBytes, 0);
        std::memcpy (expected.data(), lines, std::strlen (lines));
        while (proxy.popEvent (event)) {}
        ASSERT_TRUE (feedback->queueDisplayText (lines, 0, 0, 0));

        std::vector<std::vector<uint8_t>> posted;
        for (int i = 0; i < 400 && posted.empty(); ++i)
        {
            block();
            while (proxy.popEvent (event))
            {
                if (event.words[1] != 0x240353u)
                    continue;
                EXPECT_EQ (event.words[0], 4u + QMXHWMsgManager::kLcdMirrorBytes);
                std::vector<uint8_t> text (QMXHWMsgManager::kLcdMirrorBytes);
                for (size_t b = 0; b < text.size(); ++b)
                    text[b] = static_cast<uint8_t> (event.words[2 + b / 4] >> (8 * (b % 4)));
                posted.push_back (text);
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        ASSERT_EQ (posted.size(), 1u);
        EXPECT_EQ (posted[0], expected);
    }
}

// An LED echo that finds the GUI ring full is not lost: the LED's last
// state goes out at the next block with room, once, and a newer state of
// the same LED never overtakes it.
TEST_F (ControllerService, AnLedEchoTheFullRingRefusedArrivesWithTheLedsLastState)
{
    AudioKernelProxy& proxy = processor->getKernel()->kernelProxy();
    block();
    CommandMessage event;
    while (proxy.popEvent (event)) {}
    CommandMessage filler {};
    filler.words[0] = 4;
    filler.words[1] = 0x53u | (99u << 8);
    // Both rings an echo may take: the audio thread's and the one of the
    // other threads (this one, between blocks).
    int filled = 0;
    while (proxy.eventRing().push (filler))
        ++filled;
    while (proxy.postGuiEventOffAudioThread (99, 0, 0))
        ++filled;
    processor->setControllerLed (50, 1, true, false);
    processor->setControllerLed (50, 0, true, false);
    processor->setControllerLed (41, 1, true, false);
    block();
    int popped = 0;
    while (proxy.popEvent (event))
        ++popped;
    ASSERT_EQ (popped, filled) << "nothing got past the full rings";
    // Room again: the one posted now waits behind what the ring refused.
    processor->setControllerLed (41, 0, true, false);
    std::vector<std::pair<int, int>> echoes;
    for (int b = 0; b < 3; ++b)
    {
        block();
        while (proxy.popEvent (event))
        {
            const auto w = event.words[1];
            const int led = (int) ((w >> 16) & 0xFF);
            if ((w & 0xFFFFu) == (0x53u | (2u << 8)) && (led == 50 || led == 41))
                echoes.emplace_back (led, (int) (w >> 24));
        }
    }
    EXPECT_EQ (echoes, (std::vector<std::pair<int, int>> { { 41, 0 }, { 50, 0 } }));
}

// The engine's "loaded" message (product command 17) shows its text on the
// controller and echoes it to the GUI; kinds outside 1..6 show nothing.
TEST_F (ControllerService, LoadedMessagesShowTheirTextsAndOtherKindsNothing)
{
    AudioKernelProxy& proxy = processor->getKernel()->kernelProxy();
    const std::vector<std::pair<int, std::string>> cases {
        { 1, "Project Loaded" }, { 2, "Kit Loaded" }, { 3, "Drum Loaded" }, { 4, "Seq Loaded" },
        { 5, "Pattern Loaded" }, { 6, "Bank Loaded" }, { 0, "" }, { 7, "" },
    };
    CommandMessage event;
    for (const auto& [kind, text] : cases)
    {
        SCOPED_TRACE (kind);
        block();
        while (proxy.popEvent (event)) {}
        CommandMessage command;
        ASSERT_TRUE (makeCommandWithBytes (command, 0x53u | (17u << 8) | (static_cast<uint32_t> (kind) << 16), 0, nullptr));
        ASSERT_TRUE (proxy.pushGuiMessage (command));
        block();
        std::vector<std::string> shown;
        while (proxy.popEvent (event))
        {
            // The echo, not the display's mirror copies (sub-code 3 too, always full length).
            if ((event.words[1] & 0xFFFFu) != 0x0353u || event.words[1] == 0x240353u)
                continue;
            const auto length = static_cast<size_t> ((event.words[1] >> 16) & 0xFF);
            std::string echoed (length, '\0');
            for (size_t b = 0; b < length; ++b)
                echoed[b] = static_cast<char> (event.words[2 + b / 4] >> (8 * (b % 4)));
            shown.push_back (echoed);
        }
        EXPECT_EQ (shown, text.empty() ? std::vector<std::string> {} : std::vector<std::string> { text });
    }
}

// The controller's idle text: the project's name with its kit where the kit
// is named otherwise, and in tune mode the name over the mode's value text.
TEST_F (ControllerService, TheIdleTextNamesTheKitAndFollowsTuneMode)
{
    EXPECT_EQ (QMXControllerEditHost::projectDescription ("Demo", ""), "Demo");
    EXPECT_EQ (QMXControllerEditHost::projectDescription ("Demo", "Demo"), "Demo");
    EXPECT_EQ (QMXControllerEditHost::projectDescription ("Demo", "Dry Room"), "Demo\nKit: Dry Room");
    EXPECT_EQ (QMXControllerEditHost::projectDescription ("", ""), "");

    QMXControllerEditHost host (*processor);
    host.publishIdleText ("Demo\nKit: Dry Room", "Demo\nOn");
    char text[64];
    ASSERT_EQ (host.copyIdleText (text, sizeof text), 18);
    EXPECT_STREQ (text, "Demo\nKit: Dry Room");
    processor->setParameterWithFlags (3258, 1.0f, false, false, false, false, false, false, true, true, true);
    host.copyIdleText (text, sizeof text);
    EXPECT_STREQ (text, "Demo\nOn");
    EXPECT_EQ (host.copyIdleText (text, 5), 4) << "cut to the room given";
    EXPECT_STREQ (text, "Demo");
}
