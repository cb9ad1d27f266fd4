#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <memory>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

class QMXUndoableAction;
class QMXUndoHub;

/** The processor's undo entry over its undo manager (100 units, at least 10
    transactions): hands actions over, undoes and redoes.

    Threads: performUndoableAction from any thread (loaders hand their
    actions over from their own); the hand-over itself, undo, redo and
    clear run on the message thread, so no action is ever performed or
    restored beside another. */
class QMXUndoHistory : private juce::AsyncUpdater
{
public:
    static constexpr int kRecordArmedParameter = 2568;
    static constexpr int kTransportParameter = 2569;

    explicit QMXUndoHistory (juce::UndoManager& manager);
    /** Actions still waiting for the message thread are deleted unperformed. */
    ~QMXUndoHistory() override;

    /** Message thread; null skips the texts and reads the transport as stopped. */
    void setHub (QMXUndoHub* hub) noexcept { mHub = hub; }

    /** Takes ownership. While record is armed and the transport plays, only
        actions that ask for it are kept (a pattern edit joins the running
        transaction, a recording pass starts its own); any other is deleted
        unperformed. Otherwise a new transaction named by the action, whose
        first perform runs now. Off the message thread the action waits for
        it, in the order handed over. */
    void performUndoableAction (QMXUndoableAction* action);

    /** Message thread. "Nothing to undo" / "Nothing to redo" on the
        controller when there is nothing; refused (false, nothing changes,
        "Busy loading" on the controller) while a load runs or the hub is
        busy, since a restored kit or track could not reach the engine and
        a running load writes the same working copy. */
    bool undo();
    bool redo();
    /** Message thread: forgets every transaction (after a project load),
        and deletes unperformed the actions still waiting to be handed over. */
    void clear();

private:
    void handOver (std::unique_ptr<QMXUndoableAction> action);
    bool step (bool undoing);
    void handleAsyncUpdate() override;

    juce::UndoManager& mManager;
    QMXUndoHub* mHub = nullptr;
    juce::CriticalSection mPendingLock;
    std::vector<std::unique_ptr<QMXUndoableAction>> mPending;
};

} // namespace KORVANE_TAVIK_LOWBREL
