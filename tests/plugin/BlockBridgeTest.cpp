#include "VstTestHost.h"

#include "support/TempSettings.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace
{
constexpr juce::int64 kFrames = 20000;
const int kBlockSizes[] = { 1, 7, 31, 32, 33, 100, 512, 4097 };
// Note-on positions: inside the first block, on block edges, and later.
const juce::int64 kNoteFrames[] = { 0, 5, 31, 32, 33, 63, 100, 1000, 4096, 4097, 12345 };

/** The engine block that first sees an event at frame f, whatever the
    host's block size: the first that starts at or after f (an event after a
    call's last engine block start waits for the next call). */
juce::int64 expectedLandingBlock (juce::int64 f)
{
    return (f + 31) / 32;
}

qmxhost::RenderResult renderRamp (int blockSize, std::vector<qmxhost::TimedMidi> midi = {})
{
    auto host = loadPlugin (true, 44100.0, blockSize);
    EXPECT_NE (host, nullptr);
    qmxhost::RenderOptions options;
    options.blockSize = blockSize;
    options.totalFrames = kFrames;
    options.midi = std::move (midi);
    return host->render (options);
}
} // namespace

TEST (BlockBridge, EveryHostBlockSizeGivesTheSameSamples)
{
    TempSettings temp;
    const auto reference = renderRamp (32);
    ASSERT_EQ (reference.audio.getNumChannels(), 34);
    for (juce::int64 i = 0; i < kFrames; ++i)
        ASSERT_EQ (reference.audio.getSample (0, static_cast<int> (i)), static_cast<float> (i));

    for (int b : kBlockSizes)
    {
        SCOPED_TRACE ("host block " + std::to_string (b));
        const auto result = renderRamp (b);
        ASSERT_EQ (result.audio.getNumSamples(), kFrames);
        EXPECT_EQ (result.hostBlocks, static_cast<int> ((kFrames + b - 1) / b));
        for (int c = 0; c < 34; ++c)
            for (int i = 0; i < kFrames; ++i)
                ASSERT_EQ (result.audio.getSample (c, i), reference.audio.getSample (c, i))
                    << "channel " << c << " frame " << i;
    }
}

TEST (BlockBridge, ANoteReachesTheEngineBeforeTheFirstEngineBlockAtOrAfterItsFrame)
{
    TempSettings temp;
    for (int b : kBlockSizes)
        for (juce::int64 f : kNoteFrames)
        {
            SCOPED_TRACE ("host block " + std::to_string (b) + ", note at frame " + std::to_string (f));
            // A pad's note: host notes reach the engine through the pads' mapping.
            const int key = 60 + static_cast<int> (f % 16);
            const auto result = renderRamp (b, { { f, juce::MidiMessage::noteOn (1, key, (juce::uint8) 100) } });
            // Channel 1 counts the events the engine had when each block rendered.
            int firstFrame = -1;
            for (int i = 0; i < kFrames; ++i)
                if (result.audio.getSample (1, i) != 0.0f)
                {
                    firstFrame = i;
                    break;
                }
            ASSERT_GE (firstFrame, 0) << "the note never reached the engine";
            EXPECT_EQ (firstFrame % 32, 0) << "events take effect at engine block starts";
            EXPECT_EQ (firstFrame / 32, expectedLandingBlock (f));
            EXPECT_EQ (result.audio.getSample (2, firstFrame), static_cast<float> (key));
            EXPECT_EQ (result.audio.getSample (1, kFrames - 1), 1.0f) << "the note reached the engine once";
        }
}

TEST (BlockBridge, VaryingHostBlocksStillGiveEveryFrameInOrder)
{
    TempSettings temp;
    auto host = loadPlugin (true, 48000.0, 600);
    ASSERT_NE (host, nullptr);
    qmxhost::RenderOptions options;
    options.sampleRate = 48000.0;
    options.blockPattern = { 600, 1, 0, 31, 64, 17, 0, 599, 32 };
    options.totalFrames = 30000;
    const auto result = host->render (options);
    for (int i = 0; i < options.totalFrames; ++i)
        ASSERT_EQ (result.audio.getSample (0, i), static_cast<float> (i)) << "frame " << i;
}
