#pragma once

#include "plugin/QMXUIEventManager.h"

#include <juce_events/juce_events.h>

#include <functional>

namespace KORVANE_TAVIK_LOWBREL
{

/** A message-thread timer that runs one callback of the hub's. */
class QMXUIEventManager::CallbackTimer : public juce::Timer
{
public:
    explicit CallbackTimer (std::function<void()> callback) : mCallback (std::move (callback)) {}
    ~CallbackTimer() override { stopTimer(); }
    void timerCallback() override { mCallback(); }

private:
    std::function<void()> mCallback;
};

} // namespace KORVANE_TAVIK_LOWBREL
