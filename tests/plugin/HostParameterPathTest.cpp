// The one path of every parameter change: the store at once, then the
// engine, the change and gesture events toward the GUI and the host, in the
// audio thread's next block, whichever thread made the change.

#include "plugin/QMXAudioProcessor.h"
#include "plugin/QMXAudioProcessorParameters.h"

#include "engine/bridge/QMXKernelEventDispatcher.h"
#include "engine/commands/AudioKernelProxy.h"
#include "support/TempSettings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
constexpr int ParamCopyEraseMode = 3203;
constexpr int ParamSelectedDrum = 2538;

float asFloat (uint32_t bits)
{
    float value;
    std::memcpy (&value, &bits, sizeof (value));
    return value;
}

int32_t floatWord (float value)
{
    int32_t word;
    std::memcpy (&word, &value, sizeof (word));
    return word;
}

struct ValueEvent
{
    int id;
    unsigned bits;
    float value;
};

struct ChangedEvent
{
    int id;
    float start, value;
    uint32_t hostWord;
};

class HostParameterPath : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The engine reports what the processor applied to it.
        ::setenv ("QMX_TEST_SIGNAL", "parameter", 1);
        processor.reset (createQMXAudioProcessor (true));
        ::unsetenv ("QMX_TEST_SIGNAL");
        ASSERT_NE (processor, nullptr);
        processor->prepareToPlay (44100.0, kEngineBlockFrames);
        ASSERT_NE (processor->getKernel(), nullptr);
        // These tests read the event rings themselves.
        processor->getEventDispatcher()->stopPolling();
        buffer.setSize (kOutputChannels, kEngineBlockFrames);
        drainEvents();
    }

    /** One host block of one engine block. */
    void block()
    {
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
    }

    void set (int id, float value, bool notifyGui, bool notifyHost, bool force = false, bool trackGesture = false,
              bool allowLaneSelect = true)
    {
        processor->setParameterWithFlags (id, value, notifyGui, true, false, notifyHost, false, force,
                                          allowLaneSelect, true, trackGesture);
    }

    int appliedId() const { return static_cast<int> (buffer.getSample (1, kEngineBlockFrames - 1)); }
    float appliedValue() const { return buffer.getSample (2, kEngineBlockFrames - 1); }

    /** The events the processor posted since the last call. */
    void drainEvents()
    {
        valueEvents.clear();
        changedEvents.clear();
        auto& proxy = processor->getKernel()->kernelProxy();
        CommandMessage event;
        while (proxy.popEvent (event))
        {
            const uint32_t word = event.words[1];
            if ((word & 0xFF) == 0x0C && event.words[0] == 12)
                valueEvents.push_back ({ static_cast<int> ((word >> 8) & 0xFFFF), word >> 24, asFloat (event.words[2]) });
            else if (word == 0x2253u && event.words[0] == 24)
                changedEvents.push_back ({ static_cast<int> (event.words[2]), asFloat (event.words[3]),
                                           asFloat (event.words[4]), event.words[5] });
        }
    }

    int valueEventsFor (int id) const
    {
        int n = 0;
        for (const auto& e : valueEvents)
            n += e.id == id ? 1 : 0;
        return n;
    }

    TempSettings temp;
    std::unique_ptr<QMXAudioProcessor> processor;
    juce::AudioBuffer<float> buffer;
    std::vector<ValueEvent> valueEvents;
    std::vector<ChangedEvent> changedEvents;
};
} // namespace

// A change made off the audio thread is in the store at once and reaches
// the engine and the event ring in the audio thread's next block, not before.
TEST_F (HostParameterPath, AChangeOffTheAudioThreadReachesTheEngineInTheNextBlock)
{
    block();
    set (12, 0.4f, true, false);
    EXPECT_EQ (processor->getParameter (12), 0.4f);
    EXPECT_EQ (appliedId(), -1) << "nothing reached the engine yet";
    block();
    EXPECT_EQ (appliedId(), 12);
    EXPECT_EQ (appliedValue(), 0.4f);
    // The test signal stands in for the engine and flushes nothing: the
    // event waits in the outgoing box. A real render sends it on.
}

