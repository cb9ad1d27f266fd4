/*
 * Joins the views, the parameter handler, the preset library and the audio engine. Parameter reads
 * and writes go to the handler, commands are packed into messages and pushed through the proxy,
 * and news for the views goes to the editor when one is open. A save runs on a loader thread,
 * whose progress returns through an asynchronous poster and whose sample counts pass through a
 * relay that can be detached. An audio export has a thread of its own, watched by a timer. A
 * loader must be stopped before the next one starts, and the destructor ends timers, listening and
 * threads before it frees the wheel objects.
 */
#include "plugin/QMXUIEventManager.h"

#include "controller/KorvaneMidiManager.h"
#include "controller/QMXWheelHandler.h"
#include "controller/QMXWheelLibraryView.h"
#include "data/preset/QMXPreset.h"
#include "data/program/QMXProgramPreset.h"
#include "data/undo/QMXUndoableAction.h"
#include "engine/commands/AudioKernelProxy.h"
#include "engine/commands/CommandBuilders.h"
#include "engine/kernel/QMXSoftwareKernel.h"
#include "library/KorvaneFindFolder.h"
#include "library/QMXPresetFilterManager.h"
#include "library/QMXPresetLoader.h"
#include "library/QMXPresetManager.h"
#include "platform/QMXDialogs.h"
#include "plugin/KorvaneAudioFilter.h"
#include "plugin/QMXAudioExporter.h"
#include "plugin/QMXAudioProcessor.h"
#include "plugin/QMXEditorFactory.h"
#include "plugin/QMXParameterHandler.h"
#include "plugin/QMXParameterModel.h"
#include "plugin/QMXPresetChunkManager.h"
#include "plugin/QMXUIEventManagerTimers.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <optional>
#include <cstring>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
constexpr int kStoredParameters = QMXUndoHub::kParameterBlockValues;
/** The controller display command's text stays below this many bytes. */
constexpr int kMaxControllerTextBytes = 120;
constexpr int kExportStateParameter = 3245;
constexpr const char* kExportTitle = "Exporting...";
} // namespace

//==============================================================================
/** The wheel browser's side of the hub: its loads go through the hub's own
    requests, with its own library view for kits and drums. */
class QMXUIEventManager::WheelHost : public QMXWheelHost
{
public:
    explicit WheelHost (QMXUIEventManager& hub) : mHub (hub) {}

    float getParameterValue (int id) override { return mHub.getParameterValue (id); }
    void setParameterValue (int id, float value, bool sendToEngine, bool postHook, bool storeLocally, bool host,
                            bool kernelFlag, bool notifyGui, bool trackUndo) override
    {
        mHub.setParameterValue (id, value, sendToEngine, postHook, storeLocally, host, kernelFlag, notifyGui,
                                trackUndo);
    }
    void sendControllerText (const juce::String& text, uint8_t f0, uint8_t f1, uint8_t f2, uint8_t f3) override
    {
        mHub.sendControllerText (text, f0, f1, f2, f3);
    }
    void postEditorText (const juce::String& text, int number) override { mHub.postEditorText (text, number); }
    bool loadPreset (int kind, int index, bool fromBrowseView, bool flag) override
    {
        // Only a load begun in the browse view uses the wheel's own filter manager; otherwise null
        // is passed, as it also is when no wheel view was made.
        return mHub.loadPreset (kind, index, fromBrowseView ? view() : nullptr, flag);
    }
    bool loadInstrument (int index, int track) override { return mHub.loadInstrument (index, track, view()); }

private:
    QMXPresetFilterManager* view() const
    {
        return mHub.mWheelView != nullptr ? &mHub.mWheelView->filterManager() : nullptr;
    }

    QMXUIEventManager& mHub;
};

