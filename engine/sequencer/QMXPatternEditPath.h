#pragma once

#include "data/pattern/PatternMemoryWriter.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

class QMXPatternRecallInfoReader;

/** Keeps the engine from rendering while an edit is written on the calling
    thread: hold waits for a block under way to end, and the blocks that
    come meanwhile are silent (they never wait). The processor implements
    it; never called on the audio thread. */
class PatternEditGate
{
public:
    virtual ~PatternEditGate() = default;
    virtual void holdEngine() = 0;
    virtual void releaseEngine() = 0;
    /** Someone holds the engine now (a load): no block will take a piece. */
    virtual bool isEngineHeld() const noexcept { return false; }
};

/** The one way threads other than the audio thread write the pattern memory
    while the engine may be playing it (GUI messages, step grid, automation,
    sequencer toolbar, macro swap, imports).

    An edit is a list of pieces, each a function over the memory. Whichever
    thread renders the engine (the host's audio thread, an export) applies
    them at the start of its blocks, one piece a block, so every read the
    sequencer makes sees a piece either not begun or finished, never a
    half-written record. A piece is kept to about one pattern's worth of
    work (a bank edit is 16 pieces): it runs on the audio thread, so it must
    not allocate, lock or wait.

    The audio thread never builds a pattern: an edit names the patterns
    whose steps its pieces fill (they are built on the caller's thread, with
    the callers' lock held, before any piece runs), and the whole-record
    edits below work that out themselves.

    The caller waits until its whole edit is in, so what it reads next is
    the edited memory. While nothing renders (no block for kIdleMs, or the
    gate says a load holds the engine) the pieces are applied on the
    caller's thread instead, with the engine held through the gate, so a
    block that starts meanwhile is silent instead of reading them; the same
    once a renderer has left the pieces waiting for kWaitMs. Without a
    gate, that direct application is only safe while no block can start
    (tests, an engine not yet rendering).

    Usage (message thread):
        auto& edits = kernel.patternEdits();
        edits.copyPattern (0, 2, 0, 5);                   // A3 over A6
        edits.edit ({ [] (QMXPatternRecallInfoReader& m) { m.setStepTrig (0, 0, 4, 1, 100); } },
                    QMXPatternRecallInfoReader::patternBit (0, 0));

    Threads: edit and the operations below on any thread but the audio
    thread (callers are serialised by a lock the audio thread never takes);
    renderBlockStart on the rendering thread. Indexes are checked: an edit
    out of range changes nothing and returns false. */
class QMXPatternEditPath : public PatternMemoryWriter
{
public:
    using Piece = PatternMemoryWriter::Piece;

    /** No block for this long: nothing renders, edits are applied directly. */
    static constexpr int kIdleMs = 250;
    /** A renderer that leaves an edit waiting this long is not waited for. */
    static constexpr int kWaitMs = 2000;

    QMXPatternEditPath() = default;
    QMXPatternEditPath (const QMXPatternEditPath&) = delete;
    QMXPatternEditPath& operator= (const QMXPatternEditPath&) = delete;

    /** The memory the engine plays (null: edits are refused). Set while no
        edit runs. */
    void setMemory (QMXPatternRecallInfoReader* memory) noexcept { mMemory.store (memory); }
    QMXPatternRecallInfoReader* getMemory() const noexcept { return mMemory.load(); }
    /** Not owned; may be null. */
    void setGate (PatternEditGate* gate) noexcept { mGate.store (gate); }
    /** Whether a snapshot of the memory is being taken on another thread
        (the kernel's copier): pages are not given back meanwhile. Set before
        the first edit; without one, none is. */
    void setSnapshotQuery (std::function<bool()> pending) { mSnapshotPending = std::move (pending); }

    //==============================================================================
    /** Builds the patterns of `fills` (bit bank * 16 + pattern: those whose
        steps the pieces fill), then applies the pieces in order and returns
        once all are in; false (nothing applied) without a memory. */
    bool edit (const std::vector<Piece>& pieces, uint64_t fills);

    /** PatternMemoryWriter: the plan runs on this thread under the callers'
        lock, so no other edit lands between what it reads and its pieces. */
    bool writePatterns (const QMXPatternRecallInfoReader& memory, const Plan& plan) override;

    /** Builds the patterns the audio thread has asked for (its writes into
        them wait meanwhile), unless an edit is under way: false then, and
        the caller tries again later. Under the callers' lock, so no build
        lands between an edit's plan and its pieces. Never on the audio
        thread. */
    bool serveBuildRequests();

