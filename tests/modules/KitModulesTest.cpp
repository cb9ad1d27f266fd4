/*
 * Runs the mixer, the effect slot, the bit crusher, the bypass and two filters directly on short
 * blocks of samples, and compares outputs, engine state and run data with expected values. Each
 * fixture pairs an engine state, which the parameter setters and loaders write, with a record,
 * whose run data the kernel advances. Init ties the record to the state, so a later set reaches
 * the next block through the state alone. Gains, mixes and drives are smoothed, so tests either
 * run blocks until they settle or follow the ramp. Where two ways of computing must agree, the
 * bits are compared instead of a tolerance.
 */
#include "data/chunks/ModuleChunkRecords.h"
#include "data/chunks/ModuleChunkWords.h"
#include "modules/context/KernelGlobals.h"
#include "modules/effects/BitCrusher.h"
#include "modules/effects/Bypass.h"
#include "modules/effects/EffectSlot.h"
#include "vocabulary/ModuleEngineState.h"
#include "modules/engine/ModulePool.h"
#include "modules/filters/DualStereoFilter.h"
#include "modules/filters/FilterFunctions.h"
#include "modules/filters/MultiModeFilter.h"
#include "modules/kit/KitSettingsUnits.h"
#include "vocabulary/Connection.h"
#include "modules/mixer/Mixer20.h"
#include "modules/parameters/ModuleParameters.h"
#include "modules/registry/ModuleOps.h"
#include "vocabulary/ModuleRegistry.h"
#include "vocabulary/ModuleSlot.h"
#include "tests/support/WritableBlock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
constexpr int kBlock = kSignalBlockSamples;
constexpr double kPi = 3.14159265358979323846;

using test::makeWritable;

// Plain sample storage for inputs. Outputs use SignalBlockStorage instead, because the records
// point at a buffer header in front of the samples.
struct Block
{
    float samples[kBlock];
};

Block constantBlock (float value)
{
    Block b;
    std::fill (std::begin (b.samples), std::end (b.samples), value);
    return b;
}

//==============================================================================
// Mixer20

class Mixer20Fixture : public ::testing::Test
{
protected:
    // The record gets its type and output pointers, and the state its header, before initMixer20
    // joins the two. The levels are set only after that, so the smoothed gains still have to
    // travel to them, and a test that wants steady sums must run blocks first.
    void SetUp() override
    {
        makeWritable (outputs[0]);
        makeWritable (outputs[1]);
        record.header = ModuleInstance {};
        setModuleType (&record.header, kType);
        record.outputs[0] = &outputs[0].header;
        record.outputs[1] = &outputs[1].header;
        initEngineStateHeader (state.state(), &globals, kType, 0, kLevelKit, 63, 0);
        initMixer20 (record.header, kType, &state.state(), 0, &globals);
        for (int c = 0; c < kMixer20Channels; ++c)
        {
            // Powers of two, negated from channel 10 on: channel 3 carries 0.008 and channel 13
            // carries -0.008. Within either half of the channels each subset has its own sum, so a
            // wrong channel shows in the output.
            inputs[c] = constantBlock (0.001f * static_cast<float> (1 << (c % 10)) * (c < 10 ? 1.0f : -1.0f));
            // Both sides point at the same samples. The pointers lead into inputs, so a test can
            // overwrite inputs[c] in place and the next block hears it without rebuilding
            // channels.
            channels[c] = { inputs[c].samples, inputs[c].samples };
            // A channel's parameter ids lie 4 apart, so channel c's level is Level + 4 * c. Raw
            // 12834 is 0 dB, as the LevelLaw test checks.
            set (Mixer20Id::Level + 4 * c, 12834);
        }
    }

    void set (int id, int raw)
    {
        // The setter needs a report to fill; the mixer tests look at the state and the sound
        // instead, so it is dropped.
        ModuleParameterReport report;
        setMixer20Parameter (raw, id, report, state.state(), &globals);
    }

    void run (int blocks)
    {
        for (int i = 0; i < blocks; ++i)
            mixer20Kernel (record.header, channels);
    }

    // Reads the last sample of the block by default, the one furthest along a gain ramp. Pass 0 to
    // see the level the block started from.
    float mainLeft (int s = kBlock - 1) const { return outputs[0].samples[s]; }

    static constexpr int kType = typeCode (ModuleType::Mixer20);
    KernelGlobals globals;
    // The template argument is a size in bytes and has to cover what the setters and loadMixer20
    // write, since they address values by index from the state's start.
    EngineStateStorage<344> state;
    SignalBlockStorage outputs[2];
    Mixer20Record record {};
    Block inputs[kMixer20Channels];
    Mixer20Channel channels[kMixer20Channels];
};

// Zero and negative raw levels give an exact 0 rather than a very small gain, so a closed channel
// adds nothing. The top of the range, 16256, is 24 dB: 10 to the power 24 / 20 is 15.8489.
TEST (Mixer20Gain, LevelLaw)
{
    EXPECT_EQ (mixer20Gain (0), 0.0f);
    EXPECT_EQ (mixer20Gain (-5), 0.0f);
    EXPECT_NEAR (mixer20Gain (16256), 15.8489f, 1e-3f);
    EXPECT_NEAR (mixer20Decibels (12834), 0.0f, 0.01f);
    EXPECT_NEAR (mixer20Gain (12834), 1.0f, 1e-3f);
}

// Channels c and c + 10 cancel, so the expected sum is close to 0. Leaving out a single channel
// would move it by at least 0.001, a hundred times the tolerance.
TEST_F (Mixer20Fixture, SumsEveryChannelIntoMainOnceSettled)
{
    run (600);
    float expected = 0.0f;
    for (int c = 0; c < kMixer20Channels; ++c)
        expected += inputs[c].samples[0] * mixer20Gain (12834);
    EXPECT_NEAR (mainLeft(), expected, 1e-5f);
    EXPECT_NEAR (outputs[1].samples[0], expected, 1e-5f);
}

// Only channel 3 is soloed, yet channels 16 to 19 stay in the sum. With the fixture's inputs that
// is 0.008 - 0.064 - 0.128 - 0.256 - 0.512 = -0.952 at unity gain; the other fifteen channels must
// be gone.
TEST_F (Mixer20Fixture, SoloKeepsReturnsAudible)
{
    set (Mixer20Id::Solo + 4 * 3, 1);
    run (600);
    float expected = inputs[3].samples[0];
    for (int c = 16; c < 20; ++c)
        expected += inputs[c].samples[0];
    EXPECT_NEAR (mainLeft(), expected * mixer20Gain (12834), 1e-5f);
}

TEST_F (Mixer20Fixture, MuteFadesOverBlocks)
{
    // Channel 0 is left alone in the mix, so the main output divided by its settled value is that
    // channel's gain curve.
    for (int c = 1; c < kMixer20Channels; ++c)
        set (Mixer20Id::Level + 4 * c, 0);
    run (600);
    const float settled = mainLeft();
    ASSERT_GT (settled, 0.0f);

    set (Mixer20Id::Mute, 1);
    run (1);
    // 5 % less by the end of the first block, ramped within it.
    EXPECT_NEAR (mainLeft (0), settled, settled * 1e-3f);
    // The ramp starts at the old gain and adds 1/32 of the block's change per sample, so the last
    // of 32 samples has made 31/32 of the 5 % step: about 0.9516, not 0.95. The full step is
    // reached at the first sample of the next block.
    EXPECT_NEAR (outputs[0].samples[kBlock - 1] / settled, 1.0f - 0.05f * 31.0f / 32.0f, 1e-3f);
    // At 5 % a block, 21 blocks in all leave about 0.95^21 = 0.34 of the level: still sounding,
    // but under half. A mute that cut at once would fail the first check and one that hardly moved
    // would fail the second.
    run (20);
    EXPECT_GT (mainLeft(), 0.0f);
    EXPECT_LT (mainLeft(), 0.5f * settled);
    run (1000);
    EXPECT_LT (mainLeft(), 1e-12f);
}