//==============================================================================
void QMXUIEventManager::SampleCountRelay::sampleLoaded()
{
    // The count goes up before the target is read. setTarget stores the new target and then waits
    // for zero, so it waits for a call that still got the old pointer. With the two steps swapped,
    // the loader could be destroyed between the read and the count.
    mCalls.fetch_add (1);
    if (auto* loader = mTarget.load())
        loader->sampleLoaded();
    mCalls.fetch_sub (1);
}

void QMXUIEventManager::SampleCountRelay::samplesCancelled()
{
    mCalls.fetch_add (1);
    if (auto* loader = mTarget.load())
        loader->samplesCancelled();
    mCalls.fetch_sub (1);
}

// Must not be called from within a loader's sampleLoaded or samplesCancelled when these come
// through the relay: the wait would include the caller's own count and never end.
void QMXUIEventManager::SampleCountRelay::setTarget (QMXPresetLoader* loader)
{
    mTarget.store (loader);
    // A call that read the old target finishes before that loader may go.
    while (mCalls.load() != 0)
        std::this_thread::yield();
}

// Keeps only the newest progress. Posts made before the message thread handles the update
// overwrite one another, since pending triggers are merged into one. Fraction and title change
// under one lock, so the reader cannot pair a new fraction with an old title.
void QMXUIEventManager::ProgressPoster::post (float fraction, const juce::String& title)
{
    {
        const juce::SpinLock::ScopedLockType lock (mLock);
        mFraction = fraction;
        mTitle = title;
    }
    triggerAsyncUpdate();
}

void QMXUIEventManager::ProgressPoster::handleAsyncUpdate()
{
    // The values are copied under the lock and sent after it is released; otherwise a posting
    // thread would spin for as long as the editor takes.
    float fraction = 0.0f;
    juce::String title;
    {
        const juce::SpinLock::ScopedLockType lock (mLock);
        fraction = mFraction;
        title = mTitle;
    }
    if (auto* editor = mHub.editor())
        editor->postLoadProgress (fraction, title);
}

// Holds the project's lock for the life of the object. With a null manager both the constructor
// and the destructor do nothing.
QMXUIEventManager::ProjectHold::ProjectHold (QMXPresetFilterManager* m) : manager (m)
{
    if (manager != nullptr)
        manager->lock (true);
}

QMXUIEventManager::ProjectHold::~ProjectHold()
{
    if (manager != nullptr)
        manager->lock (false);
}

//==============================================================================
QMXUIEventManager::QMXUIEventManager (KorvaneAudioFilter* processor, AudioKernelProxy* proxy, QMXParameterModel* model,
                                      QMXPresetChunkManager* chunkManager, QMXPresetManager* presetManager,
                                      QMXPresetFilterManager* projectFilterManager,
                                      QMXPresetFilterManager* secondFilterManager, UIToUICmdSender* commandSender,
                                      KorvaneMidiManager* midiManager, QMXParameterHandler* parameterHandler,
                                      KernelGlobals* globals)
    : mProcessor (processor), mProxy (proxy), mModel (model), mChunkManager (chunkManager),
      mPresetManager (presetManager), mProjectFilterManager (projectFilterManager),
      mSecondFilterManager (secondFilterManager), mCommandSender (commandSender), mMidiManager (midiManager),
      mParameterHandler (parameterHandler), mGlobals (globals)
{
    listenTo (mProjectFilterManager);
    if (mModel != nullptr)
        mModel->setChunkManager (mChunkManager);
    if (mParameterHandler != nullptr)
        mParameterHandler->setPresetFilterManager (mProjectFilterManager);
    // The wheel browser needs the chunk manager's interface, so without one there is no host, view
    // or handler. The handler is given references to the other two and is therefore made last.
    if (mChunkManager != nullptr)
    {
        mWheelHost = std::make_unique<WheelHost> (*this);
        mWheelView = std::make_unique<QMXWheelLibraryView> (mChunkManager->getChunkInterface(), mPresetManager,
                                                            mProjectFilterManager);
        mWheelHandler = std::make_unique<QMXWheelHandler> (*mWheelHost, *mWheelView, mMidiManager);
    }
    clearPendingLoad();
    mAlerts = std::make_unique<DeferredAlerts> (*this);
    mPadReleaseVelocity.fill (-1);
    startParameterMirror();
}

