#pragma once

#include "gui/toolkit/KWGuiListeners.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <map>

namespace KORVANE_TAVIK_LOWBREL
{

class KWGuiMessage;

/** The editor's registries of parameter, GUI-message and engine-event
    listeners by id, and their delivery, now or posted.

    Listeners of one id are called in registration order; a pair registered
    twice is called twice and one removal removes both. A listener removed
    while its id is being walked is not called afterwards (removal during a
    delivery only marks the entry; it is erased once the outermost delivery
    has finished).

    Threads: registries, immediate sends and deliveries belong to the message
    thread. Posting (immediate false) may be done from any thread: it touches
    nothing but the framework's queue. A posted GUI message is owned by its
    queued framework message, so it is deleted once whether it is delivered
    or the messenger has gone first. */
class KWParameterMessenger : private juce::MessageListener
{
public:
    /** Message thread; the framework's message manager must exist. */
    KWParameterMessenger();
    ~KWParameterMessenger() override;

    void addKernelListener (int eventCode, KWKernelListener* listener);
    void removeKernelListener (int eventCode, KWKernelListener* listener);
    void addParameterListener (int parameterId, KWParameterListener* listener);
    void removeParameterListener (int parameterId, KWParameterListener* listener);
    void addGuiMessageListener (int messageId, KWGuiMessageListener* listener);
    void removeGuiMessageListener (int messageId, KWGuiMessageListener* listener);
    /** Drops every listener of every registry at once. */
    void clearAllListeners();
    /** Called on the message thread with a GUI message's id before its
        listeners are (null for none): the owner may make the views that
        listen for it. */
    void setBeforeGuiMessage (std::function<void (int)> hook) { mBeforeGuiMessage = std::move (hook); }

    void sendParameterValue (int parameterId, float value, bool immediate);
    /** Takes the message (may be null). */
    void sendGuiMessage (int messageId, KWGuiMessage* message, bool immediate);
    /** Takes the message (never null). */
    void sendKernelEvent (int eventCode, KWGuiMessage* message, bool immediate);

    /** Ids from 100000 on reach parameterStateChanged (id - 100000). */
    void deliverParameterValue (int parameterId, float value);
    /** Deletes the message after the walk. */
    void deliverGuiMessage (int messageId, KWGuiMessage* message);
    /** Deletes the message after the walk and nulls the caller's pointer. */
    void deliverKernelEvent (int eventCode, KWGuiMessage*& message);

private:
    /** One id-keyed registry; a null listener is an entry removed during a
        walk, erased when the walks are over. */
    template <typename Listener>
    struct Registry
    {
        std::multimap<int, Listener*> entries;

        void add (int key, Listener* listener) { entries.emplace (key, listener); }
        void remove (int key, Listener* listener, bool markOnly);
        void clear (bool markOnly);
        template <typename Call>
        void walk (int key, Call&& call);
        void sweep();
    };

    class Posted;
    enum Kind
    {
        kindParameter = 1,
        kindGuiMessage = 2,
        kindKernelEvent = 3
    };

    void handleMessage (const juce::Message& message) override;
    void post (int kind, int id, float value, KWGuiMessage* message) const;
    /** Counts nested deliveries; the last one to end sweeps the registries. */
    template <typename Deliver>
    void delivering (Deliver&& deliver);
    /** True during a delivery, when a removal must only mark its entries. */
    bool walking() noexcept;

    Registry<KWKernelListener> mKernelListeners;
    Registry<KWParameterListener> mParameterListeners;
    Registry<KWGuiMessageListener> mGuiMessageListeners;
    std::function<void (int)> mBeforeGuiMessage;
    int mWalkDepth = 0;
    bool mSweepPending = false;
};

} // namespace KORVANE_TAVIK_LOWBREL
