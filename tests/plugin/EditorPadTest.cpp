// The instrument row's pads through the built .so, as a user gets them: the
// raw host opens the test build's steps project, loaded into the working
// copy (its first drum sounds, four hits a bar), with the host's transport
// stopped, opens the editor in its window on the private X server, clicks
// there through the X server's test extension, renders, and checks the
// audio and the engine's parameters.

#include "support/RawHostEditorFixture.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace
{
constexpr int kFirstMute = 7;
constexpr int kPadMode = 2546;

/** The instrument row in the window: the toolbar's 30 above the content,
    the main panel at 2 in it, the row at (0, 267) on the panel; pad 1 of
    88 x 88 at (70, 250) in the row, the mute mode key (38 x 47) at (179, 27). */
constexpr int kRowX = 0, kRowY = 30 + 2 + 267;
struct Point
{
    int x, y;
};
constexpr Point kPadOne { kRowX + 70 + 44, kRowY + 250 + 44 };
constexpr Point kMuteMode { kRowX + 179 + 19, kRowY + 27 + 23 };

class EditorPads : public test_support::RawHostEditor
{
protected:
    /** The steps project in the working copy: the views and the engine agree on it. */
    const char* testProject() const override { return "stored-steps"; }
};
} // namespace

// With the transport stopped all is quiet; a click on pad 1 previews the
// kit's first drum: the output's level rises in the block after the GUI
// took the click, and falls silent again after the hit.
TEST_F (EditorPads, AClickOnPadOneSoundsTheKitsFirstDrum)
{
    openEditor();
    EXPECT_LT (test_support::peakOf (test_support::renderMainPair (*instance, (int) (0.5 * kRate), kBlock)), 1e-4)
        << "stopped: silent";
    ASSERT_TRUE (window->click (kPadOne.x, kPadOne.y));
    const auto peaks = blockPeaks (40);
    const auto loud = std::find_if (peaks.begin(), peaks.end(), [] (double p) { return p > 0.05; });
    ASSERT_NE (loud, peaks.end()) << "the drum never sounded";
    EXPECT_LT (loud - peaks.begin(), 20) << "within a few GUI turns of the click";
    idle (1500);
    EXPECT_LT (test_support::peakOf (test_support::renderMainPair (*instance, (int) (0.3 * kRate), kBlock)), 1e-3)
        << "one hit, then quiet";
}

// In mute mode a click on pad 1 mutes the drum, and the playing pattern
// falls silent; a second click brings it back.
TEST_F (EditorPads, InMuteModePadOneMutesThePlayingDrum)
{
    openEditor();
    ASSERT_TRUE (window->click (kMuteMode.x, kMuteMode.y));
    idle (300);
    ASSERT_EQ (read (kPadMode), 2.0f);
    ASSERT_TRUE (window->click (kPadOne.x, kPadOne.y));
    idle (300);
    EXPECT_EQ (read (kFirstMute), 1.0f);
    instance->setPlaying (true);
    test_support::renderMainPair (*instance, (int) (0.2 * kRate), kBlock);
    EXPECT_LT (test_support::peakOf (test_support::renderMainPair (*instance, (int) (1.0 * kRate), kBlock)), 1e-3)
        << "muted while the pattern plays";
    ASSERT_TRUE (window->click (kPadOne.x, kPadOne.y));
    idle (300);
    EXPECT_EQ (read (kFirstMute), 0.0f);
    EXPECT_GT (test_support::peakOf (test_support::renderMainPair (*instance, (int) (1.0 * kRate), kBlock)), 0.05)
        << "playing again";
}
