/*
 * Turns each edit of the pattern memory into a list of pieces and gets that list applied without
 * the engine reading a half-done one. Public operations check their indexes, then go through edit,
 * which is told what to build, or through a plan that reads the memory under the callers' lock and
 * builds for itself. Both end in apply, which offers the list to renderBlockStart or runs it
 * through applyDirectly. mPieces, mNext and mState carry the handover: the first two must be
 * written before kOffered is stored. Afterwards releaseEmptiedPatterns sends pieces of its own
 * through apply again.
 */
#include "engine/sequencer/QMXPatternEditPath.h"

#include "data/pattern/QMXPatternRecallInfoReader.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
using Reader = QMXPatternRecallInfoReader;
constexpr int kBanks = Reader::kBanks;
constexpr int kPatterns = Reader::kPatternsPerBank;
constexpr int kTracks = Reader::kTracks;
// With 64 steps to a track this gives 4 parts; part 2 covers steps 32 to 47.
constexpr int kParts = Reader::kSteps / 16;
constexpr int kPartSteps = 16;
// Lanes from kLaneTrigs up are refused by clearTrackLane.
constexpr int kLastLane = kLaneTrigs - 1;

bool inRange (int value, int count) noexcept { return value >= 0 && value < count; }

using PatternSet = Reader::PatternSet;

/** Exchanges two byte ranges through a small buffer on the stack. */
void swapBytes (uint8_t* a, uint8_t* b, size_t bytes) noexcept
{
    uint8_t buffer[4096];
    // The ranges must not overlap. The last round takes what is left: 10000 bytes go as 4096, 4096
    // and 1808. Nothing is allocated, since a piece may run on the audio thread.
    for (size_t done = 0; done < bytes; done += sizeof buffer)
    {
        const size_t n = std::min (sizeof buffer, bytes - done);
        std::memcpy (buffer, a + done, n);
        std::memcpy (a + done, b + done, n);
        std::memcpy (b + done, buffer, n);
    }
}

// The order matters: patternEdit and bankEdit cast their integer 0, 1 or 2 straight to these
// values.
enum class Operation { copy, swap, move };

/** What a whole-record edit must have built before its piece runs: a
    target that takes a source's steps (both of a swap). */
PatternSet patternFills (const Reader& memory, Operation operation, int fromBank, int fromPattern, int toBank,
                         int toPattern) noexcept
{
    // A source without steps adds no bit, so copying an empty pattern builds nothing. Swapping
    // pattern 2 of bank 0, which has steps, with an empty pattern 5 sets bit 5 alone.
    PatternSet fills = 0;
    if (memory.holdsStepData (fromBank, fromPattern))
        fills |= Reader::patternBit (toBank, toPattern);
    if (operation == Operation::swap && memory.holdsStepData (toBank, toPattern))
        fills |= Reader::patternBit (fromBank, fromPattern);
    return fills;
}

/** One pattern record onto another, in one piece. */
void patternPiece (Reader& memory, Operation operation, int fromBank, int fromPattern, int toBank, int toPattern) noexcept
{
    // Without this a move onto itself would end by clearing the only copy of the record.
    if (fromBank == toBank && fromPattern == toPattern)
        return;
    if (operation == Operation::swap)
    {
        memory.swapPatterns (fromBank, fromPattern, toBank, toPattern);
        // A swap changes both records, so the first is flagged here and the second by the shared
        // line at the end.
        memory.markPatternModified (fromBank, fromPattern);
    }
    else
    {
        memory.copyPattern (fromBank, fromPattern, toBank, toPattern);
        // The source is cleared only after its record has been copied out.
        if (operation == Operation::move)
            memory.clearPattern (fromBank, fromPattern, true);
    }
    memory.markPatternModified (toBank, toPattern);
}

/** `steps` step records of every track in `tracks` from step `fromStep` of
    track `fromTrack` onto `toStep` of `toTrack`, inside one pattern. The
    steps of an unbuilt pattern are all empty: nothing moves. */
