// The kernel's parameter application at its worst: a pattern change away
// from a pattern whose 16 tracks hold all 36 automation lanes, to one that
// holds none, re-sends all 576 track parameters, each going through the
// processor's path back into the application with a module write. Reported
// per change, as time and as a share of one block's real-time budget
// (32 / 44100 s = 726 us).

#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "engine/kernel/AudioProcessorInterface.h"
#include "engine/kernel/ParameterModelInterface.h"
#include "engine/kernel/ParameterReaderInterface.h"
#include "engine/kernel/ProductHooks.h"
#include "engine/kernel/QMXSoftwareKernel.h"
#include "modules/effects/EffectSlot.h"

#include "bench/support/BlockReport.h"

#include <benchmark/benchmark.h>

#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
struct Store : ParameterReaderInterface
{
    float getParameterValue (int id) override { return values[static_cast<size_t> (id)]; }
    std::vector<float> values = std::vector<float> (3267, 0.0f);
};

/** The processor's path: store the value, then apply it. */
struct Loopback : AudioProcessorInterface
{
    void setParameterWithFlags (int id, float value, bool, bool toKernel, bool, bool, bool, bool, bool,
                                bool kernelFlag, bool) override
    {
        store->values[static_cast<size_t> (id)] = value;
        if (toKernel)
            kernel->applyParameter (id, value, kernelFlag ? 1 : 0);
    }
    void handleControllerEvent (int, int, int, int, int, int, int) override {}
    float getParameter (int id) override { return store->values[static_cast<size_t> (id)]; }

    QMXSoftwareKernel* kernel = nullptr;
    Store* store = nullptr;
};

/** A re-send sets the track parameter again, without the edit flag. */
struct Resender : ProductCommandHost
{
    void setControllerLed (int, int, bool, bool) override {}
    void showControllerText (const char*, int, bool, bool, bool, bool, int, int) override {}
    void showLoadedMessage (int) override {}
    void serviceControllerOwnership() override {}
    void resendTrackParameter (int track, int kind) override
    {
        ++resends;
        const int id = 335 + 12 * track + kind % 12;
        processor->setParameterWithFlags (id, processor->getParameter (id), true, true, false, false, false, false,
                                          false, false, false);
    }
    void setUndoPending (int, bool) override {}
    bool isAutomatableTrackParameter (int) override { return true; }
    bool isParameterAutomationEnabled (int) override { return false; }
    void clearParameterAutomation (int) override {}

    AudioProcessorInterface* processor = nullptr;
    long resends = 0;
};

/** Every parameter writes the mix of kit effect 1. */
struct OneWriteModel : ParameterModelInterface
{
    void storeValue (int, float, int32_t) noexcept override {}
    void toModuleMessages (int, float value, ParameterTarget (&targets)[kMaxTargets], int32_t& displayIndex, float&,
                           int32_t&) noexcept override
    {
        for (auto& t : targets)
            t.clear();
        targets[0].fields[0] = 0;
        targets[0].fields[1] = static_cast<int16_t> (value * 16256.0f);
        targets[0].fields[2] = 66;
        targets[0].fields[3] = EffectSlotId::Mix;
        displayIndex = 0;
    }
    int getSelectedTrack() const noexcept override { return 0; }
    void setSelectedTrack (int) noexcept override {}
};

void BM_PatternChangeResendingEveryLane (benchmark::State& state)
{
    KernelPtr kernel (QMXSoftwareKernel::create());
    if (kernel == nullptr)
    {
        state.SkipWithError ("no kernel");
        return;
    }
    Store store;
    Loopback processor;
    Resender host;
    OneWriteModel model;
    QMXPatternRecallInfoReader patterns;
    processor.kernel = kernel.get();
    processor.store = &store;
    host.processor = &processor;
    kernel->setProcessorLinks (&model, &processor, nullptr, nullptr, nullptr);
    kernel->initialise();
    kernel->setProductHooks (&host, nullptr);
    kernel->attachKernel (&patterns, &store);
    kernel->setAudioThread (juce::Thread::getCurrentThreadId());

    // Pattern 0: every lane of every track holds a value at one step.
    for (int t = 0; t < 16; ++t)
        for (int lane = 0; lane < 36; ++lane)
        {
            patterns.setLaneValue (0, 0, t, lane, lane, 0, 0.5f);
            patterns.updateStepLaneMask (0, 0, t, lane, uint64_t (1) << lane, 0.5f);
        }
    processor.setParameterWithFlags (2556, 0.0f, true, true, false, false, false, false, true, true, true);

    for (auto _ : state)
    {
        // The change to the empty pattern re-sends everything; the change
        // back re-sends nothing and is not counted.
        processor.setParameterWithFlags (2556, 1.0f, true, true, false, false, false, false, true, true, true);
        state.PauseTiming();
        processor.setParameterWithFlags (2556, 0.0f, true, true, false, false, false, false, true, true, true);
        state.ResumeTiming();
    }
    state.counters["resends_per_change"] = benchmark::Counter (static_cast<double> (host.resends)
                                                               / static_cast<double> (state.iterations()));
    bench::reportPerBlock (state);
}
BENCHMARK (BM_PatternChangeResendingEveryLane)->Unit (benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
