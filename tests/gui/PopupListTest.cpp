// The parameter pop-up list: which seven rows it shows around the current
// item, what it highlights, how it sizes itself, and what it paints there.

#include "gui/instrument/QMXPopupHelper.h"

#include <gtest/gtest.h>

using namespace KORVANE_TAVIK_LOWBREL;

namespace popup_list
{
/** Twelve top-level items 1..12, then header 99 over 112 and 101..104 and
    header 199 over 212, 201 and 202: twenty selectable ids. */
void fillAsTheAssignments (QMXPopupHelper& list)
{
    for (int id = 1; id <= 12; ++id)
        list.addItem (0, id, "Item " + juce::String (id), false);
    list.addItem (0, 99, "FX1", true);
    for (const int id : { 112, 101, 102, 103, 104 })
        list.addItem (99, id, "Fx " + juce::String (id), false);
    list.addItem (0, 199, "FX2", true);
    for (const int id : { 212, 201, 202 })
        list.addItem (199, id, "Fx " + juce::String (id), false);
}
} // namespace popup_list

using namespace popup_list;

// The list starts two rows above the current item, and holds the last seven
// near the end; without a match (a header, say) it starts at the top and
// highlights nothing. Fewer than seven ids are all shown.
TEST (PopupList, ShowsSevenRowsAroundTheCurrentItem)
{
    const struct { const char* what; int current; std::vector<int> rows; } cases[] = {
        { "the mix of FX1", 112, { 11, 12, 112, 101, 102, 103, 104 } },
        { "the first", 1, { 1, 2, 3, 4, 5, 6, 7 } },
        { "the middle", 6, { 4, 5, 6, 7, 8, 9, 10 } },
        { "the last", 202, { 101, 102, 103, 104, 212, 201, 202 } },
        { "a header", 99, { 1, 2, 3, 4, 5, 6, 7 } },
    };
    QMXPopupHelper list;
    fillAsTheAssignments (list);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        list.setCurrentItem (c.current);
        EXPECT_EQ (list.visibleRows(), c.rows);
    }

    QMXPopupHelper few;
    for (const int id : { 1, 2, 3 })
        few.addItem (0, id, "Item", false);
    few.setCurrentItem (3);
    EXPECT_EQ (few.visibleRows(), (std::vector<int> { 1, 2, 3 }));
}

// A child of a parent no top-level item has is dropped; the list is 119
// high, 85 wide for short texts, the last text's width plus 40 for long ones;
// clear empties it.
TEST (PopupList, SizesByTheLastTextAndDropsOrphans)
{
    QMXPopupHelper list;
    EXPECT_EQ (list.getBounds(), juce::Rectangle<int> (0, 0, 85, 20));
    list.addItem (0, 1, "Cut", false);
    EXPECT_EQ (list.getWidth(), 85);
    EXPECT_EQ (list.getHeight(), 119);
    const juce::String longText ("A parameter with a long name");
    list.addItem (0, 2, longText, false);
    const float w = list.getLookAndFeel().getPopupMenuFont().getStringWidthFloat (longText);
    ASSERT_GT (w, 45.0f);
    EXPECT_EQ (list.getWidth(), (int) w + 40);
    list.addItem (77, 3, "Orphan", false);
    list.setCurrentItem (3);
    EXPECT_EQ (list.visibleRows(), (std::vector<int> { 1, 2 }));
    list.clear();
    EXPECT_TRUE (list.visibleRows().empty());
}

// Painted, the rows stand 17 pixels apart from the top and only the current
// one is drawn highlighted.
TEST (PopupList, PaintsTheCurrentRowHighlighted)
{
    QMXPopupHelper list;
    fillAsTheAssignments (list);
    list.setCurrentItem (3);
    ASSERT_EQ (list.visibleRows(), (std::vector<int> { 1, 2, 3, 4, 5, 6, 7 }));
    juce::Image image (juce::Image::ARGB, list.getWidth(), list.getHeight(), true);
    {
        juce::Graphics g (image);
        list.paint (g);
    }
    // A point of each row's left margin, away from its text.
    auto rowColour = [&] (int row) { return image.getPixelAt (3, row * 17 + 8); };
    for (int row = 0; row < 7; ++row)
        if (row != 2)
        {
            EXPECT_EQ (rowColour (row), rowColour (row == 0 ? 1 : 0)) << row;
        }
    EXPECT_NE (rowColour (2), rowColour (0)) << "the current row";
}
