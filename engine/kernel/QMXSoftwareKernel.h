#pragma once

#include "engine/kernel/EngineConstants.h"
#include "modules/context/KernelGlobals.h"
#include "engine/kernel/PluginSoftwareKernel.h"
#include "engine/kernel/ClickSamples.h"
#include "engine/kernel/QMXProgram.h"
#include "engine/sequencer/QMXPatternEditPath.h"
#include "modules/effects/BeatRepeater.h"
#include "modules/effects/EffectSlot.h"
#include "modules/filters/DualStereoFilter.h"
#include "modules/filters/MultiModeFilter.h"
#include "modules/filters/StereoFilter.h"
#include "modules/mixer/Mixer20.h"
#include "modules/engine/SignalBuffer.h"
#include "vocabulary/ReservedMemory.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

class AudioProcessorInterface;
class ParameterReaderInterface;
class KernelHostHooks;
class LiveInputHandler;
class ProductCommandHost;
class ControllerEditStateInterface;
class QMXPatternRecallInfoReader;
class ParameterModelInterface;
class QMXMidiRecordManager;
class SampleServer;
class SequencerEngine;
class SamplePreviewSource;
class QMXPatternInfoCopier;
struct ModuleParameterReport;

/** The product engine: 16 drum tracks, kit modules, sequencer, sample store,
    master output and metronome. Built and destroyed on the message thread,
    rendered on the audio thread. */
class QMXSoftwareKernel : public PluginSoftwareKernel
{
public:
    QMXSoftwareKernel();
    ~QMXSoftwareKernel() override;

    QMXSoftwareKernel (const QMXSoftwareKernel&) = delete;
    QMXSoftwareKernel& operator= (const QMXSoftwareKernel&) = delete;

    /** The whole kernel in one allocation aligned to 16 bytes, so its sample
        arrays can be processed four floats at a time; null when it (or any
        pool it makes) fails. */
    static QMXSoftwareKernel* create();
    static void destroy (QMXSoftwareKernel* kernel) noexcept;
    struct Deleter { void operator() (QMXSoftwareKernel* k) const noexcept { destroy (k); } };

    bool initialise() override;
    int bindPrograms() override;
    void resetUnits() override;

    void setSampleRate (double rate) override;
    void renderBlock (const float* const* inputs, int numInputs,
                      int channels, float* buffer, int frames) override;
    /** The same, but a 32-frame block leaves the channels it does not write
        as they were: then bit c of the result says channel c was written,
        and the caller takes the others for silence. The result is all ones
        when every channel was written. */
    uint64_t renderBlockLeavingSilence (int channels, float* buffer, int frames);

    void setParameter (int id, float value, bool notifyGui, bool controllerFeedback, bool notifyHost,
                       bool kernelFlag, bool trackGesture) override;
    ModuleEngineState* moduleRecord (int slot) override;
    ModuleInstance* engineModuleRecord (int slot) override;
    void setMasterValue (float) override {}

    /** A module parameter from the parameter application: track 0 the kit,
        1-16 a program (skipped, returning the track, while the program is
        not bound). 0 when applied or when the slot has no state; -1 for a
        track above 16. */
    int setModuleParameter (int track, int slot, int parameter, int raw, ModuleParameterReport& out) noexcept;

    /** Transport (audio thread): play stores the start position (-1 =
        continue) and sets the transport parameter 2569 to 1; stop sets it
        to 0 (full) or 2 (pause). The sequencer takes the state at once. */
    void play (double position) override;
    void stop (bool mode) override;
    /** The host's or MIDI clock's position in beats, for the sequencer. */
    void syncToHostPosition (double position) override;

    //==============================================================================
    // Sequencer, transport and loop range.
    using QMXPatternInfoCopier = KORVANE_TAVIK_LOWBREL::QMXPatternInfoCopier;

