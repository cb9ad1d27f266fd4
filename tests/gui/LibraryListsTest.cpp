// The library browser's lists: their rows' heights and looks (pictures by
// state, the last row's variants, the zoomed row under the mouse, the
// blink, separators, icons, markers, text colours), what each list reports
// of clicks, double clicks, right clicks and selections, what the current
// project's lists take as drop targets and how a pattern drag moves their
// selection near the edges; drags through the X server from every list.
// Against a processor's editor (its look-and-feel and fonts).

#include "gui/browser/QMXLibraryList.h"

#include "gui/support/BrowserRig.h"

#include <gtest/gtest.h>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace test_support;

namespace
{
/** What the owner hears, in order. */
struct ListLog : QMXLibraryListListener
{
    std::vector<std::string> calls;
    void add (const std::string& s) { calls.push_back (s); }
    void rowSelected (int row, const juce::String& d) override
    {
        add ("selected " + std::to_string (row) + " " + d.toStdString());
    }
    void rowDragStarted (int kind) override { add ("dragStarted " + std::to_string (kind)); }
    void patternsDropped (int row) override { add ("patternsDropped " + std::to_string (row)); }
    void bankDropped (int row) override { add ("bankDropped " + std::to_string (row)); }
    void projectRowDoubleClicked() override { add ("projectDoubleClicked"); }
    void bankRowDoubleClicked() override { add ("bankDoubleClicked"); }
    void patternRowDoubleClicked() override { add ("patternDoubleClicked"); }
    void patternsDraggedOver (int row) override { add ("patternsOver " + std::to_string (row)); }
    void bankDraggedOver (int row) override { add ("bankOver " + std::to_string (row)); }
    void patternsMenuRequested() override { add ("patternsMenu"); }
    void bankMenuRequested() override { add ("bankMenu"); }
    std::vector<std::string> take()
    {
        auto taken = calls;
        calls.clear();
        return taken;
    }
};

using Calls = std::vector<std::string>;

juce::Image solid (int w, int h, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, w, h, true);
    image.clear (image.getBounds(), colour);
    return image;
}

const juce::Colour normalColour (200, 0, 0), currentColour (0, 200, 0), selectedColour (0, 0, 200),
    normalLastColour (200, 200, 0), currentLastColour (0, 200, 200), selectedLastColour (200, 0, 200);

/** Pictures of one colour each, 60 x 19; the normal one has a black band
    in its top three lines, which the zoomed (hovered) row leaves out. */
QMXLibraryList::Pictures testPictures (bool lastRows)
{
    QMXLibraryList::Pictures p;
    p.normal = solid (60, 19, normalColour);
    p.normal.clear ({ 0, 0, 60, 3 }, juce::Colours::black);
    p.current = solid (60, 19, currentColour);
    p.selected = solid (60, 19, selectedColour);
    if (lastRows)
    {
        p.normalLast = solid (60, 19, normalLastColour);
        p.currentLast = solid (60, 19, currentLastColour);
        p.selectedLast = solid (60, 19, selectedLastColour);
    }
    p.separator = solid (60, 1, juce::Colours::white);
    return p;
}

juce::Image paintRow (QMXLibraryList& list, int row, bool selected, int width = 60)
{
    const int height = list.getRowHeight();
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    list.paintListBoxItem (row, g, width, height, selected);
    return image;
}

bool near (juce::Colour a, juce::Colour b, int tolerance = 4)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

/** The most opaque pixel of a row painted without pictures: the text's colour. */
juce::Colour textColourOf (const juce::Image& image)
{
    juce::Colour best = juce::Colours::transparentBlack;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > best.getAlpha())
                best = image.getPixelAt (x, y);
    return best;
}

juce::StringArray names (int count, const char* prefix = "A ")
{
    juce::StringArray n;
    for (int i = 1; i <= count; ++i)
        n.add (prefix + juce::String (i));
    return n;
}

/** A mouse move over the list at pos (list coordinates), as its rows pass it on. */
void moveOver (QMXLibraryList& list, juce::Point<float> pos)
{
    list.mouseMove (mouseOn (list, pos, {}, 1, pos));
}

