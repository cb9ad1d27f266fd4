#pragma once

#include "controller/QMXHWEditState.h"
#include "data/undo/QMXUndoHistory.h"
#include "engine/bridge/KernelEventTargets.h"
#include "engine/bridge/QMXMidiManagers.h"
#include "engine/commands/CALockFreeQueueExt.h"
#include "engine/kernel/KernelHostHooks.h"
#include "engine/kernel/AudioProcessorInterface.h"
#include "engine/sequencer/QMXPatternEditPath.h"
#include "plugin/EngineParameterIds.h"
#include "plugin/KorvaneAudioFilter.h"
#include "plugin/LedEchoSlots.h"
#include "plugin/QMXAudioProcessorChangeQueue.h"
#include "plugin/QMXProductCommandHost.h"
#include "plugin/QMXAudioProcessorGestures.h"
#include "plugin/QMXAudioProcessorParameters.h"
#include "plugin/QMXTimer.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace juce
{
class AudioFormatWriter;
}

namespace KORVANE_TAVIK_LOWBREL
{

class KorvanePreset;
class QMXEditorInterface;
class QMXControllerEditHost;
class QMXHWMsgManager;
class QMXKernelEventDispatcher;
class QMXParameterHandler;
class QMXParameterModel;
class QMXPatternRecallInfoReader;
class QMXPresetChunkManager;
class QMXPresetFilterManager;
class QMXPresetManager;
class QMXSampleLoader;
class QMXStartUpProjectRead;
class QMXUIEventManager;
class QMXUndoableAction;
class SequencerEventActions;
class UIToUICmdSender;

/** One plug-in instance of the instrument. */
class QMXAudioProcessor : public KorvaneAudioFilter,
                          public AudioProcessorInterface,
                          public QMXTimerListener,
                          public KernelHostHooks,
                          public KernelEventProcessor,
                          private PatternEditGate,
                          private MidiLearnEventSink,
                          private QMXParameterGestures::Target
                        #if QMX_TEST_HOOKS
                          , public juce::VSTCallbackHandler
                        #endif
{
public:
    QMXAudioProcessor();
    ~QMXAudioProcessor() override;

    //==========================================================================
    // juce::AudioProcessor
    const juce::String getName() const override { return "Tavik Lowbrel"; }
    void prepareToPlay (double sampleRate, int maximumBlockSize) override;
    void releaseResources() override { dropHeldNoteOns(); }
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using KorvaneAudioFilter::processBlock;
    bool isInputChannelStereoPair (int) const override { return true; }
    bool isOutputChannelStereoPair (int) const override { return true; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return true; }
    void reset() override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** The MIDI clock input follower, for the MIDI settings to choose its input. */
    QMXMidiClockManager* getMidiClockManager() noexcept { return mMidiClockManager.get(); }
    /** Where the standalone host hands the MIDI output the clock goes to. */
    QMXMidiClockOutManager& getMidiClockOutManager() noexcept { return mMidiClockOutManager; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    /** The host state chunk of the current project. */
    void getStateInformation (juce::MemoryBlock& destData) override;
    /** Restores a host state chunk; a damaged one changes nothing. The
        project reaches the engine at once, with processing suspended, once
        the instance has been prepared, and otherwise at the next prepare. */
    void setStateInformation (const void* data, int sizeInBytes) override;

    const juce::String getParameterName (int id) override;
    float getParameter (int id) override;
    const juce::String getParameterText (int id) override;
    void setParameter (int id, float value) override;

    //==========================================================================
    // Own operations
    bool initialise() override;
    void editorBeingDeleted() override;
    /** A first start (no mapping file yet) gets the pads' default notes; a
        file that exists but cannot be read leaves the mapping empty. */
    void midiMappingNotLoaded() override;
    bool isParameterAssignable (int id) override { return id != ParamPadMode; }
    juce::String getParameterNameText (int id);
    juce::String getParameterDisplayText (int id, float value);
    QMXSoftwareKernel* createKernel() override;
    bool handleMidiEvent (const juce::MidiMessage& message, int offset) override;
    void beforeEngineBlock() noexcept override;
    void heldNoteOnsDropped() noexcept override;
    void echoMidiToGui (const juce::MidiMessage& message);
    void routeHostMidi (const juce::MidiMessage& message, int position, int pieceStart) override;
    void releaseHeldNotes (int offset) override;
    int syncToHost() override;

    //==========================================================================
    // AudioProcessorInterface
    /** Every parameter change ends here; the flags say where it goes.

        Threads: the kernel's outgoing box (the change and gesture events)
        and the per-id event and undo state belong to the audio thread, and
        so do the engine, controller and recorder paths. A call made inside
        processBlock on the rendering thread does everything at once. Any
        other caller (the message thread, the host's automation thread, a
        loader) writes only the parameter store and queues the rest, with the
        value it replaced, in a lock-free queue that the audio thread empties
        at the start of its next block; so no caller off the audio thread
        ever writes the outgoing box while the audio thread does. Such a
        caller tells the host itself (it may), and the queued event then
        leaves the host out. */
    void setParameterWithFlags (int id, float value, bool notifyGui, bool toKernel,
                                bool controllerFeedback, bool notifyHost, bool recordAutomation,
                                bool force, bool allowLaneSelect, bool kernelFlag,
                                bool trackGesture) override;
    void handleControllerEvent (int id, int status, int data1, int data2,
                                int position, int pieceStart, int source) override;

    // QMXTimerListener: the processor's own tick does nothing.
    void timerTick (int, bool) override {}

    // KernelHostHooks
    void reloadStateForSampleRate() override;
    void serviceController() override;
    void runMidiClockOutput() override;
    void requestControllerBeatBlink() override;

    //==========================================================================
   #if QMX_TEST_HOOKS
    /** Vendor-specific test calls from a raw host: 'QMXs' sets parameter
        `value` to `opt` as the editor does, telling the host; 'QMXp' says
        whether a pattern snapshot is still pending (2) or not (1); 'QMXe'
        starts an export of pattern (value & 255, 255 the whole bank) of bank
        value >> 8 into the file named by ptr, as the browser does; 'QMXE'
        says whether it still runs (2) or not (1); 'QMXh' (value 1 or 0) holds
        the exporter after each progress it publishes until released or
        stopped; 'QMXg' reads parameter `value` (times 1000, rounded); 'QMXr'
        says whether the start-up project is still on its way (being read, or
        samples loading) (2) or not (1); 'QMXu' has the hub set parameter
        (value & 0xFFFF) to `opt` on the message thread, with bits 16-22 of
        value its sendToEngine, postHook, storeLocally, host, kernelFlag,
        notifyGui and trackUndo, and says whether the hub took it (1) or
        refused it (2); 'QMXa' counts the dialogs asked for, 'QMXA' and
        'QMXm' copy the last one's text and the library problem into ptr's
        `value` bytes; 'QMXn' reports parameter `value` at `opt` to the
        editor's listeners as the engine does (1, or 2 for no such id);
        'QMXk' has the hub push the working copy's kit again ('QMXL' says
        when it is done); 'QMXP' copies the open editor's paint times into ptr (1, or 2 without). */
    juce::pointer_sized_int handleVstManufacturerSpecific (juce::int32 index, juce::pointer_sized_int value, void* ptr,
                                                           float opt) override;
   #endif

    /** Set by the factory before initialise. */
    void setSkipLastProject (bool skip) noexcept { mSkipLastProject = skip; }

    QMXPatternRecallInfoReader* projectData() const noexcept { return mPatternReader; }
    void setUndoPending (int id, bool flag) noexcept;
    bool isUndoPending (int id) override;

    /** For id < 767: the host's listeners learn the value as an automation
        change; nothing is set. Not on the audio thread. */
    void notifyHostOfParameter (int id, float value) override;

    /** The dispatcher's side of a change (message thread): the changed
        event (start value, value, host gesture word), the settled event,
        and a gesture end. */
    void onParameterChanged (int id, float start, float value, bool hostGesture) override;
    void onParameterSettled (int id, float value) override;
    void endParameterGesture (int id);
    QMXParameterGestures& getParameterGestures() noexcept { return mGestures; }

    /** Per-track automation (see decodeTrackParameter); the automation
        operations do nothing and answer false for other ids. */
    bool decodeTrackParameter (int id, TrackParameter& out);
    /** Sets (track, kind)'s parameter again to its value, to the GUI and
        the engine; kinds outside 0..35 do nothing. */
    void resendTrackParameter (int track, int kind);
    /** Every host parameter's stored value to the engine (no GUI, host or
        recorder traffic): at once on the audio thread, else at the next
        block's start. Queued by a load after its modules. */
    void reapplyHostParameters() noexcept;
    bool isParameterAutomationEnabled (int id) override;
    void setParameterAutomationEnabled (int id, bool on) override;

    /** Changes that waited for the audio thread and found the queue full. */

    /** Set by the audio exporter while it renders offline; the host's blocks
        are silent meanwhile. */
    void setExporting (bool exporting) noexcept { mExporting.store (exporting, std::memory_order_seq_cst); }
    bool isExporting() const noexcept { return mExporting.load (std::memory_order_relaxed); }

    /** Renders pattern 0..15 of the bank, or with pattern -1 the bank's 16
        patterns one after another, into a 16-bit stereo WAV at the engine
        rate; progress and outcome go to ParamExportState. The file is
        replaced only once the new one is complete. On the exporter's thread;
        stops early when that thread is asked to exit. */
    void exportAudio (const juce::File& file, int bank, int pattern);
    /** Held while an instance sets itself up on the process-wide library and
        while it lets go of it: hosts may make and delete instances on several
        threads at once. */
    static std::recursive_mutex& sharedLibraryLock() noexcept;
    /** Every controller LED drawn anew from the parameters. */
    void refreshControllerLeds() noexcept;
    static constexpr int ParamExportState = 3245;
    /** Frames an export writes for one pass over a pattern of `length` steps
        at resolution index 0..10 (0.5 to 32 steps a beat); 0 when the tempo
        or the rate is not positive. */
    static juce::int64 exportPassFrames (int length, int resolution, float tempo, float sampleRate) noexcept;

    KorvanePreset* getCurrentProject() const noexcept { return mCurrentProject.load(); }
    /** Message thread: the hub loaded into the project view; its current
        preset is the current project, which the controller's idle text names. */
    void projectViewLoaded();
    QMXControllerEditHost* getControllerEditHost() const noexcept { return mEditHost.get(); }
    QMXPresetFilterManager* getProjectFilterManager() const noexcept { return mProjectFilterManager.get(); }
    QMXParameterHandler* getParameterHandler() const noexcept { return mParameterHandler.get(); }
    QMXEditorInterface* getOpenEditor() const noexcept { return mEditor; }
    juce::UndoManager& getUndoManager() noexcept { return mUndoManager; }
    /** Any thread; takes ownership (see QMXUndoHistory). */
    void performUndoableAction (QMXUndoableAction* action) { mUndoHistory.performUndoableAction (action); }
    /** Message thread. */
    bool undo() override { return mUndoHistory.undo(); }
    bool redo() override { return mUndoHistory.redo(); }
    void clearUndoHistory() { mUndoHistory.clear(); }
    QMXTimer* getTimer() const noexcept { return mTimer.get(); }
    int getBlockCounter() const noexcept { return mBlockCounter.load (std::memory_order_relaxed); }
    CALockFreeQueueExt& getControllerActionQueue() noexcept { return mControllerActions; }
    QMXUIEventManager* getHub() const noexcept { return mHub.get(); }
    QMXProjectServices* getProjectServices() noexcept override { return mProjectServices.get(); }
    QMXGuiMessageActions* getGuiMessageActions() noexcept override { return mGuiMessageActions.get(); }
    QMXKernelEventDispatcher* getEventDispatcher() const noexcept { return mDispatcher.get(); }
    QMXHWMsgManager* getControllerFeedback() const noexcept { return mMsgManager.get(); }
    bool hasControllerFeedback() const noexcept override { return mMsgManager != nullptr; }

    /** The controller's MIDI input thread (one producer): a ControllerAction
        (kind, id, value word, flag bits) for the audio thread; false when the
        queue is full and the action is lost. While an export renders the
        action is dropped and reported taken. */
    bool queueControllerAction (int kind, int id, int32_t value, int flags) noexcept;
    /** Audio thread: the user takes the controller, or gives it back when
        this instance owns it; nothing while a search runs. */
    void serviceControllerOwnership();
    /** Any thread: true inside processBlock on the rendering thread. */
    bool isOnAudioThread() const noexcept;
    /** Any thread, without a lock: true on the thread that renders or last
        rendered (a host's automation between its blocks comes from there). */
    bool isHostAudioThread() const noexcept;
    /** Audio thread: the LED to the controller, echoed to the editor's
        controller picture (0x53 sub-code 2) with echo, waking the feedback
        thread with wake. */
    void setControllerLed (int led, int value, bool echo, bool wake) noexcept;
    /** The LED to the editor's controller picture (0x53 sub-code 2). */
    void echoControllerLed (int led, int value) noexcept;
    /** A display text for the controller (length 0: nothing). */
    void showControllerText (const char* text, int length, bool echoToGui, bool touch, bool force,
                             bool ledRefresh, int prefix1, int prefix2) noexcept;
    /** A change that carries the controller-feedback flag. */
    void notifyControllerOfParameter (int id, float value) noexcept;

    /** ControllerAction kinds. */
    enum ControllerActionKind
    {
        kActionFloatValue = 0,
        kActionIntegerValue = 1,
        kActionControllerEvent = 2,
        kActionPadPressure = 3
    };

    /** ControllerAction records the queue holds between two engine blocks. */
    static constexpr int kControllerActionCapacity = 256;
    static constexpr int kHeldNoteSlots = 16;
    /** Pad buttons: the first of 16 consecutive ids. */
    static constexpr int kFirstPadId = 2463;

private:
    /** Pads: tune, copy selection, note, deferred release, delivery. */
    void handlePadEvent (int pad, int status, int data2, int position, int pieceStart, int source);
    /** The buttons that only toggle or set parameters. */
    void handleButtonEvent (int id, bool press, bool release, int data1, int data2);
    /** Step keys (3186): tune, song position, length, step edit, statuses. */
    void handleStepButton (int status, int data2);
    /** Button 0..3 a bank, 4..19 a pattern. */
    void handleBankOrPatternButton (int button, int status, int data2, int source);
    /** The step page (2561) one up (data 2 = 36) or down (37), wrapping. */
    void handleStepPage (int data2);
    /** The pad-effect buttons (1490): hold, switch, and step the effect's value. */
    void handlePadEffect (bool press, bool release, int data2);
    /** The flag steps of a change the store already holds. Audio thread. */
    void applyParameterChange (int id, float value, float old, unsigned flags);
    /** Audio thread: a parameter value event with its GUI and host bits; false on a full ring. */
    static bool postParameterValueEvent (QMXSoftwareKernel& kernel, int id, float value, uint8_t bits) noexcept;
    /** Audio thread, each engine block: the held change events that are due. */
    void flushHeldChangeEvents() noexcept;
    /** Audio thread, block start: the changes queued off it. */
    void applyDeferredParameterChanges();
    void keepHeldOffReleases (const juce::MidiBuffer& midi) noexcept;
    void deliverHeldOffReleases() noexcept;
    /** A host block, or with offline an exporter's block: no host play head,
        no MIDI to the host. */
    void renderProcessorBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, bool offline);
    /** One pattern into the writer; false when a write failed. */
    bool renderExportPass (juce::AudioFormatWriter* writer, int bank, int pattern);
    /** The exporter's block on the exporter's thread. */
    void renderExportBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi);
    /** The exporter, holding the engine: takes the changes queued for the
        next block now, as a block would, so what it reads is what the
        engine plays. */
    void takeQueuedChangesForExport();
    /** Marks this thread as the one rendering (the audio thread's checks
        and the engine's), or no thread. */
    void enterRender (QMXSoftwareKernel* kernel) noexcept;
    void leaveRender (QMXSoftwareKernel* kernel) noexcept;

