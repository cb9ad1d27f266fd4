/*
 * Turns dB readings into a bar that jumps up at once and sinks tick by tick. setLevel sets the bar
 * and a tick count, decayTick runs both down, and paint draws the lit share of the picture.
 */
#include "gui/instrument/AudioMeter.h"

#include "gui/toolkit/QMXResourceStore.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
constexpr int kMixerMeterBar = 288;
}

AudioMeter::AudioMeter (const juce::Image* picture)
{
    if (picture != nullptr)
        mPicture = *picture;
    else if (auto* bar = getResourceStore()->getResourceImage (kMixerMeterBar, imageVariantIndex()))
        mPicture = *bar;
    setOpaque (true);
    setInterceptsMouseClicks (false, false);
}

void AudioMeter::setLevel (int db)
{
    const float level = juce::jlimit (0.0f, 1.0f, (float) (db - kFloorDb) / (float) (kCeilingDb - kFloorDb));
    // A reading at or below the bar is ignored, so the fall goes on undisturbed.
    if (level <= mShownLevel)
        return;
    mShownLevel = level;
    // With -90 to +24 dB, a reading of -33 gives 57 / 114 = 0.5 and a count of 5; decayTick still
    // falls at 0, so up to six ticks.
    mRemainingTicks = static_cast<int> (10.0f * mShownLevel);
    mDecayStep = kDecayStep;
    repaint();
}

void AudioMeter::decayTick()
{
    const int remaining = mRemainingTicks--;
    if (remaining < 0)
    {
        // Settled: the count stays put instead of running down for ever.
        mRemainingTicks = -1;
        return;
    }
    mShownLevel -= mDecayStep;
    if (mShownLevel < 0.0f)
    {
        mShownLevel = 0.0f;
        mRemainingTicks = -1;
    }
    repaint();
}

void AudioMeter::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    if (! mPicture.isValid())
        return;
    const int h = mPicture.getHeight();
    const int lit = static_cast<int> ((float) h * mShownLevel);
    if (lit <= 0)
        return;
    // Source and target match, so the picture is uncovered from the bottom, not scaled.
    g.drawImage (mPicture, 0, h - lit, mPicture.getWidth(), lit, 0, h - lit, mPicture.getWidth(), lit);
}

} // namespace KORVANE_TAVIK_LOWBREL
