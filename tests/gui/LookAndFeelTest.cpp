// The look-and-feels drawn into images: palettes, geometry and the alerts
// they give through the dialog seam. Headless: software rendering only.

#include "gui/toolkit/QMXColours.h"
#include "gui/toolkit/QMXLookAndFeel.h"
#include "platform/QMXDialogs.h"

#include <gtest/gtest.h>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
/** Creates the three look-and-feels as a processor would, deletes them after. */
class LookAndFeels : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The main look-and-feel is needed even in tests of the other two, because their fonts
        // resolve to typefaces it holds.
        main = QMXLookAndFeel::createInstance();
        mixer = QMXMixerLookAndFeel::createInstance();
        dialog = QMXDialogLookAndFeel::createInstance();
    }
    void TearDown() override
    {
        QMXLookAndFeel::deleteInstance();
        QMXMixerLookAndFeel::deleteInstance();
        QMXDialogLookAndFeel::deleteInstance();
    }

    QMXLookAndFeel* main = nullptr;
    QMXMixerLookAndFeel* mixer = nullptr;
    QMXDialogLookAndFeel* dialog = nullptr;
};

// The last argument clears the image. The ink helpers below count every pixel with alpha, so
// leftover memory would be taken for drawing.
juce::Image blank (int w, int h) { return juce::Image (juce::Image::ARGB, w, h, true); }

/** The leftmost column holding a pixel that is not transparent, or -1. */
int firstInkColumn (const juce::Image& image)
{
    // Columns are the outer loop, so the first hit is the leftmost one whatever its row. Even a
    // faint smoothed pixel counts as ink.
    for (int x = 0; x < image.getWidth(); ++x)
        for (int y = 0; y < image.getHeight(); ++y)
            if (image.getPixelAt (x, y).getAlpha() > 0)
                return x;
    return -1;
}

// Counts the pixels inside the area that are not fully transparent; their colour and strength do
// not matter.
int inkIn (const juce::Image& image, juce::Rectangle<int> area)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
                ++count;
    return count;
}

// Compares the top left w by h pixels only, so the images may differ in size. Alpha takes part in
// the comparison.
bool samePixels (const juce::Image& a, const juce::Image& b, int w, int h)
{
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

/** The dialogs a test answers: records every alert, returns a set result. */
struct RecordingDialogs : QMXDialogs
{
    // Alerts are stored as copies, in the order they were raised, so a test can look at them after
    // the calls have returned.
    std::vector<Alert> alerts;
    // The result given to the next alert; a test may change it between calls. What it means is set
    // by the alert's own results list.
    int answer = 0;
    int runAlert (const Alert& alert) override
    {
        alerts.push_back (alert);
        return answer;
    }
    bool chooseFolder (const juce::String&, const juce::File&, const juce::String&, juce::File&) override
    {
        // Acts as a cancelled chooser and leaves the folder argument untouched.
        return false;
    }
};
} // namespace

