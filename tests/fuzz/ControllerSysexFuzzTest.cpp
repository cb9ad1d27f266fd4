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
    const auto seeds = KORVANE_TAVIK_LOWBREL::controllerSysexSeeds();
    std::mt19937 random (20261215);
    for (int i = 0; i < 4000; ++i)
    {
        Input input;
        if (i % 4 == 0)
        {
            input.resize (random() % 64);
            for (auto& b : input)
                b = static_cast<uint8_t> (random());
        }
        else
        {
            input = mutate (seeds[random() % seeds.size()], random);
        }
        runExactly (input);
    }
}
