// The pattern memory and the project payload: emptying the 38.5 MB image
// (in place, and in new memory), serialising it, and compressing the payload at zlib level 9 as the
// host state and undo snapshots do. Reports the compressed size.

#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "data/project/QMXProjectPreset.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <memory>
#include <utility>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
void BM_InitEmptyPatternMemory (benchmark::State& state)
{
    QMXPatternRecallInfoReader memory;
    for (auto _ : state)
    {
        memory.initPatternMemory();
        benchmark::DoNotOptimize (memory.builtPatterns());
        benchmark::ClobberMemory();
    }
}
BENCHMARK (BM_InitEmptyPatternMemory)->Unit (benchmark::kMillisecond);

/** A new reader with its own image: only the headers and the song chain are
    written; the steps take memory once a pattern is built. */
void BM_ConstructPatternMemory (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto memory = std::make_unique<QMXPatternRecallInfoReader>();
        benchmark::DoNotOptimize (memory.get());
        state.PauseTiming();
        memory.reset();
        state.ResumeTiming();
    }
}
BENCHMARK (BM_ConstructPatternMemory)->Unit (benchmark::kMillisecond);

void BM_ConstructProject (benchmark::State& state)
{
    for (auto _ : state)
    {
        auto project = std::make_unique<QMXProjectPreset>();
        benchmark::DoNotOptimize (project->getMemoryData());
    }
}
BENCHMARK (BM_ConstructProject)->Unit (benchmark::kMillisecond);

void BM_WriteProjectPayload (benchmark::State& state)
{
    QMXProjectPreset project;
    std::vector<uint8_t> payload (static_cast<size_t> (QMXProjectPreset::kPayloadBytes));
    for (auto _ : state)
    {
        benchmark::DoNotOptimize (project.writePayload (payload.data(), static_cast<int> (payload.size())));
        benchmark::ClobberMemory();
    }
}
BENCHMARK (BM_WriteProjectPayload)->Unit (benchmark::kMillisecond);

void BM_ReadProjectPayload (benchmark::State& state)
{
    QMXProjectPreset project;
    std::vector<uint8_t> payload (static_cast<size_t> (QMXProjectPreset::kPayloadBytes));
    project.writePayload (payload.data(), static_cast<int> (payload.size()));
    for (auto _ : state)
        benchmark::DoNotOptimize (project.readProject (payload.data(), static_cast<int> (payload.size())));
}
BENCHMARK (BM_ReadProjectPayload)->Unit (benchmark::kMillisecond);

/** A fresh project reads a payload where one pattern holds a trig: the
    read's time and what of the 36.75 MiB image is resident afterwards, which
    should be about the one pattern that holds data (0.57 MiB). */
void BM_ReadPayloadWithOnePattern (benchmark::State& state)
{
    std::vector<uint8_t> payload (static_cast<size_t> (QMXProjectPreset::kPayloadBytes));
    {
        QMXProjectPreset source;
        source.getPatternMemory().setStepTrig (0, 0, 0, 0, 100);
        source.writePayload (payload.data(), static_cast<int> (payload.size()));
    }
    double residentMiB = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto project = std::make_unique<QMXProjectPreset>();
        state.ResumeTiming();
        benchmark::DoNotOptimize (project->readProject (payload.data(), static_cast<int> (payload.size())));
        state.PauseTiming();
        const auto& patterns = std::as_const (*project).getPatternMemory();
        residentMiB = static_cast<double> (patterns.residentBytes()) / (1024.0 * 1024.0);
        project.reset();
        state.ResumeTiming();
    }
    state.counters["image_resident_MiB"] = residentMiB;
}
BENCHMARK (BM_ReadPayloadWithOnePattern)->Unit (benchmark::kMillisecond);

/** Serialise the empty project and compress the payload at level 9. */
void BM_SerialiseAndCompressEmptyProject (benchmark::State& state)
{
    QMXProjectPreset project;
    std::vector<uint8_t> payload (static_cast<size_t> (QMXProjectPreset::kPayloadBytes));
    std::vector<uint8_t> compressed (compressBound (static_cast<uLong> (payload.size())));
    uLongf compressedSize = 0;
    for (auto _ : state)
    {
        project.writePayload (payload.data(), static_cast<int> (payload.size()));
        compressedSize = static_cast<uLongf> (compressed.size());
        if (compress2 (compressed.data(), &compressedSize, payload.data(), static_cast<uLong> (payload.size()), 9) != Z_OK)
        {
            state.SkipWithError ("compress2 failed");
            break;
        }
    }
    state.counters["compressed_bytes"] = static_cast<double> (compressedSize);
}
BENCHMARK (BM_SerialiseAndCompressEmptyProject)->Unit (benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