TEST_F (LookAndFeels, EachLookAndFeelAppliesItsPalette)
{
    using namespace QMXColours;
    // The look is held by its base class, so one table can cover all three palettes.
    struct Case { juce::LookAndFeel* look; int id; juce::Colour colour; const char* name; };
    const auto orange = juce::Colour (255, 153, 0);
    // The comparison includes alpha, so a right hue at the wrong strength fails too. The name in
    // each case is what tells the failing row apart.
    for (const auto& c : {
             Case { main, juce::Label::textColourId, juce::Colour (226, 235, 250), "main label" },
             Case { main, juce::ComboBox::buttonColourId, juce::Colour (122, 172, 222), "main combo button" },
             Case { main, juce::TextEditor::backgroundColourId, juce::Colour (30, 30, 29), "main editor" },
             Case { main, juce::TextEditor::highlightColourId, orange.withAlpha (0.4f), "main highlight" },
             Case { main, juce::CaretComponent::caretColourId, orange.withAlpha (0.6f), "main caret" },
             Case { main, juce::PopupMenu::backgroundColourId, juce::Colours::white.withAlpha ((juce::uint8) 0),
                    "main popup" },
             // Navy at 0.9 under a highlighted item (black at 0.5 read 1.7:1).
             Case { main, juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (15, 29, 42).withAlpha (0.9f),
                    "main popup highlight" },
             Case { main, juce::Slider::textBoxTextColourId, orange, "main slider text" },
             Case { main, juce::TooltipWindow::outlineColourId, juce::Colour (189, 191, 192), "main tooltip" },
             Case { mixer, juce::Label::textColourId, juce::Colour (226, 235, 250), "mixer label" },
             Case { dialog, juce::Label::textColourId, orange.withAlpha (0.9f), "dialog label" },
             Case { dialog, juce::ListBox::backgroundColourId, juce::Colour (15, 29, 42), "dialog list" },
             Case { dialog, juce::ListBox::outlineColourId, juce::Colour(), "dialog list outline" },
             Case { dialog, juce::DirectoryContentsDisplayComponent::textColourId,
                    juce::Colour (122, 172, 222).withAlpha (0.85f), "dialog files" },
             Case { dialog, juce::TextButton::textColourOffId, juce::Colour (191, 223, 255).withAlpha (0.85f),
                    "dialog button text" } })
        EXPECT_EQ (c.look->findColour (c.id), c.colour) << c.name;
    // These are plain members and a getter, not colour ids, so they need checks of their own: the
    // tabs and list rows are drawn from them.
    EXPECT_EQ (main->mPrimaryColour, juce::Colour (30, 30, 29));
    EXPECT_EQ (main->mSecondaryColour, juce::Colour (189, 191, 192));
    EXPECT_EQ (main->getTextColour(), juce::Colour (122, 172, 222));
    // Popup windows are not opaque, so their rounded corners show the desktop.
    EXPECT_FALSE (main->findColour (juce::PopupMenu::backgroundColourId).isOpaque());
    EXPECT_EQ (main->getMenuWindowFlags(), 0);
}

TEST_F (LookAndFeels, FontsComeFromTheFontPacks)
{
    EXPECT_FLOAT_EQ (main->getDefaultFont().getHeight(), 11.0f);
    EXPECT_FLOAT_EQ (main->mScreenFont.getHeight(), 17.0f);
    EXPECT_FLOAT_EQ (main->getPopupMenuFont().getHeight(), 13.0f);
    // Stops here if the pack did not load. Without this, two null pointers would compare equal
    // below and the test would pass with no font at all.
    ASSERT_NE (main->mBoldTypeface, nullptr);
    EXPECT_EQ (main->getDefaultFont().getTypefacePtr(), main->mBoldTypeface);
    EXPECT_EQ (main->mScreenFont.getTypefacePtr(), main->mPlainTypeface);
    juce::Font a, b;
    // Both fonts are filled in by reference and both are expected to use the bold face.
    main->getDefaultFonts (a, b);
    EXPECT_EQ (a.getTypefacePtr(), main->mBoldTypeface);
    EXPECT_EQ (b.getTypefacePtr(), main->mBoldTypeface);
    juce::TextButton button ("b");
    // The button height of 31 does not set the text size, which stays at 15.
    EXPECT_FLOAT_EQ (dialog->getTextButtonFont (button, 31).getHeight(), 15.0f);
    // The dialog look-and-feel shares the typeface of the main one instead of loading its own.
    EXPECT_EQ (dialog->getTextButtonFont (button, 31).getTypefacePtr(), main->mBoldTypeface);
    EXPECT_FLOAT_EQ (dialog->getAlertWindowFont().getHeight(), 11.0f);
}

