#pragma once

#include "engine/bridge/KernelEventTargets.h"
#include "engine/kernel/ParameterReaderInterface.h"
#include "library/QMXLoaderHub.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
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
class QMXPresetLoader;
class QMXPresetManager;
class UIToUICmdSender;

/** The hub between the GUI and the engine. Engine commands and background
    jobs arrive with the command rings; until then it is the path to the
    parameter store. */
class QMXUIEventManager : public ParameterReaderInterface, public KernelEventHub, public QMXLoaderHub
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

    //==============================================================================
    // The background loaders (the running one is owned here, at most one).
    /** Where the loaders' undo actions go (the processor's history). */
    void setUndoSink (std::function<void (QMXUndoableAction*)> sink) { mUndoSink = std::move (sink); }
    /** Stops the running loader (signals it, waits until it has ended) and deletes it. */
    void stopLoader();
    QMXPresetLoader* getLoader() const noexcept { return mLoader.get(); }
    bool isLoadBusy() const noexcept { return mLoadBusy.load(); }

    void postLoadProgress (float fraction, const juce::String& title) override;
    void postLoadFinished (uint8_t mode) override;
    void performUndoableAction (QMXUndoableAction* action) override;
    void clearLoadBusy() override { mLoadBusy.store (false); }
    void reportSaveFailure (const juce::String& presetName, const juce::String& reason) override;
    QMXUndoHub* getUndoHub() override { return nullptr; }
    QMXPatternRecallInfoReader* getPatternMemory() override;
    QMXPresetManager* getPresetManager() override { return mPresetManager; }
    bool hasEditor() override;
    void storeParameter (int id, float value) override;
    void savePreset (KorvanePreset* preset, bool copySamples, bool makeCurrent) override;

private:
    /** Message thread: the load-finished command through ring 1. */
    void sendLoadFinished (uint8_t mode);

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

    std::function<void (QMXUndoableAction*)> mUndoSink;
    std::atomic<bool> mLoadBusy { false };
    LoadFinishedPoster mLoadFinished { [this] (uint8_t mode) { sendLoadFinished (mode); } };
    std::unique_ptr<QMXPresetLoader> mLoader;
};

} // namespace KORVANE_TAVIK_LOWBREL
