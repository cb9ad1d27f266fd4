/*
 * Keeps one track's cable edits as an ordered list of added and removed steps, so that they undo
 * and redo as a unit through the hub. Undo walks the list backwards and redo forwards, and a step
 * that fails makes the run reverse those already done.
 */
#include "data/undo/QMXCableEditAction.h"

#include "data/undo/QMXUndoHub.h"

namespace KORVANE_TAVIK_LOWBREL
{

QMXCableEditAction::QMXCableEditAction (QMXUndoHub* hub, int track) noexcept : QMXUndoableAction (hub), mTrack (track)
{
}

void QMXCableEditAction::recordAdded (const Connection& cable)
{
    mSteps.push_back ({ cable, true });
}

void QMXCableEditAction::recordRemoved (const Connection& cable)
{
    mSteps.push_back ({ cable, false });
}

// Any mix of both kinds counts as a move, so one added and two removed cables give "Move Cable".
juce::String QMXCableEditAction::getDescription()
{
    int added = 0, removed = 0;
    for (const auto& step : mSteps)
        ++(step.added ? added : removed);
    if (added > 0 && removed > 0)
        return "Move Cable";
    if (added > 0)
        return "Add Cable";
    return removed > 1 ? "Remove Cables" : "Remove Cable";
}

bool QMXCableEditAction::perform()
{
    // Until an undo has succeeded, there is nothing to reapply, so this reports success without
    // touching the cables.
    if (! mUndone)
        return true;
    if (! run (false))
        return false;
    showActionText ("Redo\n" + getDescription(), true);
    return true;
}

bool QMXCableEditAction::undo()
{
    if (! run (true))
        return false;
    mUndone = true;
    showActionText ("Undo\n" + getDescription(), true);
    return true;
}

bool QMXCableEditAction::runStep (Step& step, bool undoing)
{
    // Undoing, an added cable goes out and a removed one comes back; a
    // redo the other way round.
    if (step.added != undoing)
        return mHub->putCableBack (mTrack, step.cable);
    const Connection& c = step.cable;
    return mHub->takeCableOut (mTrack, connectionSourceSlot (c), connectionSourcePort (c), connectionDestSlot (c),
                               connectionDestInput (c), step.cable);
}

bool QMXCableEditAction::run (bool undoing)
{
    if (mHub == nullptr)
        return false;
    const int count = static_cast<int> (mSteps.size());
    int done = 0;
    // With three steps, undo visits indexes 2, 1, 0; if index 1 fails, done is 1 and only index 2
    // is reversed.
    for (; done < count; ++done)
        if (! runStep (mSteps[static_cast<size_t> (undoing ? count - 1 - done : done)], undoing))
            break;
    const bool whole = done == count;
    // The steps that ran go back the other way, last first.
    if (! whole)
        while (--done >= 0)
            runStep (mSteps[static_cast<size_t> (undoing ? count - 1 - done : done)], ! undoing);
    // Also sent after a failed run, whose steps may have changed cables meanwhile.
    mHub->postConnectionsChanged();
    return whole;
}

} // namespace KORVANE_TAVIK_LOWBREL