TEST_F (LookAndFeels, EveryFontResolvesToAPackTypefaceWhateverFamilyItNames)
{
    struct Case
    {
        juce::String family;
        int style;
        juce::Typeface* expected;
    };
    // The style decides first between slanted and upright, and bold makes no difference because
    // the bold face already serves plain text. Among upright fonts only the monospaced default
    // family takes the plain typeface.
    const Case cases[] = {
        { juce::Font::getDefaultSansSerifFontName(), juce::Font::plain, main->mBoldTypeface.get() },
        { juce::Font::getDefaultSansSerifFontName(), juce::Font::bold, main->mBoldTypeface.get() },
        { juce::Font::getDefaultSansSerifFontName(), juce::Font::italic, main->mSlantedTypeface.get() },
        { juce::Font::getDefaultSerifFontName(), juce::Font::plain, main->mBoldTypeface.get() },
        { juce::Font::getDefaultMonospacedFontName(), juce::Font::plain, main->mPlainTypeface.get() },
        // System families and the framework's fallback name (empty) too.
        { "DejaVu Sans", juce::Font::plain, main->mBoldTypeface.get() },
        { "Liberation Serif", juce::Font::italic, main->mSlantedTypeface.get() },
        { "", juce::Font::plain, main->mBoldTypeface.get() },
    };
    // All of them must give the same answer: a component asks whichever look-and-feel it was
    // given, and one that did not override the lookup would let system fonts in.
    juce::LookAndFeel* looks[] = { main, mixer, dialog };
    // This one is not among the shared instances, so it is created here and freed at the end of
    // the test.
    auto listBox = std::make_unique<ListBoxLookAndFeel> (true);
    for (const auto& c : cases)
    {
        // Adds the family and style to any failure in this round, since the checks themselves only
        // print pointers.
        SCOPED_TRACE (c.family + " style " + juce::String (c.style));
        const juce::Font font (c.family, 12.0f, c.style);
        for (auto* look : looks)
            EXPECT_EQ (look->getTypefaceForFont (font).get(), c.expected);
        EXPECT_EQ (listBox->getTypefaceForFont (font).get(), c.expected);
    }
    // Drawn with the main look as the default, a font of a system family
    // and the fallback for a glyph the packs lack come from the packs.
    juce::LookAndFeel::setDefaultLookAndFeel (main);
    // Typefaces found earlier are cached by name and style. Without clearing, a face resolved
    // under another default could be returned and main would not be asked.
    juce::Typeface::clearTypefaceCache();
    EXPECT_EQ (juce::Font ("DejaVu Sans", 12.0f, juce::Font::plain).getTypefacePtr().get(), main->mBoldTypeface.get());
    // What the framework looks up for a glyph a typeface lacks.
    const juce::Font fallback (juce::Font::getFallbackFontName(), juce::Font::getFallbackFontStyle(), 10.0f);
    EXPECT_EQ (fallback.getTypefacePtr().get(), main->mBoldTypeface.get());
    // Both are undone for the tests that follow: the default must not outlive main, and the cache
    // must not hand out its typefaces afterwards.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    juce::Typeface::clearTypefaceCache();
}

TEST (ToolkitLookAndFeel, WithoutTheMainLookFontsGetABlankTypefaceNotASystemOne)
{
    // This test uses no fixture because it needs the main look-and-feel to be absent. If another
    // test left it alive, the check stops here instead of testing the wrong case.
    ASSERT_EQ (QMXLookAndFeel::getInstance(), nullptr);
    // A static call, so a typeface can be asked for with no instance at all. It still has to
    // return an object, since text drawing would use it without a further choice.
    const auto face = QMXLookAndFeel::packTypefaceFor (juce::Font ("DejaVu Sans", 12.0f, juce::Font::plain));
    ASSERT_NE (face, nullptr);
    // No glyph: the text stays blank instead of coming from a system file.
    juce::Path outline;
    face->getOutlineForGlyph ('A', outline);
    EXPECT_TRUE (outline.isEmpty());
}

TEST_F (LookAndFeels, ScrollBarMetricsFollowTheirPictures)
{
    juce::ScrollBar bar (true);
    // The main and dialog look-and-feels share these sizes, while the list ones have a shorter
    // minimum thumb of 63 with the same arrows.
    EXPECT_EQ (main->getMinimumScrollbarThumbSize (bar), 142);
    EXPECT_EQ (main->getDefaultScrollbarWidth(), 18);
    EXPECT_EQ (main->getScrollbarButtonSize (bar), 14);
    EXPECT_EQ (dialog->getMinimumScrollbarThumbSize (bar), 142);
    EXPECT_EQ (dialog->getScrollbarButtonSize (bar), 14);
    // The two list look-and-feels are held by the main one, so they are valid only as long as it
    // is.
    for (auto* list : { main->mListBoxLookAndFeelA.get(), main->mListBoxLookAndFeelB.get() })
    {
        ASSERT_NE (list, nullptr);
        EXPECT_EQ (list->getMinimumScrollbarThumbSize (bar), 63);
        EXPECT_EQ (list->getDefaultScrollbarWidth(), 18);
        EXPECT_EQ (list->getScrollbarButtonSize (bar), 14);
    }
}

