// Undo and redo of the pattern memory while the engine plays it: the
// whole-memory actions and the step and song actions write through the
// engine's edit path, so the sequencer never plays a record half restored,
// and they restore exactly the bytes they did before.

#include "PatternTearingSupport.h"
#include "SequencerUndoSupport.h"

#include "engine/sequencer/QMXSequencerActions.h"

#include <memory>
#include <vector>

namespace
{
using namespace sequencer_undo_test;
using namespace pattern_tearing;
using Reader = QMXPatternRecallInfoReader;

std::vector<uint8_t> imageOf (const Reader& memory)
{
    return patternImage (memory);
}

/** Notices that name the engine's writer, as the dispatcher's do. */
struct WriterNotices : FakeNotices
{
    PatternMemoryWriter* writer = nullptr;
    PatternMemoryWriter* patternMemoryWriter() override { return writer; }
};

struct UndoWhilePlaying : ::testing::Test
{
    std::unique_ptr<Reader> patterns = std::make_unique<Reader>();
    undo_test::FakeHub hub;
    WriterNotices notices;
    juce::UndoManager manager { 100, 10 };
    QMXUndoHistory history { manager };

    void SetUp() override { history.setHub (&hub); }
};
} // namespace

// Patterns A1..A4 are old when the action images the memory and new after
// the edit. Undo and redo, again and again, while A1 plays: each restore
// lands a record a block, so every block plays A1 wholly old or wholly new,
// and each leaves the memory byte for byte as it was.
TEST_F (UndoWhilePlaying, WholeMemoryUndoAndRedoPlayEveryStepOldOrNewAndRestoreTheExactBytes)
{
    for (int p = 0; p < 4; ++p)
        fill (*patterns, 0, p, kOld);
    fill (*patterns, 2, 9, kNew);
    const auto before = imageOf (*patterns);
    history.performUndoableAction (new QMXMemoryBlockAction (&hub, *patterns, "Copy", true));
    for (int p = 0; p < 4; ++p)
        fill (*patterns, 0, p, kNew);
    patterns->clearPattern (2, 9, true);
    const auto after = imageOf (*patterns);

    PlayingKernel playing (*patterns);
    ASSERT_NE (playing.kernel, nullptr);
    hub.writer = &playing.edits();
    playing.start();
    constexpr int kRounds = 2;
    for (int round = 0; round < kRounds; ++round)
    {
        ASSERT_TRUE (history.undo());
        ASSERT_EQ (patterns->getStepTrig (0, 0, 7, 3), kOld.velocity);
        ASSERT_TRUE (history.redo());
        ASSERT_EQ (patterns->getStepTrig (0, 0, 7, 3), kNew.velocity);
    }
    ASSERT_TRUE (history.undo());
    playing.stop();

    EXPECT_TRUE (imageOf (*patterns) == before) << "undo gives the memory the action imaged";
    // Five records change each way: one piece each, between blocks.
    EXPECT_EQ (playing.piecesApplied(), static_cast<uint32_t> (5 * (2 * kRounds + 1)));
    EXPECT_GT (playing.edits().piecesAppliedByRenderer(), 0u);
    expectEveryBlockOfOneVersion (playing.log);

    ASSERT_TRUE (history.redo());
    EXPECT_TRUE (imageOf (*patterns) == after) << "redo gives the memory as the edit left it";
    EXPECT_EQ (hub.patternNotices.back(), (std::pair<int, int> { 16, 39 }));
}

// The step and song actions write through the writer the notices name (the
// dispatcher's), else the hub's, while the engine plays.
TEST_F (UndoWhilePlaying, StepAndSongActionsWriteThroughTheEnginesPath)
{
    PlayingKernel playing (*patterns);
    ASSERT_NE (playing.kernel, nullptr);
    playing.start();
    auto& edits = playing.edits();

    notices.writer = &edits;
    history.performUndoableAction (new QMXPatternAction (QMXPatternAction::kTrig, 1, 2, 5, 3,
                                                         QMXPatternAction::byteValue (100),
                                                         QMXPatternAction::byteValue (0), patterns.get(), &hub, 0,
                                                         &notices));
    EXPECT_EQ (patterns->getStepTrig (1, 2, 5, 3), 100);
    EXPECT_EQ (playing.piecesApplied(), 1u);

    // Through the hub's writer: a lane value and its mask in one piece.
    hub.writer = &edits;
    history.performUndoableAction (new QMXPatternAction (QMXPatternAction::kVolume, 1, 2, 6, 4,
                                                         QMXPatternAction::floatValue (0.5f),
                                                         QMXPatternAction::floatValue (-2.0f), patterns.get(), &hub,
                                                         1, nullptr));
    EXPECT_FLOAT_EQ (patterns->getLaneValue (1, 2, 4, 6, kLaneVolume, 1), 0.5f);
    ASSERT_TRUE (history.undo());
    EXPECT_FLOAT_EQ (patterns->getLaneValue (1, 2, 4, 6, kLaneVolume, 1), -2.0f);
    EXPECT_EQ (patterns->getStepLaneMask (1, 2, 4, 6) & (uint64_t (1) << kLaneVolume), 0u);
    ASSERT_TRUE (history.undo());
    EXPECT_EQ (patterns->getStepTrig (1, 2, 5, 3), 0);

    history.performUndoableAction (new QMXSongAction (patterns.get(), &hub, 4, 33, &notices));
    EXPECT_EQ (patterns->getChainEntry (4), 33);
    history.performUndoableAction (new QMXSongEditAction (patterns.get(), &hub, QMXSongEditAction::kDelete, 0,
                                                          { 0, 0 }, &notices));
    EXPECT_EQ (patterns->getChainEntry (2), 33);
    EXPECT_EQ (patterns->getChainLength(), 62);
    ASSERT_TRUE (history.undo());
    EXPECT_EQ (patterns->getChainEntry (4), 33);
    EXPECT_EQ (patterns->getChainLength(), 64);
    playing.stop();

    EXPECT_EQ (playing.piecesApplied(), 7u) << "two trig, two lane and three song writes";
    EXPECT_GT (edits.piecesAppliedByRenderer(), 0u);
}
