#include "plugin/QMXAudioProcessor.h"

#include "engine/bridge/QMXKernelEventDispatcher.h"
#include "engine/FirstSoundSupport.h"
#include "engine/kernel/ProgramLoad.h"
#include "support/TempSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace KORVANE_TAVIK_LOWBREL::test;

namespace
{
constexpr int kTrackNumber = 3;
constexpr int kTrack = kTrackNumber - 1;
constexpr int kHostFrames = 64;

/** The processor with the kit of the default project and the analog
    program on track 3, both sent over ring 1 as the GUI side sends them. */
class FirstSoundDrive : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.reset (createQMXAudioProcessor (true));
        ASSERT_NE (processor, nullptr);
        processor->prepareToPlay (44100.0, kHostFrames);
        kernel = processor->getKernel();
        ASSERT_NE (kernel, nullptr);
        // These tests read the event rings themselves.
        processor->getEventDispatcher()->stopPolling();
        left.reserve (1 << 17);
        right.reserve (1 << 17);
    }

    /** One host block; keeps main channels 0 and 1. */
    void block (juce::MidiBuffer& midi)
    {
        juce::AudioBuffer<float> buffer (34, kHostFrames);
        buffer.clear();
        processor->processBlock (buffer, midi);
        left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + kHostFrames);
        right.insert (right.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + kHostFrames);
        midi.clear();
    }

    void blocks (int count)
    {
        juce::MidiBuffer none;
        for (int b = 0; b < count; ++b)
            block (none);
    }

    int runUntil (uint32_t kind, int limit = 64)
    {
        return drainUntilEvent (kernel->kernelProxy(), kind, [this] { blocks (1); }, limit);
    }

    void loadKitAndProgram()
    {
        AudioKernelProxy& proxy = kernel->kernelProxy();
        QMXProjectPreset project;
        ASSERT_TRUE (pushKitData (proxy, project, [this] { blocks (1); }));
        ASSERT_TRUE (proxy.pushBeginProgramLoad (kTrackNumber));
        ASSERT_EQ (runUntil (TrackLoad::kTracksLoadedEvent), 1 << kTrack);
        QMXProgramPreset preset;
        buildAnalogProgram (preset, kTrackNumber);
        ASSERT_TRUE (pushProgramData (proxy, preset, kTrackNumber, [this] { blocks (1); }));
        ASSERT_TRUE (proxy.pushEndProgramLoad (kTrackNumber));
        ASSERT_EQ (runUntil (TrackLoad::kTracksReadyEvent), 1 << kTrack);
        ASSERT_TRUE (kernel->isTrackActive (kTrack));
    }

    /** A host note-on on the track's channel, then `count` blocks. */
    void playAndRender (int key, int count)
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (kernel->program (kTrack)->midiChannel() + 1, key, static_cast<juce::uint8> (100)), 0);
        left.clear();
        right.clear();
        block (midi);
        blocks (count - 1);
    }

    void expectSoundingAndBounded (size_t from)
    {
        ASSERT_GT (left.size(), from);
        EXPECT_TRUE (std::all_of (left.begin(), left.end(), [] (float v) { return std::isfinite (v); }));
        EXPECT_TRUE (std::all_of (right.begin(), right.end(), [] (float v) { return std::isfinite (v); }));
        EXPECT_GT (rms (left, from), 0.01);
        EXPECT_GT (rms (right, from), 0.01);
        auto peak = [] (const std::vector<float>& x) {
            float p = 0.0f;
            for (float v : x)
                p = std::max (p, std::abs (v));
            return p;
        };
        EXPECT_LE (peak (left), 1.0f);
        EXPECT_LE (peak (right), 1.0f);
    }

    TempSettings temp;
    std::unique_ptr<QMXAudioProcessor> processor;
    QMXSoftwareKernel* kernel = nullptr;
    std::vector<float> left, right;
};
} // namespace

// A host note 60 on a track holding the analog program is heard on the
// processor's main pair, at middle C.
TEST_F (FirstSoundDrive, HostNote60IsHeardOnTheMainPair)
{
    loadKitAndProgram();
    blocks (4);
    EXPECT_LT (rms (left), 1e-9) << "nothing sounds before the note";
    // A drum track answers only its own key; widened, the keyboard plays.
    kernel->program (kTrack)->setKeyRange (0, 127);
    playAndRender (60, 800);
    EXPECT_NE (kernel->voiceList().trackMask (kTrack), 0u);
    expectSoundingAndBounded (4096);
    EXPECT_NEAR (zeroCrossingHz (left, 4096, 44100.0), 261.6, 0.5);
}

// The track's pad note (60 + its index, which the editor writes into the
// header it sends) reaches it; the next track's does not.
TEST_F (FirstSoundDrive, TheTracksPadNoteIsHeardOnTheMainPair)
{
    loadKitAndProgram();
    playAndRender (60 + kTrack + 1, 200);
    EXPECT_EQ (kernel->voiceList().trackMask (kTrack), 0u);
    playAndRender (60 + kTrack, 400);
    EXPECT_NE (kernel->voiceList().trackMask (kTrack), 0u);
    expectSoundingAndBounded (1024);
}

// At another host rate the note keeps its pitch.
TEST_F (FirstSoundDrive, HostNote60KeepsItsPitchAt48k)
{
    processor->releaseResources();
    processor->prepareToPlay (48000.0, kHostFrames);
    loadKitAndProgram();
    kernel->program (kTrack)->setKeyRange (0, 127);
    playAndRender (60, 800);
    expectSoundingAndBounded (4096);
    EXPECT_NEAR (zeroCrossingHz (left, 4096, 48000.0), 261.6, 0.5);
}
