// The studio page in process, through the real editor, hub and engine: its
// drum tiles (names, icon previews, drops, the instrument menu), the five
// modes' layout, the header buttons' slides, hovering, the background menu,
// the pad field's previews and flashes, the cross-fade, and a kit load that
// runs while the tiles refresh.

#include "gui/instrument/QMXInstrumentEditView.h"
#include "gui/instrument/QMXMiniDrumView.h"
#include "gui/instrument/QMXStudioView.h"
#include "gui/instrument/QMXTopPanel.h"
#include "gui/toolkit/KWSwitchButton.h"
#include "gui/toolkit/QMXListBoxLookAndFeel.h"
#include "gui/toolkit/QMXLookAndFeel.h"

#include "data/preset/QMXPreset.h"
#include "library/LibraryTestSupport.h"
#include "library/QMXPresetFilterManager.h"
#include "library/QMXPresetManager.h"
#include "plugin/QMXPresetChunkManager.h"
#include "plugin/QMXProjectServices.h"
#include "plugin/QMXUIEventManager.h"

#include "gui/support/EditorContentFixture.h"

#include <thread>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace test_support;

namespace studio_view
{
using Rect = juce::Rectangle<int>;
constexpr int kSelectedDrum = 2538, kUpperHalf = 2545, kAllDrums = 3248, kBackground = 2447, kAlternate = 2453;

const auto kLeft = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
const auto kRight = juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier);

juce::MouseEvent mouseOn (juce::Component& target, juce::Point<float> at, juce::ModifierKeys mods,
                          juce::Component* origin = nullptr)
{
    const auto now = juce::Time::getCurrentTime();
    auto& source = origin != nullptr ? *origin : target;
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &source, &source, now, at, now, 1, false);
}

class StudioView : public EditorContent
{
protected:
    void SetUp() override
    {
        writeLibrary();
        EditorContent::SetUp();
        for (const int id : { 6, 11, 16, 17, 21 })
            editor->addGuiMessageListener (id, &log);
    }
    void TearDown() override
    {
        for (const int id : { 6, 11, 16, 17, 21 })
            editor->removeGuiMessageListener (id, &log);
        EditorContent::TearDown();
    }

    /** Library kits whose instruments the tiles' menus list. */
    virtual void writeLibrary()
    {
        const auto library = temp.root().getChildFile ("library");
        using T = KORVANE_TAVIK_LOWBREL::testing::TrackAttribute;
        KORVANE_TAVIK_LOWBREL::testing::writeProjectFile (
            library, "kit-a", "KitA", {},
            { T { 0, "Drum", "1" }, T { 0, "Generator", "Analog" }, T { 0, "Drum_name", "Deep Kick" },
              T { 1, "Drum", "1" }, T { 1, "Generator", "Sample" }, T { 1, "Drum_name", "Sampled Kick" },
              T { 2, "Drum", "13" }, T { 2, "Generator", "Analog" }, T { 2, "Drum_name", "Shaker" },
              T { 3, "Drum", "14" }, T { 3, "Generator", "Analog" }, T { 3, "Drum_name", "Conga" },
              T { 4, "Drum", "2" }, T { 4, "Generator", "Physical Model" }, T { 4, "Drum_name", "Wire Snare" } });
    }

    QMXTopPanel& top() const { return content().getTopPanel(); }
    QMXStudioView& studio() const { return top().getStudioView(); }
    QMXMiniDrumView& tile (int d) const { return studio().getTile (d); }
    float value (int id) const { return editor->getParameter (id); }
    QMXPreset& kit() const { return *dynamic_cast<QMXPreset*> (processor->getProjectFilterManager()->getCurrentPreset()); }

    std::vector<MessageLog::Heard> heard (int id) const { return log.of (id); }

    /** Which tiles show (their own flag and every parent's). */
    std::vector<int> shownTiles() const
    {
        std::vector<int> shown;
        for (int d = 0; d < 16; ++d)
            if (tile (d).isVisible() && tile (d).getParentComponent()->isVisible())
                shown.push_back (d);
        return shown;
    }

    /** A tile's place in the view. */
    Rect placeOf (int d) const { return studio().getLocalArea (tile (d).getParentComponent(), tile (d).getBounds()); }

    void click (juce::Component& target, juce::Point<float> at, juce::ModifierKeys mods = kLeft)
    {
        target.mouseDown (mouseOn (target, at, mods));
        target.mouseUp (mouseOn (target, at, {}));
    }

