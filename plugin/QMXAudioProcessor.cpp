#include "plugin/QMXAudioProcessor.h"

#include "controller/QMXHWMapper.h"
#include "controller/QMXHWMsgManager.h"
#include "plugin/ControllerFeedbackAdapters.h"
#include "plugin/QMXControllerEditHost.h"
#include "plugin/QMXGuiMessageActions.h"
#include "plugin/QMXProjectServices.h"
#include "controller/QMXMidiInputs.h"
#include "data/preset/QMXPreset.h"
#include "engine/bridge/QMXKernelEventDispatcher.h"
#include "engine/bridge/KernelEvents.h"
#include "engine/bridge/SequencerEventActions.h"
#include "engine/commands/AudioKernelProxy.h"
#include "engine/sequencer/QMXPatternInfoCopier.h"
#include "engine/sequencer/QMXSequencerActions.h"
#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "engine/sequencer/SequencerEngine.h"
#include "modules/engine/WideKernels.h"
#include "plugin/QMXUIEventManager.h"
#include "plugin/CmdSender.h"
#include "library/KorvaneFindFolder.h"
#include "library/QMXPresetFilterManager.h"
#include "library/QMXPresetManager.h"
#include "library/QMXSampleLoader.h"
#include "platform/MessageThreadHandOver.h"
#include "platform/PrefsRegistry.h"
#include "platform/QMXDialogs.h"
#include "plugin/HostStateChunk.h"
#include "plugin/TrackSampleLoads.h"
#include "plugin/QMXEditorFactory.h"
#include "plugin/QMXHostParameter.h"
#include "plugin/QMXParameterHandler.h"
#include "plugin/QMXParameterModel.h"
#include "plugin/QMXPresetChunkManager.h"
#include "plugin/QMXStartUpProjectRead.h"
#include "plugin/WorkingCopyEngineLoad.h"
#include "data/undo/QMXUndoableAction.h"

#if QMX_TEST_HOOKS
 #include "engine/testing/TestProject.h"
 #include <cstdlib>
 #include <vector>
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

juce::AudioProcessor::BusesProperties QMXAudioProcessor::makeBuses()
{
    auto buses = BusesProperties()
                     .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                     .withOutput ("Main", juce::AudioChannelSet::stereo(), true);
    for (int aux = 1; aux <= 16; ++aux)
        buses = buses.withOutput ("Aux " + juce::String (aux), juce::AudioChannelSet::stereo(), true);
    return buses;
}

namespace
{
template <typename T>
void deleteAndNull (std::unique_ptr<T>& pointer)
{
    pointer.reset();
}

constexpr const char* kFilterStateKey = "filterState";
// ClockBeatEvent: engine event 0x53, sub-code 46, no payload.
constexpr uint32_t kClockBeatEventWord = 0x53u | (46u << 8);
/** Releases every track's voices and clears its notes. */
constexpr uint32_t kSilenceAllTracksWord = 0x2Du;

/** The host's MIDI output buffer as the record manager's sink. JUCE's buffer
    allocates when it outgrows its storage, and JUCE's VST wrapper reserves
    kReservedBytes for it when the plug-in resumes: a message beyond that is
    refused and waits for the next block. */
class HostMidiBufferSink : public HostMidiSink
{
public:
    static constexpr int kReservedBytes = 2048;

    explicit HostMidiBufferSink (juce::MidiBuffer& buffer) noexcept : mBuffer (buffer) {}

    bool addMessage (const uint8_t* bytes, int size, int sample) noexcept override
    {
        // Each event is stored as its position, its size and its bytes.
        const int needed = static_cast<int> (sizeof (int32_t) + sizeof (uint16_t)) + size;
        if (mBuffer.data.size() + needed > kReservedBytes)
            return false;
        mBuffer.addEvent (bytes, size, sample);
        return true;
    }

private:
    juce::MidiBuffer& mBuffer;
};

std::atomic<QMXEditorFactory*> sEditorFactory { nullptr };
// The factory whose shared objects exist; under the process-wide lock.
QMXEditorFactory* sSharedGui = nullptr;
} // namespace

void setEditorFactory (QMXEditorFactory* factory) noexcept
{
    sEditorFactory.store (factory, std::memory_order_release);
}

QMXEditorFactory* getEditorFactory() noexcept
{
    return sEditorFactory.load (std::memory_order_acquire);
}

int QMXAudioProcessor::sSharedSingletonUsers = 0;

//==============================================================================
QMXAudioProcessor::QMXAudioProcessor()
    : KorvaneAudioFilter (makeBuses(), kHostParameterCount)
{
    {
        // Counted apart from the filters: between another thread's filter
        // construction and its processor part, the filter count says
        // nothing about who comes first.
        const std::lock_guard<std::mutex> lock (processWideLock());
        if (sSharedSingletonUsers++ == 0)
            createSharedSingletons();
    }

    for (auto& slot : mHeldNotes)
        slot = std::make_unique<juce::MidiMessage> (0xF0, 0, 0);

    for (int id = 7; id <= 38; ++id)
        mControllerFeedback[static_cast<size_t> (id)] = 1;
    mControllerFeedback[105] = 1;

    mEditHost = std::make_unique<QMXControllerEditHost> (*this);
    mEditState = std::make_unique<QMXHWEditState> (*mEditHost);
    publishHostParameters();
}

QMXAudioProcessor::~QMXAudioProcessor()
{
    // A start-up project still being read is not applied (the instance is
    // remembered as on it); its thread ends here.
    if (mStartUpPending.load())
    {
        const auto startUp = lockStartUp();
        mStartUpPending.store (false);
        mStartUpRead.reset();
    }
    mStartUpArrival.cancelPendingUpdate();
    // A running export renders through everything below: it ends first.
    if (mHub != nullptr)
        mHub->stopAudioExport();
    mUndoHistory.setHub (nullptr);
    // A recording pass still waiting polls the copier: it goes first.
    if (mDispatcher != nullptr)
        mDispatcher->setActions (nullptr);
    if (mHub != nullptr)
        mHub->setSequencerNotices (nullptr);
    mSequencerActions.reset();
    // The kernel outlives the pattern memory it copies from: its copier
    // stops before the chunk manager goes.
    if (mKernel != nullptr)
        mKernel->stopPatternCopier();
    deleteAndNull (mMidiClockManager);
    releaseSampleMemory();
    // Actions point into the working copy and may still wait for the hub.
    mUndoHistory.clear();

    // The hub hears no more events: one being delivered on the message
    // thread (which may wait for the shared library's lock) ends first.
    if (mHub != nullptr)
        mHub->stopListeningToFilterManagers();

    // What follows lets go of the shared library, which another thread may
    // be setting up an instance on.
    std::unique_lock<std::recursive_mutex> library (sharedLibraryLock());
    if (! mSkipLastProject && mLastProjectProperties != nullptr)
    {
        juce::MemoryBlock block;
        saveLastProject (block);
        mLastProjectProperties->setValue (kFilterStateKey, block.toBase64Encoding());
        if (const auto saved = savePropertiesFile (*mLastProjectProperties); saved.failed())
            juce::Logger::writeToLog ("The last project was not kept: " + saved.getErrorMessage());
    }
    mLastProjectProperties.reset();

    mEditState.reset();
    mEditHost.reset();
    for (auto& slot : mHeldNotes)
        slot.reset();

    deleteAndNull (mTimer);
    deleteAndNull (mMsgManager);
    deleteAndNull (mParameterModel);
    mProjectServices.reset();
    mGuiMessageActions.reset();
    deleteAndNull (mHub);
    deleteAndNull (mChunkManager);
    deleteAndNull (mCommandSender);
    deleteAndNull (mParameterHandler);
    deleteAndNull (mDispatcher);
    deleteAndNull (mProjectFilterManager);
    deleteAndNull (mSecondFilterManager);
    library.unlock();

    const std::lock_guard<std::mutex> lock (processWideLock());
    if (--sSharedSingletonUsers == 0)
        deleteSharedSingletons();
}

void QMXAudioProcessor::releaseSampleMemory()
{
    if (mSampleLoader == nullptr)
        return;
    // The host renders no more: the engine's entries can be cleared here,
    // and nothing can queue a load once the server has no queue.
    if (auto* server = mKernel != nullptr ? mKernel->sampleServer() : nullptr)
    {
        server->releaseTrackSamples (0);
        server->setLoadQueue (nullptr);
    }
    mSampleLoader.reset();
}

void QMXAudioProcessor::createSharedSingletons()
{
    acquireSharedMidiInputs();
    QMXHWMapper::createInstance();
    sSharedGui = getEditorFactory();
    if (sSharedGui != nullptr)
        sSharedGui->createSharedObjects (*KorvaneFindFolder::getInstance());
    QMXPresetManager::createInstance();
}

void QMXAudioProcessor::deleteSharedSingletons()
{
    // The mapper's connection may still listen on shared inputs (a search
    // running, a controller kept without an owner): it goes while they exist.
    QMXHWMapper::deleteInstance();
    releaseSharedMidiInputs();
    if (sSharedGui != nullptr)
        sSharedGui->deleteSharedObjects (*KorvaneFindFolder::getInstance());
    sSharedGui = nullptr;
    QMXPresetManager::deleteInstance();
}

void QMXAudioProcessor::publishHostParameters()
{
    for (int id = 0; id < kHostParameterCount; ++id)
        addParameter (new QMXHostParameter (*this, id));
}

bool QMXAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    if (layouts.inputBuses.size() != 1 || layouts.outputBuses.size() != 17)
        return false;
    if (layouts.inputBuses[0] != juce::AudioChannelSet::stereo())
        return false;
    for (const auto& bus : layouts.outputBuses)
        if (bus != juce::AudioChannelSet::stereo())
            return false;
    return true;
}

//==============================================================================
QMXAudioProcessor* createQMXAudioProcessor (bool skipLastProject)
{
    // Whatever asks for a dialog while the instance is made gets no modal loop.
    const QMXDialogs::ScopedUnattended unattended;
    auto* processor = new QMXAudioProcessor();
    processor->setSkipLastProject (skipLastProject);
    {
        const std::lock_guard<std::recursive_mutex> lock (QMXAudioProcessor::sharedLibraryLock());
        if (processor->initialise())
            return processor;
    }
    delete processor;
    return nullptr;
}

/** The engine held while a load writes the working copy: the host's
    blocks are silent meanwhile (they never wait), and the block under way
    ends before the write starts. */
class QMXAudioProcessor::WorkingCopyGate final : public QMXPresetChunkManager::WriteGate
{
public:
    explicit WorkingCopyGate (QMXAudioProcessor& p) : processor (p) {}
    void closeForWrite() override { processor.holdEngine(); }
    void reopenAfterWrite() override { processor.releaseEngine(); }

private:
    QMXAudioProcessor& processor;
};

/** Lets what a recording pass wrote into the pattern memory in while the
    editor's views, which read it on this thread, are not reading. */
class QMXAudioProcessor::RecordedWritesTimer final : private juce::Timer
{
public:
    static constexpr int kPeriodMs = 20;
    explicit RecordedWritesTimer (QMXSoftwareKernel& k) : kernel (k) { startTimer (kPeriodMs); }
    ~RecordedWritesTimer() override { stopTimer(); }

private:
    void timerCallback() override { kernel.putInRecordedWrites(); }

    QMXSoftwareKernel& kernel;
};

std::recursive_mutex& QMXAudioProcessor::sharedLibraryLock() noexcept
{
    static std::recursive_mutex lock;
    return lock;
}

QMXSoftwareKernel* QMXAudioProcessor::createKernel()
{
    return QMXSoftwareKernel::create();
}

