/*
 * Checks which listeners a messenger calls, in what order and on which thread, and that each
 * message it takes over is deleted once. Recorders append one text line per call to a shared log,
 * so comparing a single vector settles who was called, with what and when. CountedMessage counts
 * its own destructor runs. The final bool of the send calls picks the route: true delivers before
 * the call returns, while false queues the delivery until the message loop runs, so tests that
 * post must pump the loop before they look at the log.
 */
#include "gui/toolkit/KWGuiMessage.h"
#include "gui/toolkit/KWParameterMessenger.h"

#include "gui/support/MessageLoop.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;
using test_support::flushMessageLoop;
using test_support::runMessageLoopUntil;

namespace
{
/** Writes every call it gets into a shared log, under its name. */
struct Recorder : KWParameterListener, KWGuiMessageListener, KWKernelListener
{
    // The log is held by reference, so the vector must outlive the recorder; tests with several
    // recorders hand them the same one to get one common order.
    Recorder (std::string name_, std::vector<std::string>& log_) : name (std::move (name_)), log (log_) {}

    void parameterChanged (int id, float value) override { record ("value", id, value); }
    void parameterStateChanged (int id, float value) override { record ("state", id, value); }
    void handleGuiMessage (int id, KWGuiMessage* m) override
    {
        // A null message or one without ints is logged as -1.0 instead of being read.
        record ("gui", id, m != nullptr && m->mNumInts > 0 ? static_cast<float> (m->mInts[0]) : -1.0f);
    }
    void handleKernelEvent (int code, const int32_t* words) override
    {
        // A kernel listener gets bare words with no count, so the event must carry at least two;
        // the second one is logged.
        record ("kernel", code, static_cast<float> (words[1]));
    }

    void record (const char* what, int id, float value)
    {
        // Once false it stays false, so a single call on another thread is enough to fail the
        // check at the end of a test.
        onMessageThread = onMessageThread && juce::MessageManager::existsAndIsCurrentThread();
        // One decimal is kept: value 7 under id 1 is logged by A as "A value 1 7.0".
        log.push_back (name + " " + what + " " + std::to_string (id) + " " + juce::String (value, 1).toStdString());
        // The action is moved out before it runs, so a nested call to this recorder cannot start
        // it again. It runs after the log line is written, which puts nested deliveries below the
        // call that caused them.
        if (auto once = std::exchange (then, nullptr))
            once();
    }

    std::string name;
    std::vector<std::string>& log;
    /** Runs once, at the next call. */
    std::function<void()> then;
    bool onMessageThread = true;
};

/** Counts its own deletions, so a test sees each message go exactly once. */
struct CountedMessage : KWGuiMessage
{
    CountedMessage (int& deletions_, int value) : KWGuiMessage (2, 0), deletions (deletions_)
    {
        mInts[0] = value;
        // The value goes into both ints because gui calls log the first and kernel calls the
        // second.
        mInts[1] = value;
    }
    ~CountedMessage() override { ++deletions; }
    // A posted message can die long after the send, so the counter must still exist at that time.
    int& deletions;
};

using Log = std::vector<std::string>;
} // namespace

// Ids from 100000 up are state ids: 100007 calls parameterStateChanged with 7 on the listeners of
// 7.
TEST (ParameterMessenger, ValuesReachTheListenersOfTheirIdInRegistrationOrderAndStatesTheListenersOfIdMinus100000)
{
    struct Case
    {
        int sentId;
        Log expected;
    };
    // 99999 and 100000 sit on either side of the boundary: the first is still a value under its
    // own id, the second is the state of parameter 0.
    const std::vector<Case> cases {
        { 7, { "A value 7 2.0", "B value 7 2.0" } },
        { 100007, { "A state 7 2.0", "B state 7 2.0" } },
        { 99999, { "C value 99999 2.0" } },
        { 100000, { "D state 0 2.0" } },
        { 8, {} },
    };
    for (const auto& c : cases)
    {
        Log log;
        Recorder a ("A", log), b ("B", log), c99999 ("C", log), d ("D", log), onStateId ("E", log);
        KWParameterMessenger messenger;
        messenger.addParameterListener (7, &a);
        messenger.addParameterListener (99999, &c99999);
        messenger.addParameterListener (0, &d);
        // Registered under the raw state id, E must stay silent: sending 100007 looks up 7, so A
        // and B are the ones expected.
        messenger.addParameterListener (100007, &onStateId);
        // B joins 7 after registrations for other ids, and A must still come before it.
        messenger.addParameterListener (7, &b);

        messenger.sendParameterValue (c.sentId, 2.0f, true);
        EXPECT_EQ (log, c.expected) << c.sentId;
    }
}

