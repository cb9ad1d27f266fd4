/*
 * Feeds NaN and infinities into the guard helpers, the module processes and several filter and
 * effect kernels, and checks that the damage does not last. The tests share inputSample, which
 * puts bad values into block 0 only, so any bad output in a later block must come from state the
 * module kept. Each module test sets up its state header first, then its parameters, then the
 * record or instance, and only then processes blocks. Finite output alone would also be met by
 * silence, so the filter and effect tests sum energy over late blocks as well. Where two records
 * run side by side, the second gets clean input and serves as the reference for bitwise
 * comparison.
 */
#include "data/chunks/ModuleChunkRecords.h"
#include "data/chunks/ModuleChunkWords.h"
#include "modules/context/KernelGlobals.h"
#include "modules/effects/BitCrusher.h"
#include "modules/effects/EffectSlot.h"
#include "modules/engine/FiniteGuard.h"
#include "vocabulary/ModuleEngineState.h"
#include "modules/engine/ModuleInstance.h"
#include "modules/engine/ModulePool.h"
#include "modules/engine/SignalBuffer.h"
#include "modules/filters/DualStereoFilter.h"
#include "modules/filters/MultiModeFilter.h"
#include "modules/filters/StereoFilter.h"
#include "modules/generators/Vca.h"
#include "vocabulary/Connection.h"
#include "modules/parameters/ModuleParameters.h"
#include "modules/registry/ModuleOps.h"
#include "vocabulary/ModuleRegistry.h"
#include "vocabulary/ModuleSlot.h"
#include "tests/support/WritableBlock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
constexpr int kBlock = kSignalBlockSamples;
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

/** Sample i of block b of a test input: a tone, with NaN, +inf and -inf
    among its samples in block 0 only. */
float inputSample (int block, int i, int lane = 0)
{
    // A caller that wants a clean signal passes 1 + block, which cannot reach this branch for
    // blocks counted from 0.
    if (block == 0)
    {
        // The lane shifts the pattern so that channels go bad at different samples: lane 0 has its
        // first NaN at i = 1, lane 3 at i = 6 (9 % 8 = 1) and lane 5 at i = 4. A source of four
        // values in lane 0 gets only the NaN at i = 1.
        switch ((i + lane) % 8)
        {
            case 1: return kNaN;
            case 4: return kInf;
            case 6: return -kInf;
            default: break;
        }
    }
    // The phase counts samples across blocks, so the tone runs on without a jump at block edges.
    // Each lane is one radian further on, which keeps the channels from being copies of one
    // another.
    return 0.4f * std::sin (0.07f * static_cast<float> (block * kBlock + i) + static_cast<float> (lane));
}

// Uses std::isfinite rather than the guard's allFinite, so the module tests do not rest on the
// helper that another test checks. An empty range counts as finite.
bool allFiniteSamples (const float* x, int n)
{
    for (int i = 0; i < n; ++i)
        if (! std::isfinite (x[i]))
            return false;
    return true;
}

// Sum of squares, held in double so that thousands of small terms add up without much rounding. A
// NaN among the samples makes the sum NaN, and the EXPECT_GT checks on it then fail.
double energyOf (const float* x, int n)
{
    double e = 0.0;
    for (int i = 0; i < n; ++i)
        e += static_cast<double> (x[i]) * static_cast<double> (x[i]);
    return e;
}

// Number of values a buffer holds, by its kind. The loops over samples() take their bound from
// here, so a four-value buffer is not read or written as if it were a whole block.
int samplesOf (const SignalBuffer& buffer)
{
    switch (buffer.kind())
    {
        case kSignalBlock: return kBlock;
        case kSignalQuarters: return kSignalQuarterValues;
        default: return 1;
    }
}

using test::makeWritable;

/** A record of a two-output type whose outputs are the test's blocks. */
template <typename Record>
void attachOutputs (Record& record, SignalBlockStorage (&outputs)[2], int type)
{
    makeWritable (outputs[0]);
    makeWritable (outputs[1]);
    setModuleType (&record.header, type);
    // The record gets pointers into the caller's array, so the blocks must outlive every process
    // call on the record.
    record.outputs[0] = &outputs[0].header;
    record.outputs[1] = &outputs[1].header;
}
} // namespace