TEST_F (Mixer20Fixture, MuteSilencesAndClearsPeaksOfChannelsNeitherSoloedNorFixed)
{
    // One channel at a time: muted alone it goes quiet and its peaks are
    // cleared each block; muted but soloed, or one of the fixed channels
    // (16 on), it keeps playing and metering.
    struct Case { int channel; bool solo; bool heard; };
    const Case cases[] = { { 2, false, false }, { 2, true, true }, { 17, false, true } };
    set (Mixer20Id::Metering, 1);
    for (const auto& k : cases)
    {
        SCOPED_TRACE (k.channel);
        // Each case writes level, mute and solo for all channels, because the state carries over
        // from the case before.
        for (int c = 0; c < kMixer20Channels; ++c)
        {
            set (Mixer20Id::Level + 4 * c, c == k.channel ? 12834 : 0);
            set (Mixer20Id::Mute + 4 * c, c == k.channel ? 1 : 0);
            set (Mixer20Id::Solo + 4 * c, c == k.channel && k.solo ? 1 : 0);
        }
        // Long enough for the previous case's channel to fade out and this one's gain to arrive,
        // so that the main output holds this channel alone.
        run (1000);
        const float playing = inputs[k.channel].samples[0] * mixer20Gain (12834);
        EXPECT_NEAR (mainLeft(), k.heard ? playing : 0.0f, 1e-6f);
        // Plants a peak far above the signal, which is 0.004 on channel 2 and 0.128 in size on
        // channel 17. A playing channel keeps the larger held value, so it stays exactly 1; a
        // muted one is cleared to exactly 0 by the next block.
        mixer20Run (record.header).peaks[k.channel][0] = 1.0f;
        run (1);
        const float peak = mixer20Run (record.header).peaks[k.channel][0];
        if (k.heard)
            EXPECT_EQ (peak, 1.0f);
        else
            EXPECT_EQ (peak, 0.0f);
    }
}

// Destination n feeds stem n - 1 and takes the channel out of main: 5 goes to stem 4. Zero and
// negative values mean main, and values past the last stem are held at it, so 21 and 3000 both
// land on stem 19. The loop looks at each stem, so a signal sent to two places fails too.
TEST_F (Mixer20Fixture, DestinationsPickStemPairs)
{
    for (int c = 1; c < kMixer20Channels; ++c)
        set (Mixer20Id::Level + 4 * c, 0);
    struct Case { int destination; int stem; };
    const Case cases[] = { { 5, 4 }, { 20, 19 }, { 21, 19 }, { 3000, 19 }, { -4, -1 }, { 0, -1 } };
    for (const auto& c : cases)
    {
        set (Mixer20Id::Destination, c.destination);
        run (600);
        for (int stem = 0; stem < kMixer20Channels; ++stem)
        {
            const float expected = stem == c.stem ? inputs[0].samples[0] * mixer20Gain (12834) : 0.0f;
            EXPECT_NEAR (mixer20Stem (record.header, stem, 0)[kBlock - 1], expected, 1e-6f)
                << c.destination << " stem " << stem;
        }
        EXPECT_NEAR (mainLeft(), c.stem < 0 ? inputs[0].samples[0] * mixer20Gain (12834) : 0.0f, 1e-6f) << c.destination;
    }
}

TEST_F (Mixer20Fixture, MetersPeaksUntilRead)
{
    set (Mixer20Id::Metering, 1);
    run (600);
    Mixer20Run& r = mixer20Run (record.header);
    EXPECT_NEAR (r.peaks[4][0], std::abs (inputs[4].samples[0]) * mixer20Gain (12834), 1e-5f);
    EXPECT_GT (r.peaks[kMixer20Channels][0], 0.0f);

    // Setting levelsRead tells the mixer that a reader has taken the peaks. The next block drops
    // them before metering and puts the flag back to 0; without that the old peak of channel 4
    // would be held over the silent block.
    r.levelsRead = 1;
    for (auto& in : inputs)
        in = constantBlock (0.0f);
    run (1);
    EXPECT_EQ (r.peaks[4][0], 0.0f);
    EXPECT_EQ (r.levelsRead, 0);
}

TEST_F (Mixer20Fixture, SumsAndPeaksAreEachFramesOwnBitForBit)
{
    // Gains ramping between blocks, moving inputs, a NaN, negative zeros and
    // a stem: the sums and peaks are those of the frames one by one, each
    // channel's gain ramped from its smoothed gain before the block to the
    // one after it.
    set (Mixer20Id::Metering, 1);
    // Channel 6 goes to destination 3, which is stem index 2. Its samples are therefore missing
    // from the main sum below and are compared on their own.
    set (Mixer20Id::Destination + 4 * 6, 3);
    Mixer20Run& r = mixer20Run (record.header);
    // Compares bits, so 0 and -0 count as different, which a plain == would let through. Two NaNs
    // count as the same whatever their payload, since the order of operations may change it.
    const auto same = [] (float a, float b) {
        return std::memcmp (&a, &b, sizeof a) == 0 || (std::isnan (a) && std::isnan (b));
    };
    for (int block = 0; block < 40; ++block)
    {
        for (int c = 0; c < kMixer20Channels; ++c)
        {
            // In a given block only the channels with the same remainder by 7 get a new level,
            // from 9000 to 12310. Some gains therefore begin a new move while others are still
            // gliding from an earlier one.
            if (block % 7 == c % 7)
                set (Mixer20Id::Level + 4 * c, 9000 + 331 * ((block + c) % 11));
            for (int k = 0; k < kBlock; ++k)
                inputs[c].samples[k] = 0.2f * std::sin (0.05f * static_cast<float> ((block * kBlock + k) * (c + 1)));
        }
        std::fill (std::begin (inputs[7].samples), std::end (inputs[7].samples), -0.0f);
        for (int k = 0; k < kBlock; k += 2)
            inputs[8].samples[k] = k % 4 == 0 ? -0.0f : 1e-30f;
        // One NaN in one frame of channel 5. It must spoil that frame of the main sum and no
        // other, and the inputs are written afresh in the next block.
        if (block == 17)
            inputs[5].samples[9] = std::nanf ("");

        // The gains have to be copied before the kernel runs, because it moves smoothedGain on to
        // the value at the end of the block. The pair of old and new gain defines the ramp
        // recomputed below.
        float before[kMixer20Channels];
        std::copy (std::begin (r.smoothedGain), std::end (r.smoothedGain), before);
        // Marks the peaks as read, so the kernel starts this block's peaks from zero. The expected
        // peaks start at zero as well, and a peak held from an earlier block would break the
        // match.
        r.levelsRead = 1;
        const float mainPeaksBefore[2] = { 0.0f, 0.0f };
        run (1);

        float expected[2][kBlock] = {};
        float stem[2][kBlock] = {};
        for (int c = 0; c < kMixer20Channels; ++c)
        {
            // One step is 1/kBlock of the gain change. The gain of frame k is formed as g + step *
            // k, not by adding step over and over, because the repeated sum would round
            // differently and the bits would no longer agree.
            const float g = before[c], step = (r.smoothedGain[c] - g) / static_cast<float> (kBlock);
            float peak = 0.0f;
            for (int k = 0; k < kBlock; ++k)
            {
                // Left and right read the same input, so one product serves both sides. Channels
                // are added in ascending order; another order of float additions could change the
                // last bits.
                const float l = inputs[c].samples[k] * (g + step * static_cast<float> (k));
                (c == 6 ? stem : expected)[0][k] += l;
                (c == 6 ? stem : expected)[1][k] += l;
                // The argument order matters: std::max returns its first argument when the
                // comparison with a NaN is false, so the NaN frame leaves the running peak as it
                // was. Swapping the two would let the NaN into the peak.
                peak = std::max (peak, l * l);
            }
            // The peak is kept as a square and the root is taken once, at the end of the block.
            // Taking the absolute value of each sample instead could differ in the last bit.
            const float meter = std::max (0.0f, guardDenormal (std::sqrt (peak)));
            ASSERT_TRUE (same (r.peaks[c][0], meter)) << "channel " << c << " block " << block;
            ASSERT_TRUE (same (r.peaks[c][1], meter)) << "channel " << c << " block " << block;
        }
        float mainPeaks[2] = { mainPeaksBefore[0], mainPeaksBefore[1] };
        for (int side = 0; side < 2; ++side)
            for (int k = 0; k < kBlock; ++k)
            {
                ASSERT_TRUE (same (outputs[side].samples[k], expected[side][k])) << "block " << block << " frame " << k;
                ASSERT_TRUE (same (mixer20Stem (record.header, 2, side)[k], stem[side][k])) << "block " << block;
                // The main peaks sit after the channels, at index kMixer20Channels. Unlike a
                // channel's peak they are taken from the summed output, scaled by the boost and
                // the meter gain, and as absolute values without a square. A NaN sum is passed
                // over here as well.
                mainPeaks[side] = std::max (mainPeaks[side],
                                            std::abs (expected[side][k] * GlobalKernelLevelsState::MainBoost * r.meterGain));
            }
        ASSERT_TRUE (same (r.peaks[kMixer20Channels][0], mainPeaks[0])) << "block " << block;
        ASSERT_TRUE (same (r.peaks[kMixer20Channels][1], mainPeaks[1])) << "block " << block;
    }
}

