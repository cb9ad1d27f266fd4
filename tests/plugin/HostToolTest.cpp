/*
 * Checks the host tool's helper functions by calling them directly, without starting the tool as a
 * process. MIDI files and note lists both become timed messages, whose positions are sample counts
 * at the rate the caller passes. Reading, parsing and writing report failure through their return
 * value and take a string for the reason. The file tests work under the root of a temporary
 * settings object, and the last test loads two plug-in instances and carries the state of one to
 * the other.
 */
#include "VstTestHost.h"

#include "support/TempSettings.h"

#include <juce_audio_formats/juce_audio_formats.h>

TEST (HostTool, ReadsAStandardMidiFileAtTheRenderRate)
{
    TempSettings temp;
    juce::MidiMessageSequence track;
    // 500000 microseconds a beat and 480 ticks a beat put tick 480 at 0.5 s, which is sample 24000
    // at 48 kHz, and tick 960 at sample 48000.
    track.addEvent (juce::MidiMessage::tempoMetaEvent (500000), 0.0);            // 120 BPM
    track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 480.0); // one beat in
    track.addEvent (juce::MidiMessage::noteOff (1, 60), 960.0);
    juce::MidiFile file;
    file.setTicksPerQuarterNote (480);
    file.addTrack (track);
    const auto path = temp.root().getChildFile ("notes.mid");
    {
        // The inner scope closes the stream, so the file is completely written before readMidiFile
        // opens it.
        juce::FileOutputStream out (path);
        ASSERT_TRUE (out.openedOk());
        ASSERT_TRUE (file.writeTo (out));
    }

    std::vector<qmxhost::TimedMidi> events;
    juce::String error;
    ASSERT_TRUE (qmxhost::readMidiFile (path, 48000.0, events, error)) << error;
    ASSERT_EQ (events.size(), 2u) << "meta events are not sent";
    EXPECT_EQ (events[0].sample, 24000);
    EXPECT_TRUE (events[0].message.isNoteOn());
    EXPECT_EQ (events[1].sample, 48000);

    EXPECT_FALSE (qmxhost::readMidiFile (temp.root().getChildFile ("missing.mid"), 48000.0, events, error));
    ASSERT_TRUE (temp.root().getChildFile ("bad.mid").replaceWithText ("not midi"));
    EXPECT_FALSE (qmxhost::readMidiFile (temp.root().getChildFile ("bad.mid"), 48000.0, events, error));
}

TEST (HostTool, ParsesNoteLists)
{
    std::vector<qmxhost::TimedMidi> events;
    juce::String error;
    // The fields are start, note, velocity and length, with times in seconds. The first note
    // starts at 0.5 s, sample 22050, and ends at 0.75 s, sample 33075. A length of 0 still gives a
    // note on and a note off, hence four events.
    ASSERT_TRUE (qmxhost::parseNoteList ("0.5:60:100:0.25, 1:75:1:0", 44100.0, events, error)) << error;
    ASSERT_EQ (events.size(), 4u);
    EXPECT_EQ (events[0].sample, 22050);
    EXPECT_EQ (events[1].sample, 33075);
    EXPECT_TRUE (events[1].message.isNoteOff());
    EXPECT_EQ (events[2].message.getNoteNumber(), 75);

    // In order: a missing length, a note above 127, velocity 0, a negative start and no list at
    // all.
    for (const char* bad : { "1:60:100", "1:128:100:1", "1:60:0:1", "-1:60:100:1", "x" })
    {
        SCOPED_TRACE (bad);
        events.clear();
        EXPECT_FALSE (qmxhost::parseNoteList (bad, 44100.0, events, error));
    }
}

TEST (HostTool, FloatWavFilesKeepEverySampleExactly)
{
    TempSettings temp;
    juce::AudioBuffer<float> audio (34, 100);
    for (int c = 0; c < 34; ++c)
        for (int i = 0; i < 100; ++i)
            audio.setSample (c, i, static_cast<float> (c * 65536 + i));

    const auto path = temp.root().getChildFile ("out.wav");
    juce::String error;
    ASSERT_TRUE (qmxhost::writeWav (path, audio, 2, 4, 44100.0, 32, error)) << error;
    // Channels 32 to 35 would be needed and the buffer ends at 33. The file is read back after
    // this call, so the refusal must also leave the earlier one intact.
    EXPECT_FALSE (qmxhost::writeWav (path, audio, 32, 4, 44100.0, 32, error)) << "past the last channel";

    juce::WavAudioFormat wav;
    // The reader takes over the stream, and the true has it deleted as well when no reader can be
    // made.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (path), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 4u);
    EXPECT_EQ (reader->lengthInSamples, 100);
    juce::AudioBuffer<float> back (4, 100);
    reader->read (&back, 0, 100, 0, true, true);
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ (back.getSample (c, i), audio.getSample (c + 2, i));
}

TEST (HostTool, StateChunksTravelBetweenInstances)
{
    TempSettings temp;
    auto first = loadPlugin();
    ASSERT_NE (first, nullptr);
    const auto state = first->getState();
    auto second = loadPlugin();
    ASSERT_NE (second, nullptr);
    second->setState (state);
    // The state is asked from the second instance again, so the comparison covers a whole round
    // trip through setState and getState.
    EXPECT_EQ (second->getState(), state);
}
