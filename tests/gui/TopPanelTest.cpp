// The top panel in process, through the real editor, hub and engine: its
// pages and tabs, GUI messages 11, 12, 32 and 39, the drum-range toggles
// writing parameters 2545 and 3248 and following them, and the tabs'
// pictures at their places.

#include "gui/browser/CoverFlowComponent.h"
#include "gui/browser/QMXLibraryAllView.h"
#include "gui/browser/QMXLibraryView.h"
#include "gui/editor/QMXScreenComponent.h"
#include "gui/instrument/QMXMixerView.h"
#include "gui/instrument/QMXInstrumentEditView.h"
#include "gui/instrument/QMXStudioView.h"
#include "gui/instrument/QMXTopPanel.h"
#include "gui/toolkit/KWSwitchButton.h"

#include "gui/support/EditorContentFixture.h"
#include "library/LibraryTestSupport.h"
#include "library/QMXPresetFilterManager.h"
#include "plugin/QMXProjectServices.h"

using namespace KORVANE_TAVIK_LOWBREL;
using namespace test_support;

namespace
{
using Rect = juce::Rectangle<int>;
constexpr int kUpperDrums = 2545;
constexpr int kAllDrums = 3248;
using Tab = QMXTopPanel::Tab;

class TopPanel : public EditorContent
{
protected:
    void SetUp() override
    {
        EditorContent::SetUp();
        editor->addGuiMessageListener (39, &log);
    }
    void TearDown() override
    {
        editor->removeGuiMessageListener (39, &log);
        EditorContent::TearDown();
    }

    QMXTopPanel& top() const { return content().getTopPanel(); }
    QMXStudioView& studio() const { return top().getStudioView(); }
    bool on (Tab tab) const { return top().getButton (tab).getToggleState(); }
    /** Which page shows: 0 studio, 1 mixer, 2 library; -1 none or more than one. */
    int shownPage() const
    {
        const bool shown[] = { studio().isVisible(), top().getMixerView().isVisible(),
                               top().getLibraryView().isVisible() };
        const int count = (int) shown[0] + (int) shown[1] + (int) shown[2];
        return count != 1 ? -1 : shown[0] ? 0 : shown[1] ? 1 : 2;
    }
    std::vector<bool> toggles() const { return { on (Tab::drums1To8), on (Tab::drums9To16), on (Tab::allDrums) }; }
    void sendMessage (int id, int drum = -1)
    {
        auto* m = new KWGuiMessage (drum >= 0 ? 1 : 0, 0);
        if (drum >= 0)
            m->mInts[0] = drum;
        editor->sendGuiMessage (id, m, true);
    }
    std::vector<int> pageMessages() const
    {
        std::vector<int> values;
        for (const auto& h : log.heard)
            values.push_back (h.ints.empty() ? -1 : h.ints[0]);
        return values;
    }

    MessageLog log;
};
} // namespace

// The studio page and its tab at start, the drum-range toggles off beside
// it; the pages and the six buttons at their places.
TEST_F (TopPanel, StartsOnTheStudioPageWithEverythingAtItsPlace)
{
    auto& t = top();
    EXPECT_EQ (t.getBounds(), Rect (70, 50, 760, 420));
    EXPECT_EQ (shownPage(), 0);
    EXPECT_TRUE (on (Tab::studioTab));
    EXPECT_FALSE (on (Tab::mixerTab));
    EXPECT_FALSE (on (Tab::libraryTab));
    EXPECT_EQ (toggles(), (std::vector<bool> { false, false, false }));
    EXPECT_EQ (studio().getBounds(), Rect (6, 2, 748, 380));
    EXPECT_EQ (t.getMixerView().getBounds(), Rect (6, 2, 744, 380));
    EXPECT_EQ (t.getLibraryView().getBounds(), Rect (6, 2, 744, 380));
    EXPECT_EQ (t.getMixerView().getName(), "Mixer");
    EXPECT_EQ (t.getLibraryView().getName(), "Library browser");
    EXPECT_EQ (studio().getName(), "Studio view");
    const struct { Tab tab; int x; } buttons[] = { { Tab::studioTab, 0 },   { Tab::mixerTab, 72 },
                                                  { Tab::libraryTab, 144 }, { Tab::drums1To8, 546 },
                                                  { Tab::drums9To16, 618 }, { Tab::allDrums, 690 } };
    for (const auto& b : buttons)
    {
        SCOPED_TRACE (b.tab);
        EXPECT_EQ (t.getButton (b.tab).getBounds(), Rect (b.x, 384, 70, 33));
        EXPECT_TRUE (t.getButton (b.tab).isVisible());
        EXPECT_EQ (t.getButton (b.tab).getRadioGroupId() != 0, b.tab <= Tab::libraryTab);
    }
}