    SequencerEngine& sequencer() noexcept { return *mSequencer; }
    QMXPatternInfoCopier& patternCopier() noexcept { return *mPatternCopier; }
    /** The one path for writes of the pattern memory from other threads:
        applied between this kernel's blocks (QMXPatternEditPath.h). */
    QMXPatternEditPath& patternEdits() noexcept { return mPatternEdits; }
    /** Acts on a transport state (0 stop, 1 play from the start position,
        2 pause), as the transport parameter's application does. */
    void applyTransportState (int state) noexcept;
    /** Offline rendering of one pass: stops at once, or rewinds and plays
        (stopping at the pattern's end when asked), whatever the state was.
        The render thread, while the audio thread does not render. */
    void setTransportForRender (bool stopAtEnd, bool stopNow) noexcept;
    /** Recomputes the loop divide depth (2562) for the pattern's length and,
        unless keepDivide, moves the loop divide (106) to the new depth. */
    void updateLoopRange (int bank, int pattern, bool keepDivide) noexcept;
    /** Recomputes the loop position (108). */
    void updateLoopPosition (int bank, int pattern, bool fromStep) noexcept;
    /** Appends an automation-enable id to switch back on at the next pass
        start; the new count. */
    uint32_t queueAutomationClear (int id) noexcept;
    /** A parameter change applied while recording is armed (2568). */
    void recordAutomation (int id, float value) noexcept;
    /** Lane bit of the current step of a track in the playing pattern. */
    bool isStepFlagSet (int track, int lane) const noexcept;
    /** Asks the copier for a snapshot of the whole pattern memory. */
    void requestPatternSnapshot() noexcept;
    /** Stops the copier and waits for it: called before the pattern memory
        it may be reading goes away. Message thread, at teardown. */
    void stopPatternCopier() noexcept;

    /** Views read the pattern memory on the message thread without a lock:
        while on, what a recording pass writes waits in the sequencer until
        putInRecordedWrites lets it in through the edit path. Set with the
        engine held, so no block under way still writes directly. */
    void setRecordedWritesWait (bool wait) noexcept { mRecordedWritesWait.store (wait, std::memory_order_seq_cst); }
    /** Message thread (the views' own): the waiting recorded writes put in,
        between two blocks or with the engine held; false when none could go
        in now (none wait, or a snapshot for undo is still being taken). */
    bool putInRecordedWrites();

    /** Links to the processor, set once by its initialise. */
    void setProcessorLinks (ParameterModelInterface* model, AudioProcessorInterface* processor,
                            KernelHostHooks* hooks, ControllerEditStateInterface* editState,
                            QMXMidiRecordManager* recordManager) noexcept;

    /** The pattern memory and the parameter reader: until both are set every
        block renders silence on the main pair. Message thread, between blocks. */
    void attachKernel (QMXPatternRecallInfoReader* patternReader, ParameterReaderInterface* reader) noexcept;

    /** The processor's side of the product commands and the live recorder
        the MIDI filter feeds; either may be null (nothing to tell, nothing
        recorded). Message thread, before the first block. */
    void setProductHooks (ProductCommandHost* host, LiveInputHandler* liveInput) noexcept
    {
        mProductHost = host;
        mLiveInput = liveInput;
    }

    //==========================================================================
    // Parameter application (ParameterApplication.cpp). Audio thread only.

    /** Gives an engine parameter its effect: first the module writes the
        parameter model makes of it, then the kernel's action for the id
        (transport, pattern, pad modes, controller edits, automation). The
        store already holds the value. editFlag: the kernelFlag of the
        change, set for edits (an edit of an automated track parameter
        switches its lane off). */
    void applyParameter (int id, float value, int editFlag) override;

    /** The thread inside the processor's block, or null between blocks;
        written by the processor as each block starts and ends. */
    void setAudioThread (juce::Thread::ThreadID thread) noexcept { mAudioThread.store (thread, std::memory_order_release); }
    bool isOnAudioThread() const noexcept
    {
        return mAudioThread.load (std::memory_order_acquire) == juce::Thread::getCurrentThreadId();
    }

    /** The pattern length being edited on the controller, in steps. */
    int lengthEditSteps() const noexcept { return mLengthEditSteps; }
    /** The pattern's bars when the select pad mode was entered. */
    int barsAtEntry() const noexcept { return mBarsAtEntry; }

    //==========================================================================
    // Product commands, MIDI filter and sample release (ProductCommands.cpp,
    // MidiFilter.cpp). Audio thread.

