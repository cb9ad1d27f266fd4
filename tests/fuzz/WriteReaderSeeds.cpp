// Writes the seed corpus of one reader's libFuzzer target ("xml", "sample"
// or "preset") into the folder given.

#include "fuzz/ReaderSeeds.h"
#include "fuzz/SeedWriter.h"

#include <cstdio>
#include <cstring>

int main (int argc, char** argv)
{
    using namespace KORVANE_TAVIK_LOWBREL;
    if (argc == 3)
    {
        if (std::strcmp (argv[1], "xml") == 0)
            return fuzzing::writeSeedFiles (2, argv + 1, xmlSeeds());
        if (std::strcmp (argv[1], "sample") == 0)
            return fuzzing::writeSeedFiles (2, argv + 1, sampleSeeds());
        if (std::strcmp (argv[1], "preset") == 0)
            return fuzzing::writeSeedFiles (2, argv + 1, presetFileSeeds());
    }
    std::fprintf (stderr, "usage: %s xml|sample|preset FOLDER\n", argv[0]);
    return 2;
}
