// The library panels' result and filter lists over a real library and
// filter manager: when a chosen result reaches the panel, which choices set
// a filter, clearing and syncing without telling the manager, drops of
// results on filter values, the drum-type list's numbers, and the rows'
// height and looks.

#include "gui/browser/QMXPresetLists.h"

#include "gui/support/BrowserRig.h"
#include "gui/toolkit/QMXLookAndFeel.h"
#include "library/QMXPresetFilterManager.h"
#include "plugin/QMXPresetListingAccess.h"

#include <gtest/gtest.h>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace test_support;
using KORVANE_TAVIK_LOWBREL::testing::RecordingFilterListener;
using KORVANE_TAVIK_LOWBREL::testing::writeProjectFile;

namespace
{

// Clicks, drops and selection calls go to the result list and the filter lists, and the outcome is
// read from the filter manager and a recording panel. A choice in a filter list travels through
// the listing to the manager, which narrows the results; a choice in the result list reaches the
// panel after a delay. Library, manager, listing and list depend on one another in that order, so
// they are built that way and torn down in reverse. Expected results follow from the three kits
// written here, one in Dub and two in Rock.
void writeStyledKits (const juce::File& library, const juce::File&)
{
    // Types 13 and 14 in this kit, with 13 again in Rock Two, are the three instruments the
    // drum-type test must find for Perc; types 1 and 15 must stay out.
    writeProjectFile (library, "dub", "Dub Kit", { { "Style", "Dub" } },
                      { { 0, "Drum", "13" }, { 1, "Drum", "14" }, { 2, "Drum", "1" } });
    writeProjectFile (library, "rock", "Rock Kit", { { "Style", "Rock" } }, { { 0, "Drum", "15" } });
    writeProjectFile (library, "rock2", "Rock Two", { { "Style", "Rock" } }, { { 3, "Drum", "13" } });
}

struct Panel : QMXPresetPanelInterface
{
    std::vector<int> rows;
    std::vector<juce::uint32> times;
    void resultRowChosen (int row) override
    {
        rows.push_back (row);
        times.push_back (juce::Time::getMillisecondCounter());
    }
};

/** A user's click on a row of a list. */
void clickRow (juce::ListBox& list, int row)
{
    // The y position is in the scrolled content's coordinates: row 2 at 14 pixels a row gives 2 *
    // 14 + 5 = 33, inside 28 to 41. A failed assertion ends this helper, not the test that called
    // it.
    auto* content = list.getViewport()->getViewedComponent();
    auto* component = content->getComponentAt (20, row * list.getRowHeight() + 5);
    ASSERT_NE (component, nullptr) << row;
    component->mouseDown (mouseOn (*component, { 20.0f, 5.0f }, leftButtonDown, 1, { 20.0f, 5.0f }));
    component->mouseUp (mouseOn (*component, { 20.0f, 5.0f }, {}, 1, { 20.0f, 5.0f }));
}

/** The three Style values of the panel's first filter, Jazz greyed. */
struct StyleFilter
{
    // Declaration order matters: the listing is made from the manager and the list takes the
    // listing's raw pointer, so destruction in reverse removes the list first and the manager
    // last.
    QMXPresetFilterManager filters;
    std::unique_ptr<QMXPresetListing> listing = makePresetListing (filters);
    QMXFilterList list;

    explicit StyleFilter (BrowserRig& rig) : list ("Style", listing.get(), 0)
    {
        filters.setup (nullptr, &rig.library(), 1, nullptr);
        filters.setFilterAttribute (0, "Style");
        list.setBounds (0, 0, 150, 100);
        list.setVisible (true);
        // Emptied without telling the manager. Values then take rows in the order added, Dub 0,
        // Rock 1, Jazz 2, and the greying below goes by that row number.
        list.clearValues (false);
        for (const char* value : { "Dub", "Rock", "Jazz" })
            list.addValue (value);
        list.setValueAvailable (2, false);
    }

    juce::StringArray results()
    {
        juce::StringArray names;
        filters.getResultNames (names);
        return names;
    }
};

} // namespace