void stepsPiece (Reader& memory, Operation operation, int bank, int pattern, int fromTrack, int fromStep, int toTrack,
                 int toStep, int steps) noexcept
{
    if (uint8_t* base = memory.builtRecord (bank, pattern))
    {
        uint8_t* from = base + PatternOffset::step (fromTrack, fromStep);
        uint8_t* to = base + PatternOffset::step (toTrack, toStep);
        // The same place twice changes nothing: the pattern is not flagged, and a move does not go
        // on to clear the steps it was asked to keep.
        if (from == to)
            return;
        const size_t bytes = PatternOffset::kStepBytes * static_cast<size_t> (steps);
        if (operation == Operation::swap)
            swapBytes (from, to, bytes);
        else
            std::memcpy (to, from, bytes);
        // Clearing comes after the copy, because the source range is still being read until then.
        if (operation == Operation::move)
            for (int s = 0; s < steps; ++s)
                memory.clearStep (bank, pattern, fromTrack, fromStep + s);
    }
    else if (fromTrack == toTrack && fromStep == toStep)
    {
        return;
    }
    // An unbuilt pattern also gets here when the two places differ, so it is flagged as modified
    // though no step bytes were touched.
    memory.markPatternModified (bank, pattern);
}
} // namespace

//==============================================================================
int64_t QMXPatternEditPath::nowMs() noexcept
{
    using namespace std::chrono;
    // The steady clock does not jump when the system time is changed, so idle and give-up times
    // stay true.
    return duration_cast<milliseconds> (steady_clock::now().time_since_epoch()).count();
}

bool QMXPatternEditPath::rendererIsIdle() const noexcept
{
    const PatternEditGate* gate = mGate.load();
    // mLastBlockMs starts far in the past, so before the first block the renderer counts as idle
    // and edits are applied directly.
    return nowMs() - mLastBlockMs.load (std::memory_order_acquire) > kIdleMs
           || (gate != nullptr && gate->isEngineHeld());
}

void QMXPatternEditPath::renderBlockStart (QMXPatternRecallInfoReader* memory, bool snapshotPending) noexcept
{
    // Stamped before the early returns, so a block that takes no piece still counts as rendering.
    mLastBlockMs.store (nowMs(), std::memory_order_release);
    // While a snapshot is pending the piece stays on offer for a later block.
    if (memory == nullptr || snapshotPending || mState.load (std::memory_order_acquire) != kOffered)
        return;
    int offered = kOffered;
    // The caller may be taking the offer back at this moment. Only one of the two exchanges can
    // win; once kApplying is set, the caller waits for this piece to end.
    if (! mState.compare_exchange_strong (offered, kApplying, std::memory_order_acq_rel))
        return;
    // A relaxed load is enough: the acquire above pairs with the release store of kOffered, which
    // came after mPieces and mNext were written.
    const size_t next = mNext.load (std::memory_order_relaxed);
    const auto& pieces = *mPieces;
    if (next < pieces.size())
    {
        if (pieces[next])
            pieces[next] (*memory);
        if (mCountPieces.load (std::memory_order_relaxed))
            mRendererPieces.fetch_add (1, std::memory_order_relaxed);
    }
    // Stored before the state, because a caller that takes the offer back reads mNext to learn
    // where to go on.
    mNext.store (next + 1, std::memory_order_release);
    // The size is read before the store: once kNone is visible the caller may return and its
    // vector may be gone. With 3 pieces, the blocks leave kOffered, kOffered, kNone.
    mState.store (next + 1 < pieces.size() ? kOffered : kNone, std::memory_order_release);
}

void QMXPatternEditPath::applyDirectly (QMXPatternRecallInfoReader& memory, size_t from)
{
    // Loaded once, so the gate that is held is also the one released, even if setGate is called in
    // between.
    PatternEditGate* gate = mGate.load();
    if (gate != nullptr)
        gate->holdEngine();
    for (size_t i = from; i < mPieces->size(); ++i)
    {
        if ((*mPieces)[i])
            (*mPieces)[i] (memory);
        if (mCountPieces.load (std::memory_order_relaxed))
            mDirectPieces.fetch_add (1, std::memory_order_relaxed);
    }
    if (gate != nullptr)
        gate->releaseEngine();
}

