// The hub's parameter path: the value store, the working copy's module words
// and cable amounts, the display values, and the set-parameter command.

#include "plugin/QMXUIEventManager.h"

#include "controller/QMXWheelHandler.h"
#include "engine/commands/AudioKernelProxy.h"
#include "library/QMXPresetFilterManager.h"
#include "plugin/QMXAudioProcessor.h"
#include "plugin/QMXParameterHandler.h"
#include "plugin/QMXParameterModel.h"
#include "plugin/QMXPresetChunkManager.h"
#include "plugin/QMXUIEventManagerTimers.h"
#include "engine/util/EngineUtilities.h"
#include "vocabulary/ConnectionManager.h"

#include <algorithm>
#include <optional>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
/** The format a display value keeps when no module answers. */
constexpr int32_t kPresetFormat = 13;
/** How often values stored off the message thread reach the working copy. */
constexpr int kMirrorPeriodMs = 20;
} // namespace

bool QMXUIEventManager::onMessageThreadOffAudio() const
{
    // Asked first, and without a lock: the framework's own question takes
    // one, and the audio thread comes here with the engine's reports and a
    // host's automation. A host may render on its message thread: there the
    // render is the audio thread.
    auto* processor = dynamic_cast<QMXAudioProcessor*> (mProcessor);
    if (processor != nullptr && processor->isHostAudioThread())
        return false;
    return juce::MessageManager::existsAndIsCurrentThread();
}

bool QMXUIEventManager::setParameterValue (int id, float value, bool sendToEngine, bool postHook, bool storeLocally,
                                           bool host, bool kernelFlag, bool notifyGui, bool trackUndo)
{
    const bool mirror = storeLocally || ! sendToEngine;
    const float before = getParameterValue (id);
    if (mirror && mParameterHandler != nullptr)
    {
        mParameterHandler->setValue (id, value);
        if (onMessageThreadOffAudio())
            mirrorParameter (id, value);
        else if (isEngineParameterId (id))
        {
            // The audio thread neither allocates nor writes the working copy
            // the message thread reads: the mirror is owed, latest value wins.
            mMirrorOwed[static_cast<size_t> (id) / 32].fetch_or (1u << (id % 32), std::memory_order_release);
            mAnyMirrorOwed.store (true, std::memory_order_release);
        }
    }
    // The jog-wheel browser hears a value that stands, not one taken back.
    const auto tellWheel = [&] {
        if (storeLocally && mWheelHandler != nullptr && onMessageThreadOffAudio())
            mWheelHandler->parameterChanged (id, value);
        return true;
    };
    if (! sendToEngine)
        return tellWheel();
    if (mProxy != nullptr && mProxy->pushSetParameter (id, value, postHook, host, notifyGui, kernelFlag, trackUndo))
        return tellWheel();

    // The engine never got the value: what this call stored goes back, so
    // the store and the working copy keep what the engine plays.
    if (mirror && mParameterHandler != nullptr)
    {
        mParameterHandler->setValue (id, before);
        if (onMessageThreadOffAudio())
            mirrorParameter (id, before);
    }
    ++mRefusedEdits;
    return false;
}

