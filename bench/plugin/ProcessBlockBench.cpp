// Cost of the processor's host block for a 512-frame host block, reported
// per 32-frame engine block and as a share of its real-time budget.

#include "plugin/QMXAudioProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdlib>
#include <memory>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
// Times processBlock on a prepared processor that is given no MIDI events, so the figure is the
// cost without notes from the host. Only the call itself is inside the clock, and the summed
// seconds are divided by the engine blocks rendered, 16 for each 512-frame call.
void processBlock512 (benchmark::State& state)
{
    // Declared first so that JUCE is still running when the processor is destroyed.
    juce::ScopedJuceInitialiser_GUI juce;
    const auto settings = juce::File::createTempFile ("qmx-bench");
    ::setenv ("QMX_SETTINGS_DIR", settings.getFullPathName().toRawUTF8(), 1);

    constexpr int hostBlock = 512;
    constexpr double rate = 44100.0;
    constexpr int engineBlocksPerCall = hostBlock / kEngineBlockFrames;

    std::unique_ptr<QMXAudioProcessor> processor (createQMXAudioProcessor (true));
    processor->prepareToPlay (rate, hostBlock);
    juce::AudioBuffer<float> buffer (kOutputChannels, hostBlock);
    juce::MidiBuffer midi;
    midi.ensureSize (1024);

    double seconds = 0.0;
    for (auto _ : state)
    {
        midi.clear();
        const auto start = std::chrono::steady_clock::now();
        processor->processBlock (buffer, midi);
        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    const double engineBlocks = static_cast<double> (state.iterations()) * engineBlocksPerCall;
    const double perEngineBlock = seconds / engineBlocks;
    // 32 frames at 44100 Hz last about 726 us, so 7.26 us per engine block gives a share of 0.01.
    const double budget = kEngineBlockFrames / rate;
    state.counters["us_per_engine_block"] = perEngineBlock * 1e6;
    state.counters["share_of_realtime"] = perEngineBlock / budget;

    // The processor goes before the settings folder named to it is deleted.
    processor.reset();
    settings.deleteRecursively();
}
} // namespace

BENCHMARK (processBlock512)->Unit (benchmark::kMicrosecond);
BENCHMARK_MAIN();
