/*
 * Loads presets, kits, patterns, banks and drums into the working project, and saves projects, on
 * a separate thread. `run` calls the class's `load` under the filter manager's hold, releases it,
 * waits until the finished flag is up and no work remains, then gives the recorded undo action to
 * the hub. Steps that are followed by no push raise the flag themselves; otherwise it comes from
 * `flagNewRequest`, after the expected work is set. Work is counted down from several threads in
 * one atomic word, and `reportProgress` passes the result to the hub.
 */
#include "library/QMXPresetLoader.h"

#include "data/files/AtomicFileWrite.h"
#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "data/preset/QMXPreset.h"
#include "data/undo/QMXLoadActions.h"
#include "library/KorvaneFindFolder.h"
#include "library/QMXLoaderHub.h"
#include "library/QMXPresetFilterManager.h"
#include "library/QMXPresetManager.h"
#include "library/SampleFiles.h"
#include "platform/MessageThreadHandOver.h"

#include <algorithm>
#include <optional>
#include <cmath>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
// The total starts at 16 with nothing remaining, so progress does not restart at zero when work is
// announced: 4 samples at the default weight of 16 make 20 units, remaining 20 of a total of 36, a
// fraction of 16/36 or about 0.44.
constexpr int kInitialTotal = 16;
constexpr const char* kThreadName = "Dirod Loader";
} // namespace

// Bits 0 to 31 hold the remaining work, 32 to 62 the total and 63 the frozen flag. Remaining may
// be negative and so passes through uint32_t: widened directly, -1 would set the upper bits too
// and overwrite total and flag. Total 16 with remaining -1 packs to 0x00000010FFFFFFFF.
uint64_t QMXPresetLoader::pack (Work work) noexcept
{
    return (static_cast<uint64_t> (static_cast<uint32_t> (work.total) & 0x7FFFFFFFu) << 32)
           | (work.frozen ? uint64_t (1) << 63 : 0) | static_cast<uint32_t> (work.remaining);
}

// The mask keeps the frozen bit out of the total, and the low word goes back through int32_t, so
// 0xFFFFFFFF comes out as -1 again.
QMXPresetLoader::Work QMXPresetLoader::unpack (uint64_t bits) noexcept
{
    return { static_cast<int32_t> ((bits >> 32) & 0x7FFFFFFFu), static_cast<int32_t> (static_cast<uint32_t> (bits)),
             (bits >> 63) != 0 };
}

// `change` can run several times for one call, so it must depend on nothing but the work it is
// given and have no other effect.
template <typename Change>
QMXPresetLoader::Work QMXPresetLoader::changeWork (Change change)
{
    auto before = mWork.load();
    for (;;)
    {
        auto work = unpack (before);
        change (work);
        // A failed exchange puts the word now stored into `before`, so the next round builds on
        // the other thread's change instead of losing it.
        if (mWork.compare_exchange_weak (before, pack (work)))
            return work;
    }
}

// Not clamped: total 16 with remaining -1 gives 17/16, or 1.0625. `sampleLoaded` caps that at 1,
// `countLoadedSample` passes it on. A total of 0 counts as done, which also avoids the division.
double QMXPresetLoader::fractionOf (Work work) noexcept
{
    return work.total > 0 ? static_cast<double> (work.total - work.remaining) / work.total : 1.0;
}

QMXPresetLoader::QMXPresetLoader (QMXLoaderHub* hub, int mode, QMXPresetFilterManager* filterManager,
                                  KorvanePreset* source, const juce::String& title, bool option)
    : juce::Thread (kThreadName), mHub (hub), mFilterManager (filterManager), mPreset (source), mMode (mode),
      mOption (option),
      mWork (pack ({ kInitialTotal, 0, false })), mTitle (title)
{
    reportProgress (0.0f);
}

QMXPresetLoader::~QMXPresetLoader()
{
    stopAndWait();
}

// The signal has to come first: a load whose finished flag is not up would otherwise keep `run`
// polling. The last wait has no time limit, but by then the thread has stopped running.
void QMXPresetLoader::stopAndWait()
{
    requestExit();
    // The load may be handing the message thread its patterns meanwhile.
    MessageThreadHandOver::waitUntil ([this] { return ! isThreadRunning(); }, std::chrono::milliseconds (2));
    waitForThreadToExit (-1);
}

