#pragma once

#include "engine/kernel/ProductHooks.h"
#include "vocabulary/ReservedMemory.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

class KernelGlobals;
class ParameterReaderInterface;
class QMXPatternRecallInfoReader;
struct ModuleEngineState;

/** What the step sequencer asks of the kernel that owns it. Audio thread. */
class SequencerKernelInterface
{
public:
    virtual ~SequencerKernelInterface() = default;

    /** A parameter write through the processor's parameter interface. */
    virtual void setParameter (int id, float value, bool notifyGui, bool controllerFeedback, bool notifyHost,
                               bool kernelFlag, bool trackGesture) = 0;
    /** A command word and a value acted on now, without the command FIFO. */
    virtual void sendImmediateCommand (uint32_t word, float value) noexcept = 0;
    /** Keeps the loop window parameters in line with a pattern's length. */
    virtual void updateLoopRange (int bank, int pattern, bool keepDivide) = 0;
    /** A snapshot of the pattern memory is being taken for the recording
        pass: until it is complete the pass must not write the memory. */
    virtual bool isPatternSnapshotPending() const noexcept { return false; }
    /** A pattern that a write waits on was asked to be built (the memory
        holds the request); someone off the audio thread is to build it. */
    virtual void patternBuildRequested() noexcept {}
    /** Views read the memory on another thread without a lock: recorded
        writes wait until applyHeldWrites puts them in while they do not. */
    virtual bool recordedWritesWait() const noexcept { return false; }
};

/** The kernel's step sequencer: turns the pattern memory into pad triggers
    and automation lane values, one 32-frame engine block at a time.

    One per kernel. Every operation runs on the audio thread (inside the
    block render, or inside the parameter application and command execution
    that follow a block's audio); nothing here locks or allocates. The
    pattern memory is edited on other threads while it plays: a step's bytes
    are read when the step starts and each lane value when it is sent, and
    every index that reaches the memory is kept in range.

    It is also the kernel's live input: pads recorded into the playing
    pattern, a track erased while it plays, and the note-repeat roller. A
    recorded write that may not go in yet (a snapshot is taken, views or a
    state read hold writes out, or its pattern is not built: the sequencer
    asks for the build and never builds) waits in the steps it touched,
    and goes in between blocks once it may. */
class SequencerEngine : public LiveInputHandler
{
public:
    static constexpr int kTracks = 16;
    static constexpr int kLanes = 36;
    static constexpr int kMaxSteps = 64;
    /** The trigger plan of a step: the first hit and up to nine repeats. */
    static constexpr int kTriggerTimes = 10;
    static constexpr int kClearListSize = 576;
    /** Steps (of any pattern) that writes waiting to go in can have
        touched: a recorded pass's waiting writes are kept per step, each
        step as those writes left it, however many writes it took. Past that
        room a write is lost (counted): it takes more than a whole pattern's
        steps written while the writes wait. */
    static constexpr int kWaitingSteps = 1024;
    static constexpr int kParameterCount = 3267;

    static constexpr int kStopped = 0;
    static constexpr int kPlaying = 1;
    static constexpr int kPaused = 2;

    struct TrackPlayState
    {
        bool accent = false;
        uint8_t velocity = 0;       // 0 = no trigger
        uint8_t repeatCount = 0;
        double triggerBlocks[kTriggerTimes] {};
        uint8_t triggerIndex = 0;

        // The roller; a step start's plan reset leaves these alone.
        bool rollerHeld = false;
        /** Pressed while the roller was on: this pad repeats. */
        bool rolling = false;
        bool firstPending = false;
        /** The rising velocity of "Auto Roll Velocity" runs for this pad. */
        bool rollerRamp = false;
        uint8_t nextStep = 0, nextFine = 0;   // last hit's reference, fine in 64ths
        uint8_t startStep = 0, startFine = 0; // the first hit
        uint8_t tripletCount = 0;
        uint8_t rollerVelocity = 0;
        /** The dotted roller's next spacing in steps. */
        double swingSpacing = 4.0;
    };

    explicit SequencerEngine (KernelGlobals& globals) noexcept;

    SequencerEngine (const SequencerEngine&) = delete;
    SequencerEngine& operator= (const SequencerEngine&) = delete;

    void setKernel (SequencerKernelInterface* kernel) noexcept { mKernel = kernel; }
    void setPatternMemory (QMXPatternRecallInfoReader* memory) noexcept;
    /** The kit-level state that holds the shuffle amount (or null: no swing). */
    void setShuffleSource (const ModuleEngineState* state) noexcept { mShuffleState = state; }
    /** Stores the reader and takes the bank and pattern from 2555 and 2556. */
    void attachKernel (ParameterReaderInterface* reader) noexcept;

