// The fuzz target's entry point without libFuzzer: the seed corpus, then
// seeded random and mutated inputs, each in a buffer of exactly its size so
// the address sanitizer sees any read past it.

#include "fuzz/ControllerSysexSeeds.h"
#include "fuzz/FuzzInputs.h"

using namespace KORVANE_TAVIK_LOWBREL::fuzzing;

TEST (ControllerSysexFuzz, SeedCorpusRunsClean)
{
    const auto seeds = KORVANE_TAVIK_LOWBREL::controllerSysexSeeds();
    ASSERT_GT (seeds.size(), 20u);
    runEach (seeds);
}

TEST (ControllerSysexFuzz, SeededRandomAndMutatedInputsRunClean)
{
    runMutations (KORVANE_TAVIK_LOWBREL::controllerSysexSeeds(), 4000, 20261215);
}
