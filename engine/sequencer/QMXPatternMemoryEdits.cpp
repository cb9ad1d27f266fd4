/*
 * Carries out erase and copy requests on the pattern memory as undoable actions, and does the same
 * for a recording pass whose snapshot arrives in time. An edit builds its action first, so that
 * the image in it shows the memory before the change, then writes, and only then hands the action
 * over. A recording pass takes its image from the copier's snapshot instead: one try at once, then
 * a timer that tries again until the snapshot is ready or mPollsLeft reaches zero.
 */
#include "engine/sequencer/QMXPatternMemoryEdits.h"

#include "data/pattern/PatternMemoryWriter.h"
#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "data/undo/QMXUndoHub.h"
#include "data/undo/QMXUndoableAction.h"
#include "engine/sequencer/QMXPatternEditPath.h"
#include "engine/sequencer/QMXPatternInfoCopier.h"
#include "engine/sequencer/SequencerActionNotices.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
    constexpr int kParamBank = 2555;
    constexpr int kParamPattern = 2556;
    constexpr int kBanks = QMXPatternRecallInfoReader::kBanks;
    constexpr int kPatterns = QMXPatternRecallInfoReader::kPatternsPerBank;
    constexpr int kTracks = QMXPatternRecallInfoReader::kTracks;
    constexpr int kLanes = 36;

    bool isIndex (int value, int count) noexcept { return value >= 0 && value < count; }

    juce::String letter (int bank) { return juce::String::charToString (static_cast<juce::juce_wchar> ('A' + bank)); }

    juce::String patternName (int bank, int pattern) { return letter (bank) + juce::String (pattern + 1); }

    /** The whole memory as it is now, to be restored by undo through the
        engine's path when there is one. */
    std::unique_ptr<QMXMemoryBlockAction> imageMemory (QMXUndoHub* hub, QMXPatternRecallInfoReader& memory,
                                                       const juce::String& name, PatternMemoryWriter* writer)
    {
        auto action = std::make_unique<QMXMemoryBlockAction> (hub, memory, name, true);
        // The path is handed over once, here: a later setEditPath does not reach actions already
        // built.
        action->setPatternMemoryWriter (writer);
        return action;
    }

    /** A copied record carries its source's flag; the target has changed. */
    void copyPattern (QMXPatternRecallInfoReader& memory, int fromBank, int fromPattern, int toBank, int toPattern) noexcept
    {
        memory.copyPattern (fromBank, fromPattern, toBank, toPattern);
        memory.markPatternModified (toBank, toPattern);
    }

    /** The target, when the pattern copied onto it holds steps. */
    uint64_t copyFills (const QMXPatternRecallInfoReader& memory, int fromBank, int fromPattern, int toBank,
                        int toPattern) noexcept
    {
        // Reads the source as it stands, so it has to be asked before the write. A source without
        // steps gives 0, and the target is then not named to be built.
        return memory.holdsStepData (fromBank, fromPattern) ? QMXPatternRecallInfoReader::patternBit (toBank, toPattern) : 0;
    }
} // namespace

QMXPatternMemoryEdits::QMXPatternMemoryEdits (PerformAction perform, QMXUndoHub* hub,
                                              SequencerActionNotices* notices, QMXPatternRecallInfoReader* memory,
                                              QMXPatternInfoCopier* copier)
    : mPerform (std::move (perform)), mHub (hub), mNotices (notices), mMemory (memory), mCopier (copier)
{
}

void QMXPatternMemoryEdits::currentPattern (int& bank, int& pattern)
{
    // The store may hold anything; the memory is addressed in range only.
    const auto read = [this] (int id, int count) {
        // The cast drops any fraction, then the clamp holds the index in range: with four banks a
        // stored 7 gives bank 3. Without a hub both indices are 0.
        return mHub != nullptr ? std::clamp (static_cast<int> (mHub->getParameterValue (id)), 0, count - 1) : 0;
    };
    bank = read (kParamBank, kBanks);
    pattern = read (kParamPattern, kPatterns);
}