TEST (ScrollbarPicturesTest, ThumbTopMapsTheThumbsTravelOntoThePictures)
{
    // The thumb at the top of its travel sits below the up arrow.
    EXPECT_EQ (ScrollbarPictures::thumbTop (200, 14, 100, 63), 14);
    // Halfway through (100 - 14 over 100) of a 137-pixel picture travel.
    EXPECT_EQ (ScrollbarPictures::thumbTop (200, 100, 100, 63), 14 + (int) (86.0f / 100.0f * 137.0f));
    // A thumb as long as the track has no travel and no division by zero.
    EXPECT_EQ (ScrollbarPictures::thumbTop (200, 30, 200, 63), 14);
}

TEST_F (LookAndFeels, ListScrollBarDrawsItsThumbPictureWhereThePositionSays)
{
    auto* list = main->mListBoxLookAndFeelA.get();
    juce::ScrollBar bar (true);
    bar.setBounds (0, 0, 18, 200);
    auto image = blank (18, 200);
    {
        // The graphics object lives in its own block, so all drawing is finished before the image
        // is read. The same pattern is used throughout these tests.
        juce::Graphics g (image);
        // The two numbers are the thumb's start and length in pixels, and the flags after them say
        // that the mouse is neither over it nor pressed, which selects the normal picture.
        list->drawScrollbar (g, bar, 0, 0, 18, 200, true, 100, 100, false, false);
    }
    const auto thumb = getEmbeddedImage (EmbeddedPicture::listAThumbNormal);
    // The expected top comes from the same function as the drawing, so this test covers where the
    // picture lands; the arithmetic has its own test above. A 63-pixel picture would start at 131.
    const int top = ScrollbarPictures::thumbTop (200, 100, 100, thumb.getHeight());
    ASSERT_TRUE (thumb.isValid());
    // Where the thumb is opaque the bar shows exactly its pixels; the first
    // and last such rows pin its top.
    int first = -1, last = -1;
    for (int y = 0; y < thumb.getHeight(); ++y)
        if (thumb.getPixelAt (9, y).getAlpha() == 255)
        {
            // The first opaque row is set once and the last moves on with each hit, so after the
            // loop they enclose the opaque part of column 9.
            if (first < 0)
                first = y;
            last = y;
        }
    // With no opaque row both would still be -1, and the comparison below would read outside the
    // picture.
    ASSERT_GE (first, 0);
    // Opaque pixels hide the track beneath them, so exact equality can be asked for. A shift by
    // even one row would compare the edge rows with their neighbours.
    for (int y : { first, (first + last) / 2, last })
        EXPECT_EQ (image.getPixelAt (9, top + y), thumb.getPixelAt (9, y)) << y;
}

TEST_F (LookAndFeels, ListScrollBarLeavesSidewaysArrowsToTheFramework)
{
    auto* list = main->mListBoxLookAndFeelB.get();
    juce::ScrollBar bar (false);
    bar.setBounds (0, 0, 200, 18);
    const auto up = getEmbeddedImage (EmbeddedPicture::listBUpNormal);
    auto picture = blank (18, 14), sideways = blank (18, 14);
    {
        juce::Graphics g (picture);
        // The fifth argument is the direction: 0 points up and 1 points right. All else is equal
        // in the two calls, so a difference in the result comes from the direction alone.
        list->drawScrollbarButton (g, bar, 18, 14, 0, false, false, false);
    }
    {
        juce::Graphics g (sideways);
        list->drawScrollbarButton (g, bar, 18, 14, 1, false, false, false);
    }
    EXPECT_TRUE (samePixels (picture, up, 18, 14));
    // The sideways arrow is only required to be something other than the up picture; its exact
    // shape belongs to the framework.
    EXPECT_FALSE (samePixels (sideways, up, 18, 14));
}

