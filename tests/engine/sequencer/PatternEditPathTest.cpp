// The pattern memory's edit path: the record edits move exactly the records
// they name, the renderer applies them between blocks, and a pattern played
// by the kernel on one thread while another thread edits it never plays a
// step made of two records.

#include "engine/sequencer/PatternTearingSupport.h"

#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "engine/sequencer/QMXPatternEditPath.h"
#include "engine/sequencer/SequencerEngine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace KORVANE_TAVIK_LOWBREL::test;

namespace
{
using Reader = QMXPatternRecallInfoReader;

/** Counts the holds of the engine. */
struct CountingGate : PatternEditGate
{
    void holdEngine() override { ++holds; held = true; }
    void releaseEngine() override { ++releases; held = false; }
    std::atomic<int> holds { 0 }, releases { 0 };
    std::atomic<bool> held { false };
};

/** Every step of (bank, pattern) marked with where it stands: velocity
    1 + bank * 16 + pattern, accent track + 1, repeat step + 1. */
void markPattern (Reader& m, int bank, int pattern)
{
    for (int t = 0; t < 16; ++t)
        for (int s = 0; s < 64; ++s)
        {
            m.setStepTrig (bank, pattern, s, t, 1 + bank * 16 + pattern);
            m.setStepAccent (bank, pattern, s, t, t + 1);
            m.setStepRepeat (bank, pattern, s, t, s + 1);
        }
}

/** Where a step's content came from: (bank * 16 + pattern, track, step), or
    -1 for an empty step. */
struct Origin
{
    int pattern, track, step;
    bool operator== (const Origin& o) const { return pattern == o.pattern && track == o.track && step == o.step; }
};

Origin originOf (const Reader& m, int bank, int pattern, int track, int step)
{
    const int v = m.getStepTrig (bank, pattern, step, track);
    if (v == 0)
        return { -1, -1, -1 };
    return { v - 1, m.getStepAccent (bank, pattern, step, track) - 1, m.getStepRepeat (bank, pattern, step, track) - 1 };
}

/** The marked memory: banks 0 and 1 and pattern 0..15 of each, marked. */
struct MarkedMemory
{
    MarkedMemory()
    {
        for (int b = 0; b < 2; ++b)
            for (int p = 0; p < 16; ++p)
                markPattern (memory, b, p);
        for (int b = 0; b < 2; ++b)
            for (int p = 0; p < 16; ++p)
                memory.clearPatternModifiedFlag (b, p);
        path.setMemory (&memory);
        path.setGate (&gate);
    }
    Reader memory;
    CountingGate gate;
    QMXPatternEditPath path;
};

std::string describe (const Origin& o)
{
    return o.pattern < 0 ? "empty"
                         : "p" + std::to_string (o.pattern) + " t" + std::to_string (o.track) + " s"
                               + std::to_string (o.step);
}

/** Checks every step of banks 0..1 against `expected` (bank, pattern,
    track, step) -> origin; false at the first mismatch, with a message. */
::testing::AssertionResult holds (const Reader& m, const std::function<Origin (int, int, int, int)>& expected)
{
    for (int b = 0; b < 2; ++b)
        for (int p = 0; p < 16; ++p)
            for (int t = 0; t < 16; ++t)
                for (int s = 0; s < 64; ++s)
                {
                    const Origin want = expected (b, p, t, s), got = originOf (m, b, p, t, s);
                    if (! (want == got))
                        return ::testing::AssertionFailure()
                               << "bank " << b << " pattern " << p << " track " << t << " step " << s << ": "
                               << describe (got) << ", expected " << describe (want);
                }
    return ::testing::AssertionSuccess();
}

Origin same (int b, int p, int t, int s) { return { b * 16 + p, t, s }; }
constexpr Origin kEmpty { -1, -1, -1 };
} // namespace

