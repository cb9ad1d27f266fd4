#include "library/MidiFileTestSupport.h"

#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "library/KorvaneFindFolder.h"
#include "library/MidiPatternFile.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace KORVANE_TAVIK_LOWBREL::testing;

namespace
{
class MidiPatternFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root.createDirectory();
        ::setenv ("QMX_SETTINGS_DIR", root.getChildFile ("settings").getFullPathName().toRawUTF8(), 1);
        ::setenv ("QMX_TEMP_DIR", root.getChildFile ("temp").getFullPathName().toRawUTF8(), 1);
        KorvaneFindFolder::createInstance();
        host.parameters[2555] = 1.0f;
        host.parameters[2556] = 2.0f;
        host.midi = &midi;
    }
    void TearDown() override
    {
        KorvaneFindFolder::deleteInstance();
        root.deleteRecursively();
    }

    QMXMidiFileHandler handler() { return QMXMidiFileHandler (&host, &memory); }

    /** The exported file through the framework's reader: ours is not asked. */
    juce::MidiFile readBack (const juce::File& file)
    {
        juce::MidiFile midiFile;
        juce::FileInputStream in (file);
        EXPECT_TRUE (in.openedOk());
        EXPECT_TRUE (midiFile.readFrom (in, false));
        return midiFile;
    }

    std::vector<std::pair<int, juce::MidiMessage>> eventsOf (const juce::MidiFile& midiFile)
    {
        std::vector<std::pair<int, juce::MidiMessage>> events;
        for (auto* holder : *midiFile.getTrack (0))
            events.emplace_back (juce::roundToInt (holder->message.getTimeStamp()), holder->message);
        return events;
    }

    bool import (const std::vector<uint8_t>& bytes, int model = 0)
    {
        host.parameters[2412] = static_cast<float> (model);
        return handler().importMidiFile (writeBytes (root.getChildFile ("in.mid"), bytes).getFullPathName());
    }

    juce::File root { juce::File::createTempFile ("qmx-midifile") };
    QMXPatternRecallInfoReader memory;
    KorvaneMidiManager midi;
    RecordingFileHost host;
    const int bank = 1, pattern = 2;
};

//==============================================================================
TEST_F (MidiPatternFileTest, ExportPutsTrigsAtTheirTicksWithFineShiftAndEndsThemAStepLater)
{
    memory.setStepTrig (bank, pattern, 4, 0, 100);
    memory.setStepPosition (bank, pattern, 4, 0, 128);
    memory.setStepTrig (bank, pattern, 4, 3, 127);
    memory.setStepPosition (bank, pattern, 4, 3, 255);
    const juce::File file = handler().exportPatternToMidiFile (root.getChildFile ("out.mid").getFullPathName(), "x", -1, -1);

    juce::MemoryBlock raw;
    ASSERT_TRUE (file.loadFileAsData (raw));
    ASSERT_GE (raw.getSize(), 14u);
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
            signature = tick == 0 && message.getRawDataSize() == 7
                        && std::vector<uint8_t> (message.getRawData(), message.getRawData() + 7)
                               == std::vector<uint8_t> { 0xFF, 0x58, 0x04, 0x04, 0x02, 0x01, 0x60 };
        }
        if (message.isNoteOnOrOff())
        {
            EXPECT_EQ (message.getChannel(), 10);
            notes.emplace_back (tick, message.getNoteNumber(), message.getVelocity(), message.isNoteOn());
        }
    }
    EXPECT_TRUE (signature);
    // 127/255 of a 120-tick step late: 59.76 ticks.
    const std::vector<std::tuple<int, int, int, bool>> expected {
        { 480, 60, 100, true }, { 540, 63, 127, true }, { 600, 60, 0, false }, { 660, 63, 0, false } };
    EXPECT_EQ (notes, expected);
}

TEST_F (MidiPatternFileTest, ExportOfAnEmptyPatternHoldsOnlyTheTimeSignature)
{
    const auto events = eventsOf (readBack (handler().writePatternToMidiFile (bank, pattern, -1,
                                                                           root.getChildFile ("e.mid").getFullPathName())));
    int others = 0;
    for (const auto& [tick, message] : events)
        if (! message.isTimeSignatureMetaEvent() && ! message.isEndOfTrackMetaEvent())
            ++others;
    EXPECT_EQ (others, 0);
    EXPECT_TRUE (std::any_of (events.begin(), events.end(),
                              [] (const auto& e) { return e.second.isTimeSignatureMetaEvent(); }));
}

