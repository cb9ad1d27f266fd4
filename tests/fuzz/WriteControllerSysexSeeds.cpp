// Writes the seed corpus for the libFuzzer run into the folder given.

#include "fuzz/ControllerSysexSeeds.h"

#include <cstdio>
#include <fstream>
#include <string>

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    int n = 0;
    for (const auto& seed : KORVANE_TAVIK_LOWBREL::controllerSysexSeeds())
    {
        std::ofstream file (std::string (argv[1]) + "/seed-" + std::to_string (n++), std::ios::binary);
        file.write (reinterpret_cast<const char*> (seed.data()), static_cast<std::streamsize> (seed.size()));
        if (! file)
            return 1;
    }
    return 0;
}