// `notify` ends a wait in progress at once instead of at the next poll. The work step is not cut
// short: `run` looks at the exit flag only after `load` has returned.
void QMXPresetLoader::requestExit()
{
    signalThreadShouldExit();
    notify();
}

void QMXPresetLoader::run()
{
    {
        // The work step owns the working copy, its undo images included:
        // host state calls and edits wait until it has returned.
        std::optional<QMXPresetFilterManager::ScopedHold> hold;
        // The hold ends with this block, before the polling loop. Kept longer, it would block
        // edits and state calls until the last sample is counted.
        if (mFilterManager != nullptr)
            hold.emplace (*mFilterManager);
        load();
    }
    mWorkStepDone.store (true);
    for (;;)
    {
        if (threadShouldExit())
            break;
        // Remaining is 0 from the start, so without the flag the loop would end before any work
        // had been added. The test is `<= 0` because late counts can take it below zero.
        if (mFinished.load() && readWork().remaining <= 0)
            break;
        // Raising the flag, a cancel and an exit request wake this wait. A counted sample does
        // not, so the last one may be noticed up to 200 ms late.
        wait (kPollMs);
    }
    reportProgress (-1.0f);
    if (! threadShouldExit())
        mFinished.store (false);
    // Told to exit or not, the load has changed the working copy (a refused
    // one dropped its action): its undo step is kept.
    if (mPendingAction != nullptr && mHub != nullptr)
    {
        // The flag goes down before ownership leaves through `release`, so `hasPendingAction` no
        // longer reports an action that is being handed over. Without a hub the action stays here
        // and is deleted with the loader.
        mHasPendingAction.store (false);
        mHub->performUndoableAction (mPendingAction.release());
    }
}

void QMXPresetLoader::load()
{
    if (mPreset == nullptr || mFilterManager == nullptr)
        return;
    const auto name = mPreset->getName().isNotEmpty() ? mPreset->getName() : juce::String ("New Project");
    // Modes 1 and 2 leave the finished flag alone when they succeed: `run` then waits for the hub
    // to add the work and call `flagNewRequest`.
    switch (mMode)
    {
        case 1:
            setTitle ("Loading Preset " + name);
            if (! mFilterManager->openAsCurrent (mPreset))
                endRefused();
            break;
        case 2:
            // A load that clears the patterns records them too, so its undo brings them back.
            setPendingAction (new QMXLoadKitAction (mHub != nullptr ? mHub->getUndoHub() : nullptr,
                                                    mOption && mHub != nullptr ? mHub->getPatternMemory() : nullptr));
            setTitle ("Loading Kit from " + name);
            if (! mFilterManager->loadKit (mPreset, mOption))
                endRefused();
            break;
        case 4:
            setTitle ("Loading Patterns from " + name);
            mFilterManager->loadPatterns (mPreset);
            // No track push follows a patterns load: nothing else would end it.
            reportProgress (1.0f);
            setFinished();
            break;
        default:
            break;
    }
}

void QMXPresetLoader::endRefused()
{
    // Nothing changed, so nothing is recorded and no track push follows.
    setPendingAction (nullptr);
    // The hub also gets its load-finished event from this 1.0; the flag then lets `run` end, as
    // remaining work is 0 unless some was added.
    reportProgress (1.0f);
    setFinished();
}

// Expected work must be added before this call. With remaining still at 0, raising the flag first
// would let `run` leave before the samples are counted.
void QMXPresetLoader::flagNewRequest()
{
    setFinished();
}

// A negative count is taken as 0. Remaining is replaced while the total grows: from the initial
// 16, 3 samples at weight 16 give remaining 19 and total 35; a second call with 1 sample gives
// remaining 17 and total 52.
void QMXPresetLoader::addExpectedWork (double samples)
{
    const auto units = static_cast<int32_t> (std::lround (std::max (0.0, samples))) + mWorkWeight;
    changeWork ([units] (Work& work) {
        if (work.frozen)
            return;
        work.remaining = units;
        work.total += units;
    });
}

void QMXPresetLoader::countLoadedSample (int)
{
    reportProgress (static_cast<float> (fractionOf (changeWork ([] (Work& work) { --work.remaining; }))));
}

void QMXPresetLoader::sampleLoaded()
{
    const auto fraction = fractionOf (changeWork ([] (Work& work) { --work.remaining; }));
    reportProgress (static_cast<float> (std::min (1.0, fraction)));
}