TEST (ResultList, ReportsOnlyTheLastOfQuickChoicesOnce200MsLaterAndNeverAQuietSelection)
{
    BrowserRig rig (writeStyledKits);
    Panel panel;
    QMXResultList list ("Results", &panel);
    list.setBounds (0, 0, 150, 100);
    list.setVisible (true);
    list.setItems ({ "One", "Two", "Three", "Four" });
    // No message loop runs between the clicks, so a delayed report cannot arrive until the last
    // one is made.
    for (int row : { 1, 2, 3 })
        clickRow (list, row);
    // Read after the last click, so the measured gap can fall slightly short of the real delay;
    // the bound of 190 leaves room for that.
    const auto lastChoice = juce::Time::getMillisecondCounter();
    EXPECT_TRUE (panel.rows.empty());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! panel.rows.empty(); }, 2000));
    EXPECT_EQ (panel.rows, std::vector<int> { 3 });
    EXPECT_GE (panel.times[0] - lastChoice, 190u);

    list.selectRowQuietly (0);
    EXPECT_EQ (list.getSelectedRow(), 0);
    // The condition is never true, so the loop runs the full 350 ms, past the report delay; a
    // report of the quiet selection would add a second entry.
    runMessageLoopUntil ([] { return false; }, 350);
    EXPECT_EQ (panel.rows, std::vector<int> { 3 });
    // What a drag of any row carries.
    EXPECT_EQ (list.getDragSourceDescription ({}).toString(), "QMX_PRESET");
}

TEST (FilterList, ChoosingAnAvailableValueSetsTheFilterAndAGreyedOneOnlySelects)
{
    BrowserRig rig (writeStyledKits);
    StyleFilter style (rig);
    clickRow (style.list, 1);
    EXPECT_EQ (style.filters.getFilterValues (0), juce::StringArray ("Rock"));
    EXPECT_EQ (style.results(), juce::StringArray ("Rock Kit", "Rock Two"));

    // Jazz is greyed: the highlight moves to it while the manager keeps Rock, so selection and
    // active filter can differ.
    clickRow (style.list, 2);
    EXPECT_EQ (style.list.getSelectedValues(), juce::StringArray ("Jazz"));
    EXPECT_EQ (style.filters.getFilterValues (0), juce::StringArray ("Rock"));

    // Nothing selected any more: no value is filtered.
    clickRow (style.list, 0);
    style.list.deselectAllRows();
    EXPECT_TRUE (style.filters.getFilterValues (0).isEmpty());
    EXPECT_EQ (style.results().size(), 3);
}

TEST (FilterList, ClearingTellsTheManagerOnlyWhenAskedTo)
{
    BrowserRig rig (writeStyledKits);
    for (const bool notify : { false, true })
    {
        SCOPED_TRACE (notify ? "notify" : "quiet");
        StyleFilter style (rig);
        clickRow (style.list, 0);
        ASSERT_EQ (style.filters.getFilterValues (0), juce::StringArray ("Dub"));
        style.list.clearValues (notify);
        EXPECT_EQ (style.list.getNumRows(), 0);
        EXPECT_EQ (style.list.getSelectedRow(), -1);
        // After the quiet clear the filter still holds Dub although the list is empty; after the
        // notifying one it is empty too.
        EXPECT_EQ (style.filters.getFilterValues (0).isEmpty(), notify);
        // Notifying again afterwards.
        style.list.addValue ("Rock");
        // Row 0 now means Rock. If a quiet clear left notification switched off, the filter would
        // still say Dub here.
        clickRow (style.list, 0);
        EXPECT_EQ (style.filters.getFilterValues (0), juce::StringArray ("Rock"));
    }
}

