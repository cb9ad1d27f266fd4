// Pads reaching the engine through the processor's controller event
// handling: from the engine's pad messages, from mapped host notes and from
// the sequencer's trigs, each starting a voice on the track that answers
// the pad's note.

#include "plugin/QMXAudioProcessor.h"

#include "controller/KorvaneMidiManager.h"
#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "engine/bridge/QMXKernelEventDispatcher.h"
#include "engine/FirstSoundSupport.h"
#include "engine/kernel/ProgramLoad.h"
#include "support/AllocationCounter.h"
#include "support/TempSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace KORVANE_TAVIK_LOWBREL::test;

namespace
{
constexpr int kTrackNumber = 3;
constexpr int kTrack = kTrackNumber - 1;
constexpr int kPadNote = 60 + kTrack;
constexpr int kPadId = QMXAudioProcessor::kFirstPadId + kTrack;
constexpr double kRate = 44100.0;
// One engine block per host block, so what a block starts is seen after it.
constexpr int kHostFrames = kEngineBlockFrames;

enum Source
{
    EnginePad = 0,
    RollerPad = 1,
    EngineCommand = 2,
    MappedNote = 3,
    ControllerAction = 4
};

struct HostHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    PositionInfo info;
};

/** The processor with the analog program on track 3, loaded over ring 1 as
    the GUI side loads it, and the track answering its pad's note. */
class PadDelivery : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.reset (createQMXAudioProcessor (true));
        ASSERT_NE (processor, nullptr);
        processor->prepareToPlay (kRate, kHostFrames);
        kernel = processor->getKernel();
        ASSERT_NE (kernel, nullptr);
        // These tests read the event rings themselves.
        processor->getEventDispatcher()->stopPolling();

        AudioKernelProxy& proxy = kernel->kernelProxy();
        ASSERT_TRUE (proxy.pushBeginProgramLoad (kTrackNumber));
        ASSERT_EQ (runUntil (TrackLoad::kTracksLoadedEvent), 1 << kTrack);
        QMXProgramPreset preset;
        buildAnalogProgram (preset, kTrackNumber);
        ASSERT_TRUE (pushProgramData (proxy, preset, kTrackNumber, [this] { blocks (1); }));
        ASSERT_TRUE (proxy.pushEndProgramLoad (kTrackNumber));
        ASSERT_EQ (runUntil (TrackLoad::kTracksReadyEvent), 1 << kTrack);

        // The program's header names the pad's note, and the load applies it.
        ASSERT_EQ (kernel->program (kTrack)->lowKey(), kPadNote);
        ASSERT_EQ (kernel->program (kTrack)->highKey(), kPadNote);
        ASSERT_EQ (kernel->program (kTrack)->midiChannel(), 0);
        ASSERT_EQ (voices(), 0u);
    }

    void TearDown() override
    {
        if (processor != nullptr)
            processor->setPlayHead (nullptr);
    }

    void blocks (int count)
    {
        juce::AudioBuffer<float> buffer (34, kHostFrames);
        juce::MidiBuffer midi;
        for (int b = 0; b < count; ++b)
        {
            processor->processBlock (buffer, midi);
            midi.clear();
        }
    }

    int runUntil (uint32_t kind, int limit = 64)
    {
        return drainUntilEvent (kernel->kernelProxy(), kind, [this] { blocks (1); }, limit);
    }

    uint32_t voices() const { return kernel->voiceList().trackMask (kTrack); }

    /** One block with these messages from the host, at sample 0. */
    void hostBlock (std::initializer_list<juce::MidiMessage> messages)
    {
        juce::AudioBuffer<float> buffer (34, kHostFrames);
        juce::MidiBuffer midi;
        for (const auto& m : messages)
            midi.addEvent (m, 0);
        processor->processBlock (buffer, midi);
    }

    /** The MIDI-learn events posted since the last call. */
    std::vector<uint32_t> learnEvents()
    {
        std::vector<uint32_t> out;
        CommandMessage event;
        while (kernel->kernelProxy().popEvent (event))
            if ((event.words[1] & 0xFFFFu) == (0x53u | (24u << 8)))
                out.push_back (event.words[1]);
        return out;
    }

    KorvaneMidiManager& mapping() { return processor->getMidiManager(); }

    void pad (int id, bool on, int source, int position = 0)
    {
        processor->handleControllerEvent (id, on ? 0x90 : 0x80, id - QMXAudioProcessor::kFirstPadId + 60, on ? 100 : 0,
                                          position, 0, source);
    }

    TempSettings temp;
    std::unique_ptr<QMXAudioProcessor> processor;
    QMXSoftwareKernel* kernel = nullptr;
    HostHead head;
};
} // namespace

