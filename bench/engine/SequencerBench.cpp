// The step sequencer with its automation lanes: the cost of one 32-frame
// block with 16 tracks of trigs (a repeat on every step) and all 36 lanes of
// every track holding values, as time and as a fraction of the block's
// real-time budget (32 / 44100 s = 726 us).

#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "modules/context/KernelGlobals.h"
#include "engine/sequencer/SequencerEngine.h"
#include "vocabulary/ModuleEngineState.h"
#include "modules/kit/KitModuleStates.h"
#include "modules/kit/KitSettingsUnits.h"
#include "engine/kernel/ParameterReaderInterface.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
constexpr double kBlockBudgetSeconds = 32.0 / 44100.0;

struct Parameters : ParameterReaderInterface
{
    Parameters()
    {
        values[3246] = 1.0f;
        for (int t = 0; t < 16; ++t)
        {
            values[static_cast<size_t> (1787 + 39 * t)] = 1.0f;
            values[static_cast<size_t> (1788 + 39 * t)] = 1.0f;
            for (int lane = 0; lane < 36; ++lane)
                values[static_cast<size_t> (1751 + lane + 39 * t)] = 1.0f;
        }
    }
    float getParameterValue (int id) override { return values[static_cast<size_t> (id)]; }
    std::vector<float> values = std::vector<float> (3267, 0.0f);
};

/** Takes what the sequencer sends, as the kernel's immediate path would be
    reached, without acting on it. */
struct Sink : SequencerKernelInterface
{
    void setParameter (int id, float value, bool, bool, bool, bool, bool) override
    {
        parameters->values[static_cast<size_t> (id)] = value;
    }
    void sendImmediateCommand (uint32_t word, float value) noexcept override
    {
        ++commands;
        if ((word & 0xFF) == 0x0C)
            parameters->values[(word >> 8) & 0xFFFF] = value;
    }
    void updateLoopRange (int, int, bool) override {}

    Parameters* parameters = nullptr;
    long commands = 0;
};

struct FullPattern
{
    explicit FullPattern (float shuffle)
    {
        kit.clear (&globals);
        setEngineStateFloat (*kit.moduleRecord (75), QMXTopSpecState::ShuffleAmount, shuffle);
        for (int t = 0; t < 16; ++t)
            for (int s = 0; s < 16; ++s)
            {
                patterns.setStepTrig (0, 0, s, t, 100);
                patterns.setStepRepeat (0, 0, s, t, 3);
                for (int lane = 0; lane < 36; ++lane)
                    for (int q = 0; q < 4; ++q)
                        patterns.setLaneValue (0, 0, t, s, lane, q, static_cast<float> ((s * 4 + q) % 7) / 7.0f);
                patterns.updateStepLaneMask (0, 0, t, s, (uint64_t (1) << 36) - 1, 0.5f);
            }
        sink.parameters = &parameters;
        engine.setKernel (&sink);
        engine.setShuffleSource (kit.moduleRecord (75));
        engine.setPatternMemory (&patterns);
        engine.attachKernel (&parameters);
        engine.play (0.0);
    }

    QMXKernelGlobals globals;
    KitModuleStates kit;
    QMXPatternRecallInfoReader patterns;
    Parameters parameters;
    Sink sink;
    SequencerEngine engine { globals };
};

/** A playing pass, block after block: most blocks send nothing, the ones at
    a quarter step send all 576 lanes. */
void sequencerBlock16x36 (benchmark::State& state)
{
    FullPattern p (state.range (0) != 0 ? 0.5f : 0.0f);
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        p.engine.processBlock (false, false);
        benchmark::ClobberMemory();
    }
    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
    state.counters["budget_fraction"] = seconds / static_cast<double> (state.iterations()) / kBlockBudgetSeconds;
    state.counters["commands_per_block"] =
        static_cast<double> (p.sink.commands) / static_cast<double> (state.iterations());
}
BENCHMARK (sequencerBlock16x36)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);

/** The heaviest block: a rewind, so the step starts and every lane of every
    track is sent. */
void sequencerRewindBlock16x36 (benchmark::State& state)
{
    FullPattern p (0.0f);
    double seconds = 0.0;
    for (auto _ : state)
    {
        p.engine.rewind();
        const auto t0 = std::chrono::steady_clock::now();
        p.engine.processBlock (false, false);
        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
        benchmark::ClobberMemory();
    }
    state.counters["budget_fraction"] = seconds / static_cast<double> (state.iterations()) / kBlockBudgetSeconds;
    state.counters["commands_per_block"] =
        static_cast<double> (p.sink.commands) / static_cast<double> (state.iterations());
}
BENCHMARK (sequencerRewindBlock16x36)->Unit (benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
