// The preset file: saving and loading a preset that holds the default project
// and its 16 programs (reports the size on disk), and the inflater alone.

#include "data/preset/KorvanePreset.h"
#include "data/preset/ZlibStreams.h"
#include "data/program/QMXProgramPreset.h"
#include "data/project/QMXProjectPreset.h"

#include <benchmark/benchmark.h>

#include <array>
#include <memory>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
/** The default project as a payload producer and consumer. */
struct DefaultProjectChunks : KorvanePresetChunkInterface
{
    QMXProjectPreset project;
    // The array starts as sixteen null pointers; the constructor must fill each one, because
    // writeChunk and readChunk dereference them without a check.
    std::array<std::unique_ptr<QMXProgramPreset>, 16> programs;

    DefaultProjectChunks()
    {
        for (auto& program : programs)
            program = std::make_unique<QMXProgramPreset>();
    }
    // Writes the project first and then the programs in array order, with no count or separator
    // added here. readChunk has to consume the stream in exactly this order.
    void writeChunk (juce::OutputStream& out) override
    {
        project.writeToStream (out);
        for (auto& program : programs)
            program->writeToStream (out);
    }
    void readChunk (juce::InputStream* in) override
    {
        // A null stream leaves the project and all programs as they were.
        if (in == nullptr)
            return;
        project.loadFromStream (in);
        for (auto& program : programs)
            program->loadFromStream (in);
    }
};

// The file sits two folders below the temp directory, so the cleanup in the benchmarks climbs two
// parents to reach qmx-preset-bench. Changing the depth here without changing that climb would
// delete the wrong folder.
juce::File benchFile()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("qmx-preset-bench/User/bench.dat");
}

void BM_SavePresetWithDefaultProject (benchmark::State& state)
{
    DefaultProjectChunks chunks;
    KorvanePreset preset (nullptr, benchFile(), "QMXProject");
    preset.setIds ("bench");
    for (auto _ : state)
        benchmark::DoNotOptimize (preset.saveToFile (&chunks, false).wasOk());
    // The size has to be read before the folder is deleted on the next line.
    state.counters["bytes_on_disk"] = static_cast<double> (benchFile().getSize());
    benchFile().getParentDirectory().getParentDirectory().deleteRecursively();
}
BENCHMARK (BM_SavePresetWithDefaultProject)->Unit (benchmark::kMillisecond)->Iterations (3);

void BM_LoadPresetWithDefaultProject (benchmark::State& state)
{
    DefaultProjectChunks chunks;
    KorvanePreset preset (nullptr, benchFile(), "QMXProject");
    preset.setIds ("bench");
    // One save outside the loop gives the loop a file to read, so only loading is timed.
    preset.saveToFile (&chunks, false);
    for (auto _ : state)
        benchmark::DoNotOptimize (preset.readFile (&chunks, nullptr).wasOk());
    benchFile().getParentDirectory().getParentDirectory().deleteRecursively();
}
BENCHMARK (BM_LoadPresetWithDefaultProject)->Unit (benchmark::kMillisecond)->Iterations (3);

// Compresses the project and programs once into memory, then times inflation alone, without disk
// access or parsing through readChunk.
void BM_InflateDefaultProject (benchmark::State& state)
{
    DefaultProjectChunks chunks;
    juce::MemoryOutputStream compressed;
    {
        ZlibDeflateStream deflater (compressed, 9);
        chunks.writeChunk (deflater);
        // The stream must be finished before the loop reads the buffer, since a deflater can hold
        // back output until then.
        deflater.finish();
    }
    juce::MemoryBlock inflated;
    for (auto _ : state)
    {
        // Passing false makes the stream read the compressed buffer in place, so that buffer must
        // stay unchanged while it is in use. A new stream per pass starts again at the first byte.
        juce::MemoryInputStream in (compressed.getData(), compressed.getDataSize(), false);
        benchmark::DoNotOptimize (inflateZlibStream (in, inflated, KorvanePreset::kDefaultMaxPayloadBytes).wasOk());
    }
    // Throughput counts inflated bytes, not compressed ones.
    state.SetBytesProcessed (static_cast<int64_t> (state.iterations()) * static_cast<int64_t> (inflated.getSize()));
    state.counters["compressed_bytes"] = static_cast<double> (compressed.getDataSize());
}
BENCHMARK (BM_InflateDefaultProject)->Unit (benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