/** The framework's component of a row on screen (its mouse handling). */
juce::Component& rowComponent (QMXLibraryList& list, int row)
{
    auto* c = list.getComponentAt (list.getRowPosition (row, true).getCentre());
    EXPECT_TRUE (c != nullptr && c != &list) << "row " << row << " is on screen";
    return c != nullptr ? *c : list;
}

juce::MouseEvent eventOn (juce::Component& target, juce::ModifierKeys mods, int clicks)
{
    return mouseOn (target, { 5.0f, 5.0f }, mods, clicks, { 5.0f, 5.0f });
}

juce::DragAndDropTarget::SourceDetails dragAt (const char* description, juce::Component* source, int x, int y)
{
    return { description, source, { x, y } };
}
} // namespace

// A list without pictures keeps rows of 40; with pictures the row takes the
// background and a separator line, set once and kept through resizes and
// paints (the framework lays a list out again when its row height changes).
TEST (LibraryLists, RowsSettleAtTheirBackgroundHeightAndStayThere)
{
    BrowserRig rig;
    ListLog log;
    QMXLibraryList plain ("Projects", LibraryDrag::project, &log, {});
    QMXLibraryList pictured ("Pattern", LibraryDrag::patterns, &log, testPictures (false));
    EXPECT_EQ (plain.getRowHeight(), 40);
    EXPECT_EQ (pictured.getRowHeight(), 20);
    for (auto* list : { &plain, &pictured })
    {
        const int settled = list->getRowHeight();
        list->setRowNames (names (16));
        list->setBounds (0, 0, 67, 159);
        EXPECT_EQ (list->getRowHeight(), settled);
        list->setSize (80, 120);
        paintedImage (*list);
        EXPECT_EQ (list->getRowHeight(), settled);
    }

    // The library's own five, by their pictures.
    struct Case
    {
        LibraryListRole role;
        const char* name;
        const char* description;
        int rowHeight, indent;
        bool dropTarget;
    };
    for (const auto& c : { Case { LibraryListRole::projects, "Projects", "QMX_PROJECT", 40, 44, false },
                           Case { LibraryListRole::banks, "Kits And Bank", "QMX_BANK", 42, 12, false },
                           Case { LibraryListRole::patterns, "Pattern", "QMX_PATTERNS", 20, 12, false },
                           Case { LibraryListRole::editBanks, "Kits And Bank", "QMX_BANK_EDIT", 42, 12, true },
                           Case { LibraryListRole::editPatterns, "Pattern", "QMX_PATTERNS_EDIT", 20, 12, true } })
    {
        const auto list = createLibraryList (c.role, &log);
        SCOPED_TRACE (c.description);
        EXPECT_EQ (list->getName(), c.name);
        EXPECT_EQ (list->getDragDescription(), c.description);
        EXPECT_EQ (list->getRowHeight(), c.rowHeight);
        EXPECT_EQ (list->getTextIndent(), c.indent);
        EXPECT_EQ (dynamic_cast<juce::DragAndDropTarget*> (list.get()) != nullptr, c.dropTarget);
        EXPECT_EQ (list->findColour (juce::ListBox::backgroundColourId).getAlpha(), 0);
        // Four banks fit their list without a scroll bar.
        if (c.role == LibraryListRole::banks || c.role == LibraryListRole::editBanks)
        {
            EXPECT_LE (4 * list->getRowHeight(), 170);
        }
    }
}

