#pragma once

#include "data/preset/KorvanePreset.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <thread>

namespace KORVANE_TAVIK_LOWBREL
{

/** Reads and checks an instance's start-up project file on a thread of its
    own, so that opening the instance does not wait for it; the owner applies
    what was read on the message thread (`onRead` is called there once the
    read is over, unless the owner has taken the result first).

    The thread touches nothing but the file and its own container. It is
    never killed: the destructor cancels the read and waits until the
    thread has ended. */
class QMXStartUpProjectRead : private juce::AsyncUpdater
{
public:
    /** `delayMs`: the read starts that much later (tests hold it back to
        reach the instance while it runs). */
    QMXStartUpProjectRead (const juce::File& file, const juce::String& projectId, std::function<void()> onRead,
                           int delayMs = 0);
    ~QMXStartUpProjectRead() override;

    QMXStartUpProjectRead (const QMXStartUpProjectRead&) = delete;
    QMXStartUpProjectRead& operator= (const QMXStartUpProjectRead&) = delete;

    /** Waits until the read is over (its result is then final). */
    void wait();

    const juce::String& getProjectId() const noexcept { return mProjectId; }
    /** After wait(): whether the file was read and checked whole. */
    const juce::Result& getResult() const noexcept { return mResult; }
    /** After wait(): the checked container, applied at most once. */
    KorvanePreset::Container& getContainer() noexcept { return mContainer; }

private:
    void handleAsyncUpdate() override;

    const juce::File mFile;
    const juce::String mProjectId;
    std::function<void()> mOnRead;
    KorvanePreset::Container mContainer;
    juce::Result mResult { juce::Result::fail ("The project has not been read") };
    std::atomic<bool> mCancelled { false };
    std::thread mThread;
};

} // namespace KORVANE_TAVIK_LOWBREL