// Two changes of one id within 20 ms of engine time give one GUI event;
// a forced change always gives one; after 20 ms the next one goes again.
TEST_F (HostParameterPath, ChangeEventsAreLimitedToOneIn20MsUnlessForced)
{
    // Rendered for real, so the outgoing box reaches ring 2.
    processor.reset (createQMXAudioProcessor (true));
    processor->prepareToPlay (44100.0, kEngineBlockFrames);
    processor->getEventDispatcher()->stopPolling();
    drainEvents();

    set (107, 0.1f, true, false);
    block();
    set (107, 0.2f, true, false);
    block();
    drainEvents();
    ASSERT_EQ (valueEventsFor (107), 1);
    EXPECT_EQ (valueEvents[0].bits, 1u) << "GUI only";
    EXPECT_EQ (valueEvents[0].value, 0.1f);

    set (107, 0.3f, true, false, true);
    block();
    drainEvents();
    EXPECT_EQ (valueEventsFor (107), 1) << "forced";

    // 27 engine blocks are 19.6 ms at 44.1 kHz; the 28th is past 20 ms.
    for (int i = 0; i < 27; ++i)
        block();
    set (107, 0.4f, true, false);
    block();
    drainEvents();
    EXPECT_EQ (valueEventsFor (107), 1) << "20 ms later";
    EXPECT_EQ (processor->getParameter (107), 0.4f);
}

// A host-facing change opens one gesture: one changed event with the value
// it replaced, word 5 telling a host gesture, and none again while the
// change is pending; ids from 767 on never carry the host.
TEST_F (HostParameterPath, OneChangedEventPerPendingChangeWithItsStartValue)
{
    processor.reset (createQMXAudioProcessor (true));
    processor->prepareToPlay (44100.0, kEngineBlockFrames);
    processor->getEventDispatcher()->stopPolling();
    set (12, 0.25f, false, false);
    block();
    drainEvents();
    ASSERT_TRUE (changedEvents.empty()) << "neither host nor an undoable track gesture";

    set (12, 0.5f, false, true);
    set (12, 0.6f, false, true);
    block();
    drainEvents();
    ASSERT_EQ (changedEvents.size(), 1u);
    EXPECT_EQ (changedEvents[0].id, 12);
    EXPECT_EQ (changedEvents[0].start, 0.25f);
    EXPECT_EQ (changedEvents[0].value, 0.5f);
    EXPECT_EQ (changedEvents[0].hostWord, 1u);
    EXPECT_TRUE (processor->isUndoPending (12));
    EXPECT_EQ (valueEventsFor (12), 0) << "told the host at the call; no GUI asked";

    processor->setUndoPending (12, false);
    set (800, 1.0f, false, true, false, true);
    set (12, 0.7f, false, false, false, true);
    block();
    drainEvents();
    ASSERT_EQ (changedEvents.size(), 2u);
    EXPECT_EQ (changedEvents[0].id, 800);
    EXPECT_EQ (changedEvents[0].hostWord, 0u) << "not a host parameter";
    EXPECT_EQ (changedEvents[1].id, 12);
    EXPECT_EQ (changedEvents[1].hostWord, 0u) << "a track gesture, not the host's";
}

// Changes made on the audio thread (the controller's actions) put the host
// bit into the change event, for the dispatcher to tell the host.
TEST_F (HostParameterPath, TheAudioThreadsOwnChangesAskTheDispatcherToTellTheHost)
{
    processor.reset (createQMXAudioProcessor (true));
    processor->prepareToPlay (44100.0, kEngineBlockFrames);
    processor->getEventDispatcher()->stopPolling();
    drainEvents();
    constexpr int kNotifyGui = 1, kToKernel = 2, kNotifyHost = 8;
    ASSERT_TRUE (processor->queueControllerAction (QMXAudioProcessor::kActionFloatValue, 40, floatWord (0.75f),
                                                   kNotifyGui | kToKernel | kNotifyHost));
    ASSERT_TRUE (processor->queueControllerAction (QMXAudioProcessor::kActionFloatValue, 900, floatWord (0.5f),
                                                   kNotifyGui | kNotifyHost));
    block();
    drainEvents();
    ASSERT_EQ (valueEventsFor (40), 1);
    ASSERT_EQ (valueEventsFor (900), 1);
    for (const auto& e : valueEvents)
        EXPECT_EQ (e.bits, e.id == 40 ? 3u : 1u) << e.id << ": the host hears of ids below 767 only";
    ASSERT_EQ (changedEvents.size(), 1u);
    EXPECT_EQ (changedEvents[0].id, 40);
    EXPECT_EQ (changedEvents[0].hostWord, 1u);
}

