// Cost of the audio thread's allocations: a module instance, a signal
// buffer, a delay-line reservation and a run of delay blocks, each taken and
// given back. Each operation is timed on its own in thread CPU time, which
// leaves out the time the thread waited for a core, so the figures show the
// path's own cost rather than the scheduler's: per operation the mean, the
// 99th and 99.9th percentiles and the worst, and the pair's mean as a share
// of one engine block's real-time budget (32 frames at 44.1 kHz). The pools
// are filled to different depths to show that the cost does not grow with
// what is already taken. Each figure includes one reading of the clock
// (reported as clock_ns). The empty operation, timed the same way, is the
// control: tails it shares (timer interrupts, which the kernel books to the
// running thread) belong to the machine, not to the path measured.
//
// The raw worst case is the machine's: on a virtual machine the empty
// control's own worst is over 100 us. worstPaths measures the bound that
// matters, the slowest path an allocation can take, as the code gives it:
// each operation runs many times from one and the same state (set up again,
// untimed, before each run) and the least of those times is that state's
// path cost, since an interrupt or a preemption only ever adds to a run.
// The states are those the code can be slowest in:
// - module pools 0-4 hand out the head of a free list and clear a record
//   when it comes back: the cost is the same in every state but the size of
//   what is cleared, so the pool with the largest record (4) is the worst
//   free, and its head element the one taken;
// - pools 5 and 6 (megabyte records, cleared by the message thread) scan
//   their few elements for a ready one: the deepest scan is pool 5 with all
//   but its last element held, and the first touch of a record just cleared
//   (the message thread's clear runs before each allocation, as a load has it);
// - signal buffers pop a free list and clear one block: every state is alike;
// - a delay reservation scans the slot table for a free slot: deepest with
//   every buffer of every owner held but the one asked for (102 of 136 slots);
// - a run of delay blocks is found by a scan of the block states: slowest
//   with the free space cut into runs one block too short and the only
//   fitting run at the end (the reverb's 40 blocks), and for the longest
//   run the pool hands out; and a request that fits nowhere scans them all.
// worst_path_us is the largest of those costs; control_path_us is the same
// figure of the empty operation (the clock's own cost).

#include "engine/kernel/EngineConstants.h"
#include "modules/engine/DelayMemory.h"
#include "modules/engine/ModulePool.h"
#include "modules/engine/SignalBuffer.h"
#include "vocabulary/ModuleRegistry.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
constexpr double kBlockBudgetNs = kEngineBlockFrames / 44100.0 * 1e9;
constexpr int kRepetitions = 20000;

double threadCpuNs() noexcept
{
    timespec t {};
    ::clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) * 1e9 + static_cast<double> (t.tv_nsec);
}

/** Times of one operation, kept without allocating while timed. */
class OperationTimes
{
public:
    OperationTimes() { ns.reserve (kRepetitions); }

    template <typename Operation>
    auto time (Operation&& operation)
    {
        const double start = threadCpuNs();
        auto result = operation();
        ns.push_back (threadCpuNs() - start);
        return result;
    }

    double mean() const
    {
        double sum = 0.0;
        for (double v : ns)
            sum += v;
        return ns.empty() ? 0.0 : sum / static_cast<double> (ns.size());
    }

    void report (benchmark::State& state, const std::string& name)
    {
        if (ns.empty())
            return;
        std::sort (ns.begin(), ns.end());
        auto at = [this] (double q) { return ns[std::min (ns.size() - 1, static_cast<size_t> (q * static_cast<double> (ns.size())))]; };
        state.counters[name + "_mean_ns"] = mean();
        state.counters[name + "_p99_ns"] = at (0.99);
        state.counters[name + "_p999_ns"] = at (0.999);
        state.counters[name + "_worst_us"] = ns.back() * 1e-3;
        // Every iteration starts from the same state: the least is the path's cost.
        state.counters[name + "_least_ns"] = ns.front();
    }

private:
    std::vector<double> ns;
};

/** The clock's own cost: two readings back to back. */
double clockNs()
{
    double best = 1e9;
    for (int i = 0; i < 1000; ++i)
    {
        const double start = threadCpuNs();
        best = std::min (best, threadCpuNs() - start);
    }
    return best;
}

void reportPair (benchmark::State& state, OperationTimes& take, OperationTimes& giveBack, const char* takeName,
                 const char* giveBackName)
{
    const double pair = take.mean() + giveBack.mean();
    state.counters["ns_per_pair"] = pair;
    state.counters["share_of_realtime"] = pair / kBlockBudgetNs;
    state.counters["clock_ns"] = clockNs();
    take.report (state, takeName);
    giveBack.report (state, giveBackName);
}

void emptyOperation (benchmark::State& state)
{
    OperationTimes first, second;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (first.time ([] { return 0; }));
        benchmark::DoNotOptimize (second.time ([] { return 0; }));
    }
    reportPair (state, first, second, "first", "second");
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