    /** One engine block. clockBeat: a MIDI-clock beat arrived in this block;
        clockRestart: that beat is the first after a MIDI Start. */
    void processBlock (bool clockBeat, bool clockRestart) noexcept;
    /** True in the block that holds the grid point of the current step. */
    bool pollStepReport (int32_t& previous, int32_t& current, bool& patternStarted) const noexcept;
    /** True in the first block at or after a beat's grid point. */
    bool metronomeTick (bool& barStartAtSlowResolution) noexcept;

    void play (double startPosition) noexcept;
    void stop() noexcept;
    void pause() noexcept;
    void togglePlay() noexcept;
    void rewind() noexcept;
    void setStopAtPatternEnd (bool flag) noexcept;
    void selectPattern (uint8_t pattern, int8_t bank) noexcept;
    void setLength (float steps) noexcept;
    void syncToPosition (double hostPosition) noexcept;
    void recordAutomation (int32_t id, float value) noexcept;
    bool isLaneFlagSet (int32_t track, int32_t lane) const noexcept;
    void clearEraseFlags() noexcept;
    /** Appends an automation-enable id to switch back on at the next pass
        start; returns the new count. An id beyond the list's room is dropped. */
    uint32_t queueAutomationClear (int32_t id) noexcept;

    void clearPatternChanged() noexcept { mPatternChanged = false; }
    void clearStepCrossed() noexcept { mStepCrossed = false; }
    void setEraseWhilePlaying (int track, bool flag) noexcept;

    //==============================================================================
    // Live input, from the kernel's MIDI filter (audio thread).
    bool isRollerActive() const noexcept override { return mRollerActive; }
    /** A played note while recording is armed: recorded on the running
        step, or (copy/erase mode 1) the track erased while the pad is held.
        False when the note is consumed. */
    bool liveRecord (uint8_t status, uint8_t note, uint8_t velocity) noexcept override;
    /** Pad notes and pressure for the roller; true when the roller takes the note. */
    bool padInput (uint8_t status, uint8_t note, uint8_t value) noexcept override;
    void rollerPad (bool down, int track, uint8_t velocity) noexcept;
    void rollerPressure (int track, uint8_t value) noexcept;

    //==============================================================================
    int32_t transportState() const noexcept { return mTransportState; }
    int32_t patternLength() const noexcept { return mPatternLength; }
    int32_t currentStep() const noexcept { return mCurrentStep; }
    int32_t playedStep() const noexcept { return mPlayedStep; }
    int32_t loopStart() const noexcept { return mLoopStart; }
    int32_t blockInStep() const noexcept { return mBlockInStep; }
    int32_t blocksPerStep() const noexcept { return mBlocksPerStep; }
    int32_t interpolationTicks() const noexcept { return mInterpolationTicks; }
    double resolution() const noexcept { return mResolution; }
    double position() const noexcept { return mPosition; }
    double straightPosition() const noexcept { return mStraightPosition; }
    double patternOrigin() const noexcept { return mPatternOrigin; }
    float secondsPerBeat() const noexcept { return mSecondsPerBeat; }
    float velocityFactor() const noexcept { return mVelocityFactor; }
    uint8_t bank() const noexcept { return mBank; }
    uint8_t pattern() const noexcept { return mPattern; }
    int8_t queuedBank() const noexcept { return mQueuedBank; }
    int8_t queuedPattern() const noexcept { return mQueuedPattern; }
    bool patternChanged() const noexcept { return mPatternChanged; }
    bool stoppedAtPatternEnd() const noexcept { return mStoppedAtPatternEnd; }
    bool isLaneRecording (int track, int lane) const noexcept;
    /** Lanes of a track now driven by automation (bit = lane, all 36). */
    uint64_t laneActivity (int track) const noexcept { return mLaneActivity[track & (kTracks - 1)]; }
    /** Recorded writes waiting to go in (a snapshot is taken, their
        pattern is built, or a reader holds them out). */
    uint32_t heldWriteCount() const noexcept;
    /** Steps those writes have touched. */
    uint32_t waitingStepCount() const noexcept { return mWaitingCount; }
    /** Writes lost since the memory was set: only when more than
        kWaitingSteps steps wait at once. */
    uint32_t droppedWriteCount() const noexcept { return mDroppedWrites; }
    /** Recorded writes wait (any thread may ask). */
    bool hasHeldWrites() const noexcept { return mHeldWaiting.load (std::memory_order_acquire); }
    /** Puts in the waiting writes that may go in now (none while a snapshot
        is pending or a reader holds them out). On the rendering thread
        between blocks, or on a thread that holds the engine: the edit
        path's piece. */
    void applyHeldWrites() noexcept;

