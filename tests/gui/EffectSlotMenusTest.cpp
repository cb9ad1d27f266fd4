/*
 * Fills effect-slot popup menus without showing them and checks the entries. itemsOf flattens a
 * menu into plain Item records, which are then compared as one comma-joined string or entry by
 * entry. Ids are a base plus a number: with base 1000 and current type 28, only id 1028 may be
 * ticked.
 */
#include "gui/editor/EffectSlotMenus.h"

#include <gtest/gtest.h>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
struct Item
{
    juce::String text;
    int id;
    bool ticked;
    bool hasSubMenu;
};

std::vector<Item> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<Item> items;
    // The iterator stays on the top level, so entries inside a submenu are not counted.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        items.push_back ({ item.text, item.itemID, item.isTicked, item.subMenu != nullptr });
    }
    return items;
}

juce::String texts (const std::vector<Item>& items)
{
    juce::StringArray out;
    for (const auto& item : items)
        out.add (item.text);
    return out.joinIntoString (",");
}
} // namespace

TEST (EffectSlotMenus, EachSlotKindListsItsTypesInOrderWithTheCurrentOneTicked)
{
    struct Case
    {
        int slot;
        const char* names;
    };
    for (const auto& c : { Case { 4, "-,Crush,Chorus,Comp,Delay,Dist,EQ,Phaser,Destroy,Flanger,SpPan,SubGen,Limiter" },
                           Case { 17, "-,Delay,Plate,Reverb,Destroy,Flanger,SpPan,SubGen,Limiter" },
                           Case { 18, "-,Crush,Comp,Dist,EQ,Plate,Reverb,Destroy,Flanger,SpPan,SubGen,Limiter" } })
    {
        juce::PopupMenu menu;
        addFxTypeMenuItems (c.slot, menu, 1000, 28);
        const auto items = itemsOf (menu);
        EXPECT_EQ (texts (items), c.names) << c.slot;
        for (const auto& item : items)
            EXPECT_EQ (item.ticked, item.id == 1028) << item.text;
    }
}

TEST (EffectSlotMenus, AFilledSlotOffersDisableOrEnableAndChange)
{
    juce::PopupMenu empty;
    buildFxSlotMenu (0, empty, 100, true, 22);
    // With 22 as the last argument the menu has 13 entries, as many as slot 4's type list above,
    // instead of the two expected for 30 below.
    EXPECT_EQ (itemsOf (empty).size(), 13u);

    for (const bool enabled : { true, false })
    {
        juce::PopupMenu menu;
        buildFxSlotMenu (16, menu, 100, enabled, 30);
        const auto items = itemsOf (menu);
        // Stops here on a wrong count, since the lines below index both entries.
        ASSERT_EQ (items.size(), 2u);
        EXPECT_EQ (items[0].text, enabled ? "Disable" : "Enable");
        EXPECT_EQ (items[0].id, 101);
        EXPECT_EQ (items[1].text, "Change");
        EXPECT_TRUE (items[1].hasSubMenu);
    }
}
