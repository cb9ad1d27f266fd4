// A pattern written into the project plays through the built plug-in with the
// host transport running: each trig's onset lands in the engine block of its
// step, in the host's render and in the WAV the command-line host writes.

#include "VstTestHost.h"

#include "support/HostToolRun.h"
#include "support/TempSettings.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdlib>
#include <vector>

namespace
{
constexpr double kRate = 44100.0;
constexpr double kBpm = 120.0;
constexpr int kHostBlock = 512;
constexpr int kEngineBlock = 32;
/** Not a whole number of beats: a trig on the render's last frame would
    start its voice there and sound at the start of the next render. */
constexpr double kSeconds = 2.4;
constexpr int kFrames = static_cast<int> (kRate * kSeconds);
/** A sixteenth at 120 BPM: 5512.5 frames. */
constexpr double kStepFrames = kRate * 60.0 / kBpm / 4.0;
constexpr float kThreshold = 1.0e-3f;
/** Quiet frames that must come before an onset. */
constexpr int kSilenceFrames = 2048;

/** The steps project's trigs (steps 0, 4, 8, 12 of a 16-step pattern) over
    the render, the pattern looping after its 16th step. */
std::vector<int> expectedSteps()
{
    std::vector<int> steps;
    for (int k = 0; std::floor (k * kStepFrames) < kFrames; k += 4)
        steps.push_back (k);
    return steps;
}

/** First frames where either channel rises above the threshold after
    kSilenceFrames of quiet (or from the start). */
std::vector<int> onsets (const float* left, const float* right, int frames)
{
    std::vector<int> found;
    int quiet = kSilenceFrames;
    for (int i = 0; i < frames; ++i)
    {
        const float level = std::max (std::abs (left[i]), std::abs (right[i]));
        if (level > kThreshold)
        {
            if (quiet >= kSilenceFrames)
                found.push_back (i);
            quiet = 0;
        }
        else
        {
            ++quiet;
        }
    }
    return found;
}

/** The engine block in which step k's trig starts the track's voice. A
    step begins in the block that holds the point half a step before its
    grid point, and the trig fires half the step's whole blocks later (86
    of 172 at 120 BPM; the sequencer rule the pad delivery tests check for
    step 4); the first step fires in the block the transport starts in. */
int voiceBlockOfStep (int k)
{
    const int blocksPerStep = static_cast<int> (kStepFrames / kEngineBlock);
    const auto stepStart = static_cast<int> (std::floor ((k - 0.5) * kStepFrames / kEngineBlock));
    return std::max (0, stepStart + blocksPerStep / 2);
}

/** A voice starts before the block its trig reached renders, and a fresh
    analog oscillator sounds from its voice's first frame: it is heard from
    its trig's block. */
constexpr int kVoiceToSoundBlocks = 0;

/** Each onset lies on the 32-frame grid, at the block its step's voice
    sounds from, and within one engine block of its step's frame. */
void expectOnsetsOnTheSteps (const float* left, const float* right, int frames)
{
    const auto steps = expectedSteps();
    const auto found = onsets (left, right, frames);
    ASSERT_EQ (found.size(), steps.size());
    for (size_t i = 0; i < steps.size(); ++i)
    {
        SCOPED_TRACE (testing::Message() << "step " << steps[i]);
        EXPECT_EQ (found[i] % kEngineBlock, 0) << "a voice starts at a block boundary";
        EXPECT_EQ (found[i], (voiceBlockOfStep (steps[i]) + kVoiceToSoundBlocks) * kEngineBlock);
        const auto stepFrame = static_cast<int> (std::floor (steps[i] * kStepFrames));
        const int stepBlockStart = stepFrame / kEngineBlock * kEngineBlock;
        EXPECT_LE (std::abs (found[i] - kVoiceToSoundBlocks * kEngineBlock - stepBlockStart), kEngineBlock)
            << "the trig is played within a block of its step's frame";
    }
}

/** The plug-in, loaded with the steps project when asked. */
std::unique_ptr<qmxhost::PluginHost> loadSteps (bool withProject)
{
    if (withProject)
        ::setenv ("QMX_TEST_PROJECT", "steps", 1);
    else
        ::unsetenv ("QMX_TEST_PROJECT");
    return loadPlugin (false, kRate, kHostBlock);
}

qmxhost::RenderOptions playingFromZero()
{
    qmxhost::RenderOptions options;
    options.sampleRate = kRate;
    options.blockSize = kHostBlock;
    options.totalFrames = kFrames;
    options.transport.bpm = kBpm;
    options.transport.playing = true;
    options.transport.startPpq = 0.0;
    return options;
}
} // namespace

TEST (StepsProject, TrigsSoundInTheEngineBlockOfTheirSteps)
{
    TempSettings temp;
    auto host = loadSteps (true);
    ASSERT_NE (host, nullptr);
    // The project is loaded when the host prepares, in the first render.
    const auto result = host->render (playingFromZero());
    ::unsetenv ("QMX_TEST_PROJECT");
    ASSERT_EQ (result.audio.getNumSamples(), kFrames);
    {
        SCOPED_TRACE ("first render");
        expectOnsetsOnTheSteps (result.audio.getReadPointer (0), result.audio.getReadPointer (1), kFrames);
    }

    // Loaded once: a second prepare (a new block size) keeps the one project.
    auto options = playingFromZero();
    options.blockSize = 256;
    const auto again = host->render (options);
    SCOPED_TRACE ("second render, 256-frame blocks");
    expectOnsetsOnTheSteps (again.audio.getReadPointer (0), again.audio.getReadPointer (1), kFrames);
}

TEST (StepsProject, WithoutTheHookThePluginStaysSilent)
{
    TempSettings temp;
    auto host = loadSteps (false);
    ASSERT_NE (host, nullptr);
    const auto result = host->render (playingFromZero());
    EXPECT_EQ (result.audio.getMagnitude (0, 0, kFrames), 0.0f);
    EXPECT_EQ (result.audio.getMagnitude (1, 0, kFrames), 0.0f);
}

TEST (StepsProject, TheHostToolsWavHasTheOnsetsOnTheSteps)
{
    TempSettings temp;
    const auto wavFile = temp.root().getChildFile ("steps.wav");
    ::setenv ("QMX_TEST_PROJECT", "steps", 1);
    const auto failure = runHostTool ({ QMX_VST_PATH, "--render", wavFile.getFullPathName(), "--seconds", juce::String (kSeconds),
                                        "--rate", juce::String (kRate), "--block", juce::String (kHostBlock), "--tempo",
                                        juce::String (kBpm), "--play", "--position", "0" });
    ::unsetenv ("QMX_TEST_PROJECT");
    ASSERT_TRUE (failure.isEmpty()) << failure;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (wavFile), true));
    ASSERT_NE (reader, nullptr);
    ASSERT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->sampleRate, kRate);
    ASSERT_EQ (reader->lengthInSamples, kFrames);
    juce::AudioBuffer<float> audio (2, kFrames);
    ASSERT_TRUE (reader->read (&audio, 0, kFrames, 0, true, true));
    expectOnsetsOnTheSteps (audio.getReadPointer (0), audio.getReadPointer (1), kFrames);
}
