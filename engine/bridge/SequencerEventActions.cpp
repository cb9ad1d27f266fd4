/*
 * Turns the dispatcher's sequencer events into undoable actions and passes the notices of those
 * actions on to the hub. Pattern and song events become action objects given to the perform
 * function, while the inline erase, copy and recording events go to mEdits. Both kinds get this
 * object as their notice receiver, so control comes back through the notice methods below.
 */
#include "engine/bridge/SequencerEventActions.h"

#include "engine/bridge/QMXKernelEventDispatcher.h"
#include "engine/sequencer/QMXPatternEditPath.h"
#include "engine/sequencer/QMXSequencerActions.h"

#include <utility>

namespace KORVANE_TAVIK_LOWBREL
{

// perform is copied into mPerform before it is moved into mEdits; this relies on mPerform being
// declared first and mEdits last.
SequencerEventActions::SequencerEventActions (PerformAction perform, QMXUndoHub* undoHub, KernelEventHub* hub,
                                              const QMXKernelEventDispatcher& dispatcher,
                                              QMXPatternRecallInfoReader* memory, QMXPatternInfoCopier* copier,
                                              DecodeTrackParameter decode)
    : mPerform (perform), mHub (hub), mDispatcher (dispatcher), mDecode (std::move (decode)),
      mEdits (std::move (perform), undoHub, this, memory, copier)
{
}

// The engine made the edit already: the history's first perform writes the
// value the memory holds and records the step.
void SequencerEventActions::patternActionEvent (const uint8_t* image)
{
    if (mPerform)
        mPerform (new QMXPatternAction (image, this));
}

void SequencerEventActions::songActionEvent (const uint8_t* image)
{
    if (mPerform)
        mPerform (new QMXSongAction (image, this));
}

bool SequencerEventActions::editorOpen() const noexcept
{
    return mDispatcher.getEditor() != nullptr;
}

void SequencerEventActions::laneChanged (int track, int lane)
{
    // Lane changes go out even with no editor open, unlike the two notices below.
    if (mHub != nullptr)
        mHub->notifyPatternChanged (track, lane);
}

void SequencerEventActions::showParameter (int id, float value)
{
    if (mHub != nullptr && editorOpen())
        mHub->notifyParameterListeners (id, value);
}

void SequencerEventActions::songChanged()
{
    if (mHub != nullptr && editorOpen())
        mHub->notifySongChanged();
}

PatternMemoryWriter* SequencerEventActions::patternMemoryWriter()
{
    return mEdits.getEditPath();
}

bool SequencerEventActions::decodeTrackParameter (int id, int& track, int& lane)
{
    // An empty std::function throws when called, so it is tested first and the id counts as no
    // track parameter.
    return mDecode && mDecode (id, track, lane);
}

} // namespace KORVANE_TAVIK_LOWBREL