TEST_F (LookAndFeels, OnlyThirtyPixelPropertyRowsTakeTheirOwnBackground)
{
    const auto row30 = getEmbeddedImage (EmbeddedPicture::propertyRow30);
    const auto other = getEmbeddedImage (EmbeddedPicture::propertyRowOther);
    // If the two pictures were the same over this area, the height test below could not tell them
    // apart, so it is checked first.
    ASSERT_FALSE (samePixels (row30, other, 715, 25));
    struct Row : juce::PropertyComponent
    {
        Row() : juce::PropertyComponent ("p") {}
        void refresh() override {}
    } component;
    // The heights on both sides of 30 show that the match is exact, not a threshold.
    for (int height : { 29, 30, 31 })
    {
        // The image is 25 rows high whatever height is passed, so the same part of the pictures is
        // compared in all three rounds.
        auto image = blank (715, 25);
        {
            juce::Graphics g (image);
            main->drawPropertyComponentBackground (g, 715, height, component);
        }
        EXPECT_TRUE (samePixels (image, height == 30 ? row30 : other, 715, 25)) << height;
    }
    // The component has no size here, yet the content area is 456 wide, so it is fixed and not
    // derived from the component. It ends at 256 + 456 = 712.
    EXPECT_EQ (main->getPropertyComponentContentPosition (component), juce::Rectangle<int> (256, 4, 456, 17));
}

TEST_F (LookAndFeels, ComboArrowStandsAtFiveWithoutButtonSpace)
{
    juce::ComboBox box;
    box.setSize (80, 20);
    struct Case { int buttonX; bool onLeft; int expected; };
    // A button position of 0 means no space was set aside, so the arrow goes to 5. With space it
    // stands at the given 70, and with the left property set it is at 5 again although 80 was
    // passed.
    for (const auto& c : { Case { 0, false, 5 }, Case { 70, false, 70 }, Case { 80, true, 5 } })
    {
        // The side is stored as a property on the box, so an ordinary combo box can carry it
        // without a subclass.
        box.getProperties().set (QMXLookAndFeel::arrowOnLeftProperty, c.onLeft);
        auto image = blank (80, 20);
        {
            juce::Graphics g (image);
            // The four numbers after the pressed flag are the button's x, y, width and height;
            // only x changes between the cases.
            main->drawComboBox (g, 80, 20, false, c.buttonX, 0, 10, 20, box);
        }
        EXPECT_EQ (firstInkColumn (image), c.expected) << c.buttonX;
        // Only the arrow: no background, no outline.
        EXPECT_EQ (image.getPixelAt (40, 2).getAlpha(), 0);
    }
    juce::Label label;
    box.getProperties().set (QMXLookAndFeel::arrowOnLeftProperty, true);
    main->positionComboBoxText (box, label);
    // The arrow takes the first 20 columns, which leaves 80 - 20 = 60 for the text, and one row is
    // kept free above and below.
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (20, 1, 60, 18));
    box.getProperties().set (QMXLookAndFeel::arrowOnLeftProperty, false);
    main->positionComboBoxText (box, label);
    // With the arrow on the right the text gets 70 columns and ends where the arrow begins in the
    // second case above.
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (0, 1, 70, 18));
}

TEST_F (LookAndFeels, MixerThumbHangsHalfAboveItsPosition)
{
    juce::Slider slider;
    slider.setBounds (0, 0, 19, 100);
    const auto thumb = getEmbeddedImage (EmbeddedPicture::mixerThumbNormal);
    // The offset of 19 used below is half of this height, so the test stops if the picture changes
    // size.
    ASSERT_EQ (thumb.getHeight(), 38);
    auto image = blank (19, 60);
    {
        juce::Graphics g (image);
        // The thumb is drawn centred on position 0, so its top is at 0 - 38 / 2 = -19. Moving the
        // origin down by 19 brings that half into the image instead of having it clipped.
        g.setOrigin ({ 0, 19 });
        mixer->drawLinearSliderThumb (g, 0, 0, 19, 100, 0.0f, 0.0f, 100.0f, juce::Slider::LinearVertical, slider);
    }
    // Drawn with its top at -19: the picture's first row lands on our row 0.
    EXPECT_TRUE (samePixels (image, thumb, 19, 38));
}

