#include "plugin/QMXAudioProcessor.h"

#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "engine/sequencer/SequencerEngine.h"

#include "support/TempSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
struct FakePlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! present)
            return {};
        return info;
    }

    void set (bool playing, double ppq, double bpm = 120.0)
    {
        info.setIsPlaying (playing);
        info.setPpqPosition (ppq);
        info.setBpm (bpm);
        info.setTimeSignature (TimeSignature { 3, 4 });
    }

    PositionInfo info;
    bool present = true;
};

class HostInterface : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.reset (createQMXAudioProcessor (true));
        ASSERT_NE (processor, nullptr);
        processor->prepareToPlay (44100.0, 512);
        processor->setPlayHead (&head);
        midi.ensureSize (64);
    }

    void TearDown() override
    {
        processor->setPlayHead (nullptr);
    }

    void setEngineParameter (int id, float value)
    {
        processor->setParameterWithFlags (id, value, false, false, false, false, false, false, true, true, true);
    }

    void runBlock()
    {
        juce::AudioBuffer<float> buffer (34, 32);
        midi.clear();
        processor->processBlock (buffer, midi);
    }

    QMXSoftwareKernel& kernel() { return *processor->getKernel(); }

    TempSettings temp;
    std::unique_ptr<QMXAudioProcessor> processor;
    FakePlayHead head;
    juce::MidiBuffer midi;
};
} // namespace

TEST_F (HostInterface, TheSequencerFollowsTheHostTransport)
{
    head.set (false, 0.0);
    runBlock();
    EXPECT_FALSE (kernel().isSequencerPlaying());

    head.set (true, 4.0);
    runBlock();
    EXPECT_TRUE (kernel().isSequencerPlaying());
    head.set (true, 4.1);
    runBlock();
    EXPECT_TRUE (kernel().isSequencerPlaying());

    head.set (false, 4.1);
    runBlock();
    EXPECT_FALSE (kernel().isSequencerPlaying());
    EXPECT_EQ (processor->getLastHostPosition().timeSigNumerator, 3);
}

TEST_F (HostInterface, APreRollDoesNotStartTheSequencer)
{
    head.set (true, -2.0);
    runBlock();
    EXPECT_FALSE (kernel().isSequencerPlaying());
    // Once the host passes the song start the sequencer starts.
    head.set (true, 0.01);
    runBlock();
    EXPECT_TRUE (kernel().isSequencerPlaying());

    // Without tempo following the host's playing flag is taken as it is.
    head.set (false, 0.0);
    runBlock();
    setEngineParameter (ParamFollowHostTempo, 0.0f);
    head.set (true, -2.0);
    runBlock();
    EXPECT_TRUE (kernel().isSequencerPlaying());
}

// In song mode a host that stops where it stands pauses the song there; one
// that then goes back to its start stops it, so that its next start plays
// the song from its first entry.
TEST_F (HostInterface, AStoppedHostBackAtItsStartStartsTheSongAgainFromItsFirstEntry)
{
    constexpr int kSongMode = 2566, kSongPosition = 2567, kTransport = 2569;
    setEngineParameter (kSongMode, 1.0f);
    head.set (true, 0.0);
    runBlock();
    head.set (true, 4.0);
    runBlock();
    setEngineParameter (kSongPosition, 3.0f);
    runBlock();

    head.set (false, 8.0);
    runBlock();
    EXPECT_EQ (processor->getParameter (kTransport), 2.0f) << "paused where the host stopped";
    EXPECT_EQ (processor->getParameter (kSongPosition), 3.0f);

    head.set (false, 0.0);
    runBlock();
    EXPECT_EQ (processor->getParameter (kTransport), 0.0f) << "stopped at the start";
    EXPECT_EQ (processor->getParameter (kSongPosition), 0.0f) << "the song back at its first entry";
}