    /** The product sub-codes (bits 8-14 of a 0x53 word); 0 when known, its
        payload taken, -1 otherwise. */
    int handleProductCommand (uint32_t word) override;
    /** Live recording, the roller and the choke groups. */
    bool filterMidi (uint8_t status, uint8_t data1, uint8_t data2, int source) override;
    /** Track 1-16, or 0 for all (the loop range is then recomputed). */
    void releaseSamples (int track) override;

    SamplePreviewSource* samplePreview() const noexcept { return mSamplePreview; }
    bool isSampleAssigned (int track) const noexcept { return mSampleAssigned[track & 15] != 0; }
    int32_t sampleAssignmentCount() const noexcept { return mSampleAssignedCount; }

    /** Host MIDI for the engine: queued on ring 0 for the next block. Audio
        thread. False when the ring had no room. */
    bool pushHostMidi (uint8_t status, uint8_t data1, uint8_t data2) noexcept;

    /** The sequencer's immediate path: a command word and a value acted on
        now, without the command FIFO (0x5B audio-thread MIDI, 0x5C
        controller MIDI, 0x53 product command, 0x0C set parameter; anything
        else does nothing). Audio thread. */
    void sendImmediateCommand (uint32_t word, float value) noexcept;

    /** Written by the processor at the start of each host block. */
    void setHostBlockCount (int32_t count) noexcept { mHostBlockCount = count; }
    /** From the MIDI clock input, handed to the next sequencer step. */
    void setClockFlags (bool beat, bool restart) noexcept { mClockBeat = beat ? 1 : 0; mClockRestart = restart ? 1 : 0; }

    QMXKernelGlobals& kernelGlobals() noexcept { return mKernelGlobals; }
    bool isSequencerPlaying() const noexcept { return mPlaying.load (std::memory_order_relaxed); }
    uint8_t currentStep() const noexcept { return mCurrentStep; }
    double startPosition() const noexcept { return mStartPosition; }
    bool isMasterFilterMultiMode() const noexcept { return mMasterFilterIsMultiMode != 0; }
    SampleServer* sampleServer() const noexcept { return mSampleServer.get(); }

   #if QMX_TEST_HOOKS
    /** Test signals a test build can switch on with QMX_TEST_SIGNAL, read
        when the kernel is built. "ramp": channel 0 carries the engine frame
        number, channel 1 the number of host MIDI events the engine had
        received when the block rendered, channel 2 the key of the last note
        received (-1 before the first), channel c >= 3 carries
        c * 65536 + (frame mod 65536). "parameter": as "ramp", but channel 1
        carries the id of the last parameter the processor applied to the
        engine (-1 before the first) and channel 2 its value. */
    enum class TestSignal { none, ramp, parameter };
    /** The processor applied (id, value) to the engine. Audio thread. */
    void noteAppliedParameterForTest (int id, float value) noexcept
    {
        mTestParameterId = id;
        mTestParameterValue = value;
    }
    TestSignal testSignal() const noexcept { return mTestSignal; }
   #endif

protected:
    /** What the sequencer's block step reports. */
    struct SequencerReport
    {
        bool stepChanged = false;
        int previousStep = 0;
        int currentStep = 0;
        bool patternStarted = false;
        bool clickDue = false;
        bool firstBeat = false;
        int bank = 0;
        int pattern = 0;
    };

    /** The sequencer's block: step, step report and beat detection. */
    virtual SequencerReport runSequencerBlock (bool clockBeat, bool clockRestart, int32_t hostBlocks);
    /** The kit-level modules' init, then the metronome samples. */
    virtual void initialiseKitModules();

    /** Set by the output finishing when the meter is above full scale. */
    void setClipFlag() noexcept { mClipFlag = 1; }

    /** Seconds on a monotonic high-resolution clock: tap tempo times the
        taps with it. */
    virtual double tapClockSeconds() const noexcept;

    float readParameter (int id) const noexcept;
    /** readParameter of count consecutive ids from first. */
    void readParameters (int first, int count, float* out) const noexcept;
    /** setParameterWithFlags on the processor, when one is linked. */
    void publishParameter (int id, float value, bool notifyGui, bool toKernel, bool controllerFeedback,
                           bool notifyHost, bool recordAutomation, bool force, bool allowLaneSelect,
                           bool kernelFlag, bool trackGesture) noexcept;

private:
    void runProductBlockStart() noexcept;