    /** A click on the view's own area as a column would report it to the view. */
    void clickViewFrom (juce::Component& origin, juce::Point<int> inView, juce::ModifierKeys mods = kLeft)
    {
        const auto at = studio().getLocalPoint (nullptr, studio().localPointToGlobal (inView)).toFloat();
        auto& view = studio();
        view.mouseDown (mouseOn (view, at, mods, &origin).getEventRelativeTo (&origin));
        view.mouseUp (mouseOn (view, at, {}, &origin).getEventRelativeTo (&origin));
    }

    /** The view painted now, children included. */
    juce::Image painted() const
    {
        juce::Image image (juce::Image::ARGB, studio().getWidth(), studio().getHeight(), true);
        juce::Graphics g (image);
        studio().paintEntireComponent (g, false);
        return image;
    }

    MessageLog log;
};

//==============================================================================
// Each mode shows its tiles, moves its columns, shows its header buttons
// and the edit view, and places the rows at 26, 115, 205, 295 (compact:
// every 44 from 26).
TEST_F (StudioView, EachModeShowsItsTilesColumnsButtonsAndEditView)
{
    auto& view = studio();
    ASSERT_EQ (view.getBounds(), Rect (6, 2, 748, 380));
    struct Case
    {
        int mode;
        bool upper, all;
        std::vector<int> tiles;
        std::vector<int> columnX;
        std::vector<int> buttons;
        bool editView;
    };
    const Case cases[] = {
        { 0, false, false, {}, { 0, 0, 0, 0 }, {}, false },
        { 1, false, false, { 0, 1, 2, 3, 4, 5, 6, 7 }, { 0, 558, 186, 372 }, { 0, 1 }, false },
        { 2, true, false, { 8, 9, 10, 11, 12, 13, 14, 15 }, { 186, 372, 0, 558 }, { 2, 3 }, true },
        { 3, false, true, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 }, { 0, 186, 372, 558 }, { 0, 1, 2, 3 }, false },
        { 4, false, true, { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 }, { 0, 0, 558, 558 }, { 4, 5 }, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        view.setShowAll (c.all);
        view.setUpperHalf (c.upper);
        view.setMode (0, -1);
        view.resized();
        view.setMode (c.mode, -1);
        EXPECT_EQ (shownTiles(), c.tiles);
        if (c.mode != 0)
        {
            for (int col = 0; col < 4; ++col)
                EXPECT_EQ (view.getColumn (col).getX(), c.columnX[(size_t) col]) << "column " << col;
        }
        std::vector<int> buttons;
        for (int b = 0; b < 6; ++b)
            if (view.getHeaderButton (b).isVisible())
                buttons.push_back (b);
        EXPECT_EQ (buttons, c.buttons);
        EXPECT_EQ (view.getInstrumentEditView().isVisible(), c.editView);
    }
    EXPECT_EQ (view.getInstrumentEditView().getBounds(), Rect (191, 4, 365, 372));

    // Full rows in modes 1 to 3, compact rows in mode 4, and the header buttons' places.
    view.setMode (3, -1);
    const int rows[] = { 26, 115, 205, 295 }, heights[] = { 80, 81, 81, 80 };
    for (int d = 0; d < 16; ++d)
    {
        EXPECT_EQ (placeOf (d), Rect (view.getColumn (d / 4).getX() + 5, rows[d % 4], 179, heights[d % 4])) << d;
        EXPECT_FALSE (tile (d).isCompact());
    }
    for (int b = 0; b < 4; ++b)
        EXPECT_EQ (view.getHeaderButton (b).getBounds(), Rect (186 * b + 5, 4, 179, 17)) << b;
    view.setMode (4, -1);
    for (int d = 0; d < 16; ++d)
    {
        const int k = d % 8;
        const int y = 44 * k + 26 + std::min (std::max (k - 1, 0), 6) + (k == 7 ? 0 : 0);
        EXPECT_EQ (placeOf (d).getY(), y) << d;
        EXPECT_EQ (placeOf (d).getX(), d < 8 ? 5 : 563) << d;
        EXPECT_EQ (placeOf (d).getHeight(), k == 0 || k == 7 ? 35 : 36) << d;
        EXPECT_TRUE (tile (d).isCompact());
    }
    EXPECT_EQ (view.getHeaderButton (4).getPosition(), juce::Point<int> (5, 4));
    EXPECT_EQ (view.getHeaderButton (5).getPosition(), juce::Point<int> (563, 4));
}

