// The project-bundle fuzz target's entry point without libFuzzer: the seed
// corpus, then seeded mutations of it.

#include "fuzz/FuzzInputs.h"
#include "fuzz/ProjectBundleSeeds.h"

using namespace KORVANE_TAVIK_LOWBREL::fuzzing;

TEST (ProjectBundleFuzz, SeedCorpusRunsClean)
{
    const auto seeds = KORVANE_TAVIK_LOWBREL::projectBundleSeeds();
    ASSERT_GE (seeds.size(), 8u);
    runEach (seeds);
}

TEST (ProjectBundleFuzz, SeededMutationsRunClean)
{
    const auto seeds = KORVANE_TAVIK_LOWBREL::projectBundleSeeds();
    std::mt19937 random (20261215);
    for (int i = 0; i < 400; ++i)
        runExactly (mutate (seeds[random() % seeds.size()], random));
}
