// Cost of the voice filter's oversampled ladder for one voice and one
// 32-frame block, and of the ring modulator (own oscillator, and a second
// audio input) and the frequency shifter per block, each through its graph
// process with every input it reads cabled. Reported per block and as a
// share of the real-time budget (32 frames at 44.1 kHz).

#include "engine/kernel/EngineConstants.h"
#include "modules/context/KernelGlobals.h"
#include "vocabulary/ModuleEngineState.h"
#include "modules/engine/ModulePool.h"
#include "modules/engine/SignalBuffer.h"
#include "modules/filters/SpectralShifters.h"
#include "modules/filters/VoiceFilter.h"
#include "vocabulary/Connection.h"
#include "modules/parameters/ModuleParameters.h"
#include "modules/registry/ModuleOps.h"
#include "vocabulary/ModuleRegistry.h"

#include "bench/support/BlockReport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;
using bench::reportPerBlock;

namespace
{
/** One module with its outputs and a source per listed input (a moving
    block for audio, a value for control), cabled in input order. */
struct ModuleUnderTest
{
    ModuleUnderTest (ModuleType t, std::vector<std::pair<int, int>> parameters, std::vector<std::pair<int, bool>> inputs)
        : type (typeCode (t))
    {
        initEngineStateHeader (engineState.state(), &globals, type, 0, 0, 0, 0);
        for (const auto& [id, raw] : parameters)
        {
            ModuleParameterReport report;
            callModuleSetParameter (type, raw, id, report, &engineState.state(), &globals);
        }
        const int poolIndex = modulePool (type);
        pool = std::make_unique<ModulePool> (poolIndex, 1, ModulePoolSet::kPoolSizes[poolIndex].stride);
        instance = pool->allocate (type);
        SignalBuffer** outputs = moduleOutputs (instance);
        for (int port = 0; port < moduleOutputCount (type); ++port)
            outputs[port] = buffers->allocBlockBuffer();

        counts.assign (static_cast<size_t> (moduleInputCount (type)), 0);
        for (const auto& [input, audio] : inputs)
        {
            SignalBuffer* b = audio ? buffers->allocBlockBuffer() : buffers->allocSmallBuffer();
            for (int n = 0; n < (audio ? kSignalBlockSamples : kSignalQuarterValues); ++n)
                b->samples()[n] = 0.3f * std::sin (0.2f * static_cast<float> (n + input));
            Connection c {};
            makeConnection (c, audio ? 1 : 3, 1, 0, 0, 10, input, 12000, 0, 1, 1);
            cables.push_back (c);
            sources.push_back (b);
            ++counts[static_cast<size_t> (input)];
        }
        initModule (instance, type, &engineState.state(), 0, &globals);
    }

    void run (benchmark::State& state)
    {
        SignalBuffer** outputs = moduleOutputs (instance);
        if (outputs == nullptr)
        {
            state.SkipWithError ("no outputs");
            return;
        }
        for (auto _ : state)
        {
            processModule (instance, cables.data(), sources.data(), counts.data());
            benchmark::DoNotOptimize (outputs[0]->samples()[kSignalBlockSamples - 1]);
        }
        reportPerBlock (state);
    }

    int type;
    QMXKernelGlobals globals;
    std::unique_ptr<SignalBufferPool> buffers = std::make_unique<SignalBufferPool>();
    std::unique_ptr<ModulePool> pool;
    EngineStateStorage<128> engineState;
    ModuleInstance* instance = nullptr;
    std::vector<Connection> cables;
    std::vector<SignalBuffer*> sources;
    std::vector<int32_t> counts;
};

/** Arg: the filter model (1, 2, 3 and 7 run the oversampled ladder, 0 the plain one). */
void voiceFilterBlock (benchmark::State& state)
{
    ModuleUnderTest m (ModuleType::Filter,
                       { { VoiceFilterId::Model, static_cast<int> (state.range (0)) }, { VoiceFilterId::Type, 1 },
                         { VoiceFilterId::Cutoff, 9000 }, { VoiceFilterId::Resonance, 11000 }, { VoiceFilterId::Trim, 8128 } },
                       { { VoiceFilterInput::Audio, true }, { VoiceFilterInput::FM, false }, { VoiceFilterInput::RM, false },
                         { VoiceFilterInput::AM, false } });
    m.run (state);
}

/** Arg: 0 with its own oscillator, 1 with a multiplier input. */
void ringModBlock (benchmark::State& state)
{
    std::vector<std::pair<int, bool>> inputs { { RingModInput::Audio, true } };
    if (state.range (0) != 0)
        inputs.push_back ({ RingModInput::Mult, true });
    ModuleUnderTest m (ModuleType::RingMod, { { RingModId::Amount, 12000 }, { RingModId::Frequency, 8128 } }, inputs);
    m.run (state);
}

void frequencyShifterBlock (benchmark::State& state)
{
    ModuleUnderTest m (ModuleType::BodShift,
                       { { BodShiftId::Range, 3 }, { BodShiftId::Shift, 10000 }, { BodShiftId::Mixture, 6000 } },
                       { { BodShiftInput::Audio, true }, { BodShiftInput::FM, false } });
    m.run (state);
}
} // namespace

BENCHMARK (voiceFilterBlock)->ArgName ("model")->Arg (1)->Arg (2)->Arg (3)->Arg (7)->Arg (0);
BENCHMARK (ringModBlock)->ArgName ("multiplier")->Arg (0)->Arg (1);
BENCHMARK (frequencyShifterBlock);

BENCHMARK_MAIN();
