#pragma once

#include "plugin/QMXUIEventManager.h"
#include "platform/QMXDialogs.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <utility>
#include <vector>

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

/** Alerts a load owes the user, shown once the hub no longer runs the message
    loop inside a push or an abort: no modal loop opens inside them. */
class QMXUIEventManager::DeferredAlerts : private juce::Timer
{
public:
    explicit DeferredAlerts (QMXUIEventManager& hub) : mHub (hub) {}
    ~DeferredAlerts() override { stopTimer(); }

    void add (const juce::String& title, const juce::String& text)
    {
        mPending.push_back ({ title, text });
        startTimer (kRetryMs);
    }
    int shown() const noexcept { return mShown; }

private:
    static constexpr int kRetryMs = 20;

    void timerCallback() override
    {
        if (mHub.isInsideLoadLoop())
            return;
        stopTimer();
        auto pending = std::move (mPending);
        mPending.clear();
        for (const auto& alert : pending)
        {
            ++mShown;
            KORVANE_TAVIK_LOWBREL::showMessageBox (2, alert.first, alert.second, {});
        }
    }

    QMXUIEventManager& mHub;
    std::vector<std::pair<juce::String, juce::String>> mPending;
    int mShown = 0;
};

} // namespace KORVANE_TAVIK_LOWBREL
