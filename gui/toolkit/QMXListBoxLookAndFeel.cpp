/*
 * Draws scroll bars and mixer sliders from embedded pictures. ListBoxLookAndFeel loads one of two
 * picture sets and hands its painting to ScrollbarPictures, whose picture heights and widths also
 * supply the sizes the framework lays the bar out with. QMXMixerLookAndFeel is a single shared
 * object, null until it is created and again after it is deleted. Both looks get their typefaces
 * from the main look, at the time a font is resolved.
 */
#include "gui/toolkit/QMXListBoxLookAndFeel.h"

#include "gui/toolkit/QMXColours.h"
#include "gui/toolkit/QMXLookAndFeel.h"

namespace KORVANE_TAVIK_LOWBREL
{

juce::Image getEmbeddedImage (EmbeddedPicture picture)
{
    const auto entry = getEmbeddedPicture (picture);
    // The invalid image returned here has a width and height of 0 and draws nothing, so the
    // painting code uses pictures without checking them.
    if (entry.data == nullptr || entry.size <= 0)
        return {};
    return juce::ImageCache::getFromMemory (entry.data, entry.size);
}

bool ScrollbarPictures::drawButton (juce::Graphics& g, int direction, bool isMouseOver, bool isButtonDown) const
{
    if (direction != 0 && direction != 2)
        return false;
    const bool up = direction == 0;
    // Pressed wins over hover, since a button being pressed normally has the mouse over it too.
    const auto& image = isButtonDown ? (up ? upPressed : downPressed)
                        : isMouseOver ? (up ? upOver : downOver)
                                      : (up ? upNormal : downNormal);
    g.drawImageAt (image, 0, 0);
    return true;
}

// Maps the framework's thumb, whose length varies, onto a picture of fixed height so that both
// reach the ends of the track together. With a height of 200, a thumb of 100 starting at 64 and a
// picture 20 high, the thumb is 50/100 of the way along, so the top is 14 + 0.5 * 180 = 104. At
// the far end, a start of 114 gives 194, and the picture ends at 214, where the track does.
int ScrollbarPictures::thumbTop (int height, int thumbStart, int thumbSize, int thumbImageHeight)
{
    // A thumb as long as its track has no travel: it stays at the top.
    if (height == thumbSize)
        return 14;
    return 14 + (int) ((float) (thumbStart - 14) / (float) (height - thumbSize) * (float) (height - thumbImageHeight));
}

void ScrollbarPictures::drawBar (juce::Graphics& g, const juce::ScrollBar& bar, int height, int thumbStart,
                                 int thumbSize, bool isMouseOver, bool isMouseDown) const
{
    // The track leaves 14 pixels at each end for the arrows, so a bar 228 high gets a track of
    // 200. These numbers must agree with the 14 in thumbTop.
    g.drawImage (track, 0, 14, bar.getWidth(), bar.getHeight() - 28, 0, 0, track.getWidth(), track.getHeight());
    const auto& thumb = isMouseDown ? thumbPressed : isMouseOver ? thumbOver : thumbNormal;
    g.drawImageAt (thumb, 0, thumbTop (height, thumbStart, thumbSize, thumb.getHeight()));
}

namespace
{
ScrollbarPictures listPictures (bool variant)
{
    using P = EmbeddedPicture;
    // True takes the first picture of each pair, from the A set, and false the second, from the B
    // set.
    auto pick = [variant] (P a, P b) { return getEmbeddedImage (variant ? a : b); };
    ScrollbarPictures p;
    p.track = pick (P::listATrack, P::listBTrack);
    p.downPressed = pick (P::listADownPressed, P::listBDownPressed);
    p.downNormal = pick (P::listADownNormal, P::listBDownNormal);
    p.downOver = pick (P::listADownOver, P::listBDownOver);
    p.upPressed = pick (P::listAUpPressed, P::listBUpPressed);
    p.upNormal = pick (P::listAUpNormal, P::listBUpNormal);
    p.upOver = pick (P::listAUpOver, P::listBUpOver);
    p.thumbPressed = pick (P::listAThumbPressed, P::listBThumbPressed);
    p.thumbNormal = pick (P::listAThumbNormal, P::listBThumbNormal);
    p.thumbOver = pick (P::listAThumbOver, P::listBThumbOver);
    return p;
}
} // namespace

ListBoxLookAndFeel::ListBoxLookAndFeel (bool variant) : mPictures (listPictures (variant)) {}
ListBoxLookAndFeel::~ListBoxLookAndFeel() = default;

juce::Typeface::Ptr ListBoxLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    return QMXLookAndFeel::packTypefaceFor (font);
}

