#pragma once

#include "gui/toolkit/KWGuiInterface.h"
#include "library/QMXMidiFiles.h"

namespace KORVANE_TAVIK_LOWBREL
{

/** The MIDI and REX file handler's view of the system, through the GUI
    interface: parameters read there, its messages posted to the views (the
    slice list reaches the hub, which loads it into the tracks). */
class KWGuiMidiFileHost : public MidiFileHandlerHost
{
public:
    explicit KWGuiMidiFileHost (KWGuiInterface& gui) noexcept : mGui (gui) {}

    float getParameter (int parameterId) override;
    void postGuiMessage (int messageId, const std::vector<int>& ints) override;
    void postSliceFiles (const juce::StringArray& files) override;
    KorvaneMidiManagerInterface* getMidiManager() override;
    PatternMemoryWriter* getPatternMemoryWriter() override { return mGui.getPatternMemoryWriter(); }

private:
    KWGuiInterface& mGui;
};

} // namespace KORVANE_TAVIK_LOWBREL
