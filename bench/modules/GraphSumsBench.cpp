// Cost of the generator graph for a full program of 80 cables: the block's
// modulation sums of every module input (what the module processes ask of
// the graph each block), and the structural work a load or an edit does
// (decode, sort and order rebuild). Reported per block or per operation and
// as a share of one engine block's real-time budget (32 frames at 44.1 kHz).

#include "engine/kernel/EngineConstants.h"
#include "modules/engine/ModuleInstance.h"
#include "modules/engine/SignalBuffer.h"
#include "vocabulary/Connection.h"
#include "vocabulary/ConnectionManager.h"
#include "modules/graph/GraphInputs.h"
#include "vocabulary/ModuleRegistry.h"
#include "vocabulary/ModuleSlot.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>
#include <utility>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
// About 726 us for a block of 32 frames.
constexpr double kBlockBudgetSeconds = kEngineBlockFrames / 44100.0;

// Expects one iteration to be one whole block or operation. Both counters are inverted rates,
// elapsed time divided by the given value. With 1000 iterations in 2 ms, the first gives 0.002 /
// 0.000001 = 2000 ns each, and the second 0.002 / 0.726, about 0.0028 of the budget.
void reportShare (benchmark::State& state, const char* perWhat)
{
    const auto iterations = static_cast<double> (state.iterations());
    state.counters[perWhat] = benchmark::Counter (iterations * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["share_of_realtime"] = benchmark::Counter (iterations * kBlockBudgetSeconds,
                                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

/** A full voice program: keyboard, envelopes, LFOs and oscillators modulate
    oscillators, filters, amplifiers and mixers, input by input, until the
    list holds 80 cables. */
struct FullProgram
{
    FullProgram()
    {
        // The manager works on the array owned by cables, starting with no connections. That array
        // is declared before the manager and so outlives it.
        manager.bindConnections (cables.get(), 0);
        const int destinations[] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 20, 21, 24, 25, 26, 27 };
        // Pairs of source slot and output port, dealt out in turn to the inputs.
        const std::pair<int, int> sources[] = { { 0, 0 }, { 0, 1 }, { 0, 2 }, { 14, 0 }, { 15, 0 }, { 16, 0 },
                                                { 17, 0 }, { 22, 0 }, { 23, 0 }, { 1, 0 }, { 2, 0 }, { 3, 0 },
                                                { 10, 0 }, { 11, 0 }, { 38, 0 } };
        int next = 0;
        // If one pass over all inputs does not fill the list, another pass gives the same inputs
        // further cables. The loop ends only at the full count, so the slots above must have
        // inputs that accept cables.
        while (manager.getNumConnections() < ConnectionManager::kMaxConnections)
        {
            for (int dst : destinations)
            {
                for (int input = 0; input < moduleSlotInputCount (dst); ++input)
                {
                    // Leaves only the input loop. The remaining destinations then stop at their
                    // first input, and the outer loop ends.
                    if (manager.getNumConnections() == ConnectionManager::kMaxConnections)
                        break;
                    // The index is raised here, so the last argument below sees the new value: the
                    // first cable takes source 0 and passes 1. As 15 sources divide evenly by 3, a
                    // source passes the same value each time its turn comes.
                    const auto [src, port] = sources[next++ % (sizeof sources / sizeof sources[0])];
                    manager.addConnection (modulePortKind (moduleTypeOfSlot (src), port), src, port, 0, dst, input,
                                           6000, 0, next % 3);
                }
            }
        }

        // One buffer per source output, as binding shares them.
        std::map<std::pair<int, int>, SignalBuffer*> bySource;
        // Runs after all cables are added, because sourceBuffers must follow the manager's final
        // order: entry i belongs to connection i.
        for (int i = 0; i < manager.getNumConnections(); ++i)
        {
            const Connection& c = manager.getConnections()[i];
            // A source seen for the first time gets a null entry from the map, and the reference
            // lets the new buffer be stored in place. Later cables from that source find it again.
            auto& buffer = bySource[{ connectionSourceSlot (c), connectionSourcePort (c) }];
            if (buffer == nullptr)
            {
                // Audio sources get a full block of samples and all others a small buffer of
                // quarter values; the fill length must match the kind allocated.
                const bool audio = isAudioPortKind (connectionLowField (c));
                buffer = audio ? buffers->allocBlockBuffer() : buffers->allocSmallBuffer();
                for (int n = 0; n < (audio ? kSignalBlockSamples : kSignalQuarterValues); ++n)
                    buffer->samples()[n] = std::sin (0.1f * static_cast<float> (n + i));
            }
            // One entry per cable, not per source, so shared buffers appear several times.
            sourceBuffers.push_back (buffer);
        }

        // Keeps only slots that have both cables and inputs, so the timed loop can use the first
        // connection's index without checking for kNone.
        for (int slot = 0; slot < kModuleSlotCount; ++slot)
            if (manager.getFirstConnectionOfSlot (slot) != ConnectionManager::kNone && moduleSlotInputCount (slot) > 0)
                destinationsWithCables.push_back (slot);

        // The stored form of the finished list, which graphChunkedLoad decodes again.
        std::vector<int16_t> words (static_cast<size_t> (ConnectionManager::kMaxConnections * kStoredConnectionWords));
        encodeConnections (manager.getConnections(), manager.getNumConnections(), words.data(), words.size());
        stored = std::move (words);
    }

    std::unique_ptr<Connection[]> cables { new Connection[ConnectionManager::kMaxConnections] {} };
    std::unique_ptr<SignalBufferPool> buffers = std::make_unique<SignalBufferPool>();
    ConnectionManager manager;
    std::vector<SignalBuffer*> sourceBuffers;
    std::vector<int> destinationsWithCables;
    std::vector<int16_t> stored;
};

void graphModulationSums (benchmark::State& state)
{
    FullProgram program;
    const ConnectionManager& m = program.manager;
    ModuleInstance module {};
    QuarterSums sums[16];

    int consumed = 0;
    for (auto _ : state)
    {
        // Reset for each block, so the cables counter shows one block's total instead of growing
        // with the iterations.
        consumed = 0;
        for (int slot : program.destinationsWithCables)
        {
            // The same offset is applied to the connections and to the source buffers, which keeps
            // each cable paired with its signal.
            const int first = m.getFirstConnectionOfSlot (slot);
            consumed += modulationSums (module, m.getConnections() + first, program.sourceBuffers.data() + first,
                                        m.getInputConnectionCounts (slot), moduleSlotInputCount (slot), sums);
            benchmark::DoNotOptimize (sums[0][0]);
        }
    }
    reportShare (state, "ns_per_block");
    state.counters["cables"] = consumed;
    state.counters["ordered_modules"] = m.getCounts().orderedModules;
}

void graphRebuildOrder (benchmark::State& state)
{
    FullProgram program;
    uint8_t remap[ConnectionManager::kRemapEntries];
    for (auto _ : state)
    {
        // Nothing is edited between iterations, so from the second one on this rebuilds the order
        // of a list it has already ordered.
        program.manager.rebuildOrder (remap);
        benchmark::DoNotOptimize (remap[0]);
    }
    reportShare (state, "ns_per_rebuild");
}

void graphChunkedLoad (benchmark::State& state)
{
    FullProgram program;
    // A separate array, so that loading does not disturb the program's own cables.
    auto target = std::make_unique<Connection[]> (ConnectionManager::kMaxConnections);
    ConnectionManager loader;
    const StoredWords words (program.stored.data(), program.stored.size());
    for (auto _ : state)
    {
        // The 80 cables arrive in two halves. The first call starts at word 0 with the flag false;
        // the second passes true and starts 40 records further on, to continue the same list.
        loader.loadConnections (words, 40, false, 0, target.get());
        loader.loadConnections (words, 40, true, 40 * kStoredConnectionWords, target.get());
        benchmark::DoNotOptimize (target[0]);
    }
    reportShare (state, "ns_per_load");
    // Read after the last load, so it shows whether both halves ended up in the list.
    state.counters["cables"] = loader.getNumConnections();
}
} // namespace

BENCHMARK (graphModulationSums);
BENCHMARK (graphRebuildOrder);
BENCHMARK (graphChunkedLoad);

BENCHMARK_MAIN();
