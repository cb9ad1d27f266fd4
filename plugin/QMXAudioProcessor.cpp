#include "plugin/QMXAudioProcessor.h"

#include "controller/QMXHWMapper.h"
#include "controller/QMXHWMsgManager.h"
#include "controller/QMXMidiInputs.h"
#include "engine/bridge/QMXKernelEventDispatcher.h"
#include "gui/editor/QMXEditorComponent.h"
#include "gui/editor/QMXUIEventManager.h"
#include "gui/toolkit/CmdSender.h"
#include "gui/toolkit/QMXLookAndFeel.h"
#include "library/KorvaneFindFolder.h"
#include "library/QMXPresetFilterManager.h"
#include "library/QMXPresetManager.h"
#include "plugin/QMXHostParameter.h"
#include "plugin/QMXParameterHandler.h"
#include "plugin/QMXParameterModel.h"
#include "plugin/QMXPresetChunkManager.h"

#include <cstring>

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
} // namespace

//==============================================================================
QMXAudioProcessor::QMXAudioProcessor()
    : KorvaneAudioFilter (makeBuses(), kHostParameterCount)
{
    if (getInstanceCount() == 1)
        createSharedSingletons();

    for (auto& slot : mHeldNotes)
        slot = std::make_unique<juce::MidiMessage> (0xF0, 0, 0);

    for (int id = 7; id <= 38; ++id)
        mControllerFeedback[static_cast<size_t> (id)] = 1;
    mControllerFeedback[105] = 1;

    mEditState = std::make_unique<QMXHWEditState> (*this);
    publishHostParameters();
}

QMXAudioProcessor::~QMXAudioProcessor()
{
    deleteAndNull (mMidiClockManager);
    if (mHub != nullptr)
        mHub->stopAudioExport();

    if (! mSkipLastProject && mLastProjectProperties != nullptr)
    {
        juce::MemoryBlock block;
        saveLastProject (block);
        mLastProjectProperties->setValue (kFilterStateKey, block.toBase64Encoding());
        mLastProjectProperties->saveIfNeeded();
    }
    mLastProjectProperties.reset();

    mEditState.reset();
    for (auto& slot : mHeldNotes)
        slot.reset();

    deleteAndNull (mTimer);
    deleteAndNull (mMsgManager);
    deleteAndNull (mParameterModel);
    deleteAndNull (mHub);
    deleteAndNull (mChunkManager);
    deleteAndNull (mCommandSender);
    deleteAndNull (mParameterHandler);
    deleteAndNull (mDispatcher);
    deleteAndNull (mProjectFilterManager);
    deleteAndNull (mSecondFilterManager);

    if (getInstanceCount() == 1)
        deleteSharedSingletons();
}

void QMXAudioProcessor::createSharedSingletons()
{
    acquireSharedMidiInputs();
    QMXHWMapper::createInstance();
    QMXLookAndFeel::createInstance();
    QMXMixerLookAndFeel::createInstance();
    KorvaneFindFolder::getInstance()->setDialogLookAndFeel (QMXDialogLookAndFeel::createInstance());
    QMXGuiHelper::createInstance();
    QMXPresetManager::createInstance();
}

