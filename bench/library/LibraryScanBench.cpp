// Scanning a library of 500 project presets with 200 KB payloads each. The
// payloads claim to be compressed and are not: a scan that inflated one
// would drop the preset, so "presets" shows that none was inflated.

#include "data/preset/QMXPreset.h"
#include "library/KorvaneFindFolder.h"
#include "library/QMXPresetManager.h"

#include "bench/support/FrameworkBenchmarkMain.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
constexpr int kPresets = 500;
constexpr size_t kPayloadBytes = 200 * 1024;

// The folder tree both benchmarks scan. Building it writes 500 preset files, about 100 MB, so it
// is made once and shared.
struct Library
{
    // createTempFile only picks an unused path; the folder itself appears when the first preset's
    // parent directories are created.
    juce::File root { juce::File::createTempFile ("qmx-scan-bench") };

    Library()
    {
        const auto library = root.getChildFile ("library");
        // Set before either benchmark creates a manager, and with overwrite on, so values
        // inherited from the shell cannot point the run at a real library.
        for (const auto& [name, folder] : { std::pair ("QMX_SETTINGS_DIR", "settings"), std::pair ("QMX_TEMP_DIR", "tmp"),
                                            std::pair ("QMX_LIBRARY_DIR", "library") })
            ::setenv (name, root.getChildFile (folder).getFullPathName().toRawUTF8(), 1);

        // The extra 4 bytes hold the leading word, 1 in native byte order; the 200 KB after it
        // stay 0xff.
        juce::MemoryBlock payload (kPayloadBytes + 4, false);
        payload.fillWith (0xff);
        const int32_t compressed = 1;
        payload.copyFrom (&compressed, 0, 4);
        for (int i = 0; i < kPresets; ++i)
        {
            const auto name = "Project " + juce::String (i);
            // Even numbers go to User and odd ones to Factory, 250 each: number 3 becomes
            // Factory/Project 3/Project 3.dat.
            const auto file = library.getChildFile (i % 2 == 0 ? "User" : "Factory").getChildFile (name)
                                  .getChildFile (name + ".dat");
            file.getParentDirectory().createDirectory();
            QMXPreset preset (nullptr, file, QMXPresetManager::kTypeTag);
            preset.setIds ("id-" + juce::String (i));
            preset.setName (name);
            preset.setAttribute (QMXPreset::kEditionAttribute, QMXPreset::kEditionTag, false);
            preset.writeFile (payload.getData(), payload.getSize());
        }
    }

    ~Library()
    {
        // The singletons go before the folder they were working on is deleted.
        QMXPresetManager::deleteInstance();
        KorvaneFindFolder::deleteInstance();
        root.deleteRecursively (false);
    }
};

Library& library()
{
    static Library instance;
    return instance;
}

void BM_FirstScan (benchmark::State& state)
{
    library();
    for (auto _ : state)
    {
        // Creation and deletion are both inside the timing. The report is read with no scanLibrary
        // call in between, so it describes the scan made during creation.
        auto* catalogue = QMXPresetManager::createInstance();
        state.counters["presets"] = catalogue->getLastScanReport().added;
        QMXPresetManager::deleteInstance();
    }
}
BENCHMARK (BM_FirstScan)->Unit (benchmark::kMillisecond);

void BM_Rescan (benchmark::State& state)
{
    library();
    // Created outside the loop, so only the repeated scans of an already known library are timed.
    auto* catalogue = QMXPresetManager::createInstance();
    for (auto _ : state)
        catalogue->scanLibrary();
    state.counters["presets"] = catalogue->getLastScanReport().added;
    QMXPresetManager::deleteInstance();
}
BENCHMARK (BM_Rescan)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    return KORVANE_TAVIK_LOWBREL::bench::runWithFramework (argc, argv);
}