bool QMXAudioProcessor::initialise()
{
    KorvaneAudioFilter::initialise();
    auto* kernel = getKernel();
    KernelGlobals* globals = kernel != nullptr ? &kernel->kernelGlobals() : nullptr;
    AudioKernelProxy* proxy = kernel != nullptr ? &kernel->kernelProxy() : nullptr;

    mMidiRecordManager.attach (this, globals);
    // Pads send the notes they are mapped to.
    mMidiRecordManager.setNoteLookup (&getMidiManager());

    if (kernel != nullptr)
    {
        mSampleLoader = std::make_unique<QMXSampleLoader> (globals);
        // A sample past a cap leaves its slot empty: the user is told which.
        mSampleLoader->setRefusalReporter ([] (const juce::String& message) {
            juce::MessageManager::callAsync ([message] { showMessageBox (2, "Error", message, {}); });
        });
        mSampleLoader->start();
        kernel->sampleServer()->setLoadQueue (mSampleLoader.get());
        kernel->setProductHooks (&mProductCommandHost, &kernel->sequencer());
    }

    mParameterModel = std::make_unique<QMXParameterModel> (globals);
    if (kernel != nullptr)
    {
        kernel->setProcessorLinks (mParameterModel.get(), this, this, mEditState.get(), &mMidiRecordManager);
        kernel->patternEdits().setGate (this);
    }

    mParameterHandler = std::make_unique<QMXParameterHandler> (getInstanceNumber());
    mParameterHandler->setAudioThreadCheck ([this] { return isOnAudioThread(); });
    mPresetManager = QMXPresetManager::getInstance();

    mWorkingCopyGate = std::make_unique<WorkingCopyGate> (*this);
    mChunkManager = std::make_unique<QMXPresetChunkManager> (mParameterHandler.get());
    mChunkManager->setWriteGate (mWorkingCopyGate.get());
    // A state or a save written while a pass records or the message thread
    // edits holds one image of the patterns (the kernel outlives the
    // working copy).
    if (kernel != nullptr)
    {
        mChunkManager->setRecordingSequencer (&kernel->sequencer());
        mChunkManager->setPatternEdits (&kernel->patternEdits());
    }

    mProjectFilterManager = std::make_unique<QMXPresetFilterManager>();
    mProjectFilterManager->setup (mChunkManager->getChunkInterface(), mPresetManager, 0, nullptr);
    mSecondFilterManager = std::make_unique<QMXPresetFilterManager>();
    mSecondFilterManager->setup (mChunkManager->getChunkInterface(), mPresetManager, 1, nullptr);

    mCommandSender = std::make_unique<UIToUICmdSender>();

    mHub = std::make_unique<QMXUIEventManager> (this, proxy, mParameterModel.get(), mChunkManager.get(),
                                                 mPresetManager, mProjectFilterManager.get(),
                                                 mSecondFilterManager.get(), mCommandSender.get(),
                                                 &getMidiManager(), mParameterHandler.get(), globals);

    mHub->setUndoSink ([this] (QMXUndoableAction* action) { performUndoableAction (action); });
    mProjectServices = makeProjectServices (*mHub, *mProjectFilterManager);
    mGuiMessageActions = makeHubMessageActions (mHub.get(), this);
    mUndoHistory.setHub (mHub.get());
    // The loaders' pattern writes reach the playing engine between its blocks,
    // from the message thread.
    PatternMemoryWriter* patternWriter = getPatternWriter();
    mChunkManager->setPatternMemoryWriter (patternWriter);
    for (auto* manager : { mProjectFilterManager.get(), mSecondFilterManager.get() })
    {
        manager->setPatternMemory (mChunkManager->getPatternRecallInfoReader());
        manager->setPatternMemoryWriter (patternWriter);
        manager->setParameterReader (mHub.get());
    }

    mDispatcher = std::make_unique<QMXKernelEventDispatcher> (proxy, mCommandSender.get(), mHub.get(), this);

    mPatternReader = mChunkManager->getPatternRecallInfoReader();
    mSequencerActions = std::make_unique<SequencerEventActions> (
        [this] (QMXUndoableAction* action) { performUndoableAction (action); }, nullptr, mHub.get(), *mDispatcher,
        mPatternReader, kernel != nullptr ? &kernel->patternCopier() : nullptr,
        [this] (int id, int& track, int& lane) {
            TrackParameter p;
            if (! decodeTrackParameter (id, p))
                return false;
            track = p.track;
            lane = p.kind;
            return true;
        });
    if (kernel != nullptr)
        mSequencerActions->setEditPath (&kernel->patternEdits());
    mDispatcher->setActions (mSequencerActions.get());
    mHub->setSequencerNotices (mSequencerActions.get());

    mMsgManager = std::make_unique<QMXHWMsgManager> (makeControllerFeedbackSource (*this), QMXHWMapper::getInstance(),
                                                     makeControllerOwner (*this));
    mTimer = std::make_unique<QMXTimer> (500);

    mMidiClockManager = std::make_unique<QMXMidiClockManager> (mHub.get(), QMXMidiInputs::getShared());
    mMidiClockOutManager.attach (this, globals);

    // The first instance writes the built-in default from this working copy
    // as built (once everything that hears of it exists); an instance that
    // starts on it then has nothing to read.
    if (mPresetManager != nullptr && mPresetManager->findPreset (QMXPresetManager::kDefaultProjectId) == nullptr)
        mPresetManager->noteDefaultHoldsBuiltState (mPresetManager->getDefaultPreset (mChunkManager->getChunkInterface()));

    mOpeningStartUpProject = true;
    mProjectFilterManager->setPublishesInPlace (true);
    if (mSkipLastProject)
    {
        choosePreferredProject();
    }
    else
    {
        auto* folders = KorvaneFindFolder::getInstance();
        folders->getSettingsFolder().createDirectory();
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        options.millisecondsBeforeSaving = -1;   // saved at the close, atomically
        mLastProjectProperties = std::make_unique<juce::PropertiesFile> (folders->getLastPresetFile(), options);

        juce::MemoryBlock block;
        const auto text = mLastProjectProperties->getValue (kFilterStateKey);
        if (text.isNotEmpty() && block.fromBase64Encoding (text) && block.getSize() > 0)
            restoreLastProject (block.getData(), block.getSize());
        else
            choosePreferredProject();
    }
    mProjectFilterManager->setPublishesInPlace (false);
    mOpeningStartUpProject = false;
    // The engine takes a library project chosen here at the first prepare,
    // as it takes a restored chunk; a chunk the host hands over before then
    // has replaced it in the working copy by that time. The built-in default
    // leaves the engine as it starts: its load would only run engine blocks.
    mEngineLoadPending = currentIsLibraryProject();
    return true;
}

bool QMXAudioProcessor::currentIsLibraryProject() const
{
    // The current project is the filter manager's copy: told by its id (and
    // without asking for the default, which could write its file from the
    // working copy).
    auto* project = mCurrentProject.load();
    return mPresetManager != nullptr && project != nullptr
        && project->getId() != juce::String (QMXPresetManager::kDefaultProjectId);
}

void QMXAudioProcessor::currentProjectChanged()
{
    if (mEditHost == nullptr)
        return;
    juce::String name, kit;
    if (auto* project = mCurrentProject.load())
    {
        name = project->getName();
        kit = project->getAttribute ("Kit");
    }
    constexpr int kTuneMode = 3258;
    mEditHost->publishIdleText (QMXControllerEditHost::projectDescription (name, kit),
                                name.isEmpty() ? juce::String() : name + "\n" + getParameterDisplayText (kTuneMode, 1.0f));
    mEditHost->publishLaneNames();
}

void QMXAudioProcessor::projectViewLoaded()
{
    if (mProjectFilterManager == nullptr)
        return;
    // Read and published under the lock, as a host's state set does.
    const QMXPresetFilterManager::ScopedHold project (*mProjectFilterManager);
    mirrorCurrentProject();
}

void QMXAudioProcessor::mirrorCurrentProject()
{
    mCurrentProject = mProjectFilterManager->getCurrentPreset();
    currentProjectChanged();
}

void QMXAudioProcessor::withProjectMirror (const std::function<bool (const std::function<void()>&)>& make)
{
    bool mirrored = false;
    const std::function<void()> mirror = [this, &mirrored] {
        mCurrentProject = mProjectFilterManager->getCurrentPreset();
        mirrored = true;
    };
    if (! make (mirror))
        return;
    if (! mirrored && mProjectFilterManager->publishesInPlace())
        mirror();
    else if (! mirrored)
        MessageThreadHandOver::run (mirror);
    // Here, not in the hand-over: the lane names read the project under
    // the hold this thread may have, which the message thread cannot take.
    currentProjectChanged();
}

void QMXAudioProcessor::refreshControllerLeds() noexcept
{
    if (mMsgManager != nullptr)
        mMsgManager->refreshAllLeds();
}

void QMXAudioProcessor::choosePreferredProject()
{
    if (mPresetManager == nullptr || mProjectFilterManager == nullptr)
        return;
    makeProjectCurrent (mPresetManager->getPreferredPreset (mChunkManager->getChunkInterface()));
}

void QMXAudioProcessor::makeProjectCurrent (KorvanePreset* preset)
{
    // At the start, before the engine runs, the project replaces the empty
    // pattern memory whole.
    if (mOpeningStartUpProject && mPresetManager != nullptr && mPresetManager->holdsBuiltState (preset))
    {
        // The default's file holds what this working copy holds as built.
        withProjectMirror ([&] (const auto& mirror) {
            mProjectFilterManager->setCurrentPresetLoaded (preset, mirror);
            return true;
        });
        return;
    }
    if (mOpeningStartUpProject && preset != nullptr && preset->getFile().existsAsFile())
    {
        // Read on a thread of its own: the instance opens on the built-in
        // default meanwhile, its engine silent until the project arrives.
        int delayMs = 0;
       #if QMX_TEST_HOOKS
        // QMX_TEST_START_UP_READ_DELAY_MS: tests reach the instance while it reads.
        if (const char* delay = std::getenv ("QMX_TEST_START_UP_READ_DELAY_MS"))
            delayMs = std::atoi (delay);
       #endif
        mStartUpProjectId = preset->getId();
        mStartUpPending.store (true);
        mStartUpRead = std::make_unique<QMXStartUpProjectRead> (
            preset->getFile(), preset->getId(), [this] { mStartUpArrival.triggerAsyncUpdate(); }, delayMs);
        return;
    }
    // A damaged file leaves the project as it was, told all the same.
    withProjectMirror ([&] (const auto& mirror) {
        mProjectFilterManager->openAsCurrent (preset, mirror);
        return true;
    });
}

std::unique_lock<std::recursive_mutex> QMXAudioProcessor::lockStartUp()
{
    // Its holder may be handing the message thread the project's patterns.
    MessageThreadHandOver::lock (mStartUpLock);
    return std::unique_lock<std::recursive_mutex> (mStartUpLock, std::adopt_lock);
}

void QMXAudioProcessor::finishStartUpProject()
{
    if (! mStartUpPending.load())
        return;
    const auto startUp = lockStartUp();
    if (mStartUpRead == nullptr)
        return;
    const auto read = std::move (mStartUpRead);
    read->wait();
    mStartUpProjectId.clear();
    // The project it starts on is read into the working copy under the lock.
    const QMXPresetFilterManager::ScopedHold project (*mProjectFilterManager);
    // Still set until the engine has the project (the host's calls wait on
    // the lock meanwhile).
    struct EndOfStartUp
    {
        ~EndOfStartUp() { pending.store (false); }
        std::atomic<bool>& pending;
    } endOfStartUp { mStartUpPending };

    // The project may have left the library while it was read: the instance
    // then stays on the built-in default.
    // One that cannot be read leaves it there too, and says so on the log:
    // no dialog comes up in a host that may only be scanning.
    withProjectMirror ([&] (const auto& mirror) {
        if (auto* preset = mPresetManager != nullptr ? mPresetManager->findPreset (read->getProjectId()) : nullptr)
            if (const auto applied = mProjectFilterManager->setCurrentPresetRead (preset, read->getResult(),
                                                                                 read->getContainer(), mirror);
                applied.failed())
                juce::Logger::writeToLog ("The project \"" + preset->getFile().getFullPathName()
                                          + "\" could not be loaded; the default project is kept.\n"
                                          + applied.getErrorMessage());
        return true;
    });

    const bool libraryProject = currentIsLibraryProject();
    // Before the first prepare (or inside it) the prepare takes the project.
    if (! mPrepared || mInPrepare)
    {
        mEngineLoadPending = mEngineLoadPending || libraryProject;
        attachWorkingCopy();
        return;
    }
    attachWorkingCopy();
    if (libraryProject)
        loadWorkingCopyIntoRunningKernel();
}

void QMXAudioProcessor::attachWorkingCopy()
{
    auto* kernel = getKernel();
    if (kernel == nullptr || mPatternReader == nullptr)
        return;
    // An unbuilt pattern memory is safe to play: the project the instance
    // starts on replaces it under the write gate, with the engine held.
    kernel->attachKernel (mPatternReader, mHub.get());
}

void QMXAudioProcessor::loadWorkingCopyIntoRunningKernel()
{
    // The new project takes the engine an export renders through.
    if (mHub != nullptr)
        mHub->stopAudioExport();
    // Once held, no host block is under way and none starts; the audio
    // thread never waits for the load (its blocks are silent meanwhile).
    const EngineHold hold (*this);
    loadWorkingCopyIntoKernel();
}

void QMXAudioProcessor::restoreLastProject (const void* data, size_t size)
{
    // The id ends at its terminator, or at the end of the stored bytes.
    const auto* bytes = static_cast<const char*> (data);
    const size_t length = strnlen (bytes, size);
    const auto id = juce::String::fromUTF8 (bytes, static_cast<int> (length));

    if (auto* preset = mProjectFilterManager->findById (id))
        makeProjectCurrent (preset);
}

void QMXAudioProcessor::saveLastProject (juce::MemoryBlock& block) const
{
    // A start-up project not yet applied is the one the instance is on.
    juce::String id = mStartUpProjectId;
    if (id.isEmpty() && mProjectFilterManager != nullptr)
        if (auto* current = mProjectFilterManager->getCurrentPreset())
            id = current->getId();
    const auto utf8 = id.toUTF8();
    block.replaceAll (utf8.getAddress(), utf8.sizeInBytes());
}

//==============================================================================
juce::AudioProcessorEditor* QMXAudioProcessor::createEditor()
{
    auto* factory = getEditorFactory();
    if (factory == nullptr)
        return nullptr;
    // The editor shows the project the instance starts on.
    finishStartUpProject();
    auto* kernel = getKernel();
    KernelGlobals* globals = kernel != nullptr ? &kernel->kernelGlobals() : nullptr;
    AudioKernelProxy* proxy = kernel != nullptr ? &kernel->kernelProxy() : nullptr;
    const QMXEditorLinks links { *this, getMidiManager(), proxy, mHub.get(), mCommandSender.get(),
                                 mChunkManager.get(), mProjectServices.get(), mDispatcher.get(), mParameterModel.get(),
                                 mTimer.get(), mUndoManager, globals };
    // From here on views read the pattern memory on this thread: what a
    // recording pass writes waits for them, once a block under way is over.
    if (kernel != nullptr)
    {
        kernel->setRecordedWritesWait (true);
        const EngineHold hold (*this);
    }
    auto* editor = factory->createEditor (links);
    if (editor == nullptr)
    {
        if (kernel != nullptr)
            kernel->setRecordedWritesWait (false);
        return nullptr;
    }
    mEditor = editor;
    if (kernel != nullptr)
        mRecordedWritesTimer = std::make_unique<RecordedWritesTimer> (*kernel);

    if (kernel != nullptr)
    {
        kernel->setEditorOpen (true);
        attachWorkingCopy();
    }

    if (mCurrentProject.load() == nullptr)
        choosePreferredProject();
    return &editor->getEditorWindow();
}

void QMXAudioProcessor::editorBeingDeleted()
{
    mEditor = nullptr;
    mRecordedWritesTimer.reset();
    if (auto* kernel = getKernel())
    {
        kernel->setEditorOpen (false);
        // The next block puts in what still waits.
        kernel->setRecordedWritesWait (false);
    }
}

