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

/** A 32 x 32 orange square, as a drum icon's picture file. */
const unsigned char kIconPng[] = {
    0x89,0x50,0x4e,0x47,0x0d,0x0a,0x1a,0x0a,0x00,0x00,0x00,0x0d,0x49,0x48,0x44,0x52,0x00,0x00,0x00,0x20,0x00,0x00,
    0x00,0x20,0x08,0x06,0x00,0x00,0x00,0x73,0x7a,0x7a,0xf4,0x00,0x00,0x00,0x2e,0x49,0x44,0x41,0x54,0x78,0xda,0xed,
    0xce,0x21,0x01,0x00,0x00,0x08,0x03,0xb0,0x47,0x21,0x2a,0xcd,0x4f,0x0c,0xcc,0xc4,0xfc,0xd2,0x9d,0x7e,0x8a,0x80,
    0x80,0x80,0x80,0x80,0x80,0x80,0x80,0x80,0x80,0x80,0x80,0x80,0x80,0xc0,0x77,0xe0,0x00,0x42,0x83,0x78,0x97,0x55,
    0x50,0x38,0xc5,0x00,0x00,0x00,0x00,0x49,0x45,0x4e,0x44,0xae,0x42,0x60,0x82
};

class EditorStudio : public test_support::RawHostEditor
{
protected:
    const char* testProject() const override { return "stored-steps"; }

    /** The drum icons an installation has: without them every tile's icon
        would raise the missing-pictures alert, a modal window over the test. */
    void SetUp() override
    {
        const auto folder = temp.settings().getChildFile ("Resources").getChildFile ("Icons").getChildFile ("default");
        ASSERT_TRUE (folder.createDirectory());
        for (const char* type : { "BD", "SD", "CH", "OH", "HT", "MT", "LT", "CR", "CP", "RS", "RD", "PERC", "FX" })
            ASSERT_TRUE (folder.getChildFile (juce::String (type) + "_32x32.png").replaceWithData (kIconPng, sizeof (kIconPng)));
        RawHostEditor::SetUp();
    }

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

    /** The peak of each of `blocks` host blocks, the GUI loop run before each. */
    std::vector<double> blockPeaks (int blocks)
    {
        std::vector<double> peaks;
        for (int b = 0; b < blocks; ++b)
        {
            instance->idleEditor();
            window->pump();
            peaks.push_back (test_support::peakOf (test_support::renderMainPair (*instance, kBlock, kBlock)));
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        return peaks;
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
