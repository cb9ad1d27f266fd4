// `qmxhost --editor-snapshot` on the private X server: the picture a user
// would see of the editor, taken through the built .so.

#include "RawVstWindow.h"

#include "support/DrumIconFiles.h"
#include "support/HostToolRun.h"
#include "support/StoreImage.h"
#include "support/TempSettings.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

TEST (EditorSnapshot, WritesTheEditorWindowAtItsSizeAndNotBlank)
{
    if (! rawvst::HostWindow::displayAvailable())
        GTEST_SKIP() << "no X display";
    TempSettings temp;
    // Kept: the README shows it.
    const auto png = juce::File (QMX_SCREENSHOT_DIR).getChildFile ("editor.png");
    png.getParentDirectory().createDirectory();
    png.deleteFile();
    ASSERT_EQ (runHostTool ({ QMX_VST_PATH, "--editor-snapshot", png.getFullPathName(), "--settle", "300" }), "");
    const auto image = juce::ImageFileFormat::loadFrom (png);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 920);
    EXPECT_EQ (image.getHeight(), 710);
    // Blank would be one colour (an unpainted window); text and panels give many.
    std::set<juce::uint32> colours;
    for (int y = 0; y < image.getHeight(); y += 2)
        for (int x = 0; x < image.getWidth(); x += 2)
            colours.insert (image.getPixelAt (x, y).getARGB());
    EXPECT_GT (colours.size(), 3u);
}

TEST (EditorSnapshot, WithoutADisplaySaysSoAndFails)
{
    TempSettings temp;
    const auto png = temp.root().getChildFile ("editor.png");
    juce::ChildProcess tool;
    // env -u drops the display for the tool only.
    ASSERT_TRUE (tool.start (juce::StringArray { "env", "-u", "DISPLAY", QMX_HOST_TOOL_PATH, QMX_VST_PATH,
                                                 "--editor-snapshot", png.getFullPathName() },
                             juce::ChildProcess::wantStdErr | juce::ChildProcess::wantStdOut));
    const auto output = tool.readAllProcessOutput();
    ASSERT_TRUE (tool.waitForProcessToFinish (60000));
    EXPECT_NE (tool.getExitCode(), 0u);
    EXPECT_TRUE (output.contains ("display")) << output;
    EXPECT_FALSE (png.exists());
}

//==============================================================================
// The window's content as the user gets it: the built .so in the test host on
// the private X server, a drawer opened by the engine's view request (3247)
// or a click through the X server, and pixels checked at the places the
// panels and frames stand, against the pictures the build painted.

namespace
{
// The content's places in the 920 x 710 window: the toolbar's 30 above the
// viewport, the main panel at 2 in the content.
constexpr int kViewportTop = 30;
constexpr int kFieldArgb = 0xff202228; // a placeholder's field

juce::Image storePicture (int id)
{
    return test_support::shownStoreImage (id);
}

/** The n-th embedded picture the build painted under `name` (in the
    artwork's order: "ui-<index>-<name>.png"); invalid when there is none. */
juce::Image uiPicture (const juce::String& name, int n = 0)
{
    auto files = juce::File (QMX_ARTWORK_DIR).getChildFile ("pictures")
                     .findChildFiles (juce::File::findFiles, false, "ui-*-" + name + ".png");
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b) {
        return a.getFileName().fromFirstOccurrenceOf ("-", false, false).getIntValue()
               < b.getFileName().fromFirstOccurrenceOf ("-", false, false).getIntValue();
    });
    return n < files.size() ? juce::ImageFileFormat::loadFrom (files[n]) : juce::Image();
}

int distance (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()) });
}

/** The snapshot kept under the build's screenshots with the host's steps. */
juce::Image snapshotWith (const char* name, const juce::StringArray& steps, juce::String& failure)
{
    const auto png = juce::File (QMX_SCREENSHOT_DIR).getChildFile (juce::String (name) + ".png");
    png.getParentDirectory().createDirectory();
    png.deleteFile();
    juce::StringArray args { QMX_VST_PATH, "--editor-snapshot", png.getFullPathName() };
    if (! steps.contains ("--settle"))
        args.addArray ({ "--settle", "400" });
    args.addArray (steps);
    failure = runHostTool (args);
    return juce::ImageFileFormat::loadFrom (png);
}

/** The window's pixels at points of a picture drawn with its top-left at origin. */
void expectPictureAt (const juce::Image& shot, const juce::Image& picture, juce::Point<int> origin,
                      std::initializer_list<juce::Point<int>> points)
{
    ASSERT_TRUE (picture.isValid());
    for (const auto p : points)
        EXPECT_LE (distance (shot.getPixelAt (origin.x + p.x, origin.y + p.y), picture.getPixelAt (p.x, p.y)), 3)
            << "picture point " << p.toString() << " at " << (origin + p).toString();
}

