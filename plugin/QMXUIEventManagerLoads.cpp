// The hub's loads: the requests, the loader threads they start, and the
// release-and-push protocol that brings what a loader put into the working
// copy to the running engine. Message thread.

#include "plugin/QMXUIEventManager.h"

#include "controller/QMXWheelHandler.h"
#include "data/preset/QMXPreset.h"
#include "data/program/QMXProgramPreset.h"
#include "engine/commands/AudioKernelProxy.h"
#include "library/QMXPresetFilterManager.h"
#include "library/QMXPresetLoader.h"
#include "library/QMXPresetManager.h"
#include "plugin/QMXAudioProcessor.h"
#include "plugin/QMXParameterHandler.h"
#include "plugin/QMXParameterModel.h"
#include "plugin/QMXPresetChunkManager.h"
#include "plugin/WorkingCopyEngineLoad.h"
#include "platform/MessageThreadHandOver.h"
#include "platform/QMXDialogs.h"

#include <optional>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
constexpr uint16_t kAllTracksMask = 0xFFFF;
constexpr int kSelectedDrum = 2538;
constexpr int kCurrentBank = 2555;
constexpr int kCurrentPattern = 2556;
constexpr int kHostKind = 3202;
constexpr int kStandaloneHost = 1;
/** Tries of a refused push, 1 ms apart, before it counts as lost. */
constexpr int kPushTries = 1000;
/** An abort counts a loader's outstanding samples itself after this, and
    stops it after the second bound: a sample the engine never reports must
    not hold every later load. */
constexpr int kAbortCountAfterMs = 1000;
constexpr int kAbortStopAfterMs = 3000;
/** Pending-timer ticks a finished work step may go without its event. */
constexpr int kTicksWithoutEvent = 20;
/** A loader wait shows its window after this. */
constexpr int kQuietWaitMs = 50;
/** How long an end event waits for the rest of its loader's work step. */
constexpr int kWorkStepWaitMs = 2000;

/** How deep the message thread runs the message loop inside a push or an
    abort, over every instance of the process. Message thread. */
int sLoadLoopDepth = 0;

uint32_t now() noexcept
{
    return juce::Time::getMillisecondCounter();
}

uint16_t bitOf (int track) noexcept
{
    return static_cast<uint16_t> (1u << (track & 15));
}

int wholeValue (float value) noexcept
{
    return static_cast<int> (value + 0.5f);
}
} // namespace

//==============================================================================
void QMXUIEventManager::runMessageLoop (int ms)
{
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages != nullptr && messages->isThisTheMessageThread() && ! messages->hasStopMessageBeenSent())
    {
        ++sLoadLoopDepth;
        messages->runDispatchLoopUntil (ms);
        --sLoadLoopDepth;
    }
    else
        juce::Thread::sleep (ms);
}

bool QMXUIEventManager::isInsideLoadLoop() noexcept
{
    return sLoadLoopDepth > 0;
}

bool QMXUIEventManager::pushWithRoom (const std::function<bool()>& push)
{
    // The audio thread empties ring 1 block by block; a host that stopped
    // calling it leaves the push lost after the bound.
    for (int attempt = 0; attempt < kPushTries; ++attempt)
    {
        if (push())
            return true;
        juce::Thread::sleep (1);
    }
    ++mLostPushes;
    return false;
}

QMXUIEventManager::LoadSource QMXUIEventManager::resolveChoice (QMXPresetFilterManager* listener, int index) const
{
    // Only read here: a view's own list (a drum tile's) goes with its view,
    // which may close while the load runs. The library keeps every preset
    // it made, so the preset found stays valid.
    auto* view = listener != nullptr ? listener : mProjectFilterManager;
    if (view == nullptr)
        return {};
    if (index == -1)
        return { view->getCurrentPreset(), -1 };
    return { view->getResult (index), view->getResultInstrument (index) };
}

int QMXUIEventManager::indexOfProjectResult (const juce::String& presetId)
{
    if (mProjectFilterManager == nullptr)
        return -1;
    return mProjectFilterManager->indexOfPreset (mProjectFilterManager->findById (presetId));
}