// Stored switches are in raw units, where 16256 is one. A stored 16256 loads as 1, while a stored
// 1 has integer part 0 and loads as off, although the live setter takes 1 as on. Destination is
// kept as the plain number, and the metering word 3 loads as 1.
TEST_F (Mixer20Fixture, LoadTakesIntegerPartOfSwitches)
{
    std::vector<int16_t> chunk (85, 0);
    ASSERT_EQ (initMixer20Record (chunk.data(), 0, kLevelKit), 85);
    chunk[Mixer20Id::Mute] = 16256;
    chunk[Mixer20Id::Solo + 4] = 1;         // below one full scale: off when loaded
    chunk[Mixer20Id::Destination + 8] = 7;
    chunk[Mixer20Id::Metering] = 3;
    loadMixer20 (StoredWords (chunk.data(), chunk.size()), 85, state.state(), &globals);
    EXPECT_EQ (engineStateInt (state.state(), Mixer20State::Mute), 1);
    EXPECT_EQ (engineStateInt (state.state(), Mixer20State::Solo + 4), 0);
    EXPECT_EQ (engineStateInt (state.state(), Mixer20State::Destination + 8), 7);
    EXPECT_EQ (engineStateInt (state.state(), Mixer20State::Metering), 1);
    // This level word was left as initMixer20Record wrote it, so the check also pins the default
    // level at raw 12000.
    EXPECT_NEAR (engineStateFloat (state.state(), Mixer20State::Gain), mixer20Gain (12000), 1e-6f);
}

//==============================================================================
// Effect slot, bypass and bit crusher

class EffectSlotFixture : public ::testing::Test
{
protected:
    // The pools have to exist and be reachable through globals before a slot is initialised, since
    // the slot takes the record of its held effect from them.
    void SetUp() override
    {
        pools = std::make_unique<ModulePoolSet>();
        ASSERT_TRUE (pools->isReady());
        globals.moduleRecords = pools.get();
        makeWritable (outputs[0]);
        makeWritable (outputs[1]);
        for (int i = 0; i < kBlock; ++i)
        {
            // The small ramp gives the samples low-order bits of their own, so a path that rounds
            // even once more than it should shows up in the memcmp tests.
            input[0].samples[i] = 0.5f * static_cast<float> (std::sin (0.3 * i)) + 1e-7f * static_cast<float> (i);
            input[1].samples[i] = -0.25f + 0.01f * static_cast<float> (i);
        }
    }

    // Gives a held record back while the pool set is still alive. Tests that release the slot
    // themselves leave held null, and so do slots that found nothing to hold, so the check
    // prevents a second release.
    void TearDown() override
    {
        if (effectSlotRun (record.header).held != nullptr)
            releaseEffectSlot (record.header);
    }

    /** A slot holding `heldType`, loaded from its default record. */
    void build (int heldType, bool bypassed, int mixRaw)
    {
        // Starts from the default record of the held type and changes only the bypass and mix
        // words. A failing assertion returns from build alone, so the calling test goes on with
        // whatever slot it had.
        std::vector<int16_t> chunk (kEffectRecordWords, 0);
        ASSERT_EQ (initEffectRecord (chunk.data(), 2, heldType, kLevelKit), kEffectRecordWords);
        chunk[EffectWord::Bypass] = bypassed ? 1 : 0;
        chunk[EffectWord::Mix] = static_cast<int16_t> (mixRaw);
        load (chunk);
    }

    // Follows the order the slot needs: header, stored words into the state, then the record, then
    // initEffectSlot, which reads from that state which effect to hold and takes its record. A
    // slot that still holds something should be released by the test before it loads another type.
    void load (const std::vector<int16_t>& chunk)
    {
        initEngineStateHeader (state.state(), &globals, kType, 2, kLevelKit, 68, 0);
        loadEffectSlot (StoredWords (chunk.data(), chunk.size()), static_cast<int> (chunk.size()), state.state(), &globals);
        record.header = ModuleInstance {};
        setModuleType (&record.header, kType);
        record.outputs[0] = &outputs[0].header;
        record.outputs[1] = &outputs[1].header;
        initEffectSlot (record.header, kType, &state.state(), 2, &globals);
    }

    // Both inputs are the same block each time, so a long run sees a signal that repeats every
    // kBlock samples. The gains handed over are unity; HeldBypassIsItsGainThenTheMixBitForBit
    // passes its own.
    void run (int blocks)
    {
        const float* const in[2] = { input[0].samples, input[1].samples };
        for (int i = 0; i < blocks; ++i)
            processEffectSlot (record.header, in, effectUnityGains());
    }

    static constexpr int kType = typeCode (ModuleType::Effect);
    std::unique_ptr<ModulePoolSet> pools;
    KernelGlobals globals;
    EngineStateStorage<144> state;
    SignalBlockStorage outputs[2];
    EffectSlotRecord record {};
    Block input[2];
};

// The slot holds a crusher at full mix, so a single processed sample would differ. Bypass has to
// copy the input, not mix it back together.
TEST_F (EffectSlotFixture, BypassedSlotIsBitExact)
{
    build (typeCode (ModuleType::BitCrusher), true, 16256);
    run (3);
    EXPECT_EQ (std::memcmp (outputs[0].samples, input[0].samples, sizeof input[0].samples), 0);
    EXPECT_EQ (std::memcmp (outputs[1].samples, input[1].samples, sizeof input[1].samples), 0);
}

// Here the slot is not bypassed and does run its mix. At mix 0 the wet factor is 0 and the dry
// factor is exactly 1, so the input comes through without a rounding error.
TEST_F (EffectSlotFixture, HeldBypassPassesBitExactAtMixZero)
{
    build (typeCode (ModuleType::Bypass), false, 0);
    ASSERT_NE (effectSlotRun (record.header).held, nullptr);
    run (10);
    EXPECT_EQ (std::memcmp (outputs[0].samples, input[0].samples, sizeof input[0].samples), 0);
}

TEST_F (EffectSlotFixture, HeldBypassOnSilenceIsBitIdenticalToTheFullBlock)
{
    // Silence with the mix moving (and changed in the silence), then signal:
    // the slot that skips a held bypass's silent blocks and the one that runs
    // them agree on every output bit and on the mix they smooth.
    auto render = [this] (bool skip) {
        globals.skipSettledWork = skip;
        build (typeCode (ModuleType::Bypass), false, 9000);
        std::vector<float> written;
        // Keeps the signal aside, because the loop overwrites the fixture's inputs with zeros in
        // each block and restores them only from block 60 on.
        const Block signal[2] = { input[0], input[1] };
        for (int b = 0; b < 80; ++b)
        {
            const bool silent = b < 60;
            for (int side = 0; side < 2; ++side)
                std::fill (std::begin (input[side].samples), std::end (input[side].samples), 0.0f);
            if (! silent)
                input[0] = signal[0], input[1] = signal[1];
            // Writes the new mix target straight into the state in the middle of the silence. The
            // smoothing has to go on through skipped blocks; if it stood still, the mix would be
            // wrong when the signal returns at block 60.
            if (b == 30)
                setEngineStateFloat (state.state(), EffectSlotState::Mix, 0.3f);
            run (1);
            for (const auto& out : outputs)
                written.insert (written.end(), std::begin (out.samples), std::end (out.samples));
            // Recording the smoothed mix after each block catches a difference during the silence,
            // where the output samples are zero either way.
            written.push_back (effectSlotRun (record.header).mix);
        }
        // Puts the inputs back and releases the slot, so the second render starts from the same
        // signal and a newly taken record.
        input[0] = signal[0];
        input[1] = signal[1];
        releaseEffectSlot (record.header);
        return written;
    };
    const auto skipped = render (true);
    const auto full = render (false);
    ASSERT_EQ (skipped.size(), full.size());
    EXPECT_EQ (std::memcmp (skipped.data(), full.data(), sizeof (float) * skipped.size()), 0);
}

