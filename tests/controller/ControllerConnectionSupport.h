#pragma once

// The controller's connection on in-process ports: the shared MIDI inputs over
// them, the simulated controller, a log of the manager's events and a message
// loop the timers run on.

#include "controller/QMXHWManager.h"
#include "support/FakeMidiPorts.h"
#include "support/PortsInputBackend.h"
#include "support/SimulatedController.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <mutex>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

struct LoggedEvent
{
    int kind, a, b;
    uint32_t atMs;
};

class EventLog : public QMXHWManagerListener
{
public:
    void hwEvent (int kind, int a, int b, const juce::MidiMessage*) override
    {
        const std::lock_guard<std::mutex> lock (mLock);
        mEvents.push_back ({ kind, a, b, juce::Time::getMillisecondCounter() });
    }
    std::vector<LoggedEvent> events()
    {
        const std::lock_guard<std::mutex> lock (mLock);
        return mEvents;
    }
    /** The first event of that kind; false when none came. */
    bool find (int kind, LoggedEvent& out)
    {
        const std::lock_guard<std::mutex> lock (mLock);
        for (const auto& e : mEvents)
            if (e.kind == kind)
            {
                out = e;
                return true;
            }
        return false;
    }
    bool has (int kind)
    {
        LoggedEvent e {};
        return find (kind, e);
    }
    void clear()
    {
        const std::lock_guard<std::mutex> lock (mLock);
        mEvents.clear();
    }

private:
    std::mutex mLock;
    std::vector<LoggedEvent> mEvents;
};

/** Runs the message loop (this test's thread is the message thread) until
    `done` holds; false when `timeoutMs` passed first. */
inline bool pumpUntil (const std::function<bool()>& done, int timeoutMs)
{
    const uint32_t end = juce::Time::getMillisecondCounter() + static_cast<uint32_t> (timeoutMs);
    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

inline void pumpFor (int ms)
{
    pumpUntil ([] { return false; }, ms);
}

inline uint32_t versionWord (std::array<uint8_t, 4> v)
{
    return static_cast<uint32_t> (v[0]) | (static_cast<uint32_t> (v[1]) << 8) | (static_cast<uint32_t> (v[2]) << 16)
         | (static_cast<uint32_t> (v[3]) << 24);
}

/** Ports and inputs, declared before what uses them so they go last. */
struct ControllerPorts
{
    FakeMidiPorts ports;
    QMXMidiInputs inputs { std::make_unique<PortsInputBackend> (ports) };
};

} // namespace KORVANE_TAVIK_LOWBREL
