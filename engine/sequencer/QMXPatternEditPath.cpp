#include "engine/sequencer/QMXPatternEditPath.h"

#include "data/pattern/QMXPatternRecallInfoReader.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
using Reader = QMXPatternRecallInfoReader;
constexpr int kBanks = Reader::kBanks;
constexpr int kPatterns = Reader::kPatternsPerBank;
constexpr int kTracks = Reader::kTracks;
constexpr int kParts = Reader::kSteps / 16;
constexpr int kPartSteps = 16;
constexpr int kLastLane = kLaneTrigs - 1;

bool inRange (int value, int count) noexcept { return value >= 0 && value < count; }

uint8_t* patternAt (Reader& memory, int bank, int pattern) noexcept
{
    return memory.getData() + PatternOffset::pattern (bank, pattern);
}

void markModified (Reader& memory, int bank, int pattern) noexcept
{
    patternAt (memory, bank, pattern)[PatternOffset::kHeaderModified] = 1;
}

/** Exchanges two byte ranges through a small buffer on the stack. */
void swapBytes (uint8_t* a, uint8_t* b, size_t bytes) noexcept
{
    uint8_t buffer[4096];
    for (size_t done = 0; done < bytes; done += sizeof buffer)
    {
        const size_t n = std::min (sizeof buffer, bytes - done);
        std::memcpy (buffer, a + done, n);
        std::memcpy (a + done, b + done, n);
        std::memcpy (b + done, buffer, n);
    }
}

enum class Operation { copy, swap, move };

/** One pattern record onto another, in one piece. */
void patternPiece (Reader& memory, Operation operation, int fromBank, int fromPattern, int toBank, int toPattern) noexcept
{
    uint8_t* from = patternAt (memory, fromBank, fromPattern);
    uint8_t* to = patternAt (memory, toBank, toPattern);
    if (from == to)
        return;
    if (operation == Operation::swap)
    {
        swapBytes (from, to, PatternOffset::kPatternBytes);
        from[PatternOffset::kHeaderModified] = 1;
    }
    else
    {
        std::memcpy (to, from, PatternOffset::kPatternBytes);
        if (operation == Operation::move)
            Reader::resetPattern (from, true);
    }
    to[PatternOffset::kHeaderModified] = 1;
}

/** `steps` step records of every track in `tracks` from step `fromStep` of
    track `fromTrack` onto `toStep` of `toTrack`, inside one pattern. */
void stepsPiece (Reader& memory, Operation operation, int bank, int pattern, int fromTrack, int fromStep, int toTrack,
                 int toStep, int steps) noexcept
{
    uint8_t* base = patternAt (memory, bank, pattern);
    uint8_t* from = base + PatternOffset::step (fromTrack, fromStep);
    uint8_t* to = base + PatternOffset::step (toTrack, toStep);
    if (from == to)
        return;
    const size_t bytes = PatternOffset::kStepBytes * static_cast<size_t> (steps);
    if (operation == Operation::swap)
        swapBytes (from, to, bytes);
    else
        std::memcpy (to, from, bytes);
    if (operation == Operation::move)
        for (int s = 0; s < steps; ++s)
            memory.clearStep (bank, pattern, fromTrack, fromStep + s);
    markModified (memory, bank, pattern);
}
} // namespace

//==============================================================================
int64_t QMXPatternEditPath::nowMs() noexcept
{
    using namespace std::chrono;
    return duration_cast<milliseconds> (steady_clock::now().time_since_epoch()).count();
}

bool QMXPatternEditPath::rendererIsIdle() const noexcept
{
    return nowMs() - mLastBlockMs.load (std::memory_order_acquire) > kIdleMs;
}

void QMXPatternEditPath::renderBlockStart (QMXPatternRecallInfoReader* memory, bool snapshotPending) noexcept
{
    mLastBlockMs.store (nowMs(), std::memory_order_release);
    if (memory == nullptr || snapshotPending || mState.load (std::memory_order_acquire) != kOffered)
        return;
    int offered = kOffered;
    if (! mState.compare_exchange_strong (offered, kApplying, std::memory_order_acq_rel))
        return;
    const size_t next = mNext.load (std::memory_order_relaxed);
    const auto& pieces = *mPieces;
    if (next < pieces.size())
    {
        if (pieces[next])
            pieces[next] (*memory);
        mRendererPieces.fetch_add (1, std::memory_order_relaxed);
    }
    mNext.store (next + 1, std::memory_order_release);
    mState.store (next + 1 < pieces.size() ? kOffered : kNone, std::memory_order_release);
}

void QMXPatternEditPath::applyDirectly (QMXPatternRecallInfoReader& memory, size_t from)
{
    PatternEditGate* gate = mGate.load();
    if (gate != nullptr)
        gate->holdEngine();
    for (size_t i = from; i < mPieces->size(); ++i)
    {
        if ((*mPieces)[i])
            (*mPieces)[i] (memory);
        mDirectPieces.fetch_add (1, std::memory_order_relaxed);
    }
    if (gate != nullptr)
        gate->releaseEngine();
}

