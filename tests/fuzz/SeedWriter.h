#pragma once

// The seed-corpus writers' main: each seed as a file of the folder given.

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL::fuzzing
{
inline int writeSeedFiles (int argc, char** argv, const std::vector<std::vector<uint8_t>>& seeds)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    int n = 0;
    for (const auto& seed : seeds)
    {
        std::ofstream file (std::string (argv[1]) + "/seed-" + std::to_string (n++), std::ios::binary);
        file.write (reinterpret_cast<const char*> (seed.data()), static_cast<std::streamsize> (seed.size()));
        if (! file)
            return 1;
    }
    return 0;
}
} // namespace KORVANE_TAVIK_LOWBREL::fuzzing
