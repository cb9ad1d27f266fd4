// Cost of a one-oscillator voice for one 32-frame engine block at module
// level: Keyboard -> Oscillator (FM from the key follow) -> Envelope (gate
// from the keyboard) -> Vca into a voice bus, each module through its graph
// process. One voice and 16 voices, with the default oscillator (model 0,
// per-sample generators) and with model 5 (block saw with the step table).
// Reported per block and as a share of the real-time budget (32 frames at
// 44.1 kHz).

#include "data/chunks/ModuleChunkRecords.h"
#include "engine/kernel/EngineConstants.h"
#include "modules/context/KernelGlobals.h"
#include "vocabulary/ModuleEngineState.h"
#include "modules/engine/ModulePool.h"
#include "modules/engine/SignalBuffer.h"
#include "modules/generators/Keyboard.h"
#include "modules/generators/Oscillator.h"
#include "modules/generators/Vca.h"
#include "vocabulary/ConnectionManager.h"
#include "modules/parameters/ModuleParameters.h"
#include "modules/registry/ModuleOps.h"
#include "vocabulary/ModuleRegistry.h"

#include "bench/support/BlockReport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <memory>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;
using bench::reportPerBlock;

namespace
{
constexpr int kKeyboardSlot = 0;
constexpr int kOscillatorSlot = 1;
constexpr int kEnvelopeSlot = 14;
constexpr int kVcaSlot = 20;

/** One module of a voice: its engine state loaded from the default chunk
    as a program holds it, its record and output buffers. */
struct VoiceModule
{
    int slot = 0;
    int type = 0;
    EngineStateStorage<128> state;
    ModuleInstance* instance = nullptr;
};

/** The four modules of one voice and the cables between them. */
struct Voice
{
    Voice (int index, ModulePoolSet& pools, SignalBufferPool& buffers, KernelGlobals& globals, int model)
    {
        const ModuleType types[] = { ModuleType::Keyboard, ModuleType::Oscillator, ModuleType::Envelope, ModuleType::Vca };
        const int slots[] = { kKeyboardSlot, kOscillatorSlot, kEnvelopeSlot, kVcaSlot };
        for (size_t m = 0; m < modules.size(); ++m)
        {
            VoiceModule& module = modules[m];
            module.slot = slots[m];
            module.type = typeCode (types[m]);
            std::vector<int16_t> chunk (kMaxModuleRecordWords, 0);
            const int words = writeDefaultModuleRecord (module.type, chunk.data(), chunk.size(), 0, 0);
            chunk[3] = 0;
            initEngineStateHeader (module.state.state(), &globals, module.type, 0, 0, module.slot, 1);
            callModuleLoad (module.type, StoredWords (chunk.data(), static_cast<size_t> (words)), words, &module.state.state(), &globals);
            module.instance = pools.allocate (module.type);
            SignalBuffer** outputs = moduleOutputs (module.instance);
            for (int port = 0; outputs != nullptr && port < moduleOutputCount (module.type); ++port)
                outputs[port] = isAudioPortKind (modulePortKind (module.type, port)) ? buffers.allocBlockBuffer()
                                                                                    : buffers.allocSmallBuffer();
        }
        ModuleParameterReport report;
        callModuleSetParameter (modules[1].type, model, OscillatorId::Model, report, &modules[1].state.state(), &globals);
        for (auto& module : modules)
            initModule (module.instance, module.type, &module.state.state(), index, &globals);

        graph.bindConnections (cables.get(), 0);
        const int wires[][4] = { { kKeyboardSlot, 1, kOscillatorSlot, 0 },
                                 { kKeyboardSlot, 0, kEnvelopeSlot, 0 },
                                 { kOscillatorSlot, 0, kVcaSlot, 0 },
                                 { kEnvelopeSlot, 0, kVcaSlot, 1 } };
        for (const auto& w : wires)
            graph.addConnection (modulePortKind (moduleTypeOfSlot (w[0]), w[1]), w[0], w[1], 0, w[2], w[3], 16256, 0,
                                 w[0] == kKeyboardSlot && w[1] == 1 ? 1 : 0);
        for (int i = 0; i < graph.getNumConnections(); ++i)
        {
            const Connection& c = graph.getConnections()[i];
            for (auto& module : modules)
                if (module.slot == connectionSourceSlot (c))
                    sources[static_cast<size_t> (i)] = moduleOutput (module.instance, connectionSourcePort (c));
        }

        startKeyboardNote (*modules[0].instance, 60 + index, 60 + index, 100);
        setKeyboardZoneValue (*modules[0].instance, 60 + index, 1.0f);
    }

    void render (float* busLeft, float* busRight) noexcept
    {
        setVcaBus (*modules[3].instance, busLeft, busRight);
        for (auto& module : modules)
        {
            const int first = graph.getFirstConnectionOfSlot (module.slot);
            const int32_t* counts = graph.getInputConnectionCounts (module.slot);
            if (first == ConnectionManager::kNone)
                processModule (module.instance, nullptr, nullptr, counts);
            else
                processModule (module.instance, graph.getConnections() + first, sources.data() + first, counts);
        }
    }

    std::array<VoiceModule, 4> modules;
    std::unique_ptr<Connection[]> cables { new Connection[ConnectionManager::kMaxConnections] {} };
    ConnectionManager graph;
    std::array<SignalBuffer*, ConnectionManager::kMaxConnections> sources {};
};

/** Args: voices, oscillator model. */
void voiceBlock (benchmark::State& state)
{
    const int voiceCount = static_cast<int> (state.range (0));
    const int model = static_cast<int> (state.range (1));
    auto globals = std::make_unique<QMXKernelGlobals>();
    auto pools = std::make_unique<ModulePoolSet>();
    auto buffers = std::make_unique<SignalBufferPool>();
    std::vector<std::unique_ptr<Voice>> voices;
    for (int v = 0; v < voiceCount; ++v)
        voices.push_back (std::make_unique<Voice> (v, *pools, *buffers, *globals, model));

    // The voice bus: 8 areas of 32 frames x 4 lanes.
    std::vector<float> bus (8 * 4 * kSignalBlockSamples, 0.0f);
    for (auto _ : state)
    {
        std::fill (bus.begin(), bus.end(), 0.0f);
        for (int v = 0; v < voiceCount; ++v)
        {
            float* area = bus.data() + 4 * kSignalBlockSamples * (v / 2);
            float* left = area + 2 * (v % 2);
            voices[static_cast<size_t> (v)]->render (left, left + 1);
        }
        benchmark::DoNotOptimize (bus.data());
        benchmark::ClobberMemory();
    }
    reportPerBlock (state);
    // The voices sound: the last block's peak on the bus.
    float peak = 0.0f;
    for (float v : bus)
        peak = std::max (peak, std::abs (v));
    state.counters["bus_peak"] = peak;
}
} // namespace

BENCHMARK (voiceBlock)->ArgNames ({ "voices", "model" })->Args ({ 1, 0 })->Args ({ 16, 0 })->Args ({ 1, 5 })->Args ({ 16, 5 });

BENCHMARK_MAIN();