// Tries each length from 0 to 37 with each bad value at each position, plus at = -1 for a run with
// no bad value. Vector code can go wrong in its whole steps or in its tail, and this reaches both.
TEST (FiniteGuard, FindsAndZeroesEveryNonFiniteValueAtEveryPositionAndLength)
{
    // A NaN with its sign bit and a payload bit set, copied in as raw bits. It catches a guard
    // that compares against one particular NaN pattern.
    uint32_t negativeNaNBits = 0xffc00001u;
    float negativeNaN;
    std::memcpy (&negativeNaN, &negativeNaNBits, sizeof negativeNaN);
    const float bad[] = { kNaN, kInf, -kInf, negativeNaN };
    // Finite values that a careless test would damage: the largest magnitudes sit just below
    // infinity's bit pattern, the denormal could be flushed to zero, and -0.0 could lose its sign.
    const float good[] = { std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                           std::numeric_limits<float>::denorm_min(), -0.0f, 1.0f };
    // Lengths past a block's 32, whole vectors and tails.
    for (int n = 0; n <= 37; ++n)
        for (int at = -1; at < n; ++at)
            for (float b : bad)
            {
                std::vector<float> values (static_cast<size_t> (n));
                for (int i = 0; i < n; ++i)
                    values[static_cast<size_t> (i)] = i == at ? b : good[i % 5];
                const std::vector<float> before = values;
                // The query has to come before zeroNonFinite, which changes the values in place.
                EXPECT_EQ (allFinite (values.data(), n), at < 0) << "length " << n << " at " << at;
                // The return value tells whether anything was replaced, so it must be false for at
                // = -1 and for length 0.
                EXPECT_EQ (zeroNonFinite (values.data(), n), at >= 0) << "length " << n << " at " << at;
                for (int i = 0; i < n; ++i)
                {
                    const float expected = i == at ? 0.0f : before[static_cast<size_t> (i)];
                    // Bits are compared because == takes -0.0 and 0.0 as equal. With n = 5 and at
                    // = 2, index 2 must become +0.0 while index 3 keeps the sign of its -0.0.
                    ASSERT_EQ (std::memcmp (&values[static_cast<size_t> (i)], &expected, sizeof expected), 0)
                        << "length " << n << " at " << at << " index " << i;
                }
            }
}

//==============================================================================
/** Every type with a process of its own, each of its inputs cabled to a
    source that carries NaN and infinities for one block: from the next
    block on, every output is finite again. Block sources and four-value
    sources both. */