TEST (FilterList, SyncingFromTheFilterSelectsItsValuesAndTellsTheManagerNothing)
{
    BrowserRig rig (writeStyledKits);
    StyleFilter style (rig);
    RecordingFilterListener events;
    style.filters.addListener (&events);
    clickRow (style.list, 1);
    // The manager's value is one the list greys: without a word to the
    // manager the selection moves to it, and the manager keeps it.
    style.filters.setFilterValues (0, juce::StringArray ("Jazz"));
    // Events still pending from the change are delivered and then thrown away, so whatever is
    // recorded after the sync was caused by the sync. The flush after it brings out anything the
    // sync posted.
    flushMessageLoop();
    events.events.clear();
    style.list.syncSelectionWithFilter();
    EXPECT_EQ (style.list.getSelectedValues(), juce::StringArray ("Jazz"));
    EXPECT_EQ (style.filters.getFilterValues (0), juce::StringArray ("Jazz"));
    flushMessageLoop();
    EXPECT_TRUE (events.events.empty());

    // An empty filter must clear the highlight as well. Losing the selection through
    // deselectAllRows writes to the manager, so the sync has to silence that path.
    style.filters.setFilterValues (0, {});
    flushMessageLoop();
    events.events.clear();
    style.list.syncSelectionWithFilter();
    EXPECT_TRUE (style.list.getSelectedValues().isEmpty());
    flushMessageLoop();
    EXPECT_TRUE (events.events.empty());
    // The recorder is declared after the manager and destroyed before it, so it is unhooked here.
    style.filters.removeListener (&events);
}

TEST (FilterList, TakesDroppedResultsOnTheValueUnderThem)
{
    BrowserRig rig (writeStyledKits);
    StyleFilter style (rig);
    // Gives the middle of a 14-pixel row: row 1 is y = 21. Three rows end at 42, so rows 5 and 6
    // give 77 and 91, below the values but within the list's height of 100.
    auto at = [] (int row) { return juce::Point<int> (30, row * 14 + 7); };
    juce::Label source;
    for (const char* description : { "QMX_DRUMS", "QMX_KIT", "1", "" })
        EXPECT_FALSE (style.list.isInterestedInDragSource ({ description, &source, at (0) })) << description;
    ASSERT_TRUE (style.list.isInterestedInDragSource ({ "QMX_PRESET", &source, at (0) }));

    style.list.itemDragEnter ({ "QMX_PRESET", &source, at (0) });
    EXPECT_EQ (style.list.getDragOverRow(), 0);
    // The marked row follows the pointer and becomes -1 past the last value.
    style.list.itemDragMove ({ "QMX_PRESET", &source, at (1) });
    EXPECT_EQ (style.list.getDragOverRow(), 1);
    style.list.itemDragMove ({ "QMX_PRESET", &source, at (5) });
    EXPECT_EQ (style.list.getDragOverRow(), -1);
    style.list.itemDragExit ({ "QMX_PRESET", &source, at (5) });
    EXPECT_EQ (style.list.getDragOverRow(), -1);

    style.list.itemDropped ({ "QMX_PRESET", &source, at (1) });
    EXPECT_EQ (style.list.getSelectedValues(), juce::StringArray ("Rock"));
    EXPECT_EQ (style.filters.getFilterValues (0), juce::StringArray ("Rock"));
    // Below the rows: nothing chosen.
    style.list.itemDropped ({ "QMX_PRESET", &source, at (6) });
    EXPECT_EQ (style.filters.getFilterValues (0), juce::StringArray ("Rock"));
}

TEST (DrumFilterList, StoresTheChosenTypesNumberAndShowsTheFiltersNumberByName)
{
    BrowserRig rig (writeStyledKits);
    const struct
    {
        const char* name;
        int type;
    } names[] = { { "Bass Drum", 1 }, { "Perc", 13 }, { "Fx", 15 }, { "Synth", 17 }, { "", 0 }, { "Kick", 0 } };
    for (const auto& n : names)
        EXPECT_EQ (QMXDrumFilterList::drumTypeOfName (n.name), n.type) << n.name;

    QMXPresetFilterManager filters;
    filters.setup (nullptr, &rig.library(), 1, nullptr);
    filters.setFilterAttribute (0, "Drum");
    const auto listing = makePresetListing (filters);
    // The filter keeps numbers as text while the list shows names, so the list translates both
    // ways: a click on Perc stores 13, and a sync from 15 selects Fx.
    QMXDrumFilterList list ("Drum", listing.get(), 0);
    list.setBounds (0, 0, 150, 100);
    list.setVisible (true);
    for (const char* value : { "Bass Drum", "Perc", "Fx", "Ride" })
        list.addValue (value);
    list.setValueAvailable (3, false);

    clickRow (list, 1);
    EXPECT_EQ (filters.getFilterValues (0), juce::StringArray ("13"));
    // Perc is 13 and its unnamed neighbour 14: three instruments.
    EXPECT_EQ (filters.getResultCount(), 3);
    clickRow (list, 3);
    EXPECT_EQ (filters.getFilterValues (0), juce::StringArray ("13"));

    filters.setFilterValues (0, juce::StringArray ("15"));
    list.syncSelectionWithFilter();
    EXPECT_EQ (list.getSelectedValues(), juce::StringArray ("Fx"));
    EXPECT_EQ (filters.getFilterValues (0), juce::StringArray ("15"));
    list.deselectAllRows();
    EXPECT_TRUE (filters.getFilterValues (0).isEmpty());
}

