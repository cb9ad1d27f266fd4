/*
 * Supplies the interface's shared behaviour for learn feedback, project lookup and undoable
 * actions, each doing nothing or giving null when the manager, services or action it needs is
 * absent.
 */
#include "gui/toolkit/KWGuiInterface.h"

#include "controller/KorvaneMidiManager.h"
#include "data/undo/QMXUndoableAction.h"
#include "plugin/QMXProjectServices.h"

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

KorvanePreset* KWGuiInterface::getCurrentProject()
{
    auto* services = getProjectServices();
    return services != nullptr ? services->getCurrentProject() : nullptr;
}

void KWGuiInterface::performUndoableAction (QMXUndoableAction* action)
{
    // Ownership is taken before the call, so the action is deleted even if perform throws.
    std::unique_ptr<QMXUndoableAction> once (action);
    if (once != nullptr)
        once->perform();
}

} // namespace KORVANE_TAVIK_LOWBREL