TEST (NonFiniteInput, EveryModuleProcessIsFiniteFromTheNextBlock)
{
    auto pools = std::make_unique<ModulePoolSet>();
    auto buffers = std::make_unique<SignalBufferPool>();
    auto globals = std::make_unique<QMXKernelGlobals>();
    globals->moduleRecords = pools.get();
    globals->signalBuffers = buffers.get();

    // Counts the types that really run; without the check at the end, a loop that skipped every
    // type would pass.
    int covered = 0;
    for (int type = 0; type < kModuleTypeCount; ++type)
    {
        const ModuleProcessFn process = moduleOps (type).process;
        if (process == nullptr || process == &processNoModule || process == &processSilentModule || modulePool (type) < 0)
            continue;
        ++covered;
        for (const int sourceKind : { kSignalBlock, kSignalQuarters })
        {
            SCOPED_TRACE (testing::Message() << type << " " << moduleTypeName (type) << ", source kind " << sourceKind);
            // State, instance and outputs are set up anew for each source kind, so the four-value
            // pass does not start from what the block pass left behind.
            auto state = std::make_unique<EngineStateStorage<1024>>();
            std::vector<int16_t> chunk (kMaxModuleRecordWords, 0);
            const int words = writeDefaultModuleRecord (type, chunk.data(), chunk.size(), 0, 0);
            initEngineStateHeader (state->state(), globals.get(), type, 0, 0, 0, 0);
            // A type whose default record has no words skips the load and goes on with just the
            // initialised header.
            if (words > 0)
                callModuleLoad (type, StoredWords (chunk.data(), static_cast<size_t> (words)), words, &state->state(),
                                globals.get());

            ModuleInstance* instance = pools->allocate (type);
            ASSERT_NE (instance, nullptr);
            SignalBuffer** outputs = moduleOutputs (instance);
            for (int port = 0; outputs != nullptr && port < moduleOutputCount (type); ++port)
            {
                outputs[port] = isAudioPortKind (modulePortKind (type, port)) ? buffers->allocBlockBuffer()
                                                                             : buffers->allocSmallBuffer();
                outputs[port]->addReference();
            }
            // Runs after the load and after the outputs are attached, so initialisation finds both
            // the settings and the buffers in place.
            initModule (instance, type, &state->state(), 0, globals.get());
            // The amplifier adds into its voice's bus rather than its outputs.
            std::vector<float> bus (static_cast<size_t> (kVoiceBusStride * kBlock), 0.0f);
            // Both sides add into the same storage. A NaN or infinity from either one stays
            // non-finite in the sum, so a single check of the bus covers both.
            if (type == typeCode (ModuleType::Vca))
                vcaRun (*instance).busLeft = vcaRun (*instance).busRight = bus.data();

            SignalBuffer* source = sourceKind == kSignalBlock ? buffers->allocBlockBuffer() : buffers->allocSmallBuffer();
            const int inputs = moduleInputCount (type);
            std::vector<Connection> cables (static_cast<size_t> (inputs));
            std::vector<int32_t> counts (static_cast<size_t> (inputs), 1);
            // All inputs read the same source buffer, so refilling it once per block reaches every
            // cable.
            std::vector<SignalBuffer*> sources (static_cast<size_t> (inputs), source);
            // Cable j feeds input j at 16256, the number ModuleRig uses for an amount of 1.0. The
            // polarity argument alternates with j % 2, so types with two or more inputs run with
            // both values.
            for (int j = 0; j < inputs; ++j)
                makeConnection (cables[static_cast<size_t> (j)], sourceKind == kSignalBlock ? 1 : 3, 1, 0, 0, 10, j, 16256,
                                0, j % 2, 1);

            for (int block = 0; block < 6; ++block)
            {
                for (int i = 0; i < samplesOf (*source); ++i)
                    source->samples()[i] = inputSample (block, i);
                // The amplifier adds to the bus, so without this clearing the bad values of block
                // 0 would still be there in later blocks and fail the check.
                std::fill (bus.begin(), bus.end(), 0.0f);
                processModule (instance, cables.data(), sources.data(), counts.data());
                if (block > 0)
                {
                    // Types other than the amplifier are not given the bus, so for them it stays
                    // at zero and this holds trivially; their result is judged by the output ports
                    // below.
                    ASSERT_TRUE (allFiniteSamples (bus.data(), static_cast<int> (bus.size()))) << "bus, block " << block;
                }
                for (int port = 0; block > 0 && outputs != nullptr && port < moduleOutputCount (type); ++port)
                    ASSERT_TRUE (allFiniteSamples (outputs[port]->samples(), samplesOf (*outputs[port])))
                        << "block " << block << " port " << port;
            }

            // The module is released while its instance is still allocated, and the record goes
            // back to the pool after that. The source belongs to the test, so it is released
            // separately.
            releaseModule (instance, buffers.get());
            pools->free (instance);
            buffers->release (source);
        }
    }
    EXPECT_GT (covered, 6);
}