// The background by state (current over selected over normal) and on the
// last row its variant where the list has one; no separator below the last
// row; the row under the mouse zoomed, also when it is current; the blink
// halves every row's background or one row's and shows that row.
TEST (LibraryLists, RowsShowTheirStatesPictures)
{
    BrowserRig rig;
    ListLog log;
    QMXLibraryList banks ("Kits And Bank", LibraryDrag::editBank, &log, testPictures (true));
    QMXLibraryList patterns ("Pattern", LibraryDrag::editPatterns, &log, testPictures (false));
    for (auto* list : { &banks, &patterns })
    {
        list->setRowNames ({ "", "", "", "" });
        list->setBounds (0, 0, 60, 200);
        list->setCurrentRow (1);
    }

    struct Case
    {
        QMXLibraryList* list;
        int row;
        bool selected;
        juce::Colour background;
    };
    for (const auto& c : { Case { &banks, 0, false, normalColour }, Case { &banks, 0, true, selectedColour },
                           Case { &banks, 1, false, currentColour }, Case { &banks, 1, true, currentColour },
                           Case { &banks, 3, false, normalLastColour }, Case { &banks, 3, true, selectedLastColour },
                           Case { &patterns, 3, false, normalColour }, Case { &patterns, 3, true, selectedColour } })
    {
        const auto image = paintRow (*c.list, c.row, c.selected);
        SCOPED_TRACE (c.list->getDragDescription() + " row " + juce::String (c.row) + (c.selected ? " selected" : ""));
        EXPECT_TRUE (near (image.getPixelAt (30, 10), c.background)) << image.getPixelAt (30, 10).toDisplayString (false);
        const bool last = c.row == 3;
        // The separator on the row's last line, its mask filled with the text grey; none under the last row.
        EXPECT_EQ (near (image.getPixelAt (30, 19), QMXLibraryList::textColour), ! last);
    }
    banks.setCurrentRow (3);
    EXPECT_TRUE (near (paintRow (banks, 3, false).getPixelAt (30, 10), currentLastColour));

    // The unzoomed row shows the picture's dark top band; the zoomed one does not.
    EXPECT_TRUE (near (paintRow (patterns, 0, false).getPixelAt (30, 1), juce::Colours::black));
    moveOver (patterns, { 30.0f, 5.0f });
    EXPECT_EQ (patterns.getHoverRow(), 0);
    EXPECT_TRUE (near (paintRow (patterns, 0, false).getPixelAt (30, 1), normalColour));
    moveOver (patterns, { 30.0f, 25.0f });
    EXPECT_EQ (patterns.getHoverRow(), 1);
    EXPECT_TRUE (near (paintRow (patterns, 0, false).getPixelAt (30, 1), juce::Colours::black));
    // Below the rows and outside the list no row is under the mouse.
    moveOver (patterns, { 30.0f, 150.0f });
    EXPECT_EQ (patterns.getHoverRow(), -1);
    patterns.mouseExit (mouseOn (patterns, { 30.0f, 250.0f }, {}, 1, { 30.0f, 250.0f }));
    EXPECT_EQ (patterns.getHoverRow(), -1);

    // The blink: every row half opaque, or only the row given.
    auto alphaOf = [] (const juce::Image& image) { return image.getPixelAt (30, 10).getAlpha(); };
    EXPECT_EQ (alphaOf (paintRow (patterns, 2, false)), 255);
    patterns.setRowHighlight (true, -1);
    EXPECT_NEAR (alphaOf (paintRow (patterns, 0, false)), 128, 2);
    EXPECT_NEAR (alphaOf (paintRow (patterns, 2, true)), 128, 2);
    patterns.setRowHighlight (true, 2);
    EXPECT_EQ (alphaOf (paintRow (patterns, 0, false)), 255);
    EXPECT_NEAR (alphaOf (paintRow (patterns, 2, false)), 128, 2);
    patterns.setRowHighlight (false, -1);
    EXPECT_EQ (alphaOf (paintRow (patterns, 2, false)), 255);

    // A blinking row out of view is scrolled to.
    patterns.setRowNames (names (16));
    patterns.setSize (60, 100);
    patterns.setVisible (true);
    patterns.setRowHighlight (true, 14);
    EXPECT_TRUE (patterns.getLocalBounds().contains (patterns.getRowPosition (14, true)));
    EXPECT_GT (patterns.getVerticalPosition(), 0.0);
}