//==============================================================================
// A tile: the drum's number, type name and kind in capitals; a drum without
// a name shows the kit's name and the short type, and one of type 0 the
// icon and code of type d + 1.
TEST_F (StudioView, ATileShowsNumberTypeKindAndAFallbackName)
{
    auto& k = kit();
    k.setInstrumentAttribute (0, "Drum", "0", false);
    k.setInstrumentAttribute (0, "Drum_name", "", false);
    k.setInstrumentAttribute (4, "Drum", "2", false);
    k.setInstrumentAttribute (4, "Drum_name", "Crack", false);
    studio().setShowAll (true);
    studio().setMode (3, -1);
    report (2503 + 0, 0.0f);
    report (2503 + 4, 2.0f);
    report (2519 + 0, 2.0f);
    report (2519 + 4, 3.0f);
    studio().setKitPreset (&k);

    EXPECT_EQ (tile (0).getNumberLabel().getText(), "1: ");
    EXPECT_EQ (tile (0).getKindLabel().getText(), "PHYSICAL MODEL");
    EXPECT_EQ (tile (0).getNameButton().getButtonText(), k.getName() + " BD");
    EXPECT_EQ (tile (0).getIcon().getDrumType(), 1) << "type 0 shows drum 1's type";
    EXPECT_EQ (tile (4).getNumberLabel().getText(), "5: ");
    EXPECT_EQ (tile (4).getTypeLabel().getText(), "Snare Drum");
    EXPECT_EQ (tile (4).getKindLabel().getText(), "SAMPLE");
    EXPECT_EQ (tile (4).getNameButton().getButtonText(), "Crack");
    EXPECT_EQ (tile (4).getIcon().getDrumType(), 2);

    // Its children's places.
    auto& t = tile (5);
    EXPECT_EQ (t.getIcon().getBounds(), Rect (7, 39, 32, 32));
    EXPECT_EQ (t.getPanKnob().getPosition(), juce::Point<int> (60, 38));
    EXPECT_EQ (t.getVolumeKnob().getPosition(), juce::Point<int> (105, 38));
    EXPECT_EQ (tile (4).getPanKnob().getPosition(), juce::Point<int> (60, 37)) << "drums 4c and 4c + 3 sit a pixel higher";
    EXPECT_EQ (t.getNameButton().getBounds(), Rect (3, 11, 151, 18));
    EXPECT_EQ (t.getSelectToggle().getBounds(), Rect (158, 14, 17, 17));
    EXPECT_EQ (t.muteButton->getPosition(), juce::Point<int> (158, 36));
    EXPECT_EQ (t.soloButton->getPosition(), juce::Point<int> (158, 57));
    EXPECT_EQ (t.getVolumeKnob().getParameterId(), 39 + 5);
    EXPECT_EQ (t.getPanKnob().getMotionParameterId(), 2657 + 5);
}

// A press on the icon previews its pad at once with a velocity from the
// height (the top row 127, the bottom row of the 32-pixel icon 3, never 0),
// and the release stops it.
TEST_F (StudioView, TheIconPreviewsByHeightAndStopsOnRelease)
{
    studio().setMode (1, -1);
    auto& icon = tile (6).getIcon();
    const struct { int y; int velocity; } cases[] = { { 0, 127 }, { 16, 63 }, { 31, 3 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.y);
        log.heard.clear();
        click (icon, { 10.0f, (float) c.y });
        EXPECT_EQ (heard (6), (std::vector<MessageLog::Heard> { { 6, { 6, c.velocity } } }));
        EXPECT_EQ (heard (21), (std::vector<MessageLog::Heard> { { 21, { 6 } } }));
    }
    EXPECT_GT (studio().getHitLevel (6), 0.0f) << "the preview's message flashes the pad";
}

// Drum 5's icon dropped on tile 2 asks to copy (or swap, Ctrl held) the
// instrument; on its own tile nothing is asked.
TEST_F (StudioView, ADroppedDrumAsksToCopyOrSwapButNotOntoItself)
{
    auto& target = tile (2).getIcon();
    juce::DragAndDropTarget::SourceDetails fromFive ({ "QMX_DRUMS" }, &tile (5).getIcon(), { 5, 5 });
    EXPECT_TRUE (target.isInterestedInDragSource (fromFive));
    target.itemDropped (fromFive);
    tile (2).drumDropped (2, 5, 3);
    juce::DragAndDropTarget::SourceDetails fromTwo ({ "QMX_DRUMS" }, &tile (2).getIcon(), { 5, 5 });
    target.itemDropped (fromTwo);
    ASSERT_TRUE (flushMessageLoop());
    // No drag ran, so the first drop reports operation 0 as the source holds it.
    EXPECT_EQ (heard (17), (std::vector<MessageLog::Heard> { { 17, { 0, 3, 5, 2 } }, { 17, { 3, 3, 5, 2 } } }));
    tile (2).drumDropped (2, 5, 2);
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (heard (17).back(), (MessageLog::Heard { 17, { 2, 3, 5, 2 } }));
}

