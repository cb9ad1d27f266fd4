// The working copy's load into a running engine, in process against the
// product kernel: a track whose end-load the engine refuses is loaded by
// the repeat.

#include "plugin/WorkingCopyEngineLoad.h"

#include "engine/ProgramLoadSupport.h"
#include "plugin/QMXParameterHandler.h"
#include "plugin/QMXPresetChunkManager.h"
#include "support/TempSettings.h"

#include <gtest/gtest.h>

#include <functional>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
/** A fresh working copy and the product kernel it loads into; track 3 is
    the one the tests hold. */
struct WorkingCopyEngineLoad : ::testing::Test
{
    static constexpr int kTrack = 2;
    TempSettings temp;
    QMXParameterHandler handler { 1, temp.root().getChildFile ("plugin.prefs") };
    QMXPresetChunkManager copy { &handler };
    test::LoadKernel kernel;

    void renderBlock() { kernel.renderBlock (nullptr, 0, kOutputChannels, kernel.out, kEngineBlockFrames); }
};
} // namespace

TEST_F (WorkingCopyEngineLoad, AnEndLoadRefusedUnderAVoiceThatStillNamesTheTrackIsRepeatedUntilTheTrackIsReady)
{
    int given = 0;
    const std::function<void()> render = [&] {
        renderBlock();
        // Once the load has emptied track 3, a voice still names it: the
        // engine refuses the track's first end-load.
        if (given == 0 && kernel.loadState (kTrack) == TrackLoad::waitingForData)
        {
            kernel.giveVoice (5, kTrack);
            given = 1;
        }
    };
    EXPECT_TRUE (loadWorkingCopyIntoEngine (kernel, copy, render));
    EXPECT_EQ (given, 1);
    EXPECT_EQ (kernel.loadState (kTrack), TrackLoad::ready);
    EXPECT_TRUE (kernel.isProgramLoaded (kTrack));
}

TEST_F (WorkingCopyEngineLoad, AnEndLoadRefusedForEverTimesOutLoadsTheOtherTracksAndLeavesTheTrackLoadable)
{
    bool holding = true;
    int blocks = 0;
    const std::function<void()> render = [&] {
        renderBlock();
        ++blocks;
        // A voice names the emptied track again after each block.
        if (holding && kernel.loadState (kTrack) == TrackLoad::waitingForData
            && kernel.voiceList().trackMask (kTrack) == 0)
            kernel.giveVoice (5, kTrack);
    };
    EXPECT_FALSE (loadWorkingCopyIntoEngine (kernel, copy, render)) << "the track never became ready";
    EXPECT_FALSE (kernel.isProgramLoaded (kTrack));
    EXPECT_EQ (kernel.loadState (kTrack), TrackLoad::waitingForData) << "left loadable, not mid-release";
    for (int t = 0; t < 16; ++t)
        EXPECT_TRUE (t == kTrack || kernel.isProgramLoaded (t)) << "track " << t + 1 << " still loads";
    // The repeats are bounded: a few hundred blocks, not a hang.
    EXPECT_LT (blocks, 16 * 64 + 2 * 256);

    // Once nothing holds it, the next load takes the track.
    holding = false;
    EXPECT_TRUE (loadWorkingCopyIntoEngine (kernel, copy, render));
    EXPECT_TRUE (kernel.isProgramLoaded (kTrack));
}