TEST_F (LookAndFeels, DialogButtonsTakeTheSkinHeightAndThreeSlices)
{
    EXPECT_EQ (dialog->getAlertWindowButtonHeight(), 31);
    juce::TextButton button ("Ok");
    button.setSize (80, 25);
    // As high as the skin, not as the button was set, because the drawing call enlarges the
    // button.
    auto image = blank (80, 31);
    {
        juce::Graphics g (image);
        // This call has a side effect besides painting: it resizes the button to the skin's
        // height, which the next check relies on.
        dialog->drawButtonBackground (g, button, juce::Colours::black, false, false);
    }
    EXPECT_EQ (button.getHeight(), 31);
    const auto skin = getEmbeddedImage (EmbeddedPicture::dialogButtonNormal);
    // End slices come from the skin's ends, the middle from its columns 10-11.
    EXPECT_EQ (image.getPixelAt (3, 15), skin.getPixelAt (3, 15));
    EXPECT_EQ (image.getPixelAt (76, 15), skin.getPixelAt (76, 15));
    // Column 40 of the button repeats column 10 of the skin: the middle is stretched, so a wider
    // button gets a longer middle while its ends keep their shape.
    EXPECT_EQ (image.getPixelAt (40, 15), skin.getPixelAt (10, 15));
}

TEST_F (LookAndFeels, FileRowsShowSizeAndTimeFromWidth451)
{
    // The row drawing needs a list component, which in turn needs contents and a thread. The
    // thread is not started and no folder is read; the row's texts are passed in directly.
    juce::TimeSliceThread thread ("files");
    juce::DirectoryContentsList contents (nullptr, thread);
    juce::FileListComponent list (contents);
    struct Case { int width; bool directory; bool columns; };
    // 450 and 451 are the two sides of the limit. The third case has enough width but is a folder,
    // for which no size or time is shown.
    for (const auto& c : { Case { 450, false, false }, Case { 451, false, true }, Case { 451, true, false } })
    {
        auto image = blank (c.width, 20);
        {
            juce::Graphics g (image);
            dialog->drawFileBrowserRow (g, c.width, 20, {}, "a.wav", nullptr, "12 KB", "1 Jan 2026", c.directory,
                                        false, 0, list);
        }
        // The size column starts at seven tenths of the width: 315 for 450, and 315.7 rounded to
        // 316 for 451.
        const int sizeX = juce::roundToInt ((float) c.width * 0.7f);
        // Any ink to the right of that point counts as a column. This works because the name is
        // short enough to stay left of it and the row is not selected, so no highlight fills the
        // width.
        EXPECT_EQ (inkIn (image, { sizeX, 0, c.width - sizeX, 20 }) > 0, c.columns) << c.width;
    }
}

TEST_F (LookAndFeels, AlertsGoThroughTheDialogSeamWithTheirDefaultsAndLook)
{
    RecordingDialogs dialogs;
    // From here alerts go to the recorder, so no window opens and the calls return at once.
    QMXDialogs::install (&dialogs);
    dialogs.answer = 1;
    // Empty button texts ask for the defaults, and a result of 1 counts as Ok.
    EXPECT_TRUE (showOkCancelBox (1, "Warning", "Sure?", {}, {}));
    dialogs.answer = 0;
    EXPECT_FALSE (showOkCancelBox (1, "Warning", "Sure?", "Yes", "No"));
    showMessageBox (2, "Error", "Gone", "Close");
    // The recorder is a local object, so it is removed before it goes out of scope. This comes
    // ahead of the assertion below, which would leave the test early on failure.
    QMXDialogs::install (nullptr);

    // Guards the indexing that follows; with fewer alerts it would read past the end.
    ASSERT_EQ (dialogs.alerts.size(), 3u);
    EXPECT_EQ (dialogs.alerts[0].buttons, juce::StringArray ({ "Ok", "Cancel" }));
    // The results match the buttons by position: Ok gives 1 and Cancel gives 0, which is how the
    // answer becomes true or false.
    EXPECT_EQ (dialogs.alerts[0].results, juce::Array<int> ({ 1, 0 }));
    EXPECT_EQ (dialogs.alerts[1].buttons, juce::StringArray ({ "Yes", "No" }));
    EXPECT_EQ (dialogs.alerts[2].buttons, juce::StringArray ({ "Ok" }));
    EXPECT_EQ (dialogs.alerts[2].iconType, 2);
    for (const auto& alert : dialogs.alerts)
        EXPECT_EQ (alert.lookAndFeel, dialog);
}

