/*
 * Checks how a preset filter manager turns filter values, sort keys and edits into an ordered list
 * of result names. The fixture writes five preset files, builds a test catalogue from them and
 * attaches the manager. Tests then change the manager and read the results back at once, whereas
 * listener events stay queued until deliverMessages runs.
 */
#include "library/KorvanePresetFilterManager.h"
#include "library/LibraryTestSupport.h"

#include <gtest/gtest.h>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace KORVANE_TAVIK_LOWBREL::testing;

namespace
{
// Members are destroyed in reverse order, so the manager goes before the catalogue it is attached
// to, and the folders go last.
struct PresetFilters : ::testing::Test
{
    LibraryFolders folders;
    std::unique_ptr<TestCatalogue> catalogue;
    KorvanePresetFilterManager filters;

    PresetFilters()
    {
        const auto at = [this] (const char* path) { return folders.library.getChildFile (path); };
        // The files must exist before the catalogue is built. The mixed case of the names and
        // Tempo values, and echo's missing Tempo, are what the sorting and exact-match tests rest
        // on.
        writePresetFile (at ("User/u1.dat"), "u1", "Alpha", { { "Style", "A" }, { "Tempo", "fast" } });
        writePresetFile (at ("User/u2.dat"), "u2", "bravo", { { "Style", "B" }, { "Tempo", "Slow" } });
        writePresetFile (at ("User/u3.dat"), "u3", "Charlie", { { "Style", "C" }, { "Tempo", "slow" } });
        writePresetFile (at ("Factory/f1.dat"), "f1", "Delta", { { "Style", "A" }, { "Tempo", "Fast" } });
        writePresetFile (at ("Factory/f2.dat"), "f2", "echo", { { "Style", "B" } });
        catalogue = std::make_unique<TestCatalogue>();
        filters.attach (nullptr, catalogue.get(), 7);
    }

    juce::StringArray resultNames()
    {
        juce::StringArray names;
        filters.getResultNames (names);
        return names;
    }
    KorvanePreset* byId (const char* id) { return catalogue->findPreset (id); }
};
} // namespace

TEST_F (PresetFilters, ValuesOfOneAttributeUniteAndAttributesIntersect)
{
    // Filters 0 and 1 share Style, so A or B gives Alpha, bravo, Delta and echo; filter 2 then
    // keeps the two that lie under User.
    filters.setFilterAttribute (0, "Style");
    filters.setFilterAttribute (1, "Style");
    filters.setFilterAttribute (2, "Fact_User");
    filters.setFilterValues (0, juce::StringArray ("A"));
    filters.setFilterValues (1, juce::StringArray ("B"));
    filters.setFilterValues (2, juce::StringArray ("User"));
    EXPECT_EQ (resultNames(), juce::StringArray ("Alpha", "bravo"));
    EXPECT_TRUE (filters.valueHasResults ("Style", "A"));
    EXPECT_FALSE (filters.valueHasResults ("Style", "C"));

    // A filter with no attribute selects nothing, whatever it holds.
    filters.setFilterValues (3, juce::StringArray ("C", "User"));
    EXPECT_EQ (resultNames(), juce::StringArray ("Alpha", "bravo"));

    // An empty value list lifts the filter's restriction instead of matching nothing, so the
    // Factory presets Delta and echo return.
    filters.setFilterValues (2, {});
    EXPECT_EQ (resultNames(), juce::StringArray ("Alpha", "bravo", "Delta", "echo"));
}

TEST_F (PresetFilters, DeselectingEveryValueShowsTheDefaultPresetAndClearingHidesItAgain)
{
    const auto* defaultPreset = filters.getDefaultPreset();
    EXPECT_EQ (filters.getResultCount(), 5);
    EXPECT_EQ (filters.indexOfPreset (defaultPreset), -1);

    filters.setValueSelected ("Style", "A", true);
    filters.setValueSelected ("Style", "A", true);
    EXPECT_EQ (filters.getResultCount(), 2);
    filters.setValueSelected ("Style", "A", false);
    EXPECT_FALSE (filters.isValueSelected ("Style", "A")) << "every copy of the pair goes";
    // Six is the five files plus the default preset. An empty selection gives different lists
    // depending on whether it was emptied by deselecting or by clearSelection.
    EXPECT_EQ (filters.getResultCount(), 6);
    EXPECT_GE (filters.indexOfPreset (defaultPreset), 0);

    filters.clearSelection();
    EXPECT_EQ (filters.getResultCount(), 5);
    EXPECT_EQ (filters.indexOfPreset (defaultPreset), -1);
}

