// Pads reaching the engine through the processor's controller event
// handling: from the engine's pad messages, from mapped host notes and from
// the sequencer's trigs, each starting a voice on the track that answers
// the pad's note.

#include "plugin/QMXAudioProcessor.h"

#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "engine/bridge/QMXKernelEventDispatcher.h"
#include "engine/FirstSoundSupport.h"
#include "engine/kernel/ProgramLoad.h"
#include "support/AllocationCounter.h"
#include "support/TempSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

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
// 120 BPM: the track's voice starts in the engine block of the step.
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
    const int expectedBlock = static_cast<int> (std::floor (kStep * stepFrames / kHostFrames));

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