//==============================================================================
void QMXAudioProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    // An export renders through the engine this changes: it ends first.
    if (mHub != nullptr)
        mHub->stopAudioExport();
    setRateAndBufferSizeDetails (sampleRate, maximumBlockSize);
    dropHeldNoteOns();
    auto startUp = mStartUpPending.load() ? lockStartUp() : std::unique_lock<std::recursive_mutex>();
    // The working copy is this call's until the engine has it: a load, save
    // or edit running meanwhile ends first, and none starts before this ends.
    const QMXPresetFilterManager::ScopedHold project (*mProjectFilterManager);
    mInPrepare = true;
    // An offline render starts on the project the instance starts on; a
    // real-time one plays it once it has been read.
    if (isNonRealtime())
        finishStartUpProject();
    if (auto* kernel = getKernel())
    {
        // A rate change reloads the state here; the engine takes it below,
        // at the new rate.
        kernel->setSampleRate (sampleRate);
        mCarryCount = 0;
        attachWorkingCopy();
        if (mEngineLoadPending)
        {
            loadWorkingCopyIntoKernel();
            waitForSampleLoads();
        }
    }
    else
    {
        mCarryCount = 0;
    }
    mInPrepare = false;
    mPrepared = true;
   #if QMX_TEST_HOOKS
    // QMX_TEST_FULL_WORK: every module runs every block, for the reference
    // render the skipping one is compared with.
    if (auto* kernel = getKernel(); kernel != nullptr && std::getenv ("QMX_TEST_FULL_WORK") != nullptr)
        kernel->kernelGlobals().skipSettledWork = false;
    // QMX_TEST_BASELINE_KERNELS: the sound kernels in their baseline form
    // only, for the render the wide form is compared with.
    if (std::getenv ("QMX_TEST_BASELINE_KERNELS") != nullptr)
        useWideKernels (false);
    loadTestProject();
   #endif
}

#if QMX_TEST_HOOKS
void QMXAudioProcessor::loadTestProject()
{
    // steps: the kit, one track and a pattern; kit: the kit alone; tracks:
    // the kit and a program on every track; stored-steps: the steps project
    // in the working copy, loaded as a project load loads it; graph: the
    // same with track 1 a held saw through a filter and an LFO uncabled.
    const char* name = std::getenv ("QMX_TEST_PROJECT");
    if (mTestProjectTried || name == nullptr)
        return;
    const juce::String project (name);
    if (project != "steps" && project != "kit" && project != "tracks" && project != "stored-steps"
        && project != "sample" && project != "graph")
        return;
    mTestProjectTried = true;
    auto* kernel = getKernel();
    if (kernel == nullptr || mPatternReader == nullptr)
        return;
    if (project == "stored-steps" || project == "graph")
    {
        // The steps project in the working copy, as its stored form keeps it
        // (a program payload leaves the program header to the program), and
        // sent to the engine as a project load sends it.
        constexpr int track = test::StepsProject::kTrackNumber;
        auto& program = *mChunkManager->getTrackProgramPreset (track);
        if (project == "graph")
            test::FilterLfoProgram::build (program, track);
        else
        {
            test::buildAnalogProgram (program, track);
            test::setOneShotDecay (program, test::StepsProject::kDecayRaw);
        }
        juce::MemoryOutputStream stored;
        program.writeToStream (stored);
        juce::MemoryInputStream in (stored.getData(), stored.getDataSize(), false);
        program.loadFromStream (&in);
        program.setProgramIndex (track);
        for (int step : test::StepsProject::kSteps)
            mPatternReader->setStepTrig (test::StepsProject::kBank, test::StepsProject::kPattern, step, track - 1,
                                         test::StepsProject::kVelocity);
        loadWorkingCopyIntoKernel();
        return;
    }
    // The host calls prepare with its audio stopped, so the loader may run
    // engine blocks here to drain ring 1 as it fills.
    std::vector<float> scratch (static_cast<size_t> (kOutputChannels * kEngineBlockFrames));
    const auto drain = [&] { kernel->renderBlock (nullptr, 0, kOutputChannels, scratch.data(), kEngineBlockFrames); };
    // The loader reads the engine's answers from the event rings itself.
    std::optional<QMXKernelEventDispatcher::ScopedPause> pauseDispatcher;
    if (mDispatcher != nullptr)
        pauseDispatcher.emplace (*mDispatcher);
    // sample: a sample program on track 1 playing the file QMX_TEST_SAMPLE
    // names; QMX_TEST_SAMPLE_PROGRAM=kit gives it a kit's sample program.
    const char* samplePath = std::getenv ("QMX_TEST_SAMPLE");
    const char* sampleProgram = std::getenv ("QMX_TEST_SAMPLE_PROGRAM");
    const bool kitProgram = sampleProgram != nullptr && juce::String (sampleProgram) == "kit";
    const bool loaded = project == "steps"    ? test::StepsProject::load (*kernel, *mPatternReader, drain)
                        : project == "kit"    ? test::KitProject::load (*kernel, drain)
                        : project == "sample"
                            ? samplePath != nullptr && test::SampleProject::load (*kernel, samplePath, drain, kitProgram)
                                              : test::AllTracksProject::load (*kernel, drain);
    if (! loaded)
        juce::Logger::writeToLog ("QMX_TEST_PROJECT: the " + project + " project did not load");
    // The engine now plays what the hook built, not the working copy.
    mEngineHoldsWorkingCopy = false;

}
#endif

void QMXAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (mProjectFilterManager == nullptr || mChunkManager == nullptr)
        return;
    // The state saved is the project the instance starts on.
    finishStartUpProject();
    // Values the host set just before are in it: their working-copy mirror
    // would otherwise follow on the message thread, after the save.
    std::unique_lock<std::mutex> mirrors;
    if (mHub != nullptr)
        mirrors = mHub->settleParameterMirrors();
    // A load, save or edit running meanwhile ends first; none starts before
    // the state is written whole.
    const QMXPresetFilterManager::ScopedHold project (*mProjectFilterManager);
    destData = HostStateChunk::write (*mProjectFilterManager, *mChunkManager);
}

void QMXAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (mProjectFilterManager == nullptr || mChunkManager == nullptr || sizeInBytes < 0)
        return;
    auto startUp = mStartUpPending.load() ? lockStartUp() : std::unique_lock<std::recursive_mutex>();
    // The working copy is this call's until the engine has it: a load, save
    // or edit running meanwhile ends first, and none starts before this ends.
    const QMXPresetFilterManager::ScopedHold project (*mProjectFilterManager);
    // A host state replaces the start-up project; its read is let go first
    // (its memory too). Should the state not load, the instance starts on
    // that project after all.
    juce::String unreadStartUp;
    if (mStartUpRead != nullptr)
    {
        unreadStartUp = mStartUpRead->getProjectId();
        mStartUpRead.reset();
        mStartUpPending.store (false);
        mStartUpProjectId.clear();
    }
    // The restored project is made current on the message thread once it
    // is whole; the processor's pointer follows in that turn.
    bool loaded = false;
    withProjectMirror ([&] (const auto& mirror) {
        loaded = HostStateChunk::read (*mProjectFilterManager, *mChunkManager, data, static_cast<size_t> (sizeInBytes),
                                       KorvaneFindFolder::getInstance()->getTempFolder(), mirror)
                 == HostStateChunk::Outcome::loaded;
        return loaded;
    });
    bool startsOnUnread = false;
    if (! loaded && unreadStartUp.isNotEmpty())
        if (auto* preset = mPresetManager != nullptr ? mPresetManager->findPreset (unreadStartUp) : nullptr)
        {
            // Mirrored by the project's own load.
            makeProjectCurrent (preset);
            startsOnUnread = true;
        }
    attachWorkingCopy();
    if (! loaded && ! startsOnUnread)
        return;
    // A rate change's reload rebuilds only a project the engine was given;
    // one loaded into the engine by other means stays as it is.
    if (mInPrepare && ! mEngineHoldsWorkingCopy)
        return;
    mEngineLoadPending = true;
    if (! mPrepared || mInPrepare)
        return;
    loadWorkingCopyIntoRunningKernel();
    waitForSampleLoads();
}

void QMXAudioProcessor::loadWorkingCopyIntoKernel()
{
    mEngineLoadPending = false;
    auto* kernel = getKernel();
    if (kernel == nullptr || mChunkManager == nullptr)
        return;
    std::vector<float> scratch (static_cast<size_t> (kOutputChannels * kEngineBlockFrames));
    const std::function<void()> render = [&] {
        kernel->renderBlock (nullptr, 0, kOutputChannels, scratch.data(), kEngineBlockFrames);
    };
    mEngineHoldsWorkingCopy = true;
    // The load reads the engine's answers from the event rings itself.
    std::optional<QMXKernelEventDispatcher::ScopedPause> pauseDispatcher;
    if (mDispatcher != nullptr)
        pauseDispatcher.emplace (*mDispatcher);
    if (! loadWorkingCopyIntoEngine (*kernel, *mChunkManager, render))
        juce::Logger::writeToLog ("The engine did not take the whole project");
    pushProjectSamples (render);
}

void QMXAudioProcessor::pushProjectSamples (const std::function<void()>& render)
{
    auto* kernel = getKernel();
    auto* project = dynamic_cast<QMXPreset*> (mProjectFilterManager->getCurrentPreset());
    if (kernel == nullptr || project == nullptr || mPresetManager == nullptr || mHub == nullptr)
        return;
    mSampleLoadsPushed = 0;
    for (int track = 0; track < QMXPresetChunkManager::kTracks; ++track)
        mSampleLoadsPushed += TrackSampleLoads::pushTrackLoads (
            kernel->kernelProxy(), track, TrackSampleLoads::filesOfTrack (*mPresetManager, *project, track, *mHub),
            nullptr, render);
    // The engine assigns the places (and hands the loader its requests)
    // when it reads ring 1.
    for (int b = 0; b < 8; ++b)
        render();
    // The engine cannot wake the loader from its thread; it would otherwise
    // find the requests at its next idle check.
    if (mSampleLoader != nullptr && mSampleLoadsPushed > 0)
        mSampleLoader->notify();
}

void QMXAudioProcessor::waitForSampleLoads()
{
    if (mSampleLoader == nullptr || mSampleLoadsPushed == 0)
        return;
    mSampleLoadsPushed = 0;
    // A restored project plays its samples from the first block the host
    // renders after it; a hung file system only delays the restore.
    const auto until = juce::Time::getMillisecondCounter() + kSampleLoadWaitMs;
    while ((mSampleLoader->pendingCount() > 0 || mSampleLoader->isBusy())
           && juce::Time::getMillisecondCounter() < until)
        juce::Thread::sleep (5);
}

void QMXAudioProcessor::holdEngine()
{
    mEngineHolds.fetch_add (1, std::memory_order_seq_cst);
    if (isOnAudioThread())
        return;
    while (mInProcess.load (std::memory_order_seq_cst))
        juce::Thread::sleep (1);
    // A recording pass's undo snapshot is copied on a thread of its own:
    // whoever holds the engine writes the pattern memory, so no copy reads
    // it meanwhile.
    if (auto* kernel = getKernel())
        kernel->patternCopier().holdForWrite();
}

void QMXAudioProcessor::releaseEngine()
{
    if (! isOnAudioThread())
        if (auto* kernel = getKernel())
            kernel->patternCopier().releaseWrite();
    mEngineHolds.fetch_sub (1, std::memory_order_seq_cst);
}

void QMXAudioProcessor::reloadStateForSampleRate()
{
    // The engine holds nothing of a start-up project still being read: it
    // takes it at the new rate once read.
    if (mStartUpPending.load())
        return;
    const EngineHold hold (*this);
    juce::MemoryBlock state;
    getStateInformation (state);
    setStateInformation (state.getData(), static_cast<int> (state.getSize()));
}

void QMXAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // Every path writes every channel: the wrapper leaves them as the host
    // gave them.
    if (isSuspended())
    {
        buffer.clear();
        return;
    }

    // An export renders on its own thread: the host's blocks stay silent
    // meanwhile, and never wait. The exporter sets its flag before it reads
    // this one, so one of the two always sees the other.
    // A load on another thread holds the engine the same way: the host's
    // block is silent meanwhile instead of waiting for it.
    mInProcess.store (true, std::memory_order_seq_cst);
    if (mExporting.load (std::memory_order_seq_cst) || mEngineHolds.load (std::memory_order_seq_cst) > 0)
    {
        mInProcess.store (false, std::memory_order_release);
        keepHeldOffReleases (midi);
        buffer.clear();
        midi.clear();
        return;
    }
    renderProcessorBlock (buffer, midi, false);
}

void QMXAudioProcessor::keepHeldOffReleases (const juce::MidiBuffer& midi) noexcept
{
    for (const auto meta : midi)
    {
        const auto* data = meta.data;
        if (meta.numBytes >= 3 && ((data[0] & 0xF0) == 0x80 || ((data[0] & 0xF0) == 0x90 && data[2] == 0)))
        {
            mHeldOffReleases[data[1] & 0x7F] = true;
            mHasHeldOffReleases = true;
        }
    }
}

void QMXAudioProcessor::deliverHeldOffReleases() noexcept
{
    if (! mHasHeldOffReleases)
        return;
    mHasHeldOffReleases = false;
    for (int note = 0; note < 128; ++note)
        if (std::exchange (mHeldOffReleases[static_cast<size_t> (note)], false))
            routeHostMidi (juce::MidiMessage::noteOff (1, note), 0, 0);
}

