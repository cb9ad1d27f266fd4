// The kit's bus: the eight per-track filters, the three mixers, the four
// effect slots (each holding the empty effect) and the master filter, for
// one 32-frame block with every track sounding, and with the output
// finishing; also as a fraction of the block's real-time budget
// (32 / 44100 s = 726 us).

#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "engine/kernel/EngineConstants.h"
#include "engine/kernel/QMXSoftwareKernel.h"
#include "modules/effects/EffectSlot.h"
#include "modules/mixer/Mixer20.h"
#include "modules/parameters/ModuleParameters.h"
#include "engine/kernel/ParameterReaderInterface.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
constexpr double kBlockBudgetSeconds = 32.0 / 44100.0;

struct ZeroReader : ParameterReaderInterface
{
    float getParameterValue (int) override { return 0.0f; }
};

/** A started kernel whose 16 tracks all play, with a tone in every lane of
    the voice bus, every mixer channel open and the effects not bypassed. */
class BusKernel : public QMXSoftwareKernel
{
public:
    BusKernel()
    {
        initialise();
        attachKernel (patterns.get(), &reader);
        for (int t = 0; t < kTrackCount; ++t)
        {
            mProgramLoaded[t] = 1;
            mTrackEnabled[t] = 1;
        }
        for (int slot : { 63, 64, 65 })
            for (int c = 0; c < kMixer20Channels; ++c)
                set (slot, Mixer20Id::Level + 4 * c, 12000);
        set (63, Mixer20Id::Metering, 1);
        for (int slot = 66; slot <= 69; ++slot)
        {
            set (slot, EffectSlotId::Bypass, 0);
            set (slot, EffectSlotId::Mix, 8128);
        }
        for (int p = 0; p < 8; ++p)
            for (int i = 0; i < kEngineBlockFrames * 4; ++i)
                voiceBusArea (p)[i] = 0.3f * std::sin (0.05f * static_cast<float> (i + 37 * p));
    }

    void set (int slot, int id, int raw)
    {
        ModuleParameterReport report;
        setModuleParameter (0, slot, id, raw, report);
    }

    ZeroReader reader;
    std::unique_ptr<QMXPatternRecallInfoReader> patterns = std::make_unique<QMXPatternRecallInfoReader>();
};

struct KernelDeleter
{
    void operator() (BusKernel* k) const noexcept { k->~BusKernel(); std::free (k); }
};

std::unique_ptr<BusKernel, KernelDeleter> makeKernel()
{
    void* storage = std::aligned_alloc (16, (sizeof (BusKernel) + 15) / 16 * 16);
    return std::unique_ptr<BusKernel, KernelDeleter> (new (storage) BusKernel());
}

void kitBusBlock (benchmark::State& state)
{
    auto k = makeKernel();
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        k->processEngineModules();
        k->processBusEffects();
        benchmark::ClobberMemory();
    }
    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
    state.counters["budget_fraction"] = seconds / static_cast<double> (state.iterations()) / kBlockBudgetSeconds;
}
BENCHMARK (kitBusBlock)->Unit (benchmark::kMicrosecond);

void kitBusAndOutputBlock (benchmark::State& state)
{
    auto k = makeKernel();
    std::vector<float> out (kOutputChannels * kEngineBlockFrames);
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        k->processEngineModules();
        k->processBusEffects();
        k->finishOutput (kOutputChannels, out.data(), kEngineBlockFrames);
        benchmark::DoNotOptimize (out.data());
    }
    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
    state.counters["budget_fraction"] = seconds / static_cast<double> (state.iterations()) / kBlockBudgetSeconds;
}
BENCHMARK (kitBusAndOutputBlock)->Unit (benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
