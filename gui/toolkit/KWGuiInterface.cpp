#include "gui/toolkit/KWGuiInterface.h"

#include "controller/KorvaneMidiManager.h"
#include "data/undo/QMXUndoableAction.h"

namespace KORVANE_TAVIK_LOWBREL
{

void KWGuiInterface::midiLearnFeedback (bool isNote, int number)
{
    auto* manager = getMidiManager();
    if (manager == nullptr)
        return;
    if (isNote)
        manager->learnNote (number);
    else
        manager->learnController (number);
}

void KWGuiInterface::performUndoableAction (QMXUndoableAction* action)
{
    std::unique_ptr<QMXUndoableAction> once (action);
    if (once != nullptr)
        once->perform();
}

} // namespace KORVANE_TAVIK_LOWBREL