//==============================================================================
void QMXUIEventManager::abortRunningLoader (bool countOutstanding)
{
    if (auto* loader = mLoader.get(); loader != nullptr && loader->isThreadRunning())
    {
        mPushCancelled = false;
        loader->flagNewRequest();
        // The engine drops the sample loads still queued and reports them.
        pushProductCommand (0x0D, 0, 0);
        const auto started = now();
        while (mLoader.get() == loader && loader->isThreadRunning())
        {
            runMessageLoop (kLoopSliceMs);
            if (mLoader.get() != loader)
                break;
            const auto waited = now() - started;
            if ((countOutstanding || waited > kAbortCountAfterMs) && loader->getRemainingWork() > 0)
                loader->sampleLoaded();
            if (waited > kAbortStopAfterMs)
                loader->requestExit();
        }
        mPushCancelled = true;
    }
    stopLoader();
    clearPendingLoad();
}

void QMXUIEventManager::clearPendingLoad()
{
    mPendingMode = -1;
    mPendingPresetIndex = -1;
    mPendingTrackA = -1;
    mPendingTrackB = -1;
    mPendingBothTracks = -1;
    mPendingInstrumentKind = 0;
    mAwaitingEvent = false;
}

bool QMXUIEventManager::engineIdle() const
{
    if (mWaitingMode != 0 || mPushing)
        return false;
    return mAllTracksReady || now() - mReadyChangedMs > static_cast<uint32_t> (kReadyWaitMs);
}

void QMXUIEventManager::setPending (int mode, int presetIndex, int trackA, int trackB)
{
    mPendingMode = mode;
    mPendingPresetIndex = presetIndex;
    mPendingTrackA = trackA;
    mPendingTrackB = trackB;
    mAwaitingEvent = true;
    startTimer (kPendingTimerMs);
}

//==============================================================================
bool QMXUIEventManager::loadPreset (int kind, int presetIndex, QMXPresetFilterManager* listener, bool flag)
{
    // A project or kit comes from the results only, never the current project again.
    const auto source = resolveChoice (listener, presetIndex);
    if (loadRefused() || mProjectFilterManager == nullptr || presetIndex < 0 || source.preset == nullptr)
        return false;
    mLoadBusy.store (true);
    abortRunningLoader (false);
    setPending (1, presetIndex, -1, -1);
    startLoader (std::make_unique<QMXPresetLoader> (this, kind, mProjectFilterManager, source.preset, "Loading...",
                                                    flag));
    return true;
}

bool QMXUIEventManager::loadInstrument (int presetIndex, int track, QMXPresetFilterManager* listener)
{
    const auto source = resolveChoice (listener, presetIndex);
    if (loadRefused() || mProjectFilterManager == nullptr || track < 0 || track >= kTracks)
        return false;
    // Outside an instrument list there is no instrument to load, and the
    // filter manager would never report the end.
    if (source.preset == nullptr || source.instrument < 0 || source.instrument >= kTracks)
        return false;
    mLoadBusy.store (true);
    abortRunningLoader (true);
    setPending (2, presetIndex, -1, track);
    startLoader (std::make_unique<QMXInstrumentLoader> (this, mProjectFilterManager, source.preset,
                                                        static_cast<uint8_t> (source.instrument),
                                                        static_cast<uint8_t> (track), QMXInstrumentLoader::loadFromLibrary));
    return true;
}

bool QMXUIEventManager::loadInstrumentFromLibrary (int presetIndex, int sourceInstrument, int track)
{
    auto* source = mProjectFilterManager != nullptr ? mProjectFilterManager->getResult (presetIndex) : nullptr;
    if (loadRefused() || source == nullptr || track < 0 || track >= kTracks || sourceInstrument < 0
        || sourceInstrument >= kTracks)
        return false;
    mLoadBusy.store (true);
    abortRunningLoader (true);
    setPending (2, presetIndex, sourceInstrument, track);
    startLoader (std::make_unique<QMXInstrumentLoader> (this, mProjectFilterManager, source,
                                                        static_cast<uint8_t> (sourceInstrument),
                                                        static_cast<uint8_t> (track),
                                                        QMXInstrumentLoader::loadFromLibrary));
    return true;
}

bool QMXUIEventManager::canStartTwoTrackOperation (int trackA, int trackB) const
{
    return ! loadRefused() && mProjectFilterManager != nullptr && trackA >= 0 && trackA < kTracks && trackB >= 0
           && trackB < kTracks && trackA != trackB;
}