void QMXAudioProcessor::renderProcessorBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool offline)
{
    auto* kernel = getKernel();
    const int blockCounter = mBlockCounter.fetch_add (1, std::memory_order_relaxed) + 1;
    if (kernel != nullptr)
        kernel->setHostBlockCount (blockCounter);

    enterRender (kernel);
    mLastRenderThread.store (juce::Thread::getCurrentThreadId(), std::memory_order_relaxed);
    applyDeferredParameterChanges();

    // Notes the host released while an export held its blocks off.
    if (! offline)
        deliverHeldOffReleases();

    // The host's play head is the host's to read on its own audio thread.
    const int result = offline ? 0 : syncToHost();
    if (offline && mMidiClockManager != nullptr)
        mMidiClockManager->discardClockEvents();
    const int engineBlocks = kernel != nullptr ? kernel->globals()->blockCounter.load (std::memory_order_relaxed) : 0;
    const unsigned carry = mCarryCount;

    const bool recordToHost = ! offline
                              && (getParameter (ParamMidiRecordOutputA) != 0.0f || getParameter (ParamMidiRecordOutputB) != 0.0f);
    if (recordToHost)
        mMidiRecordManager.setRecordState (result);

    KorvaneAudioFilter::processBlock (buffer, midi);

    if (recordToHost)
    {
        HostMidiBufferSink sink (midi);
        mMidiRecordManager.writeToHostBuffer (engineBlocks, carry, buffer.getNumSamples(), sink);
    }

    leaveRender (kernel);
}

void QMXAudioProcessor::enterRender (QMXSoftwareKernel* kernel) noexcept
{
    mInProcess.store (true, std::memory_order_release);
    mRenderThread.store (juce::Thread::getCurrentThreadId(), std::memory_order_release);
    if (kernel != nullptr)
        kernel->setAudioThread (juce::Thread::getCurrentThreadId());
}

void QMXAudioProcessor::leaveRender (QMXSoftwareKernel* kernel) noexcept
{
    if (kernel != nullptr)
        kernel->setAudioThread (nullptr);
    mRenderThread.store (nullptr, std::memory_order_release);
    mInProcess.store (false, std::memory_order_release);
}

void QMXAudioProcessor::takeQueuedChangesForExport()
{
    auto* kernel = getKernel();
    enterRender (kernel);
    applyDeferredParameterChanges();
    leaveRender (kernel);
}

int QMXAudioProcessor::syncToHost()
{
    auto* kernel = getKernel();
    if (kernel == nullptr)
        return 0;
    auto& globals = kernel->kernelGlobals();
    const bool exporting = isExporting();
    int result = 0;

    if (static_cast<int> (getParameter (ParamHostKind)) != HostKindStandalone)
    {
        HostPosition p;
        if (readHostPosition (p))
        {
            const double old = mLastHostPosition.ppqPosition;
            if (p != mLastHostPosition)
            {
                if (getParameter (ParamFollowHostTransport) != 0.0f)
                {
                    // A pre-roll before the song start does not start the sequencer.
                    if (p.isPlaying && p.ppqPosition < 0.0 && getParameter (ParamFollowHostTempo) != 0.0f)
                        p.isPlaying = false;

                    if (p.isPlaying && ! mLastHostPosition.isPlaying)
                    {
                        // Started at its start (or through a pre-roll before
                        // it) from a pause elsewhere: in song mode as if it had
                        // gone back there stopped first, so the song starts
                        // again from its first entry.
                        const bool fromTheStart = (p.ppqPosition <= 0.0 && old != p.ppqPosition) || old < 0.0;
                        if (fromTheStart && getParameter (ParamSongMode) != 0.0f)
                            kernel->stop (true);
                        kernel->play (p.ppqPosition);
                        result = 2;
                    }
                    else if (! p.isPlaying
                             && (mLastHostPosition.isPlaying || (old != p.ppqPosition && p.ppqPosition == 0.0)))
                    {
                        // Stopped where it stands the sequencer pauses; back at
                        // the start it stops, so the song starts again from its
                        // first entry (a pause would go on from where it was).
                        kernel->stop (p.ppqPosition == 0.0);
                        result = 4;
                    }

                    // The sequencer's next block runs from where the
                    // carried frames end to the position it is given, as
                    // the blocks it advances itself do: the host's position
                    // one engine block past the carry. So a step falls in
                    // the same engine block at every host block size. The
                    // block that starts the transport starts it where the
                    // host stands, and a return to the start or a jump back
                    // is taken as the host gives it.
                    const double rate = getSampleRate();
                    const bool moving = p.isPlaying && result != 2 && p.ppqPosition > old && p.ppqPosition != 0.0;
                    const double ahead = moving && rate > 0.0
                                             ? static_cast<double> (mCarryCount + kEngineBlockFrames) * p.bpm / (60.0 * rate)
                                             : 0.0;
                    if (! exporting
                        && (p.isPlaying != mLastHostPosition.isPlaying || getParameter (ParamFollowHostTempo) != 0.0f)
                        && (old != p.ppqPosition || p.isPlaying))
                        kernel->syncToHostPosition (p.ppqPosition + ahead);
                }
                mLastHostPosition = p;
            }
        }

        if (! exporting && getParameter (ParamFollowHostTempo) != 0.0f)
            globals.setTempo (static_cast<float> (mLastHostPosition.bpm));
        return result;
    }

    // Standalone: MIDI clock input, or the sequencer's own transport.
    mClockBeatFlag = 0;
    mClockRestartFlag = 0;
    if (exporting)
    {
        if (mMidiClockManager != nullptr)
            mMidiClockManager->discardClockEvents();
    }
    else if (getParameter (ParamFollowMidiClock) != 0.0f)
    {
        MidiClockEvent event;
        while (mMidiClockManager != nullptr && mMidiClockManager->popClockEvent (event))
        {
            switch (event.kind)
            {
                case 1:
                    // Several clocks in one host block: a beat among them is kept.
                    mClockBeatFlag = mClockBeatFlag | event.beatFlag;
                    mClockRestartFlag = mClockRestartFlag | event.restartFlag;
                    kernel->setClockFlags (mClockBeatFlag != 0, mClockRestartFlag != 0);
                    globals.midiClockTempo = event.tempo;
                    kernel->syncToHostPosition (event.position);
                    if (event.beatFlag != 0)
                        kernel->kernelProxy().postEvent (kClockBeatEventWord, 0, nullptr);
                    break;
                case 2:
                    kernel->stop (true);
                    kernel->play (-0.000001);
                    result = 2;
                    break;
                case 3:
                    kernel->stop (false);
                    result = 4;
                    break;
                case 4:
                    kernel->play (event.position);
                    result = 2;
                    break;
                default:
                    break;
            }
        }
    }
    else
    {
        result = kernel->isSequencerPlaying() ? 2 : 4;
    }
    mLastHostPosition = HostPosition::reset (globals.tempo);
    return result;
}

//==============================================================================
void QMXAudioProcessor::serviceController()
{
    flushDeferredReleases();
    applyControllerActions();
    flushHeldChangeEvents();
    if (auto* echoKernel = getKernel())
        mLedEchoes.flush ([&echoKernel] (int led, int value) { return echoKernel->kernelProxy().postGuiEvent (2, led, value); });
    if (mMsgManager == nullptr)
        return;
    mMsgManager->tick();

    // ControllerFeedbackEvent: type 0x53, sub-code 3, the text's length.
    constexpr uint32_t kMirrorEventWord = 0x53u | (3u << 8) | (uint32_t (QMXHWMsgManager::kLcdMirrorBytes) << 16);
    auto* kernel = getKernel();
    uint8_t text[QMXHWMsgManager::kLcdMirrorBytes];
    while (mMsgManager->popLcdMirrorText (text))
        if (kernel != nullptr)
            kernel->kernelProxy().postEvent (kMirrorEventWord, QMXHWMsgManager::kLcdMirrorBytes, text);
}

bool QMXAudioProcessor::queueControllerAction (int kind, int id, int32_t value, int flags) noexcept
{
    if (isExporting())
        return true;
    const int32_t action[4] = { kind, id, value, flags };
    return mControllerActions.push (action);
}

void QMXAudioProcessor::serviceControllerOwnership()
{
    constexpr int kControllerOwner = 3215;
    if (mMsgManager == nullptr || mMsgManager->isSearchingController())
        return;
    if (getParameter (kControllerOwner) != 0.0f)
    {
        mMsgManager->releaseController();
        setParameterWithFlags (kControllerOwner, 0.0f, false, false, false, false, false, false, true, true, true);
        return;
    }
    mMsgManager->requestFullResend();
}

void QMXAudioProcessor::applyControllerActions()
{
    int32_t action[4];
    while (mControllerActions.pop (action))
        applyControllerAction (action);
}

void QMXAudioProcessor::runMidiClockOutput()
{
    if (static_cast<int> (getParameter (ParamHostKind)) != HostKindStandalone)
        return;
    if (static_cast<int> (getParameter (ParamMidiClockOut)) != 1)
    {
        if (getParameter (ParamMidiClockOutRunning) != 0.0f)
            setParameterWithFlags (ParamMidiClockOutRunning, 0.0f, true, false, false, false, false, false, true, true, true);
        return;
    }
    auto* kernel = getKernel();
    const float rate = kernel != nullptr ? kernel->globals()->sampleRate : 44100.0f;
    const bool running = mMidiClockOutManager.generateBlock (kEngineBlockFrames, rate);
    if (running != (getParameter (ParamMidiClockOutRunning) != 0.0f))
        setParameterWithFlags (ParamMidiClockOutRunning, running ? 1.0f : 0.0f, true, false, false, false, false, false, true, true, true);
}

void QMXAudioProcessor::setControllerLed (int led, int value, bool echo, bool wake) noexcept
{
    if (mMsgManager == nullptr)
        return;
    mMsgManager->queueLed (led, value);
    if (wake)
        mMsgManager->wake();
    if (echo)
        echoControllerLed (led, value);
}

// The GUI ring has the audio thread as its producer; other threads take
// the proxy's worker ring.
void QMXAudioProcessor::echoControllerLed (int led, int value) noexcept
{
    auto* kernel = getKernel();
    if (kernel == nullptr)
        return;
    // One still waiting for room goes first: this state replaces it there.
    bool posted = false;
    if (! mLedEchoes.isWaiting (led))
        posted = isOnAudioThread() ? kernel->kernelProxy().postGuiEvent (2, led, value)
                                   : kernel->kernelProxy().postGuiEventOffAudioThread (2, led, value);
    if (! posted)
        mLedEchoes.hold (led, value);
}

void QMXAudioProcessor::showControllerText (const char* text, int length, bool echoToGui, bool touch, bool force,
                                            bool ledRefresh, int prefix1, int prefix2) noexcept
{
    if (mMsgManager == nullptr || text == nullptr || length <= 0)
        return;
    if (! force && getParameter (ParamDisplayHold) != 0.0f)
        return;
    if (touch && mEditState != nullptr)
        mEditState->touch();
    // The text need not be terminated: at most what a display record holds.
    char terminated[QMXHWMsgManager::kMaxDisplayText + 1] {};
    const int n = std::min (length, QMXHWMsgManager::kMaxDisplayText);
    int used = 0;
    while (used < n && text[used] != 0)
        ++used;
    std::memcpy (terminated, text, static_cast<size_t> (used));
    mMsgManager->queueDisplayText (terminated, used, prefix1, prefix2);
    auto* kernel = getKernel();
    if (echoToGui && kernel != nullptr)
    {
        // An event carries at most 124 payload bytes.
        const int echoed = std::min (used, 124);
        const uint32_t word = 0x53u | (3u << 8) | (static_cast<uint32_t> (echoed) << 16);
        if (isOnAudioThread())
            kernel->kernelProxy().postEvent (word, echoed, terminated);
        else
            kernel->kernelProxy().postEventOffAudioThread (word, echoed, terminated);
    }
    if (ledRefresh)
        mMsgManager->requestLedRefresh();
}

void QMXAudioProcessor::notifyControllerOfParameter (int id, float value) noexcept
{
    if (mMsgManager == nullptr)
        return;
    mMsgManager->parameterChanged (id, value);
    const bool quiet = (id >= 6 && id <= 38) || id == 110 || (id >= 112 && id <= 142) || (id >= 239 && id <= 286);
    if (quiet || getParameter (ParamDisplayHold) != 0.0f)
        return;
    // The value text would be formatted here on the audio thread: the
    // feedback thread composes the lines and leaves out one without text.
    if (mMsgManager->queueParameterDisplay (id) && mEditState != nullptr)
        mEditState->touch();
}

void QMXAudioProcessor::requestControllerBeatBlink()
{
    if (mMsgManager != nullptr)
        mMsgManager->requestBeatBlink();
}

//==============================================================================
const juce::String QMXAudioProcessor::getParameterName (int id)
{
    return mParameterModel != nullptr ? mParameterModel->getParameterName (id) : juce::String();
}

float QMXAudioProcessor::getParameter (int id)
{
    if (mHub != nullptr)
        return mHub->getParameterValue (id);
    return mParameterHandler != nullptr ? mParameterHandler->getValue (id) : 0.0f;
}

const juce::String QMXAudioProcessor::getParameterText (int id)
{
    return mParameterModel != nullptr ? mParameterModel->getHostText (id, getParameter (id)) : juce::String();
}

juce::String QMXAudioProcessor::getParameterNameText (int id)
{
    return getParameterName (id);
}

juce::String QMXAudioProcessor::getParameterDisplayText (int id, float value)
{
    return mParameterModel != nullptr ? mParameterModel->getHostText (id, value) : juce::String();
}

