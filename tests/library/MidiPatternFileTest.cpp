/*
 * Drives export and import of patterns as MIDI files through handler objects over an in-memory
 * pattern store, and checks ticks, bytes, stored steps and posted host messages. Export tests fill
 * steps, have a file made and read it back with a reader other than the handler's own, so a
 * mistake shared by export and import cannot hide. Import tests build bytes, hand them to the
 * handler and scan the store. The round-trip tests join both halves and clear the store in
 * between, so nothing left over can pass for imported data.
 */
#include "library/MidiFileTestSupport.h"
#include "library/SmfTestReader.h"

#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "library/KorvaneFindFolder.h"
#include "library/MidiPatternFile.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace KORVANE_TAVIK_LOWBREL::testing;

namespace
{
// Each test gets a fresh store, MIDI manager, recording host and folder. The handlers work on
// these members through pointers, so a test prepares and inspects the members directly.
class MidiPatternFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The folder variables are set before the instance is created, so whatever it reads at
        // creation already points below root and not at the user's own folders.
        root.createDirectory();
        ::setenv ("QMX_SETTINGS_DIR", root.getChildFile ("settings").getFullPathName().toRawUTF8(), 1);
        ::setenv ("QMX_TEMP_DIR", root.getChildFile ("temp").getFullPathName().toRawUTF8(), 1);
        KorvaneFindFolder::createInstance();
        // These two values match the bank and pattern constants below. An export given -1 for
        // both, and an import, work on the slot they select, which is where the checks look.
        host.parameters[2555] = 1.0f;
        host.parameters[2556] = 2.0f;
        host.midi = &midi;
    }
    void TearDown() override
    {
        KorvaneFindFolder::deleteInstance();
        root.deleteRecursively();
    }

    // Each call makes a new handler over the same host and store. What a handler remembers itself,
    // such as its last problem or import result, is gone with it, so tests that ask for those keep
    // one in a variable.
    QMXMidiFileHandler handler() { return QMXMidiFileHandler (&host, &memory); }

    /** The exported file through the framework's reader: ours is not asked. */
    juce::MidiFile readBack (const juce::File& file)
    {
        juce::MidiFile midiFile;
        juce::FileInputStream in (file);
        EXPECT_TRUE (in.openedOk());
        // The false turns off the reader's own insertion of matching note-offs, so the messages
        // seen are those the file holds.
        EXPECT_TRUE (midiFile.readFrom (in, false));
        return midiFile;
    }

    // Takes the first track alone, which is enough because an export has one track. Time stamps
    // are still ticks here, held as doubles, so they are rounded to compare as integers.
    std::vector<std::pair<int, juce::MidiMessage>> eventsOf (const juce::MidiFile& midiFile)
    {
        std::vector<std::pair<int, juce::MidiMessage>> events;
        for (auto* holder : *midiFile.getTrack (0))
            events.emplace_back (juce::roundToInt (holder->message.getTimeStamp()), holder->message);
        return events;
    }

    // The drum map model goes into parameter 2412 before the handler runs. The bytes replace the
    // same in.mid on every call, so a case cannot read the file of an earlier one.
    bool import (const std::vector<uint8_t>& bytes, int model = 0)
    {
        host.parameters[2412] = static_cast<float> (model);
        return handler().importMidiFile (writeBytes (root.getChildFile ("in.mid"), bytes).getFullPathName());
    }

    // This picks an unused name; SetUp makes it a directory and TearDown removes it with all that
    // the test wrote.
    juce::File root { juce::File::createTempFile ("qmx-midifile") };
    QMXPatternRecallInfoReader memory;
    KorvaneMidiManager midi;
    RecordingFileHost host;
    // Zero-based: file names show this slot as B3.
    const int bank = 1, pattern = 2;
};

//==============================================================================
TEST_F (MidiPatternFileTest, ExportPutsTrigsAtTheirTicksWithFineShiftAndEndsThemAStepLater)
{
    // At 480 ticks a beat a 16th step is 120 ticks, so step 4 starts at tick 480. Fine position
    // 128 is exactly on the step; 255 is the latest, 127/255 of a step after it.
    memory.setStepTrig (bank, pattern, 4, 0, 100);
    memory.setStepPosition (bank, pattern, 4, 0, 128);
    memory.setStepTrig (bank, pattern, 4, 3, 127);
    memory.setStepPosition (bank, pattern, 4, 3, 255);
    const juce::File file = handler().exportPatternToMidiFile (root.getChildFile ("out.mid").getFullPathName(), "x", -1, -1);

    juce::MemoryBlock raw;
    ASSERT_TRUE (file.loadFileAsData (raw));
    ASSERT_GE (raw.getSize(), 14u);
    // Header numbers are big-endian: bytes 8 and 9 hold the format, 10 and 11 the track count, so
    // the low bytes are at 9 and 11.
    EXPECT_EQ (static_cast<uint8_t> (raw[9]), 1) << "format 1";
    EXPECT_EQ (static_cast<uint8_t> (raw[11]), 1) << "one track";

    const auto midiFile = readBack (file);
    EXPECT_EQ (midiFile.getTimeFormat(), 480);
    ASSERT_EQ (midiFile.getNumTracks(), 1);
    const auto events = eventsOf (midiFile);
    std::vector<std::tuple<int, int, int, bool>> notes;   // tick, note, velocity, on
    bool signature = false;
    for (const auto& [tick, message] : events)
    {
        if (message.isTimeSignatureMetaEvent())
        {
            // The whole event is compared, type and length included: 4 over 2 to the power 2, 24
            // clocks per click and 8 32nds per quarter note.
            signature = tick == 0 && message.getRawDataSize() == 7
                        && std::vector<uint8_t> (message.getRawData(), message.getRawData() + 7)
                               == std::vector<uint8_t> { 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08 };
        }
        if (message.isNoteOnOrOff())
        {
            // The framework counts channels from 1, so this is 9 in the status byte.
            EXPECT_EQ (message.getChannel(), 10);
            notes.emplace_back (tick, message.getNoteNumber(), message.getVelocity(), message.isNoteOn());
        }
    }
    EXPECT_TRUE (signature);
    // 127/255 of a 120-tick step late is 59.76 ticks: 59, as 60 would be half a step.
    const std::vector<std::tuple<int, int, int, bool>> expected {
        { 480, 60, 100, true }, { 539, 63, 127, true }, { 600, 60, 0, false }, { 659, 63, 0, false } };
    // The note number is 60 plus the track. Each note-off lies one whole step after its own
    // shifted note-on: 480 to 600 and 539 to 659.
    EXPECT_EQ (notes, expected);
}

