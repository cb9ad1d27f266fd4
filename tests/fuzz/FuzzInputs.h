#pragma once

// What the fuzz targets' tests share: running one input the way libFuzzer
// does, mutating seeds, and writing a seed corpus for the libFuzzer run.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size);

namespace KORVANE_TAVIK_LOWBREL::fuzzing
{
using Input = std::vector<uint8_t>;

/** In a buffer of exactly its size, so the address sanitizer sees any read
    past it. */
inline void runExactly (const Input& input)
{
    auto buffer = std::make_unique<uint8_t[]> (input.size() + (input.empty() ? 1 : 0));
    std::copy (input.begin(), input.end(), buffer.get());
    ASSERT_EQ (LLVMFuzzerTestOneInput (buffer.get(), input.size()), 0);
}

/** Every seed, once. */
inline void runEach (const std::vector<Input>& seeds)
{
    for (const auto& seed : seeds)
        runExactly (seed);
}

/** One to four byte edits, cuts or insertions. */
inline Input mutate (Input input, std::mt19937& random)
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

/** `rounds` seeded inputs: every fourth random bytes, the others mutated seeds. */
inline void runMutations (const std::vector<Input>& seeds, int rounds, uint32_t seed)
{
    std::mt19937 random (seed);
    for (int i = 0; i < rounds; ++i)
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
} // namespace KORVANE_TAVIK_LOWBREL::fuzzing