TEST (ToolkitLookAndFeel, StateFramesTakeTheirStateColours)
{
    struct Case { int state; juce::Colour colour; };
    // States 1 to 3 have their own colours. Both 0 and 7, on either side of them, fall back to
    // red, so an unknown state is still drawn.
    for (const auto& c : { Case { 1, juce::Colour (255, 255, 0) }, Case { 2, juce::Colour (0, 128, 0) },
                           Case { 3, juce::Colour (0, 0, 255) }, Case { 0, juce::Colour (255, 0, 0) },
                           Case { 7, juce::Colour (255, 0, 0) } })
    {
        auto image = blank (40, 40);
        {
            juce::Graphics g (image);
            drawParameterStateFrame (g, c.state, 0, 0, 40, 40);
        }
        // The outline runs along x = 1 (left edge of the frame at x + 1).
        const auto pixel = image.getPixelAt (1, 20);
        // A smoothed line may cover this column only in part, so a minimum alpha is asked for
        // instead of full opacity.
        EXPECT_GT (pixel.getAlpha(), 64) << c.state;
        // Colours read from a partly transparent pixel can be off slightly through rounding, hence
        // the margin of 2.
        EXPECT_NEAR (pixel.getRed(), c.colour.getRed(), 2) << c.state;
        EXPECT_NEAR (pixel.getGreen(), c.colour.getGreen(), 2) << c.state;
        EXPECT_NEAR (pixel.getBlue(), c.colour.getBlue(), 2) << c.state;
        // The centre must stay empty: the frame goes around a control and must not cover it.
        EXPECT_EQ (image.getPixelAt (20, 20).getAlpha(), 0);
    }
}

TEST (ToolkitLookAndFeel, BottomTabsHaveAFixedDepthAndMirroredTabsPointTheOtherWay)
{
    KWLookAndFeel look;
    KWTabBar bar;
    bar.setSize (200, 30);
    bar.setTabOrientation (KWTabBar::tabsAtBottom);
    // A height of 5 goes in, but the path runs from 10 to 28 and so is 18 deep: at the bottom the
    // given height is not used.
    const auto path = look.createTabPath (10.0f, 2.0f, 60.0f, 5.0f, 8.0f, false, bar);
    EXPECT_FLOAT_EQ (path.getBounds().getY(), 10.0f);
    EXPECT_FLOAT_EQ (path.getBounds().getBottom(), 28.0f);

    bar.setTabOrientation (KWTabBar::tabsAtTop);
    // The same arguments are used before and after mirroring, so only the bar's setting can change
    // the shape.
    const auto up = look.createTabPath (10.0f, 2.0f, 60.0f, 18.0f, 8.0f, false, bar);
    bar.setMirrored (true);
    const auto down = look.createTabPath (10.0f, 2.0f, 60.0f, 18.0f, 8.0f, false, bar);
    // Equal bounds show that mirroring flips the tab in place and does not move it.
    EXPECT_EQ (up.getBounds(), down.getBounds());
    // The narrow side is at the far edge: at the top unmirrored, at the bottom mirrored.
    EXPECT_TRUE (up.contains (14.0f, 17.0f));
    EXPECT_FALSE (up.contains (14.0f, 5.0f));
    EXPECT_TRUE (down.contains (14.0f, 5.0f));
    EXPECT_FALSE (down.contains (14.0f, 17.0f));
}
