/*
 * Feeds actions into a juce::UndoManager and steps through it. An action handed over on the
 * message thread is performed at once; one from another thread waits in mPending, under the lock,
 * until an async callback drains it. Hand-over, undo and redo on the message thread drain that
 * queue first, so an undo meets the latest action and not an older one.
 */
#include "data/undo/QMXUndoHistory.h"

#include "data/undo/QMXUndoHub.h"
#include "data/undo/QMXUndoableAction.h"

namespace KORVANE_TAVIK_LOWBREL
{

QMXUndoHistory::QMXUndoHistory (juce::UndoManager& manager) : mManager (manager) {}

QMXUndoHistory::~QMXUndoHistory()
{
    cancelPendingUpdate();
}

void QMXUndoHistory::performUndoableAction (QMXUndoableAction* action)
{
    // Owned from here on, so each early return deletes it.
    std::unique_ptr<QMXUndoableAction> owned (action);
    if (owned == nullptr)
        return;
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        // What came earlier from other threads goes first.
        handleUpdateNowIfNeeded();
        handOver (std::move (owned));
        return;
    }
    {
        const juce::ScopedLock lock (mPendingLock);
        mPending.push_back (std::move (owned));
    }
    triggerAsyncUpdate();
}

void QMXUndoHistory::handleAsyncUpdate()
{
    std::vector<std::unique_ptr<QMXUndoableAction>> pending;
    {
        const juce::ScopedLock lock (mPendingLock);
        // Swapped out under the lock but performed outside it, so a loader handing over another
        // action does not wait for these to run.
        pending.swap (mPending);
    }
    for (auto& action : pending)
        handOver (std::move (action));
}

void QMXUndoHistory::handOver (std::unique_ptr<QMXUndoableAction> action)
{
    // The transport counts as playing only when its value truncates to 1; 2.0 does not.
    const bool recordingWhilePlaying = mHub != nullptr && mHub->getParameterValue (kRecordArmedParameter) != 0.0f
                                       && static_cast<int> (mHub->getParameterValue (kTransportParameter)) == 1;
    if (recordingWhilePlaying)
    {
        switch (action->whileRecording())
        {
            case QMXUndoableAction::WhileRecording::drop:
                return;
            case QMXUndoableAction::WhileRecording::joinTransaction:
                // Leaving out beginNewTransaction is what joins the action to the running
                // transaction.
                mManager.perform (action.release());
                return;
            case QMXUndoableAction::WhileRecording::newTransaction:
                break;
        }
    }
    // The name is read before release() gives the action to the manager, which deletes it when its
    // perform answers false.
    mManager.beginNewTransaction (action->getDescription());
    mManager.perform (action.release());
}

bool QMXUndoHistory::step (bool undoing)
{
    jassert (juce::MessageManager::existsAndIsCurrentThread());
    handleUpdateNowIfNeeded();
    if (! (undoing ? mManager.canUndo() : mManager.canRedo()))
    {
        if (mHub != nullptr)
            mHub->sendControllerText (undoing ? "Nothing to undo" : "Nothing to redo", 1, 0, 0, 0);
        return false;
    }
    if (mHub != nullptr && ! mHub->canReloadAfterUndo())
    {
        mHub->sendControllerText ("Busy loading", 1, 0, 0, 0);
        return false;
    }
    return undoing ? mManager.undo() : mManager.redo();
}

bool QMXUndoHistory::undo()
{
    return step (true);
}

bool QMXUndoHistory::redo()
{
    return step (false);
}

void QMXUndoHistory::clear()
{
    // Waiting actions belong to the history being forgotten.
    cancelPendingUpdate();
    {
        const juce::ScopedLock lock (mPendingLock);
        mPending.clear();
    }
    mManager.clearUndoHistory();
}

} // namespace KORVANE_TAVIK_LOWBREL
