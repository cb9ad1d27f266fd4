#pragma once

// How long the message thread went without running its loop.

#include <juce_events/juce_events.h>

#include <algorithm>

namespace KORVANE_TAVIK_LOWBREL::bench
{
/** The longest gap between two turns of the message loop (a 1 ms timer).
    Made and read on the message thread. */
class StallWatch : private juce::Timer
{
public:
    StallWatch() { mLast = juce::Time::getMillisecondCounterHiRes(); startTimer (1); }
    ~StallWatch() override { stopTimer(); }
    /** Counts the time since the last turn too (the caller is on the loop). */
    double longestMs() const { return std::max (mLongest, juce::Time::getMillisecondCounterHiRes() - mLast); }

private:
    void timerCallback() override
    {
        const double t = juce::Time::getMillisecondCounterHiRes();
        mLongest = std::max (mLongest, t - mLast);
        mLast = t;
    }
    double mLast = 0.0;
    double mLongest = 0.0;
};
} // namespace KORVANE_TAVIK_LOWBREL::bench
