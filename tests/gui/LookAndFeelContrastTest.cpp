// Every text the look-and-feels draw against the background they draw it on,
// at 4.5:1 or better; and the fonts they give text, all of them ours.

#include "gui/toolkit/QMXColours.h"
#include "gui/toolkit/QMXEmbeddedArtwork.h"
#include "gui/toolkit/QMXLookAndFeel.h"

#include <gtest/gtest.h>

#include "gui/support/ArtworkChecks.h"

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
/** The mean colour of a picture's opaque pixels inside an area. */
juce::Colour meanOf (EmbeddedPicture which, juce::Rectangle<int> area)
{
    const auto entry = getEmbeddedPicture (which);
    // The picture bytes are decoded afresh here, so the mean comes from the artwork itself and
    // follows it if the artwork changes.
    const auto image = juce::ImageFileFormat::loadFrom (entry.data, (size_t) entry.size);
    double r = 0, g = 0, b = 0, n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            const double a = p.getFloatAlpha();
            // Each channel is weighted by alpha and n sums the same weights, so see-through pixels
            // do not pull the mean towards their hidden colour. A red of 200 at alpha 1 and one of
            // 100 at alpha 0.5 give (200 + 50) / 1.5, which is cut to 166.
            r += p.getRed() * a, g += p.getGreen() * a, b += p.getBlue() * a, n += a;
        }
    // An area with no visible pixel leaves n at 0, and dividing by it must be avoided. Otherwise
    // the result is fully opaque, whatever the alpha of the pixels that went in, so a mean used as
    // a layer hides everything below it.
    return n == 0 ? juce::Colours::transparentBlack
                  : juce::Colour ((juce::uint8) (r / n), (juce::uint8) (g / n), (juce::uint8) (b / n));
}

// Holds both look-and-feels for one test. The pointers are borrowed: the instances belong to their
// classes and go away through deleteInstance.
class LookAndFeelColours : public ::testing::Test
{
protected:
    void SetUp() override
    {
        main = QMXLookAndFeel::createInstance();
        dialog = QMXDialogLookAndFeel::createInstance();
    }
    void TearDown() override
    {
        // The font test makes main the default, so the default is reset before the instance is
        // deleted; otherwise the framework would keep pointing at a dead look-and-feel.
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        QMXLookAndFeel::deleteInstance();
        QMXDialogLookAndFeel::deleteInstance();
    }
    QMXLookAndFeel* main = nullptr;
    QMXDialogLookAndFeel* dialog = nullptr;
};
} // namespace