// Text: the look's grey, dark on selected rows (darker in the projects
// list), orange on the current row, pale blue under the mouse whatever the
// row is; rows past the names get no text, icons only where the array has
// one, markers only in the current project's pattern list and rows 0..15.
TEST (LibraryLists, TextIconsAndMarkersFollowTheRowAndTheList)
{
    BrowserRig rig;
    ListLog log;
    QMXLibraryList projects ("Projects", LibraryDrag::project, &log, {});
    QMXLibraryList banks ("Kits And Bank", LibraryDrag::bank, &log, {});
    for (auto* list : { &projects, &banks })
    {
        list->setRowNames ({ "WWWWWW", "WWWWWW", "WWWWWW" });
        list->setBounds (0, 0, 120, 200);
    }
    projects.setCurrentRow (2);

    struct Case
    {
        QMXLibraryList* list;
        int row;
        bool selected;
        juce::Colour text;
    };
    for (const auto& c : { Case { &projects, 0, false, QMXLibraryList::textColour },
                           Case { &projects, 0, true, QMXLibraryList::selectedProjectTextColour },
                           Case { &banks, 0, true, QMXLibraryList::selectedTextColour },
                           Case { &projects, 2, false, QMXLibraryList::currentTextColour },
                           Case { &projects, 2, true, QMXLibraryList::currentTextColour } })
    {
        const auto colour = textColourOf (paintRow (*c.list, c.row, c.selected, 120));
        EXPECT_TRUE (near (colour, c.text)) << c.list->getName() << " row " << c.row << ": " << colour.toDisplayString (true);
    }
    EXPECT_EQ (QMXLibraryList::textColour, juce::Colour (175, 178, 176));
    moveOver (projects, { 30.0f, 85.0f });
    ASSERT_EQ (projects.getHoverRow(), 2);
    EXPECT_TRUE (near (textColourOf (paintRow (projects, 2, true, 120)), QMXLibraryList::hoverTextColour));
    // Past the names: nothing at all without pictures.
    EXPECT_EQ (textColourOf (paintRow (projects, 5, false, 120)).getAlpha(), 0);

    // The text starts at the indent.
    auto firstInk = [] (const juce::Image& image) {
        for (int x = 0; x < image.getWidth(); ++x)
            for (int y = 0; y < image.getHeight(); ++y)
                if (image.getPixelAt (x, y).getAlpha() > 60)
                    return x;
        return -1;
    };
    projects.setTextIndent (44);
    EXPECT_GE (firstInk (paintRow (projects, 0, false, 120)), 44);
    EXPECT_LT (firstInk (paintRow (projects, 0, false, 120)), 50);

    // Icons: scaled into (5, 2, 34, 34), (4, 1, 36, 36) under the mouse; none past the array.
    projects.setRowNames ({ "", "", "" });
    projects.setTextIndent (44);
    projects.setRowIcons ({ solid (10, 10, juce::Colours::yellow), juce::Image() });
    const auto iconRow = paintRow (projects, 0, false, 120);
    for (const auto& inside : { juce::Point<int> (6, 3), juce::Point<int> (37, 34), juce::Point<int> (20, 18) })
        EXPECT_TRUE (near (iconRow.getPixelAt (inside.x, inside.y), juce::Colours::yellow)) << inside.toString();
    for (const auto& outside : { juce::Point<int> (4, 18), juce::Point<int> (39, 18), juce::Point<int> (20, 1),
                                 juce::Point<int> (20, 36) })
        EXPECT_EQ (iconRow.getPixelAt (outside.x, outside.y).getAlpha(), 0) << outside.toString();
    moveOver (projects, { 30.0f, 5.0f });
    const auto hoveredIcon = paintRow (projects, 0, false, 120);
    for (const auto& grown : { juce::Point<int> (4, 18), juce::Point<int> (39, 18), juce::Point<int> (20, 1),
                               juce::Point<int> (20, 36) })
        EXPECT_GT (hoveredIcon.getPixelAt (grown.x, grown.y).getAlpha(), 100) << grown.toString();
    EXPECT_EQ (textColourOf (paintRow (projects, 1, false, 120)).getAlpha(), 0) << "a null icon draws nothing";
    EXPECT_EQ (textColourOf (paintRow (projects, 2, false, 120)).getAlpha(), 0) << "past the icon array";

    // Markers: drawn at the right edge of the current project's pattern rows only.
    const auto editPatterns = createLibraryList (LibraryListRole::editPatterns, &log);
    const auto bankList = createLibraryList (LibraryListRole::editBanks, &log);
    for (auto* list : { editPatterns.get(), bankList.get() })
    {
        list->setRowNames ({ "", "", "" });
        list->setSize (67, 159);
        list->setRowMarker (0, true);
        EXPECT_TRUE (list->getRowMarker (0));
    }
    auto markerInk = [] (const juce::Image& with, const juce::Image& without) {
        int differing = 0;
        for (int y = 0; y < with.getHeight(); ++y)
            for (int x = with.getWidth() - 12; x < with.getWidth(); ++x)
                differing += with.getPixelAt (x, y) != without.getPixelAt (x, y) ? 1 : 0;
        return differing;
    };
    EXPECT_GT (markerInk (paintRow (*editPatterns, 0, false, 67), paintRow (*editPatterns, 1, false, 67)), 20);
    EXPECT_EQ (markerInk (paintRow (*bankList, 0, false, 67), paintRow (*bankList, 1, false, 67)), 0)
        << "a bank's marker is kept, never drawn";
    editPatterns->setRowMarker (16, true);
    EXPECT_FALSE (editPatterns->getRowMarker (16));
    editPatterns->setRowMarker (0, false);
    EXPECT_EQ (markerInk (paintRow (*editPatterns, 0, false, 67), paintRow (*editPatterns, 1, false, 67)), 0);
}