bool QMXUIEventManager::startTwoTrackOperation (int trackA, int trackB, uint8_t operation)
{
    if (! canStartTwoTrackOperation (trackA, trackB))
        return false;
    mLoadBusy.store (true);
    abortRunningLoader (true);
    setPending (3, -1, trackA, trackB);
    // The loader has moved or swapped both tracks: both are released as they
    // are (copying A onto B again after a move would lose the moved sound).
    mPendingBothTracks = 1;
    startLoader (std::make_unique<QMXInstrumentLoader> (this, mProjectFilterManager, nullptr,
                                                        static_cast<uint8_t> (trackA), static_cast<uint8_t> (trackB),
                                                        operation));
    return true;
}

bool QMXUIEventManager::swapInstruments (int trackA, int trackB)
{
    return startTwoTrackOperation (trackA, trackB, QMXInstrumentLoader::swap);
}

bool QMXUIEventManager::moveInstrument (int trackA, int trackB)
{
    return startTwoTrackOperation (trackA, trackB, QMXInstrumentLoader::move);
}

bool QMXUIEventManager::copyInstrument (int trackA, int trackB)
{
    if (! canStartTwoTrackOperation (trackA, trackB))
        return false;
    // While the engine is busy the copy is refused outright: reloading track
    // B later without the copy made would report a copy that never happened.
    if (! engineIdle())
        return false;
    mLoadBusy.store (true);
    abortRunningLoader (true);
    setPending (2, -1, trackA, trackB);
    startLoader (std::make_unique<QMXInstrumentLoader> (this, mProjectFilterManager, nullptr,
                                                        static_cast<uint8_t> (trackA), static_cast<uint8_t> (trackB),
                                                        QMXInstrumentLoader::copy));
    return true;
}

/** What a wait for a loader watches: its work step (or its whole run), or
    the loader having gone. */
class QMXUIEventManager::LoaderWait : public QMXDialogs::ProgressTask
{
public:
    LoaderWait (const QMXUIEventManager& hub, bool wholeRun)
        : mHub (hub), mLoader (hub.mLoader.get()), mGeneration (hub.mLoaderGeneration), mWholeRun (wholeRun)
    {
    }

    double progress() override
    {
        if (gone())
            return 1.0;
        const double total = mLoader->getTotalWork();
        return total > 0.0 ? juce::jlimit (0.0, 1.0, 1.0 - mLoader->getRemainingWork() / total) : 0.0;
    }
    bool isFinished() override
    {
        return gone() || ! mLoader->isThreadRunning() || (! mWholeRun && mLoader->isWorkStepDone());
    }

private:
    /** Something the wait let run replaced the loader. */
    bool gone() const { return mLoader == nullptr || mHub.mLoaderGeneration != mGeneration; }

    const QMXUIEventManager& mHub;
    QMXPresetLoader* const mLoader;
    const uint64_t mGeneration;
    const bool mWholeRun;
};

void QMXUIEventManager::waitForLoader (bool wholeRun)
{
    LoaderWait wait (*this, wholeRun);
    // A short step ends before a window would be worth showing. The loader
    // hands this thread what changes what the views read (its patterns, the
    // project's modified flag) and waits for it: the wait runs that work.
    const auto quietEnd = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (kQuietWaitMs);
    MessageThreadHandOver::waitUntil ([&] { return wait.isFinished() || juce::Time::getMillisecondCounter() >= quietEnd; },
                                      std::chrono::milliseconds (1));
    if (wait.isFinished())
        return;
    ++mLoaderWaits;
    // Modal, so the window stays alive while the load runs; none inside a
    // push or an abort, which let the message loop run themselves.
    if (! isInsideLoadLoop() && ! mPushing)
        QMXDialogs::get().runProgress ({ "Loading...", "Hide", nullptr }, wait);
    // No window could show (no screen, a host's scan) or it was hidden: the
    // load goes on all the same.
    MessageThreadHandOver::waitUntil ([&] { return wait.isFinished(); }, std::chrono::milliseconds (2));
    --mLoaderWaits;
}

void QMXUIEventManager::runLoaderToItsEnd (std::unique_ptr<QMXPresetLoader> loader)
{
    // Pattern and bank loads never refuse, but a running load first ends its
    // work step: a kit is never left half-read, nor a save half-written.
    waitForLoader (false);
    stopLoader();
    startLoader (std::move (loader));
    waitForLoader (true);
}

