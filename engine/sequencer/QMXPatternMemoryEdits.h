#pragma once

#include <juce_events/juce_events.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

class QMXPatternEditPath;
class QMXPatternInfoCopier;
class QMXPatternRecallInfoReader;
class QMXUndoableAction;
class QMXUndoHub;
class SequencerActionNotices;

/** The edits of the whole pattern memory that the controller asks for
    (erase, copy) and the undo of a recording pass, each recorded as one
    undoable action over the whole memory.

    Threads: message thread only. With an edit path the memory is written
    through it, so the playing engine never reads a half-written record;
    without one (no engine plays it) it is written here. Waiting for
    a recording pass's snapshot never blocks: a timer polls the copier,
    and a pass still waiting when this is deleted records nothing. */
class QMXPatternMemoryEdits : private juce::Timer
{
public:
    enum EraseWhat { kErasePad = 1, kErasePattern = 2, kEraseBank = 3, kEraseMotionLane = 4 };
    static constexpr int kPairKindPattern = 2;
    static constexpr int kPairKindBank = 3;
    static constexpr int kSnapshotPollMs = 100;
    static constexpr int kSnapshotPolls = 10;

    /** Hands an action, with its ownership, to the processor's undo history. */
    using PerformAction = std::function<void (QMXUndoableAction*)>;

    /** memory and copier may be null: nothing is erased, copied or recorded. */
    QMXPatternMemoryEdits (PerformAction perform, QMXUndoHub* hub, SequencerActionNotices* notices,
                           QMXPatternRecallInfoReader* memory, QMXPatternInfoCopier* copier);

    /** Erases a pad (track 0..15) of the current pattern, a pattern (0..15)
        or a bank (0..3), or the motion lane of a track parameter id, of
        the current bank and pattern. The lanes that lose content under
        the playing pattern are reported first. False, and nothing
        recorded, for an unknown kind or an index out of range. */
    bool erase (int what, int index);

    /** Copies by four (kind, value) selections: pattern, pattern; pattern,
        bank, pattern; bank, bank; bank, pattern, pattern; or bank, pattern,
        bank, pattern (a pattern alone is in the current bank). Any other
        selection copies nothing; a "Copy " action is recorded either way.
        True when something was copied. */
    bool copy (const int32_t (&pairs)[8]);

    /** A recording pass began and its snapshot was asked for: the pass's
        undo action is recorded once the snapshot is complete, polled every
        100 ms at most ten times (none when it is not ready by then).
        Returns at once. */
    void recordingPassStarted();
    bool isWaitingForSnapshot() const noexcept { return mPollsLeft > 0; }

    /** The engine's edit path for the memory's writes (not owned; null:
        written directly). */
    void setEditPath (QMXPatternEditPath* path) noexcept { mPath = path; }
    QMXPatternEditPath* getEditPath() const noexcept { return mPath; }

private:
    void timerCallback() override;
    /** True when the snapshot was ready (and the action recorded). */
    bool recordPassIfReady();
    void currentPattern (int& bank, int& pattern);
    void reportLanes (int bank, int pattern, int firstTrack, int endTrack);
    /** Each piece over the memory, through the edit path when there is one. */
    /** Pieces over the memory, through the edit path when it writes it;
        `fills` names the patterns whose steps they fill (built first). */
    void write (const std::vector<std::function<void (QMXPatternRecallInfoReader&)>>& pieces, uint64_t fills);

    PerformAction mPerform;
    QMXUndoHub* mHub;
    SequencerActionNotices* mNotices;
    QMXPatternRecallInfoReader* mMemory;
    QMXPatternInfoCopier* mCopier;
    QMXPatternEditPath* mPath = nullptr;
    int mPollsLeft = 0;
};

} // namespace KORVANE_TAVIK_LOWBREL
