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
    int blocks = 0;
    const std::function<void()> render = [&] {
        renderBlock();
        ++blocks;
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
    // The repeat a few blocks on built it, not the load's last end-load.
    EXPECT_LT (blocks, 16 * 64 + 64);
}

TEST_F (WorkingCopyEngineLoad, AnEndLoadRefusedForEverEndsWithTheLastEndLoadBuildingTheTrackUnderItsVoice)
{
    int blocks = 0;
    const std::function<void()> render = [&] {
        renderBlock();
        ++blocks;
        // A voice names the emptied track again after each block.
        if (kernel.loadState (kTrack) == TrackLoad::waitingForData && kernel.voiceList().trackMask (kTrack) == 0)
            kernel.giveVoice (5, kTrack);
    };
    EXPECT_TRUE (loadWorkingCopyIntoEngine (kernel, copy, render));
    EXPECT_TRUE (kernel.isProgramLoaded (kTrack)) << "the time-out leaves the track playing its new program";
    EXPECT_EQ (kernel.loadState (kTrack), TrackLoad::ready);
    for (int t = 0; t < 16; ++t)
        EXPECT_TRUE (kernel.isProgramLoaded (t)) << "track " << t + 1;
    // The repeats are bounded: a few hundred blocks, not a hang.
    EXPECT_GE (blocks, 256) << "the ordinary repeats ran first";
    EXPECT_LT (blocks, 16 * 64 + 2 * 256);
}