TEST_F (EffectSlotFixture, HeldBypassIsItsGainThenTheMixBitForBit)
{
    // A bypass held with gains of its own and the mix moving: each sample is
    // the bypass's product, then the slot's mix of it with the input, each
    // rounded as the two passes round them.
    build (typeCode (ModuleType::Bypass), false, 9000);
    // Only the first two gains are used in the expected value, one for each side; the rest of the
    // array is zero.
    const float gains[kBlock] = { 0.8f, 1.3f };
    const float* const in[2] = { input[0].samples, input[1].samples };
    for (int b = 0; b < 12; ++b)
    {
        if (b == 4)
            setEngineStateFloat (state.state(), EffectSlotState::Mix, 0.3f);
        processEffectSlot (record.header, in, gains);
        // Read after the block on purpose: the slot moves its mix first and then uses the new
        // value for the whole block, so this is the factor the samples were made with.
        const float x = effectSlotRun (record.header).mix;
        // The mix law: wet is 2x - x * x and dry is 1 - x * x. At x = 0.5 both are 0.75, which
        // gives the 1.5 of the MixLaw test; at 0 only the input is left and at 1 only the effect.
        const float wet = 2.0f * x - x * x;
        const float dry = 1.0f - x * x;
        for (int side = 0; side < 2; ++side)
            for (int i = 0; i < kBlock; ++i)
            {
                // The gain product is rounded to a float before the mix uses it. Folding
                // gains[side] into wet would save a multiplication and change the last bits.
                const float bypassed = in[side][i] * gains[side];
                const float expected = bypassed * wet + in[side][i] * dry;
                ASSERT_EQ (std::memcmp (&expected, outputs[side].samples + i, sizeof expected), 0)
                    << "block " << b << " side " << side << " sample " << i;
            }
    }
}

TEST_F (EffectSlotFixture, MixLaw)
{
    // Holding the empty effect, out = in x (wet + dry): 1 at both ends, 1.5 at half.
    struct Case { int raw; float factor; };
    const Case cases[] = { { 0, 1.0f }, { 8128, 1.5f }, { 16256, 1.0f } };
    for (const auto& c : cases)
    {
        build (typeCode (ModuleType::Bypass), false, c.raw);
        run (1);
        // At the stored mix from the first block: no fade in after a load.
        EXPECT_NEAR (effectSlotRun (record.header).mix, unitOfRaw (c.raw), 1e-6f);
        EXPECT_NEAR (outputs[1].samples[5], c.factor * input[1].samples[5], 1e-5f) << c.raw;
        // Returns the bypass record before the next case builds its slot.
        releaseEffectSlot (record.header);
    }
}

TEST_F (EffectSlotFixture, FullMixIsTheEffectOnly)
{
    build (typeCode (ModuleType::BitCrusher), false, 16256);
    ASSERT_EQ (effectSlotRun (record.header).heldType, typeCode (ModuleType::BitCrusher));
    run (12000);
    // Crusher defaults: 8 bits, downsample 2 (hold 17): with x settled at 1
    // the output is the crushed signal, whatever the dry input.
    const int bits = engineStateInt (*effectSlotHeldState (state.state()), BitCrusherState::Bits);
    EXPECT_EQ (bits, 8);
    const float x = effectSlotRun (record.header).mix;
    EXPECT_NEAR (x, 1.0f, 1e-4f);     // the float recursion stalls just below 1
    // 8 bits quantise to steps of 1/264: nothing of the dry input is left.
    bool anyNonZero = false;
    for (int i = 0; i < kBlock; ++i)
    {
        // At 8 bits the quantiser has 2^8 + 8 = 264 steps per unit, so crushed samples become
        // whole numbers when multiplied by 264. A noticeable share of the dry input would put them
        // between two whole numbers.
        const float steps = outputs[1].samples[i] * 264.0f;
        EXPECT_NEAR (steps, std::round (steps), 1e-2f) << i;
        anyNonZero = anyNonZero || outputs[1].samples[i] != 0.0f;
    }
    // Silence would also lie on the quantiser's grid, so the loop above proves something only if a
    // sample is not zero.
    EXPECT_TRUE (anyNonZero);
}

// A parameter id from HeldFirst on is passed to the held effect with HeldFirst taken off. The
// reported state index goes the other way: the crusher's own index plus 8, because its state lies
// 8 words into the slot's. Raw 3 means 4 bits, and that is the value stored, reported and
// displayed.
TEST_F (EffectSlotFixture, ParametersReachTheHeldEffectShifted)
{
    build (typeCode (ModuleType::BitCrusher), false, 0);
    ModuleParameterReport report;
    setEffectSlotParameter (3, EffectSlotId::HeldFirst + BitCrusherId::BitDepth, report, state.state(), &globals);
    ASSERT_EQ (report.changeCount(), 1);
    EXPECT_EQ (report.changedIds[0], BitCrusherState::Bits + 8);
    EXPECT_EQ (report.changedValues[0], 4u);
    EXPECT_EQ (report.displayValue, 4.0f);
    EXPECT_EQ (engineStateInt (*effectSlotHeldState (state.state()), BitCrusherState::Bits), 4);

    ModuleParameterReport mix;
    setEffectSlotParameter (8128, EffectSlotId::Mix, mix, state.state(), &globals);
    EXPECT_EQ (mix.changedIds[0], EffectSlotState::Mix);
    EXPECT_FLOAT_EQ (mix.displayValue, 50.0f);
    EXPECT_EQ (mix.displayFormat, displayFormatCode (DisplayFormat::Percent));

    ModuleParameterReport bypass;
    setEffectSlotParameter (1, EffectSlotId::Bypass, bypass, state.state(), &globals);
    // The bypass switch has no word of its own in the report: the change is announced under Held,
    // and isEffectSlotBypassed reads it back from the state.
    EXPECT_EQ (bypass.changedIds[0], EffectSlotState::Held);
    EXPECT_TRUE (isEffectSlotBypassed (state.state()));
}

TEST_F (EffectSlotFixture, ForeignHeldTypeHoldsNothingAndPassesThrough)
{
    // A stored chunk naming a type no slot can hold (a mixer, whose values
    // would run far past the slot's state).
    std::vector<int16_t> chunk (kEffectRecordWords, 0);
    initEffectRecord (chunk.data(), 2, typeCode (ModuleType::Bypass), kLevelKit);
    // The held type is stored in the high byte of this word, and the next word is the unit's
    // length, here the 85 words of a mixer record.
    chunk[EffectWord::HeldUnit + 1] = static_cast<int16_t> (typeCode (ModuleType::Mixer20) << 8);
    chunk[EffectWord::HeldUnit + 2] = 85;
    chunk[EffectWord::Mix] = 16256;
    EngineStateStorage<512> guard;     // nothing may be written past the slot's 144 bytes
    // Fills all bytes after the slot's own 144 with a pattern, so that a load that trusts the
    // stored length leaves a visible mark.
    std::memset (guard.mBytes + 144, 0x5A, sizeof guard.mBytes - 144);
    initEngineStateHeader (guard.state(), &globals, kType, 2, kLevelKit, 68, 0);
    loadEffectSlot (StoredWords (chunk.data(), chunk.size()), kEffectRecordWords, guard.state(), &globals);
    for (size_t i = 144; i < sizeof guard.mBytes; ++i)
        ASSERT_EQ (guard.mBytes[i], 0x5A) << i;

    // The same chunk now goes through the whole path. With nothing held the type reads -1 and the
    // input passes bit for bit, although the stored mix is full.
    load (chunk);
    EXPECT_EQ (effectSlotRun (record.header).held, nullptr);
    EXPECT_EQ (effectSlotRun (record.header).heldType, -1);
    run (2);
    EXPECT_EQ (std::memcmp (outputs[0].samples, input[0].samples, sizeof input[0].samples), 0);
}

