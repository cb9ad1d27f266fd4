/*
 * Drives the processor one host block at a time and checks how blocks of any size are served from
 * an engine that renders 32 frames at once. Frames rendered but not yet played are carried into
 * the next call, and the ramp test signal makes them traceable because channel 0 holds the
 * engine's frame number. Channels 1 and 2 show the events the engine has received and the last
 * key, which dates an event to an engine block. Other cases cover outgoing MIDI, allocation during
 * rendering and suspension.
 */
#include "plugin/QMXAudioProcessor.h"

#include "support/AllocationCounter.h"
#include "support/TempSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
/** A processor with the ramp test signal, as a host prepares it. */
struct RampProcessor
{
    RampProcessor()
    {
        ::setenv ("QMX_TEST_SIGNAL", "ramp", 1);
        // The ramp variable is set around creation, so it must already be there when the processor
        // is made.
        processor.reset (createQMXAudioProcessor (true));
        ::unsetenv ("QMX_TEST_SIGNAL");
        processor->prepareToPlay (44100.0, 4096);
        midi.ensureSize (4096);
    }

    /** One host block of n frames; returns channel 0 (the engine frame numbers). */
    std::vector<float> block (int n, std::vector<juce::MidiMessage> events = {}, std::vector<int> positions = {})
    {
        // Built with at least one sample and then shrunk without reallocating, so a block of n = 0
        // still arrives with all 34 channels.
        juce::AudioBuffer<float> buffer (34, std::max (n, 1));
        buffer.clear();
        buffer.setSize (34, n, true, false, true);
        midi.clear();
        // Positions are matched to events by index, so there must be at least one for each event.
        for (size_t i = 0; i < events.size(); ++i)
            midi.addEvent (events[i], positions[i]);
        // The call replaces the incoming events with the processor's outgoing ones, which callers
        // can read from midi afterwards.
        processor->processBlock (buffer, midi);
        lastBuffer.makeCopyOf (buffer);
        std::vector<float> out (static_cast<size_t> (n));
        for (int i = 0; i < n; ++i)
            out[static_cast<size_t> (i)] = buffer.getSample (0, i);
        return out;
    }

    // Declared before the processor so that the temporary settings exist first and are removed
    // last.
    TempSettings temp;
    std::unique_ptr<QMXAudioProcessor> processor;
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> lastBuffer;
};

struct CarryCase
{
    int blockSize;
    std::vector<unsigned> carries; // after each call
};
} // namespace

TEST (BlockProcessing, CarryFollowsTheHostBlocks)
{
    // The carry is what was rendered less what was played. Blocks of 10 render 32 and leave 22,
    // then 12, then 2; the fourth call uses those 2, renders 32 more and leaves 24. A block of
    // 4097 takes 129 engine blocks, 4128 frames, and leaves 31.
    const CarryCase cases[] = {
        { 32, { 0, 0, 0 } },
        { 48, { 16, 0, 16, 0 } },
        { 10, { 22, 12, 2, 24, 14, 4 } },
        { 1, { 31, 30, 29 } },
        { 33, { 31, 30 } },
        { 4097, { 31, 30 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.blockSize);
        // A new processor for each case starts both the frame numbers and the carry from zero.
        RampProcessor host;
        float expectedFrame = 0.0f;
        for (unsigned carry : c.carries)
        {
            const auto frames = host.block (c.blockSize);
            for (float f : frames)
                ASSERT_EQ (f, expectedFrame++) << "every call writes exactly n frames in order";
            EXPECT_EQ (host.processor->getCarryCount(), carry);
        }
    }
}

TEST (BlockProcessing, AllChannelsComeThroughTheCarry)
{
    // Channels from 3 up hold their number times 65536 plus the frame, so a swapped channel or a
    // shifted frame shows: channel 3 at frame 10 is 196618. Floats hold integers of this size
    // exactly.
    RampProcessor host;
    host.block (10);
    host.block (10);
    // Frames 10..19 of engine block 0, from the carry.
    for (int c = 3; c < 34; ++c)
        for (int i = 0; i < 10; ++i)
            ASSERT_EQ (host.lastBuffer.getSample (c, i), static_cast<float> (c * 65536 + 10 + i)) << "channel " << c;
}

TEST (BlockProcessing, AnEventInsideTheCarryReachesTheEngineBeforeItsNextBlock)
{
    RampProcessor host;
    host.block (10);            // renders engine block 0, plays 0..9
    // A note at sample 5 of the second call lies in frames already rendered:
    // it reaches the engine now and sounds from engine block 1 (frame 32).
    host.block (10, { juce::MidiMessage::noteOn (1, 61, (juce::uint8) 100) }, { 5 });
    EXPECT_EQ (host.lastBuffer.getSample (1, 9), 0.0f);
    host.block (10);            // frames 20..29, still block 0
    EXPECT_EQ (host.lastBuffer.getSample (1, 9), 0.0f);
    host.block (10);            // frames 30..39: 30, 31 from block 0, then block 1
    EXPECT_EQ (host.lastBuffer.getSample (1, 1), 0.0f);
    // The fourth call starts at frame 30, so its sample 2 is frame 32, the start of engine block
    // 1.
    EXPECT_EQ (host.lastBuffer.getSample (1, 2), 1.0f);
    EXPECT_EQ (host.lastBuffer.getSample (2, 2), 61.0f);
}

TEST (BlockProcessing, AZeroFrameBlockRendersNothingAndKeepsItsEvents)
{
    RampProcessor host;
    host.block (10);
    host.block (0, { juce::MidiMessage::noteOn (1, 62, (juce::uint8) 90) }, { 0 });
    EXPECT_EQ (host.processor->getCarryCount(), 22u);
    // The 22 carried frames, 10 to 31, come first, then 8 from engine block 1, which has the note
    // kept from the empty call.
    const auto frames = host.block (30);
    EXPECT_EQ (frames.front(), 10.0f);
    EXPECT_EQ (frames.back(), 39.0f);
    EXPECT_EQ (host.lastBuffer.getSample (2, 29), 62.0f);
}

TEST (BlockProcessing, IncomingMidiIsConsumedAndActiveSensingGoesOutEvery300MsOfAudioAtAnyBlockSize)
{
    // 300 ms at 44.1 kHz: 13230 frames, whatever the host's blocks.
    constexpr int64_t kPeriod = 13230;
    for (int n : { 1, 7, 512, 4096 })
    {
        SCOPED_TRACE (n);
        RampProcessor host;
        std::vector<int64_t> sent;
        // The extra 100 frames let the tenth message out without coming near an eleventh.
        for (int64_t done = 0; done < 10 * kPeriod + 100; done += n)
        {
            // A note goes in with each block; if it were passed through, its three bytes would
            // fail the size check below.
            host.block (n, { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) }, { 0 });
            for (const auto meta : host.midi)
            {
                ASSERT_EQ (meta.numBytes, 1);
                ASSERT_EQ (meta.data[0], 0xFE) << "only active sensing goes out";
                sent.push_back (done + meta.samplePosition);
            }
        }
        ASSERT_EQ (sent.size(), 10u);
        for (size_t i = 0; i < sent.size(); ++i)
            EXPECT_EQ (sent[i], static_cast<int64_t> (i + 1) * kPeriod) << i;
    }
}