//==============================================================================
TEST (NonFiniteInput, DualStereoFilterLaneRecoversAndTheOtherLanesAreUntouched)
{
    constexpr int kType = typeCode (ModuleType::DualStereoFilter);
    KernelGlobals globals;
    EngineStateStorage<96> state;
    initEngineStateHeader (state.state(), &globals, kType, 0, kLevelKit, 55, 0);
    // f = 0 sets filter A and f = 1 filter B, whose parameter ids lie SecondOffset higher.
    for (int f = 0; f < 2; ++f)
    {
        ModuleParameterReport report;
        setDualStereoFilterParameter (12000, DualStereoFilterId::Cutoff + f * DualStereoFilterId::SecondOffset, report,
                                      state.state(), &globals);
        setDualStereoFilterParameter (14000, DualStereoFilterId::Resonance + f * DualStereoFilterId::SecondOffset, report,
                                      state.state(), &globals);
    }
    // Each lane in turn takes the bad samples (filter A left and right,
    // filter B left and right).
    for (int badLane = 0; badLane < kDualFilterLanes; ++badLane)
    {
        SCOPED_TRACE (badLane);
        // Two fresh records with the same settings for each bad lane. They differ only in the
        // input of that lane, so any difference in another lane means the lanes affect each other.
        auto spoilt = std::make_unique<DualStereoFilterRecord>();
        auto clean = std::make_unique<DualStereoFilterRecord>();
        for (auto* record : { spoilt.get(), clean.get() })
        {
            setModuleType (&record->header, kType);
            initDualStereoFilter (record->header, kType, &state.state(), 0, &globals);
        }

        // Samples are interleaved by lane: with four lanes, sample 2 of lane 3 is at 4 * 2 + 3 =
        // 11.
        float bad[kBlock * kDualFilterLanes];
        float good[kBlock * kDualFilterLanes];
        double energy = 0.0;
        for (int block = 0; block < 200; ++block)
        {
            for (int i = 0; i < kBlock; ++i)
                for (int lane = 0; lane < kDualFilterLanes; ++lane)
                {
                    good[kDualFilterLanes * i + lane] = inputSample (1 + block, i, lane);
                    // The bad lane uses block where the clean input uses 1 + block, so its tone
                    // stays one block behind even after block 0. That is why this lane is checked
                    // for finiteness and energy but not against the clean record.
                    bad[kDualFilterLanes * i + lane] = lane == badLane ? inputSample (block, i, lane)
                                                                       : good[kDualFilterLanes * i + lane];
                }
            processDualStereoFilter (spoilt->header, bad);
            processDualStereoFilter (clean->header, good);
            // The block that took the bad samples is silence on its lane.
            ASSERT_TRUE (allFiniteSamples (dualStereoFilterOutput (spoilt->header, badLane), kBlock)) << block;
            for (int lane = 0; lane < kDualFilterLanes; ++lane)
            {
                if (lane != badLane)
                {
                    // Equality is exact, block 0 included: even a rounding difference in a
                    // neighbouring lane counts as a failure.
                    ASSERT_EQ (std::memcmp (dualStereoFilterOutput (spoilt->header, lane),
                                            dualStereoFilterOutput (clean->header, lane), sizeof (float) * kBlock),
                               0)
                        << "lane " << lane << " block " << block;
                }
            }
            if (block >= 100)
                energy += energyOf (dualStereoFilterOutput (spoilt->header, badLane), kBlock);
        }
        // Blocks 100 to 199 hold 3200 samples; the unfiltered 0.4 tone would have an energy of
        // about 0.08 * 3200 = 256. The limit of 1 leaves wide room for the filter's gain but rules
        // out a lane stuck at silence.
        EXPECT_GT (energy, 1.0) << "the spoilt lane sounds again";
    }
}

