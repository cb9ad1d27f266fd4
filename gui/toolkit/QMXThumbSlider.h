#pragma once

#include "gui/toolkit/QMXKnobs.h"

namespace KORVANE_TAVIK_LOWBREL
{

/** A vertical fader drawn as one thumb picture moving along the panel's own
    track: pressed, hover or normal picture, centred 20 pixels in from either
    end. Every point of its bounds takes clicks. Message thread. */
class QMXThumbSlider : public QMXKnob
{
public:
    QMXThumbSlider (KWGuiInterface* gui, int16_t parameterId, const void* pressed, int pressedSize,
                    const void* normal, int normalSize, const void* hover, int hoverSize);
    ~QMXThumbSlider() override;

    bool hitTest (int x, int y) override;
    void paint (juce::Graphics& g) override;

    /** The top of the thumb picture for the current value. */
    int getThumbTop();
    /** The picture paint draws now. */
    const juce::Image* getShownImage() const;

protected:
    juce::Image* mPressedImage = nullptr;
    juce::Image* mNormalImage = nullptr;
    juce::Image* mHoverImage = nullptr;
};

/** The mixer strips' volume fader (19 x 38 thumb). */
class QMXMixerVolumeSlider : public QMXThumbSlider
{
public:
    QMXMixerVolumeSlider (KWGuiInterface* gui, int16_t parameterId);
};

/** The effect panels' dry/wet fader (15 x 23 thumb); bound later by its panel. */
class QMXFxDryWetSlider : public QMXThumbSlider
{
public:
    explicit QMXFxDryWetSlider (KWGuiInterface* gui);
};

} // namespace KORVANE_TAVIK_LOWBREL