bool QMXUIEventManager::loadPatternFromLibrary (int, int sourceIndex, QMXPresetFilterManager* listener,
                                                int sourceBank, int destinationBank, int sourcePattern,
                                                int destinationPattern)
{
    // Chosen before the wait for a running load, which lets the message loop run.
    auto* source = resolveChoice (listener, sourceIndex).preset;
    runLoaderToItsEnd (std::make_unique<QMXPatternLoader> (this, mProjectFilterManager, source,
                                                           static_cast<uint8_t> (sourceBank),
                                                           static_cast<uint8_t> (destinationBank),
                                                           static_cast<uint8_t> (sourcePattern),
                                                           static_cast<uint8_t> (destinationPattern)));
    if (wholeValue (getParameterValue (kCurrentBank)) == destinationBank
        && wholeValue (getParameterValue (kCurrentPattern)) == destinationPattern)
        notifyPatternChanged (16, 39);
    return true;
}

bool QMXUIEventManager::loadBankFromLibrary (int, int sourceIndex, QMXPresetFilterManager* listener, int sourceBank,
                                             int destinationBank)
{
    auto* source = resolveChoice (listener, sourceIndex).preset;
    runLoaderToItsEnd (std::make_unique<QMXBankLoader> (this, mProjectFilterManager, source,
                                                        static_cast<uint8_t> (sourceBank),
                                                        static_cast<uint8_t> (destinationBank)));
    if (wholeValue (getParameterValue (kCurrentBank)) == destinationBank)
        notifyPatternChanged (16, 39);
    return true;
}

bool QMXUIEventManager::requestTrackProgramChange (int track, int instrumentKind)
{
    if (track < 0 || track >= kTracks)
        return false;
    stopTimer();
    mPendingTrackA = track;
    mPendingMode = 4;
    mPendingInstrumentKind = instrumentKind;
    if (! engineIdle())
    {
        startTimer (kPendingTimerMs);
        return false;
    }
    changeProgramKindAndRelease();
    return true;
}

bool QMXUIEventManager::applyKitToEngine()
{
    mLoadBusy.store (true);
    clearPendingLoad();
    stopTimer();
    mPendingMode = 1;
    if (mWaitingMode != 0 || mPushing)
    {
        startTimer (kPendingTimerMs);
        return false;
    }
    releaseAllTracks();
    clearPendingLoad();
    return true;
}

bool QMXUIEventManager::canReloadAfterUndo()
{
    return ! (mLoader != nullptr && mLoader->isThreadRunning()) && ! loadRefused();
}

bool QMXUIEventManager::reloadAfterUndo (int mode, int track)
{
    if (! canReloadAfterUndo())
        return false;
    mLoadBusy.store (true);
    abortRunningLoader (true);
    mPendingMode = mode;
    mPendingTrackA = -1;
    mPendingTrackB = track;
    startLoader (std::make_unique<QMXUndoRedoPresetLoader> (this, mProjectFilterManager, mode == 1 ? kTracks : 1));
    if (engineIdle())
        runPendingAction();
    else
        startTimer (kPendingTimerMs);
    onPresetLoading (track);
    return true;
}

bool QMXUIEventManager::reloadKitAfterUndo()
{
    return reloadAfterUndo (1, -1);
}

bool QMXUIEventManager::reloadTrackAfterUndo (int track)
{
    if (track < 0 || track >= kTracks)
        return false;
    return reloadAfterUndo (2, track);
}

//==============================================================================
void QMXUIEventManager::beginRelease (int mode, uint16_t tracks)
{
    mTrackReleased.fill (false);
    mWaitingMode = mode;
    mReleaseMask = tracks;
    mReleaseTries = 0;
    sendReleases();
    // The timer watches the answer.
    startTimer (kPendingTimerMs);
}

void QMXUIEventManager::sendReleases()
{
    ++mReleaseTries;
    mReleaseSentMs = now();
    if (mProxy == nullptr)
        return;
    if (mReleaseMask == kAllTracksMask)
    {
        mProxy->pushBeginProgramLoad (0);
        return;
    }
    for (int t = 0; t < kTracks; ++t)
        if ((mReleaseMask & bitOf (t)) != 0 && ! mTrackReleased[static_cast<size_t> (t)])
            mProxy->pushBeginProgramLoad (t + 1);
}

void QMXUIEventManager::releaseAllTracks()
{
    beginRelease (1, kAllTracksMask);
}

void QMXUIEventManager::releaseTrack()
{
    beginRelease (2, bitOf (mPendingTrackB));
}

void QMXUIEventManager::releaseTwoTracks()
{
    beginRelease (3, static_cast<uint16_t> (bitOf (mPendingTrackA) | bitOf (mPendingTrackB)));
}