/** Args: pool index, then the share (percent) of the pool taken first.
    A large record is cleared by the message thread's prepare between
    iterations, outside the timing, as a load would have it. */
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

    OperationTimes allocations, frees;
    for (auto _ : state)
    {
        if (pool.preparesRecords())
            pool.prepare (1);
        ModuleInstance* record = allocations.time ([&] { return pool.allocate (type); });
        benchmark::DoNotOptimize (record);
        frees.time ([&] { return pool.free (record); });
        if (record == nullptr)
            state.SkipWithError ("the pool handed out nothing");
    }
    reportPair (state, allocations, frees, "allocate", "free");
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

    OperationTimes allocations, releases;
    for (auto _ : state)
    {
        SignalBuffer* buffer = allocations.time ([&] { return buffers->allocBlockBuffer(); });
        benchmark::DoNotOptimize (buffer);
        releases.time ([&] { buffers->release (buffer); return 0; });
    }
    reportPair (state, allocations, releases, "allocate", "release");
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

    OperationTimes reservations, releases;
    for (auto _ : state)
    {
        const int slot = reservations.time ([&] { return memory->reserve (DelayMemory::kLongBuffer, DelayMemory::kOwnerCount - 1, 0); });
        benchmark::DoNotOptimize (slot);
        releases.time ([&] { memory->release (slot); return 0; });
    }
    reportPair (state, reservations, releases, "reserve", "release");
}

/** Args: blocks taken (the reverb takes up to about 40 per line), then
    blocks already in use ahead of the free run. The returned run is cleared
    by the message thread between iterations, outside the timing. */
void delayBlocksAllocFree (benchmark::State& state)
{
    auto pool = std::make_unique<DelayBlockPool>();
    pool->commit();
    const int n = static_cast<int> (state.range (0));
    if (state.range (1) > 0)
        pool->allocBlocks (static_cast<int> (state.range (1)));

    OperationTimes allocations, frees;
    for (auto _ : state)
    {
        pool->clearReturned();
        float* run = allocations.time ([&] { return pool->allocBlocks (n); });
        benchmark::DoNotOptimize (run);
        frees.time ([&] { return pool->freeBlocks (run, n); });
        if (run == nullptr)
            state.SkipWithError ("the pool handed out nothing");
    }
    reportPair (state, allocations, frees, "allocate", "free");
}

//==============================================================================
/** The least thread CPU time of `runs` runs of `operation`, `setUp` bringing
    back the same state before each run (untimed) and `tearDown` taking the
    operation's result away after it (untimed). */
template <typename SetUp, typename Operation, typename TearDown>
double leastNs (int runs, SetUp&& setUp, Operation&& operation, TearDown&& tearDown)
{
    double least = std::numeric_limits<double>::infinity();
    for (int i = 0; i < runs; ++i)
    {
        setUp();
        const double start = threadCpuNs();
        auto result = operation();
        const double spent = threadCpuNs() - start;
        benchmark::DoNotOptimize (result);
        tearDown (result);
        least = std::min (least, spent);
    }
    return least;
}

constexpr int kPathRuns = 2000;

