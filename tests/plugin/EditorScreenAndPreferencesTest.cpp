// The main panel's LCD screen and about panel and the preferences page
// through the built .so, as a user gets them: the raw host opens the test
// build's steps project, opens the editor in its window on the private X
// server, clicks and drags there through the X server's test extension,
// and checks the window's pixels, the engine's values and what the next
// instance reads.

#include "support/RawHostEditorFixture.h"
#include "support/StorePictures.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kViewRequest = 3247;
constexpr float kPreferencesPage = 3.0f;
constexpr int kShuffle = 2;
constexpr int kSwitchInstantly = 2408;
/** Test builds: 'QMXn' reports a value as the engine does. */
constexpr int kReport = test_support::rawHostFourCc ("QMXn");

/** The main panel at (0, 32) of the window: the toolbar's 30 above the
    content, the panel at 2 in it. */
constexpr int kPanelX = 0, kPanelY = 32;
struct Box
{
    int x, y, w, h;
    int centreX() const { return kPanelX + x + w / 2; }
    int centreY() const { return kPanelY + y + h / 2; }
};
constexpr Box kLogo { 288, 215, 302, 82 };
constexpr Box kScreen { 363, 194, 170, 41 };
constexpr Box kShuffleEncoder { 721, 42, 47, 47 };
/** The about picture (542 x 360) centred on the 890 x 665 panel. */
constexpr int kAboutX = kPanelX + (890 - 542) / 2, kAboutY = kPanelY + (665 - 360) / 2;

/** The preferences list at (4, 6) of the sequencer drawer's page, which
    stands at (70, 39) of the open drawer at the content's top: the first
    section's rows below its 27-pixel header, 27 each. */
constexpr int kListX = 70 + 4, kListY = 30 + 39 + 6;
constexpr int rowCentreY (int row) { return kListY + 27 + 27 * row + 13; }
/** The on/off button of a row: the row's content from x 256. */
constexpr int kButtonX = kListX + 256 + 40;

int distance (uint32_t a, uint32_t b)
{
    int most = 0;
    for (int shift : { 0, 8, 16 })
        most = std::max (most, std::abs ((int) ((a >> shift) & 0xffu) - (int) ((b >> shift) & 0xffu)));
    return most;
}

/** Pixels bright enough to be the screen's white text. */
int brightPixels (const rawvst::HostWindow::Pixels& shot, int fromY, int toY)
{
    int n = 0;
    for (int y = fromY; y < toY; ++y)
        for (int x = 0; x < shot.width; ++x)
            if (const auto c = shot.at (x, y); ((c >> 16) & 0xffu) > 170 && ((c >> 8) & 0xffu) > 170 && (c & 0xffu) > 170)
                ++n;
    return n;
}

int differingPixels (const rawvst::HostWindow::Pixels& a, const rawvst::HostWindow::Pixels& b)
{
    int n = 0;
    for (int y = 0; y < std::min (a.height, b.height); ++y)
        for (int x = 0; x < std::min (a.width, b.width); ++x)
            if (distance (a.at (x, y), b.at (x, y)) > 24)
                ++n;
    return n;
}

class EditorScreenAndPreferences : public test_support::RawHostEditor
{
protected:
    /** Whether the about picture shows at two of its quiet corners. */
    bool showsAboutPicture()
    {
        const auto picture = test_support::storePicture (17);
        EXPECT_EQ (picture.width, 542);
        if (picture.width != 542 || picture.height != 360)
            return false;
        const auto shot = window->grab (kAboutX, kAboutY, 542, 360);
        for (const auto& [x, y] : { std::pair { 5, 350 }, std::pair { 530, 20 }, std::pair { 520, 200 } })
            if (distance (shot.at (x, y), picture.at (x, y)) > 3)
                return false;
        return true;
    }
};
} // namespace

// The logo opens the about panel over the main panel, its picture centred
// with the product line written in white; a click on it closes it again.
TEST_F (EditorScreenAndPreferences, TheLogoOpensTheAboutPanelAndAClickOnItClosesIt)
{
    openEditor();
    ASSERT_FALSE (showsAboutPicture());
    ASSERT_TRUE (window->click (kLogo.centreX(), kLogo.centreY()));
    idle (400);
    EXPECT_TRUE (showsAboutPicture());
    const auto line = window->grab (kAboutX + 10, kAboutY + 50, 300, 50);
    EXPECT_GT (brightPixels (line, 0, line.height), 100) << "the product line";

    ASSERT_TRUE (window->click (kAboutX + 100, kAboutY + 300));
    idle (400);
    EXPECT_FALSE (showsAboutPicture());
}

// The screen starts with one line; a drag on the shuffle encoder reaches
// the engine, and the screen then shows the parameter's name and, on the
// second line, its value, as the controller's display does.
TEST_F (EditorScreenAndPreferences, TheScreenShowsWhatATurnedEncoderChanges)
{
    openEditor();
    const auto before = window->grab (kPanelX + kScreen.x, kPanelY + kScreen.y, kScreen.w, kScreen.h);
    EXPECT_GT (brightPixels (before, 2, 22), 20) << "the first line's text";
    EXPECT_EQ (brightPixels (before, 23, kScreen.h), 0) << "no second line yet";

    const float shuffle = read (kShuffle);
    ASSERT_TRUE (window->drag (kShuffleEncoder.centreX(), kShuffleEncoder.centreY(), 0, -30));
    idle (800);
    EXPECT_GT (read (kShuffle), shuffle + 0.01f) << "the engine took the turn";
    const auto after = window->grab (kPanelX + kScreen.x, kPanelY + kScreen.y, kScreen.w, kScreen.h);
    EXPECT_GT (brightPixels (after, 23, kScreen.h), 20) << "the value on the second line";
    EXPECT_GT (differingPixels (before, after), 20) << "the first line changed too";
}

// On the preferences page a click on "Switch pattern instantaneously"
// turns it on: the engine's value is 1, the row shows it, and the next
// instance reads it from the preferences it kept.
TEST_F (EditorScreenAndPreferences, APreferenceChangedOnThePageIsReadByTheNextInstance)
{
    ASSERT_EQ (read (kSwitchInstantly), 0.0f);
    openEditor();
    ASSERT_EQ (instance->vendorSpecific (kReport, kViewRequest, nullptr, kPreferencesPage), 1);
    idle (1600);
    const auto off = window->grab (kListX + 256, rowCentreY (1) - 13, 456, 27);
    ASSERT_TRUE (window->click (kButtonX, rowCentreY (1)));
    idle (400);
    EXPECT_EQ (read (kSwitchInstantly), 1.0f);
    const auto on = window->grab (kListX + 256, rowCentreY (1) - 13, 456, 27);
    EXPECT_GT (differingPixels (off, on), 20) << "the row shows the change";

    instance->closeEditor();
    window.reset();
    instance.reset();
    rawvst::Transport stopped;
    stopped.playing = false;
    instance = test_support::openRawHost (library, "steps", kRate, kBlock, stopped);
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (read (kSwitchInstantly), 1.0f) << "kept for the next instance";
}
