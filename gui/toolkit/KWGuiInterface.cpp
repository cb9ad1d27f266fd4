#include "gui/toolkit/KWGuiInterface.h"

#include "controller/KorvaneMidiManager.h"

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

} // namespace KORVANE_TAVIK_LOWBREL
