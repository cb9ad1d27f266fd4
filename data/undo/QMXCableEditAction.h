#pragma once

#include "data/undo/QMXUndoableAction.h"
#include "vocabulary/Connection.h"

#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

/** Cables of one track program added and taken out in one gesture of the
    user (a cable drawn, dragged off, moved to another pin, a module
    disconnected): one step in the history. It records a change already
    made, so its first perform changes nothing.

    Undo takes the added cables out and puts the taken ones back with every
    field they had, last change first; redo does the reverse in order. What
    it takes out it keeps as it stood then, so a redo brings back an amount
    edited after the gesture. Should a cable not go back (its module was
    removed since, the list is full), everything this run did is taken back
    again and the run answers false, which ends the history there: the step
    no longer describes the program.

    The hub tells the engine of every cable and the views (GUI message 20)
    after each run. Message thread. */
class QMXCableEditAction : public QMXUndoableAction
{
public:
    /** Track 1..16. */
    QMXCableEditAction (QMXUndoHub* hub, int track) noexcept;

    void recordAdded (const Connection& cable);
    void recordRemoved (const Connection& cable);
    bool isEmpty() const noexcept { return mSteps.empty(); }
    int getTrack() const noexcept { return mTrack; }

    bool perform() override;
    bool undo() override;
    /** "Add Cable", "Remove Cable", "Remove Cables" or "Move Cable". */
    juce::String getDescription() override;
    uint8_t trackIndex() override { return static_cast<uint8_t> (mTrack - 1); }
    /** The controller text alone: the sequencer views have nothing to re-read. */
    void showActionText (const juce::String& text, bool flag) override { sendControllerText (text, flag); }

private:
    struct Step
    {
        Connection cable;
        bool added;
    };

    /** Runs every step one way; false, with the steps run taken back, when one fails. */
    bool run (bool undoing);
    /** One step towards the state before (undoing) or after the gesture. */
    bool runStep (Step& step, bool undoing);

    std::vector<Step> mSteps;
    int mTrack;
    bool mUndone = false;
};

} // namespace KORVANE_TAVIK_LOWBREL