bool QMXPatternEditPath::edit (const std::vector<Piece>& pieces, uint64_t fills)
{
    QMXPatternRecallInfoReader* memory = mMemory.load();
    if (memory == nullptr)
        return false;
    // An empty list succeeds without taking the lock, and `fills` is then not built.
    if (pieces.empty())
        return true;

    const std::lock_guard<std::mutex> caller (mCallers);
    memory->buildPatterns (fills);
    apply (*memory, pieces);
    releaseEmptiedPatterns (*memory);
    return true;
}

bool QMXPatternEditPath::writePatterns (const QMXPatternRecallInfoReader& target, const Plan& plan)
{
    QMXPatternRecallInfoReader* memory = mMemory.load();
    // A plan for a memory other than the one being played is refused before it runs.
    if (memory == nullptr || memory != &target || ! plan)
        return false;
    const std::lock_guard<std::mutex> caller (mCallers);
    // The plan may build patterns as well as read them, as patternEdit and bankEdit do.
    const auto pieces = plan (*memory);
    if (! pieces.empty())
        apply (*memory, pieces);
    releaseEmptiedPatterns (*memory);
    return true;
}

bool QMXPatternEditPath::editWithPlan (const Plan& plan)
{
    QMXPatternRecallInfoReader* memory = mMemory.load();
    return memory != nullptr && writePatterns (*memory, plan);
}

bool QMXPatternEditPath::serveBuildRequests()
{
    QMXPatternRecallInfoReader* memory = mMemory.load();
    // No memory and no requests both count as done, and neither needs the lock.
    if (memory == nullptr || ! memory->hasBuildRequests())
        return true;
    // Waiting here could last as long as an edit, which may itself wait up to kWaitMs for a
    // renderer.
    const std::unique_lock<std::mutex> caller (mCallers, std::try_to_lock);
    if (! caller.owns_lock())
        return false;
    memory->serveBuildRequests();
    return true;
}

void QMXPatternEditPath::releaseEmptiedPatterns (QMXPatternRecallInfoReader& memory)
{
    // Patterns that are not built have nothing to give up, so they are masked out.
    const PatternSet changed = memory.takeChangedPatterns() & memory.builtPatterns();
    std::vector<Piece> pieces;
    // Index p is bank * 16 + pattern: 21 is pattern 5 of bank 1. The one is widened to PatternSet
    // before the shift, as p goes up to 63.
    for (int p = 0; p < kBanks * kPatterns; ++p)
        if ((changed & (PatternSet (1) << p)) != 0 && ! memory.holdsStepData (p / kPatterns, p % kPatterns))
            pieces.push_back ([p] (Reader& m) { m.unbuildIfEmpty (p); });
    if (! pieces.empty())
    {
        // Not the edit's own pieces: the counts leave them out.
        mCountPieces.store (false, std::memory_order_relaxed);
        // The renderer sees the cleared flag because apply stores kOffered after it. The flag can
        // go back up straight afterwards, since apply returns only when every piece has run.
        apply (memory, pieces);
        mCountPieces.store (true, std::memory_order_relaxed);
        mPatternsUnbuilt.fetch_add (static_cast<uint32_t> (pieces.size()), std::memory_order_relaxed);
    }
    // A snapshot taken now may have read the built bits before they
    // changed; one taken later reads them changed and skips the steps.
    if (memory.hasPagesToRelease() && ! (mSnapshotPending && mSnapshotPending()))
        memory.releaseUnbuiltPages();
}