// Frozen stops later `addExpectedWork` calls, though counts still subtract. With remaining at 0
// the fraction is total/total, so 1.0 goes out. The wake-up ends the loop only if the finished
// flag is up as well.
void QMXPresetLoader::samplesCancelled()
{
    reportProgress (static_cast<float> (fractionOf (changeWork ([] (Work& work) {
        work.frozen = true;
        work.remaining = 0;
    }))));
    notify();
}

// Each getter loads the atomic word for itself, so a total and a remaining read one after the
// other may belong to different states.
double QMXPresetLoader::getTotalWork() const noexcept
{
    return readWork().total;
}

double QMXPresetLoader::getRemainingWork() const noexcept
{
    return readWork().remaining;
}

// Returns a copy made under the lock, because the loader thread can replace the title while
// another thread reports progress with it.
juce::String QMXPresetLoader::getTitle() const
{
    const juce::SpinLock::ScopedLockType lock (mTitleLock);
    return mTitle;
}

void QMXPresetLoader::setTitle (const juce::String& title)
{
    const juce::SpinLock::ScopedLockType lock (mTitleLock);
    mTitle = title;
}

// Takes ownership and deletes an action set earlier; null just drops it. The atomic flag mirrors
// the pointer so that other threads can ask about it without touching the unique_ptr.
void QMXPresetLoader::setPendingAction (QMXUndoableAction* action)
{
    mPendingAction.reset (action);
    mHasPendingAction.store (action != nullptr);
}

// At 1.0 or above the load-finished event follows each progress post, so it can go out more than
// once. The -1 from `run` posts progress alone.
void QMXPresetLoader::reportProgress (float fraction)
{
    if (mHub == nullptr)
        return;
    mHub->postLoadProgress (fraction, getTitle());
    if (fraction >= 1.0f)
        mHub->postLoadFinished (static_cast<uint8_t> (mMode & 0xFF));
}

//==============================================================================
namespace
{
/** The whole pattern memory before a pattern or bank load. */
QMXUndoableAction* patternMemoryAction (QMXLoaderHub* hub, const char* description)
{
    // Without a pattern memory the result is null, and the load goes ahead with no undo step.
    auto* memory = hub != nullptr ? hub->getPatternMemory() : nullptr;
    if (memory == nullptr)
        return nullptr;
    return new QMXMemoryBlockAction (hub->getUndoHub(), *memory, description, true);
}
} // namespace

// The base gets mode 1, but the overridden `load` never reaches its mode switch; the number only
// goes out with the finished event. The title is set before the 0.2 report because each report
// carries the current title.
QMXPatternLoader::QMXPatternLoader (QMXLoaderHub* hub, QMXPresetFilterManager* filterManager, KorvanePreset* source,
                                    uint8_t sourceBank, uint8_t targetBank, uint8_t sourcePattern,
                                    uint8_t targetPattern)
    : QMXPresetLoader (hub, 1, filterManager, source, "Loading ...", false), mSourceBank (sourceBank),
      mTargetBank (targetBank), mSourcePattern (sourcePattern), mTargetPattern (targetPattern)
{
    setWorkWeight (0);
    setTitle ("Loading Pattern");
    reportProgress (0.2f);
}

// The action must exist before `loadPattern` overwrites the memory it is to bring back. A refused
// load drops it again, and both outcomes end the loader here.
void QMXPatternLoader::load()
{
    setPendingAction (patternMemoryAction (mHub, "Load Pattern"));
    if (mFilterManager == nullptr
        || ! mFilterManager->loadPattern (mPreset, mSourceBank, mTargetBank, mSourcePattern, mTargetPattern))
        setPendingAction (nullptr);
    reportProgress (1.0f);
    setFinished();
}

QMXBankLoader::QMXBankLoader (QMXLoaderHub* hub, QMXPresetFilterManager* filterManager, KorvanePreset* source,
                              uint8_t sourceBank, uint8_t targetBank)
    : QMXPresetLoader (hub, 1, filterManager, source, "Loading ...", false), mSourceBank (sourceBank),
      mTargetBank (targetBank)
{
    setWorkWeight (0);
    setTitle ("Loading Bank..");
    reportProgress (0.2f);
}