//==============================================================================
// The instrument menu: the drum's type first, ticked, with its three kinds
// (its own kind ticked, the current instrument first); then every other
// type once, 14 and 16 folded into 13 and 15. A choice loads that library
// instrument into the drum (GUI message 16 with the tile's filter manager).
TEST_F (StudioView, TheInstrumentMenuFoldsTypesAndLoadsTheChosenInstrument)
{
    report (2503 + 3, 14.0f);
    report (2519 + 3, 1.0f);
    menus->answers = { 0 };
    tile (3).showInstrumentMenu();
    std::vector<juce::String> tops;
    for (const auto& item : menus->items)
        if (item.subMenu && (item.text != "Analog" && item.text != "Physical Model" && item.text != "Sample"))
            tops.push_back (item.text);
    ASSERT_FALSE (tops.empty());
    EXPECT_EQ (tops.front(), "Perc") << "the drum's own type first";
    EXPECT_EQ (std::count (tops.begin(), tops.end(), juce::String ("Perc")), 1) << "13 and 14 are one entry";
    EXPECT_EQ (std::count (tops.begin(), tops.end(), juce::String ("Fx")), 1) << "15 and 16 are one entry";
    EXPECT_EQ (tops.size(), 15u);
    // Under the drum's own type: the shaker (13) and the conga (14), both analog.
    std::vector<juce::String> names;
    for (const auto& item : menus->items)
        if (! item.subMenu && item.id > 0)
            names.push_back (item.text);
    EXPECT_NE (std::find (names.begin(), names.end(), "Shaker"), names.end());
    EXPECT_NE (std::find (names.begin(), names.end(), "Conga"), names.end());
    EXPECT_EQ (std::count (names.begin(), names.end(), juce::String ("Shaker")), 1);

    // Choose the sampled kick for drum 3.
    int kickId = 0;
    for (const auto& item : menus->items)
        if (item.text == "Sampled Kick")
            kickId = item.id;
    ASSERT_GT (kickId, 0);
    log.heard.clear();
    menus->answers = { kickId };
    tile (3).showInstrumentMenu();
    ASSERT_EQ (heard (16).size(), 1u);
    EXPECT_EQ (heard (16)[0].ints, (std::vector<int> { kickId - 1, 3 }));
    auto* instruments = tile (3).getInstrumentListing();
    ASSERT_NE (instruments, nullptr);
    const auto entry = instruments->getInstrument (kickId - 1);
    EXPECT_EQ (entry.instrument, 1);
    EXPECT_EQ (entry.preset->getId(), "kit-a");
    // The load it started ends within the test.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! processor->getHub()->isLoadBusy(); }, 10000));
}

/** Changes the library while the menu is open, then answers it. */
struct LibraryChangingMenus : ScriptedMenus
{
    std::function<void()> whileOpen;
    /** When set, the item of this text is chosen. */
    juce::String pick;
    int runMenu (juce::PopupMenu& menu) override
    {
        int answer = ScriptedMenus::runMenu (menu);
        for (const auto& item : items)
            if (pick.isNotEmpty() && item.text == pick)
                answer = item.id;
        if (whileOpen)
            whileOpen();
        return answer;
    }
};