TEST (BlockProcessing, NothingIsAllocatedWhileRendering)
{
    {
        // The counter sees the allocations it must see.
        AllocationCounter::Scope scope;
        // One allocation by each of two routes, JUCE's heap block and the standard allocator, so a
        // count of zero further down means something.
        juce::MemoryBlock block (100);
        std::vector<int> v (3);
        ASSERT_EQ (scope.count(), 2u);
    }

    for (bool ramp : { true, false })
    {
        SCOPED_TRACE (ramp ? "test signal" : "engine");
        TempSettings temp;
        if (ramp)
            ::setenv ("QMX_TEST_SIGNAL", "ramp", 1);
        std::unique_ptr<QMXAudioProcessor> p (createQMXAudioProcessor (true));
        ::unsetenv ("QMX_TEST_SIGNAL");
        p->prepareToPlay (48000.0, 4097);

        juce::AudioBuffer<float> buffer (34, 4097);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);
        for (int n : { 1, 7, 31, 32, 33, 100, 512, 4097 })
        {
            buffer.setSize (34, n, false, false, true);
            for (int call = 0; call < 60; ++call)
            {
                // Cleared on each call because processBlock leaves its own output in the buffer.
                midi.clear();
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
                midi.addEvent (juce::MidiMessage::noteOff (1, 60), n - 1);
                // Opened after the events are added, so what is counted is processBlock alone.
                AllocationCounter::Scope scope;
                p->processBlock (buffer, midi);
                ASSERT_EQ (scope.count(), 0u) << "block size " << n << ", call " << call;
            }
        }
    }
}

// The wrapper leaves the host's buffers as they came: suspended, the
// processor renders nothing and its block is silence on every channel (a
// suspension between the wrapper's look and the processor's falls here).
TEST (BlockProcessing, ASuspendedProcessorRendersNothingAndWritesSilence)
{
    RampProcessor host;
    host.processor->suspendProcessing (true);
    juce::AudioBuffer<float> buffer (34, 64);
    // Filled with a non-zero value so that any sample left unwritten shows up.
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 5.0f, buffer.getNumSamples());
    juce::MidiBuffer midi;
    host.processor->processBlock (buffer, midi);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        EXPECT_EQ (buffer.findMinMax (c, 0, buffer.getNumSamples()), juce::Range<float> (0.0f, 0.0f)) << "channel " << c;
    // 64 frames would otherwise take two engine blocks, so zero proves that the engine did not
    // run.
    EXPECT_EQ (host.processor->getBlockCounter(), 0);
    host.processor->suspendProcessing (false);
}