//==============================================================================
TEST (NonFiniteInput, MultiModeFilterChannelAndRampsRecover)
{
    constexpr int kType = typeCode (ModuleType::MultiModeFilter);
    KernelGlobals globals;
    EngineStateStorage<40> state;
    initEngineStateHeader (state.state(), &globals, kType, 0, kLevelKit, 70, 0);
    ModuleParameterReport report;
    setMultiModeFilterParameter (11000, MultiModeFilterId::Cutoff, report, state.state(), &globals);
    setMultiModeFilterParameter (1, MultiModeFilterId::Mode, report, state.state(), &globals);

    // Keeps the record with the blocks its output pointers refer to. Each rig stays at one heap
    // address, so those pointers remain valid.
    struct Rig
    {
        SignalBlockStorage outputs[2];
        MultiModeFilterRecord record {};
    };
    auto spoilt = std::make_unique<Rig>();
    auto clean = std::make_unique<Rig>();
    for (auto* rig : { spoilt.get(), clean.get() })
    {
        attachOutputs (rig->record, rig->outputs, kType);
        initMultiModeFilter (rig->record.header, kType, &state.state(), 0, &globals);
        // Both records start from the same noise value, so that noise cannot make their right
        // channels differ in the bitwise comparison.
        multiModeFilterRun (rig->record.header).noise = 12345u;
    }

    // Block 0: bad audio on the left; block 10: bad modulation values.
    float left[kBlock], right[kBlock];
    double energy[2] {};
    for (int block = 0; block < 300; ++block)
    {
        for (int i = 0; i < kBlock; ++i)
        {
            left[i] = inputSample (block, i);
            // The right channel uses 1 + block and so gets no bad samples; both records are given
            // the same right input.
            right[i] = inputSample (1 + block, i, 1);
        }
        // Built anew for each block, so the bad modulation of block 10 is gone again in block 11.
        MultiModeFilterInputs inputs;
        inputs.left = left;
        inputs.right = right;
        if (block == 10)
            inputs.cutoffModulation = kInf, inputs.resonanceModulation = kNaN, inputs.morphModulation = kNaN;
        multiModeFilterKernel (spoilt->record.header, inputs);
        // The left array is reused for the clean record, so the spoilt record must already have
        // been processed at this point.
        for (int i = 0; i < kBlock; ++i)
            left[i] = inputSample (1 + block, i);
        MultiModeFilterInputs cleanInputs;
        cleanInputs.left = left;
        cleanInputs.right = right;
        multiModeFilterKernel (clean->record.header, cleanInputs);

        // Block 10 is exempt because its own modulation is bad. Block 0 is not: there the output
        // must be finite even while the bad audio comes in.
        for (int c = 0; c < 2 && block != 10; ++c)
            ASSERT_TRUE (allFiniteSamples (spoilt->outputs[c].samples, kBlock)) << "channel " << c << " block " << block;
        // The comparison ends before block 10, since the bad modulation goes to the spoilt record
        // alone and is not confined to one channel.
        if (block < 10)
        {
            ASSERT_EQ (std::memcmp (spoilt->outputs[1].samples, clean->outputs[1].samples, sizeof (float) * kBlock), 0)
                << "the right channel never saw the bad samples; block " << block;
        }
        if (block >= 200)
            for (int c = 0; c < 2; ++c)
                energy[c] += energyOf (spoilt->outputs[c].samples, kBlock);
    }
    EXPECT_GT (energy[0], 0.1);
    EXPECT_GT (energy[1], 0.1);
}

//==============================================================================
TEST (NonFiniteInput, StereoFilterRecoversFromBadAudioAndControlValues)
{
    constexpr int kType = typeCode (ModuleType::StereoFilter);
    KernelGlobals globals;
    EngineStateStorage<40> state;
    initEngineStateHeader (state.state(), &globals, kType, 0, kLevelKit, 74, 0);
    ModuleParameterReport report;
    setStereoFilterParameter (11000, StereoFilterId::Cutoff, report, state.state(), &globals);
    setStereoFilterParameter (12000, StereoFilterId::Resonance, report, state.state(), &globals);

    SignalBlockStorage outputs[2];
    StereoFilterRecord record {};
    attachOutputs (record, outputs, kType);
    // Initialised once, outside the loop over the cases, so each later case strikes a filter that
    // is already running and has recovered from the one before.
    initStereoFilter (record.header, kType, &state.state(), 0, &globals);

    struct Case { float cutoff; float resonance; float level; };
    // Bad cutoff, resonance and level values for block 0 of a case: one NaN at a time, then all
    // three bad together, then an infinite level alone.
    const Case cases[] = { { kNaN, 0.0f, 1.0f }, { 0.0f, kNaN, 1.0f }, { kInf, -kInf, kNaN }, { 0.0f, 0.0f, kInf } };
    float left[kBlock], right[kBlock];
    for (const auto& c : cases)
    {
        double energy = 0.0;
        for (int block = 0; block < 100; ++block)
        {
            for (int i = 0; i < kBlock; ++i)
            {
                left[i] = inputSample (block, i);
                right[i] = inputSample (block, i, 3);
            }
            StereoFilterInputs inputs;
            inputs.left = left;
            inputs.right = right;
            // These values arrive in the same block as the bad audio; from block 1 on the inputs
            // keep their default modulation and level.
            if (block == 0)
                inputs.cutoffModulation = c.cutoff, inputs.resonanceModulation = c.resonance, inputs.level = c.level;
            stereoFilterKernel (record.header, inputs);
            for (int side = 0; side < 2 && block > 0; ++side)
                ASSERT_TRUE (allFiniteSamples (outputs[side].samples, kBlock)) << "side " << side << " block " << block;
            // Only the second half of the run counts, which gives the filter 50 blocks to come
            // back.
            if (block >= 50)
                energy += energyOf (outputs[0].samples, kBlock);
        }
        EXPECT_GT (energy, 0.1) << c.cutoff << " " << c.resonance << " " << c.level;
    }
}