TEST_F (EffectSlotFixture, EveryHeldEffectTypeChangesTheSound)
{
    const ModuleType built[] = { ModuleType::Bypass, ModuleType::BitCrusher, ModuleType::Reverb2, ModuleType::Chorus,
                                 ModuleType::Delay, ModuleType::Reverb, ModuleType::PlateReverb,
                                 ModuleType::AnalogDualPhaser, ModuleType::Distortion, ModuleType::ParamEQ,
                                 ModuleType::Compressor, ModuleType::MDADegrade, ModuleType::MDAFlanger,
                                 ModuleType::MDARoundPanner, ModuleType::MDASubBass, ModuleType::MDALimiter };
    for (const ModuleType type : built)
    {
        SCOPED_TRACE (moduleTypeName (typeCode (type)));
        // Prepares the type's records before build, which takes one of them when it initialises
        // the slot.
        pools->prepareRecords (typeCode (type));
        // Half mix makes the test hold for the bypass as well: wet and dry add up to 1.5 there, so
        // its output differs from the input although the effect itself changes nothing.
        build (typeCode (type), false, 8128);
        run (300);
        EXPECT_NE (std::memcmp (outputs[1].samples, input[1].samples, sizeof input[1].samples), 0);
        releaseEffectSlot (record.header);
    }
}

// Counts the pool that the crusher's record comes from. Holding takes one record, initialising the
// same slot again leaves the count alone, and releasing restores it. An init that only allocated
// would leak a record each time.
TEST_F (EffectSlotFixture, ReleaseReturnsTheHeldRecord)
{
    const int before = pools->freeCount (4);
    build (typeCode (ModuleType::BitCrusher), false, 0);
    EXPECT_EQ (pools->freeCount (4), before - 1);
    // Initialising again swaps the held unit, it does not take a second one.
    initEffectSlot (record.header, kType, &state.state(), 2, &globals);
    EXPECT_EQ (pools->freeCount (4), before - 1);
    releaseEffectSlot (record.header);
    EXPECT_EQ (pools->freeCount (4), before);
    EXPECT_EQ (effectSlotRun (record.header).held, nullptr);
}

TEST_F (EffectSlotFixture, ExhaustedPoolHoldsNothing)
{
    std::vector<ModuleInstance*> taken;
    // Empties the pool: allocate returns null once no record is left, which ends the loop. The
    // test owns the records in taken and must hand them back at the end.
    while (ModuleInstance* r = pools->allocate (typeCode (ModuleType::BitCrusher)))
        taken.push_back (r);
    build (typeCode (ModuleType::BitCrusher), false, 16256);
    // With no record to be had the slot stays usable: it holds nothing and passes its input, even
    // at full mix.
    EXPECT_EQ (effectSlotRun (record.header).held, nullptr);
    run (1);
    EXPECT_EQ (std::memcmp (outputs[1].samples, input[1].samples, sizeof input[1].samples), 0);
    for (ModuleInstance* r : taken)
        pools->free (r);
}

//==============================================================================
class BitCrusherFixture : public ::testing::Test
{
protected:
    // The crusher is given no globals, here and in its setter, so nothing in it may depend on the
    // sample rate or the pools.
    void SetUp() override
    {
        makeWritable (outputs[0]);
        makeWritable (outputs[1]);
        record.header = ModuleInstance {};
        setModuleType (&record.header, kType);
        record.outputs[0] = &outputs[0].header;
        record.outputs[1] = &outputs[1].header;
        initBitCrusher (record.header, kType, &state.state(), 0, nullptr);
    }

    // The two raw scales differ: bitRaw is one less than the number of bits, so 15 is 16 bits,
    // while downsample is stored as given, 0 for none, 1 for a hold of 9 samples and 2 for 17.
    void set (int bitRaw, int downsample)
    {
        ModuleParameterReport a, b;
        setBitCrusherParameter (bitRaw, BitCrusherId::BitDepth, a, state.state(), nullptr);
        setBitCrusherParameter (downsample, BitCrusherId::Downsample, b, state.state(), nullptr);
    }

    void run (const float* left, const float* right)
    {
        const float* const in[2] = { left, right };
        processBitCrusher (record.header, in);
    }

    static constexpr int kType = typeCode (ModuleType::BitCrusher);
    EngineStateStorage<64> state;
    SignalBlockStorage outputs[2];
    BitCrusherRecord record {};
};

// The two blocks are one continuous sine. The first output of the second block has to be the last
// input of the first, so the delayed sample must survive between calls.
TEST_F (BitCrusherFixture, NoDownsampleDelaysByOneSample)
{
    set (15, 0);
    Block a, b;
    for (int i = 0; i < kBlock; ++i)
    {
        a.samples[i] = 0.9f * static_cast<float> (std::sin (0.2 * i));
        b.samples[i] = 0.9f * static_cast<float> (std::sin (0.2 * (i + kBlock)));
    }
    run (a.samples, a.samples);
    run (b.samples, b.samples);
    // 16 bits: 65,544 steps per unit and no saturated share.
    for (int i = 1; i < kBlock; ++i)
        EXPECT_NEAR (outputs[0].samples[i], b.samples[i - 1], 1.0f / 65544.0f) << i;
    EXPECT_NEAR (outputs[0].samples[0], a.samples[kBlock - 1], 1.0f / 65544.0f);
}

TEST_F (BitCrusherFixture, QuantiserSteps)
{
    struct Case { int bits; float x; };
    const Case cases[] = { { 16, 0.123456f }, { 16, -0.7f }, { 1, 0.05f }, { 1, 0.5f }, { 1, -0.5f }, { 8, 0.3f } };
    for (const auto& c : cases)
    {
        const float f = static_cast<float> (c.bits) / 16.0f;
        // With f = bits / 16 the grid has 2^bits + 8 steps per unit: 10 at 1 bit, 264 at 8 and
        // 65,544 at 16. The share of the saturated signal is 0.3 * (1 - f), so it grows as the
        // bits fall and is gone at 16.
        const float levels = std::exp2 (16.0f * f) + 8.0f;
        // The value is cut toward zero, not rounded, so positive and negative inputs behave alike
        // and an input of 0 stays exactly 0.
        const float expected = std::trunc ((0.3f * (1.0f - f) * sat (3.0f * c.x) + f * c.x) * levels) / levels;
        EXPECT_FLOAT_EQ (bitCrusherQuantise (c.x, c.bits), expected) << c.bits << " " << c.x;
    }
    EXPECT_NEAR (bitCrusherQuantise (0.5f, 1) * 10.0f, std::trunc ((0.3f * 15.0f / 16.0f * sat (1.5f) + 0.5f / 16.0f) * 10.0f), 1e-5f);
    EXPECT_EQ (bitCrusherQuantise (0.0f, 1), 0.0f);
}

TEST_F (BitCrusherFixture, HoldRampsBetweenHeldValues)
{
    set (15, 1);    // hold 9 samples
    const Block one = constantBlock (0.5f);
    run (one.samples, one.samples);
    // The first hold starts at sample 1 (counter passes 9 at sample 9), and
    // from then on the output ramps from 0 toward 0.5 over 9 samples.
    for (int i = 0; i <= 8; ++i)
        EXPECT_NEAR (outputs[0].samples[i], 0.0f, 1e-4f) << i;
    // A held value is reached by a straight line over the hold: sample 13 is 4/9 of the way, about
    // 0.222. From sample 18 on the line runs between two equal held values, so the output stays at
    // 0.5.
    for (int i = 9; i <= 17; ++i)
        EXPECT_NEAR (outputs[0].samples[i], 0.5f * static_cast<float> (i - 9) / 9.0f, 1e-4f) << i;
    EXPECT_NEAR (outputs[0].samples[20], 0.5f, 1e-4f);
}