TEST_F (MidiPatternFileTest, AnExportThatCannotBeWrittenReturnsNoFileAndSaysWhy)
{
    // One handler serves both writes, so the second half also shows that a success clears the
    // problem left by the failure.
    auto exporter = handler();
    // The parent folder is never made. The export has to report that and must not create the
    // folder to get the file written.
    const auto target = root.getChildFile ("no folder").getChildFile ("e.mid");
    EXPECT_EQ (exporter.writePatternToMidiFile (bank, pattern, -1, target.getFullPathName()), juce::File());
    EXPECT_TRUE (exporter.getLastExportProblem().contains ("No such file or directory"))
        << exporter.getLastExportProblem();
    EXPECT_FALSE (target.exists());

    const auto written = root.getChildFile ("e.mid");
    EXPECT_EQ (exporter.writePatternToMidiFile (bank, pattern, -1, written.getFullPathName()), written);
    EXPECT_TRUE (exporter.getLastExportProblem().isEmpty());
}

TEST_F (MidiPatternFileTest, ExportOfAnEmptyPatternHoldsTempoSignatureAndLengthButNoNotes)
{
    const juce::File file = handler().writePatternToMidiFile (bank, pattern, -1, root.getChildFile ("e.mid").getFullPathName());
    juce::MemoryBlock raw;
    ASSERT_TRUE (file.loadFileAsData (raw));
    const auto smf = readSmfForTest (std::vector<uint8_t> (static_cast<const uint8_t*> (raw.getData()),
                                                           static_cast<const uint8_t*> (raw.getData()) + raw.getSize()));
    ASSERT_EQ (smf.tracks.size(), 1u);
    // Status 0xFF marks meta events, so a note or controller of any channel would fail here.
    for (const auto& event : smf.tracks[0].events)
        EXPECT_EQ (event.status, 0xFF) << "only meta events";
    EXPECT_EQ (smf.tracks[0].endOfTrackTick, 1920) << "16 steps of 16ths: one 4/4 bar";
}

/** The exported file through the standard's reader of the tests. */
SmfTestFile readExport (const juce::File& file)
{
    juce::MemoryBlock raw;
    EXPECT_TRUE (file.loadFileAsData (raw));
    // The block's data is untyped, so it is viewed as bytes before being copied into the vector
    // the reader takes.
    const auto* data = static_cast<const uint8_t*> (raw.getData());
    return readSmfForTest (std::vector<uint8_t> (data, data + raw.getSize()));
}

TEST_F (MidiPatternFileTest, ExportWritesTheProjectTempoThePatternsSignatureAndEndsAtThePatternsEnd)
{
    struct Case
    {
        const char* name;
        int resolution, length, numerator, denominator;
        float shownTempo, tempoValue;
        uint32_t microseconds;
        int64_t endTick;
        std::vector<uint8_t> signature;
    };
    // End ticks are steps times ticks per step: 12 times 120 is 1440, and 24 steps of 32nds at 60
    // ticks are 1440 too. In the 3/4 row the shown tempo is 0, which leaves parameter 1 as the one
    // tempo set. The stored 0/3 must come out as 4/4 and not as bytes with a zero numerator.
    const std::vector<Case> cases {
        // 16 steps of 16ths is 4 quarters, not 3.75 to the last note-off.
        { "92 BPM shown, 4/4 16ths", 5, 16, 4, 4, 92.0f, 0.0f, 652174, 1920, { 4, 2, 24, 8 } },
        { "3/4 in 12 steps", 5, 12, 3, 4, 0.0f, 0.37931f, 500000, 1440, { 3, 2, 24, 8 } },
        { "32nds, 6/8", 7, 24, 6, 8, 140.0f, 0.0f, 428571, 1440, { 6, 3, 24, 8 } },
        { "stored signature no MIDI file can hold: 4/4", 5, 16, 0, 3, 120.0f, 0.0f, 500000, 1920, { 4, 2, 24, 8 } },
    };
    for (const auto& c : cases)
    {
        // All rows use one slot, so the steps of the row before would otherwise add notes and
        // break the count of 4.
        memory.clearPattern (bank, pattern, true);
        memory.setPatternResolution (bank, pattern, c.resolution);
        memory.setPatternLength (bank, pattern, c.length);
        memory.setTimeSignature (bank, pattern, c.numerator, c.denominator);
        memory.setStepTrig (bank, pattern, c.length - 1, 0, 100);
        // In the first row the step starts at 1800 and 72/255 of 120 ticks adds about 33, so a
        // full-length note would end near 1953. The file ends at 1920, so the note-off has to be
        // pulled in.
        memory.setStepPosition (bank, pattern, c.length - 1, 0, 200);   // late on the last step
        memory.setStepTrig (bank, pattern, 0, 1, 90);
        host.parameters[3249] = c.shownTempo;
        host.parameters[1] = c.tempoValue;
        const auto smf = readExport (handler().writePatternToMidiFile (bank, pattern, -1,
                                                                       root.getChildFile ("t.mid").getFullPathName()));
        EXPECT_EQ (smf.division, 480) << c.name;
        // One microsecond of slack leaves the rounding open: 60000000 / 92 is 652173.9.
        EXPECT_NEAR (static_cast<double> (smf.firstTempo()), c.microseconds, 1.0) << c.name;
        EXPECT_EQ (smf.lastEndOfTrack(), c.endTick) << c.name;
        std::vector<uint8_t> signature;
        int notes = 0;
        for (const auto& event : smf.tracks.at (0).events)
        {
            if (event.isMeta (0x58))
            {
                EXPECT_EQ (event.tick, 0) << c.name;
                signature = event.data;
            }
            if (event.isNoteOn() || event.isNoteOff())
            {
                ++notes;
                EXPECT_LE (event.tick, c.endTick) << c.name << ": a note-off past the loop's end";
            }
        }
        EXPECT_EQ (signature, c.signature) << c.name;
        // Two trigs, each with a note-on and a note-off.
        EXPECT_EQ (notes, 4) << c.name;
    }
}

