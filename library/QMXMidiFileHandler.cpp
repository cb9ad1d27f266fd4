/*
 * Turns a stored pattern into a MIDI file and reads MIDI files and REX loops back into the current
 * pattern, with the host supplying parameters, folders, the engine's writer and the message queue.
 * Exports settle bank, pattern and target path first, then build the bytes in memory and write
 * them in one step. Imports work on a staged copy, hand the engine just the changed records, and
 * post their result afterwards. The last result and problem texts live in the handler, so they can
 * be read only while it exists; the job functions at the end build a new one per call.
 */
#include "library/QMXMidiFileHandler.h"

#include "controller/KorvaneMidiManager.h"
#include "data/files/AtomicFileWrite.h"
#include "data/pattern/PatternMemoryWriter.h"
#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "data/pattern/QMXPatternStaging.h"
#include "library/KorvaneFindFolder.h"
#include "library/QMXRexImporter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
juce::File tempFolder()
{
    return KorvaneFindFolder::hasInstance() ? KorvaneFindFolder::getInstance()->getTempFolder() : juce::File();
}

int clampedIndex (float value, int count)
{
    // Tested before the cast, because converting NaN or infinity to int is undefined in C++.
    if (! std::isfinite (value))
        return 0;
    // The fraction is cut off, then the index is held in range: with a count of 3, 1.9 gives 1,
    // 7.0 gives 2 and -4.0 gives 0.
    return std::clamp (static_cast<int> (value), 0, count - 1);
}
} // namespace

juce::File MidiFileHandlerHost::getSliceFolder()
{
    // Slices outlive the process: a project that plays them, saved or kept
    // in a host's session, still finds them once the last instance has
    // removed the temporary folder. Each import has a folder of its own, so
    // a later loop of the same name never replaces slices a project plays.
    if (KorvaneFindFolder::hasInstance())
        if (const auto library = KorvaneFindFolder::getInstance()->getLibraryFolder(); library.isDirectory())
            return library.getChildFile (kSliceFolderName).getChildFile ("Import " + juce::Uuid().toDashedString());
    // Without a library directory the imports share one folder under the temporary one, with no
    // subfolder per import.
    const juce::File temp = tempFolder();
    return temp == juce::File() ? juce::File() : temp.getChildFile ("QMX_Temp");
}

juce::File MidiFileHandlerHost::getResourcesFolder()
{
    return KorvaneFindFolder::hasInstance() ? KorvaneFindFolder::getInstance()->getResourcesFolder() : juce::File();
}

//==============================================================================
juce::StringArray QMXMidiFileHandler::getMidiImportMapNames()
{
    // The order follows DrumMapModel, so a position in this list is the model number that
    // importMidiFile reads from its parameter.
    return { "Tavik", "General Midi", "Addictive" };
}

juce::StringArray QMXMidiFileHandler::getPadNoteMapNames()
{
    // "Custom" comes first, so positions here run one ahead of the model numbers: General Midi is
    // 2 in this list but model 1.
    return { "Custom", "Tavik", "General Midi" };
}

int QMXMidiFileHandler::currentBank() const
{
    return clampedIndex (mHost->getParameter (kParamCurrentBank), QMXPatternRecallInfoReader::kBanks);
}

int QMXMidiFileHandler::currentPattern() const
{
    return clampedIndex (mHost->getParameter (kParamCurrentPattern), QMXPatternRecallInfoReader::kPatternsPerBank);
}

// Separators become underscores before the illegal characters are dropped, so the words of a name
// stay apart. "My/Beat" with bank 1, pattern 4 and suffix "_T3" gives "My_Beat_B5_T3.mid".
juce::File QMXMidiFileHandler::defaultTarget (const juce::String& baseName, int bank, int pattern,
                                              const juce::String& suffix) const
{
    // The base name is a pattern or project name: it names a file, never a path.
    const juce::String name = juce::File::createLegalFileName (baseName.replaceCharacters ("/\\", "__")) + "_"
                              + juce::String::charToString (static_cast<juce::juce_wchar> ('A' + bank))
                              + juce::String (pattern + 1) + suffix + ".mid";
    return tempFolder().getChildFile (name);
}

juce::File QMXMidiFileHandler::exportPatternToMidiFile (const juce::String& path, const juce::String& baseName,
                                                        int bank, int pattern)
{
    // Bank and pattern fall back separately: bank -1 with pattern 3 means pattern 3 of the current
    // bank. Both must be settled before the default name is made from them.
    if (bank < 0)
        bank = currentBank();
    if (pattern < 0)
        pattern = currentPattern();
    const juce::String target = path.isNotEmpty() ? path : defaultTarget (baseName, bank, pattern, {}).getFullPathName();
    return writePatternToMidiFile (bank, pattern, -1, target);
}

juce::File QMXMidiFileHandler::exportTrackToMidiFile (const juce::String& path, const juce::String& baseName, int track,
                                                      int bank, int pattern)
{
    if (bank < 0)
        bank = currentBank();
    if (pattern < 0)
        pattern = currentPattern();
    const juce::String target = path.isNotEmpty()
                                    ? path
                                    : defaultTarget (baseName, bank, pattern, "_T" + juce::String (track + 1)).getFullPathName();
    // The clamp keeps a negative track from reaching the writer, where -1 would export all tracks.
    return writePatternToMidiFile (bank, pattern, std::clamp (track, 0, 15), target);
}