// The order matters: timers stop first so that their callbacks do not meet a half-dismantled hub,
// then the listening ends, and then the export and loader threads are ended while the members they
// may use still exist.
QMXUIEventManager::~QMXUIEventManager()
{
    stopTimer();
    mMirrorTimer.reset();
    closePadsAndSources();
    stopListeningToFilterManagers();
    stopAudioExport();
    stopLoader();
    // The handler watches the project's lock for this hub's project view.
    if (mParameterHandler != nullptr && mParameterHandler->getPresetFilterManager() == mProjectFilterManager)
        mParameterHandler->setPresetFilterManager (nullptr);
    // The handler was built on a reference to the view, so it goes first.
    mWheelHandler.reset();
    mWheelView.reset();
    mAlerts.reset();
}

void QMXUIEventManager::listenTo (QMXPresetFilterManager* filterManager)
{
    if (filterManager != nullptr)
        filterManager->addListener (this);
}

void QMXUIEventManager::stopListeningToFilterManagers()
{
    // The flag is set by the first call; a later one, such as the destructor's after an explicit
    // call, returns before the manager pointer is used.
    if (std::exchange (mStoppedListening, true))
        return;
    stopListeningTo (mProjectFilterManager);
}

void QMXUIEventManager::stopListeningTo (QMXPresetFilterManager* filterManager)
{
    if (filterManager != nullptr)
        filterManager->removeListener (this);
}

// Null when the processor is not a QMXAudioProcessor, as well as when it reports no open editor,
// so callers test the result on each use instead of keeping it.
QMXEditorInterface* QMXUIEventManager::editor() const
{
    auto* processor = dynamic_cast<QMXAudioProcessor*> (mProcessor);
    return processor != nullptr ? processor->getOpenEditor() : nullptr;
}

//==============================================================================
float QMXUIEventManager::getParameterValue (int id)
{
    return mParameterHandler != nullptr ? mParameterHandler->getValue (id) : 0.0f;
}

// The caller's buffer is filled either way: without a handler it gets zeros, the same value
// getParameterValue then returns.
void QMXUIEventManager::getParameterValues (int first, int count, float* out)
{
    if (mParameterHandler != nullptr)
        mParameterHandler->getValues (first, count, out);
    else
        std::fill (out, out + count, 0.0f);
}

juce::String QMXUIEventManager::getParameterName (int id)
{
    return mParameterHandler != nullptr ? mParameterHandler->getParameterNameString (id) : juce::String();
}

bool QMXUIEventManager::commitParameterGesture (int id, float value)
{
    if (mProxy == nullptr)
        return false;
    // Two 32-bit words: the id, then the float's raw bits. memcpy moves the bits unchanged, where
    // an assignment would convert the value to an integer.
    int32_t payload[2] = { id, 0 };
    std::memcpy (&payload[1], &value, sizeof (value));
    CommandMessage message;
    // The low byte is 0xD3, the next 0x24, and the length starts at bit 16: 8 payload bytes plus 4
    // give 12, so the word is 0x000C24D3.
    constexpr uint32_t kCommitWord = 0xD3u | (0x24u << 8) | (uint32_t (sizeof (payload) + 4) << 16);
    return makeCommandWithBytes (message, kCommitWord, static_cast<int> (sizeof (payload)), payload)
           && mProxy->pushGuiMessage (message);
}

void QMXUIEventManager::makeProductCommand (CommandMessage& message, int subCode, int b2, int b3)
{
    // Each argument is cut to 8 bits so that it cannot spill into its neighbour; -1 becomes 0xFF.
    // A pattern change on track 2, lane 5 (sub-code 0x2C) gives 0x05022C53. The whole command is
    // in this word, hence the empty payload.
    const uint32_t word = 0x53u | (static_cast<uint32_t> (subCode & 0xFF) << 8)
                          | (static_cast<uint32_t> (b2 & 0xFF) << 16) | (static_cast<uint32_t> (b3 & 0xFF) << 24);
    makeCommandWithBytes (message, word, 0, nullptr);
}

