// A fresh instance's start on the factory library, through the built .so in
// qmxhost's host code as a DAW opens it: no last project, so the library's
// preferred kit (Grid Sixteen, sixteen sample tracks) becomes current and
// its packed samples load at the first prepare. Timed from the host's open
// (before the .so is loaded) to the end of the first audible block with the
// transport playing; the goal is under 500 ms.

#include "PluginHost.h"

#include "bench/support/FrameworkBenchmarkMain.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

namespace
{
constexpr double kRate = 44100.0;
constexpr int kBlock = 512;

void BM_OpenToFirstAudibleBlockOnThePreferredKit (benchmark::State& state)
{
    const auto root = juce::File::createTempFile ("qmx-bench");
    const auto settings = root.getChildFile ("settings");
    const auto library = root.getChildFile ("library");
    // A copy: the instance may write beside the library it is given.
    if (! root.createDirectory() || ! juce::File (QMX_FACTORY_LIBRARY).copyDirectoryTo (library))
    {
        state.SkipWithError ("cannot copy the factory library");
        root.deleteRecursively();
        return;
    }
    ::setenv ("QMX_SETTINGS_DIR", settings.getFullPathName().toRawUTF8(), 1);
    ::setenv ("QMX_TEMP_DIR", root.getChildFile ("tmp").getFullPathName().toRawUTF8(), 1);
    ::setenv ("QMX_LIBRARY_DIR", library.getFullPathName().toRawUTF8(), 1);

    qmxhost::RenderOptions play;
    play.sampleRate = kRate;
    play.blockSize = kBlock;
    play.totalFrames = 4 * kBlock;
    play.transport.bpm = 120.0;
    play.transport.playing = true;
    play.keepAudio = false;

    double worstMs = 0.0;
    for (auto _ : state)
    {
        // Each start is a first start: the closed instance's project is forgotten.
        settings.getChildFile ("last_preset.prefs").deleteFile();
        const auto start = std::chrono::steady_clock::now();
        juce::String error;
        auto host = qmxhost::PluginHost::load (juce::File (QMX_VST_PATH), kRate, kBlock, error);
        if (host == nullptr)
        {
            state.SkipWithError (error.toRawUTF8());
            break;
        }
        const auto result = host->render (play);
        if (! result.firstAudible)
        {
            state.SkipWithError ("no audible block");
            break;
        }
        const std::chrono::duration<double> took = *result.firstAudible - start;
        state.SetIterationTime (took.count());
        worstMs = std::max (worstMs, took.count() * 1000.0);
        state.PauseTiming();
        host.reset();
        state.ResumeTiming();
    }
    state.counters["worst_first_audible_ms"] = worstMs;
    root.deleteRecursively();
}
} // namespace

BENCHMARK (BM_OpenToFirstAudibleBlockOnThePreferredKit)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (8);

int main (int argc, char** argv)
{
    // Hosting a plug-in needs the framework's message manager.
    return KORVANE_TAVIK_LOWBREL::bench::runWithFramework (argc, argv);
}