TEST (ParameterMessenger, APairRegisteredTwiceIsCalledTwiceAndOneRemovalRemovesBoth)
{
    Log log;
    Recorder a ("A", log), b ("B", log);
    KWParameterMessenger messenger;
    messenger.addParameterListener (3, &a);
    messenger.addParameterListener (3, &b);
    messenger.addParameterListener (3, &a);
    messenger.addParameterListener (4, &a);

    messenger.sendParameterValue (3, 0.5f, true);
    // The duplicate keeps its own place after B instead of being merged with the first entry.
    EXPECT_EQ (log, (Log { "A value 3 0.5", "B value 3 0.5", "A value 3 0.5" }));

    log.clear();
    messenger.removeParameterListener (3, &a);
    messenger.removeParameterListener (3, &a); // not registered any more: nothing changes
    // B is registered for 3 but not for 5, so this must leave its entry under 3 alone.
    messenger.removeParameterListener (5, &b);
    messenger.sendParameterValue (3, 0.5f, true);
    // Removal goes by id and listener together, so A is still heard under 4 after leaving 3.
    messenger.sendParameterValue (4, 0.5f, true);
    EXPECT_EQ (log, (Log { "B value 3 0.5", "A value 4 0.5" }));
}

TEST (ParameterMessenger, EachRegistryKeepsItsOwnOrderAndRemovals)
{
    Log log;
    Recorder a ("A", log), b ("B", log);
    KWParameterMessenger messenger;
    messenger.addGuiMessageListener (17, &b);
    messenger.addGuiMessageListener (17, &a);
    messenger.addGuiMessageListener (17, &b);
    messenger.addKernelListener (2, &a);
    messenger.addKernelListener (2, &b);
    messenger.addKernelListener (2, &a);
    // Shares id 17 with the gui listeners; as no "value" line is expected below, a gui message
    // must not reach the parameter registry.
    messenger.addParameterListener (17, &a);

    int deletions = 0;
    messenger.sendGuiMessage (17, new CountedMessage (deletions, 5), true);
    messenger.sendKernelEvent (2, new CountedMessage (deletions, 9), true);
    EXPECT_EQ (log, (Log { "B gui 17 5.0", "A gui 17 5.0", "B gui 17 5.0", "A kernel 2 9.0", "B kernel 2 9.0",
                           "A kernel 2 9.0" }));

    log.clear();
    messenger.removeGuiMessageListener (17, &b);
    messenger.removeKernelListener (2, &a);
    messenger.sendGuiMessage (17, new CountedMessage (deletions, 5), true);
    messenger.sendKernelEvent (2, new CountedMessage (deletions, 9), true);
    EXPECT_EQ (log, (Log { "A gui 17 5.0", "B kernel 2 9.0" }));
    // Four messages were sent and four deletions follow, although the first two messages reached
    // three calls each: deletion goes by message, not by listener.
    EXPECT_EQ (deletions, 4);
}

TEST (ParameterMessenger, AListenerRemovedDuringTheWalkOfItsIdIsNotCalledAfterwards)
{
    for (const bool removeSelf : { false, true })
    {
        Log log;
        KWParameterMessenger messenger;
        Recorder first ("A", log);
        // Heap objects, deleted by the first listener: a call after that
        // would touch freed memory.
        auto* second = new Recorder ("B", log);
        auto* third = new Recorder ("C", log);
        Recorder last ("D", log);
        messenger.addGuiMessageListener (1, &first);
        messenger.addGuiMessageListener (1, second);
        messenger.addGuiMessageListener (1, third);
        // B stands in the list twice, so its removal has to take out an entry on each side of C.
        messenger.addGuiMessageListener (1, second);
        messenger.addGuiMessageListener (1, &last);
        // Runs inside A's call, with B, C, B and D still to come. The walk must skip the three
        // removed entries and still reach D, also when A's own entry goes.
        first.then = [&] {
            if (removeSelf)
                messenger.removeGuiMessageListener (1, &first);
            // Both must be unregistered before they are deleted, or the walk would meet dangling
            // pointers.
            messenger.removeGuiMessageListener (1, second);
            messenger.removeGuiMessageListener (1, third);
            delete std::exchange (second, nullptr);
            delete std::exchange (third, nullptr);
        };

        int deletions = 0;
        messenger.sendGuiMessage (1, new CountedMessage (deletions, 1), true);
        EXPECT_EQ (log, (Log { "A gui 1 1.0", "D gui 1 1.0" })) << removeSelf;

        log.clear();
        messenger.sendGuiMessage (1, new CountedMessage (deletions, 2), true);
        // A's action was used up by the first send, so nothing is removed or deleted again here.
        EXPECT_EQ (log, (removeSelf ? Log { "D gui 1 2.0" } : Log { "A gui 1 2.0", "D gui 1 2.0" })) << removeSelf;
        EXPECT_EQ (deletions, 2);
    }
}