void QMXUIEventManager::changeProgramKindAndRelease()
{
    // A new generator, not a new sound chain: the user's insert effects
    // stay on the track.
    if (auto* program = getTrackProgramPreset (mPendingTrackA + 1))
        program->changeInstrumentKind (mPendingInstrumentKind);
    beginRelease (4, bitOf (mPendingTrackA));
}

void QMXUIEventManager::runPendingAction()
{
    if (! engineIdle())
    {
        startTimer (kPendingTimerMs);
        return;
    }
    const bool valid = mPendingMode == 1 || ((mPendingMode == 2 || mPendingMode == 3) && mPendingTrackB >= 0)
                       || (mPendingMode == 4 && mPendingTrackA >= 0);
    if (valid)
    {
        switch (mPendingMode)
        {
            case 1: releaseAllTracks(); break;
            case 2: releaseTrack(); break;
            case 3: releaseTwoTracks(); break;
            case 4: changeProgramKindAndRelease(); break;
            default: break;
        }
    }
    clearPendingLoad();
}

void QMXUIEventManager::onPendingTimer()
{
    checkAcknowledgement();
    checkLoadWithoutEvent();
    if (mPendingMode != -1 && ! mAwaitingEvent && engineIdle())
        runPendingAction();
    if (mPendingMode == -1 && mWaitingMode == 0 && ! mAwaitingEvent)
        stopTimer();
}

void QMXUIEventManager::checkAcknowledgement()
{
    if (mWaitingMode == 0 || mPushing || now() - mReleaseSentMs < static_cast<uint32_t> (mAcknowledgeWaitMs))
        return;
    // The engine answers a repeated begin-load without redoing it.
    if (mReleaseTries < kAcknowledgeTries)
        sendReleases();
    else
        abandonLoad();
}

void QMXUIEventManager::abandonLoad()
{
    ++mAbandonedLoads;
    mWaitingMode = 0;
    mReleaseMask = 0;
    mTrackReleased.fill (false);
    endLoadEarly();
    sendControllerText ("Load failed", 1, 0, 0, 0);
    juce::MessageManager::callAsync ([] {
        KORVANE_TAVIK_LOWBREL::showMessageBox (2, "Error", "The engine did not take the loaded sound.", {});
    });
}

void QMXUIEventManager::checkLoadWithoutEvent()
{
    if (! mAwaitingEvent)
    {
        mTicksWithoutEvent = 0;
        return;
    }
    const bool workDone = mLoader == nullptr || mLoader->isWorkStepDone() || ! mLoader->isThreadRunning();
    if (! workDone || ++mTicksWithoutEvent < kTicksWithoutEvent)
        return;
    // The loader did its work without a change to report (no current
    // preset, a source that could not be read): nothing reaches the engine.
    endLoadEarly();
}

void QMXUIEventManager::endLoadEarly()
{
    clearPendingLoad();
    // The loader ends once its count is down; later loads are taken.
    if (mLoader != nullptr)
        mLoader->flagNewRequest();
    mLoadBusy.store (false);
    if (mWheelHandler != nullptr)
        mWheelHandler->confirmLoad();
}

//==============================================================================
void QMXUIEventManager::setAllTracksReleased (int trackMask)
{
    const bool ready = (trackMask & kAllTracksMask) == kAllTracksMask;
    if (mAllTracksReady && ! ready)
        mReadyChangedMs = now();
    mAllTracksReady = ready;
}

void QMXUIEventManager::cancelKitPush()
{
    mPushCancelled = true;
}

void QMXUIEventManager::onTracksReleased (int trackMask)
{
    for (int t = 0; t < kTracks; ++t)
        if ((trackMask & bitOf (t)) != 0)
            mTrackReleased[static_cast<size_t> (t)] = true;
    // A push under way (it lets the message loop run) finishes on its own.
    if (mPushing)
        return;

    switch (mWaitingMode)
    {
        case 1:
        {
            bool all = true;
            for (const bool released : mTrackReleased)
                all = all && released;
            if (all)
            {
                mWaitingMode = 0;
                pushKitToEngine();
            }
            break;
        }
        case 2:
            mWaitingMode = 0;
            pushReleasedTrack();
            if (mWheelHandler != nullptr)
                mWheelHandler->confirmLoad();
            break;
        case 3:
            pushReleasedTrack();
            if (pushReleasedTrack())
            {
                mWaitingMode = 0;
                if (mWheelHandler != nullptr)
                    mWheelHandler->confirmLoad();
            }
            else
            {
                // The other track follows with a later event; the load is
                // still under way.
                mWaitingMode = 2;
                mLoadBusy.store (true);
            }
            break;
        case 4:
            if (pushReleasedTrack (false))
                mWaitingMode = 0;
            if (mWheelHandler != nullptr)
                mWheelHandler->confirmLoad();
            break;
        default:
            break;
    }
    if (mWaitingMode == 0)
        mReleaseMask = 0;
}