void QMXAudioProcessor::deleteSharedSingletons()
{
    releaseSharedMidiInputs();
    QMXHWMapper::deleteInstance();
    QMXGuiHelper::deleteInstance();
    QMXLookAndFeel::deleteInstance();
    QMXMixerLookAndFeel::deleteInstance();
    KorvaneFindFolder::getInstance()->setDialogLookAndFeel (nullptr);
    QMXDialogLookAndFeel::deleteInstance();
    QMXPresetManager::deleteInstance();
    QMXResourceStore::deleteInstance();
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
    auto* processor = new QMXAudioProcessor();
    processor->setSkipLastProject (skipLastProject);
    if (processor->initialise())
        return processor;
    delete processor;
    return nullptr;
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

    mMidiRecordManager.attach (this, kernel);

    mParameterModel = std::make_unique<QMXParameterModel> (globals);
    if (kernel != nullptr)
        kernel->setProcessorLinks (mParameterModel.get(), this, this, mEditState.get(), &mMidiRecordManager);

    mParameterHandler = std::make_unique<QMXParameterHandler> (getInstanceNumber());
    mPresetManager = QMXPresetManager::getInstance();

    mChunkManager = std::make_unique<QMXPresetChunkManager> (mParameterHandler.get());

    mProjectFilterManager = std::make_unique<QMXPresetFilterManager>();
    mProjectFilterManager->setup (mChunkManager->getChunkInterface(), mPresetManager, 0, nullptr);
    mSecondFilterManager = std::make_unique<QMXPresetFilterManager>();
    mSecondFilterManager->setup (mChunkManager->getChunkInterface(), mPresetManager, 1, nullptr);

    mCommandSender = std::make_unique<UIToUICmdSender>();

    mHub = std::make_unique<QMXUIEventManager> (this, nullptr, mParameterModel.get(), mChunkManager.get(),
                                                 mPresetManager, mProjectFilterManager.get(),
                                                 mSecondFilterManager.get(), mCommandSender.get(),
                                                 &getMidiManager(), mParameterHandler.get(), globals);

    mDispatcher = std::make_unique<QMXKernelEventDispatcher> (kernel, mCommandSender.get(), mHub.get(), this);

    mPatternReader = mChunkManager->getPatternRecallInfoReader();

    mMsgManager = std::make_unique<QMXHWMsgManager> (*this, QMXHWMapper::getInstance());
    mTimer = std::make_unique<QMXTimer> (500);

    mMidiClockManager = std::make_unique<QMXMidiClockManager> (mHub.get());
    mMidiClockOutManager.attach (this, globals);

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
        options.millisecondsBeforeSaving = 0;
        mLastProjectProperties = std::make_unique<juce::PropertiesFile> (folders->getLastPresetFile(), options);

        juce::MemoryBlock block;
        const auto text = mLastProjectProperties->getValue (kFilterStateKey);
        if (text.isNotEmpty() && block.fromBase64Encoding (text) && block.getSize() > 0)
            restoreLastProject (block.getData(), block.getSize());
        else
            choosePreferredProject();
    }
    return true;
}

void QMXAudioProcessor::choosePreferredProject()
{
    if (mPresetManager == nullptr || mProjectFilterManager == nullptr)
        return;
    mProjectFilterManager->setCurrentPreset (mPresetManager->getPreferredPreset (mChunkManager->getChunkInterface()));
    mCurrentProject = mProjectFilterManager->getCurrentPreset();
}

void QMXAudioProcessor::restoreLastProject (const void* data, size_t size)
{
    // The id ends at its terminator, or at the end of the stored bytes.
    const auto* bytes = static_cast<const char*> (data);
    const size_t length = strnlen (bytes, size);
    const auto id = juce::String::fromUTF8 (bytes, static_cast<int> (length));

    if (auto* preset = mProjectFilterManager->findById (id))
    {
        mProjectFilterManager->setCurrentPreset (preset);
        mCurrentProject = mProjectFilterManager->getCurrentPreset();
    }
}

void QMXAudioProcessor::saveLastProject (juce::MemoryBlock& block) const
{
    juce::String id;
    if (mProjectFilterManager != nullptr)
        if (auto* current = mProjectFilterManager->getCurrentPreset())
            id = current->getId();
    const auto utf8 = id.toUTF8();
    block.replaceAll (utf8.getAddress(), utf8.sizeInBytes());
}

//==============================================================================
juce::AudioProcessorEditor* QMXAudioProcessor::createEditor()
{
    auto* kernel = getKernel();
    KernelGlobals* globals = kernel != nullptr ? &kernel->kernelGlobals() : nullptr;
    auto* editor = new QMXEditorComponent (*this, getMidiManager(), nullptr, mHub.get(), mCommandSender.get(),
                                           mChunkManager.get(), mPresetManager, mProjectFilterManager.get(),
                                           mSecondFilterManager.get(), mDispatcher.get(), mParameterModel.get(),
                                           mTimer.get(), mUndoManager, globals);
    mEditor = editor;

    if (kernel != nullptr)
    {
        kernel->setEditorOpen (true);
        kernel->attachKernel (mPatternReader, mHub.get());
    }

    if (mCurrentProject == nullptr)
        choosePreferredProject();
    return editor;
}