// The setter holds values in range before it stores them, and the report shows the held value: raw
// 99 becomes 16 bits and raw -3 becomes 0.
TEST_F (BitCrusherFixture, OutOfRangeRawValuesAreHeld)
{
    ModuleParameterReport a, b;
    setBitCrusherParameter (99, BitCrusherId::BitDepth, a, state.state(), nullptr);
    setBitCrusherParameter (-3, BitCrusherId::Downsample, b, state.state(), nullptr);
    EXPECT_EQ (engineStateInt (state.state(), BitCrusherState::Bits), 16);
    EXPECT_EQ (engineStateInt (state.state(), BitCrusherState::Downsample), 0);
    EXPECT_EQ (a.displayValue, 16.0f);
    EXPECT_EQ (a.changedIds[0], BitCrusherState::Bits);
    EXPECT_EQ (b.changedIds[0], BitCrusherState::Downsample);
}

TEST (Bypass, GraphCopiesOnlyCabledInputs)
{
    SignalBlockStorage outputs[2], source;
    makeWritable (outputs[0]);
    makeWritable (outputs[1]);
    makeWritable (source);
    // A mark in the first output, so that a copy into it, even one of silence, would be noticed.
    std::fill (std::begin (outputs[0].samples), std::end (outputs[0].samples), 7.0f);
    for (int i = 0; i < kBlock; ++i)
        source.samples[i] = static_cast<float> (i);

    // The bypass is handed only the header and finds the output pointers from it, so they must
    // follow the header in this order.
    struct { ModuleInstance header; SignalBuffer* outputs[2]; } record {};
    setModuleType (&record.header, typeCode (ModuleType::Bypass));
    record.outputs[0] = &outputs[0].header;
    record.outputs[1] = &outputs[1].header;

    Connection cables[1] {};
    SignalBuffer* sources[1] = { &source.header };
    // One flag for each input. The zero leaves output 0 at its mark, and the second entry lets the
    // source through to output 1, where sample 3 is 3.
    const int32_t secondOnly[2] = { 0, 1 };
    processBypassGraph (record.header, cables, sources, secondOnly);
    EXPECT_EQ (outputs[0].samples[3], 7.0f);
    EXPECT_EQ (outputs[1].samples[3], 3.0f);

    processBypassGraph (record.header, cables, sources, nullptr);     // no flags: nothing
    EXPECT_EQ (outputs[0].samples[3], 7.0f);

    const float amounts[2] = { 0.5f, 2.0f };
    const float* const in[2] = { source.samples, source.samples };
    // The direct form looks at no cables and scales each side by its own amount: sample 4 becomes
    // 4 * 0.5 = 2 on the left and 4 * 2 = 8 on the right.
    processBypass (record.header, in, amounts);
    EXPECT_EQ (outputs[0].samples[4], 2.0f);
    EXPECT_EQ (outputs[1].samples[4], 8.0f);
}

//==============================================================================
// Dual stereo filter

class DualFilterFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        initEngineStateHeader (state.state(), &globals, kType, 0, kLevelKit, 55, 0);
        setModuleType (&record.header, kType);
    }

    void set (int id, int raw)
    {
        ModuleParameterReport report;
        setDualStereoFilterParameter (raw, id, report, state.state(), &globals);
    }

    // Kept apart from SetUp so that a test can set its parameters first. Init starts the smoothed
    // values at what the state holds then; a value set later is approached block by block, as the
    // drive test shows.
    void init() { initDualStereoFilter (record.header, kType, &state.state(), 0, &globals); }

    static constexpr int kType = typeCode (ModuleType::DualStereoFilter);
    KernelGlobals globals;
    EngineStateStorage<96> state;
    DualStereoFilterRecord record {};
    // Four lanes interleaved frame by frame: lane n of frame i is at kDualFilterLanes * i + n.
    // Lanes 0 and 1 go through the first filter, 2 and 3 through the second. The outputs are not
    // interleaved; each lane has its own block.
    float bus[kBlock * kDualFilterLanes] {};
};

// Even at full resonance the ladder may not start to ring by itself: with zero input and a zero
// history each sample must be an exact 0.
TEST_F (DualFilterFixture, SilenceStaysExactlyZero)
{
    set (DualStereoFilterId::Cutoff, 16000);
    set (DualStereoFilterId::Resonance, 16256);
    init();
    for (int b = 0; b < 100; ++b)
        processDualStereoFilter (record.header, bus);
    for (int lane = 0; lane < kDualFilterLanes; ++lane)
        for (int i = 0; i < kBlock; ++i)
            ASSERT_EQ (dualStereoFilterOutput (record.header, lane)[i], 0.0f);
}

// A track's low-pass opened to the top passes a sample as it is: within
// 0.5 dB up to 20 kHz at every rate. Below the
// top the ladder filters again (its cutoff held at 13 kHz and under).
TEST_F (DualFilterFixture, AFullyOpenLowPassPassesItsInputAsItIs)
{
    for (const float rate : { 44100.0f, 48000.0f, 96000.0f })
        {
            for (const double hz : { 1000.0, 8000.0, 12000.0, 20000.0 })
                for (const int cutoffRaw : { 16256, 12000 })
                {
                    SCOPED_TRACE (testing::Message() << rate << " " << hz << " Hz cutoff " << cutoffRaw);
                    globals.setSampleRate (rate);
                    set (DualStereoFilterId::Cutoff, cutoffRaw);
                    set (DualStereoFilterId::Type, 0);
                    // A new record drops the history of the previous case. It also wipes the
                    // header, so the type has to be set again before init.
                    record = DualStereoFilterRecord {};
                    setModuleType (&record.header, kType);
                    init();
                    const double w = 2.0 * kPi * hz / static_cast<double> (rate);
                    double in = 0.0, out = 0.0;
                    for (int b = 0; b < 400; ++b)
                    {
                        for (int i = 0; i < kBlock; ++i)
                            for (int lane = 0; lane < kDualFilterLanes; ++lane)
                                bus[kDualFilterLanes * i + lane] = 0.5f * static_cast<float> (std::sin (w * (b * kBlock + i)));
                        processDualStereoFilter (record.header, bus);
                        // The first 200 blocks let the filter settle and are left out of both
                        // energies, so the ratio compares steady tones.
                        if (b < 200)
                            continue;
                        for (int i = 0; i < kBlock; ++i)
                        {
                            const double x = static_cast<double> (bus[kDualFilterLanes * i]);
                            const double y = static_cast<double> (dualStereoFilterOutput (record.header, 0)[i]);
                            in += x * x;
                            out += y * y;
                        }
                    }
                    // Energies are squares, hence 10 times the logarithm and not 20. Only lane 0
                    // is measured. For the lower cutoff only 12 and 20 kHz are checked, where at
                    // least 6 dB must be lost.
                    const double db = 10.0 * std::log10 (out / in);
                    if (cutoffRaw == 16256)
                    {
                        EXPECT_NEAR (db, 0.0, 0.5);
                    }
                    else if (hz >= 12000.0)
                    {
                        EXPECT_LT (db, -6.0);
                    }
                }
        }
}

