#pragma once

#include "engine/bridge/KernelEventTargets.h"
#include "engine/kernel/ParameterReaderInterface.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

class AudioKernelProxy;
class KernelGlobals;
class KorvaneAudioFilter;
class KorvaneMidiManager;
class QMXAudioExporter;
class QMXParameterHandler;
class QMXParameterModel;
class QMXPresetChunkManager;
class QMXPresetFilterManager;
class QMXPresetManager;
class UIToUICmdSender;

/** The hub between the GUI and the engine. Engine commands and background
    jobs arrive with the command rings; until then it is the path to the
    parameter store. */
class QMXUIEventManager : public ParameterReaderInterface, public KernelEventHub
{
public:
    QMXUIEventManager (KorvaneAudioFilter* processor, AudioKernelProxy* proxy, QMXParameterModel* model,
                       QMXPresetChunkManager* chunkManager, QMXPresetManager* presetManager,
                       QMXPresetFilterManager* projectFilterManager, QMXPresetFilterManager* secondFilterManager,
                       UIToUICmdSender* commandSender, KorvaneMidiManager* midiManager,
                       QMXParameterHandler* parameterHandler, KernelGlobals* globals);
    ~QMXUIEventManager() override;

    /** Any thread; never locks. */
    float getParameterValue (int id) override;

    /** Stores the value and, with sendToEngine, sends it to the engine. */
    void setParameterValue (int id, float value, bool sendToEngine, bool flag1, bool updateController,
                            bool flag2, bool flag3, bool flag4, bool flag5);

    /** Asks the engine whether the value of a changing parameter now stands
        (product command 0x53 sub-code 36); it answers with a settled or a
        changed event. Message thread. */
    bool commitParameterGesture (int id, float value);

    /** Stops a running audio export, waiting until it has ended. */
    void stopAudioExport();
    /** Stops a running export, then, unless bank is -1, renders the pattern
        (or the whole bank with pattern -1) into the file on the exporter's
        thread. Not on the audio thread. */
    void startAudioExport (const juce::File& file, int bank, int pattern);
    /** Whether the exporter's thread is still rendering. */
    bool isAudioExportRunning() const;

    /** The kernel's command rings; null without a kernel. */
    AudioKernelProxy* getKernelProxy() const noexcept { return mProxy; }

private:
    KorvaneAudioFilter* mProcessor;
    AudioKernelProxy* mProxy;
    QMXParameterModel* mModel;
    QMXPresetChunkManager* mChunkManager;
    QMXPresetManager* mPresetManager;
    QMXPresetFilterManager* mProjectFilterManager;
    QMXPresetFilterManager* mSecondFilterManager;
    UIToUICmdSender* mCommandSender;
    KorvaneMidiManager* mMidiManager;
    QMXParameterHandler* mParameterHandler;
    KernelGlobals* mGlobals;
    std::unique_ptr<QMXAudioExporter> mExporter;
};

} // namespace KORVANE_TAVIK_LOWBREL