// Left clicks select and report the selection; double clicks report only
// from the library's own three lists; a right click selects its row and
// asks for a menu only in the current project's two lists.
TEST (LibraryLists, ClicksDoubleClicksAndRightClicksReachTheOwnerByList)
{
    BrowserRig rig;
    ListLog log;
    struct Case
    {
        LibraryListRole role;
        const char* doubleClick;
        const char* menu;
    };
    for (const auto& c : { Case { LibraryListRole::projects, "projectDoubleClicked", nullptr },
                           Case { LibraryListRole::banks, "bankDoubleClicked", nullptr },
                           Case { LibraryListRole::patterns, "patternDoubleClicked", nullptr },
                           Case { LibraryListRole::editBanks, nullptr, "bankMenu" },
                           Case { LibraryListRole::editPatterns, nullptr, "patternsMenu" } })
    {
        const auto list = createLibraryList (c.role, &log);
        const auto description = list->getDragDescription().toStdString();
        SCOPED_TRACE (description);
        list->setRowNames (names (4));
        list->setBounds (0, 0, 200, 170);
        list->setVisible (true);

        auto& second = rowComponent (*list, 1);
        second.mouseDown (eventOn (second, leftButtonDown, 1));
        second.mouseUp (eventOn (second, {}, 1));
        EXPECT_EQ (log.take(), Calls { "selected 1 " + description });
        second.mouseDoubleClick (eventOn (second, leftButtonDown, 2));
        EXPECT_EQ (log.take(), c.doubleClick != nullptr ? Calls { c.doubleClick } : Calls {});

        auto& third = rowComponent (*list, 2);
        third.mouseDown (eventOn (third, rightButtonDown, 1));
        third.mouseUp (eventOn (third, rightButtonDown, 1));
        Calls expected { "selected 2 " + description };
        if (c.menu != nullptr)
            expected.push_back (c.menu);
        EXPECT_EQ (log.take(), expected);

        // A click on the list beside its rows reports nothing.
        list->mouseUp (mouseOn (*list, { 10.0f, 168.0f }, {}, 1, { 10.0f, 168.0f }));
        EXPECT_EQ (log.take(), Calls {});
        EXPECT_EQ (list->getSelectedRow(), 2);
        EXPECT_EQ (list->getDragSourceDescription ({}).toString(), list->getDragDescription());
    }

    // Without a listener nothing is called.
    const auto quiet = createLibraryList (LibraryListRole::projects, nullptr);
    quiet->setRowNames (names (2));
    quiet->setBounds (0, 0, 200, 170);
    quiet->setVisible (true);
    auto& row = rowComponent (*quiet, 0);
    row.mouseDown (eventOn (row, leftButtonDown, 1));
    row.mouseDoubleClick (eventOn (row, leftButtonDown, 2));
    EXPECT_EQ (quiet->getSelectedRow(), 0);
}