// Filters run several at once (chains interleaved, two filters to a chain
// in the wide kernel) compute what each computes alone, bit for bit: one to
// seven running (skipped ones null), one at rest on silence, quiet ones and
// ones at high resonance on noise.
TEST (DualFilterSet, SeveralAtOnceComputeWhatEachComputesAlone)
{
    constexpr int kType = typeCode (ModuleType::DualStereoFilter);
    constexpr int kFilters = 8;
    KernelGlobals globals;
    // Two records on one engine state: together is run by the set call and alone by the single
    // call, so both see the same parameters and any difference comes from the way they are run.
    struct Filter
    {
        EngineStateStorage<96> state;
        DualStereoFilterRecord together {};
        DualStereoFilterRecord alone {};
        float bus[kBlock * kDualFilterLanes] {};
    };
    // Sized once and not grown afterwards, because init hands each record the address of a state
    // inside this vector.
    std::vector<Filter> filters (kFilters);
    const int cutoffs[kFilters] = { 16256, 9000, 4000, 12000, 2000, 700, 14000, 6000 };
    const int resonances[kFilters] = { 0, 16256, 12000, 3000, 16256, 8000, 16000, 500 };
    for (int f = 0; f < kFilters; ++f)
    {
        Filter& filter = filters[static_cast<size_t> (f)];
        initEngineStateHeader (filter.state.state(), &globals, kType, 0, kLevelKit, 55, 0);
        for (const int offset : { 0, DualStereoFilterId::SecondOffset })
        {
            ModuleParameterReport report;
            // The second filter of each pair gets a slightly lower cutoff than the first, so
            // mixing up the two changes the result.
            setDualStereoFilterParameter (cutoffs[f] - offset / 4, DualStereoFilterId::Cutoff + offset, report,
                                          filter.state.state(), &globals);
            setDualStereoFilterParameter (resonances[f], DualStereoFilterId::Resonance + offset, report,
                                          filter.state.state(), &globals);
            setDualStereoFilterParameter (f % 3, DualStereoFilterId::Type + offset, report, filter.state.state(), &globals);
        }
        for (DualStereoFilterRecord* record : { &filter.together, &filter.alone })
        {
            setModuleType (&record->header, kType);
            initDualStereoFilter (record->header, kType, &filter.state.state(), 0, &globals);
        }
    }
    uint32_t noise = 1;
    for (int b = 0; b < 40; ++b)
    {
        ModuleInstance* instances[kFilters];
        const float* inputs[kFilters];
        for (int f = 0; f < kFilters; ++f)
        {
            Filter& filter = filters[static_cast<size_t> (f)];
            // Filter 3 stays silent (at rest); filter 1 is skipped every
            // third block, filter 6 every second, filters 0-2 every fifth.
            // Filter 5 is quiet (its saturators below 1/16, the series
            // alone) beside loud ones in its vector, filter 7 every other block.
            const float amplitude = f == 3 ? 0.0f : f == 5 || (f == 7 && b % 2 == 0) ? 0.01f : 2.0f;
            for (float& x : filter.bus)
            {
                noise = noise * 196314165u + 907633515u;
                x = amplitude * static_cast<float> (static_cast<int32_t> (noise)) / 2147483648.0f;
            }
            // Varies which filters run side by side: none is skipped in block 1, while block 4
            // leaves out 0, 1, 2 and 6. A skipped filter misses the block in both records, which
            // keeps the two histories comparable.
            const bool skipped = (f == 1 && b % 3 == 0) || (f == 6 && b % 2 == 0) || (f <= 2 && b % 5 == 4);
            instances[f] = skipped ? nullptr : &filter.together.header;
            inputs[f] = filter.bus;
            if (! skipped)
                processDualStereoFilter (filter.alone.header, filter.bus);
        }
        // A null instance must be passed over without disturbing its neighbours, although its
        // input pointer is still filled in.
        processDualStereoFilters (instances, inputs, kFilters);
        for (int f = 0; f < kFilters; ++f)
        {
            const Filter& filter = filters[static_cast<size_t> (f)];
            // Compares the whole run data, not just the outputs, and also for skipped filters,
            // whose histories must not have been touched.
            ASSERT_EQ (std::memcmp (&filter.together.run, &filter.alone.run, sizeof filter.alone.run), 0)
                << "filter " << f << " block " << b;
        }
    }
    // The noise went through the ladders: not every output is its input.
    EXPECT_NE (dualStereoFilterOutput (filters[4].alone.header, 0)[5], filters[4].bus[4 * 5]);
}

TEST_F (DualFilterFixture, DriveFollowsResonanceWithinBlocks)
{
    set (DualStereoFilterId::Type, 2);     // mode 4
    set (DualStereoFilterId::Resonance, 0);
    init();
    EXPECT_EQ (dualStereoFilterRun (record.header).drive[0], 0.0f);
    set (DualStereoFilterId::Resonance, 16256);
    processDualStereoFilter (record.header, bus);
    // One block covers about 94.4 % of the way to the target: from 0 toward 2.45 that is 2.45 *
    // 0.9443697, about 2.314. After three blocks the distance left is about 0.0004, well inside
    // the tolerance below.
    EXPECT_NEAR (dualStereoFilterRun (record.header).drive[0], 2.45f - (2.45f - 0.0f) * (1.0f - 0.9443697f), 1e-3f);
    processDualStereoFilter (record.header, bus);
    processDualStereoFilter (record.header, bus);
    EXPECT_NEAR (dualStereoFilterRun (record.header).drive[0], 2.45f, 0.01f);
    EXPECT_EQ (engineStateInt (state.state(), DualStereoFilterState::Mode), 4);
}

// A filter keeps each block's set-up while its inputs stay as they were: a
// filter whose kept set-up is cleared before every block (so it computes it
// afresh) gives the same bits while the parameters, the mode and the rate
// move under both, and the smoothers glide after each move.
TEST_F (DualFilterFixture, TheKeptSetUpFollowsParametersModeAndRate)
{
    constexpr int kB = DualStereoFilterId::SecondOffset;
    struct Change { int block; int id; int raw; float rate; };
    // One change every 40 blocks, which leaves time to glide and come to rest before the next. An
    // id of -1 means that the sample rate changes instead of a parameter.
    const Change changes[] = {
        { 40, DualStereoFilterId::Cutoff, 9000, 0.0f },
        { 80, DualStereoFilterId::Resonance + kB, 12000, 0.0f },
        { 120, DualStereoFilterId::Type, 1, 0.0f },
        { 160, -1, 0, 48000.0f },
        { 200, DualStereoFilterId::Cutoff + kB, 4000, 0.0f },
        { 240, DualStereoFilterId::Type + kB, 2, 0.0f },
        { 280, DualStereoFilterId::Resonance, 16256, 0.0f },
    };
    set (DualStereoFilterId::Cutoff, 16256);
    set (DualStereoFilterId::Cutoff + kB, 12000);
    set (DualStereoFilterId::Resonance, 3000);
    init();
    // The second record shares state and globals with the fixture's, so each change reaches both
    // at the same block.
    DualStereoFilterRecord fresh {};
    setModuleType (&fresh.header, kType);
    initDualStereoFilter (fresh.header, kType, &state.state(), 0, &globals);
    uint32_t noise = 7;
    for (int b = 0; b < 320; ++b)
    {
        for (const Change& c : changes)
            if (c.block == b)
            {
                if (c.id >= 0)
                    set (c.id, c.raw);
                else
                    globals.setSampleRate (c.rate);
            }
        for (float& x : bus)
        {
            noise = noise * 196314165u + 907633515u;
            x = 0.8f * static_cast<float> (static_cast<int32_t> (noise)) / 2147483648.0f;
        }
        // Clearing the kept set-ups before each block forces this record to compute them again. If
        // the other record held on to one after its inputs had moved, the outputs would part here.
        for (DualStereoFilterSetUp& setUp : dualStereoFilterRun (fresh.header).setUp)
            setUp = DualStereoFilterSetUp {};
        processDualStereoFilter (record.header, bus);
        processDualStereoFilter (fresh.header, bus);
        const DualStereoFilterRun& kept = dualStereoFilterRun (record.header);
        const DualStereoFilterRun& computed = dualStereoFilterRun (fresh.header);
        for (int lane = 0; lane < kDualFilterLanes; ++lane)
            ASSERT_EQ (std::memcmp (kept.outputs[lane].samples, computed.outputs[lane].samples, sizeof kept.outputs[lane].samples), 0)
                << "block " << b << " lane " << lane;
        // Covers the bytes from feedback to the end of the struct in one comparison. Members in
        // front of feedback are not covered, so the order of declaration in DualStereoFilterRun
        // matters to this check.
        ASSERT_EQ (std::memcmp (&kept.feedback, &computed.feedback, sizeof kept - offsetof (DualStereoFilterRun, feedback)), 0)
            << "block " << b;
    }
}

