/*
 * Draws the main panel's picture rings and its text-only button, and decides which points of a
 * ring take a click. A ring fetches its two pictures once, on construction, and takes its size
 * from the normal one; painting and hit testing then rest on those pictures and that size. A
 * picture that can't be loaded is kept as an invalid image, for which painting draws nothing and
 * the hit test goes by the circle alone.
 */
#include "gui/instrument/QMXMainPanelButtons.h"

#include "gui/toolkit/QMXEmbeddedArtwork.h"

#include <algorithm>
#include <cmath>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
juce::Image wheelModePicture (EmbeddedPicture which)
{
    const auto entry = getEmbeddedPicture (which);
    if (entry.data == nullptr || entry.size <= 0)
        return {};
    return juce::ImageCache::getFromMemory (entry.data, entry.size);
}
} // namespace

QMXWheelModeSelectionButton::QMXWheelModeSelectionButton (int mode, const juce::String& name)
    : juce::Button (name), mMode (mode)
{
    const bool kit = mode == 2;
    mNormal = wheelModePicture (kit ? EmbeddedPicture::wheelModeKitNormal : EmbeddedPicture::wheelModeInstrumentNormal);
    mSelected =
        wheelModePicture (kit ? EmbeddedPicture::wheelModeKitSelected : EmbeddedPicture::wheelModeInstrumentSelected);
    if (mNormal.isValid())
        setSize (mNormal.getWidth(), mNormal.getHeight());
}

void QMXWheelModeSelectionButton::paintButton (juce::Graphics& g, bool mouseOver, bool)
{
    // The inner choice makes a temporary, so the whole expression is a copy that the reference
    // keeps alive; copying a juce::Image shares its pixels and stays cheap.
    const auto& image = getToggleState() ? mSelected : (mouseOver ? mNormal : juce::Image());
    if (image.isValid())
        g.drawImage (image, 0, 0, getWidth(), getHeight(), 0, 0, getWidth(), getHeight());
}

bool QMXWheelModeSelectionButton::hitTest (int x, int y)
{
    if (mNormal.isValid() && x >= 0 && y >= 0 && x < mNormal.getWidth() && y < mNormal.getHeight()
        && mNormal.getPixelAt (x, y).getAlpha() >= 127)
        return true;
    // The ring's outer 10 pixels take clicks where the picture is clear; the
    // width stands for both axes.
    const int w = getWidth(), c = w / 2;
    const double half = w / 2.0;
    const int d = (int) ((x - half) * (x - half) + (y - half) * (y - half));
    // Squares are compared to avoid a root: at width 94, c is 47 and a point hits when d lies
    // between 37 * 37 = 1369 and 47 * 94 / 2 = 2209, which is 47 squared.
    return (c - 10) * (c - 10) <= d && d <= c * w / 2;
}

//==============================================================================
QMXInfoButton::QMXInfoButton (const juce::String& name) : juce::TextButton (name)
{
    setButtonText (name);
}

juce::Font QMXInfoButton::getFont() const
{
    return juce::Font (16.0f, juce::Font::plain);
}

juce::Colour QMXInfoButton::getTextColour() const
{
    const auto colour = getToggleState() ? juce::Colours::white : juce::Colours::black;
    return isEnabled() ? colour : colour.withMultipliedAlpha (0.5f);
}

void QMXInfoButton::paintButton (juce::Graphics& g, bool, bool)
{
    const auto font = getFont();
    g.setFont (font);
    g.setColour (getTextColour());
    const int w = getWidth(), h = getHeight();
    const int yIndent = std::min (4, juce::roundToInt ((float) h * 0.3f));
    const int corner = std::min (w, h) / 2;
    // In a 24 x 24 button corner is 12, so a free side is indented by 2 + 6 = 8 pixels, while a
    // joined side gets min (10, 2 + 3) = 5.
    const int fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
    const int left = isConnectedOnLeft() ? std::min (fontHeight, 2 + corner / 4) : 2 + corner / 2;
    const int right = isConnectedOnRight() ? std::min (fontHeight, 2 + corner / 4) : 2 + corner / 2;
    g.drawFittedText (getButtonText(), left, yIndent, w - left - right, h - 2 * yIndent,
                      juce::Justification::centred, 2, 0.7f);
}

} // namespace KORVANE_TAVIK_LOWBREL
