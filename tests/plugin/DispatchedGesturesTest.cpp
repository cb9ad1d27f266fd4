// A change's gesture end to end: the processor's changed event goes through
// ring 2 and the kernel event dispatcher to the processor's gestures; the
// test answers their commit as the engine does, with the settled event on
// ring 2.

#include "plugin/QMXAudioProcessor.h"

#include "engine/bridge/KernelEvents.h"
#include "engine/bridge/QMXKernelEventDispatcher.h"
#include "engine/commands/AudioKernelProxy.h"
#include "support/GestureListener.h"
#include "support/TempSettings.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
using Clock = std::chrono::steady_clock;
using Calls = std::vector<std::string>;

constexpr int kKnob = 12;

class DispatchedGestures : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.reset (createQMXAudioProcessor (true));
        ASSERT_NE (processor, nullptr);
        processor->prepareToPlay (44100.0, kEngineBlockFrames);
        ASSERT_NE (processor->getKernel(), nullptr);
        ASSERT_NE (processor->getEventDispatcher(), nullptr);
        ASSERT_TRUE (processor->getEventDispatcher()->isPolling());
        buffer.setSize (kOutputChannels, kEngineBlockFrames);
        processor->addListener (&listener);
    }

    void TearDown() override
    {
        if (processor != nullptr)
            processor->removeListener (&listener);
    }

    /** A knob of the editor: to the engine and the host. */
    void turn (float value)
    {
        processor->setParameterWithFlags (kKnob, value, true, true, false, true, false, false, true, true, false);
    }

    /** Renders engine blocks and runs the message loop until done() holds
        or the time is up. */
    bool runUntil (const std::function<bool()>& done, int timeoutMs)
    {
        const auto end = Clock::now() + std::chrono::milliseconds (timeoutMs);
        while (! done())
        {
            if (Clock::now() > end)
                return false;
            juce::MidiBuffer midi;
            processor->processBlock (buffer, midi);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        }
        return true;
    }

    void runFor (int ms)
    {
        runUntil ([] { return false; }, ms);
    }

    /** An engine event straight to the dispatcher's handler. */
    void deliver (const KernelEvent& event)
    {
        CommandMessage record {};
        fillOutgoingRecord (record.words, event);
        processor->getEventDispatcher()->handleEvent (KWKernelMessage (record));
    }

    /** The engine's answer to a commit of a value that stands; posted from
        the thread that renders, ring 2's one producer. */
    void settle (float value)
    {
        ASSERT_TRUE (postKernelEvent (processor->getKernel()->kernelProxy(), makeParameterSettledEvent (kKnob, value)));
    }

    bool gestureEnded() const { return ! listener.calls.empty() && listener.calls.back() == "end 12"; }

    TempSettings temp;
    std::unique_ptr<QMXAudioProcessor> processor;
    juce::AudioBuffer<float> buffer;
    test_support::GestureListener listener;
};
} // namespace

// A knob turned for two seconds: one changed event opens one host gesture;
// the commit goes to the engine 0.5 to 1 s after the last move, its settled
// answer ends the gesture and leaves one undo step for the whole turn.
TEST_F (DispatchedGestures, AKnobTurnedForTwoSecondsGivesOneGestureAndOneUndoStep)
{
    const float start = processor->getParameter (kKnob);
    float value = start;
    auto lastMove = Clock::now();
    const auto turnEnd = lastMove + std::chrono::seconds (2);
    while (Clock::now() < turnEnd)
    {
        value = value < 0.9f ? value + 0.02f : 0.1f;
        turn (value);
        lastMove = Clock::now();
        runFor (100);
    }
    EXPECT_EQ (listener.calls, (Calls { "begin 12" })) << "one changed event for the whole turn";
    EXPECT_TRUE (processor->getParameterGestures().isSettling (kKnob)) << "no commit while the knob moves";

    ASSERT_TRUE (runUntil ([this] { return ! processor->getParameterGestures().isSettling (kKnob); }, 3000));
    const auto committedAfter = std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - lastMove);
    EXPECT_GE (committedAfter.count(), 500);
    EXPECT_LE (committedAfter.count(), 1100);
    EXPECT_EQ (listener.calls, (Calls { "begin 12" }));

    settle (value);
    ASSERT_TRUE (runUntil ([this] { return gestureEnded(); }, 2000));
    EXPECT_EQ (listener.calls, (Calls { "begin 12", "end 12" }));
    EXPECT_EQ (processor->getParameter (kKnob), value);
    ASSERT_TRUE (runUntil ([this] { return processor->getUndoManager().canUndo(); }, 1000));
    EXPECT_TRUE (processor->undo());
    EXPECT_FALSE (processor->getUndoManager().canUndo()) << "one action for the whole turn";
}

// A turn that comes back to where it started ends its gesture and leaves
// nothing to undo.
TEST_F (DispatchedGestures, ATurnEndingOnItsStartValueLeavesNoUndoStep)
{
    const float start = processor->getParameter (kKnob);
    turn (start < 0.5f ? start + 0.3f : start - 0.3f);
    runFor (100);
    turn (start);
    ASSERT_TRUE (runUntil ([this] { return ! processor->getParameterGestures().isSettling (kKnob); }, 3000));
    settle (start);
    ASSERT_TRUE (runUntil ([this] { return gestureEnded(); }, 1000));
    EXPECT_EQ (listener.calls, (Calls { "begin 12", "end 12" }));
    runFor (100);
    EXPECT_FALSE (processor->getUndoManager().canUndo());
}

// The master filter bypass (6) switched on by touch clears its own pending
// flag and opens nothing; switching it ends the host gestures of the
// pending cutoff (3) and resonance (4) and clears their flags. The slicer
// bypass (110) does the same for the slicer size (109).
TEST_F (DispatchedGestures, TheBypassesEndThePendingGesturesOfTheValuesTheyHold)
{
    struct Case
    {
        int bypass;
        std::vector<int> held;
        Calls expected;
    };
    const Case cases[] = {
        { 6, { 3, 4 }, { "begin 3", "begin 4", "end 3", "end 4" } },
        { 110, { 109 }, { "begin 109", "end 109" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bypass);
        listener.calls.clear();
        processor->setUndoPending (c.bypass, true);
        for (int id : c.held)
        {
            processor->setUndoPending (id, true);
            deliver (makeParameterChangedEvent (id, 0.1f, 0.2f, true));
        }
        deliver (makeParameterChangedEvent (c.bypass, 0.0f, 1.0f, true));
        EXPECT_EQ (listener.calls, c.expected);
        EXPECT_FALSE (processor->isUndoPending (c.bypass));
        for (int id : c.held)
            EXPECT_FALSE (processor->isUndoPending (id)) << id;
        EXPECT_FALSE (processor->getParameterGestures().isSettling (c.bypass)) << "settles with the touch";
        EXPECT_FALSE (processor->getParameterGestures().isGestureOpen (c.bypass));

        listener.calls.clear();
        deliver (makeParameterChangedEvent (c.bypass, 1.0f, 0.0f, true));
        EXPECT_EQ (listener.calls, (Calls { "begin " + std::to_string (c.bypass) })) << "switched off, it opens";
        deliver (makeParameterSettledEvent (c.bypass, 0.0f));
    }
}
