/*
 * Draws an overlay of product and credit text on a centred picture and hides itself when clicked.
 * The version text is put together anew at each paint, so the controller line follows the current
 * parameter values.
 */
#include "gui/editor/QMXAboutPanel.h"

#include "gui/toolkit/KWGuiInterface.h"
#include "gui/toolkit/QMXLookAndFeel.h"
#include "gui/toolkit/QMXResourceStore.h"
#include "gui/toolkit/QMXTexts.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
namespace about
{
// Parameter that must read exactly 1 for the controller's version line to appear.
constexpr int ownsController = 3215;
// First of four consecutive parameter ids, 3216 to 3219, one for each part of the version.
constexpr int firstFirmwarePart = 3216;

// Fixed when this file is compiled, as the build's date and time.
constexpr const char* buildDate = __DATE__;
constexpr const char* buildTime = __TIME__;

juce::Font font (float height)
{
    // Without a shared look and feel the JUCE default font is used at the same height.
    auto* look = getQMXLookAndFeel();
    return (look != nullptr ? look->getDefaultFont() : juce::Font()).withHeight (height);
}
} // namespace about
} // namespace

QMXAboutPanel::QMXAboutPanel (KWGuiInterface* gui) : mGui (gui)
{
    // The picture's variant follows the GUI when there is one, otherwise the global setting.
    if (auto* picture = getResourceStore()->getResourceImage (
            kPictureId, gui != nullptr ? gui->getImageVariantIndex() : imageVariantIndex()))
        mPicture = *picture;
    if (mPicture.isValid())
        setSize (mPicture.getWidth(), mPicture.getHeight());
}

juce::String QMXAboutPanel::getProductText() const
{
    juce::String text;
    text << QMXTexts::productName << " " << QMXTexts::getVersionString() << " Build "
         << QMXTexts::getBuildNumberString() << " (rev: " << QMXTexts::getRevisionString() << ")"
         << (sizeof (void*) == 8 ? " 64 bit" : " 32 bit");
    if (mGui != nullptr && mGui->getParameter (about::ownsController) == 1.0f)
    {
        text << "\nController Version: ";
        for (int part = 0; part < 4; ++part)
            text << (part > 0 ? "." : "") << (int) mGui->getParameter (about::firstFirmwarePart + part);
    }
    text << "\nBuild date: " << about::buildDate << " " << about::buildTime << "\n";
    return text;
}

juce::String QMXAboutPanel::getFirstCredits()
{
    return "Development\nKorvane instrument team\n\nSound design\nKorvane sound studio\n\nGraphic design\n"
           "Korvane design studio";
}

juce::String QMXAboutPanel::getSecondCredits()
{
    return "Product management\nKorvane\n\nManual\nKorvane documentation team\n\nThanks\nto every musician who "
           "tried the early builds";
}

void QMXAboutPanel::paint (juce::Graphics& g)
{
    const int iw = mPicture.getWidth(), ih = mPicture.getHeight();
    // Half of the spare space goes on each side: a 900 wide panel with a 600 wide picture gives x0
    // = 150. The text is placed from this origin, so it moves with the picture.
    const int x0 = (int) ((float) (getWidth() - iw) * 0.5f);
    const int y0 = (int) ((float) (getHeight() - ih) * 0.5f);
    if (mPicture.isValid())
        g.drawImageAt (mPicture, x0, y0);

    g.setFont (about::font (14.0f));
    g.setOpacity (1.0f);
    g.setColour (juce::Colour (191, 223, 255));
    g.drawMultiLineText (getFirstCredits(), x0 + 60, y0 + 130, 200);
    g.drawMultiLineText (getSecondCredits(), x0 + 310, y0 + 130, 220);

    g.setOpacity (1.0f);
    g.setColour (juce::Colours::white);
    g.setFont (about::font (16.0f));
    g.drawFittedText (getProductText(), x0 + 10, y0 + 50, 300, 50, juce::Justification::left, 2, 0.7f);
}

void QMXAboutPanel::mouseDown (const juce::MouseEvent&)
{
    // The panel is hidden, not deleted, so it can be shown again.
    setVisible (false);
}

} // namespace KORVANE_TAVIK_LOWBREL
