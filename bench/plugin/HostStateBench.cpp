// Cost and size of the host state chunk (what effGetChunk and effSetChunk
// do) for the default project and for one with all 64 patterns full, at
// several compression levels of the project payload.

#include "data/pattern/PatternRecords.h"
#include "library/QMXPresetFilterManager.h"
#include "library/QMXPresetManager.h"
#include "plugin/HostStateChunk.h"
#include "plugin/QMXParameterHandler.h"
#include "plugin/QMXPresetChunkManager.h"

#include "bench/support/WorkingCopyInstance.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
using Instance = bench::WorkingCopyInstance;

/** Every step of every track of every pattern with a trig and lane values. */
void fillPatterns (QMXPatternRecallInfoReader& patterns)
{
    // Trigs are addressed step before track, lanes and the mask track before step; swapping the
    // two indices would still compile.
    for (int b = 0; b < QMXPatternRecallInfoReader::kBanks; ++b)
        for (int p = 0; p < QMXPatternRecallInfoReader::kPatternsPerBank; ++p)
            for (int t = 0; t < QMXPatternRecallInfoReader::kTracks; ++t)
                for (int s = 0; s < QMXPatternRecallInfoReader::kSteps; ++s)
                {
                    // The remainder runs from 0 to 126, so adding 1 keeps the value within 1 to
                    // 127 and never 0: step 5 of track 3 gives 38, stored as 39.
                    patterns.setStepTrig (b, p, s, t, 1 + (s * 7 + t) % 127);
                    // Values vary with step, track, lane and sub-step, so the payload is not one
                    // repeated number for the compressor. They stay below 1: step 3, track 2, lane
                    // 1, sub-step 0 gives 52 / 97, about 0.54.
                    for (int lane = 0; lane < 6; ++lane)
                        for (int q = 0; q < kSubSteps; ++q)
                            patterns.setLaneValue (b, p, t, s, lane, q,
                                                   static_cast<float> ((s * 13 + t * 5 + lane * 3 + q) % 97) / 97.0f);
                    // 0x3f sets bits 0 to 5, one for each of the six lanes written above; change
                    // the two together.
                    patterns.updateStepLaneMask (b, p, t, s, 0x3f, 0.5f);
                }
}

juce::File benchFolder()
{
    // The static initialiser runs once per process, so every case shares one folder and one preset
    // manager. The variable is set before createInstance so that the manager cannot start with
    // another value.
    static const auto folder = [] {
        auto f = juce::File::createTempFile ("qmx-bench");
        f.createDirectory();
        ::setenv ("QMX_SETTINGS_DIR", f.getFullPathName().toRawUTF8(), 1);
        QMXPresetManager::createInstance();
        return f;
    }();
    return folder;
}

/** Arguments: full patterns (0 or 1), payload compression level. */
void getChunk (benchmark::State& state)
{
    Instance instance (benchFolder());
    // Filling happens before the timed loop, so it adds nothing to the measured time.
    if (state.range (0) != 0)
        fillPatterns (*instance.copy.getPatternRecallInfoReader());
    const int level = static_cast<int> (state.range (1));
    size_t bytes = 0;
    for (auto _ : state)
    {
        const auto chunk = HostStateChunk::write (instance.projects, instance.copy, level);
        bytes = chunk.getSize();
        benchmark::DoNotOptimize (chunk.getData());
    }
    state.counters["chunk_KB"] = static_cast<double> (bytes) / 1024.0;
}

void setChunk (benchmark::State& state)
{
    Instance source (benchFolder());
    if (state.range (0) != 0)
        fillPatterns (*source.copy.getPatternRecallInfoReader());
    const auto chunk = HostStateChunk::write (source.projects, source.copy, static_cast<int> (state.range (1)));
    Instance target (benchFolder());
    const auto temporary = benchFolder().getChildFile ("tmp");
    temporary.createDirectory();
    for (auto _ : state)
    {
        // The same target takes the chunk each time, so from the second iteration on it loads over
        // the state the previous read left.
        const auto outcome = HostStateChunk::read (target.projects, target.copy, chunk.getData(), chunk.getSize(),
                                                   temporary);
        if (outcome != HostStateChunk::Outcome::loaded)
            state.SkipWithError ("the chunk was refused");
    }
    state.counters["chunk_KB"] = static_cast<double> (chunk.getSize()) / 1024.0;
}
} // namespace

// Six cases: empty or full patterns at each of three levels, measured in wall time.
BENCHMARK (getChunk)->ArgsProduct ({ { 0, 1 }, { 1, 6, 9 } })->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (setChunk)->ArgsProduct ({ { 0, 1 }, { 1, 9 } })->Unit (benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