void ListBoxLookAndFeel::drawScrollbarButton (juce::Graphics& g, juce::ScrollBar& bar, int width, int height,
                                              int direction, bool isVertical, bool isMouseOver, bool isButtonDown)
{
    // Directions without a picture are left to the framework's own drawing.
    if (! mPictures.drawButton (g, direction, isMouseOver, isButtonDown))
        juce::LookAndFeel_V2::drawScrollbarButton (g, bar, width, height, direction, isVertical, isMouseOver,
                                                   isButtonDown);
}

// The position, width and orientation passed in are ignored: the bar is drawn as a vertical one,
// from its own bounds.
void ListBoxLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int, int, int, int height, bool,
                                        int thumbStart, int thumbSize, bool isMouseOver, bool isMouseDown)
{
    mPictures.drawBar (g, bar, height, thumbStart, thumbSize, isMouseOver, isMouseDown);
}

// The framework's thumb is kept at least as long as the picture that stands for it. The three
// sizes here come from one picture of each kind, so the others of that kind must match it.
int ListBoxLookAndFeel::getMinimumScrollbarThumbSize (juce::ScrollBar&) { return mPictures.thumbOver.getHeight(); }
int ListBoxLookAndFeel::getDefaultScrollbarWidth() { return mPictures.track.getWidth(); }
int ListBoxLookAndFeel::getScrollbarButtonSize (juce::ScrollBar&) { return mPictures.downPressed.getHeight(); }

namespace
{
// Returns a reference to the pointer, so that creating and deleting can assign it.
QMXMixerLookAndFeel*& mixerInstance() noexcept
{
    static QMXMixerLookAndFeel* instance = nullptr;
    return instance;
}
} // namespace

QMXMixerLookAndFeel::QMXMixerLookAndFeel()
    : mThumbPressed (getEmbeddedImage (EmbeddedPicture::mixerThumbPressed)),
      mThumbNormal (getEmbeddedImage (EmbeddedPicture::mixerThumbNormal)),
      mThumbOver (getEmbeddedImage (EmbeddedPicture::mixerThumbOver))
{
    setColour (juce::Label::textColourId, QMXColours::lookAndFeelPaleBlue);
}

QMXMixerLookAndFeel::~QMXMixerLookAndFeel() = default;

juce::Typeface::Ptr QMXMixerLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    return QMXLookAndFeel::packTypefaceFor (font);
}

QMXMixerLookAndFeel* QMXMixerLookAndFeel::createInstance()
{
    // There is no lock around this test, so callers must not create or delete the object from two
    // threads at once.
    if (mixerInstance() == nullptr)
        mixerInstance() = new QMXMixerLookAndFeel();
    return mixerInstance();
}

QMXMixerLookAndFeel* QMXMixerLookAndFeel::getInstance() noexcept { return mixerInstance(); }

void QMXMixerLookAndFeel::deleteInstance()
{
    delete mixerInstance();
    // Cleared so that getInstance reports null and a later createInstance makes a new object.
    // Deleting when there is none does nothing.
    mixerInstance() = nullptr;
}

void QMXMixerLookAndFeel::drawLinearSliderBackground (juce::Graphics& g, int, int, int, int, float, float, float,
                                                      const juce::Slider::SliderStyle, juce::Slider& slider)
{
    g.setColour (juce::Colour (255, 0, 0).withAlpha (0.5f));
    g.fillRect (slider.getLocalBounds());
}

void QMXMixerLookAndFeel::drawLinearSliderThumb (juce::Graphics& g, int, int, int, int, float sliderPos, float, float,
                                                 const juce::Slider::SliderStyle, juce::Slider& slider)
{
    // Pictures are drawn with the current opacity, and the background has just left it at one
    // half.
    g.setOpacity (1.0f);
    const auto& image = slider.isMouseButtonDown() ? mThumbPressed : slider.isMouseOver() ? mThumbOver : mThumbNormal;
    // Centres the picture on the slider position: at 100, a picture 20 high starts at 90.
    g.drawImageAt (image, 0, (int) (sliderPos - (float) image.getHeight() * 0.5f));
}

} // namespace KORVANE_TAVIK_LOWBREL