void QMXAudioProcessor::editorBeingDeleted()
{
    mEditor = nullptr;
    if (auto* kernel = getKernel())
        kernel->setEditorOpen (false);
}

//==============================================================================
void QMXAudioProcessor::prepareToPlay (double sampleRate, int maximumBlockSize)
{
    setRateAndBufferSizeDetails (sampleRate, maximumBlockSize);
    if (auto* kernel = getKernel())
    {
        kernel->setSampleRate (sampleRate);
        mCarryCount = 0;
        kernel->attachKernel (mPatternReader, mHub.get());
    }
    else
    {
        mCarryCount = 0;
    }
}

void QMXAudioProcessor::reloadStateForSampleRate()
{
    suspendProcessing (true);
    while (mInProcess.load (std::memory_order_acquire))
        juce::Thread::sleep (50);

    juce::MemoryBlock state;
    getStateInformation (state);
    setStateInformation (state.getData(), static_cast<int> (state.getSize()));

    suspendProcessing (false);
}

void QMXAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (isSuspended())
        return;

    auto* kernel = getKernel();
    const int blockCounter = mBlockCounter.fetch_add (1, std::memory_order_relaxed) + 1;
    if (kernel != nullptr)
        kernel->setHostBlockCount (blockCounter);

    mInProcess.store (true, std::memory_order_release);

    const int result = syncToHost();
    const int engineBlocks = kernel != nullptr ? kernel->globals()->blockCounter.load (std::memory_order_relaxed) : 0;
    const unsigned carry = mCarryCount;

    const bool recordToHost = getParameter (ParamMidiRecordOutputA) != 0.0f || getParameter (ParamMidiRecordOutputB) != 0.0f;
    if (recordToHost)
        mMidiRecordManager.setRecordState (result);

    KorvaneAudioFilter::processBlock (buffer, midi);

    if (recordToHost)
        mMidiRecordManager.writeToHostBuffer (engineBlocks, carry, midi);

    mInProcess.store (false, std::memory_order_release);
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
                        kernel->play (p.ppqPosition);
                        result = 2;
                    }
                    else if (! p.isPlaying
                             && (mLastHostPosition.isPlaying || (old != p.ppqPosition && p.ppqPosition == 0.0)))
                    {
                        kernel->stop (false);
                        result = 4;
                    }

                    if (! exporting
                        && (p.isPlaying != mLastHostPosition.isPlaying || getParameter (ParamFollowHostTempo) != 0.0f)
                        && (old != p.ppqPosition || p.isPlaying))
                        kernel->syncToHostPosition (p.ppqPosition);
                }
                mLastHostPosition = p;
            }
        }

        if (! exporting && getParameter (ParamFollowHostTempo) != 0.0f)
            globals.setTempo (static_cast<float> (mLastHostPosition.bpm));
        return result;
    }

    // Standalone: MIDI clock input, or the sequencer's own transport.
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
                    mClockBeatFlag = event.beatFlag;
                    mClockRestartFlag = event.restartFlag;
                    globals.midiClockTempo = event.tempo;
                    kernel->syncToHostPosition (event.position);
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
    if (mMsgManager == nullptr)
        return;
    mMsgManager->tick();
    uint8_t text[36];
    while (mMsgManager->popLcdMirrorText (text))
    {
        // The display mirror goes to the GUI ring once that ring exists.
    }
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
    const bool running = mMidiClockOutManager.generateBlock (kEngineBlockFrames, rate, mLastHostPosition);
    if (running != (getParameter (ParamMidiClockOutRunning) != 0.0f))
        setParameterWithFlags (ParamMidiClockOutRunning, running ? 1.0f : 0.0f, true, false, false, false, false, false, true, true, true);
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
    return mParameterModel != nullptr ? mParameterModel->getValueText (id, getParameter (id)) : juce::String();
}

