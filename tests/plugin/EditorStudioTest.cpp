// The screen drawer's studio page through the built .so, as a user gets it:
// the raw host opens the test build's steps project in the working copy
// (its first drum sounds), with the transport stopped, opens the editor on
// the private X server, opens the drawer on the studio page and clicks
// there through the X server's test extension: the drums 1-8 toggle shows
// the tiles, a press on the first tile's icon sounds its drum, and a click
// on a tile selects its drum in the engine and lights the tile.

#include "support/RawHostEditorFixture.h"
#include "support/StorePictures.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace
{
constexpr int kReport = test_support::rawHostFourCc ("QMXn");
constexpr int kViewRequest = 3247;
/** The view request that opens the screen drawer on its page 3: the studio
    overview, no drums shown (4 would open page 0, a drum edited). */
constexpr float kStudioPage = 7.0f;
constexpr int kSelectedDrum = 2538;

/** The window with the screen drawer out: the top panel at (70, 229), the
    studio page at (6, 2) in it, the drums 1-8 toggle (70 x 33) at (546, 384). */
constexpr int kPanelX = 70, kPanelY = 30 + 647 - 498 + 50;
constexpr int kPageX = kPanelX + 6, kPageY = kPanelY + 2;
constexpr int kLowerDrumsX = kPanelX + 546 + 35, kLowerDrumsY = kPanelY + 384 + 16;
/** In the one-half mode tile d (d < 4) stands at (5, 26 + 89 d) on the page, its icon at (7, 39) in it. */
constexpr int kTileX = kPageX + 5;
constexpr int tileY (int d) { return kPageY + (d == 0 ? 26 : d == 1 ? 115 : d == 2 ? 205 : 295); }

class EditorStudio : public test_support::RawHostEditor
{
protected:
    const char* testProject() const override { return "stored-steps"; }


    void openStudioPage()
    {
        openEditor();
        if (HasFatalFailure())
            return;
        ASSERT_EQ (instance->vendorSpecific (kReport, kViewRequest, nullptr, kStudioPage), 1);
        // The drawer slides for a second and then takes its page (the studio
        // overview): a click before that would be undone by it.
        idle (1500);
        waitUntilStill();
    }

    /** Until two looks at the window 300 ms apart agree (10 s at most). */
    void waitUntilStill()
    {
        auto last = window->grab().argb;
        for (int i = 0; i < 30; ++i)
        {
            idle (300);
            auto now = window->grab().argb;
            if (now == last)
                return;
            last = std::move (now);
        }
    }


    void keepWindow (const char* name)
    {
        const auto shown = window->grab();
        EXPECT_TRUE (test_support::keepAsPng (QMX_SCREENSHOT_DIR, name, shown.width, shown.height, shown.argb)) << name;
    }
};
} // namespace

// The toggle shows drums 1-8 as tiles; a press on the first tile's icon
// previews the kit's first drum, heard in the render, and selects nothing.
TEST_F (EditorStudio, TheLowerDrumsShowAsTilesAndAnIconPressSoundsItsDrum)
{
    openStudioPage();
    const auto before = window->grab (kTileX, tileY (0), 179, 80);
    ASSERT_TRUE (window->click (kLowerDrumsX, kLowerDrumsY));
    idle (300);
    waitUntilStill();
    const auto shown = window->grab (kTileX, tileY (0), 179, 80);
    EXPECT_NE (shown.argb, before.argb) << "the first tile came";
    // The tile's light blue frame at its left edge, over the stage picture.
    const auto frame = window->grab().at (kTileX + 1, tileY (0) + 40);
    EXPECT_GT ((int) (frame & 0xffu), (int) ((frame >> 16) & 0xffu) + 40) << "a light blue frame";
    EXPECT_GT ((int) (frame & 0xffu), 150);
    keepWindow ("studio-lower-drums");

    const float selected = read (kSelectedDrum);
    EXPECT_LT (test_support::peakOf (test_support::renderMainPair (*instance, (int) (0.5 * kRate), kBlock)), 1e-4)
        << "stopped: silent";
    ASSERT_TRUE (window->click (kTileX + 7 + 16, tileY (0) + 39 + 8));
    const auto peaks = blockPeaks (40);
    const auto loud = std::find_if (peaks.begin(), peaks.end(), [] (double p) { return p > 0.02; });
    ASSERT_NE (loud, peaks.end()) << "the drum never sounded";
    EXPECT_LT (loud - peaks.begin(), 20) << "within a few GUI turns of the press";
    EXPECT_EQ (read (kSelectedDrum), selected) << "the icon previews, it does not select";
}

// A click on the fourth tile's own area selects drum 4 in the engine
// (2538 = 3.5 / 15, which reads back as 3) and lights the tile orange.
TEST_F (EditorStudio, AClickOnATileSelectsItsDrumAndLightsIt)
{
    openStudioPage();
    ASSERT_TRUE (window->click (kLowerDrumsX, kLowerDrumsY));
    idle (300);
    waitUntilStill();
    ASSERT_TRUE (window->click (kTileX + 90, tileY (3) + 5));
    idle (800);
    const float v = read (kSelectedDrum);
    EXPECT_EQ ((int) (v * 15.0f + 0.5f), 3) << v;
    const auto frame = window->grab().at (kTileX + 1, tileY (3) + 40);
    EXPECT_GT ((int) ((frame >> 16) & 0xffu), (int) (frame & 0xffu) + 40) << "an orange frame";
    keepWindow ("studio-drum-selected");
}
