#include "plugin/QMXUIEventManager.h"

#include "engine/commands/AudioKernelProxy.h"
#include "engine/commands/CommandBuilders.h"
#include "data/undo/QMXUndoableAction.h"
#include "plugin/KorvaneAudioFilter.h"
#include "plugin/QMXAudioExporter.h"
#include "plugin/QMXAudioProcessor.h"
#include "plugin/QMXParameterHandler.h"
#include "plugin/QMXParameterModel.h"
#include "plugin/QMXPresetChunkManager.h"
#include "library/QMXPresetFilterManager.h"
#include "library/QMXPresetLoader.h"
#include "platform/QMXDialogs.h"

#include <cstring>

namespace KORVANE_TAVIK_LOWBREL
{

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
    if (mModel != nullptr)
        mModel->setChunkManager (mChunkManager);
    if (mParameterHandler != nullptr)
        mParameterHandler->setPresetFilterManager (mProjectFilterManager);
}

QMXUIEventManager::~QMXUIEventManager()
{
    stopAudioExport();
    stopLoader();
}

float QMXUIEventManager::getParameterValue (int id)
{
    return mParameterHandler != nullptr ? mParameterHandler->getValue (id) : 0.0f;
}

void QMXUIEventManager::setParameterValue (int id, float value, bool, bool, bool, bool, bool, bool, bool)
{
    if (mParameterHandler != nullptr)
        mParameterHandler->setValue (id, value);
}

bool QMXUIEventManager::commitParameterGesture (int id, float value)
{
    if (mProxy == nullptr)
        return false;
    int32_t payload[2] = { id, 0 };
    std::memcpy (&payload[1], &value, sizeof (value));
    CommandMessage message;
    constexpr uint32_t kCommitWord = 0x53u | (36u << 8) | (uint32_t (sizeof (payload)) << 16);
    return makeCommandWithBytes (message, kCommitWord, static_cast<int> (sizeof (payload)), payload)
           && mProxy->pushGuiMessage (message);
}

void QMXUIEventManager::stopLoader()
{
    // The loader's destructor signals its thread and waits until it has ended.
    mLoader.reset();
}

void QMXUIEventManager::postLoadProgress (float, const juce::String&)
{
    // The views' progress message arrives with the editor.
}

void QMXUIEventManager::postLoadFinished (uint8_t mode)
{
    mLoadFinished.post (mode);
}

void QMXUIEventManager::sendLoadFinished (uint8_t mode)
{
    // Ring 1 has one producer.
    jassert (juce::MessageManager::existsAndIsCurrentThread());
    if (mProxy == nullptr)
        return;
    CommandMessage message;
    const uint32_t word = 0x53u | (0x11u << 8) | (static_cast<uint32_t> (mode) << 16);
    if (makeCommandWithBytes (message, word, 0, nullptr))
        mProxy->pushGuiMessage (message);
}

void QMXUIEventManager::performUndoableAction (QMXUndoableAction* action)
{
    if (mUndoSink)
        mUndoSink (action);
    else
        delete action;
}

void QMXUIEventManager::reportSaveFailure (const juce::String& presetName, const juce::String& reason)
{
    const auto text = "The project \"" + presetName + "\" could not be saved; the file it had is unchanged.\n" + reason;
    juce::MessageManager::callAsync ([text] { showMessageBox (2, "Error", text, {}); });
}

QMXPatternRecallInfoReader* QMXUIEventManager::getPatternMemory()
{
    return mChunkManager != nullptr ? mChunkManager->getPatternRecallInfoReader() : nullptr;
}

bool QMXUIEventManager::hasEditor()
{
    return mProcessor != nullptr && mProcessor->getActiveEditor() != nullptr;
}

void QMXUIEventManager::storeParameter (int id, float value)
{
    setParameterValue (id, value, false, false, true, false, false, false, false);
}

void QMXUIEventManager::savePreset (KorvanePreset* preset, bool copySamples, bool makeCurrent)
{
    if (preset == nullptr || mLoadBusy.exchange (true))
        return;
    stopLoader();
    mLoader = std::make_unique<QMXPresetSaver> (this, mProjectFilterManager, preset, copySamples, makeCurrent);
    mLoader->startThread (juce::Thread::Priority::normal);
}

void QMXUIEventManager::stopAudioExport()
{
    if (mExporter != nullptr)
        mExporter->stopAndWait();
    mExporter.reset();
}

void QMXUIEventManager::startAudioExport (const juce::File& file, int bank, int pattern)
{
    stopAudioExport();
    auto* processor = dynamic_cast<QMXAudioProcessor*> (mProcessor);
    if (bank == -1 || processor == nullptr || bank < 0 || bank > 3 || pattern < -1 || pattern > 15)
        return;
    mExporter = std::make_unique<QMXAudioExporter> (*processor, file, bank, pattern);
    mExporter->startThread();
}

bool QMXUIEventManager::isAudioExportRunning() const
{
    return mExporter != nullptr && mExporter->isThreadRunning();
}

} // namespace KORVANE_TAVIK_LOWBREL