juce::String QMXAudioProcessor::getParameterNameText (int id)
{
    return getParameterName (id);
}

juce::String QMXAudioProcessor::getParameterDisplayText (int id, float value)
{
    return mParameterModel != nullptr ? mParameterModel->getDisplayText (id, value) : juce::String();
}

void QMXAudioProcessor::setParameter (int id, float value)
{
    auto* kernel = getKernel();
    if (id >= 0 && id < kHostParameterCount)
    {
        const bool editorOpen = kernel != nullptr && kernel->isEditorOpen();
        if (! juce::MessageManager::existsAndIsCurrentThread())
            setParameterWithFlags (id, value, editorOpen, true, mControllerFeedback[static_cast<size_t> (id)] != 0,
                                   false, false, false, true, true, true);
        else if (mEditor != nullptr && editorOpen)
            mEditor->setParameter (id, value, true, true, false, false);
        // On the message thread without an editor the change is dropped.
    }
    else if (id == ParamHostKind)
    {
        setParameterWithFlags (id, value, true, true, true, false, false, false, true, true, true);
    }
}

void QMXAudioProcessor::setParameterWithFlags (int id, float value, bool, bool, bool, bool, bool, bool,
                                               bool, bool, bool)
{
    // The store is written; the engine, controller, GUI and host paths arrive
    // with the parameter model and the command rings.
    if (mHub != nullptr)
        mHub->setParameterValue (id, value, false, false, false, false, true, false, true);
    else if (mParameterHandler != nullptr)
        mParameterHandler->setValue (id, value);
}

void QMXAudioProcessor::setUndoPending (int id, bool flag) noexcept
{
    if (isEngineParameterId (id))
        mPendingUndo[static_cast<size_t> (id)].store (flag, std::memory_order_relaxed);
}

void QMXAudioProcessor::handleControllerEvent (int, int, int, int, int, int, int)
{
    // Pads, buttons and steps arrive with the controller protocol.
}

//==============================================================================
void QMXAudioProcessor::routeHostMidi (const juce::MidiMessage& message, int position, int pieceStart)
{
    const int offset = position - pieceStart;
    if (message.isController())
        return; // acts only through MIDI learn and the mapping

    if (message.isNoteOnOrOff())
    {
        // Until MIDI learn and the mapping arrive, notes take the path a
        // mapped pad note takes: the engine's host MIDI input.
        handleMidiEvent (message, offset);
        return;
    }

    if (message.isMidiStart() || message.isMidiContinue() || message.isMidiStop()
        || message.isAftertouch() || message.isChannelPressure())
    {
        handleMidiEvent (message, offset);
        if (message.isMidiStart() || message.isMidiContinue() || message.isMidiStop())
            echoMidiToGui (message);
    }
}

bool QMXAudioProcessor::handleMidiEvent (const juce::MidiMessage& message, int offset)
{
    if (message.isAftertouch() || message.isChannelPressure())
    {
        if (auto* kernel = getKernel())
        {
            const auto* data = message.getRawData();
            kernel->pushHostMidi (data[0], message.getRawDataSize() > 1 ? data[1] : 0,
                                  message.getRawDataSize() > 2 ? data[2] : 0);
        }
        return false;
    }
    return KorvaneAudioFilter::handleMidiEvent (message, offset);
}

void QMXAudioProcessor::echoMidiToGui (const juce::MidiMessage&)
{
    // Posted to the GUI ring once that ring exists.
}

void QMXAudioProcessor::releaseHeldNotes (int offset)
{
    for (size_t slot = 0; slot < mHeldNotes.size(); ++slot)
    {
        auto& held = *mHeldNotes[slot];
        if (held.isNoteOff())
        {
            handleMidiEvent (held, offset);
            held = juce::MidiMessage (0xF0, 0, 0);
            mHeldNotePositions[slot] = offset;
        }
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