// A tab shows its page alone (the toggles only with the studio) and tells
// the frame its picture, also when it is clicked again.
TEST_F (TopPanel, EachTabShowsOnePageAndTellsTheFrameItsPicture)
{
    auto& frame = content().getScreenDrawer();
    const struct { Tab tab; int page; int message; } cases[] = {
        { Tab::mixerTab, 1, 1 }, { Tab::mixerTab, 1, 1 }, { Tab::libraryTab, 2, 1 }, { Tab::studioTab, 0, 0 },
    };
    std::vector<int> expected;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.tab);
        ASSERT_TRUE (click (top().getButton (c.tab)));
        expected.push_back (c.message);
        EXPECT_EQ (shownPage(), c.page);
        for (const Tab tab : { Tab::studioTab, Tab::mixerTab, Tab::libraryTab })
            EXPECT_EQ (on (tab), tab == c.tab);
        for (const Tab toggle : { Tab::drums1To8, Tab::drums9To16, Tab::allDrums })
            EXPECT_EQ (top().getButton (toggle).isVisible(), c.page == 0);
        EXPECT_EQ (pageMessages(), expected);
        EXPECT_EQ (frame.isShowingPrimaryImage(), c.message == 0);
    }
}

// The drawer's four pages: the tab on, the studio in its mode, parameter
// 3248 cleared for the instrument edit page, the toggles as the Part's
// page says. Turning on a tab that is on sends nothing.
TEST_F (TopPanel, ThePageOperationsSetTabModeAndToggles)
{
    struct Case
    {
        const char* what;
        void (QMXTopPanel::*show)();
        float upper;
        int page;
        int mode;
        std::vector<bool> toggles;
    };
    const Case cases[] = {
        { "instrument edit, lower half", &QMXTopPanel::showInstrumentEditTab, 0.0f, 0, 2, { true, false, false } },
        { "mixer", &QMXTopPanel::showMixerTab, 0.0f, 1, 2, { false, false, false } },
        { "instrument edit, upper half", &QMXTopPanel::showInstrumentEditTab, 1.0f, 0, 2, { false, true, false } },
        { "library", &QMXTopPanel::showLibraryTab, 1.0f, 2, 2, { false, false, false } },
        { "studio", &QMXTopPanel::showStudioTab, 1.0f, 0, 0, { false, false, false } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        report (kUpperDrums, c.upper);
        editor->setParameter (kAllDrums, 1.0f, false, false, false, false);
        (top().*c.show)();
        EXPECT_EQ (shownPage(), c.page);
        EXPECT_EQ (studio().getMode(), c.mode);
        EXPECT_EQ (toggles(), c.toggles);
        if (c.show == &QMXTopPanel::showInstrumentEditTab)
        {
            EXPECT_EQ (editor->getParameter (kAllDrums), 0.0f);
        }
        ASSERT_TRUE (flushMessageLoop());
    }
    const auto sent = log.heard.size();
    top().showStudioTab();
    EXPECT_EQ (log.heard.size(), sent) << "the tab was on already";
}

// The toggles write the drum range, switch each other off, and put the
// studio view on the half or all drums, editing when it was editing; off,
// the studio shows no drums and stays the page.
TEST_F (TopPanel, TheDrumRangeTogglesWriteTheRangeAndSetTheStudiosMode)
{
    struct Case
    {
        const char* what;
        int startMode;
        Tab toggle;
        float upper;
        float all;
        int mode;
        std::vector<bool> toggles;
    };
    const Case cases[] = {
        { "1-8 from the overview", 0, Tab::drums1To8, 0.0f, 0.0f, 1, { true, false, false } },
        { "9-16 while editing", 2, Tab::drums9To16, 1.0f, 0.0f, 2, { false, true, false } },
        { "all while editing", 2, Tab::allDrums, 1.0f, 1.0f, 4, { false, false, true } },
        { "all again: off", 4, Tab::allDrums, 1.0f, 1.0f, 0, { false, false, false } },
        { "all from one half", 1, Tab::allDrums, 1.0f, 1.0f, 3, { false, false, true } },
        { "1-8 from all", 3, Tab::drums1To8, 0.0f, 0.0f, 1, { true, false, false } },
        { "1-8 again: off", 1, Tab::drums1To8, 0.0f, 0.0f, 0, { false, false, false } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        studio().setMode (c.startMode, -1);
        ASSERT_TRUE (click (top().getButton (c.toggle)));
        EXPECT_EQ (editor->getParameter (kUpperDrums), c.upper);
        EXPECT_EQ (editor->getParameter (kAllDrums), c.all);
        EXPECT_EQ (studio().getMode(), c.mode);
        EXPECT_EQ (toggles(), c.toggles);
        EXPECT_EQ (shownPage(), 0);
        if (c.mode != 0)
        {
            EXPECT_EQ (studio().isShowingAll(), c.all > 0.0f);
            EXPECT_EQ (studio().isUpperHalf(), c.toggle == Tab::drums9To16);
        }
    }
}

// 12 and 32 turn on the library and the mixer; 11 the studio editing the
// drum it names, on the half or all drums as the range parameters say.
TEST_F (TopPanel, MessagesAskForTheirPages)
{
    sendMessage (12);
    EXPECT_EQ (shownPage(), 2);
    sendMessage (32);
    EXPECT_EQ (shownPage(), 1);
    EXPECT_EQ (pageMessages(), (std::vector<int> { 1, 1 }));

    const struct { float all; float upper; int drum; int mode; std::vector<bool> toggles; } cases[] = {
        { 0.0f, 0.0f, 5, 2, { true, false, false } },
        { 0.0f, 1.0f, 12, 2, { false, true, false } },
        { 1.0f, 0.0f, 3, 4, { false, false, true } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.drum);
        editor->setParameter (kAllDrums, c.all, false, false, false, false);
        editor->setParameter (kUpperDrums, c.upper, false, false, false, false);
        // A tile selects its drum (2538) before it asks for the page.
        report (2538, ((float) c.drum - 0.5f) * 0.06666667f);
        sendMessage (11, c.drum);
        EXPECT_EQ (shownPage(), 0);
        EXPECT_EQ (studio().getMode(), c.mode);
        EXPECT_EQ (studio().getDrum(), c.drum);
        EXPECT_TRUE (studio().getTile (c.drum).isHighlighted());
        EXPECT_EQ (toggles(), c.toggles);
        EXPECT_TRUE (studio().getInstrumentEditView().isVisible());
    }
    sendMessage (11);
    EXPECT_EQ (studio().getDrum(), 3) << "no drum named: the drum stays";
}

// The range parameters from elsewhere: 2545 moves the studio's half and the
// toggles unless all drums show or the studio shows none; 3248 shows all or
// the half 2545 holds.
TEST_F (TopPanel, TheToggleFollowTheRangeParameters)
{
    studio().setMode (1, -1);
    report (kUpperDrums, 1.0f);
    EXPECT_TRUE (studio().isUpperHalf());
    EXPECT_EQ (toggles(), (std::vector<bool> { false, true, false }));

    report (kAllDrums, 1.0f);
    EXPECT_TRUE (studio().isShowingAll());
    EXPECT_EQ (toggles(), (std::vector<bool> { false, false, true }));
    report (kUpperDrums, 0.0f);
    EXPECT_TRUE (studio().isUpperHalf()) << "all drums show: the half stays";
    EXPECT_EQ (toggles(), (std::vector<bool> { false, false, true }));

    report (kAllDrums, 0.0f);
    EXPECT_FALSE (studio().isShowingAll());
    EXPECT_FALSE (studio().isUpperHalf()) << "the half 2545 holds";
    EXPECT_EQ (toggles(), (std::vector<bool> { true, false, false }));

    studio().setMode (0, -1);
    report (kUpperDrums, 1.0f);
    EXPECT_FALSE (studio().isUpperHalf()) << "no drums shown: nothing changes";
    EXPECT_EQ (toggles(), (std::vector<bool> { true, false, false }));
}

// Keys reaching the panel go on to the editor (and from it to the host).
TEST_F (TopPanel, KeysGoOnToTheEditor)
{
    EXPECT_FALSE (top().keyPressed (juce::KeyPress (juce::KeyPress::spaceKey, {}, ' '), &top()));
    EXPECT_FALSE (top().keyPressed (juce::KeyPress ('a', {}, 'a'), &top()));
}

// Each tab shows its on picture while on and its off picture while off, at
// its place on the panel.
TEST_F (TopPanel, TheTabsShowTheirStatesPictures)
{
    ASSERT_TRUE (click (top().getButton (Tab::mixerTab)));
    const auto shot = snapshotOf (top());
    const struct { int x; int picture; } cases[] = { { 0, 75 }, { 72, 52 }, { 144, 50 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.picture);
        const auto picture = resourcePicture (c.picture);
        ASSERT_EQ (picture.getWidth(), 70);
        for (const auto p : { juce::Point<int> (4, 4), juce::Point<int> (35, 16), juce::Point<int> (60, 28) })
            EXPECT_LE (colourDistance (shot.getPixelAt (c.x + p.x, 384 + p.y), picture.getPixelAt (p.x, p.y)), 2)
                << p.toString();
    }
}

namespace
{
/** A library whose preferred-preset store names two filter attributes. */
class TopPanelWithLibrary : public TopPanel
{
protected:
    void SetUp() override
    {
        const auto library = temp.root().getChildFile ("library");
        KORVANE_TAVIK_LOWBREL::testing::writeProjectFile (library, "rock", "Rock One",
                                                          { { "Style", "Rock" }, { "Characteristics", "Dark" } });
        juce::MemoryOutputStream preferred;
        for (int i = 0; i < 2; ++i)
        {
            preferred.writeInt (i);
            preferred.writeString (i == 0 ? "Style" : "Characteristics");
        }
        library.getChildFile ("prefered_preset_0.prefs").replaceWithData (preferred.getData(), preferred.getDataSize());
        TopPanel::SetUp();
    }
};
} // namespace

// The attribute-filter view: bound to the project filter manager, owned but
// in no parent, so the library's preferred attributes never reach the
// project's filters (the host's saved state keeps them); the library page
// is the content's library view, made by the panel itself, with its cover
// flow over the top band.
TEST_F (TopPanelWithLibrary, KeepsTheAttributeViewBoundAndHiddenAndTheLibraryPagesPlace)
{
    auto& view = top().getAttributeFilterView();
    auto* projects = processor->getProjectFilterManager();
    EXPECT_EQ (view.getListing(), &processor->getProjectServices()->getProjectListing());
    EXPECT_EQ (view.getParentComponent(), nullptr);
    juce::StringArray offered;
    for (int i = 0; i < view.getFilterCombo (0).getNumItems(); ++i)
        offered.add (view.getFilterCombo (0).getItemText (i));
    EXPECT_TRUE (offered.contains ("Style")) << offered.joinIntoString (",");
    EXPECT_TRUE (projects->getFilterAttribute (0).isEmpty());
    EXPECT_TRUE (projects->getFilterAttribute (1).isEmpty());

    auto& library = top().getLibraryView();
    EXPECT_EQ (&library, content().getLibraryAllView());
    EXPECT_EQ (library.getParentComponent(), &top());
    click (top().getButton (Tab::libraryTab));
    EXPECT_EQ (shownPage(), 2);
    EXPECT_EQ (library.getCoverFlow().getBounds(), Rect (4, 4, 736, 189));
    EXPECT_FALSE (view.isShowing());
    EXPECT_TRUE (projects->getFilterAttribute (0).isEmpty());
}