//==============================================================================
/** The effect slot with each kernel it runs, at half mix. */
TEST (NonFiniteInput, EffectSlotKernelsAreFiniteFromTheNextBlock)
{
    auto pools = std::make_unique<ModulePoolSet>();
    KernelGlobals globals;
    globals.moduleRecords = pools.get();
    for (const ModuleType held : { ModuleType::Bypass, ModuleType::BitCrusher, ModuleType::Distortion, ModuleType::ParamEQ,
                                   ModuleType::Compressor, ModuleType::MDADegrade, ModuleType::MDAFlanger,
                                   ModuleType::MDARoundPanner, ModuleType::MDASubBass, ModuleType::MDALimiter })
    {
        SCOPED_TRACE (moduleTypeName (typeCode (held)));
        std::vector<int16_t> chunk (kEffectRecordWords, 0);
        // The record must fill the chunk exactly, because the writes below address words by fixed
        // offsets within it.
        ASSERT_EQ (initEffectRecord (chunk.data(), 2, typeCode (held), kLevelKit), kEffectRecordWords);
        chunk[EffectWord::Mix] = 8128;
        // A hold of 25 samples takes a bad sample in block 0 and, left to
        // itself, would ramp from it through block 1.
        if (held == ModuleType::BitCrusher)
            chunk[EffectWord::HeldUnit + BitCrusherId::Downsample] = 3;
        // Every EQ band on, boosting; the flanger deep, with feedback.
        for (int id = 19; held == ModuleType::ParamEQ && id < 23; ++id)
            chunk[EffectWord::HeldUnit + id] = 1;
        // Stepping by 2 sets ids 10, 12, 14, 16 and 18 and leaves the odd ids between them at
        // their defaults.
        for (int id = 10; held == ModuleType::ParamEQ && id <= 18; id += 2)
            chunk[EffectWord::HeldUnit + id] = 16000;
        if (held == ModuleType::MDAFlanger)
            chunk[EffectWord::HeldUnit + 8] = 12000, chunk[EffectWord::HeldUnit + 9] = 15000;
        EngineStateStorage<144> state;
        constexpr int kType = typeCode (ModuleType::Effect);
        initEngineStateHeader (state.state(), &globals, kType, 2, kLevelKit, 68, 0);
        // Loads the chunk only after all the changes above; a later write to it would come after
        // the settings were read.
        loadEffectSlot (StoredWords (chunk.data(), chunk.size()), static_cast<int> (chunk.size()), state.state(), &globals);
        SignalBlockStorage outputs[2];
        EffectSlotRecord record {};
        attachOutputs (record, outputs, kType);
        initEffectSlot (record.header, kType, &state.state(), 2, &globals);
        // Makes sure the slot really holds a unit; otherwise the rest could pass without running
        // the kernel named in the trace.
        ASSERT_NE (effectSlotRun (record.header).held, nullptr);

        float left[kBlock], right[kBlock];
        // Points at the two arrays, so refilling them in each block is enough and the pointer list
        // stays the same.
        const float* const in[2] = { left, right };
        double energy = 0.0;
        for (int block = 0; block < 200; ++block)
        {
            for (int i = 0; i < kBlock; ++i)
            {
                left[i] = inputSample (block, i);
                right[i] = inputSample (block, i, 5);
            }
            processEffectSlot (record.header, in, effectUnityGains());
            for (int side = 0; side < 2 && block > 0; ++side)
                ASSERT_TRUE (allFiniteSamples (outputs[side].samples, kBlock)) << "side " << side << " block " << block;
            if (block >= 150)
                energy += energyOf (outputs[0].samples, kBlock);
        }
        EXPECT_GT (energy, 0.01) << "the slot sounds again";
        releaseEffectSlot (record.header);
    }
}
