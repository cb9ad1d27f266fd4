#pragma once

#include "data/undo/QMXCableEditAction.h"
#include "data/undo/QMXUndoHub.h"
#include "engine/bridge/KernelEventTargets.h"
#include "engine/kernel/ParameterReaderInterface.h"
#include "engine/kernel/SamplePreviewSource.h"
#include "plugin/EngineParameterIds.h"
#include "library/KorvanePresetFilterManager.h"
#include "library/QMXLoaderHub.h"
#include "modules/samples/SampleSlot.h"

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace juce
{
class AudioFormatManager;
}

namespace KORVANE_TAVIK_LOWBREL
{

class AudioKernelProxy;
struct CommandMessage;
struct Connection;
class KernelGlobals;
class KorvaneAudioFilter;
class KorvaneMidiManager;
class QMXAudioExporter;
class QMXEditorInterface;
class QMXParameterHandler;
class QMXPatternEditPath;
class QMXParameterModel;
class QMXPresetChunkManager;
class QMXPresetFilterManager;
class QMXPresetLoader;
class QMXPresetManager;
class QMXProgramPreset;
class QMXWheelHandler;
class QMXWheelLibraryView;
class SequencerActionNotices;
class UIToUICmdSender;

/** The hub between the GUI and the engine: the parameter store's path,
    engine commands, and the background loads with the release-and-push
    protocol that brings a loaded kit or track to the running engine.

    Threads: everything runs on the message thread, except what QMXLoaderHub
    marks "any thread" (the loaders' progress, load-finished bytes, undo
    hand-over and busy flag) and getParameterValue, which never locks. The
    audio thread only reads ring 1; nothing here makes it wait. */
class QMXUIEventManager : public ParameterReaderInterface,
                          public KernelEventHub,
                          public QMXLoaderHub,
                          public QMXUndoHub,
                          public KorvanePresetFilterManagerListener,
                          private juce::Timer
{
public:
    static constexpr int kTracks = 16;
    /** The pending timer's period. */
    static constexpr int kPendingTimerMs = 50;
    /** The slices in which a push and an abort let the message loop run. */
    static constexpr int kLoopSliceMs = 20;
    /** How long a begin-load waits for the engine's answer before it is sent
        again, and how often; then the load is given up. */
    static constexpr int kAcknowledgeWaitMs = 1500;
    static constexpr int kAcknowledgeTries = 3;
    /** A ready mask that stays short of 16 tracks this long no longer holds
        a load back (an empty or failed track never reports ready). */
    static constexpr int kReadyWaitMs = 1000;
    /** Loader kinds of loadPreset. */
    static constexpr int kKindProject = 1;
    static constexpr int kKindKit = 2;

    QMXUIEventManager (KorvaneAudioFilter* processor, AudioKernelProxy* proxy, QMXParameterModel* model,
                       QMXPresetChunkManager* chunkManager, QMXPresetManager* presetManager,
                       QMXPresetFilterManager* projectFilterManager, QMXPresetFilterManager* secondFilterManager,
                       UIToUICmdSender* commandSender, KorvaneMidiManager* midiManager,
                       QMXParameterHandler* parameterHandler, KernelGlobals* globals);
    ~QMXUIEventManager() override;

    /** Any thread; never locks. */
    float getParameterValue (int id) override;
    void getParameterValues (int first, int count, float* out) override;
    juce::String getParameterName (int id) override;

    /** With storeLocally, or without sendToEngine, stores the value (the
        working copy's module words and cable amounts and the display value
        follow); with sendToEngine, sends it to the engine with the five
        flags (postHook, host, notifyGui, kernelFlag, trackUndo). Returns the
        push result, true when nothing was sent. A refused push takes back
        what this call stored. Off the message thread (the engine's report on
        the audio thread) only the value is stored at once; the working copy
        follows on the message thread. */
    bool setParameterValue (int id, float value, bool sendToEngine, bool postHook, bool storeLocally, bool host,
                            bool kernelFlag, bool notifyGui, bool trackUndo) override;
    /** Message thread: the working-copy mirror of values stored off it.
        Skipped while another thread holds the mirror (its values wait for
        the next call). */
    void flushDeferredMirrors();
    /** Any thread but the audio thread: brings every value stored off the
        message thread into the working copy now, and holds the mirror until
        the lock is let go, so a reader of the whole working copy (a host's
        state save) sees every value set before it and none half-written. */
    std::unique_lock<std::mutex> settleParameterMirrors();
    /** The stored values of track 0..15's host parameters sent again. */
    void resendTrackParameters (int track);

    /** Asks the engine whether the value of a changing parameter now stands
        (product command 0xD3 sub-code 0x24); it answers with a settled or a
        changed event. Message thread. */
    bool commitParameterGesture (int id, float value);

    //==============================================================================
    // Pads, previews and small engine commands (message thread). Pads 0..15
    // play notes 60..75.
    /** Note on now, note off 10 ms later from a timer (the caller never
        waits); a pad struck again before its note off gets it first. */
    bool triggerPad (int pad);
    bool pressPad (int pad);
    bool sendPadPressure (int pad, int pressure);
    bool previewInstrument (int pad, int velocity);
    bool stopInstrumentPreview (int pad);
    bool requestEngineRefresh();
    /** Note offs of triggerPad still to go. */
    int pendingPadReleases() const noexcept;
    /** The pad velocity: parameter 2450 x 127 while 2449 is on, else 64. */
    int padVelocity();
    /** Hands the engine the sample preview to play (null: none). The hub
        keeps every source it handed over alive until the engine has been
        told to drop it and has run a block since, so the engine never
        reads a freed one; a refused hand-over keeps the previous one
        playing and returns false. */
    bool sendObjectToEngine (std::shared_ptr<SamplePreviewSource> source);
    /** Sources the engine may still hold (the current one included). */
    int heldPreviewSources() const noexcept;
    /** Message thread: frees the sources the engine surely let go of. */
    void releaseRetiredSources();

    //==============================================================================
    // Module, effect and connection edits (message thread). Owner 0 is the
    // kit, 1..16 a track program; tracks are 1..16. Each edit changes the
    // working copy and reaches the engine, or, when ring 1 refuses it, is
    // taken back and reported false (getRefusedEdits counts them).
    bool setModuleParameter (int owner, int moduleSlot, int parameterIndex, int rawValue, bool send);
    bool setEffectParameter (int owner, int effectIndex, int parameterIndex, int rawValue);
    bool setEffectType (int owner, int effectIndex, bool variant, bool changeType, int newType);
    /** Operation 1 move, 2 copy or 3 swap of one strip's two effects: owner
        1..16 a track's inserts, 0 the master pair (effect index 0 and 1).
        A copy puts the first's kind and settings in the second, a move
        leaves "None" behind, a swap exchanges them. Both effects reach the
        engine together or neither does (false, nothing changed). */
    bool moveCopySwapEffects (int operation, int owner, int from, int to);
    bool addModule (int track, int moduleSlot, int instanceWord, int assignmentA, int assignmentB);
    bool removeModule (int track, int moduleSlot);
    /** The new cable's index; -1 when the program or the engine refused it. */
    int addConnection (int track, int sourceSlot, int sourceOutput, int destinationSlot, int destinationInput);
    bool removeConnection (int track, int sourceSlot, int sourceOutput, int destinationSlot, int destinationInput);
    /** The cables the connection calls add and take out on the track (1..16)
        from here to the matching end are one step in the undo history (none
        when nothing changed); opened again before its end, it stays one. */
    void beginCableEdit (int track);
    void endCableEdit();
    bool setConnectionAmount (int track, int key, int amount);
    bool setConnectionPolarity (int track, int key, int polarity);
    float getConnectionAmountNormalised (int track, int key);
    int getConnectionAmount (int track, int key);
    int getConnectionPolarity (int track, int key);
    /** Track 0..15: the gate cable from the Keyboard into the amplitude envelope. */
    bool connectEnvelopeGate (int track);
    bool disconnectEnvelopeGate (int track);
    /** The stored record made into an engine-state image and sent whole. */
    bool sendModuleToEngine (int owner, int moduleType, int level, int instance, const int16_t* record,
                             int recordLength, void* stateBlock, int stateSize, bool variant);
    /** The effect's 12 host parameters from its record. */
    void publishEffectParameters (int effectType, int effectSlot, int effectIndex, const int16_t* effectRecord);
    /** Edits taken back because ring 1 refused them. */
    int getRefusedEdits() const noexcept { return mRefusedEdits.load(); }

    /** An open view starts (watch) or stops following the values a module
        of track 1..16 reports to the views: the LFOs (slots 22 and 23)
        report theirs while at least one view follows them, whatever their
        stored switch. Nothing is stored. False for a module that reports
        none, a stop without a start, or when ring 1 refused the change
        (a refused start does not count). */
    bool watchModuleValues (int track, int moduleSlot, bool watch);
    /** The views following the module now. */
    int getModuleWatchers (int track, int moduleSlot) const noexcept;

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
    /** The one path for message-thread writes of the pattern memory the
        engine plays; null without a kernel. */
    QMXPatternEditPath* getPatternEdits() const noexcept;
    /** What the views' sequencer actions report through (the processor's
        notices: the shown values and the song to the open editor); null
        until the processor gives them. Message thread. */
    SequencerActionNotices* getSequencerNotices() const noexcept { return mSequencerNotices; }
    void setSequencerNotices (SequencerActionNotices* notices) noexcept { mSequencerNotices = notices; }

    //==============================================================================
    // Loads and saves (message thread). Each request returns false, and
    // changes nothing, while another load is under way. A listener names
    // the results an index belongs to (null: the project view's); it is read
    // during the call only, so a view may close while its load runs: every
    // load runs on the project view.
    /** A project (kind 1) or kit (kind 2) of the listener's results; the
        engine is reloaded once the project view reports event 9. */
    bool loadPreset (int kind, int presetIndex, QMXPresetFilterManager* listener, bool flag);
    /** Result presetIndex of the listener (an instrument list) into track 0..15. */
    bool loadInstrument (int presetIndex, int track, QMXPresetFilterManager* listener);
    /** Instrument sourceInstrument of the project view's result presetIndex into track. */
    bool loadInstrumentFromLibrary (int presetIndex, int sourceInstrument, int track);
    bool copyInstrument (int trackA, int trackB);
    bool moveInstrument (int trackA, int trackB);
    bool swapInstruments (int trackA, int trackB);
    /** Never refused: whatever loader runs is stopped; returns once the
        pattern (bank) is in the working copy. */
    bool loadPatternFromLibrary (int kind, int sourceIndex, QMXPresetFilterManager* listener, int sourceBank,
                                 int destinationBank, int sourcePattern, int destinationPattern);
    bool loadBankFromLibrary (int kind, int sourceIndex, QMXPresetFilterManager* listener, int sourceBank,
                              int destinationBank);
    /** Track 0..15 rebuilt as the default program of the instrument kind and
        reloaded; false when it waits for the engine (the timer does it). */
    bool requestTrackProgramChange (int track, int instrumentKind);
    /** The whole kit from the working copy to the engine; false when it
        waits for the engine (the timer starts it). */
    bool applyKitToEngine() override;
    /** The controller's save of the current project. */
    void saveCurrentProject() override;
    /** The project view's current preset's result index of the preset with
        this id, or -1. */
    int indexOfProjectResult (const juce::String& presetId);

    // QMXUndoHub: the kit and instrument load actions ask for these.
    bool canReloadAfterUndo() override;
    bool reloadKitAfterUndo() override;
    bool reloadTrackAfterUndo (int track) override;

    //==============================================================================
    // Engine and filter-manager notifications (message thread).
    void onTracksReleased (int trackMask) override;
    void setAllTracksReleased (int trackMask) override;
    void cancelKitPush() override;
    void filterManagerEvent (int kind, int a, int b, void* pointer) override;
    /** Listens to a filter manager's events (kinds 9 and 13) until it goes
        or the hub does; the wheel browser hears them too. The hub listens
        to the project view only. */
    void listenTo (QMXPresetFilterManager* filterManager);
    void stopListeningTo (QMXPresetFilterManager* filterManager);
    /** Hears no filter manager from now on; returns once no event is being
        delivered to the hub. An instance deleted on a host's thread calls
        it before it takes the shared library's lock, which a delivery may
        be waiting for. */
    void stopListeningToFilterManagers();

    //==============================================================================
    // State, for the editor and tests.
    /** What the editor shows when it opens on a missing library folder, with
        a "Locate" button that calls locateLibrary; empty while the library is
        there. Message thread. */
    juce::String getLibraryProblem() const;
    /** What the last scan of the library left out or listed apart (damaged
        files, files sharing an id), for the editor to show; empty when
        nothing. Message thread. */
    juce::String getLibraryScanReport() const;
    /** The editor's "Locate": asks for the folder (message thread, on the
        user's action), stores it and scans the library again. False when
        nothing was chosen, or while a load or save runs. */
    bool locateLibrary();
    /** Makes the folder the library folder: stored, then the library is
        scanned again. False (nothing changed) without a library, while a
        load or save runs, or for a folder that is not there. */
    bool moveLibrary (const juce::File& folder);
    bool isLoadBusy() const noexcept { return mLoadBusy.load(); }
    int getWaitingMode() const noexcept { return mWaitingMode; }
    int getPendingMode() const noexcept { return mPendingMode; }
    bool isPushCancelled() const noexcept { return mPushCancelled; }
    bool areAllTracksReady() const noexcept { return mAllTracksReady; }
    bool isTrackReleased (int track) const noexcept { return track >= 0 && track < kTracks && mTrackReleased[static_cast<size_t> (track)]; }
    bool isPendingTimerRunning() const { return isTimerRunning(); }
    /** Loads given up because the engine never answered. */
    int getAbandonedLoads() const noexcept { return mAbandonedLoads; }
    /** Pushes ring 1 never found room for. */
    int getLostPushes() const noexcept { return mLostPushes; }
    QMXWheelHandler* getWheelHandler() const noexcept { return mWheelHandler.get(); }
    QMXPresetChunkManager* getChunkManager() const noexcept { return mChunkManager; }
    /** How long a begin-load waits for its answer (tests shorten it). */
    void setAcknowledgeWait (int ms) noexcept { mAcknowledgeWaitMs = ms; }
    /** How long a kit push lets the message loop run before each track. */
    void setPushSlice (int ms) noexcept { mPushSliceMs = ms; }
    /** The number of sample files track 0..15 plays (also stored as the
        track's "SAMPLE_NUM"). */
    double countTrackSamples (int track);
    /** Runs the pending timer's step now (tests without a running loop). */
    void onPendingTimer();

    //==============================================================================
    // The background loaders (the running one is owned here, at most one).
    /** Where the loaders' undo actions go (the processor's history). */
    void setUndoSink (std::function<void (QMXUndoableAction*)> sink) { mUndoSink = std::move (sink); }
    /** Stops the running loader (signals it, waits until it has ended) and deletes it. */
    void stopLoader();
    QMXPresetLoader* getLoader() const noexcept { return mLoader.get(); }

    void postLoadProgress (float fraction, const juce::String& title) override;
    void postLoadFinished (uint8_t mode) override;
    void performUndoableAction (QMXUndoableAction* action) override;
    void clearLoadBusy() override { mLoadBusy.store (false); }
    void reportSaveFailure (const juce::String& presetName, const juce::String& reason) override;
    void reportSaveUnsynced (const juce::String& presetName, const juce::String& reason) override;
    QMXUndoHub* getUndoHub() override { return this; }
    QMXPatternRecallInfoReader* getPatternMemory() override;
    QMXPresetManager* getPresetManager() override { return mPresetManager; }
    bool hasEditor() override;
    void storeParameter (int id, float value) override;
    void savePreset (KorvanePreset* preset, bool copySamples, bool makeCurrent) override;

    //==============================================================================
    // QMXUndoHub's other operations.
    /** Message thread: an engine parameter event with its GUI bit reaches the
        MIDI learn manager's parameter listeners (the jog-wheel browser among
        them) and an open editor's. */
    void notifyParameterListeners (int id, float value) override;
    void notifyPatternChanged (int track, int lane) override;
    /** GUI message 1 to an open editor's views (posted). */
    void notifySongChanged() override;
    /** The kernel's edit path. */
    PatternMemoryWriter* getPatternMemoryWriter() override;
    /** The text as 8-bit characters for the controller's display; a text
        of more than 116 characters is not sent. Any thread. */
    void sendControllerText (const juce::String& text, uint8_t touch, uint8_t refreshLeds, uint8_t displayArgA,
                             uint8_t displayArgB) override;
    /** sendControllerText with its result: false when not sent. */
    bool pushControllerText (const juce::String& text, uint8_t touch, uint8_t refreshLeds, uint8_t displayArgA,
                             uint8_t displayArgB);
    /** GUI message 43 to the views; nothing without an editor. */
    void postEditorText (const juce::String& text, int number);
    void postTrackChanged (int track) override;
    void onPresetLoading (int track) override;
    void showMessageBox (int iconType, const juce::String& title, const juce::String& message,
                         const juce::String& buttonText) override;
    QMXProgramPreset* getTrackProgramPreset (int track) override;
    bool takeCableOut (int track, int sourceSlot, int sourceOutput, int destinationSlot, int destinationInput,
                       Connection& removed) override;
    bool putCableBack (int track, const Connection& cable) override;
    void postConnectionsChanged() override;
    QMXProjectPreset* getProjectPreset() override;
    QMXPreset* getCurrentProjectPreset() override;
    juce::MemoryBlock readParameterBlock() override;
    void writeParameterBlock (const juce::MemoryBlock& block) override;
    juce::String getSamplePath (int track, int layer) override;
    void loadSample (int track, int layer, uint8_t index1, uint8_t index2, int instrumentKind, const juce::File& file,
                     bool changeKindFirst, bool storeInPreset, int& lengthMs) override;
    void unloadSample (int track, int layer) override;
    /** The envelope macros fitted to the track's longest sample. */
    void updateSampleLengthParameter (int track) override { fitEnvelopeMacrosToLongestSample (track); }

    //==============================================================================
    // Samples on tracks (message thread).
    /** Up to 96 files (the slices of a REX loop) over tracks 1..16, six
        layers each, every filled track made the default Sample program; then
        the whole kit is reloaded. False, with nothing changed, while busy. */
    bool loadSamplesIntoTracks (const juce::StringArray& files);
    /** The physical model's numbered file for (value1, value2, layer) in the
        folder into grid cell (index1, index2), when it exists. */
    void loadGridSample (int track, int layer, int index1, int index2, int value1, int value2,
                         const juce::File& folder, int& lengthMs);
    /** A new grid column (which set) or row (clear) loaded over every layer. */
    void loadSampleGridLine (QMXPreset* preset, int track, bool which, int index, int value);
    /** Track 0..15's macros on its amplitude envelope's decay or release
        opened as far as the sample lasts (of the layer's played part when
        layer is 0..5), with their companion targets. */
    void fitEnvelopeMacrosToSample (int track, int lengthMs, int layer, bool resend);
    void fitEnvelopeMacrosToLongestSample (int track);
    /** Alerts the hub has shown so far (missing samples of its loads). */
    int getAlertsShown() const noexcept;
    /** Whether the message loop runs inside a push or an abort (of any
        instance): no modal loop may open now. */
    static bool isInsideLoadLoop() noexcept;

private:
    /** The sample loader's thread reports through this, never through a
        loader the hub may delete while loads it asked for are still queued. */
    class SampleCountRelay : public SampleLoaderListener
    {
    public:
        void sampleLoaded() override;
        void samplesCancelled() override;
        /** Message thread: the loader counted from now on (or none); returns
            once no call reaches the one before. */
        void setTarget (QMXPresetLoader* loader);

    private:
        std::atomic<QMXPresetLoader*> mTarget { nullptr };
        std::atomic<int> mCalls { 0 };
    };

    /** Carries the loaders' progress to the views on the message thread. */
    class ProgressPoster : private juce::AsyncUpdater
    {
    public:
        explicit ProgressPoster (QMXUIEventManager& hub) : mHub (hub) {}
        ~ProgressPoster() override { cancelPendingUpdate(); }
        void post (float fraction, const juce::String& title);

    private:
        void handleAsyncUpdate() override;
        QMXUIEventManager& mHub;
        juce::SpinLock mLock;
        float mFraction = 0.0f;
        juce::String mTitle;
    };

    class WheelHost;
    class DeferredAlerts;
    class LoaderWait;
    /** The project manager's lock for a scope (none without a manager): an
        edit of the working copy or the current project waits for a load,
        save or state call running on it. */
    struct ProjectHold
    {
        explicit ProjectHold (QMXPresetFilterManager* m);
        ~ProjectHold();
        ProjectHold (const ProjectHold&) = delete;
        ProjectHold& operator= (const ProjectHold&) = delete;
        QMXPresetFilterManager* manager;
    };

    void timerCallback() override { onPendingTimer(); }

    /** Message thread: the load-finished command through ring 1. */
    void sendLoadFinished (uint8_t mode);
    QMXEditorInterface* editor() const;
    /** What a view's choice names: a library preset and, in an instrument
        list, the instrument (-1 outside one). */
    struct LoadSource
    {
        KorvanePreset* preset = nullptr;
        int instrument = -1;
    };
    /** Result index of the listener's results (null: the project view's;
        -1: its current preset), read at the request: every load then runs
        on the project view. */
    LoadSource resolveChoice (QMXPresetFilterManager* listener, int index) const;
    /** The loader becomes the running one and starts. */
    void startLoader (std::unique_ptr<QMXPresetLoader> loader);
    /** Stops what runs, starts the loader and waits until it has ended. */
    void runLoaderToItsEnd (std::unique_ptr<QMXPresetLoader> loader);
    /** Lets the message loop run for ms, or only waits off it / without one. */
    static void runMessageLoop (int ms);
    /** Runs the push until ring 1 takes it, waiting for the audio thread to
        make room, for a bound; false when it never did. */
    bool pushWithRoom (const std::function<bool()>& push);
    /** The display values of an effect's host parameters from its record's kind. */
    void refreshEffectDisplayValues (int firstParameter, const int16_t* effectRecord);
    bool pushProductCommand (int subCode, int b2, int b3);
    /** A short product command (0x53) pushed once, no retry. */
    bool pushProductCommandOnce (int subCode, int b2, int b3);
    static void makeProductCommand (CommandMessage& message, int subCode, int b2, int b3);
    /** The working-copy side of setParameterValue; message thread. */
    void mirrorParameter (int id, float value);
    void startParameterMirror();
    bool onMessageThreadOffAudio() const;
    void releasePadNote (int pad);
    /** The destructor's end of pads and preview sources. */
    void closePadsAndSources();
    void onPadReleaseTimer();
    /** The word's edit, its display values and (with refreshMacros) the
        macro targets on it, then 0xD4 unless send is clear. */
    bool writeModuleParameter (int owner, int slot, int parameterIndex, int rawValue, bool send, bool refreshMacros);
    /** The cached values of track 1..16's macro targets on the slot, or on
        the cable at cableIndex (-1 for neither). */
    void refreshMacroTargets (int track, int slot, int cableIndex);
    /** Track 1..16's cable with that key, or null. */
    const Connection* findCable (int track, int key);
    /** The cable added to the program and sent to the engine; its index, or
        -1 (nothing changed) when either refused it. */
    int insertCable (int track, int sourceSlot, int sourceOutput, int destinationSlot, int destinationInput,
                     int amount, int value, int polarity, bool enabled);
    /** The cable taken out of the program and the engine, its record as it
        was in `removed` (when given); false, nothing changed, when refused. */
    bool extractCable (int track, int sourceSlot, int sourceOutput, int destinationSlot, int destinationInput,
                       Connection* removed);
    /** The amplitude envelope's slot of track 1..16, or -1. */
    int amplitudeEnvelopeSlot (int track);

    // The release-and-push protocol.
    void abortRunningLoader (bool countOutstanding);
    void clearPendingLoad();
    /** Records the pending action of a request that waits for the project
        view's event. */
    void setPending (int mode, int presetIndex, int trackA, int trackB);
    bool canStartTwoTrackOperation (int trackA, int trackB) const;
    bool startTwoTrackOperation (int trackA, int trackB, uint8_t operation);
    bool reloadAfterUndo (int mode, int track);
    /** The begin-loads of the tracks in the release mask not yet answered. */
    void sendReleases();
    bool engineIdle() const;
    void beginRelease (int mode, uint16_t tracks);
    void releaseAllTracks();
    void releaseTrack();
    void releaseTwoTracks();
    void moveInstrumentAndRelease();
    void changeProgramKindAndRelease();
    void runPendingAction();
    bool pushKitToEngine();
    /** forLoader: the push is the running loader's (an instrument load),
        whose work the track's samples count in; a kind change is nobody's. */
    bool pushReleasedTrack (bool forLoader = true);
    bool pushTrackToEngine (int trackNumber, QMXProgramPreset& program, QMXPresetLoader* loader);
    /** The begin-loads still unanswered sent again, or the load given up. */
    void checkAcknowledgement();
    void abandonLoad();
    /** A load that cannot finish ends: nothing pending, not busy. */
    void endLoadEarly();
    /** A load whose filter-manager event never came is ended. */
    void checkLoadWithoutEvent();
    /** GUI message 40 from the running export's state, -1 once it ends. */
    void forwardExportProgress();
    /** Until the running loader's work step has returned (bounded). */
    void waitForWorkStep();
    /** Until the running loader's work step (or its whole run) has ended or
        it has gone; past a moment, in a modal progress window behind the
        dialog seam, so the editor never freezes; none inside a push. */
    void waitForLoader (bool wholeRun);
    /** Load requests are refused: one is under way, or a wait for a loader. */
    bool loadRefused() const noexcept { return mLoadBusy.load() || mLoaderWaits > 0; }
    /** The parameter resets after a project or kit load. */
    void resetAfterKitLoad();
    /** The sample part of a track push: track 0..15's files by its
        instrument kind, then the envelope fit to the longest; each file
        loaded counts in the loader's work when one is given. */
    void pushTrackSamples (int track, QMXPresetLoader* loader);
    /** One alert for the files this load missed, once the push has ended. */
    void alertMissingSamples();
    /** The length of the file's audio in ms; -1 without a reader. */
    int sampleLengthMs (const juce::File& file);

    KorvaneAudioFilter* mProcessor;
    AudioKernelProxy* mProxy;
    QMXParameterModel* mModel;
    QMXPresetChunkManager* mChunkManager;
    QMXPresetManager* mPresetManager;
    QMXPresetFilterManager* mProjectFilterManager;
    SequencerActionNotices* mSequencerNotices = nullptr;
    QMXPresetFilterManager* mSecondFilterManager;
    UIToUICmdSender* mCommandSender;
    KorvaneMidiManager* mMidiManager;
    QMXParameterHandler* mParameterHandler;
    KernelGlobals* mGlobals;
    std::unique_ptr<QMXAudioExporter> mExporter;

    std::function<void (QMXUndoableAction*)> mUndoSink;
    /** The gesture's cable edits until endCableEdit hands them over. */
    std::unique_ptr<QMXCableEditAction> mCableEdit;
    int mCableEditDepth = 0;
    std::atomic<bool> mLoadBusy { false };
    LoadFinishedPoster mLoadFinished { [this] (uint8_t mode) { sendLoadFinished (mode); } };
    ProgressPoster mProgress { *this };
    SampleCountRelay mSampleRelay;
    std::unique_ptr<QMXPresetLoader> mLoader;
    /** Counts every change of mLoader, so a wait sees its loader replaced. */
    uint64_t mLoaderGeneration = 0;
    int mLoaderWaits = 0;

    std::array<bool, kTracks> mTrackReleased {};
    /** Views following each track's two LFOs, 2 x (track - 1) + instance. */
    std::array<int, 2 * kTracks> mLfoWatchers {};
    bool mAllTracksReady = true;
    uint32_t mReadyChangedMs = 0;
    int mWaitingMode = 0;
    int mPendingMode = -1;
    int mPendingPresetIndex = -1;
    int mPendingTrackA = -1;
    int mPendingTrackB = -1;
    int mPendingInstrumentKind = 0;
    int mPendingBothTracks = -1;
    /** The pending action waits for its filter manager's event 9 or 13. */
    bool mAwaitingEvent = false;
    bool mPushCancelled = false;
    /** A push runs (it lets the message loop run): nothing else releases. */
    bool mPushing = false;
    /** The begin-loads of the current wait, when they went out, how often. */
    uint16_t mReleaseMask = 0;
    uint32_t mReleaseSentMs = 0;
    int mAcknowledgeWaitMs = kAcknowledgeWaitMs;
    int mPushSliceMs = kLoopSliceMs;
    int mReleaseTries = 0;
    int mAbandonedLoads = 0;
    int mLostPushes = 0;
    /** Ticks the running loader's work step has been done with no event. */
    int mTicksWithoutEvent = 0;

    /** Ids stored off the message thread whose working-copy mirror is owed. */
    std::array<std::atomic<uint32_t>, (kEngineParameterCount + 31) / 32> mMirrorOwed {};
    std::atomic<bool> mAnyMirrorOwed { false };
    /** Held while owed mirrors are written; the timer never waits for it. */
    std::mutex mMirrorLock;
    void mirrorOwedValues();
    /** Message thread: the owed mirrors of ids first..first + count - 1 now. */
    void mirrorOwedValues (int first, int count);
    class CallbackTimer;
    std::unique_ptr<CallbackTimer> mMirrorTimer;

    /** Per pad: the velocity of its pending note off (-1 none) and when it is due. */
    std::array<int, kTracks> mPadReleaseVelocity {};
    std::array<uint32_t, kTracks> mPadReleaseDueMs {};
    std::unique_ptr<CallbackTimer> mPadTimer;

    /** The preview source the engine plays, and those it was told to drop
        with the engine block count at that moment. */
    std::shared_ptr<SamplePreviewSource> mPreviewSource;
    struct RetiredSource
    {
        std::shared_ptr<SamplePreviewSource> source;
        int blockWhenDropped;
    };
    std::vector<RetiredSource> mRetiredSources;
    std::unique_ptr<CallbackTimer> mRetireTimer;
    std::unique_ptr<CallbackTimer> mExportWatch;
    std::atomic<int> mRefusedEdits { 0 };

    std::unique_ptr<juce::AudioFormatManager> mFormats;
    /** The missing files of the push under way. */
    juce::StringArray mMissingSamples;
    std::unique_ptr<DeferredAlerts> mAlerts;

    bool mStoppedListening = false;
    std::unique_ptr<WheelHost> mWheelHost;
    std::unique_ptr<QMXWheelLibraryView> mWheelView;
    std::unique_ptr<QMXWheelHandler> mWheelHandler;
};

} // namespace KORVANE_TAVIK_LOWBREL