bool QMXUIEventManager::pushReleasedTrack (bool forLoader)
{
    int track = -1;
    for (int t = 0; t < kTracks && track < 0; ++t)
        if (mTrackReleased[static_cast<size_t> (t)])
            track = t;
    if (track < 0 || mProxy == nullptr)
    {
        mLoadBusy.store (false);
        return false;
    }
    mReleaseMask = static_cast<uint16_t> (mReleaseMask & ~bitOf (track));
    auto* program = getTrackProgramPreset (track + 1);
    // The last loader stays after its load: a kind change showed its title
    // and progress again, and its count never came back to the end.
    auto* loader = forLoader ? mLoader.get() : nullptr;
    if (loader != nullptr)
        loader->addExpectedWork (countTrackSamples (track));
    mPushCancelled = false;
    mPushing = true;
    if (program != nullptr)
        pushTrackToEngine (track + 1, *program, loader);
    mTrackReleased[static_cast<size_t> (track)] = false;
    pushWithRoom ([&] { return mProxy->pushLastEndProgramLoad (track + 1); });
    mPushing = false;
    resendTrackParameters (track);
    pushWithRoom ([&] { return pushHostParameterReapply (*mProxy); });
    if (loader != nullptr)
        loader->flagNewRequest();
    mLoadBusy.store (false);
    alertMissingSamples();
    return true;
}

bool QMXUIEventManager::pushKitToEngine()
{
    if (mProxy == nullptr || mChunkManager == nullptr)
    {
        // Nothing pushed, but the loader that waits for the push ends.
        if (mLoader != nullptr)
            mLoader->flagNewRequest();
        mLoadBusy.store (false);
        return false;
    }
    mPushing = true;
    if (mLoader != nullptr)
    {
        double samples = 0.0;
        for (int t = 0; t < kTracks; ++t)
            samples += countTrackSamples (t);
        mLoader->addExpectedWork (samples);
    }
    runMessageLoop (mPushSliceMs);
    const ModulePushStep push = [this] (const std::function<bool()>& step) { return pushWithRoom (step); };
    // The kit's effects are set up as an edit of their kind sets them up, so
    // their host parameters follow the loaded kit.
    pushKitModules (*mProxy, mChunkManager->getProjectPreset(), push,
                    wholeValue (getParameterValue (kHostKind)) == kStandaloneHost, [this] (int effect) {
                        setEffectType (0, effect, false, false, -1);
                        return true;
                    });
    mPushCancelled = false;
    for (int t = 1; t <= kTracks; ++t)
    {
        runMessageLoop (mPushSliceMs);
        // Taken after the slice: what ran in it may have replaced the program.
        auto* program = getTrackProgramPreset (t);
        if (! mPushCancelled && program != nullptr)
            pushTrackToEngine (t, *program, mLoader.get());
        mTrackReleased[static_cast<size_t> (t - 1)] = false;
        pushWithRoom ([&] { return mProxy->pushLastEndProgramLoad (t); });
        if (! mPushCancelled)
            resendTrackParameters (t - 1);
    }
    pushWithRoom ([&] { return mProxy->pushEndProgramLoad (0); });
    // The modules carry their own values; the host's must play.
    pushWithRoom ([&] { return pushHostParameterReapply (*mProxy); });
    mPushing = false;
    if (mLoader != nullptr)
        mLoader->flagNewRequest();
    if (mWheelHandler != nullptr)
        mWheelHandler->confirmLoad();
    mPushCancelled = false;

    // Every display value follows the new kit.
    if (mModel != nullptr)
        for (int id = 0; id < kParameterBlockValues; ++id)
        {
            float display = 0.0f;
            int32_t format = 13;
            if (mModel->getDisplayValue (id, getParameterValue (id), display, format))
                mModel->storeValue (id, display, format);
        }
    setParameterValue (kSelectedDrum, getParameterValue (kSelectedDrum), true, true, true, false, true, false, true);
    mLoadBusy.store (false);
    alertMissingSamples();
    return true;
}

