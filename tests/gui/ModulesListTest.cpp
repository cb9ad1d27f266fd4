// The list of module slots the graph editor may still place: the 39
// placeable sound slots of a program, given out and back by the canvas.

#include "gui/panels/ModulesListComponent.h"

#include "gui/support/GraphRig.h"

#include <numeric>

using namespace graph_test;

namespace
{
// Collects the slot numbers from row 0 up through the list's own getters, so one comparison checks
// contents and order together.
std::vector<int> rows (ModulesListComponent& list)
{
    std::vector<int> slots;
    for (int row = 0; row < list.getNumRows(); ++row)
        slots.push_back (list.getSlotAt (row));
    return slots;
}

std::vector<int> fullList()
{
    // Slots 0..31 take the first 32 rows and 38..44 the next 7, which makes 39 in ascending order.
    // The expected lists of the later tests are built from this one and rely on that order.
    std::vector<int> slots (32);
    std::iota (slots.begin(), slots.end(), 0);
    for (int slot = 38; slot <= 44; ++slot)
        slots.push_back (slot);
    return slots;
}

using ModulesList = GraphRig;
} // namespace

TEST_F (ModulesList, ANewListHoldsThePlaceableSoundSlotsInOrder)
{
    ModulesListComponent list (chunkManager);
    EXPECT_EQ (list.getNumRows(), 39);
    EXPECT_EQ (rows (list), fullList()) << "the sample server settings 32..37 are never listed";
    // The argument is a row, not a slot: 44 is a listed slot but lies past the last row, 38, so it
    // gives -1 just as a negative row does.
    for (const int outside : { -1, 39, 44, 1000 })
        EXPECT_EQ (list.getSlotAt (outside), -1) << outside;
    // Slot 38 follows slot 31 directly, hence row 32.
    EXPECT_EQ (list.indexOfSlot (38), 32);
    EXPECT_EQ (list.indexOfSlot (33), -1);
    EXPECT_EQ (list.getWidth(), 400);
    EXPECT_EQ (list.getHeight(), 600);
    // The list box ends at 570 of 600, leaving a strip of 30 at the bottom that the last test
    // samples.
    EXPECT_EQ (list.getListBox().getBounds(), juce::Rectangle<int> (0, 0, 400, 570));
    EXPECT_EQ (list.getListBox().getModel(), &list);
}

TEST_F (ModulesList, SlotsLeaveAndComeBackInTheirPlace)
{
    struct Step { int slot; bool used; };
    struct Case
    {
        const char* what;
        std::vector<Step> steps;
        std::function<std::vector<int>()> expected;
    };
    // Takes the slots by value, so the caller's list stays whole, and keeps the order of those
    // that remain.
    const auto without = [] (std::vector<int> slots, std::initializer_list<int> gone) {
        for (const int g : gone)
            slots.erase (std::remove (slots.begin(), slots.end(), g), slots.end());
        return slots;
    };
    const std::vector<Case> cases = {
        { "used then given back", { { 3, true }, { 3, false } }, [&] { return fullList(); } },
        { "used", { { 3, true }, { 44, true }, { 0, true } }, [&] { return without (fullList(), { 0, 3, 44 }); } },
        { "back between its neighbours", { { 40, true }, { 1, true }, { 40, false } },
          [&] { return without (fullList(), { 1 }); } },
        { "a slot never listed is not taken out", { { 33, true } }, [&] { return fullList(); } },
        { "a slot listed already is not added", { { 5, false } }, [&] { return fullList(); } },
        { "an unlisted slot given back goes in by its number", { { 47, false }, { 33, false } },
          [&] {
              // 47 is given back first but belongs last, and 33 goes between 31 and 38 at index
              // 32, so the position comes from the number and not from the order of the calls.
              auto slots = fullList();
              slots.insert (slots.begin() + 32, 33);
              slots.push_back (47);
              return slots;
          } },
    };
    for (const auto& c : cases)
    {
        // Each case gets a new list, since the steps of one would otherwise change the starting
        // point of the next.
        ModulesListComponent list (chunkManager);
        for (const auto& s : c.steps)
            list.setSlotUsed (s.slot, s.used);
        const auto expected = c.expected();
        EXPECT_EQ (rows (list), expected) << c.what;
        EXPECT_EQ (list.getSlotAt (list.getNumRows()), -1) << c.what;
    }
}

TEST_F (ModulesList, AnEmptyListAndAFullOne)
{
    ModulesListComponent list (chunkManager);
    for (const int slot : fullList())
        list.setSlotUsed (slot, true);
    EXPECT_EQ (list.getNumRows(), 0);
    // With no rows left every index must give -1, including those that held a slot a moment ago.
    for (int row = -1; row <= ModulesListComponent::kCapacity; ++row)
        EXPECT_EQ (list.getSlotAt (row), -1) << row;
    // Taking out a slot that is already gone must leave the count at zero.
    list.setSlotUsed (10, true);
    EXPECT_EQ (list.getNumRows(), 0);

    // Back to 39, then 6 slots that are never listed fill it to 45; a 46th is refused.
    for (const int slot : fullList())
        list.setSlotUsed (slot, false);
    // These six numbers close the gap between 31 and 38, so the rows then read 0..44 without a
    // break.
    for (const int slot : { 32, 33, 34, 35, 36, 37 })
        list.setSlotUsed (slot, false);
    EXPECT_EQ (list.getNumRows(), ModulesListComponent::kCapacity);
    list.setSlotUsed (47, false);
    EXPECT_EQ (list.getNumRows(), ModulesListComponent::kCapacity);
    EXPECT_EQ (list.indexOfSlot (47), -1);
    std::vector<int> all (45);
    std::iota (all.begin(), all.end(), 0);
    EXPECT_EQ (rows (list), all);
}

TEST_F (ModulesList, ARowShowsTheSlotsDisplayNameAndTheListShowsRed)
{
    ModulesListComponent list (chunkManager);
    // The image starts transparent, so alpha alone tells what the row painted.
    juce::Image row (juce::Image::ARGB, 200, 20, true);
    {
        // The Graphics has its own block so that drawing has ended before the pixels are read.
        juce::Graphics g (row);
        list.paintListBoxItem (list.indexOfSlot (20), g, 200, 20, false);
    }
    int ink = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 200; ++x)
            if (row.getPixelAt (x, y).getAlpha() > 128)
            {
                ++ink;
                EXPECT_GE (x, 8) << "the text starts at 8";
            }
    EXPECT_GT (ink, 20) << "\"Output 1\" is drawn";

    juce::Image selected (juce::Image::RGB, 200, 20, true);
    {
        juce::Graphics g (selected);
        g.fillAll (juce::Colours::white);
        list.paintListBoxItem (list.getNumRows(), g, 200, 20, true);   // a row past the list: no name
    }
    // The highlight may be translucent, so the expected pixel is its blend over the white fill; a
    // distance of up to 2 leaves room for rounding.
    const auto highlight = juce::Colours::white.overlaidWith (list.getLookAndFeel().findColour (juce::TextEditor::highlightColourId));
    EXPECT_LE (test_support::colourDistance (selected.getPixelAt (2, 2), highlight), 2);
    // Without this, a highlight that blends to plain white would let the check above pass with
    // nothing painted.
    EXPECT_NE (highlight, juce::Colour (juce::Colours::white));

    // The area lies below the list box, so pixel (10, 10), which is (10, 590) in the component,
    // shows what is painted outside the rows.
    const auto shot = list.createComponentSnapshot ({ 0, 580, 400, 20 }, false);
    EXPECT_EQ (shot.getPixelAt (10, 10), juce::Colour (juce::Colours::red));
}
