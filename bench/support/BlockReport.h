#pragma once

// Per-block counters shared by the module benchmarks: the time of one
// 32-frame engine block and its share of the real-time budget at 44.1 kHz.

#include "engine/kernel/EngineConstants.h"

#include <benchmark/benchmark.h>

namespace KORVANE_TAVIK_LOWBREL::bench
{

inline constexpr double kBlockBudgetSeconds = kEngineBlockFrames / 44100.0;

/** Call after the timed loop, each iteration being one engine block. */
inline void reportPerBlock (benchmark::State& state)
{
    const auto iterations = static_cast<double> (state.iterations());
    state.counters["ns_per_block"] = benchmark::Counter (iterations * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["share_of_realtime"] = benchmark::Counter (iterations * kBlockBudgetSeconds,
                                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace KORVANE_TAVIK_LOWBREL::bench