bool QMXUIEventManager::pushProductCommand (int subCode, int b2, int b3)
{
    if (mProxy == nullptr)
        return false;
    CommandMessage message;
    makeProductCommand (message, subCode, b2, b3);
    return pushWithRoom ([&] { return mProxy->pushGuiMessage (message); });
}

void QMXUIEventManager::notifyParameterListeners (int id, float value)
{
    if (mMidiManager != nullptr)
    {
        mMidiManager->notifyMidiActivity();
        // The jog-wheel browser among the listeners reads the shared library
        // and the current project (in this order, as every reader does).
        const std::lock_guard<std::recursive_mutex> library (QMXAudioProcessor::sharedLibraryLock());
        // Optional because the hold needs a manager to refer to. Being declared after the library
        // lock, it is released before it.
        std::optional<QMXPresetFilterManager::ScopedHold> project;
        if (mProjectFilterManager != nullptr)
            project.emplace (*mProjectFilterManager);
        mMidiManager->notifyParameterChanged (id, value);
    }
    // Outside the block above, so both locks are released before the editor's listeners run.
    if (auto* open = editor())
        open->notifyParameterListeners (id, value);
}

void QMXUIEventManager::notifyPatternChanged (int track, int lane)
{
    pushProductCommand (0x2C, track, lane);
}

void QMXUIEventManager::notifySongChanged()
{
    if (auto* open = editor())
        open->postSongChanged();
}

void QMXUIEventManager::sendControllerText (const juce::String& text, uint8_t touch, uint8_t refreshLeds,
                                            uint8_t displayArgA, uint8_t displayArgB)
{
    pushControllerText (text, touch, refreshLeds, displayArgA, displayArgB);
}

// False without a proxy, for text that is too long, or when the message cannot be built or pushed.
// sendControllerText drops this answer.
bool QMXUIEventManager::pushControllerText (const juce::String& text, uint8_t touch, uint8_t refreshLeds,
                                            uint8_t displayArgA, uint8_t displayArgB)
{
    if (mProxy == nullptr)
        return false;
    const int n = text.length();
    // Rounds up to a multiple of four: 5 characters give 8, none give 0. The limit is tested on
    // the padded length, so 116 characters pass, while 117 are padded to 120 and refused.
    const int padded = (n + 3) / 4 * 4;
    if (padded >= kMaxControllerTextBytes)
        return false;
    // Zeroed whole, so the padding after the text goes out as zeros. The text starts at byte 4,
    // behind the two flags and the two display arguments.
    uint8_t payload[4 + kMaxControllerTextBytes] = {};
    payload[0] = touch != 0 ? 1 : 0;
    payload[1] = refreshLeds != 0 ? 1 : 0;
    payload[2] = displayArgA;
    payload[3] = displayArgB;
    // The display takes 8-bit characters; one it cannot show becomes '?'.
    for (int i = 0; i < n; ++i)
    {
        const auto c = static_cast<uint32_t> (text[i]);
        payload[4 + i] = static_cast<uint8_t> (c < 256 ? c : '?');
    }
    // The length field is the payload plus 4, as in commitParameterGesture. For 5 characters
    // padded to 8 the payload is 12 bytes and the field 16, giving 0x001003D3.
    const uint32_t word = 0xD3u | (0x03u << 8) | (static_cast<uint32_t> (padded + 8) << 16);
    CommandMessage message;
    return makeCommandWithBytes (message, word, padded + 4, payload) && mProxy->pushGuiMessage (message);
}

void QMXUIEventManager::postEditorText (const juce::String& text, int number)
{
    if (auto* open = editor())
        open->postEditorText (text, number);
}