TEST_F (DualFilterFixture, LowPassLanesAreIndependent)
{
    set (DualStereoFilterId::Cutoff, 16000);                                   // A open
    set (DualStereoFilterId::Cutoff + DualStereoFilterId::SecondOffset, 2000); // B closed
    init();
    double energy[kDualFilterLanes] {};
    for (int b = 0; b < 400; ++b)
    {
        for (int i = 0; i < kBlock; ++i)
        {
            const float tone = 0.3f * static_cast<float> (std::sin (2.0 * kPi * 3000.0 * (b * kBlock + i) / 44100.0));
            // The same tone goes to the left lane of both filters and silence to the right lanes,
            // so a difference between lanes 0 and 2 can only come from the cutoffs.
            bus[kDualFilterLanes * i + 0] = tone;
            bus[kDualFilterLanes * i + 1] = 0.0f;
            bus[kDualFilterLanes * i + 2] = tone;
            bus[kDualFilterLanes * i + 3] = 0.0f;
        }
        processDualStereoFilter (record.header, bus);
        if (b >= 200)
            for (int lane = 0; lane < kDualFilterLanes; ++lane)
                for (int i = 0; i < kBlock; ++i)
                    energy[lane] += static_cast<double> (dualStereoFilterOutput (record.header, lane)[i]) * static_cast<double> (dualStereoFilterOutput (record.header, lane)[i]);
    }
    EXPECT_GT (energy[0], 100.0 * energy[2]);
    // Exactly zero, not merely small: nothing may leak from a lane that carries the tone into its
    // silent neighbour.
    EXPECT_EQ (energy[1], 0.0);
    EXPECT_EQ (energy[3], 0.0);
}

//==============================================================================
// Multimode filter

class MultiModeFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        makeWritable (outputs[0]);
        makeWritable (outputs[1]);
        initEngineStateHeader (state.state(), &globals, kType, 0, kLevelKit, 70, 0);
        setModuleType (&record.header, kType);
        record.outputs[0] = &outputs[0].header;
        record.outputs[1] = &outputs[1].header;
        set (MultiModeFilterId::Cutoff, static_cast<int> (0.7f * 16256.0f));   // 4 kHz
        set (MultiModeFilterId::Resonance, 4000);
    }

    void set (int id, int raw)
    {
        ModuleParameterReport report;
        setMultiModeFilterParameter (raw, id, report, state.state(), &globals);
    }

    void init() { initMultiModeFilter (record.header, kType, &state.state(), 0, &globals); }

    /** Output energy of a tone after the filter has settled. */
    double toneEnergy (double hz, MultiModeFilterInputs inputs = {})
    {
        // Each measurement initialises the filter again after the test has set its parameters. The
        // first 150 of 300 blocks are left out, so the energy belongs to the settled filter.
        init();
        double energy = 0.0;
        for (int b = 0; b < 300; ++b)
        {
            // The tone block keeps its last contents after the return; the bypass test compares
            // the final output block with it.
            for (int i = 0; i < kBlock; ++i)
                tone.samples[i] = 0.2f * static_cast<float> (std::sin (2.0 * kPi * hz * (b * kBlock + i) / 44100.0));
            // The inputs come by value: a caller's cutoff modulation is kept, and only the signal
            // pointers are replaced.
            inputs.left = tone.samples;
            inputs.right = tone.samples;
            multiModeFilterKernel (record.header, inputs);
            if (b >= 150)
                for (int i = 0; i < kBlock; ++i)
                    energy += static_cast<double> (outputs[0].samples[i]) * static_cast<double> (outputs[0].samples[i]);
        }
        return energy;
    }

    static constexpr int kType = typeCode (ModuleType::MultiModeFilter);
    KernelGlobals globals;
    EngineStateStorage<40> state;
    SignalBlockStorage outputs[2];
    MultiModeFilterRecord record {};
    Block tone;
};

// In mode 1 the morph runs from low-pass at 0 to high-pass at 16256. Mode 0 is a band-pass at both
// ends of the morph, so there the centre must beat both the low and the high tone.
TEST_F (MultiModeFixture, ModeAndMorphShapeTheResponse)
{
    set (MultiModeFilterId::Mode, 1);
    set (MultiModeFilterId::Morph, 0);
    EXPECT_GT (toneEnergy (200.0), 20.0 * toneEnergy (16000.0));        // low-pass
    set (MultiModeFilterId::Morph, 16256);
    EXPECT_GT (toneEnergy (16000.0), 20.0 * toneEnergy (200.0));        // high-pass

    set (MultiModeFilterId::Mode, 0);
    for (int morph : { 0, 16256 })
    {
        set (MultiModeFilterId::Morph, morph);
        const double centre = toneEnergy (4000.0);
        EXPECT_GT (centre, 5.0 * toneEnergy (100.0)) << morph;          // band-pass
        EXPECT_GT (centre, 5.0 * toneEnergy (19000.0)) << morph;
    }
}

TEST_F (MultiModeFixture, CutoffStaysInRangeWhateverTheModulation)
{
    for (float modulation : { 10.0f, -10.0f })
    {
        MultiModeFilterInputs inputs;
        inputs.cutoffModulation = modulation;
        // Run for its effect on the filter; the energy itself is not needed.
        toneEnergy (1000.0, inputs);
        const float g = multiModeFilterRun (record.header).coefficient;
        // The coefficient is tan (pi * f / 2 / 44100) and must stay between its values for 20 Hz
        // and 20 kHz, about 0.0007 and 0.86, however far the modulation pushes. The factors next
        // to 1 leave room for float rounding.
        EXPECT_LE (g, std::tan (static_cast<float> (kPi) * 0.5f * 20000.0f / 44100.0f) * 1.0001f) << modulation;
        EXPECT_GE (g, std::tan (static_cast<float> (kPi) * 0.5f * 20.0f / 44100.0f) * 0.9999f) << modulation;
        EXPECT_TRUE (std::isfinite (outputs[0].samples[0]));
    }
}

// The bypass fades in, so the last of 300 blocks is compared. By then nothing of the filter may be
// left, and the dry input comes out at half its level.
TEST_F (MultiModeFixture, BypassFadesToHalvedDryInput)
{
    set (MultiModeFilterId::Bypass, 1);
    toneEnergy (1000.0);
    for (int i = 0; i < kBlock; ++i)
        EXPECT_FLOAT_EQ (outputs[0].samples[i], 0.5f * tone.samples[i]);
}

TEST_F (MultiModeFixture, SilenceGivesSilence)
{
    init();
    const Block zero = constantBlock (0.0f);
    MultiModeFilterInputs inputs;
    inputs.left = zero.samples;
    inputs.right = zero.samples;
    for (int b = 0; b < 50; ++b)
        multiModeFilterKernel (record.header, inputs);
    for (int i = 0; i < kBlock; ++i)
    {
        EXPECT_EQ (outputs[0].samples[i], 0.0f);
        EXPECT_EQ (outputs[1].samples[i], 0.0f);
    }
}

// The display and the state use different scales: full raw resonance shows as 1.0 but is stored as
// 0.9. The report has to carry the stored word, bit for bit, and not the displayed number.
TEST_F (MultiModeFixture, ResonanceReportsTheStoredWord)
{
    ModuleParameterReport report;
    setMultiModeFilterParameter (16256, MultiModeFilterId::Resonance, report, state.state(), &globals);
    EXPECT_FLOAT_EQ (report.displayValue, 1.0f);
    ASSERT_EQ (report.changeCount(), 1);
    EXPECT_EQ (report.changedIds[0], MultiModeFilterState::Resonance);
    EXPECT_EQ (report.changedValues[0], engineStateWord (state.state(), MultiModeFilterState::Resonance));
    EXPECT_FLOAT_EQ (engineStateFloat (state.state(), MultiModeFilterState::Resonance), 0.9f);
}

} // namespace
