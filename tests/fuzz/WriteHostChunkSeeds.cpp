// Writes the seed corpus of a target over a working copy into the folder
// given: the host chunk's (chunks a fresh working copy writes) or, with
// "graph" first, the graph documents' (its programs and a document file),
// in settings and library folders of its own.

#include "fuzz/ReaderFuzzEntry.h"
#include "fuzz/SeedWriter.h"
#include "support/TempSettings.h"

#include <juce_events/juce_events.h>

#include <cstring>

int main (int argc, char** argv)
{
    using namespace KORVANE_TAVIK_LOWBREL;
    juce::ScopedJuceInitialiser_GUI framework;
    TempSettings settings;
    if (argc == 3 && std::strcmp (argv[1], "graph") == 0)
    {
        fuzzing::openGraphFileTarget (settings.root());
        const auto seeds = fuzzing::graphFileSeeds();
        fuzzing::closeGraphFileTarget();
        return fuzzing::writeSeedFiles (argc - 1, argv + 1, seeds);
    }
    fuzzing::openHostChunkTarget (settings.root());
    const auto seeds = fuzzing::hostChunkSeeds();
    fuzzing::closeHostChunkTarget();
    return fuzzing::writeSeedFiles (argc, argv, seeds);
}
