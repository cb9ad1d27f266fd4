// The fuzz target's entry point without libFuzzer: the seed corpus, then
// seeded random and mutated inputs, each in a buffer of exactly its size so
// the address sanitizer sees any read past it.

#include "fuzz/ControllerSysexSeeds.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace
{
using Input = std::vector<uint8_t>;

void runExactly (const Input& input)
{
    auto buffer = std::make_unique<uint8_t[]> (input.size() + (input.empty() ? 1 : 0));
    std::copy (input.begin(), input.end(), buffer.get());
    ASSERT_EQ (LLVMFuzzerTestOneInput (buffer.get(), input.size()), 0);
}

Input mutate (Input input, std::mt19937& random)
{
    std::uniform_int_distribution<int> byte (0, 255);
    const int edits = 1 + static_cast<int> (random() % 4);
    for (int e = 0; e < edits; ++e)
    {
        switch (random() % 4)
        {
            case 0:
                if (! input.empty())
                    input[random() % input.size()] = static_cast<uint8_t> (byte (random));
                break;
            case 1:
                input.resize (random() % (input.size() + 1));
                break;
            case 2:
                input.insert (input.begin() + static_cast<long> (random() % (input.size() + 1)),
                              static_cast<uint8_t> (byte (random)));
                break;
            default:
                if (! input.empty())
                    input[random() % input.size()] ^= static_cast<uint8_t> (1u << (random() % 8));
                break;
        }
    }
    return input;
}
} // namespace

TEST (ControllerSysexFuzz, SeedCorpusRunsClean)
{
    const auto seeds = KORVANE_TAVIK_LOWBREL::controllerSysexSeeds();
    ASSERT_GT (seeds.size(), 20u);
    for (const auto& seed : seeds)
        runExactly (seed);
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
