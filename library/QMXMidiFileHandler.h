#pragma once

#include "library/MidiPatternFile.h"
#include "library/QMXMidiFiles.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

/** Patterns to and from MIDI files, REX loops into patterns. Built on the
    stack for one call; message thread only. */
class QMXMidiFileHandler
{
public:
    static constexpr int kGuiMessageTrackChanged = 0;
    static constexpr int kGuiMessageMidiImported = 18;
    static constexpr int kGuiMessageRexImported = 24;
    static constexpr int kGuiMessageLoadSlices = MidiFileHandlerHost::kGuiMessageLoadSlices;

    static constexpr int kParamImportMapModel = 2412;
    static constexpr int kParamPadNoteModel = 2448;
    static constexpr int kParamCurrentBank = 2555;
    static constexpr int kParamCurrentPattern = 2556;
    static constexpr int kParamFirstPadTrigger = 2463;
    static constexpr int kParamTempo = 1;          // BPM = 10 + 290 x value
    static constexpr int kParamTempoShown = 3249;  // BPM as playing

    QMXMidiFileHandler (MidiFileHandlerHost* host, QMXPatternRecallInfoReader* memory) noexcept
        : mHost (host), mMemory (memory)
    {
    }

    /** All 16 tracks; bank and pattern -1 mean the current ones. An empty
        path names a file in the temporary folder after the base name. */
    juce::File exportPatternToMidiFile (const juce::String& path, const juce::String& baseName, int bank, int pattern);
    juce::File exportTrackToMidiFile (const juce::String& path, const juce::String& baseName, int track, int bank,
                                      int pattern);

    /** Into the current pattern with the model of parameter 2412; posts
        messages 18 and 0. The imports build the pattern aside and the
        engine takes it whole between two blocks; a file that cannot be
        read leaves the pattern as it was. */
    bool importMidiFile (const juce::String& path);

    /** What the last import read, and what it could not do: empty when
        every note found its step. */
    const MidiPatternFile::ImportResult& getLastImportResult() const noexcept { return mLastImport; }
    const juce::String& getLastImportProblem() const noexcept { return mLastImportProblem; }

    /** The project's tempo in BPM as the export writes it. */
    double getProjectTempo() const;

    /** The loop into the current pattern; posts 26, 24 and 0 (24 alone with
        the importer's status when the library is not there). */
    void importRexFile (const juce::String& path);

    /** Writes one pattern, or one track of it (-1 for all): the file, or an
        empty File when it could not be written (getLastExportProblem says
        why; an earlier file of that name is kept). */
    juce::File writePatternToMidiFile (int bank, int pattern, int track, const juce::String& path);
    /** Why the last export wrote nothing, with the system's reason; empty
        after one that was written. */
    const juce::String& getLastExportProblem() const noexcept { return mLastExportProblem; }

    static juce::StringArray getMidiImportMapNames();
    static juce::StringArray getPadNoteMapNames();

private:
    int currentBank() const;
    int currentPattern() const;
    juce::File defaultTarget (const juce::String& baseName, int bank, int pattern, const juce::String& suffix) const;

    MidiFileHandlerHost* mHost;
    QMXPatternRecallInfoReader* mMemory;
    juce::String mLastExportProblem;
    MidiPatternFile::ImportResult mLastImport;
    juce::String mLastImportProblem;
};

/** The views' MIDI file jobs over the handler, one handler per call. */
class QMXMidiFileJobs final : public QMXMidiFiles
{
public:
    juce::File exportPattern (MidiFileHandlerHost& host, QMXPatternRecallInfoReader* memory, const juce::String& path,
                              const juce::String& baseName, int bank, int pattern, juce::String* problem) override;
    juce::File exportTrack (MidiFileHandlerHost& host, QMXPatternRecallInfoReader* memory, const juce::String& path,
                            const juce::String& baseName, int track, int bank, int pattern) override;
    bool importMidiFile (MidiFileHandlerHost& host, QMXPatternRecallInfoReader* memory, const juce::String& path) override;
    void importRexFile (MidiFileHandlerHost& host, QMXPatternRecallInfoReader* memory, const juce::String& path) override;
    void assignPadNotes (MidiFileHandlerHost& host, int model) override;
    juce::StringArray getMidiImportMapNames() override { return QMXMidiFileHandler::getMidiImportMapNames(); }
    juce::StringArray getPadNoteMapNames() override { return QMXMidiFileHandler::getPadNoteMapNames(); }
};

/** Live-playing pad notes from a model (0 Tavik, 1 General Midi), then the
    default controllers; nothing when not enabled. */
void assignDrumMapNotesToPads (MidiFileHandlerHost& host, int model, bool enabled);

} // namespace KORVANE_TAVIK_LOWBREL