// In copy/erase mode 1, a track parameter allowed to select its lane
// changes nothing; other ids, or the same without the permission, change.
TEST_F (HostParameterPath, CopyEraseModeOneTurnsTrackParameterChangesIntoLaneSelection)
{
    set (ParamCopyEraseMode, 1.0f, false, false);
    struct Case
    {
        int id;
        bool allowLaneSelect;
        bool changes;
    };
    const Case cases[] = { { 207, true, false }, { 2542, true, false }, { 400, true, false },
                           { 207, false, true }, { 5, true, true },     { 719, true, true } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        const float before = processor->getParameter (c.id);
        set (c.id, 0.5f, true, false, false, false, c.allowLaneSelect);
        EXPECT_EQ (processor->getParameter (c.id) != before, c.changes);
    }
    set (ParamCopyEraseMode, 2.0f, false, false);
    set (207, 0.5f, true, false);
    EXPECT_EQ (processor->getParameter (207), 0.5f) << "mode 2 selects no lane";
}

// The host's setParameter: ids 0..766 and 3202; a change on the message
// thread without an editor takes the automation path and reaches the engine.
TEST_F (HostParameterPath, HostSetParameterOnTheMessageThreadWithoutAnEditorIsApplied)
{
    ASSERT_TRUE (juce::MessageManager::existsAndIsCurrentThread());
    processor->setParameter (5, 0.75f);
    EXPECT_EQ (processor->getParameter (5), 0.75f);
    block();
    EXPECT_EQ (appliedId(), 5);
    EXPECT_EQ (appliedValue(), 0.75f);

    for (int id : { 767, 3201, 3203, 3266, -1 })
    {
        processor->setParameter (id, 1.0f);
        EXPECT_EQ (processor->getParameter (id), 0.0f) << id;
    }
    block();
    EXPECT_EQ (appliedId(), 5) << "ignored ids reach nothing";
}

// Callers off the audio thread never write the outgoing box while the audio
// thread renders (ThreadSanitizer sees any such write): forced changes from
// the message thread and an automation thread, rendered meanwhile, each
// give their event, and the last value of each id arrives last.
TEST_F (HostParameterPath, ChangesFromOtherThreadsWhileRenderingArriveWholeAndInOrder)
{
    processor.reset (createQMXAudioProcessor (true));
    processor->prepareToPlay (44100.0, kEngineBlockFrames);
    processor->getEventDispatcher()->stopPolling();
    drainEvents();
    constexpr int kChanges = 400;
    constexpr int kIds[2] = { 105, 106 };

    std::atomic<bool> stop { false };
    std::thread audio ([&] {
        juce::AudioBuffer<float> own (kOutputChannels, kEngineBlockFrames);
        juce::MidiBuffer midi;
        while (! stop.load())
            processor->processBlock (own, midi);
    });
    std::vector<ValueEvent> seen;
    std::atomic<bool> stopReading { false };
    std::thread reader ([&] {
        auto& proxy = processor->getKernel()->kernelProxy();
        CommandMessage event;
        for (;;)
        {
            const bool done = stopReading.load();
            while (proxy.popEvent (event))
                if ((event.words[1] & 0xFF) == 0x0C && event.words[0] == 12)
                    seen.push_back ({ static_cast<int> ((event.words[1] >> 8) & 0xFFFF), event.words[1] >> 24,
                                      asFloat (event.words[2]) });
            if (done)
                return;
            std::this_thread::yield();
        }
    });
    auto changes = [&] (int id) {
        for (int i = 1; i <= kChanges; ++i)
        {
            set (id, static_cast<float> (i) / kChanges, true, false, true);
            if (i % 8 == 0)
                std::this_thread::yield();
        }
    };
    std::thread automation (changes, kIds[1]);
    changes (kIds[0]);
    automation.join();
    // The last changes land in a block rendered after them.
    const int blocksNow = processor->getKernel()->globals()->blockCounter.load();
    while (processor->getKernel()->globals()->blockCounter.load() < blocksNow + 4)
        std::this_thread::yield();
    stop = true;
    audio.join();
    stopReading = true;
    reader.join();

    for (int id : kIds)
    {
        SCOPED_TRACE (id);
        std::vector<float> values;
        for (const auto& e : seen)
            if (e.id == id)
                values.push_back (e.value);
        ASSERT_EQ (values.size(), static_cast<size_t> (kChanges));
        for (size_t i = 1; i < values.size(); ++i)
            ASSERT_LT (values[i - 1], values[i]) << "in the order made";
        EXPECT_EQ (processor->getParameter (id), 1.0f);
    }
}