// The engine's pad messages (plain and roller hits) start a voice on the
// track in the next block and its release ends it; another pad's note does
// not reach the track.
TEST_F (PadDelivery, AnEnginePadStartsAndEndsAVoiceOnItsTrack)
{
    for (int source : { EnginePad, RollerPad })
    {
        SCOPED_TRACE (source);
        pad (kPadId + 1, true, source);
        blocks (2);
        EXPECT_EQ (voices(), 0u) << "the next pad's note answers another track";
        pad (kPadId + 1, false, source);

        pad (kPadId, true, source);
        blocks (1);
        EXPECT_NE (voices(), 0u);
        pad (kPadId, false, source);
        blocks (8);
        EXPECT_EQ (voices(), 0u) << "the pad's release reached the track";
    }
}

// A mapped host note released within the block of its press would end the
// note in the block it starts: the release waits and goes out one block
// later, and a press that follows a waiting release keeps it.
TEST_F (PadDelivery, AQuickReleaseWaitsOneBlockAndIsNeverLost)
{
    pad (kPadId, true, MappedNote, 4);
    pad (kPadId, false, MappedNote, 10);
    blocks (1);
    EXPECT_NE (voices(), 0u) << "the note sounded before its release";
    blocks (8);
    EXPECT_EQ (voices(), 0u) << "the waiting release was delivered";

    // Press, quick release, press again: the waiting release goes before
    // the second press, so one release ends everything.
    pad (kPadId, true, MappedNote, 4);
    pad (kPadId, false, MappedNote, 10);
    pad (kPadId, true, MappedNote, 20);
    blocks (2);
    EXPECT_NE (voices(), 0u);
    pad (kPadId, false, MappedNote, 0);
    blocks (8);
    EXPECT_EQ (voices(), 0u) << "no voice is left hanging";
}

// A pad from the audio thread allocates nothing.
TEST_F (PadDelivery, APadAllocatesNothing)
{
    for (int source : { EnginePad, RollerPad, EngineCommand, MappedNote, ControllerAction })
    {
        AllocationCounter::Scope scope;
        pad (kPadId, true, source, 4);
        pad (kPadId, false, source, 8);
        EXPECT_EQ (scope.count(), 0u) << "source " << source;
        blocks (2);
    }
}

// A copy or erase mode turns the controller's pads into selection keys:
// nothing plays; the engine's own pads still play.
TEST_F (PadDelivery, CopyModeKeepsTheControllersPadsFromPlaying)
{
    processor->setParameterWithFlags (3203, 1.0f, false, false, false, false, false, false, false, false, false);
    pad (kPadId, true, ControllerAction);
    blocks (2);
    EXPECT_EQ (voices(), 0u);
    pad (kPadId, false, ControllerAction);

    pad (kPadId, true, EnginePad);
    blocks (1);
    EXPECT_NE (voices(), 0u);
}

// The sequencer plays a trig on step 4 of the track with the host at
// 120 BPM: the step begins in the block that holds the point half a step
// before its grid point, and the trig starts the track's voice half the
// step's whole blocks later (86 of 172), two blocks before it sounds: from
// the block after the one that holds the step's frame.
TEST_F (PadDelivery, ASequencerTrigStartsTheTracksVoiceAtItsStep)
{
    constexpr int kStep = 4;
    constexpr double kBpm = 120.0;
    auto* patterns = processor->projectData();
    ASSERT_NE (patterns, nullptr);
    patterns->setStepTrig (0, 0, kStep, kTrack, 100);
    processor->setPlayHead (&head);

    // A sixteenth at 120 BPM is 5512.5 frames.
    const double stepFrames = kRate * 60.0 / kBpm / 4.0;
    const int blocksPerStep = static_cast<int> (stepFrames / kHostFrames);
    const int expectedBlock = static_cast<int> (std::floor ((kStep - 0.5) * stepFrames / kHostFrames)) + blocksPerStep / 2;

    int firstVoiceBlock = -1;
    double ppq = 0.0;
    for (int b = 0; b < expectedBlock + 40 && firstVoiceBlock < 0; ++b)
    {
        head.info.setIsPlaying (true);
        head.info.setPpqPosition (ppq);
        head.info.setBpm (kBpm);
        head.info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
        blocks (1);
        ppq += kHostFrames / kRate * kBpm / 60.0;
        if (voices() != 0u)
            firstVoiceBlock = b;
    }
    ASSERT_GE (firstVoiceBlock, 0) << "the trig never reached the track";
    EXPECT_EQ (firstVoiceBlock, expectedBlock) << "the step falls in this engine block";
}

