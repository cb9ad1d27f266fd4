/*
 * Forwards the file handler's calls to the GUI interface, wrapping integers and slice paths in
 * heap messages on the way.
 */
#include "gui/toolkit/KWGuiMidiFileHost.h"

#include "controller/KorvaneMidiManager.h"
#include "gui/toolkit/KWGuiMessage.h"

namespace KORVANE_TAVIK_LOWBREL
{

float KWGuiMidiFileHost::getParameter (int parameterId)
{
    return mGui.getParameter (parameterId);
}

void KWGuiMidiFileHost::postGuiMessage (int messageId, const std::vector<int>& ints)
{
    auto* message = new KWGuiMessage (static_cast<int> (ints.size()), 0);
    // Fills every element, since the array starts uninitialised. After the send below the message
    // belongs to the receiver and must not be touched here.
    for (size_t i = 0; i < ints.size(); ++i)
        message->mInts[i] = ints[i];
    mGui.sendGuiMessage (messageId, message, false);
}

void KWGuiMidiFileHost::postSliceFiles (const juce::StringArray& files)
{
    mGui.sendGuiMessage (kGuiMessageLoadSlices, new KWGuiMessageWithMultipleFilename (0, 0, files), false);
}

KorvaneMidiManagerInterface* KWGuiMidiFileHost::getMidiManager()
{
    return mGui.getMidiManager();
}

} // namespace KORVANE_TAVIK_LOWBREL
