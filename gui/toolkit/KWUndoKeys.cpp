/*
 * Matches a key press against three fixed shortcuts and passes the direction to undoStep, false
 * for back and true for forward.
 */
#include "gui/toolkit/KWUndoKeys.h"

#include "gui/toolkit/KWGuiInterface.h"

namespace KORVANE_TAVIK_LOWBREL
{

bool keyUndoesOrRedoes (KWGuiInterface& gui, const juce::KeyPress& key)
{
    using juce::ModifierKeys;
    const juce::KeyPress undoKey ('z', ModifierKeys::commandModifier, 0);
    const juce::KeyPress redoKey ('z', ModifierKeys::commandModifier | ModifierKeys::shiftModifier, 0);
    const juce::KeyPress redoKeyToo ('y', ModifierKeys::commandModifier, 0);
    // Key presses compare their modifiers exactly, so the redo key with Shift never matches here.
    if (key == undoKey)
        gui.undoStep (false);
    else if (key == redoKey || key == redoKeyToo)
        gui.undoStep (true);
    else
        return false;
    return true;
}

} // namespace KORVANE_TAVIK_LOWBREL
