#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace KORVANE_TAVIK_LOWBREL
{

/** A level meter: a level in signed dB lights its picture at once and falls
    back linearly on its owner's decay ticks (no peak hold). The mixer's
    strips draw it upwards; other meters draw their own way from the shown
    level. Message thread. */
class AudioMeter : public juce::Component
{
public:
    /** Level of -90 dB and below, and of +24 dB and above. */
    static constexpr int kFloorDb = -90, kCeilingDb = 24;
    static constexpr float kDecayStep = 0.1f;

    /** Null takes the mixer's meter bar (resource 288). */
    explicit AudioMeter (const juce::Image* picture);

    /** A signed dB byte; a level above the shown one replaces it and arms
        int(10 x level) further decay ticks. */
    void setLevel (int db);
    /** While armed: one step down (stopping at 0) and a repaint. */
    void decayTick();

    /** -1 before the first level, else 0..1. */
    float getShownLevel() const noexcept { return mShownLevel; }
    const juce::Image& getPicture() const noexcept { return mPicture; }

    /** Black, then the bottom rows of the picture for the shown level. */
    void paint (juce::Graphics& g) override;

private:
    juce::Image mPicture;
    float mShownLevel = -1.0f;
    float mDecayStep = 0.0f;
    int mRemainingTicks = 0;
};

} // namespace KORVANE_TAVIK_LOWBREL