TEST_F (MidiPatternFileTest, MappedLanesGiveControllersAtSubStepsAndUnmappedLanesNone)
{
    // Track 2: cutoff lane (parameter 193) and insert effect 2's last lane (527 + 24 + 11).
    midi.mapController (20, 193);
    midi.mapController (21, 562);
    const int track = 2, step = 3;
    memory.setLaneValue (bank, pattern, track, step, kLaneCutoff, 0, 0.5f);
    memory.updateStepLaneMask (bank, pattern, track, step, 1ull << kLaneCutoff, 0.5f);
    memory.setLaneValue (bank, pattern, track, step, kLaneCutoff, 2, 1.0f);
    memory.setLaneValue (bank, pattern, track, step, 35, 3, 0.25f);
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
    const auto events = eventsOf (readBack (target));
    EXPECT_TRUE (std::any_of (events.begin(), events.end(), [] (const auto& e) { return e.second.isNoteOn(); }));
}

//==============================================================================
TEST_F (MidiPatternFileTest, ImportOfOneBarOfSixteenthsFillsFourPadsOnTheGrid)
{
    SmfTrackBuilder track;
    track.timeSignature (0, 4, 2);
    for (int beat = 0; beat < 4; ++beat)
        for (int i = 0; i < 4; ++i)
            track.note (beat * 480 + i * 120, 60 + i, 60);
    track.endTick = 1920;
    ASSERT_TRUE (import (buildSmf ({ track })));

    EXPECT_EQ (memory.getPatternResolution (bank, pattern), 5);
    EXPECT_EQ (memory.getPatternLength (bank, pattern), 16);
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
    for (int beat = 0; beat < 7; ++beat)
        threeFour.note (beat * 480, 60 + beat % 3, 100);
    threeFour.add (3600, { 0xB9, 7, 100 });   // the last event, 7.5 beats in

    SmfTrackBuilder sameBeat;   // one pad's first two onsets in one beat
    sameBeat.timeSignature (0, 4, 2);
    for (int tick : { 0, 240, 480, 960 })
        sameBeat.note (tick, 60, 60);
    sameBeat.endTick = 1920;

    SmfTrackBuilder signatureOnly;
    signatureOnly.timeSignature (0, 4, 2);
    SmfTrackBuilder notesOnly;
    notesOnly.note (0, 60, 100).note (480, 61, 100);

    const std::vector<Case> cases {
        { "3/4 over 7.5 beats", { threeFour }, 5, 36, { 0, 3, 4, 3 } },
        { "minimum gap 0", { sameBeat }, 9, 64, { 0, 4, 4, 1 } },
        { "signature track skipped", { signatureOnly, notesOnly }, 5, 64, { 0, 0, 0, 0 } },
    };
    for (const auto& c : cases)
    {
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
    const std::vector<Case> cases {
        { "General Midi 36 then 35", 1, { { 0, 36 }, { 120, 35 } }, { { 0, 0, 128 }, { 5, 1, 128 } } },
        { "Tavik 76 outside the range", 0, { { 0, 76 } }, { { 5, 0, 128 } } },
        { "Tavik quarter step late, three quarters late", 0, { { 30, 60 }, { 90, 61 } }, { { 0, 0, 192 }, { 1, 1, 63 } } },
        { "rounds to the step after the last", 0, { { 0, 60 }, { 1919, 61 } }, { { 0, 0, 128 } } },
        { "Addictive 42 onto pad 10", 2, { { 0, 42 } }, { { 9, 0, 128 } } },
    };
    for (const auto& c : cases)
    {
        SmfTrackBuilder track;
        track.timeSignature (0, 4, 2);
        for (const auto& [tick, note] : c.notes)
            track.add (tick, { 0x99, static_cast<uint8_t> (note), 100 });
        track.endTick = 1920;
        ASSERT_TRUE (import (buildSmf ({ track }), c.model)) << c.name;
        std::vector<std::tuple<int, int, int>> trigs;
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
    std::vector<uint8_t> smpte = buildSmf ({ track }, 0xE728);
    std::vector<uint8_t> zeroTicks = buildSmf ({ track }, 0);
    std::vector<uint8_t> cutHeader = buildSmf ({ track });
    cutHeader.resize (10);
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases {
        { "SMPTE", smpte }, { "0 ticks per quarter note", zeroTicks }, { "cut header", cutHeader },
        { "not MIDI", { 'R', 'I', 'F', 'F', 0, 0, 0, 0 } }, { "empty", {} },
    };
    for (const auto& [name, bytes] : cases)
    {
        memory.clearPattern (bank, pattern, true);
        memory.setPatternLength (bank, pattern, 12);
        memory.setStepTrig (bank, pattern, 7, 9, 99);
        host.posted.clear();
        EXPECT_FALSE (import (bytes)) << name;
        EXPECT_EQ (memory.getPatternLength (bank, pattern), 12) << name;
        EXPECT_EQ (memory.getStepTrig (bank, pattern, 7, 9), 99) << name;
        ASSERT_EQ (host.posted.size(), 2u) << name;
        EXPECT_EQ (host.posted[0].id, 18);
        EXPECT_EQ (host.posted[0].ints, (std::vector<int> { -1, 0, 0, 0 })) << name;
        EXPECT_EQ (host.posted[1].ints, std::vector<int> { 16 });
    }
    host.posted.clear();
    EXPECT_FALSE (handler().importMidiFile (root.getChildFile ("missing.mid").getFullPathName()));
    ASSERT_FALSE (host.posted.empty());
    EXPECT_EQ (host.posted[0].ints[0], -1);
}

TEST_F (MidiPatternFileTest, ExportedPatternImportsBackOntoTheSameSteps)
{
    const std::vector<std::tuple<int, int, int>> trigs { { 0, 0, 128 }, { 3, 5, 128 }, { 15, 15, 128 }, { 7, 9, 128 } };
    for (const auto& [track, step, fine] : trigs)
    {
        memory.setStepTrig (bank, pattern, step, track, 80);
        memory.setStepPosition (bank, pattern, step, track, fine);
    }
    const juce::File file = handler().exportPatternToMidiFile (root.getChildFile ("round").getFullPathName(), "x", -1, -1);
    memory.clearPattern (bank, pattern, true);
    host.parameters[2412] = 0.0f;
    ASSERT_TRUE (handler().importMidiFile (file.getFullPathName()));
    for (const auto& [track, step, fine] : trigs)
    {
        EXPECT_EQ (memory.getStepTrig (bank, pattern, step, track), 80) << track;
        EXPECT_EQ (memory.getStepPosition (bank, pattern, step, track), fine) << track;
    }
}

TEST_F (MidiPatternFileTest, PadNotesForLivePlayingFollowTheModel)
{
    assignDrumMapNotesToPads (host, 1, false);
    EXPECT_EQ (midi.getNoteForTarget (2463), -1) << "disabled: nothing assigned";

    assignDrumMapNotesToPads (host, 1, true);
    const std::vector<int> generalMidi { 35, 38, 42, 46, 43, 48, 41, 49, 39, 37, 51, 52, 60, 66, 58, 83 };
    for (int pad = 0; pad < 16; ++pad)
        EXPECT_EQ (midi.getNoteForTarget (2463 + pad), generalMidi[static_cast<size_t> (pad)]) << pad;
    EXPECT_EQ (midi.getControllerForParameter (39), 0);
    EXPECT_EQ (midi.getControllerForParameter (319 + 15), 127);

    assignDrumMapNotesToPads (host, 0, true);
    for (int pad = 0; pad < 16; ++pad)
        EXPECT_EQ (midi.getNoteForTarget (2463 + pad), 60 + pad) << pad;

    EXPECT_EQ (QMXMidiFileHandler::getMidiImportMapNames(), juce::StringArray ({ "Tavik", "General Midi", "Addictive" }));
    EXPECT_EQ (QMXMidiFileHandler::getPadNoteMapNames(), juce::StringArray ({ "Custom", "Tavik", "General Midi" }));
}
} // namespace
