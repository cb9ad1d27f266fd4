// Writes the seed corpus of the MIDI file ("midi") or REX loop ("rex") fuzz
// target into the folder given.

#include "fuzz/ImportSeeds.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

int main (int argc, char** argv)
{
    if (argc != 3 || (std::strcmp (argv[1], "midi") != 0 && std::strcmp (argv[1], "rex") != 0))
    {
        std::fprintf (stderr, "usage: %s midi|rex FOLDER\n", argv[0]);
        return 2;
    }
    const auto seeds = std::strcmp (argv[1], "midi") == 0 ? KORVANE_TAVIK_LOWBREL::midiFileSeeds()
                                                          : KORVANE_TAVIK_LOWBREL::rexLoopSeeds();
    int n = 0;
    for (const auto& seed : seeds)
    {
        std::ofstream file (std::string (argv[2]) + "/seed-" + std::to_string (n++), std::ios::binary);
        file.write (reinterpret_cast<const char*> (seed.data()), static_cast<std::streamsize> (seed.size()));
        if (! file)
            return 1;
    }
    return 0;
}
