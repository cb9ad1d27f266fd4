/*
 * Runs a shared blink clock: each callback flips one phase flag and passes it to the registered
 * listeners in ascending group order. Registrations sit in a multimap keyed by group, which is
 * read again before each call.
 */
#include "plugin/QMXTimer.h"

namespace KORVANE_TAVIK_LOWBREL
{

QMXTimer::QMXTimer (int) {}

QMXTimer::~QMXTimer()
{
    stopTimer();
}

bool QMXTimer::addListener (int group, QMXTimerListener* listener)
{
    if (listener == nullptr || group < 0 || group >= kGroupCount)
        return false;
    // A multimap keeps duplicates, so a listener added twice to one group is called twice per
    // tick.
    mListeners.emplace (group, listener);
    return true;
}

void QMXTimer::removeListener (QMXTimerListener* listener)
{
    for (auto it = mListeners.begin(); it != mListeners.end();)
        it = it->second == listener ? mListeners.erase (it) : std::next (it);
}

void QMXTimer::timerCallback()
{
    mPhase = ! mPhase;
    // A listener may unregister itself (or another) while being called, so
    // walk a copy of one group at a time.
    for (int group = 0; group < kGroupCount; ++group)
    {
        auto range = mListeners.equal_range (group);
        if (range.first == range.second)
            continue;
        juce::Array<QMXTimerListener*> listeners;
        for (auto it = range.first; it != range.second; ++it)
            listeners.add (it->second);
        for (auto* listener : listeners)
        {
            // An earlier call may have removed, even destroyed, this listener, so its pointer is
            // only compared until the live map still shows it.
            bool stillRegistered = false;
            for (auto it = mListeners.lower_bound (group); it != mListeners.upper_bound (group); ++it)
                stillRegistered = stillRegistered || it->second == listener;
            if (stillRegistered)
                listener->timerTick (group, mPhase);
        }
    }
}

} // namespace KORVANE_TAVIK_LOWBREL