TEST (ParameterMessenger, RemovalsDuringANestedDeliveryWaitForTheOuterWalk)
{
    Log log;
    KWParameterMessenger messenger;
    Recorder outer ("A", log), inner ("B", log), later ("C", log), added ("N", log);
    messenger.addParameterListener (1, &outer);
    messenger.addParameterListener (1, &later);
    messenger.addParameterListener (2, &inner);
    // A listener of 1 sends value 2 now; the listener of 2 removes the one
    // of 1 still to come and adds another, which this walk reaches too.
    outer.then = [&] {
        // Starts a second walk while the walk of id 1 is still at its first entry.
        messenger.sendParameterValue (2, 0.0f, true);
    };
    // Runs two deliveries deep: C is removed before the outer walk gets to it, and N is appended
    // behind it.
    inner.then = [&] {
        messenger.removeParameterListener (1, &later);
        messenger.addParameterListener (1, &added);
    };

    messenger.sendParameterValue (1, 1.0f, true);
    EXPECT_EQ (log, (Log { "A value 1 1.0", "B value 2 0.0", "N value 1 1.0" }));

    log.clear();
    messenger.sendParameterValue (1, 1.0f, true);
    // Both actions are spent, so no value 2 is sent, and the list of id 1 is now A, N.
    EXPECT_EQ (log, (Log { "A value 1 1.0", "N value 1 1.0" }));
}

TEST (ParameterMessenger, EveryMessageIsDeletedOnceWhetherDeliveredNowPostedOrUnlistened)
{
    Log log;
    Recorder a ("A", log);
    int deletions = 0;
    {
        KWParameterMessenger messenger;
        messenger.addGuiMessageListener (1, &a);
        messenger.addKernelListener (1, &a);

        messenger.sendGuiMessage (2, new CountedMessage (deletions, 0), true); // no listener
        EXPECT_EQ (deletions, 1);
        messenger.sendKernelEvent (2, new CountedMessage (deletions, 0), true);
        EXPECT_EQ (deletions, 2);
        // A null message must be accepted: it adds no deletion and no log line.
        messenger.sendGuiMessage (9, nullptr, true);

        messenger.sendGuiMessage (1, new CountedMessage (deletions, 3), false);
        messenger.sendGuiMessage (2, new CountedMessage (deletions, 4), false);
        messenger.sendKernelEvent (1, new CountedMessage (deletions, 5), false);
        messenger.sendKernelEvent (2, new CountedMessage (deletions, 6), false);
        EXPECT_EQ (deletions, 2) << "posted messages wait for their delivery";
        EXPECT_TRUE (log.empty());

        ASSERT_TRUE (flushMessageLoop());
        // Two deleted at once plus four posted make six; the two posted to id 2 are deleted
        // although nobody listens.
        EXPECT_EQ (deletions, 6);
        EXPECT_EQ (log, (Log { "A gui 1 3.0", "A kernel 1 5.0" }));
    }
    // The messenger's destructor must not delete delivered messages a second time.
    EXPECT_EQ (deletions, 6);
}

TEST (ParameterMessenger, MessagesStillQueuedWhenTheMessengerGoesAreDeletedNotDelivered)
{
    Log log;
    Recorder a ("A", log);
    int deletions = 0;
    {
        KWParameterMessenger messenger;
        messenger.addGuiMessageListener (1, &a);
        messenger.addKernelListener (1, &a);
        messenger.addParameterListener (1, &a);
        messenger.sendGuiMessage (1, new CountedMessage (deletions, 1), false);
        messenger.sendKernelEvent (1, new CountedMessage (deletions, 2), false);
        messenger.sendParameterValue (1, 0.5f, false);
    }
    // Pumping after the messenger is gone gives a leftover delivery its chance to run, so the
    // empty log below means something.
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (deletions, 2);
    EXPECT_TRUE (log.empty());
}