// Results that change while the menu is open never load another
// instrument: the chosen one is found again, and nothing loads once it is gone.
TEST_F (StudioView, AMenuChoiceAfterTheLibraryChangedFindsItsInstrumentAgain)
{
    menus.reset();
    auto changing = std::make_unique<LibraryChangingMenus>();
    auto* dialogs = changing.get();
    report (2503 + 0, 1.0f);
    report (2519 + 0, 3.0f);
    dialogs->answers = { 0 };
    tile (0).showInstrumentMenu();
    int kickId = 0;
    for (const auto& item : dialogs->items)
        if (item.text == "Sampled Kick")
            kickId = item.id;
    ASSERT_GT (kickId, 0);

    // A kit sorting before the first one comes in while the menu is open.
    const auto library = temp.root().getChildFile ("library");
    using T = KORVANE_TAVIK_LOWBREL::testing::TrackAttribute;
    dialogs->whileOpen = [&] {
        KORVANE_TAVIK_LOWBREL::testing::writeProjectFile (
            library, "kit-0", "AAKit", {},
            { T { 0, "Drum", "1" }, T { 0, "Generator", "Sample" }, T { 0, "Drum_name", "Another Kick" },
              T { 1, "Drum", "1" }, T { 1, "Generator", "Sample" }, T { 1, "Drum_name", "Other Kick" } });
        QMXPresetManager::getInstance()->rescanLibrary();
        KORVANE_TAVIK_LOWBREL::testing::deliverMessages();
    };
    dialogs->answers = { kickId };
    log.heard.clear();
    tile (0).showInstrumentMenu();
    ASSERT_EQ (heard (16).size(), 1u);
    const int position = heard (16)[0].ints[0];
    ASSERT_NE (tile (0).getInstrumentListing(), nullptr);
    const auto entry = tile (0).getInstrumentListing()->getInstrument (position);
    EXPECT_EQ (entry.preset->getId(), "kit-a");
    EXPECT_EQ (entry.instrument, 1) << "the sampled kick, wherever it moved";
    // The load it started ends before the library changes again.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! processor->getHub()->isLoadBusy(); }, 10000));

    // Gone while the menu was open: nothing loads.
    dialogs->whileOpen = [&] {
        library.getChildFile ("User").getChildFile ("KitA").deleteRecursively();
        QMXPresetManager::getInstance()->rescanLibrary();
        KORVANE_TAVIK_LOWBREL::testing::deliverMessages();
    };
    dialogs->pick = "Sampled Kick";
    log.heard.clear();
    tile (0).showInstrumentMenu();
    EXPECT_TRUE (heard (16).empty());
    changing.reset();
}

//==============================================================================
// Selecting drum d writes (d - 0.5) / 15 into 2538, which reads back as d;
// the view asks for the edit page and edits the drum.
TEST_F (StudioView, ATileSelectsItsDrumAndEveryDrumReadsBackAsItself)
{
    // On the drawer's studio page as a user sees it, all 16 drums, as the
    // top panel's toggle leaves them.
    content().showScreenDrawer (true, 3);
    ASSERT_TRUE (settle());
    report (kAllDrums, 1.0f);
    studio().setMode (3, -1);
    for (int d = 0; d < 16; ++d)
    {
        SCOPED_TRACE (d);
        log.heard.clear();
        auto& t = tile (d);
        t.mouseUp (mouseOn (t, { 90.0f, 70.0f }, {}));
        const float v = value (kSelectedDrum);
        EXPECT_EQ ((int) (juce::jlimit (0.0f, 1.0f, v) * 15.0f + 0.5f), d);
        EXPECT_EQ ((int) (v * 15.0f + 0.5f), d);
        EXPECT_EQ (studio().getMode(), 4);
        EXPECT_EQ (studio().getDrum(), d);
        EXPECT_TRUE (t.isHighlighted());
        EXPECT_TRUE (t.getSelectToggle().getToggleState());
        EXPECT_EQ (studio().getInstrumentEditView().getInstrument(), d);
        ASSERT_TRUE (flushMessageLoop());
        EXPECT_EQ (heard (11), (std::vector<MessageLog::Heard> { { 11, { d } } }));
        // The edit page message 11 opens keeps all 16 drums in view.
        EXPECT_EQ (studio().getMode(), 4);
        EXPECT_EQ (value (kAllDrums), 1.0f);
        studio().setMode (3, -1);
    }
    // The select toggle switched off goes back to the overview of all drums
    // (the edit page that message 11 opened showed one half: all again).
    report (kAllDrums, 1.0f);
    studio().setMode (4, 2);
    ASSERT_TRUE (EditorContent::click (tile (2).getSelectToggle()));
    EXPECT_EQ (studio().getMode(), 3);
}

