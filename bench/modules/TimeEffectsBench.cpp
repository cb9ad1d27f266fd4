// Cost of each time effect for one 32-frame engine block at 44.1 kHz, as an
// effect slot runs it, on a sounding input; reported per block, as a share
// of the real-time budget (32 frames at 44.1 kHz, 726 us) and as how many
// instances of the effect fit in one block budget.

#include "data/chunks/ModuleChunkRecords.h"
#include "engine/kernel/EngineConstants.h"
#include "modules/context/KernelGlobals.h"
#include "modules/effects/Chorus.h"
#include "modules/effects/Delay.h"
#include "modules/effects/DualPhaser.h"
#include "modules/effects/PlateReverb.h"
#include "modules/effects/Reverb.h"
#include "modules/effects/Reverb2.h"
#include "modules/engine/DelayMemory.h"
#include "vocabulary/ModuleEngineState.h"
#include "modules/engine/ModulePool.h"
#include "modules/engine/SignalBuffer.h"
#include "modules/parameters/ModuleParameters.h"
#include "modules/registry/ModuleOps.h"
#include "vocabulary/ModuleRegistry.h"
#include "vocabulary/ModuleSlot.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
// The double divisor keeps this a floating-point division; the result is in seconds, which the
// rate counters in effectBlock rely on.
constexpr double kBlockBudgetSeconds = kEngineBlockFrames / 44100.0;
constexpr int kOwner = 1;

// Owns one effect instance with everything it runs on, so nothing carries over between benchmarks.
// The constructor readies memory, state, outputs and input in that order; after that, block() can
// be called repeatedly and last() reads its result.
struct EffectUnderTest
{
    explicit EffectUnderTest (ModuleType t) : type (t)
    {
        // The default member initialisers have already run, so the pools exist here. Their
        // pointers must be in globals before the load and init calls below, which are handed
        // globals.
        const int code = typeCode (t);
        pools->prepareRecords (code);
        lines->initialise (&globals);
        lines->commitArea (kOwner);
        blocks->commit();
        globals.moduleRecords = pools.get();
        globals.delayMemory = lines.get();
        globals.delayBlocks = blocks.get();
        globals.setSampleRate (44100.0f);

        initEngineStateHeader (state.state(), &globals, code, 0, kLevelHeldEffect, 0, kOwner);
        std::vector<int16_t> record (64, 0);
        const int words = writeDefaultModuleRecord (code, record.data(), record.size(), 0, kLevelHeldEffect);
        // The load comes after the header is set up and before any single parameter is changed, so
        // the Delay feedback set next is applied on top of the defaults.
        callModuleLoad (code, StoredWords (record.data(), record.size()), words, &state.state(), &globals);
        // The delay's echoes keep circulating.
        if (t == ModuleType::Delay)
            callModuleSetParameter (code, 12000, DelayId::Feedback1, report, &state.state(), &globals);

        instance = pools->allocate (code);
        SignalBuffer** outputs = moduleOutputs (instance);
        if (outputs == nullptr)
            std::abort();
        // Both output buffers are attached before initModule and the first block(); last() reads
        // the first one.
        outputs[0] = buffers->allocBlockBuffer();
        outputs[1] = buffers->allocBlockBuffer();
        initModule (instance, code, &state.state(), kOwner, &globals);
        for (int n = 0; n < kSignalBlockSamples; ++n)
        {
            // Every block replays these same samples, so the input repeats with a step at each
            // block edge: over 32 samples the left side climbs from 0 to about 0.3, then starts
            // again at 0.
            input[0][n] = 0.3f * std::sin (0.05f * static_cast<float> (n));
            input[1][n] = 0.3f * std::cos (0.07f * static_cast<float> (n));
        }
    }

    void block()
    {
        const float* const in[2] = { input[0], input[1] };
        const float ones[2] = { 1.0f, 1.0f };
        // An effect registered below also needs a case here, since the default branch does no work
        // and would time an empty call.
        switch (type)
        {
            case ModuleType::Delay: processDelay (*instance, in); break;
            case ModuleType::Reverb2: processReverb2 (*instance, in); break;
            case ModuleType::Chorus: processChorus (*instance, in, ones); break;
            case ModuleType::AnalogDualPhaser: processDualPhaser (*instance, in, ones); break;
            case ModuleType::PlateReverb: processPlateReverb (*instance, in); break;
            case ModuleType::Reverb: processReverb (*instance, in); break;
            default: break;
        }
    }

    float last() { return moduleOutput (instance, 0)->samples()[kSignalBlockSamples - 1]; }

    ModuleType type;
    // Holds plain pointers to the pool, delay memory and delay blocks; the unique_ptr members
    // below own them.
    KernelGlobals globals;
    std::unique_ptr<ModulePoolSet> pools = std::make_unique<ModulePoolSet>();
    std::unique_ptr<DelayMemory> lines = std::make_unique<DelayMemory>();
    std::unique_ptr<DelayBlockPool> blocks = std::make_unique<DelayBlockPool>();
    std::unique_ptr<SignalBufferPool> buffers = std::make_unique<SignalBufferPool>();
    EngineStateStorage<144> state;
    ModuleParameterReport report;
    ModuleInstance* instance = nullptr;
    float input[2][kSignalBlockSamples] {};
};

void effectBlock (benchmark::State& state, ModuleType type)
{
    EffectUnderTest e (type);
    // Construction and these 4000 blocks, about 2.9 s of audio, run before the timed loop, so
    // start-up behaviour stays out of the figures.
    for (int warm = 0; warm < 4000; ++warm)
        e.block();
    for (auto _ : state)
    {
        e.block();
        // Using an output sample keeps the compiler from discarding the processing as unused.
        benchmark::DoNotOptimize (e.last());
    }
    const auto iterations = static_cast<double> (state.iterations());
    // A rate divides by elapsed seconds and kInvert flips the result. With 1,000,000 iterations in
    // 2 s, 0.001 / 2 inverts to 2000 ns per block.
    state.counters["ns_per_block"] = benchmark::Counter (iterations * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["share_of_realtime"] = benchmark::Counter (iterations * kBlockBudgetSeconds,
                                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Not inverted, so it is the reciprocal of share_of_realtime: at 2000 ns per block, about 363
    // instances fit and the share is about 0.0028.
    state.counters["fit_in_block"] = benchmark::Counter (iterations * kBlockBudgetSeconds, benchmark::Counter::kIsRate);
}
} // namespace

BENCHMARK_CAPTURE (effectBlock, Delay, ModuleType::Delay);
BENCHMARK_CAPTURE (effectBlock, Reverb2, ModuleType::Reverb2);
BENCHMARK_CAPTURE (effectBlock, Chorus, ModuleType::Chorus);
// The second argument is only the label in the benchmark's name, so filters match DualPhaser, not
// the enumerator's name.
BENCHMARK_CAPTURE (effectBlock, DualPhaser, ModuleType::AnalogDualPhaser);
BENCHMARK_CAPTURE (effectBlock, PlateReverb, ModuleType::PlateReverb);
BENCHMARK_CAPTURE (effectBlock, Reverb, ModuleType::Reverb);

BENCHMARK_MAIN();
