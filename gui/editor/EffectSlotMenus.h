#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace KORVANE_TAVIK_LOWBREL
{

/** One item per effect type the slot offers, in menu order: its short name,
    id idBase + type, ticked for the current type. */
void addFxTypeMenuItems (int slot, juce::PopupMenu& menu, int idBase, int currentType);

/** An empty slot shows only the types; a filled one "Disable" (or "Enable")
    as idBase + 1 and the types under "Change". */
void buildFxSlotMenu (int slot, juce::PopupMenu& menu, int idBase, bool enabled, int currentType);

} // namespace KORVANE_TAVIK_LOWBREL