// Which drags each current-project list takes, and what it reports of them:
// a bank on the bank list and a pattern on the pattern list; a pattern over
// the bank list shows interest and reports nothing; drops outside the rows
// report -1.
TEST (LibraryLists, TheCurrentProjectsListsTakeBanksAndPatternsAndReportRows)
{
    BrowserRig rig;
    ListLog log;
    auto banks = createLibraryList (LibraryListRole::editBanks, &log);
    auto patterns = createLibraryList (LibraryListRole::editPatterns, &log);
    banks->setRowNames ({ "A", "B", "C", "D" });
    banks->setBounds (0, 0, 39, 170);
    banks->setVisible (true);
    patterns->setRowNames (names (16));
    patterns->setBounds (0, 0, 67, 159);
    patterns->setVisible (true);
    auto& bankTarget = dynamic_cast<QMXLibraryListDropTarget&> (*banks);
    auto& patternTarget = dynamic_cast<QMXLibraryListDropTarget&> (*patterns);
    juce::Label source;

    struct Interest
    {
        QMXLibraryListDropTarget* target;
        const char* description;
        bool interested;
    };
    for (const auto& c : { Interest { &bankTarget, "QMX_BANK", true }, Interest { &bankTarget, "QMX_PATTERNS", true },
                           Interest { &bankTarget, "QMX_PROJECT", false }, Interest { &bankTarget, "QMX_BANK_EDIT", false },
                           Interest { &patternTarget, "QMX_PATTERNS", true }, Interest { &patternTarget, "QMX_BANK", false },
                           Interest { &patternTarget, "QMX_PATTERNS_EDIT", false },
                           Interest { &patternTarget, "QMX_DRUMS", false } })
        EXPECT_EQ (c.target->isInterestedInDragSource (dragAt (c.description, &source, 5, 5)), c.interested)
            << c.target->getDragDescription() << " " << c.description;

    // A library bank over the bank list: every move selects the row under
    // the pointer and reports it, -1 (below the rows) too; the drop reports the row.
    bankTarget.itemDragEnter (dragAt ("QMX_BANK", &source, 10, 50));
    bankTarget.itemDragMove (dragAt ("QMX_BANK", &source, 10, 90));
    bankTarget.itemDragMove (dragAt ("QMX_BANK", &source, 10, 169));
    bankTarget.itemDropped (dragAt ("QMX_BANK", &source, 10, 130));
    EXPECT_EQ (log.take(), (Calls { "bankOver 1", "selected 2 QMX_BANK_EDIT", "bankOver 2", "selected -1 QMX_BANK_EDIT",
                                    "bankOver -1", "bankDropped 3" }));
    bankTarget.itemDropped (dragAt ("QMX_BANK", &source, 10, 169));
    EXPECT_EQ (log.take(), Calls { "bankDropped -1" });

    // A library pattern over the bank list: interest, but nothing reported.
    bankTarget.itemDragEnter (dragAt ("QMX_PATTERNS", &source, 10, 50));
    bankTarget.itemDragMove (dragAt ("QMX_PATTERNS", &source, 10, 90));
    bankTarget.itemDropped (dragAt ("QMX_PATTERNS", &source, 10, 90));
    bankTarget.itemDragExit (dragAt ("QMX_PATTERNS", &source, 10, 90));
    EXPECT_EQ (log.take(), Calls {});

    // A library pattern dropped on the pattern list: the row under the pointer.
    patternTarget.itemDragEnter (dragAt ("QMX_PATTERNS", &source, 10, 70));
    patternTarget.itemDropped (dragAt ("QMX_PATTERNS", &source, 10, 70));
    patternTarget.itemDragExit (dragAt ("QMX_PATTERNS", &source, 10, 70));
    EXPECT_EQ (log.take(), (Calls { "patternsOver 3", "patternsDropped 3" }));
    // A bank dropped on the pattern list is nobody's.
    patternTarget.itemDropped (dragAt ("QMX_BANK", &source, 10, 70));
    EXPECT_EQ (log.take(), Calls {});
}

