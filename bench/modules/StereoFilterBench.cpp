// Cost of the stereo ladder filter for one 32-frame engine block, through
// its graph process (audio from cables, three modulation inputs), for both
// outputs and for one. Reported per block and as a share of the real-time
// budget (32 frames at 44.1 kHz).

#include "engine/kernel/EngineConstants.h"
#include "vocabulary/ModuleEngineState.h"
#include "modules/engine/ModulePool.h"
#include "modules/engine/SignalBuffer.h"
#include "modules/filters/StereoFilter.h"
#include "vocabulary/ConnectionManager.h"
#include "modules/registry/ModuleOps.h"
#include "vocabulary/ModuleRegistry.h"

#include "bench/support/BlockReport.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;
using bench::reportPerBlock;

namespace
{
constexpr int kFilterSlot = 40;

/** A filter instance with its outputs, at a resonant setting. */
struct FilterUnderTest
{
    FilterUnderTest (int mode, bool withRight)
    {
        const int type = typeCode (ModuleType::StereoFilter);
        setEngineStateFloat (engineState.state(), StereoFilterState::Cutoff, 0.55f);
        setEngineStateFloat (engineState.state(), StereoFilterState::Resonance, 0.7f);
        setEngineStateInt (engineState.state(), StereoFilterState::Mode, mode);
        filter = pool.allocate (type);
        SignalBuffer** outputs = moduleOutputs (filter);
        if (outputs == nullptr)
            std::abort();
        outputs[0] = buffers->allocBlockBuffer();
        outputs[1] = withRight ? buffers->allocBlockBuffer() : nullptr;
        initModule (filter, type, &engineState.state(), 0, nullptr);
    }

    float lastLeft() { return moduleOutput (filter, 0)->samples()[kSignalBlockSamples - 1]; }

    ModulePool pool { 3, 1, ModulePoolSet::kPoolSizes[3].stride };
    std::unique_ptr<SignalBufferPool> buffers = std::make_unique<SignalBufferPool>();
    EngineStateStorage<64> engineState;
    ModuleInstance* filter = nullptr;
};

/** Arg: 2 for both outputs, 1 for the left one only. */
void stereoFilterBlock (benchmark::State& state)
{
    FilterUnderTest f (0, state.range (0) == 2);

    // Two oscillators into the audio inputs, LFOs into the three control inputs.
    auto cables = std::make_unique<Connection[]> (ConnectionManager::kMaxConnections);
    ConnectionManager graph;
    graph.bindConnections (cables.get(), 0);
    const int sources[][3] = { { 1, 0, 0 }, { 2, 0, 1 }, { 22, 0, 2 }, { 23, 0, 3 }, { 38, 0, 4 } };
    for (const auto& s : sources)
        graph.addConnection (modulePortKind (moduleTypeOfSlot (s[0]), s[1]), s[0], s[1], 0, kFilterSlot, s[2], 4000, 0, 1);
    std::vector<SignalBuffer*> sourceBuffers;
    for (int i = 0; i < graph.getNumConnections(); ++i)
    {
        const bool audio = isAudioPortKind (connectionLowField (graph.getConnections()[i]));
        SignalBuffer* b = audio ? f.buffers->allocBlockBuffer() : f.buffers->allocSmallBuffer();
        for (int n = 0; n < (audio ? kSignalBlockSamples : kSignalQuarterValues); ++n)
            b->samples()[n] = 0.3f * std::sin (0.2f * static_cast<float> (n + i));
        sourceBuffers.push_back (b);
    }
    const int first = graph.getFirstConnectionOfSlot (kFilterSlot);
    const int32_t* counts = graph.getInputConnectionCounts (kFilterSlot);

    for (auto _ : state)
    {
        processModule (f.filter, graph.getConnections() + first, sourceBuffers.data() + first, counts);
        benchmark::DoNotOptimize (f.lastLeft());
    }
    reportPerBlock (state);
}

/** The kit's path: the kernel on two blocks, no graph. */
void stereoFilterKernelBlock (benchmark::State& state)
{
    FilterUnderTest f (4, true);
    float left[kSignalBlockSamples], right[kSignalBlockSamples];
    for (int n = 0; n < kSignalBlockSamples; ++n)
    {
        left[n] = 0.5f * std::sin (0.3f * static_cast<float> (n));
        right[n] = 0.5f * std::cos (0.17f * static_cast<float> (n));
    }
    StereoFilterInputs inputs;
    inputs.left = left;
    inputs.right = right;
    inputs.cutoffModulation = 0.05f;
    inputs.unityPassband = true;

    for (auto _ : state)
    {
        stereoFilterKernel (*f.filter, inputs);
        benchmark::DoNotOptimize (f.lastLeft());
    }
    reportPerBlock (state);
}
} // namespace

BENCHMARK (stereoFilterBlock)->ArgName ("outputs")->Arg (2)->Arg (1);
BENCHMARK (stereoFilterKernelBlock);

BENCHMARK_MAIN();
