/*
 * Draws a vertical fader as one of three thumb pictures and supplies the picture sets for two
 * kinds of fader. The constructor decodes embedded bytes into images that the slider owns until
 * its destructor. On each paint, the mouse state picks the picture, and the value, together with
 * that picture's height, gives its top edge.
 */
#include "gui/toolkit/QMXThumbSlider.h"

#include "gui/toolkit/QMXEmbeddedArtwork.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
// The caller owns the result. juce::Image is a counted handle, so the heap copy shares the cached
// pixels. Absent or undecodable data gives null, which getThumbTop and paint both accept.
juce::Image* decodeThumb (const void* data, int size)
{
    // Cached: every slider of a kind shares its decoded pictures.
    auto image = data != nullptr && size > 0 ? juce::ImageCache::getFromMemory (data, size) : juce::Image();
    return image.isValid() ? new juce::Image (image) : nullptr;
}

// Relies on each set's enumerators being consecutive: pressed, normal, hover.
ResourceEntry picture (EmbeddedPicture first, int offset)
{
    return getEmbeddedPicture (static_cast<EmbeddedPicture> (static_cast<int> (first) + offset));
}
} // namespace

QMXThumbSlider::QMXThumbSlider (KWGuiInterface* gui, int16_t parameterId, const void* pressed, int pressedSize,
                                const void* normal, int normalSize, const void* hover, int hoverSize)
    : QMXKnob (gui, parameterId), mPressedImage (decodeThumb (pressed, pressedSize)),
      mNormalImage (decodeThumb (normal, normalSize)), mHoverImage (decodeThumb (hover, hoverSize))
{
}

QMXThumbSlider::~QMXThumbSlider()
{
    delete mPressedImage;
    delete mNormalImage;
    delete mHoverImage;
}

bool QMXThumbSlider::hitTest (int, int)
{
    return true;
}

const juce::Image* QMXThumbSlider::getShownImage() const
{
    // Tested before hover, because a pressed slider usually has the mouse over it as well.
    if (isMouseButtonDown())
        return mPressedImage;
    if (isMouseOver())
        return mHoverImage;
    return mNormalImage;
}

int QMXThumbSlider::getThumbTop()
{
    const auto* image = getShownImage();
    const float p = (float) valueToProportionOfLength (getValue());
    // The y axis runs downwards, hence 1 - p. At height 140, p = 1 centres at 20 and p = 0 at 120;
    // with a 38 pixel thumb the tops are 1 and 101.
    const float centre = 20.0f + (1.0f - p) * (float) (getHeight() - 40);
    return (int) (centre - (float) (image != nullptr ? image->getHeight() : 0) * 0.5f);
}

void QMXThumbSlider::paint (juce::Graphics& g)
{
    const auto* image = getShownImage();
    if (image == nullptr)
        return;
    // The context's opacity also applies to images.
    g.setOpacity (1.0f);
    g.drawImageAt (*image, 0, getThumbTop());
}

QMXMixerVolumeSlider::QMXMixerVolumeSlider (KWGuiInterface* gui, int16_t parameterId)
    : QMXThumbSlider (gui, parameterId, picture (EmbeddedPicture::volumeThumbPressed, 0).data,
                      picture (EmbeddedPicture::volumeThumbPressed, 0).size,
                      picture (EmbeddedPicture::volumeThumbPressed, 1).data,
                      picture (EmbeddedPicture::volumeThumbPressed, 1).size,
                      picture (EmbeddedPicture::volumeThumbPressed, 2).data,
                      picture (EmbeddedPicture::volumeThumbPressed, 2).size)
{
}

QMXFxDryWetSlider::QMXFxDryWetSlider (KWGuiInterface* gui)
    : QMXThumbSlider (gui, -1, picture (EmbeddedPicture::dryWetThumbPressed, 0).data,
                      picture (EmbeddedPicture::dryWetThumbPressed, 0).size,
                      picture (EmbeddedPicture::dryWetThumbPressed, 1).data,
                      picture (EmbeddedPicture::dryWetThumbPressed, 1).size,
                      picture (EmbeddedPicture::dryWetThumbPressed, 2).data,
                      picture (EmbeddedPicture::dryWetThumbPressed, 2).size)
{
}

} // namespace KORVANE_TAVIK_LOWBREL
