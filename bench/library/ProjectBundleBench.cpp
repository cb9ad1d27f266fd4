// Export and import of a project bundle of the factory demo "Grid Sixteen"
// (its samples and image, about 10 MB), copied into a fresh library as a
// user project. "bytes" is the bundle's size.

#include "data/preset/QMXPreset.h"
#include "library/KorvaneFindFolder.h"
#include "library/QMXPresetFilterManager.h"
#include "library/QMXPresetManager.h"

#include "bench/support/FrameworkBenchmarkMain.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <memory>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
// Names the factory folder, its .dat file, the bundle and the preset looked up later, so all four
// must agree.
constexpr const char* kDemo = "Grid Sixteen";

struct DemoLibrary
{
    juce::File root { juce::File::createTempFile ("qmx-bundle-bench") };
    juce::File library { root.getChildFile ("library") };
    juce::File bundle { root.getChildFile (juce::String (kDemo) + ".tvs") };
    QMXPresetManager* presets = nullptr;
    // Declared before the reference below, which is bound to the object it owns; after
    // owner.reset() that reference must not be used.
    std::unique_ptr<QMXPresetFilterManager> owner { std::make_unique<QMXPresetFilterManager>() };
    QMXPresetFilterManager& manager { *owner };

    DemoLibrary()
    {
        for (const auto& [name, folder] : { std::pair ("QMX_SETTINGS_DIR", "settings"), std::pair ("QMX_TEMP_DIR", "tmp"),
                                            std::pair ("QMX_LIBRARY_DIR", "library") })
            ::setenv (name, root.getChildFile (folder).getFullPathName().toRawUTF8(), 1);
        const auto project = library.getChildFile ("User").getChildFile (kDemo);
        // Copies the contents of the factory folder into User/Grid Sixteen, leaving the factory
        // library itself untouched.
        juce::File (QMX_FACTORY_LIBRARY).getChildFile ("Factory").getChildFile (kDemo).copyDirectoryTo (project);
        {
            // The header is loaded first, one attribute is changed, and the header is written
            // back. All this happens before the preset manager is created, so its first look at
            // the file already finds the "User" value.
            QMXPreset preset (nullptr, project.getChildFile (juce::String (kDemo) + ".dat"), QMXPresetManager::kTypeTag);
            preset.reloadHeader();
            preset.setAttribute (KorvanePreset::kFactUser, "User", false);
            preset.rewriteHeader();
        }
        presets = QMXPresetManager::createInstance();
        manager.setup (nullptr, presets, 0, nullptr);
        // The preset's id is not known here, so it is found by name. It has to become the current
        // preset because the export acts on the current project.
        for (const auto& id : presets->getPresetIds())
            if (presets->findPreset (id)->getName() == kDemo)
                manager.setCurrentPreset (presets->findPreset (id));
    }

    ~DemoLibrary()
    {
        // The filter manager was given the preset manager's pointer in setup, so it is destroyed
        // first, then the singletons, then the files.
        owner.reset();
        QMXPresetManager::deleteInstance();
        KorvaneFindFolder::deleteInstance();
        root.deleteRecursively (false);
    }
};

// Made on first use and deleted before the framework shuts down.
std::unique_ptr<DemoLibrary> gDemo;

// Builds the library on the first call, before any timing starts. Held in a global pointer rather
// than a local static so that main can destroy it at a chosen moment.
DemoLibrary& demo()
{
    if (gDemo == nullptr)
        gDemo = std::make_unique<DemoLibrary>();
    return *gDemo;
}

void BM_ExportDemoProject (benchmark::State& state)
{
    auto& d = demo();
    for (auto _ : state)
        if (! d.manager.exportCurrentProjectTo (d.bundle, nullptr))
            state.SkipWithError ("the export failed");
    // The size is read after the loop, from the bundle the last export left. Each export writes to
    // the same path, so one file stands for all iterations.
    state.counters["bytes"] = static_cast<double> (d.bundle.getSize());
    state.SetBytesProcessed (state.iterations() * d.bundle.getSize());
}
BENCHMARK (BM_ExportDemoProject)->Unit (benchmark::kMillisecond)->UseRealTime();

void BM_ImportDemoProject (benchmark::State& state)
{
    auto& d = demo();
    // When a filter runs the import alone, no export has left a bundle yet, so one is made here,
    // untimed.
    if (! d.bundle.existsAsFile())
        d.manager.exportCurrentProjectTo (d.bundle, nullptr);
    for (auto _ : state)
    {
        // A new stream for each iteration, since an import reads from the start of the bundle;
        // opening the file is part of the time.
        juce::FileInputStream in (d.bundle);
        if (! d.manager.readProjectBundle (in, "Imported", nullptr))
            state.SkipWithError ("the import failed");
        state.PauseTiming();
        // Each import makes a new project: the next one starts from the same library.
        d.library.getChildFile ("User/Imported").deleteRecursively (false);
        // The folder was removed directly on disk, not through the manager, so a scan has to bring
        // the manager up to date.
        d.presets->scanLibrary();
        state.ResumeTiming();
    }
    state.SetBytesProcessed (state.iterations() * d.bundle.getSize());
}
BENCHMARK (BM_ImportDemoProject)->Unit (benchmark::kMillisecond)->UseRealTime();
} // namespace

int main (int argc, char** argv)
{
    // If a filter left out both benchmarks, gDemo is still null and the reset does nothing.
    return KORVANE_TAVIK_LOWBREL::bench::runWithFramework (argc, argv, [] { gDemo.reset(); });
}