// A first start maps notes 60..75 to the pads, so a host note plays its
// pad's track on any channel; a note reaches the engine only through the
// mapping: unmapped it plays nothing, mapped elsewhere it plays the pad.
TEST_F (PadDelivery, HostNotesPlayPadsOnlyThroughTheMapping)
{
    ASSERT_EQ (mapping().getNoteForTarget (kPadId), kPadNote);
    hostBlock ({ juce::MidiMessage::noteOn (7, kPadNote, 0.8f) });
    blocks (1);
    EXPECT_NE (voices(), 0u) << "the mapped note sounded";
    hostBlock ({ juce::MidiMessage::noteOff (7, kPadNote) });
    blocks (8);
    ASSERT_EQ (voices(), 0u);

    mapping().unmapNote (kPadId);
    hostBlock ({ juce::MidiMessage::noteOn (1, kPadNote, 0.8f) });
    blocks (2);
    EXPECT_EQ (voices(), 0u) << "an unmapped note goes nowhere";
    hostBlock ({ juce::MidiMessage::noteOff (1, kPadNote) });

    mapping().mapNote (40, kPadId);
    hostBlock ({ juce::MidiMessage::noteOn (1, 40, 0.8f) });
    blocks (1);
    EXPECT_NE (voices(), 0u) << "the pad plays its own note for the mapped one";
    hostBlock ({ juce::MidiMessage::noteOff (1, 40) });
    blocks (8);
    EXPECT_EQ (voices(), 0u);
}

// While a note learn is armed the first note posts one learn event (byte 2
// = 1, byte 3 = the note) and plays nothing; later notes post nothing. Once
// the learn completes on the message thread, the learnt note plays the pad.
// A controller learn does the same with byte 2 = 0 and leaves the parameter.
TEST_F (PadDelivery, AnArmedLearnPostsOneEventAndTheMappingWaits)
{
    kernel->setEditorOpen (true);
    learnEvents();
    mapping().unmapNote (kPadId);
    mapping().setNoteLearnTarget (kPadId);
    hostBlock ({ juce::MidiMessage::noteOn (1, 50, 0.8f) });
    blocks (1);
    EXPECT_EQ (learnEvents(), std::vector<uint32_t> { 0x53u | (24u << 8) | (1u << 16) | (50u << 24) });
    EXPECT_EQ (voices(), 0u);
    hostBlock ({ juce::MidiMessage::noteOff (1, 50), juce::MidiMessage::noteOn (1, 51, 0.8f) });
    blocks (1);
    EXPECT_TRUE (learnEvents().empty()) << "one event per learn";
    EXPECT_EQ (voices(), 0u);

    mapping().learnNote (50);
    EXPECT_EQ (mapping().getNoteForTarget (kPadId), 50);
    hostBlock ({ juce::MidiMessage::noteOn (1, 50, 0.8f) });
    blocks (1);
    EXPECT_NE (voices(), 0u) << "the learnt note plays the pad";
    hostBlock ({ juce::MidiMessage::noteOff (1, 50) });

    constexpr int kParameter = 2450;
    const float before = processor->getParameter (kParameter);
    mapping().setControllerLearnTarget (kParameter);
    hostBlock ({ juce::MidiMessage::controllerEvent (1, 21, 127) });
    hostBlock ({ juce::MidiMessage::controllerEvent (1, 21, 100) });
    EXPECT_EQ (learnEvents(), std::vector<uint32_t> { 0x53u | (24u << 8) | (0u << 16) | (21u << 24) });
    EXPECT_EQ (processor->getParameter (kParameter), before);
    mapping().learnController (21);
    hostBlock ({ juce::MidiMessage::controllerEvent (1, 21, 127) });
    EXPECT_EQ (processor->getParameter (kParameter), 1.0f);
}