// A header button switched off slides its column up and hides its tiles
// 700 ms later; switched on, the tiles show at once and the column slides down.
TEST_F (StudioView, AHeaderButtonHidesItsColumnsTilesAfterTheSlide)
{
    auto& view = studio();
    view.setShowAll (true);
    view.setMode (3, -1);
    ASSERT_TRUE (EditorContent::click (view.getHeaderButton (2)));
    EXPECT_FALSE (view.getHeaderButton (2).getToggleState());
    EXPECT_TRUE (tile (8).isVisible()) << "the tiles wait for the slide";
    EXPECT_TRUE (view.getAnimator().isAnimating (&view.getColumn (2)));
    const auto start = juce::Time::getMillisecondCounter();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! tile (8).isVisible(); }, 3000));
    EXPECT_GE (juce::Time::getMillisecondCounter() - start, 500u);
    EXPECT_FALSE (tile (11).isVisible());
    EXPECT_TRUE (tile (7).isVisible());
    EXPECT_TRUE (runMessageLoopUntil ([&] { return view.getColumn (2).getHeight() == 0; }, 3000));

    ASSERT_TRUE (EditorContent::click (view.getHeaderButton (2)));
    EXPECT_TRUE (tile (8).isVisible());
    EXPECT_TRUE (runMessageLoopUntil ([&] { return view.getColumn (2).getBounds() == Rect (372, 0, 191, 380); }, 3000));
}

// Hovering maps the pointer to a drum by the mode's table: rows of 89 (44
// compact), the outer columns only in the one-half modes, the upper half
// adding 8.
TEST_F (StudioView, HoveringMapsThePointerToADrumByMode)
{
    auto& view = studio();
    struct Case
    {
        int mode;
        bool upper, all;
        juce::Point<float> at;
        int drum;
    };
    const Case cases[] = {
        { 1, false, false, { 50, 30 }, 0 },   { 1, false, false, { 50, 300 }, 3 },  { 1, false, false, { 700, 120 }, 5 },
        { 1, false, false, { 370, 120 }, -1 }, { 2, true, false, { 50, 210 }, 10 }, { 2, true, false, { 370, 120 }, -1 },
        { 3, false, true, { 400, 120 }, 9 },  { 3, false, true, { 600, 300 }, 15 }, { 4, false, true, { 50, 75 }, 1 },
        { 4, false, true, { 700, 340 }, 15 }, { 4, false, true, { 370, 75 }, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.mode) + " " + c.at.toString());
        view.setShowAll (c.all);
        view.setUpperHalf (c.upper);
        view.setMode (c.mode, -1);
        view.mouseMove (mouseOn (view, c.at, {}));
        for (int d = 0; d < 16; ++d)
            EXPECT_EQ (tile (d).isHovered(), d == c.drum) << d;
    }
}

//==============================================================================
// A right click on the view's own area in mode 0 or 1 opens the background
// menu, the current choice ticked; "Vuredu Zaz" stores 3.0. A right click
// on a tile or in the other modes opens nothing.
TEST_F (StudioView, TheBackgroundMenuStoresTheChoiceAsAPlainNumber)
{
    auto& view = studio();
    view.setMode (0, -1);
    menus->answers = { 3 };
    view.mouseDown (mouseOn (view, { 370.0f, 100.0f }, kRight));
    ASSERT_EQ (menus->menusShown, 1);
    ASSERT_EQ (menus->items.size(), 3u);
    EXPECT_EQ (menus->items[0].text, "No Background");
    EXPECT_EQ (menus->items[1].text, "Tavik Lowbrel");
    EXPECT_EQ (menus->items[2].text, "Vuredu Zaz");
    EXPECT_TRUE (menus->items[1].ticked) << "the default is the product's background";
    EXPECT_EQ (value (kBackground), 3.0f);
    EXPECT_EQ (view.getBackground(), 3);

    // An empty column area in mode 1 counts as the view's own.
    view.setMode (1, -1);
    menus->answers = { 1 };
    view.mouseDown (mouseOn (view, { 20.0f, 370.0f }, kRight, &view.getColumn (0)).getEventRelativeTo (&view.getColumn (0)));
    EXPECT_EQ (menus->menusShown, 2);
    EXPECT_TRUE (menus->items[2].ticked);
    EXPECT_EQ (value (kBackground), 1.0f);

    // A tile's press, and any press in modes 2 to 4, open nothing.
    view.mouseDown (mouseOn (view, { 20.0f, 20.0f }, kRight, &tile (0)).getEventRelativeTo (&tile (0)));
    for (const int mode : { 2, 3, 4 })
    {
        view.setMode (mode, -1);
        view.mouseDown (mouseOn (view, { 370.0f, 100.0f }, kRight));
    }
    EXPECT_EQ (menus->menusShown, 2);
}