TEST_F (MidiPatternFileTest, MappedLanesGiveControllersAtSubStepsAndUnmappedLanesNone)
{
    // Track 2: cutoff lane (parameter 193) and insert effect 2's last lane (527 + 24 + 11).
    midi.mapController (20, 193);
    // Controller 21 is tied to parameter 562, which is lane 35 of track 2.
    midi.mapController (21, 562);
    const int track = 2, step = 3;
    // Sub-steps 0 and 2 of this lane get values while 1 and 3 stay unset. The expected list has no
    // controller for the unset ones, so gaps must not be filled with a repeated value.
    memory.setLaneValue (bank, pattern, track, step, kLaneCutoff, 0, 0.5f);
    memory.updateStepLaneMask (bank, pattern, track, step, 1ull << kLaneCutoff, 0.5f);
    memory.setLaneValue (bank, pattern, track, step, kLaneCutoff, 2, 1.0f);
    memory.setLaneValue (bank, pattern, track, step, 35, 3, 0.25f);
    // The mask has one bit per lane and lane 35 lies beyond 32 bits, so the shifted 1 has to be a
    // 64-bit value.
    memory.updateStepLaneMask (bank, pattern, track, step, 1ull << 35, 0.25f);
    memory.setLaneValue (bank, pattern, track, step, kLaneVolume, 0, 0.7f);   // volume: not mapped
    memory.updateStepLaneMask (bank, pattern, track, step, 1ull << kLaneVolume, 0.7f);

    const auto events = eventsOf (readBack (handler().exportTrackToMidiFile (root.getChildFile ("cc").getFullPathName(),
                                                                             "x", track, -1, -1)));
    std::vector<std::tuple<int, int, int>> controllers;
    for (const auto& [tick, message] : events)
        if (message.isController())
        {
            EXPECT_EQ (message.getChannel(), 10);
            controllers.emplace_back (tick, message.getControllerNumber(), message.getControllerValue());
        }
    // Step 3 starts at tick 360 and a sub-step is a quarter of 120 ticks, so sub-step 2 is at 420
    // and sub-step 3 at 450. Values are scaled by 127 and cut off, not rounded: 0.5 gives 63.5 and
    // so 63, 0.25 gives 31.75 and so 31.
    const std::vector<std::tuple<int, int, int>> expected { { 360, 20, 63 }, { 420, 20, 127 }, { 450, 21, 31 } };
    EXPECT_EQ (controllers, expected);
}

TEST_F (MidiPatternFileTest, ExportTargetsFollowTheNamingRules)
{
    const juce::File temp = KorvaneFindFolder::getInstance()->getTempFolder();
    struct Case
    {
        juce::File written;
        juce::File expected;
    };
    // The exports run while this array is filled, so all files are written before the loop looks
    // for them. A given path gains .mid unless it already ends so. An empty path means a name in
    // the temp folder, built from the project name, a bank letter, the pattern number from 1 and,
    // for a track, T and its number from 1: bank 3, pattern 15, track 4 give D16_T5. With -1 for
    // both the current slot is used, so two rows share one file.
    const Case cases[] = {
        { handler().exportPatternToMidiFile (root.getChildFile ("pattern.txt").getFullPathName(), "Beat", 0, 0),
          root.getChildFile ("pattern.txt.mid") },
        { handler().exportPatternToMidiFile (root.getChildFile ("kept.mid").getFullPathName(), "Beat", 0, 0),
          root.getChildFile ("kept.mid") },
        { handler().exportPatternToMidiFile ({}, "Beat", 1, 2), temp.getChildFile ("Beat_B3.mid") },
        { handler().exportPatternToMidiFile ({}, "Beat", -1, -1), temp.getChildFile ("Beat_B3.mid") },
        { handler().exportTrackToMidiFile ({}, "Beat", 4, 3, 15), temp.getChildFile ("Beat_D16_T5.mid") },
        // A name from a project never leads out of the folder.
        { handler().exportPatternToMidiFile ({}, "../up", 0, 0), temp.getChildFile (".._up_A1.mid") },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (c.written.getFullPathName(), c.expected.getFullPathName());
        EXPECT_TRUE (c.expected.existsAsFile()) << c.expected.getFullPathName();
    }
}

TEST_F (MidiPatternFileTest, ExportReplacesAnExistingFile)
{
    const juce::File target = root.getChildFile ("old.mid");
    target.replaceWithText ("not a midi file at all, and longer than the new one will be............");
    memory.setStepTrig (bank, pattern, 0, 0, 90);
    handler().exportPatternToMidiFile (target.getFullPathName(), "x", -1, -1);
    // Reading the target as MIDI shows the old text is gone from its start, as the header would
    // not parse otherwise.
    const auto events = eventsOf (readBack (target));
    EXPECT_TRUE (std::any_of (events.begin(), events.end(), [] (const auto& e) { return e.second.isNoteOn(); }));
}

//==============================================================================
TEST_F (MidiPatternFileTest, ImportOfOneBarOfSixteenthsFillsFourPadsOnTheGrid)
{
    // Four notes per beat, 120 ticks apart, climb from 60 to 63 and start over at each beat, so
    // pad 0 gets steps 0, 4, 8 and 12, pad 1 gets 1, 5, 9 and 13, and so on.
    SmfTrackBuilder track;
    track.timeSignature (0, 4, 2);
    for (int beat = 0; beat < 4; ++beat)
        for (int i = 0; i < 4; ++i)
            track.note (beat * 480 + i * 120, 60 + i, 60);
    // The last note ends at tick 1860; the explicit end makes the track a full bar.
    track.endTick = 1920;
    ASSERT_TRUE (import (buildSmf ({ track })));

    EXPECT_EQ (memory.getPatternResolution (bank, pattern), 5);
    EXPECT_EQ (memory.getPatternLength (bank, pattern), 16);
    // The scan covers all 16 pads and 64 steps, beyond the length of 16 as well, so a stray trig
    // outside the loop is caught.
    for (int pad = 0; pad < 16; ++pad)
        for (int step = 0; step < 64; ++step)
        {
            const bool trig = pad < 4 && step < 16 && step % 4 == pad;
            EXPECT_EQ (memory.getStepTrig (bank, pattern, step, pad) != 0, trig) << pad << " " << step;
            if (trig)
            {
                EXPECT_EQ (memory.getStepPosition (bank, pattern, step, pad), 128);
            }
        }
    // The first message, id 18, holds the drum map model, numerator, denominator and number of
    // bars. The 16 in the second is not the pattern's length: a failed import posts it too while
    // the length stays 12.
    ASSERT_EQ (host.posted.size(), 2u);
    EXPECT_EQ (host.posted[0].id, 18);
    EXPECT_EQ (host.posted[0].ints, (std::vector<int> { 0, 4, 4, 1 }));
    EXPECT_EQ (host.posted[1].id, 0);
    EXPECT_EQ (host.posted[1].ints, std::vector<int> { 16 });
}