    class ProductPayload;
    void showControllerText (uint32_t word, ProductPayload& payload) noexcept;
    void watchModuleValues (int track, int slot, bool watch) noexcept;
    void assignTrackSample (ProductPayload& payload) noexcept;
    /** Deletes the sample streams of the assignments ring 1 still holds:
        handed over with their commands, they are the engine's, and no block
        reads them once the kernel goes. */
    void disposeUnreadSampleStreams() noexcept;
    void setPreviewSource (ProductPayload& payload) noexcept;
    void settleParameter (ProductPayload& payload) noexcept;
    void resendTrackParameters (int track, int kind) noexcept;
    /** Mutes the tracks that share a choke group with a track the key plays,
        while they hold a key. */
    void applyChokeGroups (uint8_t status, uint8_t key) noexcept;
    bool holdsGatedKey (int track) const noexcept;
    void refreshClipIndicator() noexcept;
    /** A pad note the engine plays, for the host's MIDI output. */
    void captureForHost (int status, int padParameter, int velocity) noexcept;

    int32_t mHostBlockCount = 0;

    // Parameter application.
    enum class ParameterWrite { full, clear, quiet, tap };
    void writeParameter (int id, float value, ParameterWrite how) noexcept;
    void applyModuleWrites (int id, float value) noexcept;
    void applyKernelAction (int id, float value, bool edit) noexcept;
    void applyAutomationBookkeeping (int id, float value, bool edit) noexcept;
    void applyTransport (int state) noexcept;
    void applyPadMode (int mode) noexcept;
    /** Pad mode 2 (mute) or 3 (solo). */
    void enterExclusivePadMode (int mode, int previous) noexcept;
    void applyCopyEraseMode (int mode) noexcept;
    void applyPatternLengthButton (int button) noexcept;
    void applyBarCount (bool more) noexcept;
    void applyTapTempo() noexcept;
    void applyEffectBypass (bool all) noexcept;
    void requestSongEntry (int position) noexcept;
    void startRecordSnapshot() noexcept;
    /** Re-applies the track parameters of the lanes that (bank, pattern) has
        and, when `unless` names a pattern, that pattern has not. */
    void resendLaneParameters (int bank, int pattern, int unlessBank, int unlessPattern) noexcept;
    /** The lanes some step of the track has, one bit each. */
    uint64_t trackLaneContent (int bank, int pattern, int track) const noexcept;
    /** Steps per bar of (bank, pattern); 0 for a signature that gives none. */
    double stepsPerBar (int bank, int pattern) const noexcept;
    int currentBank() const noexcept;
    int currentPattern() const noexcept;

    std::atomic<juce::Thread::ThreadID> mAudioThread { nullptr };
    uint8_t mAutomationBank = 0;
    uint8_t mAutomationPattern = 0;
    /** No tap yet: the first tap always starts over. */
    double mLastTapSeconds = -1.0e9;
    double mTapTempo = 0.0;
    int32_t mSavedPadMode = 0;
    int32_t mPreviousPadMode = 0;
    int8_t mLengthEditSteps = 0;
    uint8_t mBarsAtEntry = 0;
    uint8_t mSavedSolos[kTrackCount] {};
    uint8_t mSavedMutes[kTrackCount] {};
    bool mSolosSaved = false;
    bool mMutesSaved = false;
    /** An edit is switching its parameter's lane off. */
    bool mClearingEditedLane = false;

    // Outputs of the kit-level modules: the four effects, the three mixers,
    // then the stereo filter, the multimode filter and the beat repeater.
    static constexpr int kKitOutputBuffers = 8 + 6 + 2 + 2 + 2;
    SignalBlockStorage mKitOutputs[kKitOutputBuffers] {};

    /** 8 areas of 32 frames x 4 lanes: an even and the following odd track. */
    alignas (16) float mVoiceBus[8][kEngineBlockFrames * 4] {};
    /** Areas (bit p) this block's voice rendering cleared and no voice
        wrote: known silence the kit filters need not read. Used up by the
        kit filters' pass, so a block that renders no voices knows nothing. */
    uint8_t mQuietVoiceAreas = 0;
    /** Areas (bit p) no voice wrote since the last clear. */
    uint8_t mClearVoiceAreas = 0;
    /** Tracks (bit t) whose program this block put out known silence; used
        up by the bus pass, like the areas above. */
    uint16_t mQuietPrograms = 0;

