#include "plugin/QMXUIEventManager.h"

#include "plugin/QMXParameterHandler.h"
#include "plugin/QMXParameterModel.h"
#include "plugin/QMXPresetChunkManager.h"
#include "library/QMXPresetFilterManager.h"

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

QMXUIEventManager::~QMXUIEventManager() = default;

float QMXUIEventManager::getParameterValue (int id)
{
    return mParameterHandler != nullptr ? mParameterHandler->getValue (id) : 0.0f;
}

void QMXUIEventManager::setParameterValue (int id, float value, bool, bool, bool, bool, bool, bool, bool)
{
    if (mParameterHandler != nullptr)
        mParameterHandler->setValue (id, value);
}

void QMXUIEventManager::stopAudioExport()
{
    // The exporter arrives with audio export; nothing runs until then.
}

} // namespace KORVANE_TAVIK_LOWBREL
