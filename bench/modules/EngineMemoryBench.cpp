// Memory one engine instance reserves for its modules: the seven module
// pools, the signal buffers, the delay-line memory, the delay block pool and
// the kit-level engine states. Each run builds them all, as the kernel's
// construction and initialise do, and reports the bytes reserved, the bytes
// made resident, and the build time. For comparison it reports what the
// delay memory would reserve with all 136 areas of its layout; only the 17
// areas an owner can name are reserved here.

#include "modules/engine/DelayMemory.h"
#include "modules/engine/ModulePool.h"
#include "modules/engine/SignalBuffer.h"
#include "modules/kit/KitModuleStates.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <unistd.h>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
/** Resident bytes of this process. */
double residentBytes()
{
    std::ifstream statm ("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double> (resident) * static_cast<double> (::sysconf (_SC_PAGESIZE));
}

struct EngineModuleMemory
{
    ModulePoolSet pools;
    SignalBufferPool buffers;
    DelayMemory delays;
    DelayBlockPool delayBlocks;
    KitModuleStates kitStates;
};

constexpr double kMiB = 1024.0 * 1024.0;

void engineModuleMemory (benchmark::State& state)
{
    double resident = 0.0;
    double reserved = 0.0;
    for (auto _ : state)
    {
        const double before = residentBytes();
        auto memory = std::make_unique<EngineModuleMemory>();
        memory->delays.initialise (nullptr);
        resident = residentBytes() - before;
        reserved = static_cast<double> (memory->pools.reservedBytes() + sizeof (SignalBufferPool)
                                        + memory->delays.reservedBytes() + memory->delayBlocks.reservedBytes()
                                        + sizeof (KitModuleStates));

        state.counters["pools_MiB"] = static_cast<double> (memory->pools.reservedBytes()) / kMiB;
        state.counters["signal_buffers_KiB"] = static_cast<double> (sizeof (SignalBufferPool)) / 1024.0;
        state.counters["delay_memory_MiB"] = static_cast<double> (memory->delays.reservedBytes()) / kMiB;
        state.counters["delay_blocks_MiB"] = static_cast<double> (memory->delayBlocks.reservedBytes()) / kMiB;
        state.counters["kit_states_B"] = static_cast<double> (sizeof (KitModuleStates));
        benchmark::DoNotOptimize (memory.get());
    }
    state.counters["reserved_MiB"] = reserved / kMiB;
    state.counters["resident_MiB"] = resident / kMiB;
    state.counters["delay_layout_136_areas_MiB"] = static_cast<double> (DelayMemory::kAreaBytes * 136) / kMiB;
}
} // namespace

BENCHMARK (engineModuleMemory)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK_MAIN();
