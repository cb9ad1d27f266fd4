#pragma once

#include "gui/toolkit/QMXEmbeddedArtwork.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace KORVANE_TAVIK_LOWBREL
{

/** One of the look-and-feels' own pictures, decoded once through the image
    cache (an invalid image when the bytes are missing or undecodable). */
juce::Image getEmbeddedImage (EmbeddedPicture picture);

/** Scroll bars drawn from pictures: a track stretched between the arrows and
    a thumb at its natural size. */
struct ScrollbarPictures
{
    juce::Image track;
    juce::Image upPressed, upOver, upNormal;
    juce::Image downPressed, downOver, downNormal;
    juce::Image thumbPressed, thumbOver, thumbNormal;

    /** Directions 0 (up) and 2 (down); false for the others, which the
        framework draws. */
    bool drawButton (juce::Graphics& g, int direction, bool isMouseOver, bool isButtonDown) const;
    void drawBar (juce::Graphics& g, const juce::ScrollBar& bar, int height, int thumbStart, int thumbSize,
                  bool isMouseOver, bool isMouseDown) const;
    /** Where the thumb's top goes: the arrow height plus the thumb's share
        of the track, mapped onto the picture's travel. */
    static int thumbTop (int height, int thumbStart, int thumbSize, int thumbImageHeight);
};

/** The scroll bars of the library's list boxes, in one of two picture sets
    of the same sizes. */
class ListBoxLookAndFeel : public juce::LookAndFeel_V2
{
public:
    explicit ListBoxLookAndFeel (bool variant);
    ~ListBoxLookAndFeel() override;

    void drawScrollbarButton (juce::Graphics&, juce::ScrollBar&, int width, int height, int direction,
                              bool isVertical, bool isMouseOver, bool isButtonDown) override;
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isVertical,
                        int thumbStart, int thumbSize, bool isMouseOver, bool isMouseDown) override;
    int getMinimumScrollbarThumbSize (juce::ScrollBar&) override;
    int getDefaultScrollbarWidth() override;
    int getScrollbarButtonSize (juce::ScrollBar&) override;
    /** The main look's pack typefaces, never a system font. */
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;

private:
    ScrollbarPictures mPictures;
};

/** The mixer strips' look: pale labels and picture thumbs on linear sliders. */
class QMXMixerLookAndFeel : public juce::LookAndFeel_V2
{
public:
    QMXMixerLookAndFeel();
    ~QMXMixerLookAndFeel() override;

    static QMXMixerLookAndFeel* createInstance();
    static QMXMixerLookAndFeel* getInstance() noexcept;
    static void deleteInstance();

    /** The main look's pack typefaces, never a system font. */
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;
    void drawLinearSliderBackground (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                                     float minSliderPos, float maxSliderPos, const juce::Slider::SliderStyle,
                                     juce::Slider&) override;
    void drawLinearSliderThumb (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                                float minSliderPos, float maxSliderPos, const juce::Slider::SliderStyle,
                                juce::Slider&) override;

private:
    juce::Image mThumbPressed, mThumbNormal, mThumbOver;
};

inline QMXMixerLookAndFeel* createQMXMixerLookAndFeel() { return QMXMixerLookAndFeel::createInstance(); }
inline QMXMixerLookAndFeel* getQMXMixerLookAndFeel() noexcept { return QMXMixerLookAndFeel::getInstance(); }
inline void deleteQMXMixerLookAndFeel() { QMXMixerLookAndFeel::deleteInstance(); }

} // namespace KORVANE_TAVIK_LOWBREL