// Over the "Vuredu Zaz" background a press where a tile would stand
// previews that pad at 127 and the release stops it; the pads flash in the
// text colour and fade by 0.1 a paint.
TEST_F (StudioView, ThePadFieldPreviewsPadsAndFlashesThem)
{
    auto& view = studio();
    menus->answers = { 3 };
    view.setMode (0, -1);
    view.mouseDown (mouseOn (view, { 370.0f, 100.0f }, kRight));
    ASSERT_EQ (view.getBackground(), 3);
    struct Case
    {
        int mode;
        juce::Point<float> at;
        int pad;
    };
    const Case cases[] = { { 0, { 10, 30 }, 0 },   { 0, { 200, 120 }, 5 }, { 0, { 740, 370 }, 15 },
                           { 1, { 200, 30 }, 0 },  { 1, { 300, 120 }, 5 }, { 1, { 540, 300 }, 15 },
                           { 1, { 100, 30 }, -1 }, { 1, { 600, 30 }, -1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.mode) + " " + c.at.toString());
        view.setMode (c.mode, -1);
        log.heard.clear();
        click (view, c.at);
        if (c.pad < 0)
        {
            EXPECT_TRUE (heard (6).empty());
            continue;
        }
        EXPECT_EQ (heard (6), (std::vector<MessageLog::Heard> { { 6, { c.pad, 127 } } }));
        EXPECT_EQ (heard (21), (std::vector<MessageLog::Heard> { { 21, { c.pad } } }));
    }

    // Pad 5 hit in mode 0: its area at (191, 115, 179, 80) lights, then fades.
    view.setMode (0, -1);
    auto* m = new KWGuiMessage (2, 0);
    m->mInts[0] = 5;
    m->mInts[1] = 100;
    editor->sendGuiMessage (6, m, true);
    EXPECT_EQ (view.getHitLevel (5), 1.0f);
    const auto text = getQMXLookAndFeel()->getTextColour();
    const auto lit = painted();
    EXPECT_LE (colourDistance (lit.getPixelAt (191 + 150, 115 + 70), text), 8) << "the flash in the text colour";
    EXPECT_GT (colourDistance (lit.getPixelAt (191 + 150, 205 + 70), text), 40) << "pad 6 stays dark";
    EXPECT_NEAR (view.getHitLevel (5), 0.9f, 1e-5f);
    for (int i = 0; i < 12; ++i)
        painted();
    EXPECT_EQ (view.getHitLevel (5), 0.0f);
    // The alternate display turns the pad field off.
    report (kAlternate, 1.0f);
    log.heard.clear();
    click (view, { 200.0f, 120.0f });
    EXPECT_TRUE (heard (6).empty());
}

// Between modes 0 and 1 under the product background the pictures
// cross-fade in steps of 0.1 every 50 ms; other changes run no fade.
TEST_F (StudioView, ModesZeroAndOneCrossFadeUnderTheProductBackground)
{
    auto& view = studio();
    ASSERT_EQ (view.getBackground(), 2);
    view.setMode (0, -1);
    view.setMode (1, -1);
    EXPECT_EQ (view.getFade(), 0.0f);
    std::vector<float> steps;
    ASSERT_TRUE (runMessageLoopUntil ([&] {
        if (steps.empty() || steps.back() != view.getFade())
            steps.push_back (view.getFade());
        return view.getFade() >= 1.0f;
    }, 3000));
    ASSERT_GE (steps.size(), 8u);
    for (size_t i = 1; i < steps.size(); ++i)
        EXPECT_NEAR (steps[i] - steps[i - 1], 0.1f * std::round ((steps[i] - steps[i - 1]) / 0.1f), 1e-4f);
    EXPECT_NEAR (steps.back(), 1.0f, 0.11f);

    // Mode 1 to 2 runs none.
    const float settled = view.getFade();
    view.setMode (2, -1);
    flushMessageLoop (120);
    EXPECT_EQ (view.getFade(), settled);

    // Mid-fade the picture mixes the two stage pictures.
    view.setMode (1, -1);
    view.setMode (0, -1);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return view.getFade() >= 0.45f; }, 2000));
    const auto shot = painted();
    const auto* a = getResourceStore()->getResourceImage (14, imageVariantIndex());
    const auto* b = getResourceStore()->getResourceImage (11, imageVariantIndex());
    ASSERT_TRUE (a != nullptr && b != nullptr);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return view.getFade() >= 1.0f; }, 2000));
    const auto after = painted();
    EXPECT_LE (colourDistance (after.getPixelAt (370, 200), b->getPixelAt (375, 206)), 3) << "mode 0 shows picture B";
    EXPECT_NE (shot.getPixelAt (370, 200), after.getPixelAt (370, 200)) << "mid-fade differs from the end";
}

