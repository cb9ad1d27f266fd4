#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

class KorvaneMidiManagerInterface;
class PatternMemoryWriter;
class QMXPatternRecallInfoReader;

/** What the MIDI and REX file handler needs of the editor side: engine
    parameters, posted GUI messages, the MIDI learn mapping, and where slice
    files go. The GUI interface implements it for the views; the slice list
    message is what the hub loads into the tracks. */
class MidiFileHandlerHost
{
public:
    static constexpr int kGuiMessageLoadSlices = 26;

    virtual ~MidiFileHandlerHost() = default;

    virtual float getParameter (int parameterId) = 0;
    /** A posted GUI message with integers only. */
    virtual void postGuiMessage (int messageId, const std::vector<int>& ints) = 0;
    /** Message 26: the 96 slice entries, track x 6 + layer, for the tracks to load. */
    virtual void postSliceFiles (const juce::StringArray& files) = 0;
    /** Null when there is no mapping. */
    virtual KorvaneMidiManagerInterface* getMidiManager() = 0;
    /** What writes the pattern memory while the engine plays it; null: the
        imports write it themselves. */
    virtual PatternMemoryWriter* getPatternMemoryWriter() { return nullptr; }
    /** Where one import's slice files go: a new folder in the library's
        kSliceFolderName, which outlives the process (the private "QMX_Temp"
        in the temporary folder only without a library). */
    virtual juce::File getSliceFolder();
    static constexpr const char* kSliceFolderName = "REX Slices";
    /** Where the REX decoder library is looked for. */
    virtual juce::File getResourcesFolder();
};

/** The MIDI file jobs a view asks for, each one call of the MIDI and REX
    file handler over the view's host and pattern memory (the project
    services hand it out). Message thread. */
class QMXMidiFiles
{
public:
    virtual ~QMXMidiFiles() = default;

    /** All 16 tracks of a pattern; bank and pattern -1 mean the current
        ones, an empty path a file in the temporary folder after the base
        name. The file, or an empty File when it could not be written, with
        the reason in `problem` when given. */
    virtual juce::File exportPattern (MidiFileHandlerHost& host, QMXPatternRecallInfoReader* memory,
                                      const juce::String& path, const juce::String& baseName, int bank, int pattern,
                                      juce::String* problem) = 0;
    /** One track of a pattern, as exportPattern. */
    virtual juce::File exportTrack (MidiFileHandlerHost& host, QMXPatternRecallInfoReader* memory,
                                    const juce::String& path, const juce::String& baseName, int track, int bank,
                                    int pattern) = 0;
    /** Into the current pattern with the import map model preferred. */
    virtual bool importMidiFile (MidiFileHandlerHost& host, QMXPatternRecallInfoReader* memory,
                                 const juce::String& path) = 0;
    /** The loop into the current pattern, its slices into the tracks. */
    virtual void importRexFile (MidiFileHandlerHost& host, QMXPatternRecallInfoReader* memory,
                                const juce::String& path) = 0;
    /** The pads' live-playing notes from a drum map model (0 Tavik, 1
        General Midi), then the default controllers. */
    virtual void assignPadNotes (MidiFileHandlerHost& host, int model) = 0;
    /** The drum map models' names, for the import and for the pads. */
    virtual juce::StringArray getMidiImportMapNames() = 0;
    virtual juce::StringArray getPadNoteMapNames() = 0;
};

} // namespace KORVANE_TAVIK_LOWBREL