void QMXUIEventManager::postTrackChanged (int track)
{
    if (auto* open = editor())
        open->postTrackChanged (track);
}

void QMXUIEventManager::onPresetLoading (int track)
{
    if (auto* open = editor())
        open->onPresetLoading (track);
}

void QMXUIEventManager::showMessageBox (int iconType, const juce::String& title, const juce::String& message,
                                        const juce::String& buttonText)
{
    // The namespace is spelled out because the bare name would find this member function first and
    // call itself without end.
    KORVANE_TAVIK_LOWBREL::showMessageBox (iconType, title, message, buttonText);
}

//==============================================================================
QMXProgramPreset* QMXUIEventManager::getTrackProgramPreset (int track)
{
    // Tracks count from 1 here: 0, or a number above kTracks, gives null without reaching the
    // chunk manager.
    return mChunkManager != nullptr && track >= 1 && track <= kTracks ? mChunkManager->getTrackProgramPreset (track)
                                                                       : nullptr;
}

QMXProjectPreset* QMXUIEventManager::getProjectPreset()
{
    return mChunkManager != nullptr ? &mChunkManager->getProjectPreset() : nullptr;
}

// Null without a project view, and also when the current preset is not a QMXPreset.
QMXPreset* QMXUIEventManager::getCurrentProjectPreset()
{
    return mProjectFilterManager != nullptr ? dynamic_cast<QMXPreset*> (mProjectFilterManager->getCurrentPreset())
                                            : nullptr;
}

// Stores one raw float per parameter, the id being the position in the block. Without a parameter
// handler all of them are 0.
juce::MemoryBlock QMXUIEventManager::readParameterBlock()
{
    juce::MemoryBlock block (static_cast<size_t> (kStoredParameters) * sizeof (float));
    auto* values = static_cast<float*> (block.getData());
    for (int id = 0; id < kStoredParameters; ++id)
        values[id] = getParameterValue (id);
    return block;
}

void QMXUIEventManager::writeParameterBlock (const juce::MemoryBlock& block)
{
    // A block of another size than readParameterBlock makes is ignored whole: positions are ids,
    // and a shorter one would be read past its end.
    if (block.getSize() != static_cast<size_t> (kStoredParameters) * sizeof (float) || mParameterHandler == nullptr)
        return;
    const auto* values = static_cast<const float*> (block.getData());
    for (int id = 0; id < kStoredParameters; ++id)
        mParameterHandler->setValue (id, values[id]);
}

juce::String QMXUIEventManager::getSamplePath (int track, int layer)
{
    auto* preset = getCurrentProjectPreset();
    return preset != nullptr && mPresetManager != nullptr ? mPresetManager->getSamplePath (*preset, track, layer)
                                                          : juce::String();
}

//==============================================================================
void QMXUIEventManager::stopLoader()
{
    // No count reaches a loader once it goes; its destructor signals its
    // thread and waits until it has ended.
    mSampleRelay.setTarget (nullptr);
    mLoader.reset();
    // Both stopping and starting raise the generation, so a number noted earlier no longer matches
    // once its loader is gone. Replacing a loader by stopLoader and then startLoader raises it by
    // 2.
    ++mLoaderGeneration;
}

// Takes ownership of a loader that is not yet running. Call stopLoader first, as savePreset does:
// assigning over a live loader would destroy it while the relay still points to it.
void QMXUIEventManager::startLoader (std::unique_ptr<QMXPresetLoader> loader)
{
    mTicksWithoutEvent = 0;
    mLoader = std::move (loader);
    ++mLoaderGeneration;
    // Set before the thread starts, so that a sample loaded in the job's first moments already
    // finds its loader.
    mSampleRelay.setTarget (mLoader.get());
    mLoader->startThread (juce::Thread::Priority::normal);
}

void QMXUIEventManager::postLoadProgress (float fraction, const juce::String& title)
{
    mProgress.post (fraction, title);
}

