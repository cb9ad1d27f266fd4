// The look-and-feels on a real display: widgets shown in windows, read back
// from the X server, kept as PNGs (QMX_SCREENSHOT_DIR) and checked at known
// pixels.

#include "gui/toolkit/QMXColours.h"
#include "gui/toolkit/QMXLookAndFeel.h"

#include <gtest/gtest.h>

#include "gui/support/Screenshot.h"

#include <functional>

using namespace KORVANE_TAVIK_LOWBREL;
using test_support::keepScreenshot;
using test_support::near;
using test_support::screenshot;

namespace
{
// Creates the two look-and-feels for each test and deletes them afterwards. Widgets only refer to
// a look-and-feel, so each test takes it off its widget before TearDown runs.
class LookAndFeelOnScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        main = QMXLookAndFeel::createInstance();
        dialog = QMXDialogLookAndFeel::createInstance();
    }
    void TearDown() override
    {
        QMXLookAndFeel::deleteInstance();
        QMXDialogLookAndFeel::deleteInstance();
    }

    QMXLookAndFeel* main = nullptr;
    QMXDialogLookAndFeel* dialog = nullptr;
};

/** A window body of one colour that holds the widget under test. */
struct Backdrop : juce::Component
{
    // Expected values are blended over this same colour, so a test that changes it must also
    // change the colour it compares with.
    juce::Colour colour = juce::Colours::magenta;
    // Optional extra painting, for looks that are drawn by a direct call instead of through a
    // widget. It runs while the screenshot is taken, so whatever it captures must live until then.
    std::function<void (juce::Graphics&)> draw;
    void paint (juce::Graphics& g) override
    {
        // The fill comes first, so translucent drawing blends with a known colour. It also covers
        // the whole area, which a component marked opaque has to do.
        g.fillAll (colour);
        if (draw)
            draw (g);
    }
};

juce::Image shoot (Backdrop& backdrop, const char* name)
{
    // Opaque means the window has no see-through parts, so what lies behind it on the display
    // cannot leak into the pixels.
    backdrop.setOpaque (true);
    auto shot = screenshot (backdrop);
    // The picture is kept before any check runs, so a failing test still leaves its image to look
    // at.
    keepScreenshot (shot, name);
    return shot;
}

/** The picture's pixel over the backdrop colour. */
juce::Colour over (const juce::Image& picture, int x, int y, juce::Colour backdrop)
{
    // Where the picture is transparent this gives the plain backdrop, and where it is partly so a
    // mix, the same blend the screen is expected to show.
    return backdrop.overlaidWith (picture.getPixelAt (x, y));
}
} // namespace