TEST_F (MidiPatternFileTest, ImportGuessesResolutionLengthAndBars)
{
    struct Case
    {
        const char* name;
        std::vector<SmfTrackBuilder> tracks;
        int resolution, length;
        std::vector<int> message;   // model, numerator, denominator, bars
    };
    SmfTrackBuilder threeFour;
    threeFour.timeSignature (0, 3, 2);
    // Quarter notes on beats 0 to 6, spread over three pads. No end tick is set, so the track
    // closes at its last event.
    for (int beat = 0; beat < 7; ++beat)
        threeFour.note (beat * 480, 60 + beat % 3, 100);
    // Length follows the last event of whatever kind, here a controller at 3600 / 480 = 7.5 beats.
    // That is 2.5 bars of 3/4, rounded up to 3 bars, or 9 beats of 4 steps: 36.
    threeFour.add (3600, { 0xB9, 7, 100 });   // the last event, 7.5 beats in

    SmfTrackBuilder signatureOnly;
    signatureOnly.timeSignature (0, 4, 2);
    SmfTrackBuilder notesOnly;
    notesOnly.note (0, 60, 100).note (480, 61, 100);

    // The second row fails if the signature is looked for just in the track that has the notes.
    // The third still gets a 4/4 bar of 16 steps, but its message holds zeros, so a missing
    // signature is told apart from a written 4/4.
    const std::vector<Case> cases {
        { "3/4 over 7.5 beats", { threeFour }, 5, 36, { 0, 3, 4, 3 } },
        { "signature in a track of its own", { signatureOnly, notesOnly }, 5, 16, { 0, 4, 4, 1 } },
        { "no signature: one 4/4 bar", { notesOnly }, 5, 16, { 0, 0, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        // The host appends, so without this index 0 would still be the first row's message.
        host.posted.clear();
        ASSERT_TRUE (import (buildSmf (c.tracks))) << c.name;
        EXPECT_EQ (memory.getPatternResolution (bank, pattern), c.resolution) << c.name;
        EXPECT_EQ (memory.getPatternLength (bank, pattern), c.length) << c.name;
        ASSERT_FALSE (host.posted.empty());
        EXPECT_EQ (host.posted[0].ints, c.message) << c.name;
    }
}

TEST_F (MidiPatternFileTest, ImportPlacesNotesOnPadsByDrumMapAndKeepsTheOffsetFromTheStep)
{
    struct Case
    {
        const char* name;
        int model;
        std::vector<std::pair<int, int>> notes;          // tick, note
        std::vector<std::tuple<int, int, int>> trigs;    // pad, step, fine
    };
    // A quarter step late is 30 of 120 ticks: 128 + 0.25 * 255 is 191.75, stored as 192. Tick 90
    // is nearer to step 1, 30 ticks early: 128 - 63.75 is 64.25, stored as 64. Tick 1919 rounds to
    // step 16, which a pattern of steps 0 to 15 does not have, so that note is dropped and not
    // wrapped round to step 0.
    const std::vector<Case> cases {
        { "General Midi 36 then 35", 1, { { 0, 36 }, { 120, 35 } }, { { 0, 0, 128 }, { 5, 1, 128 } } },
        { "Tavik 76 outside the range", 0, { { 0, 76 } }, { { 5, 0, 128 } } },
        // A quarter step early is (64 - 128) / 255 of a step, the export's own formula.
        { "Tavik quarter step late, three quarters late", 0, { { 30, 60 }, { 90, 61 } }, { { 0, 0, 192 }, { 1, 1, 64 } } },
        { "rounds to the step after the last", 0, { { 0, 60 }, { 1919, 61 } }, { { 0, 0, 128 } } },
        { "Addictive 42 onto pad 10", 2, { { 0, 42 } }, { { 9, 0, 128 } } },
    };
    for (const auto& c : cases)
    {
        SmfTrackBuilder track;
        track.timeSignature (0, 4, 2);
        // Note-ons alone are written, with no note-offs, so a trig has to come from the note-on by
        // itself.
        for (const auto& [tick, note] : c.notes)
            track.add (tick, { 0x99, static_cast<uint8_t> (note), 100 });
        track.endTick = 1920;
        ASSERT_TRUE (import (buildSmf ({ track }), c.model)) << c.name;
        std::vector<std::tuple<int, int, int>> trigs;
        // Pads are the outer loop, so the expected trigs must be listed by pad first and then by
        // step.
        for (int pad = 0; pad < 16; ++pad)
            for (int step = 0; step < 64; ++step)
                if (memory.getStepTrig (bank, pattern, step, pad) != 0)
                    trigs.emplace_back (pad, step, memory.getStepPosition (bank, pattern, step, pad));
        EXPECT_EQ (trigs, c.trigs) << c.name;
    }
}

TEST_F (MidiPatternFileTest, UnreadableFilesFailWithMessageEighteenAndLeaveThePatternAlone)
{
    SmfTrackBuilder track;
    track.note (0, 60, 100);
    // A division with its top bit set counts ticks per video frame and not per quarter note, so
    // the file has no beats to place notes by.
    std::vector<uint8_t> smpte = buildSmf ({ track }, 0xE728);
    std::vector<uint8_t> zeroTicks = buildSmf ({ track }, 0);
    std::vector<uint8_t> cutHeader = buildSmf ({ track });
    // The header chunk is 14 bytes long; 10 end it after the format and before the track count.
    cutHeader.resize (10);
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases {
        { "SMPTE", smpte }, { "0 ticks per quarter note", zeroTicks }, { "cut header", cutHeader },
        { "not MIDI", { 'R', 'I', 'F', 'F', 0, 0, 0, 0 } }, { "empty", {} },
    };
    for (const auto& [name, bytes] : cases)
    {
        // The pattern gets a length, a pad and a velocity that no import of these bytes would
        // give, so any touch by a failed import shows.
        memory.clearPattern (bank, pattern, true);
        memory.setPatternLength (bank, pattern, 12);
        memory.setStepTrig (bank, pattern, 7, 9, 99);
        host.posted.clear();
        EXPECT_FALSE (import (bytes)) << name;
        EXPECT_EQ (memory.getPatternLength (bank, pattern), 12) << name;
        EXPECT_EQ (memory.getStepTrig (bank, pattern, 7, 9), 99) << name;
        ASSERT_EQ (host.posted.size(), 2u) << name;
        EXPECT_EQ (host.posted[0].id, 18);
        // Failure is told by -1 in the place of the model, with the other three numbers at 0.
        EXPECT_EQ (host.posted[0].ints, (std::vector<int> { -1, 0, 0, 0 })) << name;
        EXPECT_EQ (host.posted[1].ints, std::vector<int> { 16 });
    }
    host.posted.clear();
    // This file is never written, so opening it fails, which has to be reported like unreadable
    // bytes.
    EXPECT_FALSE (handler().importMidiFile (root.getChildFile ("missing.mid").getFullPathName()));
    ASSERT_FALSE (host.posted.empty());
    EXPECT_EQ (host.posted[0].ints[0], -1);
}

TEST_F (MidiPatternFileTest, ExportThenImportGivesThePatternBack)
{
    struct Trig
    {
        int track, step, velocity, fine;
    };
    struct Case
    {
        const char* name;
        int resolution, length, numerator, denominator;
        std::vector<Trig> trigs;
    };
    // The resolutions mean 4, 8, 3 and 16 steps per beat. Twelve 32nds are 1.5 beats, half a bar
    // of 3/4, so a length guessed in whole bars would be wrong. The 21 triplet steps are 7 beats,
    // two bars of 7/8. Fine positions 1 and 255 are the far ends, which must not slip to the
    // neighbouring step.
    const std::vector<Case> cases {
        { "one 4/4 bar of 16ths", 5, 16, 4, 4, { { 0, 0, 80, 128 }, { 3, 5, 127, 128 }, { 15, 15, 1, 128 }, { 7, 9, 64, 128 } } },
        // Not a whole bar, a grid the notes would not need, played off the grid both ways.
        { "12 steps of 32nds in 3/4 off the grid", 7, 12, 3, 4,
          { { 0, 0, 100, 128 }, { 1, 2, 90, 200 }, { 2, 4, 70, 20 }, { 4, 11, 110, 255 }, { 5, 7, 60, 1 }, { 5, 8, 61, 129 } } },
        { "8th triplets, 7/8", 4, 21, 7, 8, { { 9, 0, 100, 128 }, { 10, 20, 100, 60 }, { 11, 10, 40, 180 } } },
        { "64 steps at 16 per beat", 9, 64, 4, 4, { { 0, 63, 100, 128 }, { 14, 31, 100, 250 }, { 2, 0, 30, 128 } } },
    };
    for (const auto& c : cases)
    {
        memory.clearPattern (bank, pattern, true);
        memory.setPatternResolution (bank, pattern, c.resolution);
        memory.setPatternLength (bank, pattern, c.length);
        memory.setTimeSignature (bank, pattern, c.numerator, c.denominator);
        for (const auto& t : c.trigs)
        {
            memory.setStepTrig (bank, pattern, t.step, t.track, t.velocity);
            memory.setStepPosition (bank, pattern, t.step, t.track, t.fine);
        }
        const juce::File file = handler().exportPatternToMidiFile (root.getChildFile ("round").getFullPathName(), "x", -1, -1);
        // Cleared after the export and before the import, so every value checked below has to come
        // from the file.
        memory.clearPattern (bank, pattern, true);
        // The drum map chosen for other files does not move our own notes.
        host.parameters[2412] = 1.0f;
        ASSERT_TRUE (handler().importMidiFile (file.getFullPathName())) << c.name;
        EXPECT_EQ (memory.getPatternResolution (bank, pattern), c.resolution) << c.name;
        EXPECT_EQ (memory.getPatternLength (bank, pattern), c.length) << c.name;
        int numerator = 0, denominator = 0;
        memory.getTimeSignature (bank, pattern, numerator, denominator);
        EXPECT_EQ (std::make_pair (numerator, denominator), std::make_pair (c.numerator, c.denominator)) << c.name;
        int trigs = 0;
        for (int track = 0; track < 16; ++track)
            for (int step = 0; step < 64; ++step)
                trigs += memory.getStepTrig (bank, pattern, step, track) != 0 ? 1 : 0;
        // The count catches extra trigs; the loop below then checks those that should be there.
        EXPECT_EQ (trigs, static_cast<int> (c.trigs.size())) << c.name;
        for (const auto& t : c.trigs)
        {
            EXPECT_EQ (memory.getStepTrig (bank, pattern, t.step, t.track), t.velocity) << c.name << " track " << t.track;
            // The file holds whole ticks (480 a beat): the fine position comes back within one.
            const double finePerTick = 255.0 * static_cast<double> (QMXPatternRecallInfoReader::getResolutionStepsPerQuarter (c.resolution)) / 480.0;
            // At 4 steps a beat one tick is 255 * 4 / 480 = 2.125 fine units, at 16 steps it is
            // 8.5. The extra half allows for rounding to a whole fine position.
            EXPECT_NEAR (memory.getStepPosition (bank, pattern, t.step, t.track), t.fine, finePerTick + 0.5)
                << c.name << " track " << t.track;
        }
    }
}

TEST_F (MidiPatternFileTest, ExportThenImportKeepsAccentsRepeatsAndEveryLaneAsStoredInAFileOthersRead)
{
    struct Step
    {
        int track, step, velocity, accent, repeat;
        std::vector<std::tuple<int, int, float>> lanes;   // lane, sub-step, value
    };
    struct Case
    {
        const char* name;
        int resolution, length, exportedTrack;   // -1: the whole pattern
        std::vector<Step> steps;
    };
    // The first row has steps with no trig that hold just an accent or lane values, so a step
    // cannot be skipped because its velocity is 0. In the last row tracks 5 and 6 hold the same
    // data and track 5 alone is exported, so data leaking from the neighbour would show.
    const std::vector<Case> cases {
        { "a 4/4 bar of 16ths", 5, 16, -1,
          { { 0, 0, 100, 1, 0, { { kLaneCutoff, 0, 0.25f }, { kLaneCutoff, 2, 1.0f } } },
            { 2, 3, 0, 1, 0, {} },                                  // an accent without a trig
            { 3, 4, 90, 0, 3, { { kLanePan, 1, 0.0f } } },          // a repeat, a lane at 0
            { 7, 15, 0, 0, 0, { { 35, 3, 0.123456f }, { kLaneFirstFx1 + 4, 0, 0.999f } } },
            { 15, 9, 64, 255, 7, { { kLaneVolume, 0, 0.7f }, { kLaneVolume, 1, 0.6f }, { kLaneVolume, 2, 0.5f },
                                    { kLaneVolume, 3, 0.4f }, { kLaneFirstParam + 5, 0, 0.3f } } } } },
        { "every lane of the last step of 64 at 16 per beat", 9, 64, -1,
          { { 11, 63, 100, 1, 2, [] {
                  std::vector<std::tuple<int, int, float>> all;
                  // Each lane and sub-step gets a value of its own, so a swapped pair cannot go
                  // unnoticed; lane 35, sub-step 3 gives 143 / 143 = 1.
                  for (int lane = 0; lane < kLaneCount; ++lane)
                      for (int sub = 0; sub < kSubSteps; ++sub)
                          all.emplace_back (lane, sub, static_cast<float> (lane * 4 + sub) / 143.0f);
                  return all;
              }() } } },
        { "one track of the pattern", 4, 12, 5,
          { { 5, 1, 80, 1, 1, { { kLaneAux1Send, 0, 0.5f } } }, { 6, 1, 80, 1, 1, { { kLaneAux1Send, 0, 0.5f } } } } },
    };
    // Cutoff of track 0 mapped: its controllers still reach other programs.
    midi.mapController (20, 191);
    for (const auto& c : cases)
    {
        memory.clearPattern (bank, pattern, true);
        memory.setPatternResolution (bank, pattern, c.resolution);
        memory.setPatternLength (bank, pattern, c.length);
        for (const auto& s : c.steps)
        {
            memory.setStepTrig (bank, pattern, s.step, s.track, s.velocity);
            memory.setStepAccent (bank, pattern, s.step, s.track, s.accent);
            memory.setStepRepeat (bank, pattern, s.step, s.track, s.repeat);
            for (const auto& [lane, sub, value] : s.lanes)
            {
                memory.setLaneValue (bank, pattern, s.track, s.step, lane, sub, value);
                memory.updateStepLaneMask (bank, pattern, s.track, s.step, 1ull << lane, value);
            }
        }
        // This copy is the reference for the comparison, so it has to be taken before the store is
        // cleared for the import.
        QMXPatternRecallInfoReader exported;
        exported.copyFrom (memory);
        const juce::String path = root.getChildFile ("motion").getFullPathName();
        const juce::File file = c.exportedTrack < 0 ? handler().exportPatternToMidiFile (path, "x", -1, -1)
                                                    : handler().exportTrackToMidiFile (path, "x", c.exportedTrack, -1, -1);

        // A file as the standard has it: our data in sequencer-specific
        // events under the non-commercial identifier, the mapped lane still
        // as a controller.
        const auto smf = readExport (file);
        int stepEvents = 0, cutoffControllers = 0;
        for (const auto& event : smf.tracks.at (0).events)
        {
            // Sequencer-specific events, which other programs may skip. One is expected for each
            // step that holds something.
            if (event.isMeta (0x7F))
            {
                ++stepEvents;
                ASSERT_FALSE (event.data.empty()) << c.name;
                EXPECT_EQ (event.data[0], 0x7D) << c.name;
                // Strictly before the end, even for the last step of 64, so the data stays inside
                // the loop.
                EXPECT_LT (event.tick, smf.lastEndOfTrack()) << c.name;
            }
            // The mask drops the channel from the status byte; the first data byte of a controller
            // event is its number.
            if ((event.status & 0xF0) == 0xB0 && event.data.at (0) == 20)
                ++cutoffControllers;
        }
        // Steps without a trig count too, so the first row expects 5 events. Its two cutoff values
        // on track 0 give 2 controllers; the other rows have none on that track and expect 0.
        int expectedSteps = 0, expectedCutoffControllers = 0;
        for (const auto& s : c.steps)
            if (c.exportedTrack < 0 || s.track == c.exportedTrack)
            {
                ++expectedSteps;
                for (const auto& lane : s.lanes)
                    expectedCutoffControllers += s.track == 0 && std::get<0> (lane) == kLaneCutoff ? 1 : 0;
            }
        EXPECT_EQ (stepEvents, expectedSteps) << c.name;
        EXPECT_EQ (cutoffControllers, expectedCutoffControllers) << c.name;

        // Something else in the pattern first: the import replaces it.
        memory.clearPattern (bank, pattern, true);
        // These accents, repeats and pan values sit on all tracks. After a one-track import they
        // must be gone from the other 15 as well, as the import replaces the whole pattern.
        for (int track = 0; track < 16; ++track)
        {
            memory.setStepAccent (bank, pattern, 1, track, 1);
            memory.setStepRepeat (bank, pattern, 2, track, 4);
            memory.setLaneValue (bank, pattern, track, 3, kLanePan, 0, 0.5f);
            memory.updateStepLaneMask (bank, pattern, track, 3, 1ull << kLanePan, 0.5f);
        }
        ASSERT_TRUE (handler().importMidiFile (file.getFullPathName())) << c.name;

        for (int track = 0; track < 16; ++track)
        {
            // For a one-track file the remaining tracks are compared with empty values and not
            // with the reference, which still holds track 6.
            const bool kept = c.exportedTrack < 0 || track == c.exportedTrack;
            for (int step = 0; step < c.length; ++step)
            {
                const std::string at = std::string (c.name) + ", track " + std::to_string (track) + " step " + std::to_string (step);
                EXPECT_EQ (memory.getStepAccent (bank, pattern, step, track),
                           kept ? exported.getStepAccent (bank, pattern, step, track) : 0) << at;
                EXPECT_EQ (memory.getStepRepeat (bank, pattern, step, track),
                           kept ? exported.getStepRepeat (bank, pattern, step, track) : 0) << at;
                EXPECT_EQ (memory.getStepLaneMask (bank, pattern, track, step),
                           kept ? exported.getStepLaneMask (bank, pattern, track, step) : 0) << at;
                for (int lane = 0; lane < kLaneCount; ++lane)
                    for (int sub = 0; sub < kSubSteps; ++sub)
                        EXPECT_EQ (memory.getLaneValue (bank, pattern, track, step, lane, sub),
                                   kept ? exported.getLaneValue (bank, pattern, track, step, lane, sub) : kNoLaneValue)
                            << at << " lane " << lane << "." << sub;
            }
        }
    }
}

//==============================================================================
/** A groove as a DAW writes it: notes in beats, split over tracks. */
struct GrooveNote
{
    // In quarter notes from the start, turned into ticks later so that one groove can be written
    // at several divisions.
    double beat;
    int note;
    size_t track;   // 0 = the conductor's track
};

// A hat on every half beat, a kick on the first beat of each bar and a snare on the others, so 8
// beats give 24 notes. They are listed by instrument and not by time; buildSmf sorts them.
std::vector<GrooveNote> eighthGroove (int beats, int beatsPerBar)
{
    std::vector<GrooveNote> notes;
    for (int i = 0; i < beats * 2; ++i)
        notes.push_back ({ i * 0.5, 42, 1 });   // closed hat
    for (int b = 0; b < beats; ++b)
        notes.push_back ({ static_cast<double> (b), b % beatsPerBar == 0 ? 36 : 38, 1 });
    return notes;
}

TEST_F (MidiPatternFileTest, FilesAsDawsWriteThemImportEveryNoteOnAGridThatHoldsIt)
{
    struct Case
    {
        const char* name;
        int format, division;
        int numerator, denominatorPower;   // numerator 0: no time signature
        bool signatureInConductor;
        std::vector<GrooveNote> notes;
        // With 0 no end is set and the track closes at its last event.
        int barEndBeats;                   // where the DAW puts the end of track
        int resolution, length;
        std::vector<int> message;
    };
    // Thirds of a beat fall on no 16th, so the import has to choose 3 steps per beat: 12 steps for
    // the bar.
    std::vector<GrooveNote> triplets;
    for (int i = 0; i < 12; ++i)
        triplets.push_back ({ i / 3.0, 42, 1 });
    std::vector<GrooveNote> fill { { 0, 36, 1 }, { 2, 38, 1 } };
    // Eight notes in one beat need 8 steps per beat, so the bar becomes 32 steps. The roll is in a
    // track other than the kick's, so a grid chosen from the first notes track alone would be too
    // coarse.
    for (int i = 0; i < 8; ++i)
        fill.push_back ({ 3 + i / 8.0, 38, 2 });   // a snare roll of 32nds in the last beat, own track
    // The same groove with one instrument per track: the import has to merge them all. Its last
    // event is at 3.625 beats, which still makes one full bar.
    std::vector<GrooveNote> split = eighthGroove (4, 4);
    for (auto& n : split)
        n.track = n.note == 42 ? 1 : n.note == 36 ? 2 : 3;
    // As 16ths, 32 beats would need 128 steps. As 8ths they need 64, the most a pattern holds, and
    // lose no note.
    std::vector<GrooveNote> longEighths = eighthGroove (32, 4);   // 8 bars: 8ths hold it in 64 steps

    const std::vector<Case> cases {
        { "format 1, conductor first, 2 bars of 8ths, 96 ppq", 1, 96, 4, 2, true, eighthGroove (8, 4), 8, 5, 32, { 1, 4, 4, 2 } },
        { "format 1, conductor first, 2 bars of 8ths, 480 ppq", 1, 480, 4, 2, true, eighthGroove (8, 4), 8, 5, 32, { 1, 4, 4, 2 } },
        { "format 1, conductor first, 2 bars of 8ths, 960 ppq", 1, 960, 4, 2, true, eighthGroove (8, 4), 8, 5, 32, { 1, 4, 4, 2 } },
        { "3/4, 2 bars of 8ths", 1, 480, 3, 2, true, eighthGroove (6, 3), 6, 5, 24, { 1, 3, 4, 2 } },
        { "no time signature, 1 bar", 1, 480, 0, 0, false, eighthGroove (4, 4), 4, 5, 16, { 1, 0, 0, 0 } },
        { "format 0, 8th triplets", 0, 960, 4, 2, false, triplets, 4, 4, 12, { 1, 4, 4, 1 } },
        { "32nd roll in a track of its own", 1, 96, 4, 2, true, fill, 4, 7, 32, { 1, 4, 4, 1 } },
        { "kick, snare and hats each in a track", 1, 480, 4, 2, true, split, 0, 5, 16, { 1, 4, 4, 1 } },
        { "8 bars of 8ths", 1, 480, 4, 2, true, longEighths, 32, 3, 64, { 1, 4, 4, 8 } },
    };
    for (const auto& c : cases)
    {
        // The highest track index in use plus one; format 0 then folds everything into a single
        // track.
        size_t trackCount = 1;
        for (const auto& n : c.notes)
            trackCount = std::max (trackCount, n.track + 1);
        if (c.format == 0)
            trackCount = 1;
        std::vector<SmfTrackBuilder> tracks (trackCount);
        tracks[0].tempo (0, 92.0);
        if (c.numerator != 0)
            tracks[0].timeSignature (0, c.numerator, c.denominatorPower);
        // For the row without a signature the tempo moves to the last track, which also takes the
        // notes, and the first track stays empty. The swap comes before the notes are added, so
        // they are not moved along.
        if (c.format == 1 && ! c.signatureInConductor)
            std::swap (tracks[0], tracks[trackCount - 1]);
        for (const auto& n : c.notes)
        {
            const int tick = static_cast<int> (std::lround (n.beat * c.division));
            // Notes last an eighth of a beat, as long as the spacing of the roll, so a note-off
            // shares its tick with the next note-on. It was added first and the sort is stable, so
            // it stays first.
            tracks[c.format == 0 ? 0 : n.track].note (tick, n.note, c.division / 8, 100, 9);
        }
        // Just the last track reaches the bar's end; the others close at their own last event, so
        // the import has to take the longest.
        if (c.barEndBeats > 0)
            tracks.back().endTick = c.barEndBeats * c.division;
        host.posted.clear();
        ASSERT_TRUE (import (buildSmf (tracks, c.division, c.format), 1)) << c.name;
        EXPECT_EQ (memory.getPatternResolution (bank, pattern), c.resolution) << c.name;
        EXPECT_EQ (memory.getPatternLength (bank, pattern), c.length) << c.name;
        ASSERT_FALSE (host.posted.empty());
        EXPECT_EQ (host.posted[0].ints, c.message) << c.name;

        // General Midi: kick pad 1, snare pad 2, closed hat pad 3; every note on its step, on the grid.
        const double stepsPerBeat = QMXPatternRecallInfoReader::getResolutionStepsPerQuarter (c.resolution);
        int expected = 0, found = 0;
        for (const auto& n : c.notes)
        {
            const int pad = n.note == 36 ? 0 : n.note == 38 ? 1 : 2;
            const int step = static_cast<int> (std::lround (n.beat * stepsPerBeat));
            ++expected;
            // A note counts as found with its full velocity and fine position 128, so one that was
            // pushed to a nearby step or played off the grid is missed.
            if (memory.getStepTrig (bank, pattern, step, pad) == 100 && memory.getStepPosition (bank, pattern, step, pad) == 128)
                ++found;
        }
        int trigs = 0;
        for (int track = 0; track < 16; ++track)
            for (int step = 0; step < 64; ++step)
                trigs += memory.getStepTrig (bank, pattern, step, track) != 0 ? 1 : 0;
        EXPECT_EQ (found, expected) << c.name;
        // With as many trigs as notes and each note found, nothing was doubled and nothing landed
        // elsewhere.
        EXPECT_EQ (trigs, expected) << c.name;
    }
}

TEST_F (MidiPatternFileTest, NotesThatCannotFitAreCountedAndNamed)
{
    // 8 bars of 16ths: 128 steps of 16ths, and every coarser grid puts two on one step.
    SmfTrackBuilder track;
    track.timeSignature (0, 4, 2);
    // All notes are on one pad, so two in the same step cannot both be kept.
    for (int i = 0; i < 128; ++i)
        track.note (i * 120, 42, 60);
    // Set by hand, as the fixture's import helper would use up a temporary handler and the result
    // is asked for afterwards.
    host.parameters[2412] = 1.0f;
    auto h = handler();
    ASSERT_TRUE (h.importMidiFile (writeBytes (root.getChildFile ("long.mid"), buildSmf ({ track })).getFullPathName()));
    EXPECT_EQ (memory.getPatternLength (bank, pattern), 64);
    // The 64 steps take the first 64 notes; the 64 from the second half are counted as left out.
    EXPECT_EQ (h.getLastImportResult().notesNotPlaced, 64);
    EXPECT_TRUE (h.getLastImportProblem().contains ("64 notes of \"long.mid\" do not fit")) << h.getLastImportProblem();

    // A file that fits says nothing.
    SmfTrackBuilder bar;
    // Run on the same handler, so the count and the message of the import before have to be reset.
    // The tempo is stored as 652174 whole microseconds, which is not quite 92 BPM again.
    bar.tempo (0, 92.0).note (0, 36, 60).note (960, 38, 60);
    ASSERT_TRUE (h.importMidiFile (writeBytes (root.getChildFile ("bar.mid"), buildSmf ({ bar })).getFullPathName()));
    EXPECT_EQ (h.getLastImportResult().notesNotPlaced, 0);
    EXPECT_NEAR (h.getLastImportResult().beatsPerMinute, 92.0, 0.01);
    EXPECT_TRUE (h.getLastImportProblem().isEmpty());
}

TEST_F (MidiPatternFileTest, PadNotesForLivePlayingFollowTheModel)
{
    // Run before the enabled call: afterwards the targets would hold notes and -1 could no longer
    // show that nothing was assigned.
    assignDrumMapNotesToPads (host, 1, false);
    EXPECT_EQ (midi.getNoteForTarget (2463), -1) << "disabled: nothing assigned";

    assignDrumMapNotesToPads (host, 1, true);
    // In pad order. This is not the table for importing files: there note 36 goes to the first
    // pad, while here the first pad has 35.
    const std::vector<int> generalMidi { 35, 38, 42, 46, 43, 48, 41, 49, 39, 37, 51, 52, 60, 66, 58, 83 };
    for (int pad = 0; pad < 16; ++pad)
        EXPECT_EQ (midi.getNoteForTarget (2463 + pad), generalMidi[static_cast<size_t> (pad)]) << pad;
    EXPECT_EQ (midi.getControllerForParameter (39), 0);
    // The two parameters probed have the ends of the controller range, 0 and 127.
    EXPECT_EQ (midi.getControllerForParameter (319 + 15), 127);

    // Assigned over the General Midi notes without a reset, so the old note of each pad has to
    // give way: the first pad answers 60 and no longer 35.
    assignDrumMapNotesToPads (host, 0, true);
    for (int pad = 0; pad < 16; ++pad)
        EXPECT_EQ (midi.getNoteForTarget (2463 + pad), 60 + pad) << pad;

    // The position in this list is the model number used for import and in the calls above: 0, 1
    // and 2. The second list starts with Custom, so General Midi is 2 there and 1 here; an index
    // must not be carried from one to the other.
    EXPECT_EQ (QMXMidiFileHandler::getMidiImportMapNames(), juce::StringArray ({ "Tavik", "General Midi", "Addictive" }));
    EXPECT_EQ (QMXMidiFileHandler::getPadNoteMapNames(), juce::StringArray ({ "Custom", "Tavik", "General Midi" }));
}
} // namespace