juce::File QMXMidiFileHandler::writePatternToMidiFile (int bank, int pattern, int track, const juce::String& path)
{
    juce::String target = path.isNotEmpty() ? path : tempFolder().getFullPathName() + "/QMXExport.mid";
    // The ending is compared without case: "beat.MID" stays as it is, "beat" becomes "beat.mid"
    // and "beat.midi" becomes "beat.midi.mid".
    if (! target.endsWithIgnoreCase (".mid"))
        target += ".mid";
    const juce::File file (target);

    // May be null; the lambda below then answers -1 for each parameter, which the writer takes as
    // no controller mapped.
    KorvaneMidiManagerInterface* midi = mHost->getMidiManager();
    const auto bytes = MidiPatternFile::writePattern (
        *mMemory, bank, pattern, track,
        [midi] (int parameterId) { return midi != nullptr ? midi->getControllerForParameter (parameterId) : -1; },
        getProjectTempo());

    // A failed write never leaves a damaged or missing file behind.
    mLastExportProblem.clear();
    if (const auto written = writeFileAtomically (file, bytes.data(), bytes.size()); written.failed())
    {
        mLastExportProblem = written.getErrorMessage();
        return {};
    }
    return file;
}

double QMXMidiFileHandler::getProjectTempo() const
{
    const float shown = mHost->getParameter (kParamTempoShown);
    // The tempo as playing wins if it is a plausible BPM; 0, NaN or anything outside 10..300 falls
    // through to the stored parameter.
    if (std::isfinite (shown) && shown >= 10.0f && shown <= 300.0f)
        return shown;
    const float value = mHost->getParameter (kParamTempo);
    // The stored value is normalised: 0.5 gives 10 + 290 x 0.5 = 155 BPM. The clamp keeps the
    // result within 10..300, and a value that is not finite gives 120.
    return std::isfinite (value) ? 10.0 + 290.0 * std::clamp (static_cast<double> (value), 0.0, 1.0) : 120.0;
}

bool QMXMidiFileHandler::importMidiFile (const juce::String& path)
{
    const int model = clampedIndex (mHost->getParameter (kParamImportMapModel), 3);
    MidiPatternFile::ImportResult result;
    bool ok = false;

    const juce::File file (path);
    juce::MemoryBlock bytes;
    // A missing file or empty path counts as size 0 and fails the test below, so the size limit is
    // applied before any bytes are loaded.
    const int64_t size = path.isNotEmpty() && file.existsAsFile() ? file.getSize() : 0;
    if (size > 0 && size <= MidiPatternFile::kMaxFileBytes && file.loadFileAsData (bytes))
    {
        MidiPatternFile::File midi;
        if (MidiPatternFile::parse (static_cast<const uint8_t*> (bytes.getData()), bytes.getSize(), midi))
        {
            const int bank = currentBank(), pattern = currentPattern();
            // Staging is filled inside the callback from the memory it is handed, and the changes
            // are measured against that same memory. A failed read returns no pieces, so nothing
            // is written. Since ok and result are captured by reference, the code below relies on
            // the callback having run by the time writePatternMemory returns.
            QMXPatternStaging staging;
            writePatternMemory (mHost->getPatternMemoryWriter(), *mMemory, [&] (const QMXPatternRecallInfoReader& now) {
                staging.stagePattern (now, bank, pattern);
                ok = MidiPatternFile::readIntoPattern (result, staging.memory(), bank, pattern, midi, model);
                return ok ? staging.changedRecords (now) : std::vector<PatternMemoryWriter::Piece>();
            });
        }
    }
    // A failed read may have filled some fields; clearing them makes the getter and the message
    // report zeros.
    if (! ok)
        result = {};
    mLastImport = result;
    mLastImportProblem = {};
    if (! ok)
        mLastImportProblem = "\"" + file.getFileName() + "\" is not a MIDI file with beats that can be read.";
    else if (result.notesNotPlaced > 0)
        mLastImportProblem = juce::String (result.notesNotPlaced) + " notes of \"" + file.getFileName()
                             + "\" do not fit the pattern (longer than 64 steps, two on one step of a pad, or more than 16 drum notes).";

    // A General Midi import of two bars in 4/4 posts { 1, 4, 4, 2 }; a failed one posts { -1, 0,
    // 0, 0 }.
    mHost->postGuiMessage (kGuiMessageMidiImported,
                           { ok ? model : -1, result.numerator, result.denominator, result.bars });
    // Posted after a failed import too.
    mHost->postGuiMessage (kGuiMessageTrackChanged, { 16 });
    return ok;
}

