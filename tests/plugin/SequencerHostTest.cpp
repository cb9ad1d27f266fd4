// The sequencer as the processor drives it from the host's play head: the
// same position path the test host feeds the built plug-in. What the
// sequencer plays reaches the pads through the processor's pad handling,
// which is not observable at this level yet; these tests follow the
// transport, the tempo and the step reports.

#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "engine/sequencer/QMXPatternInfoCopier.h"
#include "engine/sequencer/SequencerEngine.h"
#include "plugin/QMXAudioProcessor.h"

#include "support/TempSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
constexpr int kHostBlock = 512;
constexpr double kRate = 44100.0;

struct MovingPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return info; }

    void set (bool playing, double ppq, double bpm)
    {
        info.setIsPlaying (playing);
        info.setPpqPosition (ppq);
        info.setBpm (bpm);
        info.setTimeSignature (TimeSignature { 4, 4 });
    }

    PositionInfo info;
};

class SequencerHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.reset (createQMXAudioProcessor (true));
        ASSERT_NE (processor, nullptr);
        processor->prepareToPlay (kRate, kHostBlock);
        processor->setPlayHead (&head);
    }

    void TearDown() override { processor->setPlayHead (nullptr); }

    /** One host block at the given transport; a playing host moves on. */
    void hostBlock (bool playing, double bpm)
    {
        head.set (playing, ppq, bpm);
        juce::AudioBuffer<float> buffer (34, kHostBlock);
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi);
        if (playing)
            ppq += kHostBlock / kRate * bpm / 60.0;
    }

    SequencerEngine& sequencer() { return processor->getKernel()->sequencer(); }

    TempSettings temp;
    std::unique_ptr<QMXAudioProcessor> processor;
    MovingPlayHead head;
    double ppq = 0.0;
};
} // namespace

TEST_F (SequencerHost, FollowsThePlayingHostAndReportsItsSteps)
{
    auto* patterns = processor->projectData();
    ASSERT_NE (patterns, nullptr);
    patterns->setStepTrig (0, 0, 4, 0, 100);

    hostBlock (false, 120.0);
    EXPECT_EQ (sequencer().transportState(), SequencerEngine::kStopped);

    // Two seconds at 120 BPM: four beats, one pass of 16 steps.
    const int blocks = static_cast<int> (2.0 * kRate / kHostBlock);
    for (int i = 0; i < blocks; ++i)
    {
        const double before = ppq;
        hostBlock (true, 120.0);
        ASSERT_EQ (sequencer().transportState(), SequencerEngine::kPlaying) << "block " << i;
        // The engine stands where the host's block ends: the host's position
        // is taken for the end of the first engine block, as the other
        // fifteen advance to theirs.
        EXPECT_NEAR (sequencer().position(), ppq, 1e-6) << "block " << i;
        if (i > 4)
        {
            // The current step is the one whose grid point was passed last.
            const int expected = static_cast<int> (std::floor (before * 4.0 + 1e-9)) % 16;
            const int reported = static_cast<int> (processor->getParameter (2559));
            EXPECT_TRUE (reported == expected || reported == (expected + 1) % 16)
                << "block " << i << " ppq " << before << " step " << reported;
        }
    }
    EXPECT_TRUE (processor->getKernel()->isSequencerPlaying());
}

TEST_F (SequencerHost, TakesTheHostTempoAndStopsAndRewindsWithIt)
{
    for (int i = 0; i < 20; ++i)
        hostBlock (true, 90.0);
    EXPECT_FLOAT_EQ (processor->getKernel()->kernelGlobals().tempo, 90.0f);
    EXPECT_NEAR (sequencer().secondsPerBeat(), 60.0f / 90.0f, 1e-6);
    EXPECT_NEAR (sequencer().position(), ppq, 0.01);

    // The host stops: the sequencer pauses where it stands.
    const double stoppedAt = sequencer().position();
    hostBlock (false, 90.0);
    EXPECT_EQ (sequencer().transportState(), SequencerEngine::kPaused);
    EXPECT_FALSE (processor->getKernel()->isSequencerPlaying());
    hostBlock (false, 90.0);
    EXPECT_NEAR (sequencer().position(), stoppedAt, 1e-9);

    // Back to the start while stopped: a stop, so the next play starts at 0.
    ppq = 0.0;
    hostBlock (false, 90.0);
    EXPECT_EQ (sequencer().transportState(), SequencerEngine::kStopped);
    hostBlock (true, 140.0);
    EXPECT_EQ (sequencer().transportState(), SequencerEngine::kPlaying);
    EXPECT_LT (sequencer().position(), 0.05);
    EXPECT_EQ (sequencer().currentStep(), 0);
    EXPECT_NEAR (sequencer().secondsPerBeat(), 60.0f / 140.0f, 1e-6);
}

// The processor's pattern memory belongs to its chunk manager, deleted in
// the processor's destructor before the kernel that copies from it: the
// copier must have stopped by then. Destroyed while a copy runs, the
// memory (one mapping of 38.5 MB) would be unmapped under the copier.
TEST (SequencerHostTeardown, DestroyingTheProcessorWhileASnapshotIsCopiedIsSafe)
{
    TempSettings temp;
    for (int i = 0; i < 3; ++i)
    {
        std::unique_ptr<QMXAudioProcessor> processor (createQMXAudioProcessor (true));
        ASSERT_NE (processor, nullptr);
        processor->prepareToPlay (kRate, kHostBlock);
        juce::AudioBuffer<float> buffer (34, kHostBlock);
        juce::MidiBuffer midi;
        processor->processBlock (buffer, midi); // the kernel takes its pattern memory
        // Every pattern built, so the copy has the whole 36.75 MiB to move.
        if (auto* patterns = processor->projectData())
            patterns->buildPatterns (QMXPatternRecallInfoReader::kEveryPattern);
        auto* kernel = processor->getKernel();
        kernel->requestPatternSnapshot();
        auto& copier = kernel->patternCopier();
        for (int spin = 0; spin < 10000000 && ! copier.isCopying(); ++spin)
            std::this_thread::yield();
        ASSERT_TRUE (copier.isCopying());
        processor.reset();
    }
}
