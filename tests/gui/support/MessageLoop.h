#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

namespace test_support
{

/** Runs the framework's message loop on the test thread (which must be the
    message thread) until done() is true or boundMs has passed; returns
    done(). Headless: no window is needed. */
inline bool runMessageLoopUntil (const std::function<bool()>& done, int boundMs = 5000)
{
    auto* manager = juce::MessageManager::getInstance();
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (boundMs);
    while (! done() && juce::Time::getMillisecondCounter() < end)
        manager->runDispatchLoopUntil (2);
    return done();
}

/** Delivers everything posted so far from this thread: the queue is first
    in, first out, so once a marker posted now has run, so has all before it. */
inline bool flushMessageLoop (int boundMs = 5000)
{
    auto reached = std::make_shared<std::atomic<bool>> (false);
    juce::MessageManager::callAsync ([reached] { reached->store (true); });
    return runMessageLoopUntil ([&] { return reached->load(); }, boundMs);
}

} // namespace test_support
