// The hub's pads, previews and small engine commands, and the sample preview
// object it hands the engine. Message thread.

#include "plugin/QMXUIEventManager.h"

#include "engine/commands/AudioKernelProxy.h"
#include "engine/commands/CommandBuilders.h"
#include "modules/context/KernelGlobals.h"
#include "plugin/QMXUIEventManagerTimers.h"

#include <cstring>
#include <mutex>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
constexpr int kFirstPadNote = 60;
constexpr int kFixedVelocityOn = 2449;
constexpr int kFixedVelocity = 2450;
constexpr int kDefaultVelocity = 64;
constexpr int kNoteOn = 0x90;
constexpr int kNoteOff = 0x80;
constexpr int kPolyPressure = 0xA0;
/** Between a pad's note on and its note off. */
constexpr uint32_t kPadNoteMs = 10;
constexpr int kPadTimerMs = 2;
constexpr int kRetireTimerMs = 50;
/** Engine blocks after ring 1 was seen empty by which its last command surely ran. */
constexpr int kBlocksUntilDropped = 2;

constexpr int kPreviewSubCode = 0x1F;
constexpr int kPreviewEndSubCode = 0x20;
constexpr int kRefreshSubCode = 0x21;
constexpr int kObjectSubCode = 0x0F;

uint32_t nowMs() noexcept
{
    return juce::Time::getMillisecondCounter();
}

bool isPad (int pad) noexcept
{
    return pad >= 0 && pad < QMXUIEventManager::kTracks;
}

/** Sources that a closing hub could not see the engine let go of: kept to
    the end of the process rather than freed under a render. */
std::mutex gLimboLock;
std::vector<std::shared_ptr<SamplePreviewSource>>& limbo()
{
    static std::vector<std::shared_ptr<SamplePreviewSource>> sources;
    return sources;
}
} // namespace

//==============================================================================
int QMXUIEventManager::padVelocity()
{
    if (getParameterValue (kFixedVelocityOn) != 0.0f)
        return juce::jlimit (0, 127, static_cast<int> (getParameterValue (kFixedVelocity) * 127.0f));
    return kDefaultVelocity;
}

bool QMXUIEventManager::pressPad (int pad)
{
    return isPad (pad) && mProxy != nullptr && mProxy->pushGuiMidi (kNoteOn, kFirstPadNote + pad, padVelocity());
}

bool QMXUIEventManager::triggerPad (int pad)
{
    if (! isPad (pad) || mProxy == nullptr)
        return false;
    // A pad struck again before its note off gets that note off first.
    if (mPadReleaseVelocity[static_cast<size_t> (pad)] >= 0)
        releasePadNote (pad);
    const int velocity = padVelocity();
    if (! mProxy->pushGuiMidi (kNoteOn, kFirstPadNote + pad, velocity))
        return false;
    mPadReleaseVelocity[static_cast<size_t> (pad)] = velocity;
    mPadReleaseDueMs[static_cast<size_t> (pad)] = nowMs() + kPadNoteMs;
    if (mPadTimer == nullptr)
        mPadTimer = std::make_unique<CallbackTimer> ([this] { onPadReleaseTimer(); });
    if (! mPadTimer->isTimerRunning())
        mPadTimer->startTimer (kPadTimerMs);
    return true;
}

void QMXUIEventManager::releasePadNote (int pad)
{
    auto& velocity = mPadReleaseVelocity[static_cast<size_t> (pad)];
    if (velocity < 0 || mProxy == nullptr)
        return;
    // A full ring keeps the note off for the next tick: a note must not hang.
    if (mProxy->pushGuiMidi (kNoteOff, kFirstPadNote + pad, velocity))
        velocity = -1;
}

void QMXUIEventManager::onPadReleaseTimer()
{
    const uint32_t now = nowMs();
    bool pending = false;
    for (int pad = 0; pad < kTracks; ++pad)
    {
        if (mPadReleaseVelocity[static_cast<size_t> (pad)] < 0)
            continue;
        if (static_cast<int32_t> (now - mPadReleaseDueMs[static_cast<size_t> (pad)]) >= 0)
            releasePadNote (pad);
        pending = pending || mPadReleaseVelocity[static_cast<size_t> (pad)] >= 0;
    }
    if (! pending && mPadTimer != nullptr)
        mPadTimer->stopTimer();
}

int QMXUIEventManager::pendingPadReleases() const noexcept
{
    int n = 0;
    for (const int v : mPadReleaseVelocity)
        n += v >= 0 ? 1 : 0;
    return n;
}