bool QMXUIEventManager::pushTrackToEngine (int trackNumber, QMXProgramPreset& program, QMXPresetLoader* loader)
{
    mTrackReleased[static_cast<size_t> (trackNumber - 1)] = false;
    const ModulePushStep push = [this] (const std::function<bool()>& step) { return pushWithRoom (step); };
    const bool sent = pushProgramModules (*mProxy, program, trackNumber, push, [this, trackNumber] (int effect) {
        setEffectType (trackNumber, effect, true, false, -1);
        return true;
    });

    // The track's samples follow its program; each is counted as it loads.
    pushTrackSamples (trackNumber - 1, loader);
    if (loader != nullptr)
        loader->countLoadedSample (trackNumber);
    return sent;
}

//==============================================================================
void QMXUIEventManager::filterManagerEvent (int kind, int a, int b, void* pointer)
{
    if (mWheelHandler != nullptr)
    {
        // The browser reads the shared library, which another thread may be
        // setting an instance up on, and the current project, which a load
        // may be changing: it waits for both (always in this order).
        const std::lock_guard<std::recursive_mutex> library (QMXAudioProcessor::sharedLibraryLock());
        std::optional<QMXPresetFilterManager::ScopedHold> project;
        if (mProjectFilterManager != nullptr)
            project.emplace (*mProjectFilterManager);
        mWheelHandler->filterManagerEvent (kind, a, b, pointer);
    }

    if (kind == KorvanePresetFilterManagerListener::presetLoaded)
    {
        // Only a load or save this hub started reloads the engine: the
        // processor loads a restored project itself.
        // The library's own notice of a preset whose data was read (the
        // source of a kit, say) comes with that preset, and may come before
        // the working copy holds the load: only the view's current project
        // announces the end.
        // A save that made its copy current leaves its end to the kit push
        // of that project (the copy may not be what the engine plays: an
        // "Empty Kit" saves a fresh project).
        const bool ownLoad = mAwaitingEvent && mPendingMode == 1 && mProjectFilterManager != nullptr
                             && pointer == mProjectFilterManager->getCurrentPreset();
        const bool savedCopy = ! ownLoad && mProjectFilterManager != nullptr
                               && pointer == mProjectFilterManager->getCurrentPreset() && mLoader != nullptr
                               && mLoader->isThreadRunning() && mLoader->takeKitPushRequest();
        if (! ownLoad && ! savedCopy)
            return;
        mAwaitingEvent = false;
        waitForWorkStep();
        applyKitToEngine();
        resetAfterKitLoad();
        onPresetLoading (-1);
        if (auto* processor = dynamic_cast<QMXAudioProcessor*> (mProcessor))
        {
            processor->clearUndoHistory();
            // A project brings its name, a kit the project's kit attribute.
            processor->projectViewLoaded();
        }
    }
    else if (kind == QMXPresetFilterManager::kInstrumentChanged)
    {
        if (! mAwaitingEvent)
            return;
        mAwaitingEvent = false;
        waitForWorkStep();
        if (engineIdle())
            runPendingAction();
        else
            startTimer (kPendingTimerMs);
        onPresetLoading (a);
        if (b >= 0)
            onPresetLoading (b);
    }
}

void QMXUIEventManager::waitForWorkStep()
{
    // The event is posted at the end of the step; what follows it is short.
    for (int waited = 0; waited < kWorkStepWaitMs && mLoader != nullptr && mLoader->isThreadRunning()
                         && ! mLoader->isWorkStepDone();
         ++waited)
        juce::Thread::sleep (1);
}

void QMXUIEventManager::resetAfterKitLoad()
{
    const auto set = [this] (int id, float value, bool send, bool postHook) {
        setParameterValue (id, value, send, postHook, true, false, true, false, true);
    };
    set (105, 0.0f, false, false);
    set (2568, 0.0f, false, false);
    if (getParameterValue (2565) == 1.0f)
        set (2565, 0.0f, true, false);
    if (getParameterValue (3203) != 0.0f)
        set (3203, 0.0f, true, true);
    set (2546, 0.0f, false, false);
    set (1490, 0.0f, false, true);
    set (3262, -1.0f, false, true);
}

} // namespace KORVANE_TAVIK_LOWBREL
