// The MIDI file and REX loop fuzz targets over their seeds and seeded
// mutations; built once per target (QMX_FUZZ_REX chooses the REX one).

#include "fuzz/FuzzInputs.h"
#include "fuzz/ImportSeeds.h"

namespace
{
using namespace KORVANE_TAVIK_LOWBREL;

void runSeedsThenMutations (const std::vector<fuzzing::Input>& seeds, uint32_t seed)
{
    ASSERT_GT (seeds.size(), 10u);
    for (const auto& input : seeds)
        fuzzing::runExactly (input);
    fuzzing::runMutations (seeds, 3000, seed);
}

#ifdef QMX_FUZZ_REX
TEST (RexLoopFuzz, SeedsAndMutatedLoopsRunClean)
{
    runSeedsThenMutations (rexLoopSeeds(), 20261216);
}
#else
TEST (MidiFileFuzz, SeedsAndMutatedFilesRunClean)
{
    runSeedsThenMutations (midiFileSeeds(), 20261215);
}
#endif
} // namespace