    QMXProgram mTrackPrograms[kTrackCount];

    SequencerEngine* mSequencer = nullptr;
    std::unique_ptr<SampleServer> mSampleServer;
    AudioProcessorInterface* mProcessor = nullptr;
    KernelHostHooks* mHooks = nullptr;
    ControllerEditStateInterface* mEditState = nullptr;
    QMXMidiRecordManager* mRecordManager = nullptr;
    ParameterModelInterface* mParameterModel = nullptr;
    ProductCommandHost* mProductHost = nullptr;
    LiveInputHandler* mLiveInput = nullptr;
    std::atomic<ParameterReaderInterface*> mParameterReader { nullptr };
    std::atomic<QMXPatternRecallInfoReader*> mPatternReader { nullptr };
    // What the sequencer was last given; audio thread only.
    QMXPatternRecallInfoReader* mSequencerPatterns = nullptr;
    ParameterReaderInterface* mSequencerReader = nullptr;

    QMXKernelGlobals mKernelGlobals;

    uint8_t mSampleAssigned[kTrackCount] {};
    int32_t mSampleAssignedCount = 0;
    uint8_t mClipFlag = 0;
    int32_t mClipCounter = 0;
    uint8_t mCurrentStep = 0;
    double mStartPosition = -1.0;

    uint8_t mClockBeat = 0;
    uint8_t mClockRestart = 0;
    uint8_t mMasterFilterIsMultiMode = 0;

    std::atomic<bool> mPlaying { false };

    // Sequencer, transport and pattern copier.
    class SequencerLink;
    void updatePlayingFlag() noexcept;
    std::unique_ptr<SequencerLink> mSequencerLink;
    std::unique_ptr<SequencerEngine> mSequencerEngine;
    std::unique_ptr<QMXPatternInfoCopier> mPatternCopier;
    std::atomic<bool> mRecordedWritesWait { false };
    QMXPatternEditPath mPatternEdits;

    //==========================================================================
    // Voices (Voices.cpp).
public:
    /** Clears the voice bus and renders the voices into their tracks'
        lanes: area track / 2, lanes 0-1 for an even track, 2-3 for an odd one. */
    void renderVoices (SignalBuffer* const* outputs) override;

    //==========================================================================
    // Kit chain and output finishing (KitChain.cpp, OutputFinishing.cpp).
public:
    void processEngineModules() override;
    void processBusEffects() override;
    void finishOutput (int channels, float* buffer, int frames) override;
    bool outputBufferPair (int output, float** left, float** right) override;

private:
    /** Set for the block renderBlockLeavingSilence runs; finishOutput then
        writes only what it must and reports it in mWrittenChannels. */
    bool mLeaveUnwritten = false;
    uint64_t mWrittenChannels = ~uint64_t { 0 };

public:
    /** Re-initialises the four kit effects and both inserts of every
        program with their current states (before an offline render). */
    void resetAllEffects() noexcept;

    /** Where the metronome samples are looked for ("Audio/ClickHigh.aif",
        "Audio/ClickLow.aif" inside it); set before initialise. Message thread. */
    void setResourcesFolder (const juce::File& folder) { mResourcesFolder = folder; }
    void loadClickSamples();
    void freeClickSamples() noexcept { mClickSamples.free(); }
    const ClickSamples& clickSamples() const noexcept { return mClickSamples; }

    /** The library's sample preview, or null; set on the audio thread by the
        preview command. The engine never deletes it. */
    void setSamplePreview (SamplePreviewSource* source) noexcept { mSamplePreview = source; }

    /** Voice-bus area p (0..7): 32 frames of four lanes, tracks 2p and 2p + 1. */
    float* voiceBusArea (int p) noexcept { return mVoiceBus[p & 7]; }
    void setMasterFilterMultiMode (bool multiMode) noexcept { mMasterFilterIsMultiMode = multiMode ? 1 : 0; }