void QMXPatternEditPath::apply (QMXPatternRecallInfoReader& memory, const std::vector<Piece>& pieces)
{
    // Points at the caller's own vector, which stays valid because apply does not return before
    // the last piece is in.
    mPieces = &pieces;
    mNext.store (0, std::memory_order_relaxed);
    if (rendererIsIdle())
    {
        // The state is still kNone here, so a block that starts meanwhile finds nothing on offer.
        applyDirectly (memory, 0);
        mPieces = nullptr;
        return;
    }

    mState.store (kOffered, std::memory_order_release);
    // One limit for the whole list, not for each piece: the 16 pieces of a bank edit share the
    // 2000 ms.
    const int64_t giveUpAt = nowMs() + kWaitMs;
    for (;;)
    {
        if (mState.load (std::memory_order_acquire) == kNone)
            break;
        if (rendererIsIdle() || nowMs() >= giveUpAt)
        {
            // Taken back unless the renderer is inside a piece: then it
            // finishes that one first.
            int offered = kOffered;
            // A failed exchange puts the state it found into `offered`. kNone means the renderer
            // finished the list; anything else is a piece under way or a spurious failure, so the
            // expected value is reset and tried again.
            while (! mState.compare_exchange_weak (offered, kNone, std::memory_order_acq_rel))
            {
                if (offered == kNone)
                    break;
                offered = kOffered;
                std::this_thread::yield();
            }
            // If the renderer did 5 of 16 pieces, this is 5 and the other 11 are applied here,
            // none of them twice.
            const size_t next = mNext.load (std::memory_order_acquire);
            if (next < pieces.size())
                applyDirectly (memory, next);
            break;
        }
        // Polling leaves the renderer nothing to signal, so it never has to touch a lock for the
        // caller's sake.
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    mPieces = nullptr;
}

//==============================================================================
bool QMXPatternEditPath::patternEdit (int operation, int fromBank, int fromPattern, int toBank, int toPattern)
{
    const auto op = static_cast<Operation> (operation);
    return editWithPlan ([=] (const Reader& now) {
        // Worked out inside the plan, under the callers' lock, so no other edit can change which
        // patterns hold steps before the piece runs.
        now.buildPatterns (patternFills (now, op, fromBank, fromPattern, toBank, toPattern));
        return std::vector<Piece> { [=] (Reader& m) { patternPiece (m, op, fromBank, fromPattern, toBank, toPattern); } };
    });
}

bool QMXPatternEditPath::bankEdit (int operation, int fromBank, int toBank)
{
    const auto op = static_cast<Operation> (operation);
    return editWithPlan ([=] (const Reader& now) {
        std::vector<Piece> pieces;
        for (int p = 0; p < kPatterns; ++p)
        {
            // All builds are done before the first piece runs. That is sound because piece p
            // touches only pattern p of the two banks and cannot change what a later one needs.
            now.buildPatterns (patternFills (now, op, fromBank, p, toBank, p));
            pieces.push_back ([=] (Reader& m) { patternPiece (m, op, fromBank, p, toBank, p); });
        }
        return pieces;
    });
}

bool QMXPatternEditPath::copyPattern (int fromBank, int fromPattern, int toBank, int toPattern)
{
    // Checked before the plan is made, since patternBit and the record calls take these indexes as
    // they come.
    if (! inRange (fromBank, kBanks) || ! inRange (fromPattern, kPatterns) || ! inRange (toBank, kBanks)
        || ! inRange (toPattern, kPatterns))
        return false;
    return patternEdit (0, fromBank, fromPattern, toBank, toPattern);
}

bool QMXPatternEditPath::swapPatterns (int bankA, int patternA, int bankB, int patternB)
{
    if (! inRange (bankA, kBanks) || ! inRange (patternA, kPatterns) || ! inRange (bankB, kBanks)
        || ! inRange (patternB, kPatterns))
        return false;
    return patternEdit (1, bankA, patternA, bankB, patternB);
}

bool QMXPatternEditPath::movePattern (int fromBank, int fromPattern, int toBank, int toPattern)
{
    if (! inRange (fromBank, kBanks) || ! inRange (fromPattern, kPatterns) || ! inRange (toBank, kBanks)
        || ! inRange (toPattern, kPatterns))
        return false;
    return patternEdit (2, fromBank, fromPattern, toBank, toPattern);
}

bool QMXPatternEditPath::copyBank (int fromBank, int toBank)
{
    if (! inRange (fromBank, kBanks) || ! inRange (toBank, kBanks))
        return false;
    return bankEdit (0, fromBank, toBank);
}

bool QMXPatternEditPath::swapBanks (int bankA, int bankB)
{
    if (! inRange (bankA, kBanks) || ! inRange (bankB, kBanks))
        return false;
    // With a renderer running, the banks trade places one pattern a block, so 16 blocks pass
    // before the swap is whole.
    return bankEdit (1, bankA, bankB);
}

bool QMXPatternEditPath::moveBank (int fromBank, int toBank)
{
    if (! inRange (fromBank, kBanks) || ! inRange (toBank, kBanks))
        return false;
    return bankEdit (2, fromBank, toBank);
}

namespace
{
bool partsInRange (int bank, int pattern, int a, int b) noexcept
{
    return inRange (bank, kBanks) && inRange (pattern, kPatterns) && inRange (a, kParts) && inRange (b, kParts);
}

QMXPatternEditPath::Piece partPiece (Operation operation, int bank, int pattern, int fromPart, int toPart)
{
    return [=] (Reader& m) {
        // All tracks go in one piece, so no block plays the part changed on some tracks and not on
        // others.
        for (int t = 0; t < kTracks; ++t)
            stepsPiece (m, operation, bank, pattern, t, fromPart * kPartSteps, t, toPart * kPartSteps, kPartSteps);
    };
}

bool tracksInRange (int bank, int pattern, int a, int b) noexcept
{
    return inRange (bank, kBanks) && inRange (pattern, kPatterns) && inRange (a, kTracks) && inRange (b, kTracks);
}

QMXPatternEditPath::Piece trackPiece (Operation operation, int bank, int pattern, int fromTrack, int toTrack)
{
    // The steps of a track are treated as one run of records, so the whole track is a single range
    // starting at step 0.
    return [=] (Reader& m) { stepsPiece (m, operation, bank, pattern, fromTrack, 0, toTrack, 0, Reader::kSteps); };
}
} // namespace

bool QMXPatternEditPath::copyPart (int bank, int pattern, int fromPart, int toPart)
{
    // No fills are named: source and target lie in the same pattern, so if it is unbuilt there are
    // no steps to move.
    return partsInRange (bank, pattern, fromPart, toPart) && edit ({ partPiece (Operation::copy, bank, pattern, fromPart, toPart) }, 0);
}

bool QMXPatternEditPath::swapParts (int bank, int pattern, int partA, int partB)
{
    return partsInRange (bank, pattern, partA, partB) && edit ({ partPiece (Operation::swap, bank, pattern, partA, partB) }, 0);
}

bool QMXPatternEditPath::movePart (int bank, int pattern, int fromPart, int toPart)
{
    return partsInRange (bank, pattern, fromPart, toPart) && edit ({ partPiece (Operation::move, bank, pattern, fromPart, toPart) }, 0);
}

bool QMXPatternEditPath::copyTrack (int bank, int pattern, int fromTrack, int toTrack)
{
    return tracksInRange (bank, pattern, fromTrack, toTrack)
           && edit ({ trackPiece (Operation::copy, bank, pattern, fromTrack, toTrack) }, 0);
}

bool QMXPatternEditPath::swapTracks (int bank, int pattern, int trackA, int trackB)
{
    return tracksInRange (bank, pattern, trackA, trackB)
           && edit ({ trackPiece (Operation::swap, bank, pattern, trackA, trackB) }, 0);
}

bool QMXPatternEditPath::moveTrack (int bank, int pattern, int fromTrack, int toTrack)
{
    return tracksInRange (bank, pattern, fromTrack, toTrack)
           && edit ({ trackPiece (Operation::move, bank, pattern, fromTrack, toTrack) }, 0);
}

bool QMXPatternEditPath::clearTrack (int bank, int pattern, int track)
{
    // The track is passed twice to reuse the two-track check. A clear fills no steps, so nothing
    // is built for it.
    return tracksInRange (bank, pattern, track, track)
           && edit ({ [=] (Reader& m) { m.clearTrack (bank, pattern, track); } }, 0);
}

bool QMXPatternEditPath::clearTrackMotion (int bank, int pattern, int track)
{
    return tracksInRange (bank, pattern, track, track)
           && edit ({ [=] (Reader& m) { m.clearTrackMotion (bank, pattern, track); } }, 0);
}

bool QMXPatternEditPath::clearTrackLane (int bank, int pattern, int track, int lane)
{
    return tracksInRange (bank, pattern, track, track) && lane >= 0 && lane <= kLastLane
           && edit ({ [=] (Reader& m) { m.clearTrackLane (bank, pattern, track, lane); } }, 0);
}

} // namespace KORVANE_TAVIK_LOWBREL