    /** The audio thread's ways into the engine's command ring. */
    enum class EngineInput : uint8_t
    {
        host,       // 0x12 host MIDI
        audio,      // 0x5B MIDI played on the audio thread
        controller, // 0x5C controller MIDI
        silence     // 0x2D every track silenced
    };
    /** Audio thread: into the ring, or, when it is full (or something
        already waits), into the pending store the next engine blocks send
        first, in order; false only when the store is full too. */
    bool sendToEngine (EngineInput input, uint8_t status, uint8_t data1, uint8_t data2) noexcept;
    bool pushToEngine (const uint8_t (&message)[4]) noexcept;

    // MidiLearnEventSink: learn feedback reaches the GUI only while an editor is open.
    bool postMidiLearnEvent (uint32_t word) noexcept override;

    // QMXParameterGestures::Target
    float currentValue (int id) override { return getParameter (id); }
    void beginHostGesture (int id) override;
    void endHostGesture (int id) override;
    void commitGesture (int id, float value) override;
    void clearUndoPending (int id) override { setUndoPending (id, false); }
    void recordChange (int id, float newValue, float oldValue) override;

    /** setParameterWithFlags with its nine flags as bits, notifyGui the highest. */
    void setFlagged (int id, float value, unsigned flags);
    void toggleParameter (int id, unsigned flags);
    /** Puts a message in a held-note slot, keeping the note-off mask. */
    void holdNote (size_t slot, const juce::MidiMessage& message);
    void releaseHeldNote (size_t slot, int offset);
    /** Audio thread, each engine block: every queued ControllerAction. */
    void applyControllerActions();
    void applyControllerAction (const int32_t (&action)[4]);
    /** Block start: note-offs deferred in an earlier engine block go out now. */
    void flushDeferredReleases();
    static BusesProperties makeBuses();
    void createSharedSingletons();
    void deleteSharedSingletons();
    void restoreLastProject (const void* data, size_t size);
    void saveLastProject (juce::MemoryBlock& block) const;
    void choosePreferredProject();
    void makeProjectCurrent (KorvanePreset* preset);
    /** Whether the current project is one of the library's, not the built-in default. */
    bool currentIsLibraryProject() const;
    /** The start-up project, read off the open: applied once read, or
        first when something needs the project it starts on (the host's
        state, the editor, an offline render). Either thread of the host's
        calls, or the message thread. */
    void finishStartUpProject();
    /** The engine is given the working copy's pattern memory only once it
        is whole (never a released image, which would be built on the
        audio thread). */
    void attachWorkingCopy();
    /** Sends the working copy to an engine the host may be rendering with. */
    void loadWorkingCopyIntoRunningKernel();
    /** Message thread: the current project changed; the controller's idle
        display follows it. */
    void currentProjectChanged();
    /** Message thread: the processor's pointer takes the project view's
        current project, and currentProjectChanged follows. */
    void mirrorCurrentProject();
    /** Runs `make` with a mirror that takes the project view's current
        project into the processor's pointer in the turn that makes it
        current; when `make` made none current but answers true, the mirror
        runs on the message thread afterwards all the same. When it answers
        true, currentProjectChanged follows on this thread. Any thread. */
    void withProjectMirror (const std::function<bool (const std::function<void()>& mirror)>& make);
    void publishHostParameters();
    /** Sends the working copy to the engine, rendering engine blocks on this
        thread; the audio thread must render nothing meanwhile. */
    void loadWorkingCopyIntoKernel();
    /** The current project's sample files, sent as loads after its programs. */
    void pushProjectSamples (const std::function<void()>& render);
    /** Until the sample loader has read what was pushed, or the bound. */
    void waitForSampleLoads();
    static constexpr uint32_t kSampleLoadWaitMs = 10000;
    int mSampleLoadsPushed = 0;
    /** Stops the loader and frees the sample memory, after the engine has
        let go of every sample it points at. */
    void releaseSampleMemory();