void QMXPatternMemoryEdits::reportLanes (int bank, int pattern, int firstTrack, int endTrack)
{
    // The caller has checked mMemory. Lanes are tested against the present content, so this has to
    // run before the write: afterwards the cleared lanes would no longer be found.
    if (mNotices == nullptr)
        return;
    for (int track = firstTrack; track < endTrack; ++track)
        for (int lane = 0; lane < kLanes; ++lane)
            if (mMemory->trackHasContent (bank, pattern, track, lane))
                mNotices->laneChanged (track, lane);
}

void QMXPatternMemoryEdits::write (const std::vector<std::function<void (QMXPatternRecallInfoReader&)>>& pieces,
                                   uint64_t fills)
{
    writePatternMemory (mPath, *mMemory, pieces, fills);
}

bool QMXPatternMemoryEdits::erase (int what, int index)
{
    if (mMemory == nullptr)
        return false;
    int bank = 0, pattern = 0;
    currentPattern (bank, pattern);
    int track = 0, lane = 0;
    // For a motion lane, index is a parameter id; decodeTrackParameter has to run before the two
    // checks after it, as it fills in track and lane. Passing this test also proves mNotices
    // non-null for that kind, which the default case below relies on.
    const bool valid = (what == kErasePad && isIndex (index, kTracks))
                       || (what == kErasePattern && isIndex (index, kPatterns))
                       || (what == kEraseBank && isIndex (index, kBanks))
                       || (what == kEraseMotionLane && mNotices != nullptr
                           && mNotices->decodeTrackParameter (index, track, lane) && isIndex (track, kTracks)
                           && isIndex (lane, kLanes));
    if (! valid)
        return false;

    // Comes after the checks, so a refused request records nothing, and before any write, so undo
    // has the old content.
    auto action = imageMemory (mHub, *mMemory, "Erase", mPath);
    juce::String description = "Erase ";
    switch (what)
    {
        case kErasePad:
            reportLanes (bank, pattern, index, index + 1);
            write ({ [=] (QMXPatternRecallInfoReader& m) { m.clearTrack (bank, pattern, index); } }, 0);
            description << "Pad " << (index + 1);
            break;
        case kErasePattern:
            if (index == pattern)
                reportLanes (bank, pattern, 0, kTracks);
            write ({ [=] (QMXPatternRecallInfoReader& m) { m.clearPattern (bank, index, false); } }, 0);
            description << "Pattern " << patternName (bank, index);
            break;
        case kEraseBank:
        {
            if (index == bank)
                reportLanes (bank, pattern, 0, kTracks);
            // A pattern a piece, as clearBank clears them.
            std::vector<std::function<void (QMXPatternRecallInfoReader&)>> pieces;
            // Each piece captures its own p by value, so the list can be run after the loop has
            // ended.
            for (int p = 0; p < kPatterns; ++p)
                pieces.push_back ([=] (QMXPatternRecallInfoReader& m) { m.clearPattern (index, p, false); });
            write (pieces, 0);
            description << "Bank " << letter (index);
            break;
        }
        default:
            write ({ [=] (QMXPatternRecallInfoReader& m) { m.clearTrackLane (bank, pattern, track, lane); } }, 0);
            mNotices->laneChanged (track, lane);
            description << "Motion " << (mHub != nullptr ? mHub->getParameterName (index) : juce::String());
            break;
    }
    action->setDescription (description);
    // The action is no longer owned here after this, so its description is set first.
    mPerform (action.release());
    return true;
}