TEST (ParameterMessenger, DeliveringAnEngineEventNullsTheCallersPointerAndPassesTheWords)
{
    for (const bool withListener : { false, true })
    {
        Log log;
        Recorder a ("A", log);
        KWParameterMessenger messenger;
        if (withListener)
            messenger.addKernelListener (40, &a);

        int deletions = 0;
        // Typed as the base pointer because the call takes it by reference and sets it to null.
        KWGuiMessage* message = new CountedMessage (deletions, 12);
        messenger.deliverKernelEvent (40, message);
        EXPECT_EQ (message, nullptr);
        EXPECT_EQ (deletions, 1);
        EXPECT_EQ (log, (withListener ? Log { "A kernel 40 12.0" } : Log {}));
    }
}

TEST (ParameterMessenger, APostedDeliverySeesTheRegistriesAsTheyAreWhenItRuns)
{
    Log log;
    Recorder gone ("A", log), joined ("B", log);
    KWParameterMessenger messenger;
    messenger.addParameterListener (5, &gone);
    messenger.sendParameterValue (5, 0.5f, false);
    messenger.sendParameterValue (5, 1.0f, false);
    // Both values are already queued here, yet B gets them: the listeners are looked up at
    // delivery, not at posting.
    messenger.removeParameterListener (5, &gone);
    messenger.addParameterListener (5, &joined);

    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (log, (Log { "B value 5 0.5", "B value 5 1.0" }));
}

TEST (ParameterMessenger, PostsFromAWorkerThreadArriveOnTheMessageThreadInPostingOrder)
{
    constexpr int kCount = 500;
    Log log;
    Recorder a ("A", log);
    int deletions = 0;
    {
        KWParameterMessenger messenger;
        messenger.addParameterListener (1, &a);
        messenger.addGuiMessageListener (1, &a);
        messenger.addKernelListener (1, &a);

        std::thread worker ([&] {
            for (int i = 0; i < kCount; ++i)
            {
                // Rotating through the three kinds shows that they share one order, not one order
                // per kind.
                switch (i % 3)
                {
                    case 0: messenger.sendParameterValue (1, static_cast<float> (i), false); break;
                    case 1: messenger.sendGuiMessage (1, new CountedMessage (deletions, i), false); break;
                    default: messenger.sendKernelEvent (1, new CountedMessage (deletions, i), false); break;
                }
            }
        });
        // The loop is pumped while the worker is still posting. A timeout is not fatal here, so
        // join is still reached; destroying a joinable thread would end the program.
        EXPECT_TRUE (runMessageLoopUntil ([&] { return log.size() == static_cast<size_t> (kCount); }, 20000));
        worker.join();
    }

    // Fatal on purpose, since the loop below indexes the log up to kCount.
    ASSERT_EQ (log.size(), static_cast<size_t> (kCount));
    for (int i = 0; i < kCount; ++i)
    {
        static const char* kinds[] = { "value", "gui", "kernel" };
        EXPECT_EQ (log[static_cast<size_t> (i)],
                   std::string ("A ") + kinds[i % 3] + " 1 " + juce::String (static_cast<float> (i), 1).toStdString());
    }
    EXPECT_TRUE (a.onMessageThread);
    // Of 500 posts, 167 are plain values and carry no message; the 167 gui and 166 kernel ones
    // make 333.
    EXPECT_EQ (deletions, kCount * 2 / 3);
}

// Clearing every registry, also from inside a delivery: no listener of any
// kind is called afterwards, the rest of the walk included, and listeners
// added later are heard again.
TEST (ParameterMessenger, ClearingAllListenersDropsEveryRegistryAlsoDuringAWalk)
{
    for (const bool duringWalk : { false, true })
    {
        SCOPED_TRACE (duringWalk);
        Log log;
        KWParameterMessenger messenger;
        Recorder first ("A", log), second ("B", log);
        messenger.addParameterListener (1, &first);
        messenger.addParameterListener (1, &second);
        messenger.addGuiMessageListener (2, &second);
        messenger.addKernelListener (3, &second);
        if (duringWalk)
            first.then = [&] { messenger.clearAllListeners(); };
        else
            messenger.clearAllListeners();

        messenger.sendParameterValue (1, 0.5f, true);
        int deletions = 0;
        messenger.sendGuiMessage (2, new CountedMessage (deletions, 1), true);
        KWGuiMessage* event = new CountedMessage (deletions, 1);
        messenger.deliverKernelEvent (3, event);
        EXPECT_EQ (log, (duringWalk ? Log { "A value 1 0.5" } : Log {}));
        // With their registries emptied, both messages still have to be deleted.
        EXPECT_EQ (deletions, 2);

        log.clear();
        messenger.addParameterListener (1, &second);
        messenger.sendParameterValue (1, 0.5f, true);
        EXPECT_EQ (log, (Log { "B value 1 0.5" }));
    }
}
