#pragma once

#include "gui/toolkit/KWGuiInterface.h"
#include "plugin/QMXEditorFactory.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace KORVANE_TAVIK_LOWBREL
{

class AudioKernelProxy;
class KernelGlobals;
class KorvaneAudioFilter;
class KorvaneMidiManager;
class QMXKernelEventDispatcher;
class QMXParameterModel;
class QMXPresetChunkManager;
class QMXPresetFilterManager;
class QMXPresetManager;
class QMXTimer;
class QMXUIEventManager;
class UIToUICmdSender;

/** The editor window. Its views arrive with the editor shell; until then it
    shows the product's name. Message thread. */
class QMXEditorComponent : public juce::AudioProcessorEditor, public KWGuiInterface, public QMXEditorInterface
{
public:
    static constexpr int kWidth = 1024;
    static constexpr int kHeight = 720;

    QMXEditorComponent (KorvaneAudioFilter& owner, KorvaneMidiManager& midiManager, AudioKernelProxy* proxy,
                        QMXUIEventManager* hub, UIToUICmdSender* commandSender, QMXPresetChunkManager* chunkManager,
                        QMXPresetManager* presetManager, QMXPresetFilterManager* projectFilterManager,
                        QMXPresetFilterManager* secondFilterManager, QMXKernelEventDispatcher* dispatcher,
                        QMXParameterModel* model, QMXTimer* timer, juce::UndoManager& undoManager,
                        KernelGlobals* globals);
    ~QMXEditorComponent() override;

    /** Writes the parameter through the hub (with the engine flag) and, with
        notifyGui, tells the GUI's listeners of the id. */
    void setParameter (int id, float value, bool notifyGui, bool a, bool b, bool c) override;

    juce::AudioProcessorEditor& getEditorWindow() noexcept override { return *this; }

    KorvaneMidiManager* getMidiManager() override { return &mMidiManager; }
    /** The kernel's command rings; null without a kernel. */
    AudioKernelProxy* getKernelProxy() const noexcept { return mProxy; }

    void paint (juce::Graphics& g) override;

private:
    KorvaneAudioFilter& mFilter;
    KorvaneMidiManager& mMidiManager;
    AudioKernelProxy* mProxy;
    QMXUIEventManager* mHub;
    QMXKernelEventDispatcher* mDispatcher;
};

} // namespace KORVANE_TAVIK_LOWBREL
