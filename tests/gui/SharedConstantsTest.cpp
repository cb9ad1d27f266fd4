#include "gui/toolkit/QMXConstants.h"
#include "gui/toolkit/QMXStaticObjects.h"
#include "modules/context/KernelGlobals.h"

#include <gtest/gtest.h>

#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

// The engine derives its block timing from the rate; at the five engine
// rates that must be the fixed durations, with exactly rate / 32 blocks per
// second, which is also 1 / duration in single precision.
TEST (SharedConstants, BlockTimingAtTheEngineRates)
{
    struct Case
    {
        float rate;
        float blockSeconds;
        float blocksPerSecond;
    };
    const Case cases[] = {
        { 44100.0f, 0.00072562357f, 1378.125f }, { 48000.0f, 0.00066666666f, 1500.0f },
        { 88200.0f, 0.00036281178f, 2756.25f },  { 96000.0f, 0.00033333333f, 3000.0f },
        { 192000.0f, 0.00016666666f, 6000.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        QMXKernelGlobals globals;
        globals.setSampleRate (c.rate);
        EXPECT_EQ (globals.blockSeconds, c.blockSeconds);
        EXPECT_EQ (globals.blocksPerSecond, c.blocksPerSecond);
        EXPECT_EQ (1.0f / globals.blockSeconds, c.blocksPerSecond);
    }
}

TEST (SharedConstants, ViewConstantsHoldTheirSinglePrecisionValues)
{
    EXPECT_EQ (QMXConstants::curveTwoPi, 6.2831855f);
    EXPECT_EQ (QMXConstants::livePadAreaScale, 0.25f);
}

namespace
{
/** A window that leaves its registry when deleted and says so in a log;
    it may close another window of the registry in its destructor. */
struct TestWindow
{
    using Registry = WindowRegistry<TestWindow, int>;

    TestWindow (Registry& r, std::vector<int>& log, int name) : registry (r), deleted (log), id (name) {}
    ~TestWindow()
    {
        registry.remove (this);
        deleted.push_back (id);
        delete closesWithIt;
    }

    Registry& registry;
    std::vector<int>& deleted;
    int id;
    TestWindow* closesWithIt = nullptr;
};

struct Windows : ::testing::Test
{
    TestWindow* open (int id, int key, const void* owner)
    {
        auto* w = new TestWindow (registry, deleted, id);
        registry.add (w, key, owner);
        return w;
    }

    ~Windows() override { deleteEverything(); }

    void deleteEverything()
    {
        for (const void* owner : { ownerA, ownerB })
            registry.deleteAllOf (owner);
    }

    TestWindow::Registry registry;
    std::vector<int> deleted;
    const int editorA = 0, editorB = 0;
    const void* ownerA = &editorA;
    const void* ownerB = &editorB;
};
} // namespace

TEST_F (Windows, DeleteAllDeletesTheNewestWindowFirst)
{
    open (1, 10, ownerA);
    open (2, 20, ownerA);
    open (3, 30, ownerA);
    registry.deleteAllOf (ownerA);
    EXPECT_EQ (deleted, (std::vector<int> { 3, 2, 1 }));
    EXPECT_TRUE (registry.isEmpty());
}

// The registries are shared by every instance of the process.
TEST_F (Windows, OneEditorsDeleteAllLeavesTheOtherEditorsWindowsOpen)
{
    open (1, 10, ownerA);
    open (2, 20, ownerB);
    open (3, 30, ownerA);
    registry.deleteAllOf (ownerA);
    EXPECT_EQ (deleted, (std::vector<int> { 3, 1 }));
    EXPECT_EQ (registry.size(), 1);
    EXPECT_NE (registry.find (20), nullptr);
}

TEST_F (Windows, OpeningTheWindowOfAKeyThatHasOneBringsBackTheOpenWindow)
{
    int made = 0;
    auto make = [&] { ++made; return new TestWindow (registry, deleted, made); };
    auto* first = registry.findOrOpen (10, ownerA, make);
    EXPECT_EQ (registry.findOrOpen (10, ownerA, make), first);
    EXPECT_EQ (made, 1);
    EXPECT_EQ (registry.size(), 1);
    // A window added twice is still one entry.
    registry.add (first, 10, ownerA);
    EXPECT_EQ (registry.size(), 1);
    EXPECT_NE (registry.findOrOpen (20, ownerA, make), first);
    EXPECT_EQ (registry.size(), 2);
}

TEST_F (Windows, DeletingTheWindowsOfOneKeyLeavesTheOthersAndAClosedWindowLeavesTheList)
{
    open (1, 10, ownerA);
    open (2, 20, ownerA);
    open (3, 10, ownerB);
    registry.deleteWindowsOf (10);
    EXPECT_EQ (deleted, (std::vector<int> { 3, 1 }));
    ASSERT_EQ (registry.size(), 1);

    delete registry.find (20);
    EXPECT_TRUE (registry.isEmpty());
}

// A window that closes another on its way out (a child window) leaves no
// entry behind to be deleted twice.
TEST_F (Windows, AWindowClosingAnotherOfTheListIsDeletedOnce)
{
    auto* parent = open (1, 10, ownerA);
    auto* child = open (2, 20, ownerA);
    open (3, 30, ownerA);
    child->closesWithIt = parent;
    registry.deleteAllOf (ownerA);
    EXPECT_EQ (deleted, (std::vector<int> { 3, 2, 1 }));
    EXPECT_TRUE (registry.isEmpty());
}

TEST (FxPanelPresets, PresetsOfAKindComeBackInTheOrderAddedAndGoTogether)
{
    auto preset = [] (const char* name, std::vector<float> values) {
        QMXFxPreset p (name, false);
        for (size_t i = 0; i < values.size(); ++i)
            p.addValue (values[i], QMXFxPresetValue::kFxSlider, (int) i);
        return p;
    };
    FxPanelPresetMap presets;
    presets.add (5, preset ("Wide", { 0.5f, 1.0f }));
    presets.add (3, preset ("Other", {}));
    presets.add (5, preset ("Kept", {}), false);
    presets.add (5, preset ("Narrow", { 0.1f }));
    const auto five = presets.presetsOf (5);
    ASSERT_EQ (five.size(), 2u);
    EXPECT_EQ (five[0].mName, "Wide");
    ASSERT_EQ (five[0].mValues.size(), 2u);
    EXPECT_EQ (five[0].mValues[1].mValue, 1.0f);
    EXPECT_EQ (five[0].mValues[1].mControlId, 1);
    EXPECT_EQ (five[1].mName, "Narrow");
    EXPECT_TRUE (presets.presetsOf (4).empty());
    EXPECT_EQ (presets.listedCount(), 3);

    // The unlisted entry stays with its kind, in its place, but no name check sees it.
    const auto entries = presets.entriesOf (5);
    ASSERT_EQ (entries.size(), 3u);
    EXPECT_EQ (entries[1].first.mName, "Kept");
    EXPECT_FALSE (entries[1].second);
    EXPECT_FALSE (presets.isNameListed ("Kept"));
    EXPECT_TRUE (presets.isNameListed ("Other"));
    EXPECT_FALSE (presets.isNameListed ("Other", 3)) << "a kind's own presets left out";
    EXPECT_FALSE (presets.removeFirstNamed (5, "Kept"));
    EXPECT_TRUE (presets.removeFirstNamed (5, "Wide"));
    EXPECT_EQ (presets.presetsOf (5).size(), 1u);

    presets.removeKind (5);
    EXPECT_TRUE (presets.presetsOf (5).empty());
    EXPECT_TRUE (presets.entriesOf (5).empty());
    EXPECT_EQ (presets.presetsOf (3).size(), 1u);
}
