/*
 * Fills an effect slot's popup menu, either with the types directly or with a switch item and a
 * submenu.
 */
#include "gui/editor/EffectSlotMenus.h"

#include "data/chunks/EffectSlotLayout.h"

namespace KORVANE_TAVIK_LOWBREL
{

void addFxTypeMenuItems (int slot, juce::PopupMenu& menu, int idBase, int currentType)
{
    // The id is the type plus idBase, and JUCE reserves 0 for a dismissed menu, so no sum may be
    // 0.
    for (const int type : EffectSlotLayout::fxSlotTypes (slot))
        menu.addItem (idBase + type, EffectSlotLayout::fxTypeShortName (type), true, type == currentType);
}

void buildFxSlotMenu (int slot, juce::PopupMenu& menu, int idBase, bool enabled, int currentType)
{
    if (currentType == EffectSlotLayout::kEmptyType)
    {
        addFxTypeMenuItems (slot, menu, idBase, currentType);
        return;
    }
    menu.addItem (idBase + 1, enabled ? "Disable" : "Enable");
    juce::PopupMenu types;
    addFxTypeMenuItems (slot, types, idBase, currentType);
    menu.addSubMenu ("Change", types);
}

} // namespace KORVANE_TAVIK_LOWBREL