// A pattern dragged near the pattern list's edges: within 20 pixels of the
// top the row above the pointer's is selected, within 20 of the bottom (while
// moving down) the row below; moves of 5 pixels or less and the last 3
// pixels do nothing; leaving starts afresh.
TEST (LibraryLists, APatternDragNearTheEdgesSelectsTheNextRow)
{
    BrowserRig rig;
    ListLog log;
    auto patterns = createLibraryList (LibraryListRole::editPatterns, &log);
    patterns->setRowNames (names (16));
    patterns->setBounds (0, 0, 67, 159);
    patterns->setVisible (true);
    auto& target = dynamic_cast<QMXLibraryListDropTarget&> (*patterns);
    juce::Label source;
    // Row 5 at the top, so that rows above it are out of view.
    patterns->scrollToEnsureRowIsOnscreen (15);
    patterns->scrollToEnsureRowIsOnscreen (5);
    const int topRow = patterns->getRowContainingPosition (10, 10);
    ASSERT_GT (topRow, 0);
    const int bottomRow = patterns->getRowContainingPosition (10, 145);
    ASSERT_LT (bottomRow, 15);

    EXPECT_EQ (target.getLastDragY(), 1000);
    // The first move after entering near the top: last y starts at 1000.
    target.itemDragEnter (dragAt ("QMX_PATTERNS", &source, 10, 10));
    target.itemDragMove (dragAt ("QMX_PATTERNS", &source, 10, 10));
    Calls expected { "patternsOver " + std::to_string (topRow), "selected " + std::to_string (topRow - 1) + " QMX_PATTERNS_EDIT",
                     "patternsOver " + std::to_string (topRow - 1) };
    EXPECT_EQ (log.take(), expected);
    EXPECT_EQ (target.getLastDragY(), 10);

    // Small moves and moves in the middle do nothing but follow the pointer.
    target.itemDragMove (dragAt ("QMX_PATTERNS", &source, 10, 14));
    target.itemDragMove (dragAt ("QMX_PATTERNS", &source, 10, 80));
    EXPECT_EQ (log.take(), Calls {});
    EXPECT_EQ (target.getLastDragY(), 80);

    // Moving down into the bottom margin selects the row below the pointer's.
    const int downRow = patterns->getRowContainingPosition (10, 145);
    target.itemDragMove (dragAt ("QMX_PATTERNS", &source, 10, 145));
    expected = { "selected " + std::to_string (downRow + 1) + " QMX_PATTERNS_EDIT",
                 "patternsOver " + std::to_string (downRow + 1) };
    EXPECT_EQ (log.take(), expected);
    // Within 3 pixels of the bottom: nothing, but the position is kept.
    target.itemDragMove (dragAt ("QMX_PATTERNS", &source, 10, 157));
    EXPECT_EQ (log.take(), Calls {});
    EXPECT_EQ (target.getLastDragY(), 157);

    target.itemDragExit (dragAt ("QMX_PATTERNS", &source, 10, 157));
    EXPECT_EQ (target.getLastDragY(), 1000);
    // Moving up into the bottom margin is no reason to move down.
    target.itemDragMove (dragAt ("QMX_PATTERNS", &source, 10, 150));
    EXPECT_EQ (log.take(), Calls {});

    // At the first row there is no row above, at the last none below.
    patterns->scrollToEnsureRowIsOnscreen (0);
    target.itemDragExit (dragAt ("QMX_PATTERNS", &source, 10, 10));
    target.itemDragMove (dragAt ("QMX_PATTERNS", &source, 10, 10));
    EXPECT_EQ (log.take(), Calls {});
    patterns->scrollToEnsureRowIsOnscreen (15);
    target.itemDragMove (dragAt ("QMX_PATTERNS", &source, 10, 150));
    EXPECT_EQ (log.take(), Calls {});

    // Below the last row of a short list there is no row below to select.
    patterns->setRowNames (names (3));
    log.take();
    target.itemDragExit (dragAt ("QMX_PATTERNS", &source, 10, 10));
    target.itemDragMove (dragAt ("QMX_PATTERNS", &source, 10, 100));
    target.itemDragMove (dragAt ("QMX_PATTERNS", &source, 10, 150));
    EXPECT_EQ (log.take(), Calls {});
}

