// Writes the seed corpus for the libFuzzer run into the folder given.

#include "fuzz/ControllerSysexSeeds.h"
#include "fuzz/SeedWriter.h"

int main (int argc, char** argv)
{
    return KORVANE_TAVIK_LOWBREL::fuzzing::writeSeedFiles (argc, argv, KORVANE_TAVIK_LOWBREL::controllerSysexSeeds());
}
