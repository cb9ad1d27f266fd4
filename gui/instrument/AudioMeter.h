#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace KORVANE_TAVIK_LOWBREL
{

/** A level meter: -90 dB empty, +24 dB full; a new peak shows at once and
    falls back by a tenth of the bar every tick, over (int) (10 x peak) + 1
    ticks. Message thread. */
class AudioMeter : public juce::Component
{
public:
    /** Null: the mixer's meter bar picture. */
    explicit AudioMeter (const juce::Image* image);

    /** A signed dB reading. */
    void setLevel (int decibels);
    void decayTick();
    void paint (juce::Graphics& g) override;

    float getShownLevel() const noexcept { return mLevel; }
    int getRemainingTicks() const noexcept { return mTicks; }
    const juce::Image& getImage() const noexcept { return mImage; }
    const juce::Image& getPicture() const noexcept { return mImage; }

private:
    juce::Image mImage;
    float mLevel = -1.0f;
    float mStep = 0.0f;
    int mTicks = 0;
};

} // namespace KORVANE_TAVIK_LOWBREL