class EditorDrawerSnapshot : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (! rawvst::HostWindow::displayAvailable())
            GTEST_SKIP() << "no X display";
        ASSERT_TRUE (test_support::installDefaultPictures (temp.settings()));
    }
    TempSettings temp;
};
} // namespace

// Both drawers closed: the main panel's picture at (11, 8) of the panel at
// y 2, the arrows on its corners (the sequencer pair inverted), the LCD's
// window through the screen, black below the panel.
TEST_F (EditorDrawerSnapshot, BothDrawersClosedShowTheMainPanelAtItsPlace)
{
    juce::String failure;
    const auto shot = snapshotWith ("editor-drawers-closed", {}, failure);
    ASSERT_EQ (failure, "");
    ASSERT_TRUE (shot.isValid());
    const int top = kViewportTop + 2;
    expectPictureAt (shot, storePicture (1), { 11, top + 8 }, { { 4, 192 }, { 859, 112 } });
    expectPictureAt (shot, storePicture (5), { 20, top + 10 }, { { 16, 16 }, { 8, 24 } });
    expectPictureAt (shot, storePicture (6), { 847, top + 613 }, { { 16, 16 }, { 8, 24 } });
    // The LCD screen draws only its text: the panel's window shows at its edge.
    expectPictureAt (shot, storePicture (1), { 11, top + 8 }, { { 370 - 11, 200 - 8 } });
    EXPECT_EQ (shot.getPixelAt (450, top + 665 + 6), juce::Colours::black) << "below the main panel";
}

// The sequencer drawer out: its frame's picture at (11, 10) at the top of
// the content, the sequencer page's toolbar at (81, 46) in it with its
// background and the page buttons (page 1 lit, page 2 dimmed: the pattern
// is 16 steps long), the main panel moved down to 490.
TEST_F (EditorDrawerSnapshot, TheSequencerDrawerOpensAboveTheMainPanel)
{
    juce::String failure;
    const auto shot = snapshotWith ("editor-sequencer-drawer", { "--report", "3247=1", "--settle", "1600" }, failure);
    ASSERT_EQ (failure, "");
    ASSERT_TRUE (shot.isValid());
    expectPictureAt (shot, storePicture (7), { 11, kViewportTop + 10 }, { { 20, 15 }, { 400, 5 }, { 860, 460 } });
    const juce::Point<int> toolbar (81, kViewportTop + 46);
    expectPictureAt (shot, uiPicture ("seq-toolbar"), toolbar, { { 300, 41 }, { 600, 20 }, { 730, 40 } });
    expectPictureAt (shot, uiPicture ("seq-page", 3), toolbar + juce::Point<int> (426, 0), { { 5, 8 }, { 30, 28 } });
    expectPictureAt (shot, uiPicture ("seq-page", 4 + 2), toolbar + juce::Point<int> (461, 0), { { 5, 8 }, { 30, 28 } });
    expectPictureAt (shot, storePicture (1), { 11, kViewportTop + 490 + 8 }, { { 4, 152 } });
    SCOPED_TRACE ("the inverted pair, lit");
    expectPictureAt (shot, storePicture (6), { 20, kViewportTop + 490 + 10 }, { { 16, 16 } });
}

// The main panel's upper left arrow clicked through the X server: the
// sequencer drawer slides out above the main panel.
TEST_F (EditorDrawerSnapshot, AClickOnTheSequencerArrowOpensTheDrawer)
{
    juce::String failure;
    const auto shot = snapshotWith ("editor-sequencer-arrow", { "--click", "36,58", "--settle", "1600" }, failure);
    ASSERT_EQ (failure, "");
    ASSERT_TRUE (shot.isValid());
    expectPictureAt (shot, storePicture (7), { 11, kViewportTop + 10 }, { { 20, 15 }, { 400, 5 }, { 860, 460 } });
    expectPictureAt (shot, storePicture (1), { 11, kViewportTop + 490 + 8 }, { { 4, 152 } });
}

// The screen drawer out on each of its pages (view requests 4 to 7), the
// window scrolled to its bottom: the frame's second picture (the first
// comes once a tab picks the studio), the tab of the page lit, the
// drum-range toggles only with the studio (drums 1-8 lit on the instrument
// edit page), the instrument edit view only there, the mixer's strips on
// the mixer page.
class EditorScreenPageSnapshot : public EditorDrawerSnapshot, public ::testing::WithParamInterface<int>
{
};