// ---------------------------------------------------------------- through the X server

namespace
{
/** The five lists side by side in a drag container, as the library view holds them. */
struct ListsWindow : juce::Component, juce::DragAndDropContainer
{
    explicit ListsWindow (QMXLibraryListListener& listener)
    {
        const LibraryListRole roles[] = { LibraryListRole::projects, LibraryListRole::banks, LibraryListRole::patterns,
                                          LibraryListRole::editBanks, LibraryListRole::editPatterns };
        int x = 10;
        for (auto role : roles)
        {
            auto list = createLibraryList (role, &listener);
            const bool bankList = role == LibraryListRole::banks || role == LibraryListRole::editBanks;
            list->setRowNames (role == LibraryListRole::projects ? juce::StringArray ("One", "Two", "Three")
                               : bankList                         ? juce::StringArray ("A", "B", "C", "D")
                                                                  : names (16));
            const int w = role == LibraryListRole::projects ? 195 : bankList ? 39 : 67;
            list->setBounds (x, 10, w, bankList ? 170 : 159);
            x += w + 30;
            addAndMakeVisible (*list);
            lists.push_back (std::move (list));
        }
        setBounds (100, 100, x, 200);
    }
    QMXLibraryList& list (int i) { return *lists[(size_t) i]; }
    juce::Point<int> rowCentre (int i, int row)
    {
        auto& l = list (i);
        return l.localPointToGlobal (l.getRowPosition (row, true).getCentre());
    }
    std::vector<std::unique_ptr<QMXLibraryList>> lists;
};

void settleLists (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }
} // namespace

// Every row drags: each list reports its kind as its drag starts, a bank
// dropped on the current project's banks and a pattern on its patterns
// report their rows, and a project dropped on them reports nothing.
TEST (LibraryListsOnScreen, RowsDragWithTheirListsKindAndDropOnTheCurrentProjectsLists)
{
    BrowserRig rig;
    ListLog log;
    ListsWindow window (log);
    window.addToDesktop (0);
    window.setVisible (true);
    settleLists (400);
    auto dragStarts = [&] {
        Calls starts;
        for (const auto& call : log.calls)
            if (call.rfind ("dragStarted", 0) == 0 || call.rfind ("bankDropped", 0) == 0
                || call.rfind ("patternsDropped", 0) == 0)
                starts.push_back (call);
        log.calls.clear();
        return starts;
    };

    dragOnScreen (window.rowCentre (1, 2), window.rowCentre (3, 1), false);
    EXPECT_EQ (dragStarts(), (Calls { "dragStarted 1", "bankDropped 1" }));
    dragOnScreen (window.rowCentre (2, 4), window.rowCentre (4, 2), false);
    EXPECT_EQ (dragStarts(), (Calls { "dragStarted 2", "patternsDropped 2" }));
    dragOnScreen (window.rowCentre (0, 1), window.rowCentre (4, 2), false);
    EXPECT_EQ (dragStarts(), (Calls { "dragStarted 0" }));
    dragOnScreen (window.rowCentre (3, 0), window.rowCentre (1, 0), false);
    EXPECT_EQ (dragStarts(), (Calls { "dragStarted 3" }));
    dragOnScreen (window.rowCentre (4, 0), window.rowCentre (2, 0), false);
    EXPECT_EQ (dragStarts(), (Calls { "dragStarted 4" }));
    EXPECT_FALSE (window.isDragAndDropActive());
    window.removeFromDesktop();
}
