// Writes the seed corpus of one reader's libFuzzer target ("xml", "sample",
// "preset", "prefs" or "firmware") into the folder given.

#include "fuzz/ReaderSeeds.h"
#include "fuzz/SeedWriter.h"

#include <cstdio>
#include <cstring>

int main (int argc, char** argv)
{
    using namespace KORVANE_TAVIK_LOWBREL;
    const struct
    {
        const char* kind;
        SeedList (*seeds)();
    } kinds[] = {
        { "xml", xmlSeeds },       { "sample", sampleSeeds },     { "preset", presetFileSeeds },
        { "prefs", prefsSeeds },   { "firmware", firmwareSeeds },
    };
    if (argc == 3)
        for (const auto& k : kinds)
            if (std::strcmp (argv[1], k.kind) == 0)
                return fuzzing::writeSeedFiles (2, argv + 1, k.seeds());
    std::fprintf (stderr, "usage: %s xml|sample|preset|prefs|firmware FOLDER\n", argv[0]);
    return 2;
}