TEST_P (EditorScreenPageSnapshot, TheScreenDrawerShowsItsPage)
{
    const int page = GetParam();
    juce::String failure;
    const auto shot = snapshotWith (("editor-screen-drawer-page" + juce::String (page)).toRawUTF8(),
                                    { "--report", "3247=" + juce::String (4 + page), "--settle", "1600" }, failure);
    ASSERT_EQ (failure, "");
    ASSERT_TRUE (shot.isValid());
    // Content 1178 high in the 680 of the viewport: scrolled by 498, the
    // frame at 647 in the content is at 149 in the view.
    const int frameTop = kViewportTop + 647 - 498;
    const bool studio = page == 0 || page == 3;
    const auto frame = storePicture (9);
    expectPictureAt (shot, frame, { 11, frameTop }, { { 29, 20 }, { 849, 100 }, { 389, 480 } });

    const juce::Point<int> panel { 70, frameTop + 50 };
    const int lit = studio ? 0 : page == 1 ? 1 : 2;
    const int onPictures[] = { 72, 52, 47 }, offPictures[] = { 75, 55, 50 };
    for (int tab = 0; tab < 3; ++tab)
    {
        SCOPED_TRACE ("tab " + juce::String (tab));
        expectPictureAt (shot, storePicture (tab == lit ? onPictures[tab] : offPictures[tab]),
                         panel + juce::Point<int> (72 * tab, 384), { { 4, 4 }, { 64, 28 } });
    }
    const int toggleOff[] = { 35, 40, 45 };
    for (int toggle = 0; toggle < 3; ++toggle)
    {
        SCOPED_TRACE ("toggle " + juce::String (toggle));
        const auto at = panel + juce::Point<int> (546 + 72 * toggle, 384);
        if (studio)
            expectPictureAt (shot, storePicture (page == 0 && toggle == 0 ? 32 : toggleOff[toggle]), at,
                             { { 4, 4 }, { 64, 28 } });
        else
            expectPictureAt (shot, frame, { 11, frameTop },
                             { at + juce::Point<int> (4 - 11, 4 - frameTop), at + juce::Point<int> (64 - 11, 28 - frameTop) });
    }
    if (page == 1)
    {
        // The mixer's separator between the first two strips, its first strip's picture 14 below its top.
        EXPECT_EQ (shot.getPixelAt (panel.x + 6 + 41, panel.y + 2 + 5).getARGB(), 0xffbfdfffu) << "the mixer's separator";
        EXPECT_NE (shot.getPixelAt (panel.x + 6 + 5 + 20, panel.y + 2 + 300).getARGB(), (juce::uint32) kFieldArgb)
            << "the first strip";
        return;
    }
    // The studio overview (page 3) shows the stage picture B from its (5, 6)
    // over the page at (6, 2); the edit page (0) the instrument edit view
    // at (191, 4) instead.
    const auto stage = storePicture (11);
    const juce::Point<int> page0 { panel.x + 6 - 5, panel.y + 2 - 6 };
    if (page == 3)
        expectPictureAt (shot, stage, page0, { { 5 + 300, 6 + 150 }, { 5 + 100, 6 + 300 } });
    else
        EXPECT_GT (distance (shot.getPixelAt (panel.x + 6 + 300, panel.y + 2 + 150), stage.getPixelAt (5 + 300, 6 + 150)), 3)
            << "the instrument edit view over the page";
}

INSTANTIATE_TEST_SUITE_P (Pages, EditorScreenPageSnapshot, ::testing::Values (0, 1, 2, 3));