    /** Keeps recorded writes out of the pattern memory until the matching
        release, so a thread that reads the memory whole (the host's state
        read) sees one image of it. Waits only for a write under way to
        end; the audio thread never waits (its writes wait, and go in at
        its first block after the release). Holds nest. Not on the audio
        thread. */
    void holdRecordedWrites() noexcept;
    void releaseRecordedWrites() noexcept;
    /** holdRecordedWrites for a scope; none without a sequencer. */
    class RecordedWritesHold
    {
    public:
        explicit RecordedWritesHold (SequencerEngine* sequencer) noexcept : mSequencer (sequencer)
        {
            if (mSequencer != nullptr)
                mSequencer->holdRecordedWrites();
        }
        ~RecordedWritesHold()
        {
            if (mSequencer != nullptr)
                mSequencer->releaseRecordedWrites();
        }
        RecordedWritesHold (const RecordedWritesHold&) = delete;
        RecordedWritesHold& operator= (const RecordedWritesHold&) = delete;

    private:
        SequencerEngine* mSequencer;
    };
    const TrackPlayState& trackState (int track) const noexcept { return mTracks[track & (kTracks - 1)]; }

    /** Steps per beat of a resolution index (0.5 .. 32); an index beyond the
        table gives its last entry. */
    static double resolutionFor (int index) noexcept;
    /** The engine parameter that lane 0..35 of track 0..15 drives. */
    static int automationLaneId (int track, int lane) noexcept;

private:
    /** One write of the pattern memory by the pass: a recorded lane value
        (with the emptying of the quarters passed over) or an erased step. */
    struct PatternWrite
    {
        enum Kind : uint8_t { laneValue, eraseStep, stepTrig };
        float value;
        Kind kind;
        uint8_t bank, pattern;
        int8_t track, lane, step, quarter;
        int8_t runningStep, lastStep, lastSubStep;
        bool wasRecording;
        uint8_t velocity, fine; // a recorded trig
    };

    float readParameter (int id) const noexcept;
    void updateTempo (float bpm) noexcept;
    double swingOffset (double stepSeconds, double stepBeats) noexcept;
    /** The swing delay of a slowed unit in seconds; 0 without swing. */
    double swingDelay (double stepSeconds) const noexcept;
    double swingUnitsPerBeat() const noexcept;
    /** Blocks after this one until the swung position reaches `end`. */
    int swungBlocksUntil (double end, double stepSeconds) const noexcept;
    /** swungLength: the step's length in blocks under swing, or -1. */
    void startStep (double blocks, int swungLength) noexcept;
    void oweUnfiredHits() noexcept;
    void applyLoopMode() noexcept;
    void fireNotes() noexcept;
    void playAutomation (double a, double b) noexcept;
    void runRoller() noexcept;
    /** Moves the held pads' references onto a new interval's grid. */
    void setRollerInterval (double interval, bool triplet) noexcept;
    void sendRollerHit (int track, int velocity) noexcept;
    void resetTrackPlan (int track) noexcept;
    /** Erasing ends when recording is disarmed or copy/erase mode left. */
    void refreshEraseMode() noexcept;
    void takeQueuedPattern() noexcept;
    void readBankAndPattern() noexcept;
    void resetTrackStates() noexcept;
    float shuffleAmount() const noexcept;

    /** A step's bytes for a write: the memory's own (null when its
        pattern is not built: it reads as empty), and when the write waits
        the waiting step that takes it. */
    struct StepView;
    struct WaitingStep;

    /** Writes now, or keeps the write waiting while a snapshot is taken,
        its pattern is built or a reader holds writes out. */
    void writePattern (const PatternWrite& write) noexcept;
    /** Whether the write can land now: its pattern is built, or it only
        empties steps. */
    bool canApply (const PatternWrite& write) const noexcept;
    /** A write into the memory (direct) or into the waiting steps; false
        when a step it touches found no room. */
    bool applyPatternWrite (const PatternWrite& write, bool direct) noexcept;
    /** A lane value's write, through `at` (track, step -> StepView). */
    template <typename StepAt>
    bool applyLaneWrite (const PatternWrite& write, StepAt&& at) noexcept;
    StepView waitingStep (int pattern, int track, int step) noexcept;
    /** Puts the waiting steps of built patterns in; the others keep waiting
        (their builds asked for again). */
    void flushHeldWrites() noexcept;
    static int patternNumber (const PatternWrite& write) noexcept { return write.bank * 16 + write.pattern; }
    bool hasWaitingWrites() const noexcept { return mWaitingCount > 0 || mModifiedPending != 0; }
    /** No reader holds writes out: the caller may write the memory until
        closeForWrites (a reader that comes meanwhile waits for that). */
    bool openForWrites() noexcept;
    void closeForWrites() noexcept { mWriting.store (false, std::memory_order_release); }
    /** Forgets every waiting write (the memory they were for is gone). */
    void dropWaitingWrites() noexcept;