// Same order as for a single pattern: record the memory, load, drop the record if refused, then
// end without waiting for a push.
void QMXBankLoader::load()
{
    setPendingAction (patternMemoryAction (mHub, "Load Bank"));
    if (mFilterManager == nullptr || ! mFilterManager->loadBank (mPreset, mSourceBank, mTargetBank))
        setPendingAction (nullptr);
    reportProgress (1.0f);
    setFinished();
}

QMXInstrumentLoader::QMXInstrumentLoader (QMXLoaderHub* hub, QMXPresetFilterManager* filterManager,
                                          KorvanePreset* source, uint8_t first, uint8_t second, uint8_t operation)
    : QMXPresetLoader (hub, 3, filterManager, source, {}, false), mFirst (first), mSecond (second),
      mOperation (operation)
{
    // One unit stands for the single drum, so expected work of 0 samples still leaves 1 to count
    // down.
    setWorkWeight (1);
    setTitle ("Loading Drum");
    reportProgress (0.2f);
}

void QMXInstrumentLoader::load()
{
    auto* undoHub = mHub != nullptr ? mHub->getUndoHub() : nullptr;
    if (mFilterManager != nullptr)
    {
        switch (mOperation)
        {
            case loadFromLibrary:
                // `mSecond` is the target slot, the one whose content undo has to restore; a swap
                // changes both slots and records both.
                setPendingAction (new QMXLoadInstrumentAction (undoHub, mSecond));
                if (! mFilterManager->loadInstrumentFromPreset (mPreset, mFirst, mSecond, true))
                {
                    setPendingAction (nullptr);
                    // Only a refusal raises the flag in this step. Otherwise `run` keeps waiting
                    // for `flagNewRequest`, although 1.0 is reported below.
                    setFinished();
                }
                break;
            case copy:
                setPendingAction (new QMXLoadInstrumentAction (undoHub, mSecond));
                mFilterManager->copyInstrument (mFirst, mSecond, true);
                break;
            case move:
                mFilterManager->moveInstrument (mFirst, mSecond);
                break;
            case swap:
                setPendingAction (new QMXLoadInstrumentAction (undoHub, mFirst, mSecond));
                mFilterManager->swapInstruments (mFirst, mSecond);
                break;
            default:
                break;
        }
    }
    reportProgress (1.0f);
}

// The base's source stays null; the project to save is kept in `mSaved`.
QMXPresetSaver::QMXPresetSaver (QMXLoaderHub* hub, QMXPresetFilterManager* filterManager, KorvanePreset* preset,
                                bool copySamples, bool makeCurrent)
    : QMXPresetLoader (hub, 0, filterManager, nullptr, "Saving ...", false), mSaved (preset),
      mCopySamples (copySamples), mMakeCurrent (makeCurrent)
{
}

// Works on the save copy, before it is written, so the changed sample attributes go into the same
// file.
void QMXPresetSaver::packSamples (QMXPreset* preset)
{
    auto* library = mHub != nullptr ? mHub->getPresetManager() : nullptr;
    auto* folders = KorvaneFindFolder::getInstance();
    if (preset == nullptr || mFilterManager == nullptr)
        return;
    for (int track = 0; track < QMXPreset::kTracks; ++track)
    {
        const auto generator = preset->getInstrumentAttribute (track, QMXPreset::kGenerator);
        if (generator == "Sample")
        {
            for (int layer = 0; layer < QMXPreset::kSampleLayers; ++layer)
            {
                const auto packed = preset->getInstrumentAttribute (track, QMXPreset::packedKey (layer));
                const auto path = preset->getInstrumentAttribute (track, QMXPreset::pathKey (layer));
                // Layers already packed are left alone, which keeps a repeated save from packing
                // them again.
                if (packed == "True" || path.isEmpty())
                    continue;
                // A library sample by its place in the library, any other
                // by its full path; a path that would lead outside its
                // folder names nothing.
                const juce::File file (library != nullptr ? library->getSamplePath (*preset, track, layer)
                                                          : juce::String());
                if (file.existsAsFile())
                    mFilterManager->packSample (preset, file, track, layer);
            }
        }
        else if (generator == "Physical Model" && library != nullptr && folders != nullptr)
        {
            // Layer -1 asks for the folder of the whole sample set instead of one layer's file.
            const auto folderPath = library->getSamplePath (*preset, track, -1);
            if (folderPath.isEmpty() || ! juce::File (folderPath).isDirectory()
                || preset->getInstrumentAttribute (track, QMXPreset::kSamplePacked) == "True")
                continue;
            // The stored path uses a backslash on every platform, while the target folder is built
            // with `getChildFile`. Track 0 is stored as "Audio\Drum1" and copied to Drum1 inside
            // Audio in the project's folder.
            const auto relative = "Audio\\Drum" + juce::String (track + 1);
            const auto target = preset->getFolder().getChildFile ("Audio").getChildFile ("Drum" + juce::String (track + 1));
            // The attributes change only after the copy succeeded, so a failed one leaves the
            // project pointing at the original folder.
            if (copySampleSet (juce::File (folderPath), target))
            {
                preset->setInstrumentAttribute (track, QMXPreset::kRootPath, relative, true);
                preset->setInstrumentAttribute (track, QMXPreset::kSamplePacked, "True", true);
            }
        }
    }
}