bool QMXPatternMemoryEdits::copy (const int32_t (&pairs)[8])
{
    if (mMemory == nullptr)
        return false;
    // Pair i lies at pairs[2 * i] (kind) and pairs[2 * i + 1] (value). A pair counts only when
    // both fit: kind 2 with value 16 is neither a pattern nor a bank and matches nothing below.
    const auto kind = [&pairs] (int i) { return pairs[2 * i]; };
    const auto value = [&pairs] (int i) { return pairs[2 * i + 1]; };
    const auto isPattern = [&] (int i) { return kind (i) == kPairKindPattern && isIndex (value (i), kPatterns); };
    const auto isBank = [&] (int i) { return kind (i) == kPairKindBank && isIndex (value (i), kBanks); };

    int bank = 0, unused = 0;
    currentPattern (bank, unused);
    auto action = imageMemory (mHub, *mMemory, "Copy", mPath);
    juce::String description = "Copy ";

    // Source and target: a pattern (bank, pattern) or, with no pattern, a bank.
    int fromBank = -1, fromPattern = -1, toBank = -1, toPattern = -1;
    // With bank 0 current, the pairs (2, 3), (3, 1), (2, 7) copy A4 to B8. Pairs after a complete
    // match are ignored.
    if (isPattern (0))
    {
        fromBank = bank;
        fromPattern = value (0);
        if (isPattern (1))
            toBank = bank, toPattern = value (1);
        else if (isBank (1) && isPattern (2))
            toBank = value (1), toPattern = value (2);
    }
    else if (isBank (0))
    {
        fromBank = value (0);
        if (isBank (1))
            toBank = value (1);
        else if (isPattern (1))
        {
            // The pairs (3, 0), (2, 3), (2, 7) stay in the source's bank, A4 to A8; with (3, 1)
            // put before the last pair the target is B8.
            fromPattern = value (1);
            if (isBank (2) && isPattern (3))
                toBank = value (2), toPattern = value (3);
            else if (isPattern (2))
                toBank = fromBank, toPattern = value (2);
        }
    }

    // A selection that names no whole target copies nothing: an incomplete
    // one must not land on a default place.
    const bool bankCopy = fromPattern < 0 && toBank >= 0;
    // toPattern is only ever set along with toBank, so testing it alone is enough. A bank and a
    // pattern with nothing after them leave it at -1, and neither copy runs.
    const bool patternCopy = fromPattern >= 0 && toPattern >= 0;
    if (bankCopy)
    {
        std::vector<std::function<void (QMXPatternRecallInfoReader&)>> pieces;
        uint64_t fills = 0;
        for (int p = 0; p < kPatterns; ++p)
        {
            pieces.push_back ([=] (QMXPatternRecallInfoReader& m) { copyPattern (m, fromBank, p, toBank, p); });
            fills |= copyFills (*mMemory, fromBank, p, toBank, p);
        }
        write (pieces, fills);
        description << "Bank " << letter (fromBank) << " to " << letter (toBank);
    }
    else if (patternCopy)
    {
        write ({ [=] (QMXPatternRecallInfoReader& m) { copyPattern (m, fromBank, fromPattern, toBank, toPattern); } },
               copyFills (*mMemory, fromBank, fromPattern, toBank, toPattern));
        description << "Pattern " << patternName (fromBank, fromPattern) << " to " << patternName (toBank, toPattern);
    }
    action->setDescription (description);
    mPerform (action.release());
    return bankCopy || patternCopy;
}

void QMXPatternMemoryEdits::recordingPassStarted()
{
    if (mMemory == nullptr || mCopier == nullptr)
        return;
    // A pass begun while an earlier one still waits restarts the count; the two then get one
    // action between them.
    mPollsLeft = kSnapshotPolls;
    if (recordPassIfReady())
        return;
    startTimer (kSnapshotPollMs);
}

void QMXPatternMemoryEdits::timerCallback()
{
    // A success ends the test before the count is lowered. With ten polls the tenth failed tick
    // reaches 0, about a second after the pass began.
    if (recordPassIfReady() || --mPollsLeft <= 0)
    {
        // Not ready after the last wait: the pass cannot be undone.
        mPollsLeft = 0;
        stopTimer();
    }
}

bool QMXPatternMemoryEdits::recordPassIfReady()
{
    // No wait, as this is the message thread. Null means nothing is held, so only the path below
    // has to release.
    const QMXPatternRecallInfoReader* snapshot = mCopier->acquireSnapshot (0);
    if (snapshot == nullptr)
        return false;
    // The action takes its own image of the snapshot, which is released
    // for the next pass at once.
    auto action = std::make_unique<QMXRecordAction> (mHub, *snapshot, *mMemory);
    action->setPatternMemoryWriter (mPath);
    mCopier->releaseSnapshot();
    mPollsLeft = 0;
    // Needed too when the first try succeeds: a timer from an earlier pass may still be running.
    stopTimer();
    // Comes last, so that isWaitingForSnapshot is already false while the action is being taken
    // over.
    mPerform (action.release());
    return true;
}

} // namespace KORVANE_TAVIK_LOWBREL
