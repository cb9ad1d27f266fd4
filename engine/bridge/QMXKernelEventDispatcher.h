#pragma once

#include "engine/bridge/KernelEventTargets.h"
#include "engine/bridge/KernelEventViews.h"
#include "engine/bridge/KernelEvents.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <mutex>

namespace KORVANE_TAVIK_LOWBREL
{

class AudioKernelProxy;
class UIToUICmdSender;

/** One engine-to-GUI event on its way to the message thread: the event's
    words from the event word on (word 0 / 4 of them, at most 32; the rest 0). */
class KWKernelMessage : public juce::Message
{
public:
    static constexpr int kMaxWords = 32;

    KWKernelMessage (const CommandMessage& record) noexcept;

    int type() const noexcept { return static_cast<int> (static_cast<uint32_t> (words[0]) & 0xFFu); }
    int byteLength() const noexcept { return length; }
    int wordCount() const noexcept { return count; }
    /** Payload word i (word 2 + i of the record); 0 past what was carried. */
    int32_t payload (int i) const noexcept { return i >= 0 && i + 1 < kMaxWords ? words[static_cast<size_t> (i + 1)] : 0; }
    float payloadFloat (int i) const noexcept;

    std::array<int32_t, kMaxWords> words {};

private:
    int length = 0;
    int count = 0;
};

/** Carries the engine's events from ring 2 to the message thread and acts on
    them: parameter listeners and the host, the changed and settled events
    to the processor's change gestures, undo and redo, the sequencer's undo
    actions, MIDI-learn feedback, and sub-coded events for the views.

    Threads: the polling thread is the only consumer of ring 2 and touches
    nothing but the ring, the message it posts and the posted count; the
    handler and everything it calls run on the message thread.
    The thread starts with the ring (no proxy, no thread) and stops by being
    signalled and waited for until it has exited. */
class QMXKernelEventDispatcher : private juce::Thread,
                                 private juce::MessageListener
{
public:
    static constexpr int kParameters = 3267;
    static constexpr int kHostParameters = 767;
    /** Sleep of the polling thread when the ring is empty. */
    static constexpr int kPollMs = 20;

    QMXKernelEventDispatcher (AudioKernelProxy* proxy, UIToUICmdSender* commandSender, KernelEventHub* hub,
                              KernelEventProcessor* processor);
    ~QMXKernelEventDispatcher() override;

    /** The open editor's views, or null when it closes. Message thread. */
    void setEditor (KernelEventViews* editor) noexcept { mEditor = editor; }
    KernelEventViews* getEditor() const noexcept { return mEditor; }

    /** The sequencer's undo actions; null drops their events. Message thread. */
    void setActions (KernelEventActions* actions) noexcept { mActions = actions; }

    /** Events posted to the message thread and not yet handled. */
    int getPostedCount() const noexcept { return mPostedCount.load (std::memory_order_relaxed); }
    bool isPolling() const { return isThreadRunning(); }
    /** Signals the thread and waits until it has exited. */
    void stopPolling();

    /** While one is held the polling thread leaves the event rings alone, so
        the holder (the engine load that reads the track masks itself) is
        their only consumer. Taking it waits for a burst in flight. */
    class ScopedPause
    {
    public:
        explicit ScopedPause (QMXKernelEventDispatcher& dispatcher) : mLock (dispatcher.mConsumerLock) {}

    private:
        std::lock_guard<std::mutex> mLock;
    };

    /** The handler's work for one event (what handleMessage runs). */
    void handleEvent (const KWKernelMessage& message);

private:
    static bool validId (int id) noexcept { return id >= 0 && id < kParameters; }

    void run() override;
    void handleMessage (const juce::Message& message) override;

    void handleSubCoded (const KWKernelMessage& message);

    AudioKernelProxy* mProxy;
    UIToUICmdSender* mCommandSender; // kept for the views' messages
    KernelEventHub* mHub;
    KernelEventProcessor* mProcessor;
    KernelEventViews* mEditor = nullptr;
    KernelEventActions* mActions = nullptr;
    std::atomic<int> mPostedCount { 0 };
    /** Held by the thread while it pops (never waited for there), or by a pause. */
    std::mutex mConsumerLock;

    JUCE_DECLARE_NON_COPYABLE (QMXKernelEventDispatcher)
};

} // namespace KORVANE_TAVIK_LOWBREL