TEST (PresetLists, RowsAreFourteenHighWithBackgroundsOnlyWhereAvailable)
{
    BrowserRig rig (writeStyledKits);
    auto* look = getQMXLookAndFeel();
    ASSERT_NE (look, nullptr);
    StyleFilter style (rig);
    Panel panel;
    QMXResultList results ("Results", &panel);
    results.setBounds (0, 0, 150, 100);
    EXPECT_EQ (style.list.getRowHeight(), 14);
    EXPECT_EQ (results.getRowHeight(), 14);

    // Gives the picture its cases: Dub plain in row 0, Rock selected in row 1, Jazz greyed in row
    // 2, bare list from y = 42 down.
    style.list.selectRow (1);
    const auto image = paintedImage (style.list);
    auto near = [] (juce::Colour a, juce::Colour b) {
        return std::abs (a.getRed() - b.getRed()) < 6 && std::abs (a.getGreen() - b.getGreen()) < 6
            && std::abs (a.getBlue() - b.getBlue()) < 6;
    };
    // Left of the text, which starts 5 pixels in, mid-row.
    const auto unselected = image.getPixelAt (3, 7), selected = image.getPixelAt (3, 14 + 7),
               greyed = image.getPixelAt (3, 28 + 7), below = image.getPixelAt (3, 60);
    EXPECT_TRUE (near (unselected, look->mPrimaryColour)) << unselected.toDisplayString (true);
    EXPECT_TRUE (near (selected, look->mAccentColour)) << selected.toDisplayString (true);
    EXPECT_EQ (greyed, below) << "no row background";
    EXPECT_FALSE (near (greyed, look->mPrimaryColour));
    // The greyed row's text is grey.
    bool greyText = false;
    // One matching pixel in the greyed row, y 28 to 41, is enough: smoothed glyph edges blend with
    // the background, so no fixed point is sure to hit the text.
    for (int x = 5; x < 60 && ! greyText; ++x)
        for (int y = 28; y < 42 && ! greyText; ++y)
            greyText = near (image.getPixelAt (x, y), QMXLookAndFeel::inactiveRowColour);
    EXPECT_TRUE (greyText);
}

TEST (PresetListsOnScreen, AResultDraggedOntoAFilterValueChoosesIt)
{
    BrowserRig rig (writeStyledKits);
    StyleFilter style (rig);
    Panel panel;
    QMXResultList results ("Results", &panel);
    // A JUCE drag needs a DragAndDropContainer among the source's parents, so both lists sit in
    // this window.
    struct DropWindow : juce::Component, juce::DragAndDropContainer
    {
    } window;
    window.setBounds (100, 100, 320, 120);
    window.addAndMakeVisible (results);
    window.addAndMakeVisible (style.list);
    results.setBounds (10, 10, 140, 100);
    style.list.setBounds (170, 10, 140, 100);
    results.setItems ({ "Dub Kit", "Rock Kit" });
    window.addToDesktop (0);
    window.setVisible (true);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (400);

    const auto from = results.getScreenPosition() + juce::Point<int> (40, 7);
    const auto to = style.list.getScreenPosition() + juce::Point<int> (40, 14 + 7);
    dragOnScreen (from, to, false);
    // Outlasts the 200 ms delay of the result list, so the choice made by pressing the dragged row
    // has reached the panel before the checks.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);

    EXPECT_EQ (style.list.getSelectedValues(), juce::StringArray ("Rock"));
    EXPECT_EQ (style.filters.getFilterValues (0), juce::StringArray ("Rock"));
    EXPECT_EQ (panel.rows, std::vector<int> { 0 }) << "the pressed result is chosen too";
    window.removeFromDesktop();
}