void QMXAudioProcessor::setParameter (int id, float value)
{
    auto* kernel = getKernel();
    if (id >= 0 && id < kHostParameterCount)
    {
        // A host value is normalised: a non-finite one is ignored and the
        // old value kept, so neither a display, the engine nor a saved chunk
        // ever sees it.
        if (! std::isfinite (value))
            return;
        value = std::clamp (value, 0.0f, 1.0f);
        const bool editorOpen = kernel != nullptr && kernel->isEditorOpen();
        // The host's audio thread (inside a block or between two) never asks
        // the framework which thread it is on: that takes a lock.
        if (! isHostAudioThread() && mEditor != nullptr && editorOpen && juce::MessageManager::existsAndIsCurrentThread())
        {
            mEditor->setParameter (id, value, true, true, false, false);
            return;
        }
        // A host sets parameters from its GUI thread too (its own controls,
        // a restore): without an editor the change takes the automation path
        // rather than being lost while the host believes it was set.
        setParameterWithFlags (id, value, editorOpen, true, mControllerFeedback[static_cast<size_t> (id)] != 0,
                               false, false, false, true, true, true);
    }
    else if (id == ParamHostKind)
    {
        setParameterWithFlags (id, value, true, true, true, false, false, false, true, true, true);
    }
}

namespace
{
// A change's flags in one word, notifyGui the highest of the nine (as setFlagged takes them).
constexpr unsigned kFlagNotifyGui = 1u << 8;
constexpr unsigned kFlagToKernel = 1u << 7;
constexpr unsigned kFlagControllerFeedback = 1u << 6;
constexpr unsigned kFlagNotifyHost = 1u << 5;
constexpr unsigned kFlagRecordAutomation = 1u << 4;
constexpr unsigned kFlagForce = 1u << 3;
constexpr unsigned kFlagKernel = 1u << 1;
constexpr unsigned kFlagTrackGesture = 1u << 0;
/** Not a flag of the call: a queued change whose caller told the host already. */
constexpr unsigned kDeferredHostTold = 1u << 9;

constexpr int ParamCopyEraseMode = 3203;
constexpr int ParamSelectedDrum = 2538; // value x 15

// ParameterChangedEvent (0x53 sub-code 34) and ParameterValueEvent (12).
constexpr uint32_t kParameterChangedWord = 0x53u | (34u << 8);
constexpr uint32_t kParameterValueType = 0x0Cu;
constexpr size_t kParameterChangedBytes = 24;
constexpr size_t kParameterValueBytes = 12;
/** At most one change event per id in this much engine time, unless forced. */
constexpr float kChangeEventMs = 20.0f;
} // namespace

bool QMXAudioProcessor::isOnAudioThread() const noexcept
{
    return mRenderThread.load (std::memory_order_acquire) == juce::Thread::getCurrentThreadId();
}

bool QMXAudioProcessor::isHostAudioThread() const noexcept
{
    const auto thread = juce::Thread::getCurrentThreadId();
    return thread == mRenderThread.load (std::memory_order_acquire)
           || thread == mLastRenderThread.load (std::memory_order_relaxed);
}

void QMXAudioProcessor::setParameterWithFlags (int id, float value, bool notifyGui, bool toKernel,
                                               bool controllerFeedback, bool notifyHost, bool recordAutomation,
                                               bool force, bool allowLaneSelect, bool kernelFlag, bool trackGesture)
{
    if (! isEngineParameterId (id))
        return;
    const bool onAudioThread = isOnAudioThread();

    // In copy/erase mode 1 a track parameter picks its automation lane for
    // the controller's prompt instead of changing.
    if (allowLaneSelect && isAutomatableTrackParameter (id) && static_cast<int> (getParameter (ParamCopyEraseMode)) == 1)
    {
        if (mEditState != nullptr)
            mEditState->addSelection (QMXHWEditState::kLane, id);
        return;
    }

    const float old = getParameter (id);
    if (mHub != nullptr)
        mHub->setParameterValue (id, value, false, false, false, false, true, false, true);
    else if (mParameterHandler != nullptr)
        mParameterHandler->setValue (id, value);

    const bool host = notifyHost && id < kHostParameterCount;
    unsigned flags = (notifyGui ? kFlagNotifyGui : 0u) | (toKernel ? kFlagToKernel : 0u)
                     | (controllerFeedback ? kFlagControllerFeedback : 0u) | (host ? kFlagNotifyHost : 0u)
                     | (recordAutomation ? kFlagRecordAutomation : 0u) | (force ? kFlagForce : 0u)
                     | (kernelFlag ? kFlagKernel : 0u) | (trackGesture ? kFlagTrackGesture : 0u);
    if (onAudioThread)
    {
        applyParameterChange (id, value, old, flags);
        return;
    }
    if (host)
    {
        // Off the audio thread the host is told here; the queued change
        // event then leaves it out (its gesture still opens).
        notifyHostOfParameter (id, value);
        flags |= kDeferredHostTold;
    }
    if (! mDeferredChanges.push ({ id, value, old, flags }))
    {
        // A full queue loses nothing: the id is marked with its flags and
        // the next block applies the value the store then holds.
        mOverflowedChanges[static_cast<size_t> (id)].fetch_or (flags | kOverflowMark, std::memory_order_release);
        mChangesOverflowed.store (true, std::memory_order_release);
    }
}

bool QMXAudioProcessor::postParameterValueEvent (QMXSoftwareKernel& kernel, int id, float value, uint8_t bits) noexcept
{
    auto* words = kernel.allocOutgoingMessage (kParameterValueBytes);
    if (words == nullptr)
        return false;
    words[0] = static_cast<uint32_t> (kParameterValueBytes);
    words[1] = kParameterValueType | (static_cast<uint32_t> (id) & 0xFFFFu) << 8 | uint32_t (bits) << 24;
    words[2] = floatBits (value);
    return true;
}

void QMXAudioProcessor::flushHeldChangeEvents() noexcept
{
    auto* kernel = getKernel();
    if (mHeldChangeCount == 0 || kernel == nullptr)
        return;
    const auto& globals = kernel->kernelGlobals();
    const int now = globals.blockCounter.load (std::memory_order_relaxed);
    const auto interval = static_cast<uint32_t> (kChangeEventMs * globals.blocksPerMs);
    for (size_t i = 0; i < mHeldChangeCount;)
    {
        const int id = mHeldChangeIds[i];
        const auto slot = static_cast<size_t> (id);
        const uint8_t bits = mHeldChangeBits[slot];
        const bool due = static_cast<uint32_t> (now - mLastChangeEventBlock[slot]) > interval;
        // A full event ring keeps the change for the next block.
        if (bits != 0 && (! due || ! postParameterValueEvent (*kernel, id, mHeldChangeValues[slot], bits)))
        {
            ++i;
            continue;
        }
        if (bits != 0)
            mLastChangeEventBlock[slot] = now;
        mHeldChangeBits[slot] = 0;
        mHeldChangeIds[i] = mHeldChangeIds[--mHeldChangeCount];
    }
}

void QMXAudioProcessor::applyDeferredParameterChanges()
{
    ParameterChangeQueue::Change change;
    while (mDeferredChanges.pop (change))
        applyParameterChange (change.id, change.value, change.old, change.flags);
    if (! mChangesOverflowed.exchange (false, std::memory_order_acq_rel))
        return;
    for (size_t id = 0; id < mOverflowedChanges.size(); ++id)
        if (const unsigned flags = mOverflowedChanges[id].exchange (0, std::memory_order_acq_rel); flags != 0)
        {
            const float value = getParameter (static_cast<int> (id));
            applyParameterChange (static_cast<int> (id), value, value, flags & ~kOverflowMark);
        }
}

void QMXAudioProcessor::applyParameterChange (int id, float value, float old, unsigned flags)
{
    auto* kernel = getKernel();
    if (kernel == nullptr)
        return;
    const bool notifyGui = (flags & kFlagNotifyGui) != 0;
    const bool host = (flags & kFlagNotifyHost) != 0;
    const bool hostInEvent = host && (flags & kDeferredHostTold) == 0;
    const auto slot = static_cast<size_t> (id);

    if ((flags & kFlagControllerFeedback) != 0)
        notifyControllerOfParameter (id, value);

    if ((flags & kFlagToKernel) != 0)
    {
        kernel->applyParameter (id, value, (flags & kFlagKernel) != 0 ? 1 : 0);
       #if QMX_TEST_HOOKS
        kernel->noteAppliedParameterForTest (id, value);
       #endif
    }

    // One changed event opens the dispatcher's gesture and undo bookkeeping.
    const bool gesture = host || ((flags & kFlagTrackGesture) != 0 && isUndoableParameter (id));
    if (gesture && ! mPendingUndo[slot].load (std::memory_order_relaxed))
    {
        if (auto* words = kernel->allocOutgoingMessage (kParameterChangedBytes))
        {
            mPendingUndo[slot].store (true, std::memory_order_relaxed);
            words[0] = static_cast<uint32_t> (kParameterChangedBytes);
            words[1] = kParameterChangedWord;
            words[2] = static_cast<uint32_t> (id);
            words[3] = floatBits (old);
            words[4] = floatBits (value);
            words[5] = host ? 1u : 0u;
        }
    }

    if (notifyGui || hostInEvent)
    {
        const auto& globals = kernel->kernelGlobals();
        const int now = globals.blockCounter.load (std::memory_order_relaxed);
        const auto interval = static_cast<uint32_t> (kChangeEventMs * globals.blocksPerMs);
        const auto bits = static_cast<uint8_t> ((notifyGui ? 1u : 0u) | (hostInEvent ? 2u : 0u));
        // Unsigned, so a counter that wraps keeps the spacing.
        if ((flags & kFlagForce) != 0 || ! mChangeEventSent[slot]
            || static_cast<uint32_t> (now - mLastChangeEventBlock[slot]) > interval)
        {
            mChangeEventSent[slot] = true;
            mLastChangeEventBlock[slot] = now;
            mHeldChangeBits[slot] = 0;
            postParameterValueEvent (*kernel, id, value, bits);
        }
        else
        {
            // Held, not dropped: the last value of a fast change still
            // reaches the views and the host once the spacing has passed.
            // The list has room for every id; an id sent at once since it
            // was held may stand in it twice until the next flush.
            if (mHeldChangeBits[slot] != 0 || mHeldChangeCount < mHeldChangeIds.size())
            {
                if (mHeldChangeBits[slot] == 0)
                    mHeldChangeIds[mHeldChangeCount++] = id;
                mHeldChangeBits[slot] = static_cast<uint8_t> (mHeldChangeBits[slot] | bits);
                mHeldChangeValues[slot] = value;
            }
        }
    }

    if ((flags & kFlagRecordAutomation) != 0)
        kernel->recordAutomation (id, value);
}

void QMXAudioProcessor::setUndoPending (int id, bool flag) noexcept
{
    if (isEngineParameterId (id))
        mPendingUndo[static_cast<size_t> (id)].store (flag, std::memory_order_relaxed);
}

bool QMXAudioProcessor::isUndoPending (int id)
{
    return isEngineParameterId (id) && mPendingUndo[static_cast<size_t> (id)].load (std::memory_order_relaxed);
}

void QMXAudioProcessor::notifyHostOfParameter (int id, float value)
{
    if (id >= 0 && id < kHostParameterCount)
        sendParamChangeMessageToListeners (id, value);
}

//==============================================================================
void QMXAudioProcessor::onParameterChanged (int id, float start, float value, bool hostGesture)
{
    mGestures.changed (id, start, value, hostGesture, juce::Time::getMillisecondCounter());
}

void QMXAudioProcessor::onParameterSettled (int id, float value)
{
    mGestures.settled (id, value);
}

void QMXAudioProcessor::endParameterGesture (int id)
{
    mGestures.endGesture (id);
}

void QMXAudioProcessor::beginHostGesture (int id)
{
    if (id >= 0 && id < getParameters().size())
        getParameters()[id]->beginChangeGesture();
}

void QMXAudioProcessor::endHostGesture (int id)
{
    if (id >= 0 && id < getParameters().size())
        getParameters()[id]->endChangeGesture();
}

void QMXAudioProcessor::commitGesture (int id, float value)
{
    if (mHub != nullptr)
        mHub->commitParameterGesture (id, value);
}

void QMXAudioProcessor::recordChange (int id, float newValue, float oldValue)
{
    performUndoableAction (new QMXSimpleAction (id, newValue, oldValue, nullptr));
}

//==============================================================================
bool QMXAudioProcessor::decodeTrackParameter (int id, TrackParameter& out)
{
    return KORVANE_TAVIK_LOWBREL::decodeTrackParameter (id, getParameter (ParamSelectedDrum), out);
}

void QMXAudioProcessor::resendTrackParameter (int track, int kind)
{
    const int id = trackParameterId (track, kind);
    if (id >= 0)
        setParameterWithFlags (id, getParameter (id), true, true, false, false, false, false, false, false, false);
}

void QMXAudioProcessor::reapplyHostParameters() noexcept
{
    auto* kernel = getKernel();
    if (kernel == nullptr)
        return;
    const bool onAudioThread = isOnAudioThread();
    for (int id = 0; id < kHostParameterCount; ++id)
    {
        const float value = getParameter (id);
        if (onAudioThread)
            applyParameterChange (id, value, value, kFlagToKernel);
        else if (! mDeferredChanges.push ({ id, value, value, kFlagToKernel }))
        {
            mOverflowedChanges[static_cast<size_t> (id)].fetch_or (kFlagToKernel | kOverflowMark,
                                                                    std::memory_order_release);
            mChangesOverflowed.store (true, std::memory_order_release);
        }
    }
}

bool QMXAudioProcessor::isParameterAutomationEnabled (int id)
{
    TrackParameter p;
    return decodeTrackParameter (id, p) && getParameter (p.enableId) != 0.0f;
}

void QMXAudioProcessor::setParameterAutomationEnabled (int id, bool on)
{
    TrackParameter p;
    if (! decodeTrackParameter (id, p))
        return;
    const float wanted = on ? 1.0f : 0.0f;
    if (getParameter (p.enableId) != wanted)
        setParameterWithFlags (p.enableId, wanted, true, true, false, false, false, false, true, true, true);
}