void QMXPresetSaver::load()
{
    auto* preset = dynamic_cast<QMXPreset*> (mSaved);
    if (preset == nullptr || mFilterManager == nullptr)
    {
        // Nothing can be saved, yet the hub's busy state is cleared and the loader ends itself,
        // since no push will follow.
        if (mHub != nullptr)
            mHub->clearLoadBusy();
        reportProgress (1.0f);
        setFinished();
        return;
    }
    // The save works on a copy: the library's presets and the current
    // project are the message thread's (a browser reads them meanwhile),
    // and take what the save changed there once it is written.
    const bool savedCurrent = mSaved == mFilterManager->getCurrentPreset();
    juce::Result saved = juce::Result::ok();
    std::unique_ptr<KorvanePreset> copyOwner;
    QMXPreset* copy = nullptr;
    {
        // The file gets one state of the working copy: state calls and
        // edits wait until it is written.
        const QMXPresetFilterManager::ScopedHold hold (*mFilterManager);
        copyOwner = mFilterManager->makeSaveCopy (*preset);
        copy = dynamic_cast<QMXPreset*> (copyOwner.get());
        if (mCopySamples)
            packSamples (copy);
        copy->setGenreVersionTag (QMXPreset::kEditionTag, true);
        reportProgress (0.5f);
        // One write of header and payload together: a save that fails leaves the
        // file as it was (a header written first would stay over the old payload).
        saved = copy->saveToFile (mFilterManager->getChunkInterface(), false);
    }
    // A file in place whose folder could not be synced is the project's file now.
    const bool inPlace = saved.wasOk() || AtomicFileWrite::replacedTarget (saved);
    // A write that did not replace the file skips this, so the library and the current project
    // keep what they had.
    if (inPlace)
        mFilterManager->adoptSavedCopy (*copy, savedCurrent, ! mMakeCurrent);
    if (mHub != nullptr)
    {
        if (saved.failed())
        {
            if (inPlace)
                mHub->reportSaveUnsynced (copy->getName(), saved.getErrorMessage());
            else
                mHub->reportSaveFailure (copy->getName(), saved.getErrorMessage());
        }
        mHub->clearLoadBusy();
    }
    if (mMakeCurrent && inPlace)
    {
        // From the saved copy: its file is the one just written. The hub's
        // kit push for it ends this saver; a copy that could not be made
        // current brings no push, so the saver ends itself.
        requestKitPush();
        // The request is raised before this call because the hub may take it while the copy is
        // being made current. On success the flag stays down and `run` waits for the push to end
        // it.
        if (mFilterManager->openAsCurrent (copy))
            return;
        // False means the hub has already taken the request, so its push ends the saver. True
        // means no push will come, and the code below ends it.
        if (! withdrawKitPushRequest())
            return;
    }
    reportProgress (1.0f);
    setFinished();
}

// The work step is empty, so `run` goes straight to waiting. The weight counts once the hub adds
// expected work: 16 pushed tracks and 2 samples make 18 units.
QMXUndoRedoPresetLoader::QMXUndoRedoPresetLoader (QMXLoaderHub* hub, QMXPresetFilterManager* filterManager,
                                                  int pushedTracks)
    : QMXPresetLoader (hub, 0, filterManager, nullptr, "Undo...", false)
{
    // Each pushed track is counted off like a sample.
    setWorkWeight (pushedTracks);
}

} // namespace KORVANE_TAVIK_LOWBREL
