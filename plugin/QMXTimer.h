#pragma once

#include <juce_events/juce_events.h>

#include <map>

namespace KORVANE_TAVIK_LOWBREL
{

/** A view that blinks with the processor's shared clock. Message thread. */
class QMXTimerListener
{
public:
    virtual ~QMXTimerListener() = default;
    virtual void timerTick (int group, bool phase) = 0;
};

/** The shared blink clock: each tick flips the phase and calls the listeners
    group by group, 0 to 68. Nothing starts it by itself; whoever wants it to
    blink starts it. Message thread only. */
class QMXTimer : public juce::Timer
{
public:
    static constexpr int kGroupCount = 69;

    /** The value is accepted and not kept: the period is chosen when started. */
    explicit QMXTimer (int unusedValue = 500);
    ~QMXTimer() override;

    /** False for a group outside 0..68 or a null listener. */
    bool addListener (int group, QMXTimerListener* listener);
    /** Removes every registration of the listener. */
    void removeListener (QMXTimerListener* listener);

    bool getPhase() const noexcept { return mPhase; }

    void timerCallback() override;

private:
    std::multimap<int, QMXTimerListener*> mListeners;
    bool mPhase = false;

    JUCE_DECLARE_NON_COPYABLE (QMXTimer)
};

} // namespace KORVANE_TAVIK_LOWBREL