#if QMX_TEST_HOOKS
juce::pointer_sized_int QMXAudioProcessor::handleVstManufacturerSpecific (juce::int32 index, juce::pointer_sized_int value,
                                                                         void* ptr, float opt)
{
    // 'QMXp': 2 while the pattern copier still owes a snapshot, else 1, so an
    // offline test host can wait for it as real time would.
    if (index == static_cast<juce::int32> (juce::ByteOrder::bigEndianInt ("QMXp")))
        return mKernel != nullptr && mKernel->patternCopier().isSnapshotPending() ? 2 : 1;
    if (index == static_cast<juce::int32> (juce::ByteOrder::bigEndianInt ("QMXe")))
    {
        if (mHub == nullptr || ptr == nullptr)
            return 0;
        const int pattern = static_cast<int> (value & 255);
        mHub->startAudioExport (juce::File (juce::String::fromUTF8 (static_cast<const char*> (ptr))),
                                static_cast<int> (value >> 8), pattern == 255 ? -1 : pattern);
        return 1;
    }
    // 'QMXl': the hub loads the kit of the library project whose id ptr
    // names, on the message thread, as the browser asks; 'QMXL' says whether
    // that load is still under way (2) or not (1).
    if (index == static_cast<juce::int32> (juce::ByteOrder::bigEndianInt ("QMXl")))
    {
        if (mHub == nullptr || ptr == nullptr)
            return 0;
        mTestLoadRequested.store (true);
        juce::MessageManager::callAsync ([hub = mHub.get(), flag = &mTestLoadRequested,
                                          id = juce::String::fromUTF8 (static_cast<const char*> (ptr))] {
            hub->loadPreset (QMXUIEventManager::kKindKit, hub->indexOfProjectResult (id), nullptr, false);
            flag->store (false);
        });
        return 1;
    }
    if (index == static_cast<juce::int32> (juce::ByteOrder::bigEndianInt ("QMXL")))
        return mTestLoadRequested.load() || (mHub != nullptr && mHub->isLoadBusy()) ? 2 : 1;
    if (index == static_cast<juce::int32> (juce::ByteOrder::bigEndianInt ("QMXh")))
    {
        mTestExportHeld.store (value != 0);
        return 1;
    }
    if (index == static_cast<juce::int32> (juce::ByteOrder::bigEndianInt ("QMXE")))
        return mHub != nullptr && mHub->isAudioExportRunning() ? 2 : 1;
    if (index == static_cast<juce::int32> (juce::ByteOrder::bigEndianInt ("QMXr")))
        return mStartUpPending.load()
                       || (mSampleLoader != nullptr && (mSampleLoader->pendingCount() > 0 || mSampleLoader->isBusy()))
                   ? 2
                   : 1;
    // 'QMXP': the open editor's paint passes since the last ask into ptr's
    // four 64-bit ints (count, longest wall and thread time, their thread
    // time together, in microseconds); 2 without an editor that keeps them.
    if (index == static_cast<juce::int32> (juce::ByteOrder::bigEndianInt ("QMXP")))
    {
        struct Ask
        {
            QMXAudioProcessor& processor;
            long long* figures;
            bool kept;
        } ask { *this, static_cast<long long*> (ptr), false };
        if (ptr == nullptr)
            return 2;
        juce::MessageManager::getInstance()->callFunctionOnMessageThread (
            [] (void* data) -> void* {
                auto& a = *static_cast<Ask*> (data);
                auto* editor = a.processor.mEditor;
                a.kept = editor != nullptr
                         && editor->takePaintTimes (a.figures[0], a.figures[1], a.figures[2], a.figures[3]);
                return nullptr;
            },
            &ask);
        return ask.kept ? 1 : 2;
    }
    // 'QMXw': 1 once the open editor has made all it makes while open, 2
    // before that or without an editor. 'QMXi': the pictures only the
    // framework's image cache still holds go now instead of seconds later,
    // so a host can weigh what its closed editors left.
    if (index == static_cast<juce::int32> (juce::ByteOrder::bigEndianInt ("QMXw")))
    {
        struct Ask
        {
            QMXAudioProcessor& processor;
            bool made;
        } ask { *this, false };
        juce::MessageManager::getInstance()->callFunctionOnMessageThread (
            [] (void* data) -> void* {
                auto& a = *static_cast<Ask*> (data);
                a.made = a.processor.mEditor != nullptr && a.processor.mEditor->isFullyMade();
                return nullptr;
            },
            &ask);
        return ask.made ? 1 : 2;
    }
    if (index == static_cast<juce::int32> (juce::ByteOrder::bigEndianInt ("QMXi")))
    {
        juce::MessageManager::getInstance()->callFunctionOnMessageThread (
            [] (void*) -> void* {
                juce::ImageCache::releaseUnusedImages();
                return nullptr;
            },
            nullptr);
        return 1;
    }
    // 'QMXa': the dialogs asked for in this process so far; 'QMXA' copies the
    // last one's title and message, and 'QMXm' the library problem the editor
    // would show, into ptr's `value` bytes (UTF-8, cut, zero-ended).
    if (index == static_cast<juce::int32> (juce::ByteOrder::bigEndianInt ("QMXa")))
        return QMXDialogs::requestsMade();
    if (index == static_cast<juce::int32> (juce::ByteOrder::bigEndianInt ("QMXA"))
        || index == static_cast<juce::int32> (juce::ByteOrder::bigEndianInt ("QMXm")))
    {
        if (ptr == nullptr || value <= 0 || mHub == nullptr)
            return 0;
        const auto text = index == static_cast<juce::int32> (juce::ByteOrder::bigEndianInt ("QMXA"))
                              ? QMXDialogs::lastRequest()
                              : mHub->getLibraryProblem();
        return static_cast<juce::pointer_sized_int> (
            text.copyToUTF8 (static_cast<char*> (ptr), static_cast<size_t> (value)));
    }
    if (index == static_cast<juce::int32> (juce::ByteOrder::bigEndianInt ("QMXg")))
        return isEngineParameterId (static_cast<int> (value)) ? std::lround (getParameter (static_cast<int> (value)) * 1000.0f) : 0;
    if (index == static_cast<juce::int32> (juce::ByteOrder::bigEndianInt ("QMXu")))
    {
        if (mHub == nullptr)
            return 0;
        struct HubSet
        {
            QMXUIEventManager& hub;
            uint32_t bits;
            float value;
            bool taken;
        } set { *mHub, static_cast<uint32_t> (value), opt, false };
        // On the message thread, as the editor and the browser call it.
        juce::MessageManager::getInstance()->callFunctionOnMessageThread (
            [] (void* data) -> void* {
                auto& s = *static_cast<HubSet*> (data);
                const auto bit = [&s] (int b) { return ((s.bits >> (16 + b)) & 1u) != 0; };
                s.taken = s.hub.setParameterValue (static_cast<int> (s.bits & 0xFFFFu), s.value, bit (0), bit (1),
                                                   bit (2), bit (3), bit (4), bit (5), bit (6));
                return nullptr;
            },
            &set);
        return set.taken ? 1 : 2;
    }
    // 'QMXn': the engine's report of parameter `value` at `opt` as its event
    // reaches the message thread: stored, then the editor's listeners hear it
    // (a view request, say). 2 when there is no such parameter.
    if (index == static_cast<juce::int32> (juce::ByteOrder::bigEndianInt ("QMXn")))
    {
        if (mHub == nullptr)
            return 0;
        if (! isEngineParameterId (static_cast<int> (value)))
            return 2;
        struct Report
        {
            QMXUIEventManager& hub;
            int id;
            float value;
        } report { *mHub, static_cast<int> (value), opt };
        juce::MessageManager::getInstance()->callFunctionOnMessageThread (
            [] (void* data) -> void* {
                auto& r = *static_cast<Report*> (data);
                r.hub.setParameterValue (r.id, r.value, false, false, true, false, false, false, false);
                r.hub.notifyParameterListeners (r.id, r.value);
                return nullptr;
            },
            &report);
        return 1;
    }
    // 'QMXt': the effect (owner = value & 255: 0 the kit, 1..16 a track;
    // effect index = value >> 8) made of kind `opt` by the hub on the
    // message thread, as a type chosen in the mixer makes it; 2 when refused.
    if (index == static_cast<juce::int32> (juce::ByteOrder::bigEndianInt ("QMXt")))
    {
        if (mHub == nullptr)
            return 0;
        struct TypeSet
        {
            QMXUIEventManager& hub;
            int owner, effectIndex, kind;
            bool taken;
        } set { *mHub, static_cast<int> (value & 255), static_cast<int> (value >> 8), static_cast<int> (opt), false };
        juce::MessageManager::getInstance()->callFunctionOnMessageThread (
            [] (void* data) -> void* {
                auto& t = *static_cast<TypeSet*> (data);
                t.taken = t.hub.setEffectType (t.owner, t.effectIndex, false, true, t.kind);
                return nullptr;
            },
            &set);
        return set.taken ? 1 : 2;
    }
    // 'QMXk': the hub pushes the working copy's kit to the engine again, on
    // the message thread, as a sample folder dropped on the kit ends; 'QMXL'
    // says when it is done.
    if (index == static_cast<juce::int32> (juce::ByteOrder::bigEndianInt ("QMXk")))
    {
        if (mHub == nullptr)
            return 0;
        mTestLoadRequested.store (true);
        juce::MessageManager::callAsync ([hub = mHub.get(), flag = &mTestLoadRequested] {
            hub->applyKitToEngine();
            flag->store (false);
        });
        return 1;
    }
    // 'QMXc': a controller event (id `value`, status, data 1 and data 2 in
    // the bytes of `opt`) queued as the controller's mapper queues it.
    if (index == static_cast<juce::int32> (juce::ByteOrder::bigEndianInt ("QMXc")))
        return queueControllerAction (kActionControllerEvent, static_cast<int> (value), static_cast<int32_t> (opt), 0)
                   ? 1
                   : 2;
    // 'QMXs': a change the plug-in makes itself, as the editor makes it.
    if (index != static_cast<juce::int32> (juce::ByteOrder::bigEndianInt ("QMXs")))
        return 0;
    setParameterWithFlags (static_cast<int> (value), opt, false, true, false, true, false, false, true, true, true);
    return 1;
}
#endif

namespace
{
// Controller-facing parameters.
constexpr int ParamShowUpperPads = 2545;
constexpr int ParamRecordArmed = 2568;
constexpr int ParamTuneMode = 3258;
constexpr int ParamTuneOffset = 3259;
constexpr int ParamTuneFromPads = 2455;
constexpr int ParamFirstPitchMacroKind = 2593;
constexpr int ParamFirstDrumParam1 = 143;
constexpr int KeyCurrentStepPage = 2561;
constexpr int KeyCurrentBank = 2555;
constexpr int KeyCurrentPattern = 2556;
constexpr int KeyPendingBank = 2557;
constexpr int KeyPendingPattern = 2558;
constexpr int KeyAccentMode = 2560;
constexpr int KeyLengthEdit = 2565;
constexpr int KeySongMode = ParamSongMode;
constexpr int KeySongPosition = 2567;
constexpr int KeyFixedVelocityOn = 2449;
constexpr int KeyFixedVelocity = 2450;
constexpr int KeyFullVelocity = 3257;
constexpr int KeyStepStatus = 3247;
constexpr int kStepsPerPage = 16;
constexpr int kFirstBankButtonId = 2479;

constexpr int kPadModeSelect = 1;

bool isPress (int status, int data2) noexcept { return (status & 0xF0) == 0x90 && data2 > 0; }
bool isRelease (int status, int data2) noexcept
{
    return (status & 0xF0) == 0x80 || ((status & 0xF0) == 0x90 && data2 == 0);
}
} // namespace

void QMXAudioProcessor::applyControllerAction (const int32_t (&action)[4])
{
    const int kind = action[0];
    const int id = action[1];
    const int32_t word = action[2];
    const auto flags = static_cast<uint32_t> (action[3]);
    // The record comes from another thread: an id outside the parameter
    // space or a pad outside 0..15 is not acted on.
    if (kind == kActionPadPressure ? (id < 0 || id >= kHeldNoteSlots) : ! isEngineParameterId (id))
        return;

    // Every action but the jog wheel's ends the display hold.
    auto releaseDisplayHold = [this] {
        setParameterWithFlags (ParamDisplayHold, 0.0f, false, false, false, false, false, false, true, true, true);
    };

    switch (kind)
    {
        case kActionFloatValue:
        case kActionIntegerValue:
        {
            float value = static_cast<float> (word);
            if (kind == kActionFloatValue)
                std::memcpy (&value, &word, sizeof (value));
            if (id != ParamJogWheel)
                releaseDisplayHold();
            mEditState->touch();
            setParameterWithFlags (id, value, (flags & 1u) != 0, (flags & 2u) != 0, (flags & 4u) != 0,
                                   (flags & 8u) != 0, (flags & 16u) != 0, false, true, true, true);
            return;
        }
        case kActionControllerEvent:
            releaseDisplayHold();
            mEditState->touch();
            handleControllerEvent (id, word & 0xFF, (word >> 8) & 0xFF, (word >> 16) & 0xFF, 0, 0, 4);
            return;
        case kActionPadPressure:
        {
            const auto message = juce::MidiMessage::aftertouchChange (1, 60 + id, juce::jlimit (0, 127, static_cast<int> (word)));
            mMidiRecordManager.captureMidi (message.getRawData()[0], mMidiRecordManager.padNote (kFirstPadId + id),
                                            message.getRawData()[2]);
            if (getParameter (ParamRollerOff) == 0.0f)
                handleMidiEvent (message, 0);
            return;
        }
        default:
            return;
    }
}

void QMXAudioProcessor::setFlagged (int id, float value, unsigned flags)
{
    auto bit = [flags] (int n) { return ((flags >> (8 - n)) & 1u) != 0; };
    setParameterWithFlags (id, value, bit (0), bit (1), bit (2), bit (3), bit (4), bit (5), bit (6), bit (7), bit (8));
}

