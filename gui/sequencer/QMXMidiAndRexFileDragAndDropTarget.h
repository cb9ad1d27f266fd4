#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace KORVANE_TAVIK_LOWBREL
{

/** A view that imports a standard MIDI file or a REX loop dropped onto it. */
class QMXMidiAndRexFileDragAndDropTarget : public juce::FileDragAndDropTarget
{
public:
    virtual void midiFileDropped (const juce::File& file) = 0;
    virtual void rexFileDropped (const juce::File& file) = 0;

    /** ".rex", ".rx2" or ".rcy", in any case: a REX loop; anything else is
        offered to the MIDI importer. */
    static bool isRexFile (const juce::File& file)
    {
        for (const char* extension : { ".rex", ".rx2", ".rcy" })
            if (file.getFileExtension().equalsIgnoreCase (extension))
                return true;
        return false;
    }
};

} // namespace KORVANE_TAVIK_LOWBREL