    /** The callers' lock, for a thread that reads the whole memory while
        others may edit it (the working copy's chunk write): while it is
        held no edit is under way, and none begins. The reader chooses how
        it waits (a message thread must go on serving what is handed to
        it). Not re-entrant: never taken inside an edit's plan or piece,
        nor on the audio thread. */
    std::mutex& callersLock() noexcept { return mCallers; }

    // The whole-record edits (banks 0..3, patterns 0..15, tracks 0..15,
    // 16-step parts 0..3). The targets' modified flags are set; a move leaves
    // empty records behind (a pattern with the default header). A move onto
    // itself changes nothing.
    bool copyPattern (int fromBank, int fromPattern, int toBank, int toPattern);
    bool swapPatterns (int bankA, int patternA, int bankB, int patternB);
    bool movePattern (int fromBank, int fromPattern, int toBank, int toPattern);
    bool copyBank (int fromBank, int toBank);
    bool swapBanks (int bankA, int bankB);
    bool moveBank (int fromBank, int toBank);
    /** The 16 steps of part `from` of every track of one pattern onto part `to`. */
    bool copyPart (int bank, int pattern, int fromPart, int toPart);
    bool swapParts (int bank, int pattern, int partA, int partB);
    bool movePart (int bank, int pattern, int fromPart, int toPart);
    /** The 64 steps of one track of a pattern onto another track of it. */
    bool copyTrack (int bank, int pattern, int fromTrack, int toTrack);
    bool swapTracks (int bank, int pattern, int trackA, int trackB);
    bool moveTrack (int bank, int pattern, int fromTrack, int toTrack);
    /** QMXPatternRecallInfoReader::clearTrack, clearTrackMotion and
        clearTrackLane (lane 0..37) through the path. */
    bool clearTrack (int bank, int pattern, int track);
    bool clearTrackMotion (int bank, int pattern, int track);
    bool clearTrackLane (int bank, int pattern, int track, int lane);

    //==============================================================================
    /** The rendering thread, at the start of each engine block, before
        anything reads the memory: applies the next waiting piece, unless a
        snapshot of the memory is being taken. Never allocates or waits. */
    void renderBlockStart (QMXPatternRecallInfoReader* memory, bool snapshotPending) noexcept;

    /** Pieces applied by the renderer and on the callers' threads so far
        (tests and diagnostics). */
    uint32_t piecesAppliedByRenderer() const noexcept { return mRendererPieces.load(); }
    uint32_t piecesAppliedDirectly() const noexcept { return mDirectPieces.load(); }
    /** Emptied patterns an edit left that were asked to stop being built
        (their pieces are not in the counts above). */
    uint32_t emptiedPatternsUnbuilt() const noexcept { return mPatternsUnbuilt.load(); }

private:
    enum State : int { kNone, kOffered, kApplying };

    static int64_t nowMs() noexcept;
    /** No block will take a piece: none for kIdleMs, or the engine held. */
    bool rendererIsIdle() const noexcept;
    /** Applies pieces [from, count) on this thread, the engine held. */
    void applyDirectly (QMXPatternRecallInfoReader& memory, size_t from);
    /** edit's work, with the callers' lock held. */
    void apply (QMXPatternRecallInfoReader& memory, const std::vector<Piece>& pieces);
    /** After an edit, with the callers' lock held: the patterns it changed
        that hold only empty steps now stop being built, one piece each (so
        no block is inside their steps when their bits change, and none
        reads them after), and their pages are given back here. */
    void releaseEmptiedPatterns (QMXPatternRecallInfoReader& memory);
    /** writePatterns over the memory the engine plays; false without one. */
    bool editWithPlan (const Plan& plan);
    /** A whole-record copy, swap or move (0, 1, 2) of one pattern, or of a
        bank's 16 one a piece; the targets that take steps built first. */
    bool patternEdit (int operation, int fromBank, int fromPattern, int toBank, int toPattern);
    bool bankEdit (int operation, int fromBank, int toBank);

    std::mutex mCallers;
    std::atomic<QMXPatternRecallInfoReader*> mMemory { nullptr };
    std::atomic<PatternEditGate*> mGate { nullptr };
    std::function<bool()> mSnapshotPending;
    /** The pieces on offer; written by the caller before it offers them. */
    const std::vector<Piece>* mPieces = nullptr;
    std::atomic<size_t> mNext { 0 };
    std::atomic<int> mState { kNone };
    std::atomic<int64_t> mLastBlockMs { -1000000 };
    std::atomic<uint32_t> mRendererPieces { 0 };
    std::atomic<uint32_t> mDirectPieces { 0 };
    std::atomic<uint32_t> mPatternsUnbuilt { 0 };
    std::atomic<bool> mCountPieces { true };
};

} // namespace KORVANE_TAVIK_LOWBREL