TEST_F (LookAndFeelOnScreen, ScrollBarShowsItsArrowAndThumbPictures)
{
    Backdrop backdrop;
    backdrop.setSize (40, 300);
    juce::ScrollBar bar (true);
    bar.setLookAndFeel (main);
    bar.setRangeLimits (0.0, 100.0);
    // The range starts at 0 and is 10 long, so the thumb rests at the top of its travel.
    bar.setCurrentRange (0.0, 10.0);
    // The bar takes 18 of the 40 columns; the rest stays backdrop and shows that the bar paints
    // nothing outside itself.
    bar.setBounds (0, 0, 18, 300);
    backdrop.addAndMakeVisible (bar);
    const auto shot = shoot (backdrop, "scroll-bar");
    ASSERT_TRUE (shot.isValid());
    const auto up = getEmbeddedImage (EmbeddedPicture::mainScrollUpNormal);
    const auto down = getEmbeddedImage (EmbeddedPicture::mainScrollDownNormal);
    EXPECT_TRUE (near (shot.getPixelAt (9, 7), over (up, 9, 7, juce::Colours::magenta)));
    // The arrow buttons are 14 pixels high, so the lower one starts at 300 - 14 = 286 and row 293
    // is row 7 of its picture.
    EXPECT_TRUE (near (shot.getPixelAt (9, 293), over (down, 9, 7, juce::Colours::magenta)));
    // Right of the bar the backdrop shows.
    EXPECT_TRUE (near (shot.getPixelAt (30, 150), juce::Colours::magenta));
    // The widget drops its reference here because the fixture deletes the look-and-feel next, and
    // JUCE wants none in use at that point.
    bar.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeelOnScreen, TickAndTreeBoxesShowTheirPictures)
{
    Backdrop backdrop;
    backdrop.setSize (200, 60);
    juce::ToggleButton tick ("Loop");
    tick.setLookAndFeel (main);
    tick.setToggleState (true, juce::dontSendNotification);
    tick.setBounds (0, 0, 120, 17);
    backdrop.addAndMakeVisible (tick);
    // The tree box is drawn by a direct call at (150, 30), so no tree view is needed. With these
    // flags the plus picture is expected.
    backdrop.draw = [this] (juce::Graphics& g) { main->drawPlusMinusBox (g, 150, 30, 17, 17, true, false); };
    const auto shot = shoot (backdrop, "tick-and-tree-boxes");
    ASSERT_TRUE (shot.isValid());
    const auto ticked = getEmbeddedImage (EmbeddedPicture::tickBoxTicked);
    const auto plus = getEmbeddedImage (EmbeddedPicture::treePlus);
    // Three points on the diagonal catch a picture that is shifted or scaled, which a single point
    // could miss. For 8 they are (8, 8) in the tick box and (158, 38) in the tree box.
    for (int p : { 4, 8, 12 })
    {
        EXPECT_TRUE (near (shot.getPixelAt (p, p), over (ticked, p, p, juce::Colours::magenta))) << p;
        EXPECT_TRUE (near (shot.getPixelAt (150 + p, 30 + p), over (plus, p, p, juce::Colours::magenta))) << p;
    }
    tick.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeelOnScreen, PropertyPanelShowsHeaderAndRowPictures)
{
    Backdrop backdrop;
    backdrop.setSize (715, 120);
    juce::PropertyPanel panel;
    panel.setLookAndFeel (main);
    // The panel takes ownership of the rows in addSection. This array only keeps their addresses,
    // which stay valid while the panel lives.
    juce::Array<juce::PropertyComponent*> rows;
    struct Row : juce::PropertyComponent
    {
        // The preferred height of 30 is what selects the row picture checked below; another height
        // would take the general one.
        Row() : juce::PropertyComponent ("Tempo", 30) {}
        void refresh() override {}
    };
    rows.add (new Row());
    panel.addSection ("Sync", rows);
    panel.setBounds (0, 0, 715, 120);
    backdrop.addAndMakeVisible (panel);
    const auto shot = shoot (backdrop, "property-panel");
    ASSERT_TRUE (shot.isValid());
    const auto header = getEmbeddedImage (EmbeddedPicture::propertySectionHeader);
    const auto row30 = getEmbeddedImage (EmbeddedPicture::propertyRow30);
    // The section took the header height of the look it had when it was made.
    const int headerHeight = rows[0]->getY();
    EXPECT_TRUE (near (shot.getPixelAt (600, 5), over (header, 600, 5, juce::Colours::magenta)));
    // Screen row headerHeight + 20 is row 20 of the row picture: under a header of 22 pixels it
    // would be screen row 42.
    EXPECT_TRUE (near (shot.getPixelAt (600, headerHeight + 20), over (row30, 600, 20, juce::Colours::magenta)));
    panel.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeelOnScreen, PopupMenuPanelIsTranslucentWithRoundCorners)
{
    Backdrop backdrop;
    backdrop.setSize (160, 60);
    // The background has to go first: the highlighted item is translucent and its expected colour
    // includes the panel below it.
    backdrop.draw = [this] (juce::Graphics& g) {
        main->drawPopupMenuBackground (g, 160, 60);
        // The flags after the area are separator, active, highlighted, ticked and submenu, so this
        // is an active, highlighted item.
        main->drawPopupMenuItem (g, { 0, 0, 160, 20 }, false, true, true, false, false, "Copy", {}, nullptr, nullptr);
    };
    const auto shot = shoot (backdrop, "popup-menu");
    ASSERT_TRUE (shot.isValid());
    // Magenta under white at 0.75 comes to about (255, 191, 255).
    const auto panel = juce::Colours::magenta.overlaidWith (juce::Colours::white.withAlpha (0.75f));
    // The corner is cut away by the rounding, but smoothing may leave a trace of the panel there,
    // hence the wide tolerance of 40.
    EXPECT_TRUE (near (shot.getPixelAt (0, 0), juce::Colours::magenta, 40));
    // Row 45 lies below the 20-pixel item, so only the panel is over the backdrop here.
    EXPECT_TRUE (near (shot.getPixelAt (80, 45), panel));
    // The highlighted item: navy at 0.9 over the panel, rounded.
    EXPECT_TRUE (near (shot.getPixelAt (150, 10), panel.overlaidWith (juce::Colour (15, 29, 42).withAlpha (0.9f))));
}

