// The whole engine render: the default kit loaded and 16 tracks each holding
// the analog voice (keyboard, saw oscillator, envelope, two amplifiers) with
// one note sounding, everything loaded the way the GUI side loads it. Per
// 32-frame block and as a fraction of the block's real-time budget
// (32 / 44100 s = 726 us).

#include "tests/engine/FirstSoundSupport.h"
#include "tests/engine/ProgramLoadSupport.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace KORVANE_TAVIK_LOWBREL::test;

namespace
{
constexpr double kBlockBudgetSeconds = 32.0 / 44100.0;

bool loadTrack (LoadKernel& k, int trackNumber)
{
    AudioKernelProxy& proxy = k.kernelProxy();
    if (! proxy.pushBeginProgramLoad (trackNumber) || k.renderUntil (TrackLoad::kTracksLoadedEvent) < 0)
        return false;
    QMXProgramPreset preset;
    buildAnalogProgram (preset, trackNumber);
    if (! pushProgramData (proxy, preset, trackNumber, [&k] { k.render(); }, true))
        return false;
    return proxy.pushEndProgramLoad (trackNumber) && k.renderUntil (TrackLoad::kTracksReadyEvent) >= 0;
}

void BM_SixteenSoundingTracks (benchmark::State& state)
{
    auto k = std::make_unique<LoadKernel>();
    QMXProjectPreset project;
    if (! pushKitData (k->kernelProxy(), project, [&k] { k->render(); }))
    {
        state.SkipWithError ("kit did not load");
        return;
    }
    for (int t = 1; t <= 16; ++t)
        if (! loadTrack (*k, t))
        {
            state.SkipWithError ("a track did not load");
            return;
        }
    for (int t = 0; t < 16; ++t)
    {
        k->program (t)->setKeyRange (t + 48, t + 48);
        const int channel = k->program (t)->midiChannel();
        k->pushHostMidi (static_cast<uint8_t> (0x90 | channel), static_cast<uint8_t> (t + 48), 100);
    }
    k->render (64);

    double seconds = 0.0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        k->render();
        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize (k->out[0]);
    }
    state.counters["budget_fraction"] = seconds / static_cast<double> (state.iterations()) / kBlockBudgetSeconds;
    int sounding = 0;
    for (int t = 0; t < 16; ++t)
        sounding += k->voiceList().trackMask (t) != 0 ? 1 : 0;
    state.counters["sounding_tracks"] = sounding;
}
BENCHMARK (BM_SixteenSoundingTracks);
} // namespace

BENCHMARK_MAIN();