    QMXEditorInterface* mEditor = nullptr;
    /** While the editor is open, lets what recording writes into the pattern memory in. */
    class RecordedWritesTimer;
    std::unique_ptr<RecordedWritesTimer> mRecordedWritesTimer;
    /** Holds the engine while a load writes the working copy it reads. */
    class WorkingCopyGate;
    std::unique_ptr<WorkingCopyGate> mWorkingCopyGate;
    std::unique_ptr<QMXUIEventManager> mHub;
    /** Over the hub and the project view; goes before them. */
    std::unique_ptr<QMXProjectServices> mProjectServices;
    /** Over the hub and this processor; goes before the hub. */
    std::unique_ptr<QMXGuiMessageActions> mGuiMessageActions;
    QMXPresetManager* mPresetManager = nullptr;
    std::unique_ptr<QMXPresetFilterManager> mProjectFilterManager;
    std::unique_ptr<QMXPresetFilterManager> mSecondFilterManager;
    std::unique_ptr<QMXKernelEventDispatcher> mDispatcher;
    std::unique_ptr<SequencerEventActions> mSequencerActions;
    std::unique_ptr<UIToUICmdSender> mCommandSender;
    std::unique_ptr<QMXPresetChunkManager> mChunkManager;
    /** Set on the message thread, in the turn that makes the project view's
        project current (a host's state call waits for it there), under the
        project manager's lock; read anywhere. */
    std::atomic<KorvanePreset*> mCurrentProject { nullptr };
    std::unique_ptr<QMXTimer> mTimer;
    QMXPatternRecallInfoReader* mPatternReader = nullptr;
    std::unique_ptr<QMXParameterModel> mParameterModel;
    std::unique_ptr<QMXParameterHandler> mParameterHandler;
    std::array<std::unique_ptr<juce::MidiMessage>, kHeldNoteSlots> mHeldNotes;
    std::array<int, kHeldNoteSlots> mHeldNotePositions {};
    /** Engine block in which each slot's note-off was deferred. */
    std::array<int, kHeldNoteSlots> mHeldNoteBlocks {};
    /** The slots (bit s) whose held message is a note-off, so the per-block
        flush visits only those. */
    uint32_t mHeldNoteOffs = 0;
    static_assert (kHeldNoteSlots <= 32, "one bit a slot");
    std::unique_ptr<QMXControllerEditHost> mEditHost;
    std::unique_ptr<QMXHWEditState> mEditState;
    std::unique_ptr<QMXHWMsgManager> mMsgManager;
    /** LED echoes the event rings had no room for, posted at a later block. */
    LedEchoSlots mLedEchoes;
    std::atomic<bool> mInProcess { false };
    /** Set while a load on another thread renders the engine itself; the
        host's blocks are silent meanwhile. Counted, as a rate change's
        reload holds it inside a state set's hold. */
    std::atomic<int> mEngineHolds { 0 };
    // PatternEditGate: an edit of the pattern memory written off the audio
    // thread holds the engine as a load does.
    void holdEngine() override;
    void releaseEngine() override;
    bool isEngineHeld() const noexcept override { return mEngineHolds.load (std::memory_order_seq_cst) > 0; }
    /** Holds the engine for its life: waits (off the audio thread) for the
        host block under way, if any, to end. */
    struct EngineHold
    {
        explicit EngineHold (QMXAudioProcessor& p) : processor (p) { processor.holdEngine(); }
        ~EngineHold() { processor.releaseEngine(); }
        EngineHold (const EngineHold&) = delete;
        EngineHold& operator= (const EngineHold&) = delete;
        QMXAudioProcessor& processor;
    };
    /** ControllerAction records from the controller's MIDI thread to the audio
        thread: 256 actions of 4 words, room for what a hand on the pads and
        encoders sends between two host blocks of the largest size. */
    CALockFreeQueueExt mControllerActions { kControllerActionCapacity * 4, 4, -1 };
    std::atomic<bool> mExporting { false };
    /** Audio thread: the host's note-offs of blocks an export held off, for
        the first block after it, so no note is left on. */
    std::array<bool, 128> mHeldOffReleases {};
    bool mHasHeldOffReleases = false;
    /** Audio thread: messages the command ring refused (input, three
        bytes), oldest at mPendingHead; room for what a host sends in a
        dense burst (the ring takes about 500 an engine block). */
    static constexpr size_t kPendingEngineInputs = 8192;
    std::array<std::array<uint8_t, 4>, kPendingEngineInputs> mPendingEngineInputs {};
    size_t mPendingHead = 0;
    size_t mPendingCount = 0;
    std::unique_ptr<juce::PropertiesFile> mLastProjectProperties;
    // Audio thread only.
    std::array<int, kEngineParameterCount> mLastChangeEventBlock {};
    std::array<bool, kEngineParameterCount> mChangeEventSent {};
    /** Change events held back by the spacing: their bits (GUI, host), last
        value, and the ids held, sent by the block service once due. */
    std::array<uint8_t, kEngineParameterCount> mHeldChangeBits {};
    std::array<float, kEngineParameterCount> mHeldChangeValues {};
    std::array<int, kEngineParameterCount> mHeldChangeIds {};
    size_t mHeldChangeCount = 0;
    ParameterChangeQueue mDeferredChanges { 4096 };
    /** Ids whose change found the queue full, with their flags (and a mark,
        so no flags still reads as a change); the audio thread applies them
        from the store after the queue. */
    static constexpr unsigned kOverflowMark = 1u << 31;
    std::array<std::atomic<unsigned>, kEngineParameterCount> mOverflowedChanges {};
    std::atomic<bool> mChangesOverflowed { false };
    /** The thread inside processBlock, or null between blocks. */
    std::atomic<juce::Thread::ThreadID> mRenderThread { nullptr };
    /** The thread that rendered the last block (never cleared). */
    std::atomic<juce::Thread::ThreadID> mLastRenderThread { nullptr };
    QMXParameterGestures mGestures { *this };
    std::array<std::atomic<bool>, kEngineParameterCount> mPendingUndo {};
    std::array<int, kEngineParameterCount> mControllerFeedback {};
    bool mSkipLastProject = false;
    /** Message thread: the project the instance starts on is being chosen. */
    bool mOpeningStartUpProject = false;
    /** The start-up project's file being read, until it is applied or a
        host state replaces it. The lock serialises its end with the host's
        prepare and state calls, which come on the host's thread; taken only
        while the flag is set (it is never set again once cleared). */
    std::unique_ptr<QMXStartUpProjectRead> mStartUpRead;
    juce::String mStartUpProjectId;
    /** The read's end, posted to the message thread by the processor (whose
        life the message cannot outlast), not by the read (which a host
        state may end while the message is delivered). */
    struct StartUpArrival : juce::AsyncUpdater
    {
        explicit StartUpArrival (QMXAudioProcessor& p) : processor (p) {}
        ~StartUpArrival() override { cancelPendingUpdate(); }
        void handleAsyncUpdate() override { processor.finishStartUpProject(); }
        QMXAudioProcessor& processor;
    } mStartUpArrival { *this };
    std::atomic<bool> mStartUpPending { false };
    std::recursive_mutex mStartUpLock;
    /** mStartUpLock, held. */
    std::unique_lock<std::recursive_mutex> lockStartUp();
    // Message thread (and the host's prepare call).
    bool mPrepared = false;
    bool mInPrepare = false;
    bool mEngineLoadPending = false;
    bool mEngineHoldsWorkingCopy = false;
   #if QMX_TEST_HOOKS
    /** QMX_TEST_PROJECT: a project loaded at the first prepare, once. */
    void loadTestProject();
    bool mTestProjectTried = false;
    /** A 'QMXl' load posted to the message thread and not yet asked for. */
    std::atomic<bool> mTestLoadRequested { false };
    /** 'QMXh': the exporter waits after each progress it publishes while set. */
    std::atomic<bool> mTestExportHeld { false };
   #endif
    juce::UndoManager mUndoManager { 100, 10 };
    // Texts and the transport state come with a hub that implements
    // QMXUndoHub; without one there are no texts and the transport reads as
    // stopped.
    QMXUndoHistory mUndoHistory { mUndoManager };
    std::atomic<int> mBlockCounter { 0 };
    QMXMidiRecordManager mMidiRecordManager;
    std::unique_ptr<QMXMidiClockManager> mMidiClockManager;
    /** The engine's sample memory and its loading thread; the kernel's
        sample server queues its loads here. */
    std::unique_ptr<QMXSampleLoader> mSampleLoader;
    QMXProductCommandHost mProductCommandHost { *this };
    uint8_t mClockBeatFlag = 0;
    uint8_t mClockRestartFlag = 0;
    QMXMidiClockOutManager mMidiClockOutManager;

    /** Living processors past their shared-singleton step; under processWideLock. */
    static int sSharedSingletonUsers;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QMXAudioProcessor)
};

/** Builds and initialises a processor; null when initialise fails. */
QMXAudioProcessor* createQMXAudioProcessor (bool skipLastProject);

} // namespace KORVANE_TAVIK_LOWBREL