void QMXUIEventManager::postLoadFinished (uint8_t mode)
{
    mLoadFinished.post (mode);
}

// The assertion speaks only in debug builds. In a release build a call from another thread would
// go through and give the ring a second producer.
void QMXUIEventManager::sendLoadFinished (uint8_t mode)
{
    // Ring 1 has one producer.
    jassert (juce::MessageManager::existsAndIsCurrentThread());
    pushProductCommand (0x11, mode, 0);
}

// Takes ownership: the action goes to the sink, or is deleted when none is set, so the caller must
// not use it afterwards.
void QMXUIEventManager::performUndoableAction (QMXUndoableAction* action)
{
    if (mUndoSink)
        mUndoSink (action);
    else
        delete action;
}

void QMXUIEventManager::reportSaveFailure (const juce::String& presetName, const juce::String& reason)
{
    // The text is built here and captured by value, so the box shown later on the message thread
    // depends on neither the hub nor the caller's strings.
    const auto text = "The project \"" + presetName + "\" could not be saved; the file it had is unchanged.\n" + reason;
    juce::MessageManager::callAsync ([text] { KORVANE_TAVIK_LOWBREL::showMessageBox (2, "Error", text, {}); });
}

QMXPatternEditPath* QMXUIEventManager::getPatternEdits() const noexcept
{
    auto* kernel = mProcessor != nullptr ? mProcessor->getKernel() : nullptr;
    return kernel != nullptr ? &kernel->patternEdits() : nullptr;
}

PatternMemoryWriter* QMXUIEventManager::getPatternMemoryWriter()
{
    // Undo steps and imports may run on a loader's thread.
    return mProcessor != nullptr ? mProcessor->getPatternWriter() : nullptr;
}

void QMXUIEventManager::reportSaveUnsynced (const juce::String& presetName, const juce::String& reason)
{
    const auto text = "The project \"" + presetName
                      + "\" was saved, but the system could not make sure it is on the disk; save it again to be sure.\n"
                      + reason;
    juce::MessageManager::callAsync ([text] { KORVANE_TAVIK_LOWBREL::showMessageBox (1, "Save", text, {}); });
}

QMXPatternRecallInfoReader* QMXUIEventManager::getPatternMemory()
{
    return mChunkManager != nullptr ? mChunkManager->getPatternRecallInfoReader() : nullptr;
}

bool QMXUIEventManager::hasEditor()
{
    // Asks the processor directly, without the cast editor() makes, so true here does not promise
    // that editor() returns one.
    return mProcessor != nullptr && mProcessor->getActiveEditor() != nullptr;
}

void QMXUIEventManager::storeParameter (int id, float value)
{
    // Of the seven flags only storeLocally is set: the value is kept without being sent to the
    // engine or the host, shown to the views or tracked for undo.
    setParameterValue (id, value, false, false, true, false, false, false, false);
}

// Returns without a word to the caller when the preset is null or loading is refused. Otherwise
// the save runs on the new loader's thread and is normally still under way when this returns.
void QMXUIEventManager::savePreset (KorvanePreset* preset, bool copySamples, bool makeCurrent)
{
    if (preset == nullptr || loadRefused())
        return;
    // Raised before the wait for the old loader, and not lowered here because the save outlasts
    // this call.
    mLoadBusy.store (true);
    // A loader still in its work step ends it first.
    waitForLoader (false);
    stopLoader();
    startLoader (std::make_unique<QMXPresetSaver> (this, mProjectFilterManager, preset, copySamples, makeCurrent));
}

juce::String QMXUIEventManager::getLibraryProblem() const
{
    const std::lock_guard<std::recursive_mutex> lock (QMXAudioProcessor::sharedLibraryLock());
    // An empty answer also covers the case where no folder finder exists yet, so it does not prove
    // that a library was found.
    return KorvaneFindFolder::hasInstance() ? KorvaneFindFolder::getInstance()->getLibraryProblem() : juce::String();
}