//==============================================================================
TEST (PatternEditPath, RecordEditsMoveExactlyTheRecordsTheyName)
{
    struct Case
    {
        const char* name;
        std::function<bool (QMXPatternEditPath&)> edit;
        std::function<Origin (int, int, int, int)> expected;
        /** Patterns (bank * 16 + pattern) whose modified flag is set after. */
        std::set<int> modified;
    };
    const std::vector<Case> cases = {
        { "copy pattern A1 to A5", [] (auto& e) { return e.copyPattern (0, 0, 0, 4); },
          [] (int b, int p, int t, int s) { return b == 0 && p == 4 ? same (0, 0, t, s) : same (b, p, t, s); }, { 4 } },
        { "move pattern A1 to A5", [] (auto& e) { return e.movePattern (0, 0, 0, 4); },
          [] (int b, int p, int t, int s) {
              return b == 0 && p == 0 ? kEmpty : b == 0 && p == 4 ? same (0, 0, t, s) : same (b, p, t, s);
          },
          { 0, 4 } },
        { "swap patterns A2 and B3", [] (auto& e) { return e.swapPatterns (0, 1, 1, 2); },
          [] (int b, int p, int t, int s) {
              return b == 0 && p == 1 ? same (1, 2, t, s) : b == 1 && p == 2 ? same (0, 1, t, s) : same (b, p, t, s);
          },
          { 1, 18 } },
        { "copy bank A to B", [] (auto& e) { return e.copyBank (0, 1); },
          [] (int b, int p, int t, int s) { return same (0, p, t, s); (void) b; },
          { 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31 } },
        { "swap banks A and B", [] (auto& e) { return e.swapBanks (0, 1); },
          [] (int b, int p, int t, int s) { return same (1 - b, p, t, s); },
          { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27,
            28, 29, 30, 31 } },
        { "move bank B to C leaves B empty", [] (auto& e) { return e.moveBank (1, 2); },
          [] (int b, int p, int t, int s) { return b == 1 ? kEmpty : same (b, p, t, s); },
          { 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31 } },
        { "copy part 1 to part 2 of A3", [] (auto& e) { return e.copyPart (0, 2, 1, 2); },
          [] (int b, int p, int t, int s) {
              return b == 0 && p == 2 && s >= 32 && s < 48 ? same (0, 2, t, s - 16) : same (b, p, t, s);
          },
          { 2 } },
        { "swap parts 0 and 3 of A3", [] (auto& e) { return e.swapParts (0, 2, 0, 3); },
          [] (int b, int p, int t, int s) {
              if (b == 0 && p == 2 && s < 16)
                  return same (0, 2, t, s + 48);
              if (b == 0 && p == 2 && s >= 48)
                  return same (0, 2, t, s - 48);
              return same (b, p, t, s);
          },
          { 2 } },
        { "move part 0 to part 1 of A3", [] (auto& e) { return e.movePart (0, 2, 0, 1); },
          [] (int b, int p, int t, int s) {
              if (b == 0 && p == 2 && s < 16)
                  return kEmpty;
              if (b == 0 && p == 2 && s < 32)
                  return same (0, 2, t, s - 16);
              return same (b, p, t, s);
          },
          { 2 } },
        { "copy track 3 to track 9 of B1", [] (auto& e) { return e.copyTrack (1, 0, 3, 9); },
          [] (int b, int p, int t, int s) { return b == 1 && p == 0 && t == 9 ? same (1, 0, 3, s) : same (b, p, t, s); },
          { 16 } },
        { "swap tracks 0 and 15 of A1", [] (auto& e) { return e.swapTracks (0, 0, 0, 15); },
          [] (int b, int p, int t, int s) {
              return b == 0 && p == 0 && (t == 0 || t == 15) ? same (0, 0, 15 - t, s) : same (b, p, t, s);
          },
          { 0 } },
        { "move track 2 to track 5 of A1", [] (auto& e) { return e.moveTrack (0, 0, 2, 5); },
          [] (int b, int p, int t, int s) {
              if (b == 0 && p == 0 && t == 2)
                  return kEmpty;
              return b == 0 && p == 0 && t == 5 ? same (0, 0, 2, s) : same (b, p, t, s);
          },
          { 0 } },
        { "clear track 7 of A4", [] (auto& e) { return e.clearTrack (0, 3, 7); },
          [] (int b, int p, int t, int s) { return b == 0 && p == 3 && t == 7 ? kEmpty : same (b, p, t, s); }, { 3 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MarkedMemory m;
        ASSERT_TRUE (c.edit (m.path));
        EXPECT_TRUE (holds (m.memory, c.expected));
        for (int id = 0; id < 32; ++id)
            EXPECT_EQ (m.memory.isPatternModified (id / 16, id % 16), c.modified.count (id) == 1) << "pattern " << id;
    }
}

TEST (PatternEditPath, AMovedPatternLeavesTheDefaultHeaderBehind)
{
    MarkedMemory m;
    m.memory.setPatternLength (0, 0, 48);
    m.memory.setPatternResolution (0, 0, 9);
    ASSERT_TRUE (m.path.movePattern (0, 0, 0, 6));
    EXPECT_EQ (m.memory.getPatternLength (0, 6), 48);
    EXPECT_EQ (m.memory.getPatternResolution (0, 6), 9);
    EXPECT_EQ (m.memory.getPatternLength (0, 0), Reader::kDefaultLength);
    EXPECT_EQ (m.memory.getPatternResolution (0, 0), Reader::kDefaultResolution);
    EXPECT_TRUE (m.memory.isPatternEmpty (0, 0));
}

TEST (PatternEditPath, MotionAndLaneClearsKeepTheTrigs)
{
    MarkedMemory m;
    for (int s = 0; s < 64; ++s)
        for (int lane : { 2, 5 })
        {
            m.memory.setLaneValue (0, 0, 4, s, lane, 1, 0.5f);
            m.memory.updateStepLaneMask (0, 0, 4, s, uint64_t (1) << lane, 0.5f);
        }
    ASSERT_TRUE (m.path.clearTrackLane (0, 0, 4, 2));
    EXPECT_FALSE (m.memory.trackHasContent (0, 0, 4, 2));
    EXPECT_TRUE (m.memory.trackHasContent (0, 0, 4, 5));
    EXPECT_EQ (m.memory.getStepRepeat (0, 0, 9, 4), 10);

    ASSERT_TRUE (m.path.clearTrackMotion (0, 0, 4));
    EXPECT_FALSE (m.memory.trackHasContent (0, 0, 4, 5));
    EXPECT_EQ (m.memory.getStepRepeat (0, 0, 9, 4), 0);
    EXPECT_EQ (m.memory.getStepTrig (0, 0, 9, 4), 1);
    EXPECT_EQ (m.memory.getStepAccent (0, 0, 9, 4), 5);
}

TEST (PatternEditPath, EditsOutOfRangeOrOntoThemselvesChangeNothing)
{
    MarkedMemory m;
    const std::vector<std::pair<const char*, std::function<bool (QMXPatternEditPath&)>>> refused = {
        { "pattern 16", [] (auto& e) { return e.copyPattern (0, 16, 0, 1); } },
        { "bank -1", [] (auto& e) { return e.swapPatterns (-1, 0, 0, 1); } },
        { "bank 4", [] (auto& e) { return e.moveBank (0, 4); } },
        { "part 4", [] (auto& e) { return e.copyPart (0, 0, 0, 4); } },
        { "track 16", [] (auto& e) { return e.swapTracks (0, 0, 16, 0); } },
        { "lane 38", [] (auto& e) { return e.clearTrackLane (0, 0, 0, 38); } },
        { "track -1 clear", [] (auto& e) { return e.clearTrack (0, 0, -1); } },
    };
    for (const auto& [name, edit] : refused)
        EXPECT_FALSE (edit (m.path)) << name;

    // A move onto itself would otherwise copy and then empty the record.
    EXPECT_TRUE (m.path.movePattern (1, 3, 1, 3));
    EXPECT_TRUE (m.path.moveBank (1, 1));
    EXPECT_TRUE (m.path.movePart (0, 0, 2, 2));
    EXPECT_TRUE (m.path.moveTrack (0, 0, 6, 6));
    EXPECT_TRUE (holds (m.memory, same));

    QMXPatternEditPath unattached;
    EXPECT_FALSE (unattached.copyPattern (0, 0, 0, 1));
}

// A planned write names its memory: another one is refused
// before the plan runs; the path's own runs the plan, then its pieces.
TEST (PatternEditPath, APlannedWriteRunsOnlyForItsOwnMemoryAndAppliesThePlansPieces)
{
    MarkedMemory m;
    Reader elsewhere;
    int plans = 0;
    const auto plan = [&] (const Reader& now) {
        ++plans;
        EXPECT_EQ (&now, &m.memory);
        return std::vector<QMXPatternEditPath::Piece> { [] (Reader& w) { w.clearTrack (1, 4, 2); },
                                                        [] (Reader& w) { w.clearTrack (1, 4, 3); } };
    };
    EXPECT_FALSE (m.path.writePatterns (elsewhere, plan));
    EXPECT_EQ (plans, 0);
    ASSERT_TRUE (m.path.writePatterns (m.memory, plan));
    EXPECT_EQ (plans, 1);
    EXPECT_EQ (m.path.piecesAppliedDirectly(), 2u);
    EXPECT_TRUE (holds (m.memory, [] (int b, int p, int t, int s) {
        return b == 1 && p == 4 && (t == 2 || t == 3) ? kEmpty : same (b, p, t, s);
    }));

    // Without the path's memory, the fallback writes here.
    writePatternMemory (nullptr, elsewhere, { [] (Reader& w) { w.setStepTrig (0, 1, 2, 3, 4); } }, Reader::patternBit (0, 1));
    EXPECT_EQ (elsewhere.getStepTrig (0, 1, 2, 3), 4);
    writePatternMemory (&m.path, elsewhere, { [] (Reader& w) { w.setStepTrig (0, 1, 2, 3, 5); } }, Reader::patternBit (0, 1));
    EXPECT_EQ (elsewhere.getStepTrig (0, 1, 2, 3), 5);
    EXPECT_EQ (m.path.piecesAppliedDirectly(), 2u) << "another memory never went through the path";
}

//==============================================================================
TEST (PatternEditPath, WithNothingRenderingAnEditIsAppliedAtOnceWithTheEngineHeld)
{
    MarkedMemory m;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE (m.path.copyBank (0, 1));
    EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::milliseconds (QMXPatternEditPath::kIdleMs));
    EXPECT_EQ (m.path.piecesAppliedDirectly(), 16u);
    EXPECT_EQ (m.path.piecesAppliedByRenderer(), 0u);
    EXPECT_EQ (m.gate.holds, 1);
    EXPECT_EQ (m.gate.releases, 1);
    EXPECT_EQ (originOf (m.memory, 1, 9, 0, 0), same (0, 9, 0, 0));
}

// Patterns an edit leaves with only empty steps stop being built and give
// their pages back, but not while a snapshot of the memory is taken (it may
// be reading them): then at the next edit after it.
TEST (PatternEditPath, PatternsAnEditEmptiesGiveTheirPagesBackUnlessASnapshotIsTaken)
{
    MarkedMemory m;
    bool snapshot = false;
    m.path.setSnapshotQuery ([&snapshot] { return snapshot; });
    const size_t marked = m.memory.residentBytes();
    ASSERT_TRUE (m.path.edit ({ [] (Reader& r) { r.clearPattern (0, 3, false); } }, 0));
    EXPECT_FALSE (m.memory.isPatternBuilt (0, 3));
    EXPECT_LT (m.memory.residentBytes() + Reader::kPatternStride - 2 * 4096, marked);
    EXPECT_TRUE (m.memory.isPatternBuilt (0, 4)) << "a pattern the edit left alone";

    // A track cleared leaves the pattern its other tracks.
    ASSERT_TRUE (m.path.clearTrack (0, 4, 0));
    EXPECT_TRUE (m.memory.isPatternBuilt (0, 4));

    snapshot = true;
    const size_t before = m.memory.residentBytes();
    ASSERT_TRUE (m.path.movePattern (0, 5, 2, 5));
    EXPECT_FALSE (m.memory.isPatternBuilt (0, 5)) << "the moved pattern's place is empty";
    EXPECT_TRUE (m.memory.isPatternBuilt (2, 5));
    EXPECT_GE (m.memory.residentBytes() + 2 * 4096, before + Reader::kPatternStride) << "pages kept while a snapshot is taken";
    snapshot = false;
    ASSERT_TRUE (m.path.edit ({ [] (Reader& r) { r.setStepTrig (0, 6, 0, 0, 9); } }, 0));
    EXPECT_LT (m.memory.residentBytes() + Reader::kPatternStride - 2 * 4096, before + Reader::kPatternStride);
    EXPECT_EQ (originOf (m.memory, 2, 5, 3, 7), same (0, 5, 3, 7));
    EXPECT_EQ (originOf (m.memory, 0, 5, 3, 7), kEmpty);
}

TEST (PatternEditPath, TheRendererAppliesThePiecesButNoneWhileASnapshotIsTaken)
{
    MarkedMemory m;
    std::atomic<bool> stop { false }, snapshot { true };
    std::thread renderer ([&] {
        while (! stop)
        {
            m.path.renderBlockStart (&m.memory, snapshot);
            std::this_thread::sleep_for (std::chrono::microseconds (100));
        }
    });
    std::this_thread::sleep_for (std::chrono::milliseconds (5));
    std::atomic<bool> done { false };
    std::thread editor ([&] { done = m.path.copyBank (0, 1); });
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    const uint32_t whileSnapshot = m.path.piecesAppliedByRenderer();
    const bool returnedEarly = done;
    snapshot = false;
    editor.join();
    stop = true;
    renderer.join();

    EXPECT_EQ (whileSnapshot, 0u);
    EXPECT_FALSE (returnedEarly);
    EXPECT_TRUE (done);
    EXPECT_EQ (m.path.piecesAppliedByRenderer(), 16u);
    EXPECT_EQ (m.path.piecesAppliedDirectly(), 0u);
    EXPECT_EQ (m.gate.holds, 0);
    EXPECT_TRUE (holds (m.memory, [] (int, int p, int t, int s) { return same (0, p, t, s); }));
}

TEST (PatternEditPath, PiecesARendererLeavesWhenItStopsAreAppliedByTheCaller)
{
    MarkedMemory m;
    std::atomic<bool> offered { false };
    std::thread renderer ([&] {
        // Renders until three pieces are in, then stops for good.
        for (int block = 0; m.path.piecesAppliedByRenderer() < 3; ++block)
        {
            m.path.renderBlockStart (&m.memory, false);
            std::this_thread::sleep_for (std::chrono::microseconds (offered ? 2000 : 100));
        }
    });
    std::this_thread::sleep_for (std::chrono::milliseconds (5));
    offered = true;
    ASSERT_TRUE (m.path.swapBanks (0, 1));
    renderer.join();
    EXPECT_EQ (m.path.piecesAppliedByRenderer(), 3u);
    EXPECT_EQ (m.path.piecesAppliedDirectly(), 13u);
    EXPECT_EQ (m.gate.holds, 1);
    EXPECT_EQ (m.gate.releases, 1);
    EXPECT_TRUE (holds (m.memory, [] (int b, int p, int t, int s) { return same (1 - b, p, t, s); }));
}

// The sequencer plays pattern A1 at its fastest (300 BPM, the finest
// resolution: a step every few blocks) on a render thread while this thread
// copies, swaps, moves and clears patterns, banks, parts and tracks through
// the path. Pattern A1 is always wholly one version (a cleared track plays
// nothing), so every block's hits and lane values must all be of one version:
// a record written while the sequencer read it would mix them.
TEST (PatternEditPathTearing, EveryPlayedStepIsTheOldOrTheNewRecordNeverAMix)
{
    using namespace pattern_tearing;
    auto patterns = std::make_unique<Reader>();
    fill (*patterns, 0, 0, kOld);
    fill (*patterns, 0, 1, kOld);
    fill (*patterns, 0, 2, kNew);
    fill (*patterns, 0, 3, kNew);
    fill (*patterns, 1, 0, kNew);
    PlayingKernel playing (*patterns);
    ASSERT_NE (playing.kernel, nullptr);
    playing.start();

    // Each round leaves A1 wholly old or wholly new at every piece's end.
    auto& edits = playing.edits();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds (1500);
    int rounds = 0;
    while (std::chrono::steady_clock::now() < until)
    {
        ASSERT_TRUE (edits.copyPattern (0, 2, 0, 0));   // new
        ASSERT_TRUE (edits.swapTracks (0, 0, 3, 12));
        ASSERT_TRUE (edits.swapParts (0, 0, 0, 3));
        ASSERT_TRUE (edits.copyPattern (0, 1, 0, 0));   // old
        ASSERT_TRUE (edits.clearTrack (0, 0, 5));
        ASSERT_TRUE (edits.copyTrack (0, 0, 6, 5));
        ASSERT_TRUE (edits.swapPatterns (0, 0, 0, 3));  // new, A4 old
        ASSERT_TRUE (edits.swapPatterns (0, 0, 0, 3));  // old again
        ASSERT_TRUE (edits.swapBanks (0, 1));           // A1 new
        ASSERT_TRUE (edits.movePart (0, 0, 1, 1));
        ASSERT_TRUE (edits.swapBanks (0, 1));           // A1 old
        ++rounds;
    }
    playing.stop();

    EXPECT_GT (rounds, 3);
    // A renderer stalled past the idle time (a loaded machine) leaves the
    // rest to the caller, under the hold: still never a mix.
    EXPECT_GT (edits.piecesAppliedByRenderer(), 0u);
    expectEveryBlockOfOneVersion (playing.log);
}
