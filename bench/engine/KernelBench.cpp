// The engine kernel: what building and starting one instance costs (time
// and resident memory), and the render of one 32-frame block with an empty
// kit, also as a fraction of the block's real-time budget
// (32 / 44100 s = 726 us).

#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "engine/commands/AudioKernelProxy.h"
#include "engine/kernel/QMXSoftwareKernel.h"
#include "engine/kernel/ParameterReaderInterface.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <unistd.h>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
constexpr double kBlockBudgetSeconds = 32.0 / 44100.0;
constexpr double kMiB = 1024.0 * 1024.0;

// Reads the first two fields of Linux's statm, total and resident size, both in pages, and scales
// the second to bytes: 1000 resident pages of 4096 bytes give 4,096,000. If the file can't be
// opened, the count stays 0 and so does the result.
double residentBytes()
{
    std::ifstream statm ("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double> (resident) * static_cast<double> (::sysconf (_SC_PAGESIZE));
}

// Answers 0 for any parameter id, so a kernel can be attached without a project behind it.
struct ZeroReader : ParameterReaderInterface
{
    float getParameterValue (int) override { return 0.0f; }
};

void kernelConstructAndInitialise (benchmark::State& state)
{
    double resident = 0.0;
    for (auto _ : state)
    {
        const double before = residentBytes();
        KernelPtr kernel (QMXSoftwareKernel::create());
        kernel->initialise();
        // Overwritten on each pass, so the counter shows the growth measured in the last one.
        resident = residentBytes() - before;
        benchmark::DoNotOptimize (kernel.get());
        // Destroying the kernel is kept out of the reported time.
        state.PauseTiming();
        kernel.reset();
        state.ResumeTiming();
    }
    state.counters["resident_MiB"] = resident / kMiB;
    // This is the size of the object itself; memory it allocates separately shows up only in the
    // resident figure.
    state.counters["object_KiB"] = static_cast<double> (sizeof (QMXSoftwareKernel)) / 1024.0;
}
BENCHMARK (kernelConstructAndInitialise)->Unit (benchmark::kMillisecond)->Iterations (10);

/** A started kernel with its readers, so blocks render. */
struct RunningKernel
{
    // Members are built before this body runs, so the kernel, patterns and reader already exist
    // when their addresses are passed on.
    RunningKernel()
    {
        kernel->initialise();
        kernel->attachKernel (&patterns, &reader);
    }

    // The null pointer and 0 mean no input is supplied; the output is one engine block.
    void render() { kernel->renderBlock (nullptr, 0, kOutputChannels, out.data(), kEngineBlockFrames); }

    KernelPtr kernel { QMXSoftwareKernel::create() };
    ZeroReader reader;
    QMXPatternRecallInfoReader patterns;
    // Sized for the same channel and frame counts that render passes; change them together.
    std::vector<float> out = std::vector<float> (kOutputChannels * kEngineBlockFrames);
};

void renderEmptyKitBlock (benchmark::State& state)
{
    RunningKernel k;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        k.render();
        benchmark::DoNotOptimize (k.out.data());
    }
    const double seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
    // Average time per block over the time the block lasts: 1000 blocks in 0.0726 s are 72.6 us
    // each, a fraction of about 0.1. At 1.0 the render would take as long as the audio plays.
    state.counters["budget_fraction"] = seconds / static_cast<double> (state.iterations()) / kBlockBudgetSeconds;
}
BENCHMARK (renderEmptyKitBlock)->Unit (benchmark::kMicrosecond);

/** A block whose rings carry a set-parameter and a controller change. */
void renderBlockWithCommands (benchmark::State& state)
{
    RunningKernel k;
    double seconds = 0.0;
    for (auto _ : state)
    {
        // The pushes are left out of the timing, and each block gets a fresh pair of messages.
        // 0xB0, 7, 100 is a MIDI control change on the first channel, setting controller 7 to 100.
        state.PauseTiming();
        k.kernel->kernelProxy().pushSetParameter (700, 0.5f, false, false, false, false, false);
        k.kernel->kernelProxy().pushHostMidi (0xB0, 7, 100);
        state.ResumeTiming();
        // The benchmark's pause doesn't stop this clock, so it is read right around the render and
        // the spans are summed.
        const auto t0 = std::chrono::steady_clock::now();
        k.render();
        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
    }
    state.counters["budget_fraction"] = seconds / static_cast<double> (state.iterations()) / kBlockBudgetSeconds;
}
BENCHMARK (renderBlockWithCommands)->Unit (benchmark::kMicrosecond);
} // namespace

BENCHMARK_MAIN();