void QMXAudioProcessor::toggleParameter (int id, unsigned flags)
{
    setFlagged (id, static_cast<float> (1 - static_cast<int> (getParameter (id))), flags);
}

void QMXAudioProcessor::handleControllerEvent (int id, int status, int data1, int data2,
                                               int position, int pieceStart, int source)
{
    // Audio thread (controller action drain, engine pad messages, mapped
    // host notes): parameter stores and ring pushes only.
    if (id >= kFirstPadId && id < kFirstPadId + kHeldNoteSlots)
    {
        handlePadEvent (id - kFirstPadId, status, data2, position, pieceStart, source);
        return;
    }
    // In copy/erase mode banks 2479..2482 and patterns 2483..2498 select.
    constexpr int kFirstBankButton = 2479, kFirstPatternButton = 2483;
    if (isPress (status, data2) && getParameter (ParamCopyEraseMode) != 0.0f && mEditState != nullptr
        && id >= kFirstBankButton && id < kFirstPatternButton + 16)
    {
        const bool bank = id < kFirstPatternButton;
        mEditState->addSelection (bank ? QMXHWEditState::kBank : QMXHWEditState::kPattern,
                                  bank ? id - kFirstBankButton : id - kFirstPatternButton);
        setParameterWithFlags (bank ? 2557 : 2558, -1.0f, false, false, false, false, false, false, true, true, true);
        return;
    }
    switch (id)
    {
        case 3186:
            handleStepButton (status, data2);
            return;
        case KeyCurrentStepPage:
            if (isRelease (status, data2))
                handleStepPage (data2);
            return;
        case 1490:
            handlePadEffect (isPress (status, data2), isRelease (status, data2), data2);
            return;
        default:
            break;
    }
    if (id >= kFirstBankButton && id < kFirstPatternButton + 16)
    {
        handleBankOrPatternButton (id - kFirstBankButton, status, data2, source);
        return;
    }
    handleButtonEvent (id, isPress (status, data2), isRelease (status, data2), data1, data2);
}

void QMXAudioProcessor::handleButtonEvent (int id, bool press, bool release, int data1, int data2)
{
    const int padMode = static_cast<int> (getParameter (ParamPadMode));

    if ((id >= 7 && id <= 38) || id == 105 || id == 107)
    {
        if (press)
            toggleParameter (id, 0b111'100'111);
        return;
    }

    switch (id)
    {
        case ParamSelectedDrum:
            if (press)
                setFlagged (id, static_cast<float> (data1 + (getParameter (ParamShowUpperPads) != 0.0f ? 8 : 0)) / 15.0f,
                            0b111'000'111);
            return;

        case ParamShowUpperPads:
        case 2560:
        case 2565:
        case 2566:
        case ParamRecordArmed:
            if (press)
                toggleParameter (id, 0b111'000'111);
            return;

        case ParamPadMode:
            if (press)
            {
                int mode = data2 == 38 ? 1 : data2 == 39 ? 3 : data2 == 40 ? 2 : 0;
                if (mode == padMode)
                    mode = 0;
                setFlagged (id, static_cast<float> (mode), 0b111'000'111);
            }
            else if (padMode == kPadModeSelect)
            {
                setFlagged (id, 0.0f, 0b111'000'111);
            }
            return;

        case 2570:
        case 2571:
            if (press)
                setFlagged (id, 1.0f, 0b010'000'111);
            return;

        case ParamCopyEraseMode:
            if (press)
            {
                const bool on = static_cast<int> (getParameter (id)) != 0;
                setFlagged (id, on ? 0.0f : (padMode == kPadModeSelect ? 2.0f : 1.0f), 0b111'000'111);
            }
            return;

        case 3213:
            if (release)
                setFlagged (id, 1.0f, 0b111'000'111);
            return;

        case 3214:
            setFlagged (id, 1.0f, 0b111'000'111);
            return;

        case 3223:
            if (release)
                setFlagged (id, static_cast<int> (getParameter (id)) == 2 ? 1.0f : 2.0f, 0b111'000'111);
            return;

        case 3225:
        case 3226:
            if (press)
                setFlagged (id, 1.0f, 0b111'000'111);
            return;

        case 3252:
            if (press)
                toggleParameter (id, 0b100'000'111);
            return;

        default:
            return;
    }
}

void QMXAudioProcessor::handleStepButton (int status, int data2)
{
    const int s = data2;
    const int padMode = static_cast<int> (getParameter (ParamPadMode));
    const bool noteOn = (status & 0xF0) == 0x90;
    const int drum = juce::jlimit (0, kHeldNoteSlots - 1,
                                   static_cast<int> (getParameter (ParamSelectedDrum) * 15.0f + 0.5f));

    // Tune mode on the step keys: they set the selected drum's pitch and play it.
    if (getParameter (ParamTuneMode) != 0.0f && static_cast<int> (getParameter (ParamTuneFromPads)) == 0
        && padMode != kPadModeSelect)
    {
        const int kind = static_cast<int> (getParameter (ParamFirstPitchMacroKind + drum));
        if (kind == 1 || kind == 2)
        {
            const float pitch = (static_cast<float> (s + 24 - 8) + getParameter (ParamTuneOffset)) / 48.0f;
            setFlagged (ParamFirstDrumParam1 + drum, juce::jlimit (0.0f, 1.0f, pitch), 0b111'110'000);
        }
        const int velocity = getParameter (KeyFullVelocity) != 0.0f
                                 ? 127
                                 : static_cast<int> (getParameter (KeyFixedVelocity) * 127.0f);
        handleControllerEvent (kFirstPadId + drum, noteOn ? 0x90 : 0x80, 0, velocity, 0, 0, 4);
        return;
    }

    if (! noteOn)
    {
        auto* kernel = getKernel();
        if (s >= 0 && s < 8)
            setFlagged (KeyStepStatus, static_cast<float> (s), 0b100'000'111);
        else if (s == 8 && kernel != nullptr)
            postKernelEvent (kernel->kernelProxy(), makeSaveProjectEvent());
        else if ((s == 9 || s == 10) && kernel != nullptr)
            postKernelEvent (kernel->kernelProxy(), makeUndoRedoEvent (s == 10 ? kUndoRedoUndo : kUndoRedoRedo));
        else if (s == 12)
            toggleParameter (ParamTuneMode, 0b101'000'111);
        else if (s == 15)
            toggleParameter (KeyFullVelocity, 0b101'000'111);
        return;
    }
    if (padMode == kPadModeSelect || s < 0 || s >= kStepsPerPage)
        return;

    const int page = static_cast<int> (getParameter (KeyCurrentStepPage));
    if (getParameter (KeySongMode) > 0.0f)
    {
        const int position = page * kStepsPerPage + s;
        setFlagged (KeySongPosition, static_cast<float> (position), 0b101'000'111);
        const int entry = mPatternReader != nullptr ? mPatternReader->getChainEntry (position)
                                                    : QMXPatternRecallInfoReader::kEmptyChainEntry;
        // An empty place holds no pattern to go to.
        if (entry == QMXPatternRecallInfoReader::kEmptyChainEntry)
            return;
        const auto bank = static_cast<float> (entry >> 4), pattern = static_cast<float> (entry & 15);
        if (getParameter (ParamRecordArmed) != 0.0f && static_cast<int> (getParameter (ParamTransportState)) != 1)
        {
            setFlagged (KeyPendingBank, -1.0f, 0b000'000'111);
            setFlagged (KeyPendingPattern, -1.0f, 0b000'000'111);
            setFlagged (KeyCurrentBank, bank, 0b101'000'111);
            setFlagged (KeyCurrentPattern, pattern, 0b101'000'111);
        }
        else
        {
            setFlagged (KeyPendingBank, bank, 0b101'000'111);
            setFlagged (KeyPendingPattern, pattern, 0b111'000'111);
        }
        return;
    }
    if (getParameter (KeyLengthEdit) != 0.0f)
    {
        setFlagged (3186, static_cast<float> (s), 0b011'000'111);
        return;
    }

    // Step edit: the toggle is built here and made by the dispatcher, on the
    // message thread, through the one edit path (and so into the history).
    auto* kernel = getKernel();
    if (kernel == nullptr || mPatternReader == nullptr)
        return;
    const int bank = static_cast<int> (getParameter (KeyCurrentBank));
    const int pattern = static_cast<int> (getParameter (KeyCurrentPattern));
    const int step = (s + kStepsPerPage * page) % QMXPatternRecallInfoReader::kSteps;
    int kind, newValue, oldValue;
    if (getParameter (KeyAccentMode) != 0.0f)
    {
        kind = QMXPatternAction::kAccent;
        oldValue = mPatternReader->getStepAccent (bank, pattern, step, drum);
        newValue = oldValue != 0 ? 0 : 1;
    }
    else
    {
        // A trig of velocity 0 is no trig: a fixed level of 0 writes the quietest one.
        const int velocity = getParameter (KeyFixedVelocityOn) != 0.0f
                                 ? juce::jlimit (1, 127, static_cast<int> (getParameter (KeyFixedVelocity) * 127.0f))
                                 : 64;
        kind = QMXPatternAction::kTrig;
        oldValue = mPatternReader->getStepTrig (bank, pattern, step, drum);
        newValue = oldValue != 0 ? 0 : velocity;
    }
    const QMXPatternAction action (kind, bank, pattern, step, drum, static_cast<uint32_t> (newValue),
                                   static_cast<uint32_t> (oldValue), mPatternReader, mHub.get(), 0);
    uint8_t image[kPatternActionImageBytes];
    action.writeImage (image);
    postKernelEvent (kernel->kernelProxy(), makePatternActionEvent (image));
}

void QMXAudioProcessor::handleBankOrPatternButton (int button, int status, int data2, int source)
{
    constexpr int kBanks = 4, kChangeOnPatternEnd = 2444, kSendFromPads = 2418, kSendFromSequencer = 2409;
    const bool bank = button < kBanks;
    const int index = bank ? button : button - kBanks;
    const bool press = isPress (status, data2);
    auto* kernel = getKernel();

    // A song being recorded while stopped takes the pattern into its chain.
    if (! bank && press && getParameter (KeySongMode) > 0.0f && getParameter (ParamRecordArmed) != 0.0f
        && static_cast<int> (getParameter (ParamTransportState)) != 1)
    {
        if (kernel == nullptr || mPatternReader == nullptr)
            return;
        const int entryBank = static_cast<int> (getParameter (getParameter (kChangeOnPatternEnd) == 0.0f
                                                                  ? KeyCurrentBank
                                                                  : KeyPendingBank));
        // No bank chosen (pending -1) gives no entry to write.
        if (entryBank < 0 || entryBank >= kBanks)
            return;
        const int position = static_cast<int> (getParameter (KeySongPosition));
        if (position < 0 || position >= QMXPatternRecallInfoReader::kSteps)
            return;
        const QMXSongAction action (mPatternReader, mHub.get(), position, entryBank * 16 + index);
        uint8_t image[kSongActionImageBytes];
        action.writeImage (image);
        postKernelEvent (kernel->kernelProxy(), makeSongActionEvent (image));
        return;
    }

    if (getParameter (kSendFromPads) != 0.0f && getParameter (kSendFromSequencer) == 0.0f
        && (source == 2 || source == 4))
        mMidiRecordManager.captureMidi (status, mMidiRecordManager.padNote (kFirstBankButtonId + button), 64);

    if (! press)
        return;
    if (bank)
    {
        if (getParameter (kChangeOnPatternEnd) == 0.0f)
        {
            // Changed at once: the engine goes to the bank's pattern now.
            int pattern = static_cast<int> (getParameter (KeyPendingPattern));
            if (pattern < 0)
                pattern = static_cast<int> (getParameter (KeyCurrentPattern));
            const auto event = makePatternSelectEvent (pattern, index);
            if (kernel != nullptr)
            {
                kernel->kernelProxy().pushAudioMessage (event.word, 0, nullptr);
                postKernelEvent (kernel->kernelProxy(), event);
            }
            setFlagged (KeyPendingPattern, static_cast<float> (pattern), 0b111'000'111);
        }
        else if (kernel != nullptr)
        {
            postKernelEvent (kernel->kernelProxy(), makeBankSelectEvent (index));
        }
        setFlagged (KeyPendingBank, static_cast<float> (index), 0b111'000'111);
        return;
    }
    if (kernel != nullptr)
        postKernelEvent (kernel->kernelProxy(),
                         makePatternSelectEvent (index, static_cast<int> (getParameter (KeyPendingBank))));
    setFlagged (KeyPendingPattern, static_cast<float> (index), 0b111'000'111);
}

void QMXAudioProcessor::handleStepPage (int data2)
{
    if (data2 != 36 && data2 != 37)
        return;
    const int page = static_cast<int> (getParameter (KeyCurrentStepPage));
    int length = 16;
    if (mPatternReader != nullptr)
        length = getParameter (KeySongMode) > 0.0f
                     ? mPatternReader->getChainLength()
                     : mPatternReader->getPatternLength (static_cast<int> (getParameter (KeyCurrentBank)),
                                                         static_cast<int> (getParameter (KeyCurrentPattern)));
    const int pages = std::max (1, (length + kStepsPerPage - 1) / kStepsPerPage);
    const int next = data2 == 37 ? (page <= 0 ? pages - 1 : page - 1) : (page + 1 > pages - 1 ? 0 : page + 1);
    if (next >= 0 && next <= 3)
        setFlagged (KeyCurrentStepPage, static_cast<float> (next), 0b111'000'111);
}