// The tiles' look: the normal and highlighted pictures stretched over the
// tile, the dotted separators at x 187 and W - 189.
TEST_F (StudioView, TilesAndSeparatorsPaintAtTheirPlaces)
{
    auto& view = studio();
    menus->answers = { 1 };
    view.mouseDown (mouseOn (view, { 370.0f, 100.0f }, kRight));
    report (kSelectedDrum, 0.5f * 0.06666667f);
    view.setMode (2, 1);
    const auto shot = painted();
    const auto normal = getEmbeddedImage (EmbeddedPicture::studioTileNormal);
    const auto lit = getEmbeddedImage (EmbeddedPicture::studioTileHighlighted);
    const auto dots = juce::Colour (93, 119, 136);
    // Tile 0 at (5, 26), tile 1 (selected) at (5, 115); a point on their frames.
    EXPECT_LE (colourDistance (shot.getPixelAt (5 + 1, 26 + 40), normal.getPixelAt (1, 40)), 12);
    EXPECT_LE (colourDistance (shot.getPixelAt (5 + 1, 115 + 40), lit.getPixelAt (1, 40)), 12);
    EXPECT_EQ (shot.getPixelAt (187, 2), dots);
    EXPECT_EQ (shot.getPixelAt (748 - 189, 2), dots);
    EXPECT_NE (shot.getPixelAt (187, 3), dots) << "a dot every second pixel";
}

//==============================================================================
// A kit load runs while the tiles refresh: the loader holds the project's
// lock while it works, the tiles never wait for it on the message thread,
// and once it has ended they show the new kit.
TEST_F (StudioView, AKitLoadsWhileTheTilesRefresh)
{
    auto* projects = processor->getProjectFilterManager();
    ASSERT_NE (projects, nullptr);
    // Another thread holds the lock: an event waits without blocking this thread.
    std::atomic<bool> release { false }, held { false };
    std::thread holder ([&] {
        projects->lock (true);
        held = true;
        while (! release)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        projects->lock (false);
    });
    while (! held)
        std::this_thread::yield();
    const auto before = tile (4).getNameButton().getButtonText();
    kit().setInstrumentAttribute (4, "Drum_name", "Renamed", false);
    tile (4).projectChanged (QMXProjectListener::projectsAdded, 0, 0, nullptr);
    const auto start = juce::Time::getMillisecondCounter();
    flushMessageLoop (100);
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 1000u) << "the message loop kept running";
    EXPECT_EQ (tile (4).getNameButton().getButtonText(), before) << "nothing read while the loader holds the lock";
    release = true;
    holder.join();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return tile (4).getNameButton().getButtonText() == "Renamed"; }, 2000));

    // A real kit load through the hub, with the tiles refreshing meanwhile:
    // a kit saved from the working project, whose first drum is named.
    auto* hub = processor->getHub();
    ASSERT_NE (hub, nullptr);
    kit().setInstrumentAttribute (0, "Drum_name", "Deep Kick", false);
    auto* saved = dynamic_cast<QMXPreset*> (QMXPresetManager::getInstance()->duplicatePreset (
        hub->getChunkManager()->getChunkInterface(), hub->getCurrentProjectPreset(), false, "Kit Z"));
    ASSERT_NE (saved, nullptr);
    ASSERT_TRUE (saved->setFileAndSave (hub->getChunkManager()->getChunkInterface(), saved->getFile()).wasOk());
    const auto id = saved->getId();
    kit().setInstrumentAttribute (0, "Drum_name", "Before", false);
    tile (0).projectChanged (QMXProjectListener::projectsAdded, 0, 0, nullptr);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return tile (0).getNameButton().getButtonText() == "Before"; }, 2000));
    int index = -1;
    ASSERT_TRUE (runMessageLoopUntil ([&] {
        projects->rebuildResults();
        index = hub->indexOfProjectResult (id);
        return index >= 0;
    }, 5000));
    ASSERT_TRUE (hub->loadPreset (2, index, nullptr, false));
    bool done = false;
    const auto until = juce::Time::getMillisecondCounter() + 10000;
    while (! done && juce::Time::getMillisecondCounter() < until)
    {
        for (int d = 0; d < 16; ++d)
            tile (d).projectChanged (QMXProjectListener::projectsAdded, 0, 0, nullptr);
        flushMessageLoop (20);
        done = ! hub->isLoadBusy() && tile (0).getNameButton().getButtonText() == "Deep Kick";
    }
    EXPECT_TRUE (done) << "the load ended and the tiles show the loaded kit";
}

} // namespace studio_view
