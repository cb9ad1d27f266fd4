#include "controller/QMXHWMsgManager.h"

#include "controller/QMXHWMapper.h"
#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "plugin/QMXAudioProcessor.h"

#include <cstring>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
constexpr int kCurrentBank = 2555;
constexpr int kCurrentPattern = 2556;

/** The processor as the controller mapper sees it. */
class ProcessorOwner : public QMXHWOwner
{
public:
    explicit ProcessorOwner (QMXAudioProcessor& processor) : mProcessor (processor) {}

    bool queueControllerAction (int kind, int id, int32_t value, int flags) noexcept override
    {
        return mProcessor.queueControllerAction (kind, id, value, flags);
    }
    float controllerParameter (int id) override { return mProcessor.getParameter (id); }
    void setControllerParameter (int id, float value) override
    {
        mProcessor.setParameterWithFlags (id, value, true, false, true, false, false, false, false, false, false);
    }
    bool isRenderingExport() override { return mProcessor.isExporting(); }
    float relativeStart (int id) override { return mProcessor.getParameter (id); }
    int currentPatternLength() override
    {
        const auto* reader = mProcessor.projectData();
        if (reader == nullptr)
            return 0;
        return reader->getPatternLength (static_cast<int> (mProcessor.getParameter (kCurrentBank)),
                                         static_cast<int> (mProcessor.getParameter (kCurrentPattern)));
    }

private:
    QMXAudioProcessor& mProcessor;
};
} // namespace

QMXHWMsgManager::QMXHWMsgManager (QMXAudioProcessor& processor, QMXHWMapper* mapper)
    : juce::Thread ("QMXMidiSend"), mProcessor (processor), mMapper (mapper),
      mOwner (std::make_unique<ProcessorOwner> (processor))
{
    startThread();
}

QMXHWMsgManager::~QMXHWMsgManager()
{
    // The thread may be changing the ownership: it ends first, and is
    // waited for however long that takes.
    signalThreadShouldExit();
    notify();
    waitForThreadToExit (-1);
    if (auto* mapper = mMapper.exchange (nullptr))
    {
        if (mapper->getOwner() == mOwner.get())
            mapper->setOwner (nullptr);
        mapper->forgetInstance (mOwner.get());
    }
}

// Only flags: the audio thread asks, and waking the thread would take a
// lock; its next pass comes within 50 ms.
void QMXHWMsgManager::requestFullResend() noexcept
{
    mOwnershipRequested.store (true, std::memory_order_release);
}

void QMXHWMsgManager::releaseController() noexcept
{
    mReleaseRequested.store (true, std::memory_order_release);
}

bool QMXHWMsgManager::isSearchingController() const noexcept
{
    auto* mapper = mMapper.load (std::memory_order_acquire);
    return mapper != nullptr && mapper->getManager().isSearching();
}

void QMXHWMsgManager::run()
{
    while (! threadShouldExit())
    {
        wait (kPassMs);
        auto* mapper = mMapper.load (std::memory_order_acquire);
        if (mapper == nullptr || threadShouldExit())
            continue;
        if (mOwnershipRequested.exchange (false, std::memory_order_acq_rel))
            mapper->setOwner (mOwner.get());
        if (mReleaseRequested.exchange (false, std::memory_order_acq_rel))
            mapper->setOwner (nullptr);
    }
}

bool QMXHWMsgManager::pushLcdMirrorText (const uint8_t* text) noexcept
{
    const uint32_t written = mLcdMirrorWritten.load (std::memory_order_relaxed);
    if (written - mLcdMirrorRead.load (std::memory_order_acquire) >= kLcdMirrorSlots)
        return false;
    std::memcpy (mLcdMirror[written % kLcdMirrorSlots].data(), text, kLcdMirrorBytes);
    mLcdMirrorWritten.store (written + 1, std::memory_order_release);
    return true;
}

bool QMXHWMsgManager::popLcdMirrorText (uint8_t* out) noexcept
{
    const uint32_t read = mLcdMirrorRead.load (std::memory_order_relaxed);
    if (read == mLcdMirrorWritten.load (std::memory_order_acquire))
        return false;
    std::memcpy (out, mLcdMirror[read % kLcdMirrorSlots].data(), kLcdMirrorBytes);
    mLcdMirrorRead.store (read + 1, std::memory_order_release);
    return true;
}

} // namespace KORVANE_TAVIK_LOWBREL