TEST_F (LookAndFeelColours, EveryTextReadsOnItsBackgroundAtFourAndAHalfToOne)
{
    using namespace QMXColours;
    // The colours are looked up in the live palettes instead of being copied here, so a palette
    // change is measured without touching the table.
    const auto m = [this] (int id) { return main->findColour (id); };
    const auto d = [this] (int id) { return dialog->findColour (id); };
    // What shows behind a see-through window: the worst of a black and a white desktop.
    const juce::Colour desktops[] = { juce::Colours::black, juce::Colours::white };
    const auto popup = juce::Colours::white.withAlpha (0.75f); // both look-and-feels' menu background
    const auto dialogWindow = juce::Colour (29, 54, 75);       // the window body's upper colour
    const auto panel = juce::Colour (58, 60, 63);              // the main panel's graphite
    // The rectangles are x, y, width and height: this one averages columns 27 to 326 and rows 3 to
    // 20 of the header picture. The result stands in for the whole picture, so a local light or
    // dark spot is not tested by itself.
    const auto header = meanOf (EmbeddedPicture::propertySectionHeader, { 27, 3, 300, 18 });
    const auto row = meanOf (EmbeddedPicture::propertyRowOther, { 3, 4, 250, 17 });
    const auto row30 = meanOf (EmbeddedPicture::propertyRow30, { 3, 4, 250, 17 });
    const auto button = meanOf (EmbeddedPicture::dialogButtonNormal, { 10, 6, 60, 18 });

    // Text over the layers below it, the lowest first; the lowest may be see-through.
    struct Pair { const char* what; juce::Colour text; std::vector<juce::Colour> below; };
    // The order inside each layer list matters, since a translucent colour is blended over what
    // precedes it. For selected editor text the editor background comes first and the highlight
    // second; swapped, the opaque background would cover the highlight and the wrong contrast
    // would be measured.
    const Pair pairs[] = {
        { "label on the panel", m (juce::Label::textColourId), { panel } },
        { "combo box text", m (juce::ComboBox::textColourId), { m (juce::ComboBox::backgroundColourId) } },
        { "group text on the panel", m (juce::GroupComponent::textColourId), { panel } },
        { "text editor", m (juce::TextEditor::textColourId), { m (juce::TextEditor::backgroundColourId) } },
        { "text editor selection", m (juce::TextEditor::highlightedTextColourId),
          { m (juce::TextEditor::backgroundColourId), m (juce::TextEditor::highlightColourId) } },
        { "menu item", m (juce::PopupMenu::textColourId), { popup } },
        { "menu header", m (juce::PopupMenu::headerTextColourId), { popup } },
        { "highlighted menu item", m (juce::PopupMenu::highlightedTextColourId),
          { popup, m (juce::PopupMenu::highlightedBackgroundColourId) } },
        { "slider value on the panel", m (juce::Slider::textBoxTextColourId), { panel } },
        { "tooltip", m (juce::TooltipWindow::textColourId), { m (juce::TooltipWindow::backgroundColourId) } },
        { "toggle button text", colourOrange, { panel } },
        { "property section header", colourLightBlue, { header } },
        { "property label", colourLightBlue, { row } },
        { "property label of a 30-pixel row", colourLightBlue, { row30 } },
        { "selected list row", main->mPrimaryColour, { main->getTextColour() } },
        { "list row", main->getTextColour(), { main->mPrimaryColour } },
        { "inactive list row", QMXLookAndFeel::inactiveRowColour, { main->mPrimaryColour } },
        { "selected tab", main->mSecondaryColour, { main->mPrimaryColour } },
        { "front tab", main->mPrimaryColour, { main->mSecondaryColour } },
        { "dialog label", d (juce::Label::textColourId), { dialogWindow } },
        { "dialog combo box", d (juce::ComboBox::textColourId), { dialogWindow, colourNavy.withAlpha (0.75f) } },
        { "dialog highlighted menu item", d (juce::PopupMenu::highlightedTextColourId),
          { popup, d (juce::PopupMenu::highlightedBackgroundColourId) } },
        { "dialog list", d (juce::ListBox::textColourId), { d (juce::ListBox::backgroundColourId) } },
        { "directory listing", d (juce::DirectoryContentsDisplayComponent::textColourId), { d (juce::ListBox::backgroundColourId) } },
        { "file name", juce::Colours::white, { d (juce::ListBox::backgroundColourId) } },
        { "selected file name", juce::Colours::white,
          { d (juce::ListBox::backgroundColourId), d (juce::DirectoryContentsDisplayComponent::highlightColourId) } },
        { "file size and date", QMXDialogLookAndFeel::fileDetailColour, { d (juce::ListBox::backgroundColourId) } },
        { "selected file size and date", QMXDialogLookAndFeel::fileDetailColour,
          { d (juce::ListBox::backgroundColourId), d (juce::DirectoryContentsDisplayComponent::highlightColourId) } },
        { "file chooser title", d (juce::FileChooserDialogBox::titleTextColourId), { dialogWindow } },
        { "dialog button", d (juce::TextButton::textColourOffId), { button } },
        { "alert text", juce::Colours::black,
          { juce::Colours::white.withAlpha (0.75f), juce::Colour (143, 145, 146).withAlpha (0.75f)
                                                        .interpolatedWith (juce::Colour (0, 73, 129).withAlpha (0.65f), 0.5f) } },
    };
    // Each pair is measured over both desktops. Where the lowest layer is opaque the two rounds
    // give the same result; they differ for see-through ones such as the menu.
    for (const auto& pair : pairs)
        for (const auto desktop : desktops)
        {
            // Starting from an opaque desktop keeps every blended result opaque, so a contrast can
            // be computed from it. White at 0.75 becomes a grey of about 191 over black and stays
            // 255 over white.
            auto background = desktop;
            for (const auto layer : pair.below)
                background = background.overlaidWith (layer);
            // Text colours may be see-through as well, so the text is blended onto the finished
            // background first. Measuring the raw colour would overstate the contrast of faint
            // text.
            const auto text = background.overlaidWith (pair.text);
            // On failure the message gives the text colour with its alpha, as the palette has it,
            // and the background after blending.
            EXPECT_GE (artwork::contrast (text, background), 4.5f)
                << pair.what << ": " << pair.text.toDisplayString (true) << " on " << background.toDisplayString (false);
        }
}

TEST_F (LookAndFeelColours, TextWithTheFrameworksDefaultFacesIsDrawnInOurs)
{
    // A juce::Font that names a default family asks the default look-and-feel for its typeface, so
    // main has to be the default before the fonts below are resolved.
    juce::LookAndFeel::setDefaultLookAndFeel (main);
    // These two reference-counted pointers keep the typefaces alive while the table holds them as
    // raw pointers.
    const auto bold = main->getDefaultFont().getTypefacePtr();
    const auto screen = main->mScreenFont.getTypefacePtr();
    struct Case { const char* what; juce::Font font; juce::Typeface* expected; };
    const Case cases[] = {
        { "plain", juce::Font (11.0f), bold.get() },
        { "bold", juce::Font (15.0f, juce::Font::bold), bold.get() },
        { "serif", juce::Font (juce::Font::getDefaultSerifFontName(), 12.0f, juce::Font::plain), bold.get() },
        { "monospaced", juce::Font (juce::Font::getDefaultMonospacedFontName(), 12.0f, juce::Font::plain), screen.get() },
    };
    // The typeface objects themselves are compared, not their names, so a system font with the
    // same name would not pass.
    for (const auto& c : cases)
        EXPECT_EQ (c.font.getTypefacePtr().get(), c.expected) << c.what;
    // Italics take the slanted section of the same pack: ours, not the machine's.
    const auto italic = juce::Font (11.0f, juce::Font::italic).getTypefacePtr();
    // The italic face must be another object than the bold one yet carry the same family name,
    // which tells a slanted section of the pack from a plain fallback to bold.
    EXPECT_NE (italic.get(), bold.get());
    EXPECT_EQ (italic->getName(), bold->getName());
    // JUCE measures a typeface at a height of 1, so 0.45 is a share of the font height: about 5
    // pixels for a zero at height 11. The width tells this face from another one that happens to
    // share the name.
    EXPECT_NEAR (italic->getStringWidth ("0"), 0.45f, 0.01f);
}