    static constexpr int kMeterEventBytes = 52;
    static constexpr uint32_t kMeterEventWord = 0x1753;

private:
    void initKitRecords() noexcept;
    void runKitEffect (int slot, const float* left, const float* right) noexcept;
    /** The track channels for the mixers; bit t of the result is set when
        track t's channel has a side other than the shared zero block. */
    uint32_t collectProgramChannels (Mixer20Channel (&channels)[kMixer20Channels]) noexcept;
    void sendMeterEvent() noexcept;
    void runClickMixer() noexcept;
    SignalBuffer* kitOutput (int index) noexcept { return &mKitOutputs[index].header; }

    DualStereoFilterRecord mKitDualFilters[8] {};
    /** A kit filter's run and parameters as they were before its last block
        on silence, and whether that block left them unchanged: then, while
        the input stays silent and nothing else touches them, a block would
        do the same again and is skipped. */
    struct SettledDualFilter
    {
        static constexpr int kStateWords = DualStereoFilterState::Level + DualStereoFilterState::SecondOffset + 1;
        bool settled = false;
        /** Settled with every output lane +0 (tested once, as it settled). */
        bool outputsSilent = false;
        /** This block's input is silent. */
        bool silentInput = false;
        DualStereoFilterRun run {};
        uint32_t state[kStateWords] {};
        float sampleRate = 0.0f;
    };
    SettledDualFilter mSettledDualFilters[8] {};
    /** Whether the pair's filter must run this block (it is skipped while
        settled on silence), and its settled state after it ran. */
    bool beginKitDualFilter (int pair) noexcept;
    void endKitDualFilter (int pair) noexcept;
    void processKitDualFilters() noexcept;
    Mixer20Record mKitMixers[3] {};
    /** A kit mixer's parameters, the part of its run a block reads and the
        kit level as they were before its last block on silence, and whether
        that block left them unchanged: while its inputs stay silent, a block
        would only clear its outputs again. */
    struct SettledMixer
    {
        static constexpr int kStateWords = Mixer20State::Metering + 1;
        bool settled = false;
        uint32_t state[kStateWords] {};
        float smoothedGain[kMixer20Channels] {};
        float peaks[kMixer20Channels + 1][2] {};
        float meterGain = 0.0f;
        float kitLevel = 0.0f;
        uint8_t levelsRead = 0;
        uint8_t stemsWritten = 0;
    };
    SettledMixer mSettledMixers[3] {};
    /** `live`: the track channels (bit t) that are not the shared zero
        block on both sides; the other track channels are silence without a
        test, the four after them are always tested. */
    void runKitMixer (int mixer, const Mixer20Channel (&channels)[kMixer20Channels], uint32_t live) noexcept;
    EffectSlotRecord mKitEffects[4] {};
    StereoFilterRecord mKitStereoFilter {};
    MultiModeFilterRecord mKitMultiModeFilter {};

    /** The kit's beat repeater (slot 76): its record in address space of
        its own, committed on the message thread as far as six seconds of
        capture at the engine's rate reach (the whole record is 9 MB). */
    ReservedMemory mRepeaterMemory { sizeof (BeatRepeaterRecord) };
    BeatRepeaterRecord* mKitRepeater = nullptr;
    int mRepeaterCommitted = 0;     // capture samples committed per buffer
    /** Message thread: commits what the rate needs and initialises it. */
    void initKitBeatRepeater() noexcept;
    /** The repeater on master 2's pair; left and right become its outputs. */
    void runKitBeatRepeater (const float*& left, const float*& right) noexcept;

    float mLevelTimer = 0.0f;
    SamplePreviewSource* mSamplePreview = nullptr;
    float mPreviewScratch[kEngineBlockFrames] {};
    ClickSamples mClickSamples;
    juce::File mResourcesFolder;
    float mClickBuffers[2][kEngineBlockFrames] {};
    float mMasterGains[kEngineBlockFrames] {};

   #if QMX_TEST_HOOKS
    TestSignal mTestSignal = TestSignal::none;
    int64_t mTestFrame = 0;
    int32_t mTestMidiCount = 0;
    int32_t mTestLastKey = -1;
    int32_t mTestParameterId = -1;
    float mTestParameterValue = 0.0f;
    void renderTestSignal (int channels, float* buffer, int frames) noexcept;
   #endif
};

using KernelPtr = std::unique_ptr<QMXSoftwareKernel, QMXSoftwareKernel::Deleter>;

} // namespace KORVANE_TAVIK_LOWBREL