void worstPaths (benchmark::State& state)
{
    auto nothing = [] {};
    double worst = 0.0;
    auto path = [&state, &worst] (const char* name, double ns) {
        state.counters[std::string (name) + "_ns"] = ns;
        worst = std::max (worst, ns);
    };

    for (auto _ : state)
    {
        worst = 0.0;
        const double control = leastNs (kPathRuns, nothing, [] { return 0; }, [] (int) {});

        // Module pools: the largest small record, then the large records.
        {
            ModulePoolSet set;
            ModulePool& small = *set.pool (4);
            const int type = typeOfPool (4);
            ModuleInstance* taken = nullptr;
            path ("pool4_allocate", leastNs (kPathRuns, nothing, [&] { return small.allocate (type); },
                                             [&] (ModuleInstance* r) { small.free (r); }));
            path ("pool4_free", leastNs (kPathRuns, [&] { taken = small.allocate (type); },
                                         [&] { return small.free (taken); }, [] (bool) {}));

            for (int poolIndex : { 5, 6 })
            {
                ModulePool& large = *set.pool (poolIndex);
                const int largeType = typeOfPool (poolIndex);
                large.prepare (large.elementCount());
                std::vector<ModuleInstance*> held;
                for (int i = 0; i + 1 < large.elementCount(); ++i)
                    held.push_back (large.allocate (largeType));
                path (poolIndex == 5 ? "pool5_allocate_last" : "pool6_allocate",
                      leastNs (kPathRuns / 10, [&] { large.prepare (1); },
                               [&] { return large.allocate (largeType); },
                               [&] (ModuleInstance* r) { large.free (r); }));
                path (poolIndex == 5 ? "pool5_free" : "pool6_free",
                      leastNs (kPathRuns / 10, [&] { large.prepare (1); taken = large.allocate (largeType); },
                               [&] { return large.free (taken); }, [] (bool) {}));
                for (auto* record : held)
                    large.free (record);
            }
        }

        // Signal buffers: any state is alike.
        {
            auto buffers = std::make_unique<SignalBufferPool>();
            SignalBuffer* taken = nullptr;
            path ("signal_buffer_allocate", leastNs (kPathRuns, nothing, [&] { return buffers->allocBlockBuffer(); },
                                                     [&] (SignalBuffer* b) { buffers->release (b); }));
            path ("signal_buffer_release", leastNs (kPathRuns, [&] { taken = buffers->allocBlockBuffer(); },
                                                    [&] { buffers->release (taken); return 0; }, [] (int) {}));
        }

        // Delay reservations: every buffer of every owner held but one.
        {
            auto memory = std::make_unique<DelayMemory>();
            memory->initialise (nullptr);
            for (int owner = 0; owner < DelayMemory::kOwnerCount; ++owner)
            {
                memory->commitArea (owner);
                for (int i = 0; i < DelayMemory::kShortBuffersPerOwner; ++i)
                    memory->reserve (DelayMemory::kShortBuffer, owner, 0);
                for (int i = 0; i < DelayMemory::kLongBuffersPerOwner; ++i)
                    if (owner + 1 < DelayMemory::kOwnerCount || i + 1 < DelayMemory::kLongBuffersPerOwner)
                        memory->reserve (DelayMemory::kLongBuffer, owner, 0);
            }
            const int last = DelayMemory::kOwnerCount - 1;
            int slot = -1;
            path ("delay_reserve_deepest", leastNs (kPathRuns, nothing,
                                                    [&] { return memory->reserve (DelayMemory::kLongBuffer, last, 0); },
                                                    [&] (int s) { memory->release (s); }));
            path ("delay_release", leastNs (kPathRuns, [&] { slot = memory->reserve (DelayMemory::kLongBuffer, last, 0); },
                                            [&] { memory->release (slot); return 0; }, [] (int) {}));
        }

        // Delay blocks: free space in runs one block too short, the fitting
        // run at the end; the longest run; a request that fits nowhere.
        {
            constexpr int kRun = 40;
            auto pool = std::make_unique<DelayBlockPool>();
            pool->commit();
            // Every block taken alone, then given back but for one in kRun:
            // holes of kRun - 1 blocks, and the space that fits at the end.
            std::vector<float*> blocks;
            for (int b = 0; b < DelayBlockPool::kBlockCount; ++b)
                blocks.push_back (pool->allocBlocks (1));
            const int tail = DelayBlockPool::kBlockCount - kRun - 8;
            for (int b = 0; b < DelayBlockPool::kBlockCount; ++b)
                if (b >= tail || b % kRun != 0)
                    pool->freeBlocks (blocks[static_cast<size_t> (b)], 1);
            pool->clearReturned();
            float* run = nullptr;
            path ("delay_blocks_allocate_fragmented", leastNs (kPathRuns, [&] { pool->clearReturned(); },
                                                               [&] { return pool->allocBlocks (kRun); },
                                                               [&] (float* r) { pool->freeBlocks (r, kRun); }));
            path ("delay_blocks_allocate_nowhere", leastNs (kPathRuns, nothing,
                                                            [&] { return pool->allocBlocks (2 * kRun); }, [] (float*) {}));
            path ("delay_blocks_free", leastNs (kPathRuns, [&] { pool->clearReturned(); run = pool->allocBlocks (kRun); },
                                                [&] { return pool->freeBlocks (run, kRun); }, [] (bool) {}));

            auto whole = std::make_unique<DelayBlockPool>();
            whole->commit();
            constexpr int kLongest = DelayBlockPool::kMaxRunBlocks;
            path ("delay_blocks_allocate_longest", leastNs (kPathRuns / 10, [&] { whole->clearReturned(); },
                                                            [&] { return whole->allocBlocks (kLongest); },
                                                            [&] (float* r) { whole->freeBlocks (r, kLongest); }));
        }

        state.counters["control_path_us"] = control * 1e-3;
        state.counters["worst_path_us"] = worst * 1e-3;
        state.counters["clock_ns"] = clockNs();
    }
}
} // namespace

BENCHMARK (emptyOperation)->Iterations (kRepetitions);
BENCHMARK (worstPaths)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (modulePoolAllocateFree)
    ->ArgNames ({ "pool", "taken_pct" })
    ->ArgsProduct ({ { 0, 1, 2, 3, 4 }, { 0, 50, 100 } })
    ->Iterations (kRepetitions);
// The large records: each iteration's prepare clears megabytes, so fewer.
BENCHMARK (modulePoolAllocateFree)
    ->ArgNames ({ "pool", "taken_pct" })
    ->Args ({ 5, 0 })
    ->Args ({ 5, 100 })
    ->Args ({ 6, 0 })
    ->Iterations (kRepetitions / 10)
    ->Unit (benchmark::kMillisecond);
BENCHMARK (signalBufferAllocRelease)->ArgName ("taken_pct")->Arg (0)->Arg (50)->Arg (100)->Iterations (kRepetitions);
BENCHMARK (delayReserveRelease)->ArgName ("owners_full")->Arg (0)->Arg (8)->Arg (16)->Iterations (kRepetitions);
BENCHMARK (delayBlocksAllocFree)
    ->ArgNames ({ "blocks", "used_ahead" })
    ->Args ({ 1, 0 })
    ->Args ({ 40, 0 })
    ->Args ({ 40, 1900 })
    ->Iterations (kRepetitions);
BENCHMARK_MAIN();