// Clicks through the X server on the open screen drawer's tabs: the mixer
// tab shows the mixer page, the studio tab the studio page with its
// toggles and the frame's first picture.
TEST_F (EditorDrawerSnapshot, ClicksOnTheTabsSwitchThePages)
{
    const int frameTop = kViewportTop + 647 - 498;
    const juce::Point<int> panel { 70, frameTop + 50 };
    auto tabPoint = [&panel] (int tab) {
        const auto p = panel + juce::Point<int> (72 * tab + 35, 384 + 16);
        return juce::String (p.x) + "," + juce::String (p.y);
    };
    const struct { const char* name; int request; int tab; int frame; int onPicture; int offPicture; } cases[] = {
        { "editor-click-mixer-tab", 7, 1, 9, 52, 75 },
        { "editor-click-studio-tab", 6, 0, 8, 72, 50 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::String failure;
        // Each step settles past the drawer's second of movement.
        const auto shot = snapshotWith (c.name, { "--settle", "1300", "--report", "3247=" + juce::String (c.request),
                                                  "--click", tabPoint (c.tab) },
                                        failure);
        ASSERT_EQ (failure, "");
        ASSERT_TRUE (shot.isValid());
        const auto frame = storePicture (c.frame);
        expectPictureAt (shot, frame, { 11, frameTop }, { { 29, 20 }, { 849, 100 }, { 389, 480 } });
        expectPictureAt (shot, storePicture (c.onPicture), panel + juce::Point<int> (72 * c.tab, 384), { { 4, 4 } });
        const int otherTab = c.tab == 0 ? 2 : 0;
        expectPictureAt (shot, storePicture (c.offPicture), panel + juce::Point<int> (72 * otherTab, 384), { { 4, 4 } });
        const auto toggle = panel + juce::Point<int> (546 + 4, 384 + 4);
        if (c.tab == 0)
            expectPictureAt (shot, storePicture (35), toggle - juce::Point<int> (4, 4), { { 4, 4 } });
        else
            expectPictureAt (shot, frame, { 11, frameTop }, { toggle - juce::Point<int> (11, frameTop) });
    }
}

// "?" clicked: caption mode, the text of "?" white and the panel's picture
// the captions one; the logo moved out of the live pad's corner.
TEST_F (EditorDrawerSnapshot, AClickOnTheInfoButtonSwitchesTheCaptions)
{
    juce::String failure;
    const int top = kViewportTop + 2;
    const auto shot = snapshotWith ("editor-click-info", { "--click", "35," + juce::String (top + 50) }, failure);
    ASSERT_EQ (failure, "");
    ASSERT_TRUE (shot.isValid());
    int white = 0;
    for (int y = top + 40; y < top + 60; ++y)
        for (int x = 25; x < 45; ++x)
            white += distance (shot.getPixelAt (x, y), juce::Colours::white) < 30 ? 1 : 0;
    EXPECT_GT (white, 5) << "the lit \"?\"";
    // (289, 254) of the picture is the live pad's corner below its list,
    // under the logo outside caption mode: the picture shows there now.
    expectPictureAt (shot, storePicture (2), { 11, top + 8 }, { { 4, 192 }, { 859, 112 }, { 289, 254 } });
}

// No library anywhere (the environment names none; the settings folder
// holds no path and no default folder): the window opens with the reason
// on a plate over its middle, framed, with "Locate" and "Cancel"; "Cancel"
// clicked through the X server takes it away and the main panel shows
// again. The editor asks no dialog of its own while it opens.
TEST_F (EditorDrawerSnapshot, WithoutALibraryTheWindowSaysSoUntilCancelIsClicked)
{
    ::unsetenv ("QMX_LIBRARY_DIR");
    // The plate's 560 x 170 in the middle of the 920 x 710 window; its
    // buttons 96 x 26 at its bottom right, 16 inside it.
    const juce::Rectangle<int> plate { 180, 270, 560, 170 };
    const juce::Point<int> cancel { plate.getRight() - 16 - 48, plate.getBottom() - 16 - 13 };
    const juce::Point<int> framePoint { plate.getX(), plate.getCentreY() };
    const juce::Point<int> platePoint { plate.getX() + 6, plate.getBottom() - 6 };
    constexpr juce::uint32 kFrameArgb = 0xffc8463c, kPlateArgb = 0xff1b1d23;

    juce::String failure;
    const auto shot = snapshotWith ("editor-library-missing", {}, failure);
    ASSERT_EQ (failure, "");
    ASSERT_TRUE (shot.isValid());
    EXPECT_EQ (shot.getPixelAt (framePoint.x, framePoint.y).getARGB(), kFrameArgb);
    EXPECT_EQ (shot.getPixelAt (platePoint.x, platePoint.y).getARGB(), kPlateArgb);
    int lit = 0;
    for (int y = plate.getY() + 16; y < plate.getY() + 100; ++y)
        for (int x = plate.getX() + 16; x < plate.getRight() - 16; ++x)
            lit += shot.getPixelAt (x, y).getBrightness() > 0.6f ? 1 : 0;
    EXPECT_GT (lit, 200) << "the title and the reason are written on the plate";
    // The buttons stand out from the plate.
    EXPECT_GT (distance (shot.getPixelAt (cancel.x, cancel.y - 8), juce::Colour (kPlateArgb)), 20);

    const auto after = snapshotWith ("editor-library-cancelled",
                                     { "--click", juce::String (cancel.x) + "," + juce::String (cancel.y) }, failure);
    ASSERT_EQ (failure, "");
    ASSERT_TRUE (after.isValid());
    EXPECT_NE (after.getPixelAt (framePoint.x, framePoint.y).getARGB(), kFrameArgb);
    EXPECT_NE (after.getPixelAt (platePoint.x, platePoint.y).getARGB(), kPlateArgb);
    expectPictureAt (after, storePicture (1), { 11, kViewportTop + 2 + 8 }, { { 4, 192 }, { 859, 112 } });
}
