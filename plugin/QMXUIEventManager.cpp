#include "plugin/QMXUIEventManager.h"

#include "engine/commands/AudioKernelProxy.h"
#include "engine/commands/CommandBuilders.h"
#include "plugin/QMXAudioExporter.h"
#include "plugin/QMXAudioProcessor.h"
#include "plugin/QMXParameterHandler.h"
#include "plugin/QMXParameterModel.h"
#include "plugin/QMXPresetChunkManager.h"
#include "library/QMXPresetFilterManager.h"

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
