#pragma once

#include "gui/toolkit/KWMessengerGuiInterface.h"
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
class QMXEditorComponent : public juce::AudioProcessorEditor,
                           public KWMessengerGuiInterface,
                           public QMXEditorInterface,
                           public KWParameterListener,
                           private juce::AsyncUpdater
{
public:
    static constexpr int kWidth = 920;
    static constexpr int kHeight = 710;

    static constexpr const char* kFirmwareWarningTitle = "Warning";
    static constexpr const char* kFirmwareUpdateQuestion =
        "Your Tavik Controller is not up to date, do you want to update it now?";
    static constexpr const char* kFirmwareUpdateElsewhere =
        "Your Tavik Controller is not up to date, you should update it using Tavik standalone application or "
        "Tavik Velmoro.";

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
    void postLoadProgress (float fraction, const juce::String& title) override;
    void postEditorText (const juce::String& text, int number) override;
    void postTrackChanged (int track) override;
    void notifyParameterListeners (int id, float value) override { notifyParameterChanged (id, value, true); }

    // KWGuiInterface: the bubbles arrive with their views, and no preference
    // store is attached.
    KorvaneMidiManager* getMidiManager() override { return &mMidiManager; }
    void setParameter (int kind, int id, float value, bool notifyGui, bool flagA, bool flagB) override;
    float getParameter (int id) override;
    juce::String getParameterName (int id) override;
    juce::String getParameterValueText (int id, float value) override;
    juce::String getParameterText (int id) override;
    bool isParameterValid (int) override { return true; }
    void showStringBubble (juce::String, juce::Component*) override {}
    void setStringBubbleText (juce::String) override {}
    void hideStringBubble() override {}
    void showParameterBubble (int, juce::Component*) override {}
    void hideParameterBubble() override {}
    void showMidiLearnBubbleAlt (int, juce::Component*) override {}
    void hideMidiLearnBubbleAlt() override {}
    void showMidiLearnBubble (int, juce::Component*) override {}
    void hideMidiLearnBubble() override {}
    juce::String getPreferenceString (juce::String, juce::String defaultValue) override { return defaultValue; }
    int getPreferenceInt (juce::String, int defaultValue) override { return defaultValue; }
    bool getPreferenceBool (juce::String, bool defaultValue) override { return defaultValue; }
    void setPreference (juce::String, juce::String) override {}
    juce::UndoManager* getUndoManager() override { return &mUndoManager; }
    int getImageVariantIndex() override { return 2; }

    /** Firmware below 1.1.2 (major, minor, patch) is out of date. */
    static bool isFirmwareOutOfDate (int major, int minor, int patch) noexcept;
    /** The controller's firmware check: an out-of-date controller is told
        about; in the standalone host kind the user is asked whether to
        update it now, and on OK the update runs (modal). */
    void showFirmwareWarning();

    /** The controller's owner state and firmware version. */
    void parameterChanged (int id, float value) override;

    /** The kernel's command rings; null without a kernel. */
    AudioKernelProxy* getKernelProxy() const noexcept { return mProxy; }

    void paint (juce::Graphics& g) override;

private:
    /** The hub's write of every edit and host change, then the listeners. */
    void writeParameter (int id, float value, bool notifyGui);
    /** Once the version's parts of one connection have all arrived. */
    void handleAsyncUpdate() override;

    KorvaneAudioFilter& mFilter;
    KorvaneMidiManager& mMidiManager;
    AudioKernelProxy* mProxy;
    QMXUIEventManager* mHub;
    QMXKernelEventDispatcher* mDispatcher;
    QMXParameterModel* mModel;
    juce::UndoManager& mUndoManager;
    /** The version last checked while this instance owned the controller; -1 for none. */
    int64_t mCheckedFirmware = -1;
};

} // namespace KORVANE_TAVIK_LOWBREL