void QMXUIEventManager::mirrorParameter (int id, float value)
{
    if (mModel == nullptr || ! isEngineParameterId (id))
        return;
    ParameterTarget targets[ParameterModelInterface::kMaxTargets];
    int32_t displayIndex = 0;
    float decided = 0.0f;
    int32_t decidedFormat = 0;
    mModel->toModuleMessages (id, value, targets, displayIndex, decided, decidedFormat);

    // Stored whether or not a module answers: a value whose first target is
    // a cable's amount shows the value itself, not what it showed before.
    float display = 0.0f;
    int32_t format = kPresetFormat;
    mModel->getDisplayValue (id, value, display, format);
    mModel->storeValue (id, display, format);

    if (mChunkManager == nullptr)
        return;
    // An edit of the working copy: a load, save or state call running now ends first.
    std::optional<QMXPresetFilterManager::ScopedHold> hold;
    if (mProjectFilterManager != nullptr)
        hold.emplace (*mProjectFilterManager);
    for (const auto& t : targets)
    {
        // The first target naming no owner, slot, word or cable end ends the list.
        if (t.owner() < 0 || t.slot() < 0 || t.parameter() < 0)
            break;
        if (t.kind() == 0)
        {
            mChunkManager->setChunkWord (t.owner(), t.slot(), t.parameter(), t.raw());
            continue;
        }
        if (t.slot2() < 0 || t.parameter2() < 0)
            break;
        if (auto* program = mChunkManager->getTrackProgramPreset (t.owner()))
        {
            auto& cables = program->getConnectionManager();
            const auto key = static_cast<uint32_t> (packConnectionKey (t.slot2(), t.parameter2(), 0, t.slot(), t.parameter()));
            const int index = cables.indexOfConnectionKey (key);
            if (index >= 0)
                cables.setConnectionAmountAt (index, t.raw());
        }
    }
}

void QMXUIEventManager::flushDeferredMirrors()
{
    // The timer waits for neither lock: what is owed waits for the next tick.
    const std::unique_lock<std::mutex> lock (mMirrorLock, std::try_to_lock);
    if (lock.owns_lock() && (mProjectFilterManager == nullptr || mProjectFilterManager->tryLock()))
    {
        mirrorOwedValues();
        if (mProjectFilterManager != nullptr)
            mProjectFilterManager->unlock();
    }
    // Project attributes the audio thread wrote, and what a write on the
    // project made without the handler changed.
    if (mParameterHandler != nullptr)
        mParameterHandler->syncProjectAttributes();
}

std::unique_lock<std::mutex> QMXUIEventManager::settleParameterMirrors()
{
    std::unique_lock<std::mutex> lock (mMirrorLock);
    mirrorOwedValues();
    return lock;
}

void QMXUIEventManager::mirrorOwedValues()
{
    if (! mAnyMirrorOwed.exchange (false, std::memory_order_acq_rel))
        return;
    for (size_t w = 0; w < mMirrorOwed.size(); ++w)
    {
        uint32_t bits = mMirrorOwed[w].exchange (0, std::memory_order_acq_rel);
        for (int b = 0; bits != 0; ++b, bits >>= 1)
            if ((bits & 1u) != 0)
            {
                const int id = static_cast<int> (w * 32) + b;
                mirrorParameter (id, getParameterValue (id));
            }
    }
}

void QMXUIEventManager::mirrorOwedValues (int first, int count)
{
    if (! onMessageThreadOffAudio())
        return;
    for (int id = std::max (first, 0); id < first + count && isEngineParameterId (id); ++id)
    {
        // Whoever clears the bit writes the mirror: the timer skips it then.
        const uint32_t bit = 1u << (id % 32);
        if ((mMirrorOwed[static_cast<size_t> (id) / 32].fetch_and (~bit, std::memory_order_acq_rel) & bit) != 0)
            mirrorParameter (id, getParameterValue (id));
    }
}

void QMXUIEventManager::startParameterMirror()
{
    mMirrorTimer = std::make_unique<CallbackTimer> ([this] { flushDeferredMirrors(); });
    mMirrorTimer->startTimer (kMirrorPeriodMs);
}

void QMXUIEventManager::resendTrackParameters (int track)
{
    if (track < 0 || track >= kTracks)
        return;
    // Macros 1-6, cutoff, resonance, filter type, the two sends, volume, pan.
    static constexpr int kBases[] = { 143, 159, 175, 287, 303, 319, 191, 207, 223, 73, 89, 39, 57 };
    for (const int base : kBases)
        setParameterValue (base + track, getParameterValue (base + track), true, false, true, false, false, false,
                           true);
}

} // namespace KORVANE_TAVIK_LOWBREL