// Without an editor the learn posts nothing, and the event is still posted
// once an editor opens: the learn is never left without its feedback.
TEST_F (PadDelivery, ALearnWaitsForAnOpenEditorToPostItsEvent)
{
    learnEvents();
    mapping().setNoteLearnTarget (kPadId);
    hostBlock ({ juce::MidiMessage::noteOn (1, 52, 0.8f) });
    EXPECT_TRUE (learnEvents().empty());
    kernel->setEditorOpen (true);
    hostBlock ({ juce::MidiMessage::noteOn (1, 53, 0.8f) });
    EXPECT_EQ (learnEvents(), std::vector<uint32_t> { 0x53u | (24u << 8) | (1u << 16) | (53u << 24) });
}

// Pitch wheel and program change leave the voice; a host's all-notes-off
// and all-sound-off release it, and controller 123 also acts as the mapped
// controller it is.
TEST_F (PadDelivery, PitchWheelAndProgramChangeLeaveTheVoiceAndAllNotesOffReleasesIt)
{
    hostBlock ({ juce::MidiMessage::noteOn (1, kPadNote, 0.8f) });
    blocks (1);
    ASSERT_NE (voices(), 0u);
    constexpr int kParameter = 2450;
    const float before = processor->getParameter (kParameter);
    hostBlock ({ juce::MidiMessage::pitchWheel (1, 0), juce::MidiMessage::programChange (1, 5) });
    blocks (2);
    EXPECT_NE (voices(), 0u) << "no message stopped the note";
    EXPECT_EQ (processor->getParameter (kParameter), before);

    for (const auto& off : { juce::MidiMessage::allNotesOff (1), juce::MidiMessage::allSoundOff (1) })
    {
        hostBlock ({ juce::MidiMessage::noteOn (1, kPadNote, 0.8f) });
        blocks (1);
        ASSERT_NE (voices(), 0u);
        hostBlock ({ off });
        blocks (400);
        EXPECT_EQ (voices(), 0u) << off.getDescription();
    }

    mapping().mapController (123, kParameter);
    hostBlock ({ juce::MidiMessage::allNotesOff (1) });
    blocks (1);
    EXPECT_EQ (processor->getParameter (kParameter), 0.0f) << "controller 123 with value 0 sets its parameter";
}

// The pads' default notes come only with a first start: a mapping file that
// exists but cannot be read leaves the mapping empty and is kept as it is.
TEST (MidiMappingStart, AFirstStartMapsThePadNotesAndAnUnreadFileIsKept)
{
    {
        TempSettings temp;
        {
            std::unique_ptr<QMXAudioProcessor> processor (createQMXAudioProcessor (true));
            for (int pad = 0; pad < 16; ++pad)
                EXPECT_EQ (processor->getMidiManager().getNoteForTarget (QMXAudioProcessor::kFirstPadId + pad),
                           60 + pad);
        }
        const auto file = temp.settings().getChildFile ("midi.prefs");
        EXPECT_TRUE (file.loadFileAsString().contains ("note_number=\"75\" prog_number=\"15\""))
            << "the first start's mapping is the installation's from now on";
    }
    {
        TempSettings temp;
        const auto file = temp.settings().getChildFile ("midi.prefs");
        ASSERT_TRUE (file.getParentDirectory().createDirectory());
        ASSERT_TRUE (file.replaceWithText ("<KorvaneMidiMapping channel=\"1\"><CC cc_"));
        {
            std::unique_ptr<QMXAudioProcessor> processor (createQMXAudioProcessor (true));
            EXPECT_EQ (processor->getMidiManager().getNoteForTarget (QMXAudioProcessor::kFirstPadId), -1);
        }
        EXPECT_EQ (file.loadFileAsString(), "<KorvaneMidiMapping channel=\"1\"><CC cc_");
    }
}

// A host's note-off that arrives while an export holds the host's blocks
// off is not lost: the first block after the export releases the note.
TEST_F (PadDelivery, ANoteOffDuringAnExportEndsTheNoteAfterIt)
{
    hostBlock ({ juce::MidiMessage::noteOn (1, kPadNote, 0.8f) });
    blocks (1);
    ASSERT_NE (voices(), 0u);

    const auto target = temp.root().getChildFile ("held.wav");
    std::thread exporter ([&] { processor->exportAudio (target, 0, 0); });
    while (! processor->isExporting())
        std::this_thread::yield();
    hostBlock ({ juce::MidiMessage::noteOff (1, kPadNote) });
    const bool heldOff = processor->isExporting();
    exporter.join();
    ASSERT_TRUE (heldOff) << "the export ended before the note-off arrived";

    blocks (8);
    EXPECT_EQ (voices(), 0u) << "the note is left hanging";
}
