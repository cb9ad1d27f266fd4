// The readers' fuzz targets without libFuzzer: each over its seed corpus
// (our own files and the inputs that once hung or overran a reader), then
// seeded mutations of it, in every build that runs the tests.

#include "fuzz/FuzzInputs.h"
#include "fuzz/ReaderFuzzEntry.h"
#include "fuzz/ReaderSeeds.h"
#include "support/TempSettings.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <functional>

// What fuzzing::runExactly calls: the target under test.
namespace
{
std::function<int (const uint8_t*, size_t)> currentTarget;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    return currentTarget (data, size);
}

namespace
{
using namespace KORVANE_TAVIK_LOWBREL;

void runSeedsThenMutations (int (*target) (const uint8_t*, size_t), const std::vector<fuzzing::Input>& seeds,
                            int rounds, uint32_t seed)
{
    currentTarget = target;
    ASSERT_GE (seeds.size(), 6u);
    fuzzing::runEach (seeds);
    fuzzing::runMutations (seeds, rounds, seed);
}

TEST (ReaderFuzz, XmlSeedsAndMutationsRunClean)
{
    runSeedsThenMutations (fuzzing::fuzzXml, xmlSeeds(), 4000, 62001);
}

TEST (ReaderFuzz, PreferenceFileSeedsAndMutationsRunClean)
{
    runSeedsThenMutations (fuzzing::fuzzPrefs, prefsSeeds(), 600, 62002);
}

TEST (ReaderFuzz, SampleSeedsAndMutationsRunClean)
{
    runSeedsThenMutations (fuzzing::fuzzSample, sampleSeeds(), 2000, 62003);
}

TEST (ReaderFuzz, PresetFileSeedsAndMutationsRunClean)
{
    runSeedsThenMutations (fuzzing::fuzzPresetFile, presetFileSeeds(), 2000, 62004);
}

TEST (ReaderFuzz, FirmwareSeedsAndMutationsRunClean)
{
    runSeedsThenMutations (fuzzing::fuzzFirmware, firmwareSeeds(), 600, 62005);
}

TEST (ReaderFuzz, HostChunkSeedsAndMutationsRunClean)
{
    // Our own chunk, cut copies of it, the regression headers, and their
    // bytes mutated: most are refused by the outer stream's checksum after
    // a whole inflate.
    TempSettings settings;
    fuzzing::openHostChunkTarget (settings.root());
    const auto seeds = fuzzing::hostChunkSeeds();
    EXPECT_EQ (seeds.size(), 10u) << "a regression header did not make a chunk";
    runSeedsThenMutations (fuzzing::fuzzHostChunk, seeds, 24, 62006);
    fuzzing::closeHostChunkTarget();
}

TEST (ReaderFuzz, GraphDocumentSeedsAndMutationsRunClean)
{
    // Programs mutated reach the graph walk directly; a document file is
    // inflated whole before its checksum refuses a mutation, so it gets
    // few rounds.
    TempSettings settings;
    fuzzing::openGraphFileTarget (settings.root());
    const auto seeds = fuzzing::graphFileSeeds();
    EXPECT_EQ (seeds.size(), 9u);
    runSeedsThenMutations (fuzzing::fuzzGraphFile, seeds, 200, 62007);
    fuzzing::closeGraphFileTarget();
}
} // namespace