// Changes made faster than the audio thread takes them: once the queue is
// full the newest value of each further id still reaches the engine in the
// next block, after everything the queue held.
TEST_F (HostParameterPath, ChangesPastAFullQueueReachTheEngineWithTheirLatestValue)
{
    block();
    for (int i = 1; i <= 5000; ++i)
        set (105, static_cast<float> (i) / 5000.0f, true, false, true);
    set (106, 0.25f, true, false, true);
    set (106, 0.75f, true, false, true);
    block();
    EXPECT_EQ (appliedId(), 106) << "the change past the full queue came last";
    EXPECT_EQ (appliedValue(), 0.75f);
    EXPECT_EQ (processor->getParameter (105), 1.0f);
    set (12, 0.5f, true, false);
    block();
    EXPECT_EQ (appliedId(), 12) << "the queue takes changes again";
}

// The automation operations find the enable parameter of the track
// parameter's lane; ids of no track parameter do nothing.
TEST_F (HostParameterPath, AutomationEnableFollowsTheTrackParameter)
{
    // Resonance of track 3: kind 1, enable 1751 + 1 + 39 * 3.
    constexpr int kEnable = 1751 + 1 + 39 * 3;
    set (kEnable, 0.0f, false, false);
    EXPECT_FALSE (processor->isParameterAutomationEnabled (210));
    processor->setParameterAutomationEnabled (210, true);
    EXPECT_EQ (processor->getParameter (kEnable), 1.0f);
    EXPECT_TRUE (processor->isParameterAutomationEnabled (210));
    // The selected drum's resonance is drum 3's when drum 3 is selected.
    set (ParamSelectedDrum, 3.0f / 15.0f, false, false);
    EXPECT_TRUE (processor->isParameterAutomationEnabled (2542));
    processor->setParameterAutomationEnabled (210, false);
    EXPECT_EQ (processor->getParameter (kEnable), 0.0f);

    processor->setParameterAutomationEnabled (5, true);
    EXPECT_FALSE (processor->isParameterAutomationEnabled (5));
}

// Resending a track parameter sets it again at its current value, to the
// engine; a kind outside 0..35 does nothing.
TEST_F (HostParameterPath, ResendingATrackParameterSendsItsCurrentValueAgain)
{
    set (335 + 12 * 2 + 4, 0.3f, false, false); // insert 1 parameter 4 of track 2
    set (40, 0.6f, false, false);               // volume of track 1
    block();
    processor->resendTrackParameter (2, 16);
    block();
    EXPECT_EQ (appliedId(), 335 + 12 * 2 + 4);
    EXPECT_EQ (appliedValue(), 0.3f);
    processor->resendTrackParameter (1, 36);
    processor->resendTrackParameter (16, 2);
    block();
    EXPECT_EQ (appliedId(), 335 + 12 * 2 + 4) << "nothing resent";
}

// The engine's product command that re-sends a track's parameter reaches the
// processor, which sends the stored value to the engine again in that block.
TEST_F (HostParameterPath, TheEnginesParameterResendCommandSetsTheStoredValueAgain)
{
    const int id = trackParameterId (2, 5);
    ASSERT_GE (id, 0);
    set (id, 0.3f, false, false);
    block();
    set (12, 0.5f, false, false);
    block();
    ASSERT_EQ (appliedId(), 12);
    // 0x53 sub-code 44: track 2, kind 5. The test signal stands in for the
    // engine's block, so the command is handed to the kernel here, as its
    // interpreter would; the resend then reaches the engine in the next block.
    EXPECT_EQ (processor->getKernel()->handleProductCommand (0x53u | 44u << 8 | 2u << 16 | 5u << 24), 0);
    block();
    EXPECT_EQ (appliedId(), id);
    EXPECT_EQ (appliedValue(), 0.3f);
}
