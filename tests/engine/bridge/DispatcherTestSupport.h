/*
 * Surrounds a real QMXKernelEventDispatcher with fakes that write down what it hands them. A test
 * posts an event into the proxy's ring, a numbered fence goes in behind it, and the JUCE message
 * loop runs until the hub fake has seen that fence; after that the recorded lists can be compared.
 * The fakes take no locks, because the handler fills them on the same thread that runs the loop
 * and reads them. SetUp wires in processor, hub and actions but no views, so a test that expects
 * view calls must call setEditor first.
 */
#pragma once

#include "engine/bridge/KernelEvents.h"
#include "engine/bridge/QMXKernelEventDispatcher.h"
#include "engine/commands/AudioKernelProxy.h"

#include "data/undo/QMXUndoHistory.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace dispatcher_test
{
using namespace KORVANE_TAVIK_LOWBREL;
using Clock = std::chrono::steady_clock;

/** The processor side: undo and redo, and the host and gesture calls in
    the order they came. */
struct FakeProcessor : KernelEventProcessor
{
    std::vector<std::string> calls;
    int undos = 0, redos = 0;
    // Borrowed from the test. While it is null, undo and redo are still counted but answer false.
    QMXUndoHistory* history = nullptr;

    bool undo() override { ++undos; return history != nullptr && history->undo(); }
    bool redo() override { ++redos; return history != nullptr && history->redo(); }
    void notifyHostOfParameter (int id, float value) override
    {
        // std::to_string writes six decimals, so 0.5 gives "0.500000", unlike the streamed texts
        // below, which give "0.5".
        calls.push_back ("host " + std::to_string (id) + " " + std::to_string (value));
    }
    void onParameterChanged (int id, float start, float value, bool hostGesture) override
    {
        std::ostringstream text;
        // Default stream format drops trailing zeros: id 40 from 0.2 to 0.3 with the host flag
        // reads "changed 40 0.2 0.3 host".
        text << "changed " << id << ' ' << start << ' ' << value << ' ' << (hostGesture ? "host" : "-");
        calls.push_back (text.str());
    }
    void onParameterSettled (int id, float value) override
    {
        std::ostringstream text;
        text << "settled " << id << ' ' << value;
        calls.push_back (text.str());
    }
};

/** The hub side. */
struct FakeHub : KernelEventHub
{
    std::vector<std::pair<int, float>> listened;
    std::vector<int> released, allReleased;
    int lastFence = 0;
    int saves = 0;

    void notifyParameterListeners (int id, float value) override { listened.emplace_back (id, value); }
    void onTracksReleased (int mask) override { released.push_back (mask); }
    /** Masks from 0x8000 up are the rig's fences. */
    void setAllTracksReleased (int mask) override
    {
        // 0x7FFF is the highest mask a test can see in allReleased; anything from 0x8000 up is
        // taken as a fence.
        if (mask >= kFenceBase)
            lastFence = mask;
        else
            allReleased.push_back (mask);
    }
    static constexpr int kFenceBase = 0x8000;
    void saveCurrentProject() override { ++saves; }
    int cancels = 0, kitApplies = 0;
    void cancelKitPush() override { ++cancels; }
    bool applyKitToEngine() override { ++kitApplies; return true; }
    std::vector<std::pair<int, int>> patternChanges;
    int songChanges = 0;
    void notifyPatternChanged (int track, int lane) override { patternChanges.emplace_back (track, lane); }
    void notifySongChanged() override { ++songChanges; }
};

struct FakeViews : KernelEventViews
{
    std::vector<std::vector<int32_t>> events;
    std::vector<int> codes;
    std::vector<std::vector<int>> midi;
    std::vector<std::pair<bool, int>> learned;

    void dispatchKernelEvent (int code, const int32_t* words, int count) override
    {
        codes.push_back (code);
        // Copies the words, so the record stays valid whatever becomes of the caller's buffer.
        events.emplace_back (words, words + count);
    }
    void showMidiEvent (int status, int data1, int data2) override { midi.push_back ({ status, data1, data2 }); }
    void midiLearnFeedback (bool isNote, int number) override { learned.emplace_back (isNote, number); }
};

struct FakeActions : KernelEventActions
{
    std::vector<std::vector<uint8_t>> patternImages, songImages;
    std::vector<std::pair<int32_t, int32_t>> erased;
    std::vector<std::vector<int32_t>> copied;
    int recordSessions = 0;

    void patternActionEvent (const uint8_t* image) override
    {
        patternImages.emplace_back (image, image + kPatternActionImageBytes);
    }
    void eraseEvent (int32_t what, int32_t index) override { erased.emplace_back (what, index); }
    void copyEvent (const int32_t (&pairs)[8]) override { copied.emplace_back (pairs, pairs + 8); }
    void recordSessionEvent() override { ++recordSessions; }
    void songActionEvent (const uint8_t* image) override { songImages.emplace_back (image, image + kSongActionImageBytes); }
};

/** Runs the message loop until done() holds or the time is up. */
inline bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 5000)
{
    const auto end = Clock::now() + std::chrono::milliseconds (timeoutMs);
    while (! done())
    {
        // Looked at after done() has failed, so a condition that already holds succeeds even with
        // a timeout of 0.
        if (Clock::now() > end)
            return false;
        // Short slices let done() be asked again about every 2 ms; the handler can run only while
        // this loop does.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }
    return true;
}

/** Runs the message loop for a while (to see that nothing more comes). */
inline void pumpFor (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

/** The dispatcher over a proxy of its own, with the fakes wired in. */
struct DispatcherRig : ::testing::Test
{
    AudioKernelProxy proxy;
    FakeProcessor processor;
    FakeHub hub;
    FakeViews views;
    FakeActions actions;
    std::unique_ptr<QMXKernelEventDispatcher> dispatcher;

    void SetUp() override
    {
        dispatcher = std::make_unique<QMXKernelEventDispatcher> (&proxy, nullptr, &hub, &processor);
        dispatcher->setActions (&actions);
    }

    // Ends the dispatcher while the proxy and the fakes it points to still exist.
    void TearDown() override { dispatcher.reset(); }

    /** Posts on ring 2 (this thread is its only producer) and waits until
        the handler has taken it. */
    void post (const KernelEvent& event)
    {
        // A failed ASSERT leaves this helper only; the calling test carries on.
        ASSERT_TRUE (postKernelEvent (proxy, event));
        settle();
    }

    /** Ring 2 keeps its order: once a fence posted now is handled, so is
        everything posted before it. */
    void settle()
    {
        // The first fence is 0x8001. The mask keeps fences within 0x8000 to 0xFFFF, and stepping
        // each time makes this one differ from the last, so an old fence cannot end the wait.
        const int fence = FakeHub::kFenceBase + (++fences & 0x7FFF);
        ASSERT_TRUE (postKernelEvent (proxy, makeTracksReadyEvent (fence)));
        ASSERT_TRUE (pumpUntil ([this, fence] { return hub.lastFence == fence; }));
    }

    int fences = 0;
};

} // namespace dispatcher_test
