// The MIDI file and REX loop fuzz targets over their seeds and seeded
// mutations; built once per target (QMX_FUZZ_REX chooses the REX one).

#include "fuzz/FuzzSupport.h"
#include "fuzz/ImportSeeds.h"

namespace
{
using namespace KORVANE_TAVIK_LOWBREL;

#ifdef QMX_FUZZ_REX
TEST (RexLoopFuzz, SeedsAndMutatedLoopsRunClean)
{
    const auto seeds = rexLoopSeeds();
    ASSERT_GT (seeds.size(), 10u);
    fuzzing::runSeedsAndMutations (seeds, 3000, 20261216);
}
#else
TEST (MidiFileFuzz, SeedsAndMutatedFilesRunClean)
{
    const auto seeds = midiFileSeeds();
    ASSERT_GT (seeds.size(), 10u);
    fuzzing::runSeedsAndMutations (seeds, 3000, 20261215);
}
#endif
} // namespace
