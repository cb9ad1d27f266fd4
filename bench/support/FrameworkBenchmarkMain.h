#pragma once

// The main of benchmarks that need the framework's message manager.

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <functional>

namespace KORVANE_TAVIK_LOWBREL::bench
{
/** Runs the benchmarks with the framework started; beforeShutdown lets a
    benchmark delete what must go while the framework still runs. */
inline int runWithFramework (int argc, char** argv, const std::function<void()>& beforeShutdown = {})
{
    juce::ScopedJuceInitialiser_GUI framework;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (beforeShutdown)
        beforeShutdown();
    return 0;
}
} // namespace KORVANE_TAVIK_LOWBREL::bench
