// Writes the graph document target's seed corpus into the folder given:
// programs and a document file of a fresh working copy, in settings and
// library folders of its own.

#include "fuzz/ReaderFuzzEntry.h"
#include "fuzz/SeedWriter.h"
#include "support/TempSettings.h"

#include <juce_events/juce_events.h>

int main (int argc, char** argv)
{
    using namespace KORVANE_TAVIK_LOWBREL;
    juce::ScopedJuceInitialiser_GUI framework;
    TempSettings settings;
    fuzzing::openGraphFileTarget (settings.root());
    const auto seeds = fuzzing::graphFileSeeds();
    fuzzing::closeGraphFileTarget();
    return fuzzing::writeSeedFiles (argc, argv, seeds);
}
