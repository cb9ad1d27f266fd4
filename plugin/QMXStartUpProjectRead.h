#pragma once

#include "data/preset/KorvanePreset.h"

#include <atomic>
#include <functional>
#include <thread>

namespace KORVANE_TAVIK_LOWBREL
{

/** Reads and checks an instance's start-up project file on a thread of its
    own, so that opening the instance does not wait for it; the owner applies
    what was read on the message thread. `onRead` is called on the read's
    thread once the read is over (the owner posts from it to the message
    thread: this object may be gone by the time the message arrives).

    The thread touches nothing but the file and its own container. It is
    never killed: the destructor cancels the read and waits until the
    thread has ended. */
class QMXStartUpProjectRead
{
public:
    /** `delayMs`: the read starts that much later (tests hold it back to
        reach the instance while it runs). */
    QMXStartUpProjectRead (const juce::File& file, const juce::String& projectId, std::function<void()> onRead,
                           int delayMs = 0);
    ~QMXStartUpProjectRead();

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
    const juce::File mFile;
    const juce::String mProjectId;
    std::function<void()> mOnRead;
    KorvanePreset::Container mContainer;
    juce::Result mResult { juce::Result::fail ("The project has not been read") };
    std::atomic<bool> mCancelled { false };
    std::thread mThread;
};

} // namespace KORVANE_TAVIK_LOWBREL
