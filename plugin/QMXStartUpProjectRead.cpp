#include "plugin/QMXStartUpProjectRead.h"

#include <chrono>
#include <mutex>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
/** The file, ending early once the read is cancelled: the inflater stops
    at its next read (every 16 KB of the compressed file). */
class CancellableFileInput final : public juce::InputStream
{
public:
    CancellableFileInput (const juce::File& file, const std::atomic<bool>& cancelled)
        : mFile (file), mCancelled (cancelled)
    {
    }
    bool openedOk() const { return mFile.openedOk(); }
    juce::int64 getTotalLength() override { return mFile.getTotalLength(); }
    bool isExhausted() override { return mCancelled.load (std::memory_order_relaxed) || mFile.isExhausted(); }
    int read (void* destination, int bytes) override
    {
        return mCancelled.load (std::memory_order_relaxed) ? 0 : mFile.read (destination, bytes);
    }
    juce::int64 getPosition() override { return mFile.getPosition(); }
    bool setPosition (juce::int64 position) override { return mFile.setPosition (position); }

private:
    juce::FileInputStream mFile;
    const std::atomic<bool>& mCancelled;
};
} // namespace

QMXStartUpProjectRead::QMXStartUpProjectRead (const juce::File& file, const juce::String& projectId,
                                              std::function<void()> onRead, int delayMs)
    : mFile (file), mProjectId (projectId), mOnRead (std::move (onRead))
{
    mThread = std::thread ([this, delayMs] {
        for (int waited = 0; waited < delayMs && ! mCancelled.load(); waited += 5)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        {
            // Instances opened together read one at a time: their 38.5 MB
            // inflated files are not all resident at once.
            static std::mutex oneReadAtATime;
            const std::lock_guard<std::mutex> turn (oneReadAtATime);
            // No range is left out of the check: the working copy's pattern
            // memory is released while this runs, so the payload is kept
            // whole and given back as the working copy reads it.
            CancellableFileInput in (mFile, mCancelled);
            mResult = in.openedOk() ? KorvanePreset::readContainer (in, mContainer, true)
                                    : juce::Result::fail ("The preset file could not be opened: "
                                                          + mFile.getFullPathName());
        }
        if (mOnRead != nullptr)
            mOnRead();
    });
}

QMXStartUpProjectRead::~QMXStartUpProjectRead()
{
    mCancelled.store (true);
    wait();
}

void QMXStartUpProjectRead::wait()
{
    if (mThread.joinable())
        mThread.join();
}

} // namespace KORVANE_TAVIK_LOWBREL