juce::String QMXUIEventManager::getLibraryScanReport() const
{
    const std::lock_guard<std::recursive_mutex> lock (QMXAudioProcessor::sharedLibraryLock());
    return mPresetManager != nullptr ? mPresetManager->getLastScanReport().describe() : juce::String();
}

bool QMXUIEventManager::locateLibrary()
{
    // A running loader reads the catalogue the scan rebuilds.
    if (mPresetManager == nullptr || ! KorvaneFindFolder::hasInstance() || loadRefused())
        return false;
    // No lock is held while the chooser's modal loop runs.
    juce::File chosen;
    return KorvaneFindFolder::chooseLibraryFolder (chosen) && moveLibrary (chosen);
}

bool QMXUIEventManager::moveLibrary (const juce::File& folder)
{
    // The chooser's modal loop may have let a load start.
    if (mPresetManager == nullptr || ! KorvaneFindFolder::hasInstance() || loadRefused() || ! folder.isDirectory())
        return false;
    // Path and rescan share one hold of the lock, so a reader that takes it cannot see the new
    // path with the old catalogue.
    const std::lock_guard<std::recursive_mutex> lock (QMXAudioProcessor::sharedLibraryLock());
    KorvaneFindFolder::getInstance()->setLibraryPath (folder.getFullPathName());
    mPresetManager->rescanLibrary();
    return true;
}

void QMXUIEventManager::saveCurrentProject()
{
    if (mProjectFilterManager != nullptr)
        mProjectFilterManager->copyPresetToUserFolder (mProjectFilterManager->getCurrentPreset(), *this);
}

//==============================================================================
void QMXUIEventManager::stopAudioExport()
{
    // The watch goes first because its callback reads mExporter, which is about to be stopped and
    // freed. With no export there is nothing to stop and the call does no harm.
    mExportWatch.reset();
    if (mExporter != nullptr)
        mExporter->stopAndWait();
    mExporter.reset();
}

void QMXUIEventManager::forwardExportProgress()
{
    // The export's state parameter (0..1, then 1 or -1) reaches the views as
    // the loads' progress does; -1 once the exporter has ended.
    if (isAudioExportRunning())
    {
        // Only values from 0 up to, but not including, 1 are passed on: 0.25 is posted as it is.
        // The final 1 or -1 may be there while the thread is still ending, so it is held back and
        // the end is reported below.
        if (const float state = getParameterValue (kExportStateParameter); state >= 0.0f && state < 1.0f)
            mProgress.post (state, kExportTitle);
        return;
    }
    mProgress.post (-1.0f, kExportTitle);
    // Stopped, not reset: this runs inside the timer's own callback, and resetting would destroy
    // the function being executed.
    if (mExportWatch != nullptr)
        mExportWatch->stopTimer();
}

void QMXUIEventManager::startAudioExport (const juce::File& file, int bank, int pattern)
{
    stopAudioExport();
    auto* processor = dynamic_cast<QMXAudioProcessor*> (mProcessor);
    // Banks are 0..3 and patterns -1..15; other requests are dropped. By then the export that was
    // running has already been stopped.
    if (bank == -1 || processor == nullptr || bank < 0 || bank > 3 || pattern < -1 || pattern > 15)
        return;
    mExporter = std::make_unique<QMXAudioExporter> (*processor, file, bank, pattern);
    mExporter->startThread();
    mExportWatch = std::make_unique<CallbackTimer> ([this] { forwardExportProgress(); });
    mExportWatch->startTimer (kPendingTimerMs);
}

bool QMXUIEventManager::isAudioExportRunning() const
{
    // The exporter object stays after its thread has ended, until the next stopAudioExport, so the
    // pointer alone does not tell whether an export is running.
    return mExporter != nullptr && mExporter->isThreadRunning();
}

} // namespace KORVANE_TAVIK_LOWBREL