// The patterns the sequencer plays in song mode as the host's transport
// moves: a chain of four one-beat patterns (A3, B8, A6, D1), the host
// playing from its start into the third entry, then moving. In each case
// the pattern playing at the middle of every beat after the last move.
TEST_F (HostInterface, TheSongPlaysItsChainFromWhereEachHostTransportMoveLeavesIt)
{
    constexpr int kSongMode = 2566;
    constexpr int kChain[] = { 0x02, 0x17, 0x05, 0x30 };
    constexpr double kBeatsPerBlock = 32.0 / 44100.0 * 120.0 / 60.0;
    constexpr double kHere = -1.0;

    struct Move
    {
        bool playing;
        double at; // kHere: where the host stands
        double beats;
    };
    struct Case
    {
        const char* name;
        std::vector<Move> moves;
        std::vector<int> played;
    };
    const Case cases[] = {
        { "paused in the third entry, then started at its start in one block",
          { { true, 0.0, 2.25 }, { false, kHere, 0.5 }, { true, 0.0, 6.0 } },
          { 0x02, 0x17, 0x05, 0x30, 0x02, 0x17 } },
        { "paused in the third entry, back at its start while stopped, then started",
          { { true, 0.0, 2.25 }, { false, kHere, 0.5 }, { false, 0.0, 0.5 }, { true, 0.0, 6.0 } },
          { 0x02, 0x17, 0x05, 0x30, 0x02, 0x17 } },
        // The third entry finishes, then the fourth queued when it began.
        { "paused in the third entry, then played on from there",
          { { true, 0.0, 2.25 }, { false, kHere, 0.5 }, { true, kHere, 4.75 } },
          { 0x05, 0x30, 0x02, 0x17, 0x05 } },
        // A rewind while playing starts the entry playing again; the chain
        // goes on from there.
        { "playing in the third entry, back at its start while playing",
          { { true, 0.0, 2.25 }, { true, 0.0, 5.0 } },
          { 0x05, 0x30, 0x02, 0x17, 0x05 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        processor.reset (createQMXAudioProcessor (true));
        ASSERT_NE (processor, nullptr);
        processor->prepareToPlay (44100.0, 512);
        processor->setPlayHead (&head);
        auto& patterns = *processor->projectData();
        patterns.setChainLength (4);
        for (int i = 0; i < 4; ++i)
        {
            patterns.setChainEntry (i, kChain[i]);
            patterns.setPatternLength (kChain[i] >> 4, kChain[i] & 15, 4);
        }
        double ppq = 0.0;
        head.set (false, ppq);
        // Sent to the engine, as the song key sends it.
        processor->setParameterWithFlags (kSongMode, 1.0f, true, true, false, false, false, false, true, true, true);
        runBlock();

        std::vector<int> played;
        for (size_t m = 0; m < c.moves.size(); ++m)
        {
            const Move& move = c.moves[m];
            if (move.at != kHere)
                ppq = move.at;
            for (int block = 0; block < static_cast<int> (move.beats / kBeatsPerBlock); ++block)
            {
                head.set (move.playing, ppq);
                runBlock();
                if (! move.playing)
                    continue;
                const double next = ppq + kBeatsPerBlock;
                if (m + 1 == c.moves.size() && std::floor (ppq - 0.5) != std::floor (next - 0.5))
                {
                    const auto& seq = kernel().sequencer();
                    played.push_back (seq.bank() * 16 + seq.pattern());
                }
                ppq = next;
            }
        }
        EXPECT_EQ (played, c.played);
    }
}

TEST_F (HostInterface, TransportFollowingCanBeTurnedOff)
{
    setEngineParameter (ParamFollowHostTransport, 0.0f);
    head.set (true, 8.0, 133.0);
    runBlock();
    EXPECT_FALSE (kernel().isSequencerPlaying());
    // The position is still kept.
    EXPECT_TRUE (processor->getLastHostPosition().isPlaying);
    EXPECT_EQ (processor->getLastHostPosition().ppqPosition, 8.0);
}

TEST_F (HostInterface, TheEngineTempoFollowsTheHostWhenAsked)
{
    head.set (false, 0.0, 97.5);
    runBlock();
    EXPECT_EQ (kernel().kernelGlobals().tempo, 97.5f);

    setEngineParameter (ParamFollowHostTempo, 0.0f);
    head.set (false, 0.0, 150.0);
    runBlock();
    EXPECT_EQ (kernel().kernelGlobals().tempo, 97.5f);
}

TEST_F (HostInterface, WithoutAPlayHeadTheTransportIsLeftAlone)
{
    head.set (true, 1.0, 140.0);
    runBlock();
    ASSERT_TRUE (kernel().isSequencerPlaying());

    head.present = false;
    runBlock();
    EXPECT_TRUE (kernel().isSequencerPlaying());
    EXPECT_EQ (kernel().kernelGlobals().tempo, 140.0f);

    processor->setPlayHead (nullptr);
    runBlock();
    EXPECT_TRUE (kernel().isSequencerPlaying());
}

TEST_F (HostInterface, StandaloneKindKeepsNoHostPosition)
{
    setEngineParameter (ParamHostKind, 1.0f);
    head.set (true, 5.0, 90.0);
    runBlock();
    EXPECT_FALSE (kernel().isSequencerPlaying());
    const auto& stored = processor->getLastHostPosition();
    EXPECT_FALSE (stored.isPlaying);
    EXPECT_EQ (stored.timeSigNumerator, 4);
    EXPECT_EQ (stored.bpm, static_cast<double> (kernel().kernelGlobals().tempo));
}

TEST_F (HostInterface, HostAutomationArrivesFromAnyThread)
{
    // The test runs on the message thread: without an editor the change is applied.
    processor->setParameter (4, 0.25f);
    EXPECT_EQ (processor->getParameter (4), 0.25f);

    std::thread automation ([this] {
        processor->setParameter (5, 0.75f);
        processor->setParameter (766, 0.5f);
        processor->setParameter (767, 1.0f);
        processor->setParameter (ParamMidiClockOutRunning, 1.0f);
        processor->setParameter (-1, 1.0f);
    });
    automation.join();
    EXPECT_EQ (processor->getParameter (5), 0.75f);
    EXPECT_EQ (processor->getParameter (766), 0.5f);
    EXPECT_EQ (processor->getParameter (767), 0.0f);
    EXPECT_EQ (processor->getParameter (ParamMidiClockOutRunning), 0.0f);

    // The host kind is taken from any thread.
    processor->setParameter (ParamHostKind, 3.0f);
    EXPECT_EQ (processor->getParameter (ParamHostKind), 3.0f);

    // The published parameter objects reach the same values.
    EXPECT_EQ (processor->getParameters()[5]->getValue(), 0.75f);
}

TEST_F (HostInterface, ARateChangeRebuildsTheEngineForTheNewRate)
{
    runBlock();
    processor->prepareToPlay (96000.0, 256);
    EXPECT_EQ (kernel().kernelGlobals().sampleRate, 96000.0f);
    EXPECT_EQ (kernel().kernelGlobals().rateIndex, 3);
    EXPECT_FALSE (processor->isSuspended()) << "processing resumes after the reload";
    EXPECT_EQ (processor->getCarryCount(), 0u);

    // A rate outside the engine's table keeps its own timing values.
    processor->prepareToPlay (22050.0, 256);
    EXPECT_EQ (kernel().kernelGlobals().sampleRate, 22050.0f);
    EXPECT_EQ (kernel().kernelGlobals().blockSeconds, 32.0f / 22050.0f);
    runBlock();
}