void QMXMidiFileHandler::importRexFile (const juce::String& path)
{
    QMXRexImporter importer (mHost->getResourcesFolder());
    if (importer.getStatus() != QMXRexImporter::kStatusReady)
    {
        // Say why nothing happened.
        mHost->postGuiMessage (kGuiMessageRexImported, { importer.getStatus() });
        return;
    }
    // The slices are written while the loop is read: that runs aside, and
    // only a pattern the import changed is written back.
    const int bank = currentBank(), pattern = currentPattern();
    QMXPatternStaging staging;
    staging.stagePattern (*mMemory, bank, pattern);
    // Records are numbered through the banks, so bank 0 pattern 5 is record 5 and bank 1 starts at
    // kPatternsPerBank.
    const int record = bank * QMXPatternRecallInfoReader::kPatternsPerBank + pattern;
    std::vector<uint8_t> before (PatternOffset::kPatternBytes), after (PatternOffset::kPatternBytes);
    // Taken from the staged copy, not the live memory, so the comparison below shows what the
    // importer changed and nothing else.
    staging.memory().readRecord (record, before.data());
    juce::StringArray files;
    const int result = importer.importFile (juce::File (path), files, staging.memory(), bank, pattern,
                                            mHost->getSliceFolder());
    staging.memory().readRecord (record, after.data());
    // Equal bytes skip the write entirely; the slice files and the result are still posted.
    if (before != after)
        writePatternMemory (mHost->getPatternMemoryWriter(), *mMemory, [&] (const QMXPatternRecallInfoReader& now) {
            if (staging.memory().holdsStepData (bank, pattern))
                now.buildPattern (bank, pattern);
            // The piece holds staging by reference, so it must run before this function returns.
            return std::vector<PatternMemoryWriter::Piece> { [&staging, record] (QMXPatternRecallInfoReader& m) {
                m.copyRecordFrom (staging.memory(), record);
            } };
        });
    mHost->postSliceFiles (files);
    mHost->postGuiMessage (kGuiMessageRexImported, { result });
    mHost->postGuiMessage (kGuiMessageTrackChanged, { 16 });
}

//==============================================================================
void assignDrumMapNotesToPads (MidiFileHandlerHost& host, int model, bool enabled)
{
    KorvaneMidiManagerInterface* midi = host.getMidiManager();
    // Without a manager or when not enabled, the existing mappings stay untouched.
    if (! enabled || midi == nullptr)
        return;
    // Indexed by pad below without a size check, so the list must hold at least kPads notes.
    const auto notes = MidiPatternFile::padNotesForModel (model);
    for (int pad = 0; pad < MidiPatternFile::kPads; ++pad)
        midi->mapNote (notes[static_cast<size_t> (pad)], QMXMidiFileHandler::kParamFirstPadTrigger + pad);
    // Eight blocks of 16 give each controller 0..127 one parameter. For i = 3, controller 3 drives
    // parameter 42 and controller 115 drives 322. The id ranges are not contiguous, so the blocks
    // cannot be folded into one offset.
    for (int i = 0; i < 16; ++i)
    {
        midi->mapController (i, 39 + i);
        midi->mapController (16 + i, 57 + i);
        midi->mapController (32 + i, 143 + i);
        midi->mapController (48 + i, 159 + i);
        midi->mapController (64 + i, 175 + i);
        midi->mapController (80 + i, 287 + i);
        midi->mapController (96 + i, 303 + i);
        midi->mapController (112 + i, 319 + i);
    }
}

juce::File QMXMidiFileJobs::exportPattern (MidiFileHandlerHost& host, QMXPatternRecallInfoReader* memory,
                                          const juce::String& path, const juce::String& baseName, int bank, int pattern,
                                          juce::String* problem)
{
    // A named handler, because the problem text has to be read from it after the export.
    QMXMidiFileHandler handler (&host, memory);
    auto written = handler.exportPatternToMidiFile (path, baseName, bank, pattern);
    // Set on success as well, where it becomes empty, so a caller's older text does not linger.
    if (problem != nullptr)
        *problem = handler.getLastExportProblem();
    return written;
}

juce::File QMXMidiFileJobs::exportTrack (MidiFileHandlerHost& host, QMXPatternRecallInfoReader* memory,
                                        const juce::String& path, const juce::String& baseName, int track, int bank,
                                        int pattern)
{
    // The reason for a failure goes with the temporary handler; the caller sees just an empty
    // File.
    return QMXMidiFileHandler (&host, memory).exportTrackToMidiFile (path, baseName, track, bank, pattern);
}

bool QMXMidiFileJobs::importMidiFile (MidiFileHandlerHost& host, QMXPatternRecallInfoReader* memory,
                                     const juce::String& path)
{
    // The import's problem text is lost with the handler; the caller has the bool, and the views
    // the posted message.
    return QMXMidiFileHandler (&host, memory).importMidiFile (path);
}

void QMXMidiFileJobs::importRexFile (MidiFileHandlerHost& host, QMXPatternRecallInfoReader* memory,
                                    const juce::String& path)
{
    QMXMidiFileHandler (&host, memory).importRexFile (path);
}

void QMXMidiFileJobs::assignPadNotes (MidiFileHandlerHost& host, int model)
{
    assignDrumMapNotesToPads (host, model, true);
}

} // namespace KORVANE_TAVIK_LOWBREL