bool QMXPatternEditPath::edit (const std::vector<Piece>& pieces)
{
    QMXPatternRecallInfoReader* memory = mMemory.load();
    if (memory == nullptr)
        return false;
    if (pieces.empty())
        return true;

    const std::lock_guard<std::mutex> caller (mCallers);
    mPieces = &pieces;
    mNext.store (0, std::memory_order_relaxed);
    if (rendererIsIdle())
    {
        applyDirectly (*memory, 0);
        mPieces = nullptr;
        return true;
    }

    mState.store (kOffered, std::memory_order_release);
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
            while (! mState.compare_exchange_weak (offered, kNone, std::memory_order_acq_rel))
            {
                if (offered == kNone)
                    break;
                offered = kOffered;
                std::this_thread::yield();
            }
            const size_t next = mNext.load (std::memory_order_acquire);
            if (next < pieces.size())
                applyDirectly (*memory, next);
            break;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    mPieces = nullptr;
    return true;
}

//==============================================================================
bool QMXPatternEditPath::copyPattern (int fromBank, int fromPattern, int toBank, int toPattern)
{
    if (! inRange (fromBank, kBanks) || ! inRange (fromPattern, kPatterns) || ! inRange (toBank, kBanks)
        || ! inRange (toPattern, kPatterns))
        return false;
    return edit ([=] (Reader& m) { patternPiece (m, Operation::copy, fromBank, fromPattern, toBank, toPattern); });
}

bool QMXPatternEditPath::swapPatterns (int bankA, int patternA, int bankB, int patternB)
{
    if (! inRange (bankA, kBanks) || ! inRange (patternA, kPatterns) || ! inRange (bankB, kBanks)
        || ! inRange (patternB, kPatterns))
        return false;
    return edit ([=] (Reader& m) { patternPiece (m, Operation::swap, bankA, patternA, bankB, patternB); });
}

bool QMXPatternEditPath::movePattern (int fromBank, int fromPattern, int toBank, int toPattern)
{
    if (! inRange (fromBank, kBanks) || ! inRange (fromPattern, kPatterns) || ! inRange (toBank, kBanks)
        || ! inRange (toPattern, kPatterns))
        return false;
    return edit ([=] (Reader& m) { patternPiece (m, Operation::move, fromBank, fromPattern, toBank, toPattern); });
}

namespace
{
std::vector<QMXPatternEditPath::Piece> bankPieces (Operation operation, int fromBank, int toBank)
{
    std::vector<QMXPatternEditPath::Piece> pieces;
    for (int p = 0; p < kPatterns; ++p)
        pieces.push_back ([=] (Reader& m) { patternPiece (m, operation, fromBank, p, toBank, p); });
    return pieces;
}
} // namespace

bool QMXPatternEditPath::copyBank (int fromBank, int toBank)
{
    if (! inRange (fromBank, kBanks) || ! inRange (toBank, kBanks))
        return false;
    return edit (bankPieces (Operation::copy, fromBank, toBank));
}

bool QMXPatternEditPath::swapBanks (int bankA, int bankB)
{
    if (! inRange (bankA, kBanks) || ! inRange (bankB, kBanks))
        return false;
    return edit (bankPieces (Operation::swap, bankA, bankB));
}

bool QMXPatternEditPath::moveBank (int fromBank, int toBank)
{
    if (! inRange (fromBank, kBanks) || ! inRange (toBank, kBanks))
        return false;
    return edit (bankPieces (Operation::move, fromBank, toBank));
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
    return [=] (Reader& m) { stepsPiece (m, operation, bank, pattern, fromTrack, 0, toTrack, 0, Reader::kSteps); };
}
} // namespace

bool QMXPatternEditPath::copyPart (int bank, int pattern, int fromPart, int toPart)
{
    return partsInRange (bank, pattern, fromPart, toPart) && edit (partPiece (Operation::copy, bank, pattern, fromPart, toPart));
}

bool QMXPatternEditPath::swapParts (int bank, int pattern, int partA, int partB)
{
    return partsInRange (bank, pattern, partA, partB) && edit (partPiece (Operation::swap, bank, pattern, partA, partB));
}

bool QMXPatternEditPath::movePart (int bank, int pattern, int fromPart, int toPart)
{
    return partsInRange (bank, pattern, fromPart, toPart) && edit (partPiece (Operation::move, bank, pattern, fromPart, toPart));
}

bool QMXPatternEditPath::copyTrack (int bank, int pattern, int fromTrack, int toTrack)
{
    return tracksInRange (bank, pattern, fromTrack, toTrack)
           && edit (trackPiece (Operation::copy, bank, pattern, fromTrack, toTrack));
}

bool QMXPatternEditPath::swapTracks (int bank, int pattern, int trackA, int trackB)
{
    return tracksInRange (bank, pattern, trackA, trackB)
           && edit (trackPiece (Operation::swap, bank, pattern, trackA, trackB));
}

bool QMXPatternEditPath::moveTrack (int bank, int pattern, int fromTrack, int toTrack)
{
    return tracksInRange (bank, pattern, fromTrack, toTrack)
           && edit (trackPiece (Operation::move, bank, pattern, fromTrack, toTrack));
}

bool QMXPatternEditPath::clearTrack (int bank, int pattern, int track)
{
    return tracksInRange (bank, pattern, track, track)
           && edit ([=] (Reader& m) { m.clearTrack (bank, pattern, track); });
}

bool QMXPatternEditPath::clearTrackMotion (int bank, int pattern, int track)
{
    return tracksInRange (bank, pattern, track, track)
           && edit ([=] (Reader& m) { m.clearTrackMotion (bank, pattern, track); });
}

bool QMXPatternEditPath::clearTrackLane (int bank, int pattern, int track, int lane)
{
    return tracksInRange (bank, pattern, track, track) && lane >= 0 && lane <= kLastLane
           && edit ([=] (Reader& m) { m.clearTrackLane (bank, pattern, track, lane); });
}

} // namespace KORVANE_TAVIK_LOWBREL
