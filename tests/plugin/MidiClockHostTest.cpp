// The processor following a MIDI clock in the standalone host kind: the
// clock follower's records drive the transport, and its beat flags reach
// the sequencer, which advances beat by beat under the clock.

#include "engine/sequencer/SequencerEngine.h"
#include "plugin/EngineParameterIds.h"
#include "plugin/QMXAudioProcessor.h"

#include "support/TempSettings.h"

#include <gtest/gtest.h>

#include <memory>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
constexpr int kHostBlock = 512;
constexpr double kRate = 44100.0;

class MidiClockHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.reset (createQMXAudioProcessor (true));
        ASSERT_NE (processor, nullptr);
        processor->prepareToPlay (kRate, kHostBlock);
        processor->setParameter (ParamHostKind, static_cast<float> (HostKindStandalone));
        processor->setParameterWithFlags (ParamFollowMidiClock, 1.0f, false, true, false, false, false, false, true, true, true);
        clock = processor->getMidiClockManager();
        ASSERT_NE (clock, nullptr);
    }

    void send (uint8_t status, double t) { clock->midiMessageReceived (clock->inputId(), &status, 1, t); }

    /** Host blocks at the clock's pace, `clocks` clocks of a clock at `bpm`. */
    void play (int clocks, double bpm)
    {
        const double period = 60.0 / (bpm * 24.0);
        double t = 100.0;
        send (0xFA, t);
        int sent = 0;
        for (int b = 0; sent < clocks; ++b)
        {
            const double end = 100.0 + (b + 1) * kHostBlock / kRate;
            for (; sent < clocks && t + sent * period < end; ++sent)
                send (0xF8, t + sent * period);
            juce::AudioBuffer<float> buffer (34, kHostBlock);
            juce::MidiBuffer midi;
            processor->processBlock (buffer, midi);

        }
    }

    SequencerEngine& sequencer() { return processor->getKernel()->sequencer(); }

    TempSettings temp;
    std::unique_ptr<QMXAudioProcessor> processor;
    QMXMidiClockManager* clock = nullptr;
};
} // namespace

TEST_F (MidiClockHost, TheSequencerStartsOnTheClocksFirstBeatAndKeepsToItsBeats)
{
    // A slow clock: two beats after its start the sequencer is at beat 2, not 3.
    play (2 * 24 + 1, 60.0);
    EXPECT_TRUE (processor->getKernel()->isSequencerPlaying());
    EXPECT_NEAR (sequencer().position(), 2.0, 0.05);
    EXPECT_NEAR (processor->getKernel()->globals()->midiClockTempo, 60.0f, 0.01f);
}