TEST_F (LookAndFeelOnScreen, ComboBoxIsABareArrow)
{
    Backdrop backdrop;
    backdrop.colour = juce::Colours::black;
    backdrop.setSize (100, 20);
    juce::ComboBox box;
    box.setLookAndFeel (main);
    box.setBounds (0, 0, 80, 20);
    backdrop.addAndMakeVisible (box);
    const auto shot = shoot (backdrop, "combo-box");
    ASSERT_TRUE (shot.isValid());
    // The arrow starts at the label's right edge, 70, row 7: its top row is 8 wide.
    EXPECT_TRUE (near (shot.getPixelAt (74, 8), QMXColours::colourBlue, 30));
    // The box has no text, so its label area must show the bare backdrop.
    EXPECT_TRUE (near (shot.getPixelAt (30, 10), juce::Colours::black));
    box.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeelOnScreen, TabsAndListRowsFillInTheMainColours)
{
    Backdrop backdrop;
    backdrop.colour = juce::Colours::white;
    backdrop.setSize (300, 80);
    // The bar is not put on the backdrop; it is only handed to the drawing calls, which need a tab
    // bar to draw for.
    KWTabBar bar;
    bar.setSize (300, 30);
    backdrop.draw = [this, &bar] (juce::Graphics& g) {
        const auto back = main->createTabPath (0.0f, 0.0f, 100.0f, 20.0f, 8.0f, false, bar);
        main->drawTab (g, back, "Song", 0, 0, 100, 20, true, false, bar);
        const auto front = main->createTabPath (100.0f, 0.0f, 100.0f, 20.0f, 8.0f, false, bar);
        main->drawFrontTab (g, front, front, "Mixer", 100, 0, 100, 20, true, bar);
        // The origin moves for everything drawn after it, so the list row comes last and covers
        // rows 40 to 59.
        g.setOrigin ({ 0, 40 });
        main->drawListRow ("Kit", 0, g, 300, 20, true, true, false);
    };
    const auto shot = shoot (backdrop, "tabs-and-list-rows");
    ASSERT_TRUE (shot.isValid());
    // The back tab takes the primary colour, the front tab the secondary one and the selected row
    // the text colour. The tab points are near the top edge, above the names; the front tab starts
    // at 100, so column 190 is its column 90.
    EXPECT_TRUE (near (shot.getPixelAt (50, 3), juce::Colour (30, 30, 29)));
    EXPECT_TRUE (near (shot.getPixelAt (190, 3), juce::Colour (189, 191, 192)));
    EXPECT_TRUE (near (shot.getPixelAt (290, 50), QMXColours::colourBlue));
}

