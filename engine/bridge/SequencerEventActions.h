#pragma once

#include "engine/bridge/KernelEventTargets.h"
#include "engine/sequencer/QMXPatternMemoryEdits.h"
#include "engine/sequencer/SequencerActionNotices.h"

#include <functional>

namespace KORVANE_TAVIK_LOWBREL
{

class QMXKernelEventDispatcher;

/** The sequencer's undo actions behind the dispatcher's action events, and
    the notices those actions give back: lane changes to the hub, shown
    values and the song to the open editor's side of the hub.

    Message thread only. The memory, copier, undo hub and hub may be null;
    what needs them is skipped. */
class SequencerEventActions : public KernelEventActions, public SequencerActionNotices
{
public:
    using PerformAction = QMXPatternMemoryEdits::PerformAction;
    /** The track and lane a track parameter drives; false for other ids. */
    using DecodeTrackParameter = std::function<bool (int id, int& track, int& lane)>;

    SequencerEventActions (PerformAction perform, QMXUndoHub* undoHub, KernelEventHub* hub,
                           const QMXKernelEventDispatcher& dispatcher, QMXPatternRecallInfoReader* memory,
                           QMXPatternInfoCopier* copier, DecodeTrackParameter decode);

    // KernelEventActions
    void patternActionEvent (const uint8_t* image) override;
    void eraseEvent (int32_t what, int32_t index) override { mEdits.erase (what, index); }
    void copyEvent (const int32_t (&pairs)[8]) override { mEdits.copy (pairs); }
    void recordSessionEvent() override { mEdits.recordingPassStarted(); }
    void songActionEvent (const uint8_t* image) override;

    // SequencerActionNotices
    void laneChanged (int track, int lane) override;
    void showParameter (int id, float value) override;
    void songChanged() override;
    bool decodeTrackParameter (int id, int& track, int& lane) override;

    bool isWaitingForSnapshot() const noexcept { return mEdits.isWaitingForSnapshot(); }
    /** The engine's edit path for the erase and copy writes (not owned). */
    void setEditPath (QMXPatternEditPath* path) noexcept { mEdits.setEditPath (path); }

private:
    bool editorOpen() const noexcept;

    PerformAction mPerform;
    KernelEventHub* mHub;
    const QMXKernelEventDispatcher& mDispatcher;
    DecodeTrackParameter mDecode;
    QMXPatternMemoryEdits mEdits;
};

} // namespace KORVANE_TAVIK_LOWBREL
