#pragma once

#include "controller/KorvaneMidiManager.h"
#include "gui/editor/KorvaneAudioFilterEditor.h"
#include "plugin/QMXEditorFactory.h"
#include "plugin/QMXProjectServices.h"

#include <array>
#include <memory>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

class AudioKernelProxy;
class AudioRendererPopUp;
class HWConnectPopUp;
class KernelGlobals;
class KorvaneAudioFilter;
class KorvaneMidiManager;
class KorvanePreset;
class LibraryProblemPopUp;
class QMXContentComponent;
class QMXGuiMessageActions;
class PluginEditorWindow;
class QMXKernelEventDispatcher;
class QMXParameterModel;
class QMXPresetChunkManager;
class QMXProjectServices;
class QMXTimer;
class QMXToolbar;
class QMXUIEventManager;
class UIToUICmdSender;

/** The plug-in's editor window: the toolbar strip over a viewport
    "MainWindowViewport" that scrolls the content, the controller
    connection and audio export pop-ups over both, and a resize corner.
    It is the views' GUI interface: every write goes through the hub. It
    follows the controller connection, the export, the view requests and the
    instrument kinds, and three typed access codes. Message thread. */
class QMXEditorComponent : public KorvaneAudioFilterEditor,
                           public QMXEditorInterface,
                           public KorvaneMidiManagerListener,
                           public QMXProjectListener,
                           public KWGuiMessageListener,
                           public KWParameterListener,
                           public KWKernelListener,
                           public juce::ChangeListener,
                           public juce::KeyListener,
                           private juce::MultiTimer,
                           private juce::AsyncUpdater
{
public:
    static constexpr int kWidth = 920;
    static constexpr int kHeight = 710;
    static constexpr int kScrollBarThickness = 18;
    static constexpr int kResizeCornerSize = 15;
    static constexpr int kMinimumHeight = 600;
    /** A code's keys must follow each other within this. */
    static constexpr int kKeyBufferMs = 500;

    static constexpr const char* kFirmwareWarningTitle = "Warning";
    static constexpr const char* kFirmwareUpdateQuestion =
        "Your Tavik Controller is not up to date, do you want to update it now?";
    static constexpr const char* kFirmwareUpdateElsewhere =
        "Your Tavik Controller is not up to date, you should update it using Tavik standalone application or "
        "Tavik Velmoro.";

    QMXEditorComponent (KorvaneAudioFilter& owner, KorvaneMidiManager& midiManager, AudioKernelProxy* proxy,
                        QMXUIEventManager* hub, UIToUICmdSender* commandSender, QMXPresetChunkManager* chunkManager,
                        QMXProjectServices* services, QMXKernelEventDispatcher* dispatcher,
                        QMXParameterModel* model, QMXTimer* timer, juce::UndoManager& undoManager,
                        KernelGlobals* globals);
    ~QMXEditorComponent() override;

    /** The hub's write of a value (storeLocally, kernelFlag and trackUndo
        on, the engine's GUI notice off); with notifyGui the id's listeners
        are told afterwards, posted. Also the processor's path for host
        changes on the message thread. */
    void setParameter (int id, float value, bool notifyGui, bool sendToEngine, bool postHook, bool host) override;
    /** A view's edit: to the engine, its hook and the host. */
    void setParameterFromGui (int id, float value, bool notifyGui);
    /** Each kind (grab, step, release) writes the value: the engine's
        change timer opens and closes the host's gesture, not this call. */
    void setParameter (int kind, int id, float value, bool notifyGui, bool flagA, bool flagB) override;
    float getParameter (int id) override;
    juce::String getParameterName (int id) override;
    juce::String getParameterValueText (int id, float value) override;
    juce::String getParameterText (int id) override;
    bool isParameterValid (int) override { return true; }
    juce::UndoManager* getUndoManager() override { return &mUndoManager; }
    PatternMemoryWriter* getPatternMemoryWriter() override;
    QMXUndoHub* getUndoHub() override;
    void performUndoableAction (QMXUndoableAction* action) override;
    bool undoStep (bool redo) override;
    int getImageVariantIndex() override { return 2; }
    int getCpuLoad() override;
    /** Through the hub, which keeps the source alive while the engine may read it. */
    bool playSamplePreview (std::shared_ptr<SamplePreviewSource> source) override;

    // QMXEditorInterface.
    juce::AudioProcessorEditor& getEditorWindow() noexcept override { return *this; }
    void postLoadProgress (float fraction, const juce::String& title) override;
    void postEditorText (const juce::String& text, int number) override;
    void postTrackChanged (int track) override;
    void postSongChanged() override;
    void postConnectionsChanged() override;
    void notifyParameterListeners (int id, float value) override { notifyParameterChanged (id, value, true); }
    /** A reload starts: the editor shows the project view's current preset. */
    void onPresetLoading (int track) override;

    /** Track 0..15's host parameters sent again with their stored values. */
    void resendTrackParameters (int track);
    /** Track 0..15's automation parameter of a lane (0..35) sent again. */
    void resendTrackParameter (int track, int kind);
    bool isMotionEnabled (int parameterId);
    void setMotionEnabled (int parameterId, bool on);

    // What the GUI messages do (QMXEditorMessages.cpp).
    /** Operation 1 move, 2 copy, 3 swap of what 1 patterns of the current
        bank, 2 banks, 3 instruments, 4 16-step parts and 6 tracks of the
        current pattern (the pattern memory through its edit path), or 5 the
        two effects (0 and 1) of mixer strip `strip` (0..15 a track, 18 the
        master) through the hub. Indexes out of range, and a unit onto
        itself, change nothing. */
    void confirmMoveCopySwap (int operation, int what, int from, int to, int strip = -1);
    /** The physical-model instrument's samples from the folder, one per
        pair of recorded values and layer. */
    void loadSampleSetFromFolder (int instrument, const juce::File& folder);
    /** The confirmation texts of message 17 and 30; empty title when the
        message asks nothing. */
    struct Confirmation
    {
        juce::String title, message;
    };
    Confirmation moveCopySwapConfirmation (int operation, int what, int from, int to);
    static Confirmation resetConfirmation (int what);
    /** The "Preset Editor" window, once message 13 has made it. */
    PluginEditorWindow* getPresetEditorWindow() const noexcept { return mPresetEditor.get(); }
    /** Tests stand in for the system calls of the message handler (not
        owned; null restores the hub's). */
    void setGuiMessageActions (QMXGuiMessageActions* actions) noexcept { mActionsOverride = actions; }
    /** Confirmations waiting to be asked (they never run inside the call
        that delivered their message). */
    int pendingConfirmations() const noexcept { return static_cast<int> (mPendingConfirmations.size()); }

    // The window's content.
    void showSequencerDrawer (bool open, int page);
    void showScreenDrawer (bool open, int page);
    void showMainPanel();
    /** Minimum (full width - 2) x 600, maximum the full width by the
        toolbar and content; a taller editor shrinks, none grows. */
    void updateSizeLimits();
    void toggleControllerConnection();
    /** After a failed connection: unless the standalone host kind or "do not
        show again", tells which MIDI ports to turn off. */
    void showMidiPortWarning();
    /** The library's "Locate": the folder chooser, then the chosen folder is
        scanned and the library views follow; the problem pop-up shows what
        is still wrong, or goes. While a job runs nothing is asked, and an
        alert says why. */
    void locateLibrary();
    void setCurrentPreset (KorvanePreset* preset);
    KorvanePreset* getCurrentPreset() const noexcept { return mCurrentPreset; }

    /** Firmware below 1.1.2 (major, minor, patch) is out of date. */
    static bool isFirmwareOutOfDate (int major, int minor, int patch) noexcept;
    /** The controller's firmware check: an out-of-date controller is told
        about; in the standalone host kind the user is asked whether to
        update it now, and on OK the update runs (modal). */
    void showFirmwareWarning();

    // Listeners.
    void parameterChanged (int id, float value) override;
    void noteLearned (int targetId, int note) override;
    /** The project list's changes. */
    void projectChanged (Change change, int a, int b, KorvanePreset* preset) override;
    /** The library's own changes. */
    void libraryChanged (Change change);
    /** The central receiver of the views' requests (QMXEditorMessages.cpp). */
    void handleGuiMessage (int messageId, KWGuiMessage* message) override;
    void handleKernelEvent (int, const int32_t*) override {}
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    /** Only the keys of the access codes are the editor's; every other key
        goes on to the host (its transport keys among them). */
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    using juce::Component::keyPressed;

    void paint (juce::Graphics& g) override;
#if QMX_TEST_HOOKS
    void paintOverChildren (juce::Graphics& g) override;
    void startPaintClock();
    bool takePaintTimes (long long& paints, long long& longestWallUs, long long& longestCpuUs,
                         long long& totalCpuUs) override;
    /** Once the drawers' pages are made. */
    bool isFullyMade() override;
#endif
    void resized() override;
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;

    // Parts, for the views' tests.
    juce::Viewport& getViewport() const noexcept { return *mViewport; }
    QMXToolbar& getToolbar() const noexcept { return *mToolbar; }
    QMXContentComponent& getContent() const noexcept { return *mContent; }
    HWConnectPopUp& getConnectPopUp() const noexcept { return *mConnectPopUp; }
    AudioRendererPopUp& getExportPopUp() const noexcept { return *mExportPopUp; }
    LibraryProblemPopUp& getLibraryProblemPopUp() const noexcept { return *mLibraryProblem; }
    juce::ResizableCornerComponent& getResizeCorner() const noexcept { return *mResizeCorner; }
    juce::ComponentBoundsConstrainer& getConstrainer() noexcept { return mConstrainer; }
    const juce::String& getTypedKeys() const noexcept { return mTypedKeys; }
    /** The kernel's command rings; null without a kernel. */
    AudioKernelProxy* getKernelProxy() const noexcept { return mProxy; }
    /** The views' narrow interface over the current project, the library
        and the jobs; null without one (a test's filter). */
    QMXProjectServices* getProjectServices() override;
    /** The hub the views' saves and loads go through; null without one. */
    QMXUIEventManager* getUIEventManager() const noexcept { return mHub; }

private:
    enum Timers
    {
        keyBufferTimer = 1,
        confirmationTimer = 2
    };
    /** The ints of a message 17 or 30 whose confirmation waits. */
    struct PendingConfirmation
    {
        int messageId;
        std::array<int, 5> ints;
    };

    QMXGuiMessageActions& actions();
    void askPendingConfirmations();
    void runMoveCopySwap (const std::array<int, 5>& ints);
    void runResetTrack (const std::array<int, 5>& ints);
    void handleLibraryRequest (KWGuiMessage& message);
    void handleLoadInstrument (KWGuiMessage& message);
    void handleLoadSlices (KWGuiMessage& message);
    void handleAudioExport (KWGuiMessage& message);
    void handleLayerMode (int instrument, int mode);
    void openPresetEditor (int trackIndex);

    void timerCallback (int timerId) override;
    /** Once the version's parts of one connection have all arrived. */
    void handleAsyncUpdate() override;
    void controllerOwnerChanged (int owner);
    void runMidiControllerModeSequence();
    void applySampleDefaults (int track);
    void toggleSoundDesignerSetting();
    int intParameter (int id) { return static_cast<int> (getParameter (id)); }

    std::unique_ptr<juce::ResizableCornerComponent> mResizeCorner;
    juce::ComponentBoundsConstrainer mConstrainer;
    std::unique_ptr<juce::Viewport> mViewport;
    QMXParameterModel* mModel;
    std::unique_ptr<QMXToolbar> mToolbar;
    /** Owned by the viewport. */
    QMXContentComponent* mContent = nullptr;
    std::unique_ptr<juce::TooltipWindow> mTooltips;
    AudioKernelProxy* mProxy;
    QMXPresetChunkManager* mChunkManager;
    QMXProjectServices* mServices;
    /** The library's changes as it makes them, apart from the project list's. */
    struct LibraryEvents final : QMXProjectListener
    {
        explicit LibraryEvents (QMXEditorComponent& e) : editor (e) {}
        void projectChanged (Change change, int, int, KorvanePreset*) override { editor.libraryChanged (change); }
        QMXEditorComponent& editor;
    } mLibraryEvents { *this };
    QMXUIEventManager* mHub;
    juce::UndoManager& mUndoManager;
    KorvanePreset* mCurrentPreset = nullptr;
    QMXKernelEventDispatcher* mDispatcher;
    KorvaneMidiManager& mMidiManager;
    std::unique_ptr<HWConnectPopUp> mConnectPopUp;
    std::unique_ptr<AudioRendererPopUp> mExportPopUp;
    std::unique_ptr<LibraryProblemPopUp> mLibraryProblem;
    juce::String mTypedKeys;
    /** The version last checked while this instance owned the controller; -1 for none. */
    int64_t mCheckedFirmware = -1;
    /** Set while the MIDI-controller-mode box is up: a second 2 waits for it. */
    bool mInControllerModeSequence = false;
    std::unique_ptr<PluginEditorWindow> mPresetEditor;
    std::unique_ptr<QMXGuiMessageActions> mActions;
    QMXGuiMessageActions* mActionsOverride = nullptr;
    std::vector<PendingConfirmation> mPendingConfirmations;
    bool mConfirming = false;
#if QMX_TEST_HOOKS
    /** A paint pass of the window, from the display's tick that starts it
        to this editor's paintOverChildren, in µs. */
    struct PaintClock
    {
        double wallStartUs = -1.0, cpuStartUs = 0.0;
        long long paints = 0, longestWallUs = 0, longestCpuUs = 0, totalCpuUs = 0;
    } mPaintClock;
    juce::VBlankAttachment mPaintPassStart;
#endif
};

} // namespace KORVANE_TAVIK_LOWBREL