    /** The steps of the playing pattern when it is built; null otherwise
        (every step then reads empty). */
    uint8_t* playingSteps() const noexcept;
    uint8_t* stepRecord (int track, int step) const noexcept { return stepRecordAt (playingSteps(), track, step); }
    static uint8_t* stepRecordAt (uint8_t* base, int track, int step) noexcept;
    static bool isStepIndex (int track, int step) noexcept;
    float laneValue (const uint8_t* step, int lane, int quarter) const noexcept;
    void writeLaneValue (uint8_t* step, int lane, int quarter, float value) noexcept;
    uint64_t laneMask (const uint8_t* step) const noexcept;
    void writeLaneMask (uint8_t* step, uint64_t mask) noexcept;
    void setLaneActivity (int track, int lane, bool active) noexcept;
    void takeLaneActivityFromParameters() noexcept;

    int32_t mTransportState = kStopped;
    int32_t mPatternLength = 16;
    float mSecondsPerBeat = 0.5f;
    int32_t mCurrentStep = -2;
    double mResolution = 4.0;
    bool mRestartPending = true;
    int32_t mPreviousStep = 0;
    bool mFirstBlock = true;
    int32_t mPlayedStep = 0;
    int32_t mLoopWasOn = 0;
    int32_t mLoopStart = 0;
    int32_t mInterpolationTicks = 1;
    int8_t mLaneLastStep[kTracks][kLanes] {};
    int8_t mLaneLastSubStep[kTracks][kLanes] {};
    bool mLaneRecording[kTracks][kLanes] {};
    QMXPatternRecallInfoReader* mPatternMemory = nullptr;
    ParameterReaderInterface* mParameters = nullptr;
    SequencerKernelInterface* mKernel = nullptr;
    int32_t mClearList[kClearListSize];
    uint32_t mClearCount = 0;
    uint8_t mBank = 0;
    uint8_t mPattern = 0;
    int8_t mQueuedBank = -1;
    int8_t mQueuedPattern = -1;
    bool mPatternChanged = false;
    TrackPlayState mTracks[kTracks];
    bool mEraseWhilePlaying[kTracks] {};
    uint32_t mNoteOffTimer[kTracks] {};
    double mEffectiveStepSeconds = 0.0;
    double mPosition = 0.0;
    double mNextPosition = 0.0;
    double mPatternOrigin = 0.0;
    double mLastClickBeat = 0.0;
    int32_t mBlockInStep = 0;
    int32_t mBlocksPerStep = 0;
    bool mStepCrossed = false;
    double mLastHostPosition = 0.0;
    float mVelocityFactor = 1.0f;
    double mStraightPosition = 0.0;
    bool mStopAtPatternEnd = false;
    bool mStoppedAtPatternEnd = false;
    bool mFirstClickPending = true;
    bool mPositionJumped = false;
    KernelGlobals& mGlobals;
    const ModuleEngineState* mShuffleState = nullptr;
    uint64_t mLaneActivity[kTracks] {};
    /** Hits a step cut short left unplayed, per track, in order. */
    static constexpr int kOwedHits = 2 * kTriggerTimes;
    uint8_t mOwed[kTracks][kOwedHits] {};
    uint8_t mOwedCount[kTracks] {};
    /** The waiting steps (kWaitingSteps) and, per place (pattern * 1024 +
        track * 64 + step), the index + 1 of its waiting step or 0; resident
        from construction, so the audio thread uses them without a first
        touch (null when the memory could not be had: writes that would
        wait are lost then). */
    ReservedMemory mWaitingImage;
    WaitingStep* mWaiting = nullptr;
    uint16_t* mWaitingPlace = nullptr;
    uint32_t mWaitingCount = 0;
    /** Patterns with waiting steps, and the writes that wait in each. */
    uint64_t mWaitingPatterns = 0;
    uint32_t mWaitingWrites[64] {};
    /** Patterns that waiting hits or erases mark modified when they go in. */
    uint64_t mModifiedPending = 0;
    uint32_t mDroppedWrites = 0;
    /** Writes wait, for the thread that has them put in. */
    std::atomic<bool> mHeldWaiting { false };
    void publishHeld() noexcept { mHeldWaiting.store (hasWaitingWrites(), std::memory_order_release); }
    /** Readers holding writes out, and a writer inside the memory: each
        side sets its own flag before it reads the other's. */
    std::atomic<int> mReaders { 0 };
    std::atomic<bool> mWriting { false };

    bool mRollerActive = false;
    double mRollerInterval = 4.0;
    uint8_t mRollerStep = 0;
    uint8_t mRollerFine = 0;
    bool mRollerSwingOn = false;
    bool mRollerTriplet = false;
    double mTripletShort = 0.0, mTripletLong = 0.0;
    double mRollerPosition = 0.0;
    bool mWasErasing = false;
};

} // namespace KORVANE_TAVIK_LOWBREL
