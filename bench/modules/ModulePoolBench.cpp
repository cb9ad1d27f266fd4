// Cost of the audio thread's allocations: a module instance (with the worst
// single allocation, which must stay far below a block), a signal buffer,
// a delay-line reservation and a run of delay blocks, each taken and given
// back. Reported per pair and as a share of one engine block's real-time
// budget (32 frames at 44.1 kHz). The pools are filled to different depths
// to show that the cost does not grow with what is already taken.

#include "engine/kernel/EngineConstants.h"
#include "modules/engine/DelayMemory.h"
#include "modules/engine/ModulePool.h"
#include "modules/engine/SignalBuffer.h"
#include "vocabulary/ModuleRegistry.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
constexpr double kBlockBudgetSeconds = kEngineBlockFrames / 44100.0;

void reportShare (benchmark::State& state, double seconds)
{
    const double perPair = seconds / static_cast<double> (state.iterations());
    state.counters["ns_per_pair"] = perPair * 1e9;
    state.counters["share_of_realtime"] = perPair / kBlockBudgetSeconds;
}

/** A type of each pool, the pool index being the benchmark's first argument. */
int typeOfPool (int pool)
{
    const ModuleType types[] = { ModuleType::Oscillator, ModuleType::Effect, ModuleType::Envelope, ModuleType::Filter,
                                 ModuleType::Delay, ModuleType::PlateReverb, ModuleType::BeatRepeater };
    return typeCode (types[pool]);
}

ModulePoolSet& pools()
{
    static ModulePoolSet set;
    return set;
}

double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

/** Args: pool index, then the share (percent) of the pool taken first.
    Reports the mean pair and the worst single allocation and free; a large
    record is cleared by the message thread's prepare between iterations,
    outside the timing, as a load would have it. */
void modulePoolAllocateFree (benchmark::State& state)
{
    const int poolIndex = static_cast<int> (state.range (0));
    ModulePool& pool = *pools().pool (poolIndex);
    const int type = typeOfPool (poolIndex);
    const int prefill = static_cast<int> (state.range (1)) * (pool.elementCount() - 1) / 100;

    pool.prepare (pool.elementCount());
    std::vector<ModuleInstance*> held;
    for (int i = 0; i < prefill; ++i)
        held.push_back (pool.allocate (type));

    double seconds = 0.0;
    double worstAllocate = 0.0;
    double worstFree = 0.0;
    for (auto _ : state)
    {
        if (pool.preparesRecords())
            pool.prepare (1);
        const auto start = std::chrono::steady_clock::now();
        ModuleInstance* record = pool.allocate (type);
        const double allocated = secondsSince (start);
        benchmark::DoNotOptimize (record);
        const auto freeing = std::chrono::steady_clock::now();
        pool.free (record);
        const double freed = secondsSince (freeing);
        seconds += allocated + freed;
        worstAllocate = std::max (worstAllocate, allocated);
        worstFree = std::max (worstFree, freed);
        if (record == nullptr)
            state.SkipWithError ("the pool handed out nothing");
    }
    reportShare (state, seconds);
    state.counters["worst_allocate_us"] = worstAllocate * 1e6;
    state.counters["worst_free_us"] = worstFree * 1e6;
    state.counters["record_bytes"] = static_cast<double> (pool.recordBytes());

    for (auto* record : held)
        pool.free (record);
}

void signalBufferAllocRelease (benchmark::State& state)
{
    auto buffers = std::make_unique<SignalBufferPool>();
    std::vector<SignalBuffer*> held;
    for (int i = 0; i < state.range (0) * (SignalBufferPool::kBlockBuffers - 1) / 100; ++i)
        held.push_back (buffers->allocBlockBuffer());

    double seconds = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        SignalBuffer* buffer = buffers->allocBlockBuffer();
        benchmark::DoNotOptimize (buffer);
        buffers->release (buffer);
        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }
    reportShare (state, seconds);
}

void delayReserveRelease (benchmark::State& state)
{
    auto memory = std::make_unique<DelayMemory>();
    memory->initialise (nullptr);
    for (int owner = 0; owner < DelayMemory::kOwnerCount; ++owner)
        memory->commitArea (owner);
    // Fill the slots ahead of the one measured: the reservation scans them.
    const int owners = static_cast<int> (state.range (0));
    for (int owner = 0; owner < owners; ++owner)
        for (int i = 0; i < DelayMemory::kShortBuffersPerOwner; ++i)
            memory->reserve (DelayMemory::kShortBuffer, owner, 0);

    double seconds = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        const int slot = memory->reserve (DelayMemory::kLongBuffer, DelayMemory::kOwnerCount - 1, 0);
        benchmark::DoNotOptimize (slot);
        memory->release (slot);
        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }
    reportShare (state, seconds);
}

/** Args: blocks taken (the reverb takes up to about 40 per line), then
    blocks already in use ahead of the free run. */
void delayBlocksAllocFree (benchmark::State& state)
{
    auto pool = std::make_unique<DelayBlockPool>();
    pool->commit();
    const int n = static_cast<int> (state.range (0));
    if (state.range (1) > 0)
        pool->allocBlocks (static_cast<int> (state.range (1)));

    double seconds = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        float* run = pool->allocBlocks (n);
        benchmark::DoNotOptimize (run);
        pool->freeBlocks (run, n);
        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }
    reportShare (state, seconds);
}
} // namespace

BENCHMARK (modulePoolAllocateFree)
    ->ArgNames ({ "pool", "taken_pct" })
    ->ArgsProduct ({ { 0, 1, 2, 3, 4 }, { 0, 50, 100 } });
BENCHMARK (modulePoolAllocateFree)->ArgNames ({ "pool", "taken_pct" })->Args ({ 5, 0 })->Args ({ 5, 100 })->Args ({ 6, 0 })->Unit (benchmark::kMillisecond);
BENCHMARK (signalBufferAllocRelease)->ArgName ("taken_pct")->Arg (0)->Arg (50)->Arg (100);
BENCHMARK (delayReserveRelease)->ArgName ("owners_full")->Arg (0)->Arg (8)->Arg (16);
BENCHMARK (delayBlocksAllocFree)->ArgNames ({ "blocks", "used_ahead" })->Args ({ 1, 0 })->Args ({ 40, 0 })->Args ({ 40, 1900 });
BENCHMARK_MAIN();