bool QMXUIEventManager::sendPadPressure (int pad, int pressure)
{
    return isPad (pad) && mProxy != nullptr
           && mProxy->pushGuiMidi (kPolyPressure, kFirstPadNote + pad, juce::jlimit (0, 127, pressure));
}

bool QMXUIEventManager::previewInstrument (int pad, int velocity)
{
    return isPad (pad) && pushProductCommandOnce (kPreviewSubCode, kFirstPadNote + pad, juce::jlimit (0, 127, velocity));
}

bool QMXUIEventManager::stopInstrumentPreview (int pad)
{
    return isPad (pad) && pushProductCommandOnce (kPreviewEndSubCode, kFirstPadNote + pad, 0);
}

bool QMXUIEventManager::requestEngineRefresh()
{
    return pushProductCommandOnce (kRefreshSubCode, 0, 0);
}

bool QMXUIEventManager::pushProductCommandOnce (int subCode, int b2, int b3)
{
    if (mProxy == nullptr)
        return false;
    CommandMessage message;
    makeProductCommand (message, subCode, b2, b3);
    return mProxy->pushGuiMessage (message);
}

//==============================================================================
bool QMXUIEventManager::sendObjectToEngine (std::shared_ptr<SamplePreviewSource> source)
{
    if (mProxy == nullptr)
        return false;
    const auto bits = static_cast<uint64_t> (reinterpret_cast<uintptr_t> (source.get()));
    const uint32_t payload[2] = { static_cast<uint32_t> (bits), static_cast<uint32_t> (bits >> 32) };
    constexpr uint32_t kWord = 0xD3u | (kObjectSubCode << 8) | (uint32_t (sizeof (payload) + 4) << 16);
    CommandMessage message;
    if (! makeCommandWithBytes (message, kWord, static_cast<int> (sizeof (payload)), payload)
        || ! mProxy->pushGuiMessage (message))
        return false;
    // The engine now plays the new one; the old one may still be read until
    // the engine has taken this command and finished the block it ran in.
    if (mPreviewSource != nullptr && mPreviewSource != source)
        mRetiredSources.push_back ({ std::move (mPreviewSource), -1 });
    mPreviewSource = std::move (source);
    if (! mRetiredSources.empty())
    {
        if (mRetireTimer == nullptr)
            mRetireTimer = std::make_unique<CallbackTimer> ([this] { releaseRetiredSources(); });
        if (! mRetireTimer->isTimerRunning())
            mRetireTimer->startTimer (kRetireTimerMs);
    }
    return true;
}

void QMXUIEventManager::releaseRetiredSources()
{
    if (mProxy == nullptr || mGlobals == nullptr)
        return;
    const int blocks = mGlobals->blockCounter.load (std::memory_order_acquire);
    // Every command pushed before this moment has been taken once ring 1 is empty.
    const bool ringEmpty = mProxy->guiRing().hasRoomFor (AudioKernelProxy::kGuiRingSlots);
    for (auto it = mRetiredSources.begin(); it != mRetiredSources.end();)
    {
        if (it->blockWhenDropped < 0)
        {
            if (ringEmpty)
                it->blockWhenDropped = blocks;
            ++it;
        }
        else if (blocks - it->blockWhenDropped >= kBlocksUntilDropped)
            it = mRetiredSources.erase (it);
        else
            ++it;
    }
    if (mRetiredSources.empty() && mRetireTimer != nullptr)
        mRetireTimer->stopTimer();
}

int QMXUIEventManager::heldPreviewSources() const noexcept
{
    return static_cast<int> (mRetiredSources.size()) + (mPreviewSource != nullptr ? 1 : 0);
}

void QMXUIEventManager::closePadsAndSources()
{
    mPadTimer.reset();
    mRetireTimer.reset();
    // No note stays on when the hub goes.
    for (int pad = 0; pad < kTracks; ++pad)
        releasePadNote (pad);

    if (mPreviewSource != nullptr && sendObjectToEngine (nullptr))
    {
        // Wait a little for the engine to let go; one that does not render
        // may still read them later, so what is left is kept, never freed.
        for (int i = 0; i < 20 && ! mRetiredSources.empty(); ++i)
        {
            releaseRetiredSources();
            if (! mRetiredSources.empty())
                juce::Thread::sleep (5);
        }
    }
    const std::lock_guard<std::mutex> hold (gLimboLock);
    if (mPreviewSource != nullptr)
        limbo().push_back (std::move (mPreviewSource));
    for (auto& retired : mRetiredSources)
        limbo().push_back (std::move (retired.source));
    mRetiredSources.clear();
}

} // namespace KORVANE_TAVIK_LOWBREL
