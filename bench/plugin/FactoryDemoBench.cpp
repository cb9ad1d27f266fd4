// The factory demos through the built .so in qmxhost, as a DAW loads them:
// each case runs one qmxhost process pinned to one core, 44.1 kHz, 64 bars at
// 120 BPM with the transport playing, and reports the real-time factor
// (seconds of audio per CPU second of the host's audio thread), the
// process's peak resident memory and the time from opening the plug-in to
// its first audible block. A fresh process per case keeps one case's memory
// out of the next one's figure. The first case opens no demo: the instance
// starts on the library's preferred kit, the default project a fresh
// install opens (its peak is the one held to 80 MB). The idle case opens no
// demo on an empty library: the built-in default plays nothing while the
// host's transport runs.

#include "bench/support/OneCore.h"

#include <benchmark/benchmark.h>

#include <juce_core/juce_core.h>

namespace
{
/** The host's "stats: name value" lines. */
juce::StringPairArray parseStats (const juce::String& output)
{
    juce::StringPairArray stats;
    for (const auto& line : juce::StringArray::fromLines (output))
        if (line.startsWith ("stats: "))
        {
            const auto rest = line.fromFirstOccurrenceOf ("stats: ", false, false);
            stats.set (rest.upToFirstOccurrenceOf (" ", false, false), rest.fromFirstOccurrenceOf (" ", false, false));
        }
    return stats;
}

void BM_FactoryDemo (benchmark::State& state, const char* demo, bool emptyLibrary = false)
{
    KORVANE_TAVIK_LOWBREL::bench::pinToOneCore();
    const auto block = static_cast<int> (state.range (0));
    juce::StringArray projectArguments;
    if (demo != nullptr)
        projectArguments.addArray ({ "--project", juce::File (QMX_FACTORY_LIBRARY).getChildFile ("Factory").getChildFile (demo)
                                                      .getChildFile (juce::String (demo) + ".dat").getFullPathName() });
    const auto settings = juce::File::createTempFile ("qmx-bench");
    settings.createDirectory();
    for (const char* name : { "QMX_SETTINGS_DIR", "QMX_TEMP_DIR" })
        ::setenv (name, settings.getChildFile (name).getFullPathName().toRawUTF8(), 1);
    // The project's packed samples resolve in the library it belongs to.
    const auto empty = settings.getChildFile ("EmptyLibrary");
    if (emptyLibrary)
        empty.createDirectory();
    ::setenv ("QMX_LIBRARY_DIR", emptyLibrary ? empty.getFullPathName().toRawUTF8() : QMX_FACTORY_LIBRARY, 1);

    juce::StringPairArray stats;
    for (auto _ : state)
    {
        juce::ChildProcess host;
        juce::StringArray arguments { QMX_HOST_TOOL_PATH, QMX_VST_PATH };
        arguments.addArray (projectArguments);
        arguments.addArray ({ "--tempo", "120", "--play", "--bars", "64", "--rate", "44100", "--block",
                              juce::String (block), "--stats" });
        if (! host.start (arguments))
        {
            state.SkipWithError ("qmxhost did not start");
            break;
        }
        const auto output = host.readAllProcessOutput();
        stats = parseStats (output);
        if (host.getExitCode() != 0 || stats.size() == 0)
        {
            state.SkipWithError (output.toRawUTF8());
            break;
        }
        state.SetIterationTime (stats["audio-thread-cpu-seconds"].getDoubleValue());
    }
    settings.deleteRecursively();
    if (stats.size() == 0)
        return;

    state.counters["realtime_factor"] = stats["realtime-factor"].getDoubleValue();
    state.counters["peak_rss_MiB"] = stats["peak-rss-kib"].getDoubleValue() / 1024.0;
    // -1: no block was audible (a kit whose samples did not load).
    state.counters["first_audible_ms"] = stats["first-audible-ms"] == "never" ? -1.0
                                                                              : stats["first-audible-ms"].getDoubleValue();
    // The engine works in 32-frame blocks: its share of one block's budget.
    const double blocks = stats["audio-seconds"].getDoubleValue() * 44100.0 / 32.0;
    state.counters["cpu_us_per_32_frames"] = stats["audio-thread-cpu-seconds"].getDoubleValue() * 1e6 / blocks;
}
} // namespace

BENCHMARK_CAPTURE (BM_FactoryDemo, PreferredKitAtOpen, nullptr)->Arg (512)->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);
namespace
{
/** The host block sizes DAWs use, from the engine's own block up. */
void hostBlocks (benchmark::internal::Benchmark* b)
{
    for (int block : { 32, 128, 512, 1024 })
        b->Arg (block);
}
} // namespace

BENCHMARK_CAPTURE (BM_FactoryDemo, GridSixteen, "Grid Sixteen")->Apply (hostBlocks)->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_FactoryDemo, SparseBeat, "Sparse Beat")->Apply (hostBlocks)->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_FactoryDemo, IdlePlaying, nullptr, true)->Apply (hostBlocks)->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_FactoryDemo, AnalogPulse, "Analog Pulse")->Arg (32)->Arg (1024)->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
