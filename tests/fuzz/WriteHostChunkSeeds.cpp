// Writes the host chunk target's seed corpus into the folder given: chunks
// a fresh working copy writes, in settings and library folders of its own.

#include "fuzz/ReaderFuzzEntry.h"
#include "fuzz/SeedWriter.h"
#include "support/TempSettings.h"

#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    using namespace KORVANE_TAVIK_LOWBREL;
    juce::ScopedJuceInitialiser_GUI framework;
    TempSettings settings;
    fuzzing::openHostChunkTarget (settings.root());
    const auto seeds = fuzzing::hostChunkSeeds();
    fuzzing::closeHostChunkTarget();
    return fuzzing::writeSeedFiles (argc, argv, seeds);
}
