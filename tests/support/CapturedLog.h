/*
 * Installs itself as JUCE's current logger and gathers messages into a string array under a lock,
 * so text() can be called while other threads log.
 */
#pragma once

#include <juce_core/juce_core.h>

/** The framework's log lines while it lives, in place of the default logger. */
struct CapturedLog : juce::Logger
{
    CapturedLog() { juce::Logger::setCurrentLogger (this); }
    /* Leaves no logger set, rather than restoring one that was current before. */
    ~CapturedLog() override { juce::Logger::setCurrentLogger (nullptr); }
    CapturedLog (const CapturedLog&) = delete;
    CapturedLog& operator= (const CapturedLog&) = delete;

    void logMessage (const juce::String& message) override
    {
        const juce::ScopedLock hold (lock);
        lines.add (message);
    }
    juce::String text() const
    {
        const juce::ScopedLock hold (lock);
        return lines.joinIntoString ("\n");
    }

    juce::CriticalSection lock;
    juce::StringArray lines;
};