void QMXAudioProcessor::handlePadEffect (bool press, bool release, int data2)
{
    constexpr int kHeldEffect = 3262, kVariantPicked = 3264, kTouchHeld = 3222;
    constexpr int kFirstEffectMode = 2414, kSlicerMode = 2415;
    constexpr int kFilter = 5, kFilterOn = 6, kSlicerBypass = 110, kSlicerEffect = 111;
    constexpr int kRollerRate = 2572, kRollerEffect = 3261;
    const int h = data2 - 41;
    // Three buttons: filter, slicer, roller.
    if (h < 0 || h > 2)
        return;
    if (press)
    {
        setFlagged (kHeldEffect, static_cast<float> (h), 0b100'000'111);
        setFlagged (kVariantPicked, 0.0f, 0b100'000'111);
        return;
    }
    if (! release)
        return;
    setFlagged (kHeldEffect, -1.0f, 0b100'000'111);
    // A variant picked on the touch controls while held was the gesture.
    if (getParameter (kVariantPicked) != 0.0f)
        return;
    const int mode = static_cast<int> (getParameter (kFirstEffectMode + h));
    if (mode != 0)
        setFlagged (kFirstEffectMode + h, 0.0f, 0b111'000'111);
    else if (static_cast<int> (getParameter (ParamPadMode)) == kPadModeSelect)
    {
        setFlagged (kFirstEffectMode + h, 1.0f, 0b111'000'111);
        return;
    }
    const bool same = h == static_cast<int> (getParameter (1490)) && mode == 0;
    const auto resend = [this] (int id) { setFlagged (id, getParameter (id), 0b001'000'111); };
    if (same)
    {
        // The button of the current effect steps through its values.
        if (h == 1)
        {
            int v = static_cast<int> (getParameter (kSlicerEffect) * 32.0f);
            v = v == 0 ? 1 : 2 * v;
            if (v > 32)
                v = 0;
            setFlagged (kSlicerEffect, static_cast<float> (v) / 32.0f, 0b111'100'111);
        }
        else if (h == 2)
        {
            int v = static_cast<int> (getParameter (kRollerEffect) * 3.0f + 0.5f) + 1;
            if (v > 3)
                v = 0;
            setFlagged (kRollerEffect, static_cast<float> (v) / 3.0f, 0b111'100'111);
        }
        else
        {
            int v = static_cast<int> (getParameter (kFilter) * 7.0f + 0.5f) + 1;
            if (v > 7)
                v = 0;
            setFlagged (kFilter, static_cast<float> (v) / 7.0f, 0b111'100'111);
        }
    }
    else if (h == 1)
    {
        if (static_cast<int> (getParameter (kFirstEffectMode)) == 0)
            setFlagged (kFilterOn, 1.0f, 0b110'100'111);
        resend (kSlicerEffect);
        if (getParameter (kTouchHeld) != 0.0f)
            setFlagged (kSlicerBypass, 0.0f, 0b110'100'111);
    }
    else if (h == 2)
    {
        resend (kRollerRate);
        setFlagged (kSlicerBypass, 1.0f, 0b110'100'111);
    }
    else
    {
        if (static_cast<int> (getParameter (kSlicerMode)) == 0)
            setFlagged (kSlicerBypass, 1.0f, 0b110'100'111);
        resend (kFilter);
        if (getParameter (kTouchHeld) != 0.0f)
            setFlagged (kFilterOn, 0.0f, 0b110'100'111);
    }
    setFlagged (1490, static_cast<float> (h), same ? 0b101'000'111u : 0b111'000'111u);
}

void QMXAudioProcessor::handlePadEvent (int pad, int status, int data2, int position, int pieceStart, int source)
{
    // A pad speaks in three-byte channel messages; nothing else is a pad event.
    if (status < 0x80 || status >= 0xF0
        || juce::MidiMessage::getMessageLengthFromFirstByte (static_cast<juce::uint8> (status)) != 3)
        return;
    const int padId = kFirstPadId + pad;
    const bool press = isPress (status, data2);
    const bool release = isRelease (status, data2);
    const int padMode = static_cast<int> (getParameter (ParamPadMode));
    const int copy = static_cast<int> (getParameter (ParamCopyEraseMode));
    bool tuned = false;

    // Tune mode: the pads set the selected drum's pitch and play that drum.
    if ((source == 2 || source == 3 || source == 4) && getParameter (ParamTuneMode) != 0.0f
        && static_cast<int> (getParameter (ParamTuneFromPads)) == 1 && padMode != kPadModeSelect)
    {
        // The stored value may be anything; the drum indexes the slots.
        const int drum = juce::jlimit (0, kHeldNoteSlots - 1,
                                       static_cast<int> (getParameter (ParamSelectedDrum) * 15.0f + 0.5f));
        const int kind = static_cast<int> (getParameter (ParamFirstPitchMacroKind + drum));
        if (kind == 1 || kind == 2)
        {
            const float pitch = (static_cast<float> (pad + 24 - 8) + getParameter (ParamTuneOffset)) / 48.0f;
            setFlagged (ParamFirstDrumParam1 + drum, juce::jlimit (0.0f, 1.0f, pitch), 0b111'110'000);
        }
        pad = drum;
        tuned = true;
    }

    // Copy and erase mode: the controller's pads select instead of playing.
    if (! tuned && source != 0 && source != 3 && copy != 0
        && (getParameter (ParamRecordArmed) == 0.0f || static_cast<int> (getParameter (ParamTransportState)) != 1))
    {
        if (isPress (status, data2) && mEditState != nullptr)
            mEditState->addSelection (QMXHWEditState::kPad, pad);
        return;
    }

    const juce::MidiMessage message (status & 0xF0, 60 + pad, data2 & 0x7F);
    const auto slot = static_cast<size_t> (pad);
    auto& held = *mHeldNotes[slot];

    // A release within one engine block of its press would end the note in
    // the block it starts: it waits in the slot for the next block.
    if (release && mHeldNotePositions[slot] >= position - kEngineBlockFrames && mHeldNotePositions[slot] < position)
    {
        holdNote (slot, message);
        mHeldNotePositions[slot] = position;
        auto* kernel = getKernel();
        mHeldNoteBlocks[slot] = kernel != nullptr ? kernel->globals()->blockCounter.load (std::memory_order_relaxed) : 0;
        return;
    }
    if (press)
    {
        // A note-off still waiting goes first, or the new press would drop it.
        if (held.isNoteOff())
            releaseHeldNote (slot, position - pieceStart);
        holdNote (slot, message);
        mHeldNotePositions[slot] = position;
    }

    const auto* bytes = message.getRawData();
    switch (source)
    {
        case 0:
            sendToEngine (EngineInput::controller, bytes[0], bytes[1], bytes[2]);
            break;
        case 1:
        case 2:
        case 4:
            mMidiRecordManager.captureMidi (bytes[0], mMidiRecordManager.padNote (padId), bytes[2]);
            sendToEngine (EngineInput::audio, bytes[0], bytes[1], bytes[2]);
            break;
        case 3:
            handleMidiEvent (message, position - pieceStart);
            break;
        default:
            break;
    }
    echoMidiToGui (message);
    // The pad LEDs follow with the controller's LED output.
}

//==============================================================================
void QMXAudioProcessor::routeHostMidi (const juce::MidiMessage& message, int position, int pieceStart)
{
    // Controllers and notes act only through MIDI learn and the mapping;
    // a host's all-sound-off and all-notes-off also silence the engine.
    if (message.isController())
    {
        if (message.isAllNotesOff() || message.isAllSoundOff())
            sendToEngine (EngineInput::silence, 0, 0, 0);
        getMidiManager().routeHostController (*this, message.getControllerNumber(), message.getControllerValue(),
                                              this);
        return;
    }
    if (message.isNoteOnOrOff())
    {
        getMidiManager().routeHostNote (*this, message, position, pieceStart, this);
        return;
    }

    if (message.isMidiStart() || message.isMidiContinue() || message.isMidiStop()
        || message.isAftertouch() || message.isChannelPressure())
    {
        handleMidiEvent (message, position - pieceStart);
        if (message.isMidiStart() || message.isMidiContinue() || message.isMidiStop())
            echoMidiToGui (message);
    }
}

bool QMXAudioProcessor::postMidiLearnEvent (uint32_t word) noexcept
{
    auto* kernel = getKernel();
    return kernel != nullptr && kernel->isEditorOpen() && kernel->kernelProxy().postEvent (word, 0, nullptr);
}

void QMXAudioProcessor::midiMappingNotLoaded()
{
    if (! KorvaneFindFolder::getInstance()->getMidiMappingFile().exists())
        getMidiManager().mapDefaultPadNotes();
}

bool QMXAudioProcessor::handleMidiEvent (const juce::MidiMessage& message, int offset)
{
    // The engine is silent until the start-up project arrives: what the
    // host plays meanwhile is not kept to burst out then.
    if (mStartUpPending.load (std::memory_order_relaxed))
        return false;
    if (message.isAftertouch() || message.isChannelPressure() || message.isNoteOnOrOff())
    {
        const auto* data = message.getRawData();
        const int size = message.getRawDataSize();
        return sendToEngine (EngineInput::host, data[0], size > 1 ? data[1] : 0, size > 2 ? data[2] : 0)
               && message.isNoteOnOrOff();
    }
    return KorvaneAudioFilter::handleMidiEvent (message, offset);
}

bool QMXAudioProcessor::pushToEngine (const uint8_t (&message)[4]) noexcept
{
    auto* kernel = getKernel();
    if (kernel == nullptr)
        return true;
    const uint8_t status = message[1], data1 = message[2], data2 = message[3];
    switch (static_cast<EngineInput> (message[0]))
    {
        case EngineInput::host: return kernel->pushHostMidi (status, data1, data2);
        case EngineInput::audio: return kernel->kernelProxy().pushAudioMidi (status, data1, data2);
        case EngineInput::controller: return kernel->kernelProxy().pushControllerMidi (status, data1, data2);
        case EngineInput::silence: return kernel->kernelProxy().pushAudioMessage (kSilenceAllTracksWord, 0, nullptr);
    }
    return true;
}

bool QMXAudioProcessor::sendToEngine (EngineInput input, uint8_t status, uint8_t data1, uint8_t data2) noexcept
{
    const uint8_t message[4] = { static_cast<uint8_t> (input), status, data1, data2 };
    // Behind what already waits, so the engine hears the host's order.
    if (mPendingCount == 0 && pushToEngine (message))
        return true;
    if (mPendingCount == kPendingEngineInputs)
        return false;
    auto& slot = mPendingEngineInputs[(mPendingHead + mPendingCount) % kPendingEngineInputs];
    std::copy (std::begin (message), std::end (message), slot.begin());
    ++mPendingCount;
    return true;
}

void QMXAudioProcessor::beforeEngineBlock() noexcept
{
    while (mPendingCount > 0)
    {
        const auto& slot = mPendingEngineInputs[mPendingHead];
        const uint8_t message[4] = { slot[0], slot[1], slot[2], slot[3] };
        if (! pushToEngine (message))
            return;
        mPendingHead = (mPendingHead + 1) % kPendingEngineInputs;
        --mPendingCount;
    }
}

void QMXAudioProcessor::heldNoteOnsDropped() noexcept
{
    // The ring's refusals keep their order; only the note-ons go.
    size_t kept = 0;
    for (size_t i = 0; i < mPendingCount; ++i)
    {
        const auto slot = mPendingEngineInputs[(mPendingHead + i) % kPendingEngineInputs];
        const bool midi = static_cast<EngineInput> (slot[0]) != EngineInput::silence;
        if (! (midi && isSoundingNoteOn (slot.data() + 1, 3)))
            mPendingEngineInputs[(mPendingHead + kept++) % kPendingEngineInputs] = slot;
    }
    mPendingCount = kept;
}

void QMXAudioProcessor::echoMidiToGui (const juce::MidiMessage& message)
{
    auto* kernel = getKernel();
    if (kernel == nullptr || ! kernel->isEditorOpen())
        return;
    const auto* data = message.getRawData();
    const int size = message.getRawDataSize();
    kernel->kernelProxy().postMidiToGui (data[0], size > 1 ? data[1] : 0, size > 2 ? data[2] : 0);
}

void QMXAudioProcessor::holdNote (size_t slot, const juce::MidiMessage& message)
{
    auto& held = *mHeldNotes[slot];
    held = message;
    const auto bit = uint32_t { 1 } << slot;
    mHeldNoteOffs = held.isNoteOff() ? mHeldNoteOffs | bit : mHeldNoteOffs & ~bit;
}

void QMXAudioProcessor::releaseHeldNote (size_t slot, int offset)
{
    auto& held = *mHeldNotes[slot];
    if (! held.isNoteOff())
        return;
    handleMidiEvent (held, offset);
    holdNote (slot, juce::MidiMessage (0xF0, 0, 0));
    mHeldNotePositions[slot] = offset;
}

void QMXAudioProcessor::releaseHeldNotes (int offset)
{
    for (size_t slot = 0; slot < mHeldNotes.size(); ++slot)
        releaseHeldNote (slot, offset);
}

void QMXAudioProcessor::flushDeferredReleases()
{
    auto* kernel = getKernel();
    if (kernel == nullptr)
        return;
    // Runs before the block counts itself: a note-off deferred ahead of this
    // block carries this block's count and waits for the next one.
    const int block = kernel->globals()->blockCounter.load (std::memory_order_relaxed);
    for (uint32_t waiting = mHeldNoteOffs; waiting != 0; waiting &= waiting - 1)
    {
        const auto slot = static_cast<size_t> (__builtin_ctz (waiting));
        if (mHeldNoteBlocks[slot] != block)
            releaseHeldNote (slot, 0);
    }
}

} // namespace KORVANE_TAVIK_LOWBREL

//==============================================================================
// The plug-in's entry: the framework's wrapper calls it.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    using namespace KORVANE_TAVIK_LOWBREL;
    auto* processor = createQMXAudioProcessor (false);
    // The host shell tells the system which host it runs in.
    if (processor != nullptr && processor->wrapperType == juce::AudioProcessor::wrapperType_VST)
        processor->setParameter (ParamHostKind, static_cast<float> (HostKindVst));
    return processor;
}