TEST_F (PresetFilters, DescendingSortPutsHigherValuesFirstAndTiesInNameOrderIgnoringCase)
{
    // Direction 0 is descending: bravo and Charlie are slow, Alpha and Delta fast, and echo has no
    // Tempo. Direction 1 reverses these groups but keeps names ascending inside each.
    filters.setSortKey ("Tempo", 0);
    EXPECT_EQ (resultNames(), juce::StringArray ("bravo", "Charlie", "Alpha", "Delta", "echo"));
    filters.setSortKey ("Tempo", 1);
    EXPECT_EQ (resultNames(), juce::StringArray ("echo", "Alpha", "Delta", "bravo", "Charlie"));
    filters.setSortKey ({}, 0);
    EXPECT_EQ (resultNames(), juce::StringArray ("Alpha", "bravo", "Charlie", "Delta", "echo"));
}

TEST_F (PresetFilters, OnlyTheModifiedCurrentPresetIsStarred)
{
    filters.setCurrentPreset (byId ("u1"));
    EXPECT_EQ (resultNames()[0], "Alpha");
    filters.setPresetModified (byId ("u1"), true, false);
    // u2 is flagged as well but gets no star, because it is not current; it also keeps its place
    // at index 1.
    filters.setPresetModified (byId ("u2"), true, false);
    EXPECT_EQ (resultNames(), juce::StringArray ("Alpha*", "bravo", "Charlie", "Delta", "echo"));
    EXPECT_EQ (filters.indexOfPreset (byId ("u2")), 1);
    EXPECT_EQ (filters.getResult (5), nullptr);
}

TEST_F (PresetFilters, AnUnsavedRenameIsDroppedWhenAnotherPresetBecomesCurrent)
{
    auto* first = byId ("u1");
    filters.setCurrentPreset (first);
    first->setName ("Renamed");
    // Switching to u2 puts the old name back on u1 and clears its modified flag.
    filters.setCurrentPreset (byId ("u2"));
    EXPECT_EQ (first->getName(), "Alpha");
    EXPECT_FALSE (first->isModified());
    EXPECT_EQ (filters.getCurrentPreset(), byId ("u2"));
}

TEST_F (PresetFilters, ANewAttributeAppliesAtTheNextValuesAndMatchesExactly)
{
    filters.setFilterAttribute (0, "Style");
    filters.setFilterValues (0, juce::StringArray ("A"));
    EXPECT_EQ (resultNames(), juce::StringArray ("Alpha", "Delta"));
    // The results stay those of Style A until values are set again. Then fast finds Alpha alone:
    // Delta holds Fast, and filtering, unlike sorting, respects case.
    filters.setFilterAttribute (0, "Tempo");
    EXPECT_EQ (resultNames(), juce::StringArray ("Alpha", "Delta"));
    filters.setFilterValues (0, juce::StringArray ("fast"));
    EXPECT_EQ (resultNames(), juce::StringArray ("Alpha"));
}

// The filters are saved with the host's state: a view that only reads one
// adds none, and reads an unset filter as empty.
TEST_F (PresetFilters, ReadingAFilterAddsNone)
{
    EXPECT_TRUE (filters.getFilterAttribute (0).isEmpty());
    EXPECT_TRUE (filters.getFilterValues (1).isEmpty());
    EXPECT_TRUE (filters.getFilters().empty());
    // This creates one entry and no filler for filter 0, so an entry is known by its id and not by
    // its position.
    filters.setFilterAttribute (1, "Style");
    EXPECT_TRUE (filters.getFilterValues (0).isEmpty());
    ASSERT_EQ (filters.getFilters().size(), 1u);
    EXPECT_EQ (filters.getFilters()[0].id, 1);
    EXPECT_EQ (filters.getFilterAttribute (1), "Style");
}

TEST_F (PresetFilters, EventsArriveInOrderAfterTheCallReturns)
{
    RecordingFilterListener listener;
    filters.addListener (&listener);
    // Delivers and discards whatever is queued so far, so that the comparison below sees just the
    // events of the three calls.
    deliverMessages();
    listener.events.clear();

    filters.setFilterAttribute (4, "Style");
    filters.setFilterValues (4, juce::StringArray ("B"));
    filters.setSortKey ("Style", 1);
    EXPECT_TRUE (listener.events.empty());

    deliverMessages();
    const std::vector<std::pair<int, int>> expected { { 11, 4 }, { 0, 0 }, { 0, 4 }, { 3, 1 } };
    EXPECT_EQ (listener.events, expected);

    // The catalogue's events come through too.
    filters.clearSelection();
    // Fresh has no Style, so the filter on B would hide it. The events of clearing that filter are
    // drained before the catalogue's are looked for.
    deliverMessages();
    listener.events.clear();
    catalogue->createPreset (nullptr, "Fresh", 0);
    deliverMessages();
    EXPECT_NE (std::find (listener.events.begin(), listener.events.end(), std::make_pair (5, 0)), listener.events.end());
    EXPECT_TRUE (resultNames().contains ("Fresh"));
    // The listener is a local and dies before the fixture's manager, so it has to be taken off
    // here.
    filters.removeListener (&listener);
}
