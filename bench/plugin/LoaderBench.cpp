// The loaders' work steps on the message and loader threads, without the
// sample loads themselves: copying an instrument (a snapshot of the working
// project written and read back), and a kit of 16 sample instruments of six
// layers each read into the working project with the files of its push
// listed. A project restore with content is measured by the host state
// benchmark.

#include "data/preset/QMXPreset.h"
#include "engine/kernel/ParameterReaderInterface.h"
#include "library/QMXPresetFilterManager.h"
#include "library/QMXPresetManager.h"
#include "plugin/QMXParameterHandler.h"
#include "plugin/QMXPresetChunkManager.h"
#include "plugin/TrackSampleLoads.h"
#include "engine/bridge/QMXKernelEventDispatcher.h"
#include "engine/commands/AudioKernelProxy.h"
#include "engine/kernel/QMXSoftwareKernel.h"
#include "plugin/QMXAudioProcessor.h"
#include "plugin/QMXUIEventManager.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <ctime>
#include <thread>

#include "bench/support/WorkingCopyInstance.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
using Instance = bench::WorkingCopyInstance;

/** Every track a sample instrument. */
struct SampleKinds : ParameterReaderInterface
{
    float getParameterValue (int id) override { return id >= 2519 && id < 2535 ? 3.0f : 0.0f; }
};

juce::File benchFolder()
{
    static const auto folder = [] {
        auto f = juce::File::createTempFile ("qmx-bench");
        f.createDirectory();
        ::setenv ("QMX_SETTINGS_DIR", f.getChildFile ("settings").getFullPathName().toRawUTF8(), 1);
        ::setenv ("QMX_TEMP_DIR", f.getChildFile ("tmp").getFullPathName().toRawUTF8(), 1);
        ::setenv ("QMX_LIBRARY_DIR", f.getChildFile ("library").getFullPathName().toRawUTF8(), 1);
        QMXPresetManager::createInstance();
        return f;
    }();
    return folder;
}

void copyInstrument (benchmark::State& state)
{
    Instance instance (benchFolder());
    for (auto _ : state)
        instance.projects.copyInstrument (2, 5, true);
}

void loadKitOf16By6Layers (benchmark::State& state)
{
    Instance instance (benchFolder());
    auto* library = QMXPresetManager::getInstance();
    auto* current = dynamic_cast<QMXPreset*> (instance.projects.getCurrentPreset());
    auto* source = dynamic_cast<QMXPreset*> (library->duplicatePreset (&instance.copy, current, false, "Kit 16x6"));
    if (source == nullptr)
    {
        state.SkipWithError ("no source project");
        return;
    }
    const auto samples = benchFolder().getChildFile ("samples");
    samples.createDirectory();
    for (int track = 0; track < QMXPreset::kTracks; ++track)
    {
        source->setInstrumentAttribute (track, QMXPreset::kGenerator, "Sample", false);
        for (int layer = 0; layer < QMXPreset::kSampleLayers; ++layer)
        {
            const auto file = samples.getChildFile ("s" + juce::String (track) + "_" + juce::String (layer) + ".wav");
            file.replaceWithText ("RIFF");
            source->setInstrumentAttribute (track, QMXPreset::packedKey (layer), "False", false);
            source->setInstrumentAttribute (track, QMXPreset::pathKey (layer), file.getFullPathName(), false);
        }
    }
    if (source->setFileAndSave (&instance.copy, source->getFile()).failed())
    {
        state.SkipWithError ("the source project was not written");
        return;
    }
    SampleKinds kinds;
    size_t files = 0;
    for (auto _ : state)
    {
        instance.projects.loadKit (source, false);
        files = 0;
        for (int track = 0; track < QMXPreset::kTracks; ++track)
            files += TrackSampleLoads::filesOfTrack (*library, *current, track, kinds).size();
        benchmark::DoNotOptimize (files);
    }
    state.counters["files"] = static_cast<double> (files);
}

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return double (t.tv_sec) + double (t.tv_nsec) * 1e-9;
}

/** The hub's push of a whole kit once the engine has released every track:
    the kit-level records, 16 programs with their end-loads, the parameters
    sent again and the display values refreshed. Message-thread CPU time; the
    17 slices in which the push lets the message loop run are wall time it
    does not spend. Ring 1 is emptied by a thread in the engine's place. */
void hubKitPush (benchmark::State& state)
{
    benchFolder();
    juce::MessageManager::getInstance();
    std::unique_ptr<QMXAudioProcessor> processor (createQMXAudioProcessor (true));
    if (processor == nullptr || processor->getKernel() == nullptr)
    {
        state.SkipWithError ("no processor");
        return;
    }
    processor->getEventDispatcher()->stopPolling();
    auto& proxy = processor->getKernel()->kernelProxy();
    std::atomic<bool> stop { false };
    std::thread engine ([&] {
        CommandMessage m;
        while (! stop)
        {
            while (proxy.guiRing().pop (m)) {}
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });
    auto* hub = processor->getHub();
    for (auto _ : state)
    {
        const double start = threadCpuSeconds();
        hub->applyKitToEngine();
        hub->onTracksReleased (0xFFFF);
        state.SetIterationTime (threadCpuSeconds() - start);
    }
    stop = true;
    engine.join();
    processor.reset();
}
} // namespace

BENCHMARK (hubKitPush)->Unit (benchmark::kMillisecond)->UseManualTime()->Iterations (5);
BENCHMARK (copyInstrument)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (loadKitOf16By6Layers)->Unit (benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