TEST_F (LookAndFeelOnScreen, DialogButtonsShowTheirSkinAtItsHeight)
{
    Backdrop backdrop;
    backdrop.setSize (120, 40);
    juce::TextButton button ("Ok");
    button.setLookAndFeel (dialog);
    // The height of 25 is deliberately not the skin's: painting is expected to change it.
    button.setBounds (10, 0, 80, 25);
    backdrop.addAndMakeVisible (button);
    const auto shot = shoot (backdrop, "dialog-button");
    ASSERT_TRUE (shot.isValid());
    // Checked after the screenshot, because it is drawing the button that sets its height to 31.
    EXPECT_EQ (button.getHeight(), 31);
    const auto skin = getEmbeddedImage (EmbeddedPicture::dialogButtonNormal);
    // Row 28 lies below the original 25 pixels, so it shows the skin only if the button really
    // grew. The 10 is the button's own offset.
    EXPECT_TRUE (near (shot.getPixelAt (10 + 3, 28), over (skin, 3, 28, juce::Colours::magenta)));
    button.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeelOnScreen, AlertBoxShowsItsGradientBody)
{
    juce::AlertWindow alert ("Warning", "Are you sure?", juce::MessageBoxIconType::NoIcon);
    alert.setLookAndFeel (dialog);
    alert.addButton ("Ok", 1);
    alert.addButton ("Cancel", 0);
    // A window that is not opaque, shown with the flags of the look-and-feel, lets the translucent
    // body through to the display.
    alert.setOpaque (false);
    const auto shot = screenshot (alert, dialog->getAlertBoxWindowFlags());
    keepScreenshot (shot, "alert-box");
    ASSERT_TRUE (shot.isValid());
    const int w = alert.getWidth(), h = alert.getHeight();
    // A size check before the corner pixels are read, since those are counted back from the far
    // edges.
    ASSERT_GT (w, 40);
    // The gradient runs from grey at the top left to blue at the bottom right.
    const auto late = shot.getPixelAt (w - 8, h - 8);
    const auto early = shot.getPixelAt (8, 8);
    // The two ends are told apart by how far blue exceeds red, because what lies behind the
    // translucent body shifts the exact values. A pure grey would give a difference of 0.
    EXPECT_GT (late.getBlue(), late.getRed() + 40) << late.toDisplayString (false);
    EXPECT_LT (std::abs (early.getBlue() - early.getRed()), 40) << early.toDisplayString (false);
    alert.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeelOnScreen, FileChooserListsOnNavyWithoutANameField)
{
    // Only the unique name is taken from the temporary file; a folder is made under it, so the
    // listing holds nothing but the file written below.
    juce::TemporaryFile folder;
    folder.getFile().createDirectory();
    folder.getFile().getChildFile ("kick.wav").replaceWithText ("x");
    juce::FileBrowserComponent browser (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                                        folder.getFile(), nullptr, nullptr);
    browser.setLookAndFeel (dialog);
    browser.setSize (500, 300);
    const auto shot = screenshot (browser);
    keepScreenshot (shot, "file-chooser");
    ASSERT_TRUE (shot.isValid());
    // The folder has one file, so this point low in the list is expected to show its empty
    // background.
    EXPECT_TRUE (near (shot.getPixelAt (250, 220), QMXColours::colourNavy));
    for (auto* child : browser.getChildren())
    {
        if (auto* editor = dynamic_cast<juce::TextEditor*> (child))
        {
            // The browser still owns its name field, so the look-and-feel hides it by placing it
            // far outside the visible area instead of removing it.
            EXPECT_GE (editor->getX(), 5000);
        }
    }
    browser.setLookAndFeel (nullptr);
    // The folder is not empty, so the temporary file object could not delete it by itself; its
    // contents have to go first.
    folder.getFile().deleteRecursively();
}

TEST_F (LookAndFeelOnScreen, WindowBodyHasATitleTabAndAGradient)
{
    // The last argument keeps the window off the desktop until the screenshot shows it with its
    // own flags.
    juce::DocumentWindow window ("Settings", juce::Colours::black, juce::DocumentWindow::closeButton, false);
    window.setLookAndFeel (dialog);
    // With a native title bar the system would draw the frame, and the look-and-feel's title tab
    // would not appear.
    window.setUsingNativeTitleBar (false);
    window.setSize (300, 200);
    window.setOpaque (false);
    const auto shot = screenshot (window, juce::ComponentPeer::windowIsSemiTransparent);
    keepScreenshot (shot, "window-body");
    ASSERT_TRUE (shot.isValid());
    // The two points lie near the ends of the gradient, not on them, so a difference of 10 is
    // allowed. The upper colour is the one the contrast test takes for the dialog window.
    EXPECT_TRUE (near (shot.getPixelAt (150, 30), juce::Colour (29, 54, 75), 10));
    EXPECT_TRUE (near (shot.getPixelAt (150, 190), juce::Colour (24, 38, 51), 10));
    // Right of the title tab, above its line, the body is not painted.
    EXPECT_FALSE (near (shot.getPixelAt (280, 5), juce::Colour (29, 54, 75), 10));
    window.setLookAndFeel (nullptr);
}
