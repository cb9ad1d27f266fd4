#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace KORVANE_TAVIK_LOWBREL
{

class KWGuiInterface;

/** The editor's undo keys, in every window of it: Ctrl+Z undoes, Ctrl+Shift+Z
    and Ctrl+Y redo (Cmd on a Mac), through the GUI interface's undoStep.
    True when the key was one of them, used or not, so the host does not act
    on it as well. Message thread. */
bool keyUndoesOrRedoes (KWGuiInterface& gui, const juce::KeyPress& key);

} // namespace KORVANE_TAVIK_LOWBREL
