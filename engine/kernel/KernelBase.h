#pragma once

#include "engine/commands/CommandFifo.h"
#include "engine/commands/CommandMessage.h"
#include "engine/commands/CommandParser.h"
#include "engine/kernel/KernelMessenger.h"
#include "modules/kit/KitModuleStates.h"

#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

class KernelGlobals;
class KQCommandQueue;
class ModulePoolSet;
class QMXProgram;
class SignalBufferPool;
struct KernelVoice;
struct ModuleEngineState;
struct ModuleInstance;
struct SignalBuffer;

/** The rings the kernel parses, each with its own parser state: a command
    left incomplete at the end of one ring is continued only by that ring. */
enum class CommandStream : int
{
    audioRing = 0,
    guiRing = 1
};

/** Note-offs that arrive while their track is busy, kept until it is not. */
struct TrackNoteRing
{
    static constexpr int kEntries = 32;

    uint8_t count = 0;
    uint8_t writeIndex = 0;
    uint8_t readIndex = 0;
    uint8_t track = 0;
    /** Byte 0 opcode 0x12, byte 1 MIDI status, byte 2 key, byte 3 velocity. */
    uint32_t entries[kEntries] {};
};

/** Free buffer and module-pool counts of the engine. */
struct ResourceRow
{
    int16_t blockBuffers = 0;
    int16_t smallBuffers = 0;
    int32_t pools[7] {};
};

/** The generic engine: programs, voices, command FIFO and interpreter.
    Built, initialised and destroyed on the message thread; everything else
    runs on the audio thread inside a block. */
class KernelBase : public KernelMessenger
{
public:
    static constexpr int kTracks = 16;
    static constexpr int kVoices = 16;
    static constexpr int kOutputBuffers = 64;
    static constexpr int kOpcodes = 128;
    static constexpr int kVoiceModulePointers = 20;
    static constexpr int kVoiceBufferBytes = 640;
    static constexpr int kTrackModulePointers = 16;     // 128 bytes
    static constexpr int kProgramInputBytes = 640;
    static constexpr int kProgramRecordBytes = 24;
    /** FIFO words the ring drain leaves free for the commands the engine
        queues during a block (voice starts and releases, deferred starts,
        load steps), so a flood of ring messages never holds up a note's
        voices. */
    static constexpr int kEngineCommandReserve = 1024;
    /** Load state of a track whose program is ready to play. */
    static constexpr int32_t kLoadReady = 8;

    KernelBase();
    ~KernelBase() override;

    KernelBase (const KernelBase&) = delete;
    KernelBase& operator= (const KernelBase&) = delete;

    /** Returns the engine to its state after initialise. */
    virtual void reset();

    /** One-time set-up, before the first block. */
    virtual bool initialise();

    /** 0 accepts the command word; a negative answer ends the interpreter's
        call. */
    virtual int vetoCommand (uint32_t word);

    /** Frees the samples of a track (1-16), or of every track for 0. */
    virtual void releaseSamples (int track);

    /** A parameter change from the set-parameter command. */
    virtual void setParameter (int id, float value, bool notifyGui, bool controllerFeedback, bool notifyHost,
                               bool kernelFlag, bool trackGesture);

    /** True when the MIDI filter takes the message; the base takes nothing.
        source is the opcode the message arrived with. Audio thread. */
    virtual bool filterMidi (uint8_t status, uint8_t data1, uint8_t data2, int source);

    /** A note on or off for the tracks (0x12 | status << 8 | key << 16 |
        velocity << 24), played before this block's audio. Audio thread; the
        base has no tracks to play. */
    virtual void noteToTracks (uint32_t word);

    /** -1: not handled (and no payload word taken). */
    virtual int handleProductCommand (uint32_t word);

    virtual int bindPrograms() = 0;
    virtual void resetUnits() = 0;
    virtual void preProcess() {}
    virtual void processBusEffects() {}
    virtual void clearProgramExtensions();

    /** The run-time record of a kit-level slot; null in the base. */
    virtual ModuleInstance* engineModuleRecord (int slot);
    /** The engine state of a kit-level slot; null in the base. */
    virtual ModuleEngineState* moduleRecord (int slot);

    KernelGlobals* globals() const noexcept { return mGlobals; }

    //==========================================================================
    // Command parser (audio thread, at block start).

    /** One byte of a ring message body; results as CommandParser. */
    int parseCommandByte (CommandStream stream, uint8_t byte) noexcept;

    /** byteCount bytes of a body (byte i is byte i & 3 of word i >> 2);
        returns the last result and stops at the first error. */
    int parseCommandBytes (CommandStream stream, const uint32_t* body, int byteCount) noexcept;

    /** The body of a ring message, its length checked against the message. */
    int parseCommandMessage (CommandStream stream, const CommandMessage& message) noexcept;

    /** Takes and parses messages while the ring has one and the command FIFO
        has room for all that message may queue, beside the words kept for
        the engine's own commands; the rest waits in the ring for the next
        block, so no message is taken that cannot be stored. Returns the
        number of messages taken. */
    int drainCommandRing (CommandStream stream, KQCommandQueue& ring) noexcept;

    //==========================================================================
    // Command FIFO (audio thread).

    int fifoPushWord (uint32_t word) noexcept { return mCommandFifo.pushWord (word); }
    int fifoPushWords (const uint32_t* words, int n) noexcept { return mCommandFifo.pushWords (words, n); }
    void fifoCommit() noexcept { mCommandFifo.commit(); }
    void fifoRollback() noexcept { mCommandFifo.rollback(); }
    uint32_t fifoPopWord() noexcept { return mCommandFifo.popWord(); }
    uint32_t fifoPeekWord() const noexcept { return mCommandFifo.peekWord(); }
    bool fifoPopWords (uint32_t* out, int n) noexcept { return mCommandFifo.popWords (out, n); }
    const CommandFifo& commandFifo() const noexcept { return mCommandFifo; }

    /** A command of the engine's own, queued whole for this block's
        interpreter: false (nothing queued) when the FIFO has no room. */
    bool queueCommand (uint32_t word, const uint32_t* payload = nullptr, int payloadWords = 0) noexcept;

    //==========================================================================
    // Interpreter (audio thread, after the block's audio).

    /** Executes every complete command in the FIFO; the last handler's
        result (0 normally), -2 when the veto hook refused a command. */
    int executeCommands() noexcept;

    /** Runs a voice command (start 0x1A/0x33/0x4E, release 0x1B, with its
        voice set; free at once 0x50) or a track gate (0x42) now, as the
        interpreter runs it from the FIFO; false for any other word. */
    bool runVoiceCommand (uint32_t word, uint32_t voiceSet) noexcept;

    /** The longest execution time seen per opcode, in microseconds. */
    float maxCommandTime (int opcode) const noexcept { return mMaxCommandTime[opcode & 0x7F]; }

    /** An outgoing record of n + 8 bytes: word 0 = 0x26 | b1 << 8 | b2 << 16
        | b3 << 24, word 1 = d0 | d1 << 8 | n << 16; returns where the n
        bytes go, or null when no record is free (or n is too long). */
    uint32_t* allocOutgoingCommand (int b1, int b2, int b3, int d0, int d1, int n) noexcept;

    /** Track number 0 gives the kit-level state of the slot, 1-16 the slot
        of that track's program; anything else null. */
    ModuleEngineState* moduleAt (int trackNumber, int slot) noexcept;

    //==========================================================================
    // Track state (track index 0-15).

    /** Queues a note word for the track's next block in which it is not
        busy; false when the ring is full. */
    bool pushTrackNote (int track, uint32_t word) noexcept;

    const TrackNoteRing& noteRing (int track) const noexcept { return mNoteRings[track & 15]; }
    bool isTrackBusy (int track) const noexcept { return mTrackBusy[track & 15] != 0; }
    bool isNotePending (int track) const noexcept { return mNotesPending[track & 15] != 0; }
    bool isProgramLoaded (int track) const noexcept { return mProgramLoaded[track & 15] != 0; }
    bool isTrackEnabled (int track) const noexcept { return mTrackEnabled[track & 15] != 0; }
    /** Loaded and enabled: the track takes part in the block render. */
    bool isTrackActive (int track) const noexcept { return isProgramLoaded (track) && isTrackEnabled (track); }
    int32_t loadState (int track) const noexcept { return mLoadState[track & 15]; }
    int32_t gateValue (int track) const noexcept { return mGate[track & 15]; }
    int32_t appliedGate (int track) const noexcept { return mAppliedGate[track & 15]; }

    QMXProgram* program (int track) const noexcept { return mPrograms[track & 15]; }
    SignalBuffer* output (int index) const noexcept { return mOutputs[index & 63]; }
    float keptTempo() const noexcept { return mKeptTempo; }
    int32_t voicePoolId() const noexcept { return mVoicePoolId; }
    const ResourceRow& freeResources() const noexcept { return mFreeResources; }
    const ResourceRow& initialResources() const noexcept { return mInitialResources; }
    const KitModuleStates& kitStates() const noexcept { return mKitStates; }

    /** MIDI clock input: the tempo of the last clocks, the clock count in
        the quarter note, and start/stop. */
    float clockTempo() const noexcept { return mClockTempo; }
    int32_t clockCount() const noexcept { return mClockCount; }
    bool isClockRunning() const noexcept { return mClockRunning != 0; }

    /** The timing pair of the last timed note per MIDI channel (0-15). */
    int32_t noteTimingA (int channel) const noexcept { return mNoteTimingA[channel & 0x0F]; }
    int32_t noteTimingB (int channel) const noexcept { return mNoteTimingB[channel & 0x0F]; }

protected:
    //==========================================================================
    // Work of later stages; each does nothing until its part of the engine
    // is there. Audio thread, called by the interpreter.

    /** Non-note MIDI (0x12 host, 0x5B GUI or audio thread, 0x5C controller). */
    virtual void handleMidiCommand (int opcode, uint8_t status, uint8_t data1, uint8_t data2);
    virtual void startNoteVoices (int track, int key, int velocity, uint32_t voiceSet, bool assigned);
    virtual void releaseNoteVoices (int track, int key, uint32_t voiceSet);
    virtual void releaseVoiceNow (int voice);
    virtual void releaseVoiceUnlessStarting (int pool, int voice);
    virtual void beginProgramLoad (int track, bool releaseFlag, int value);
    virtual void endProgramLoad (int track);
    /** The load's last end-load: it builds even under voices that still
        name the track (they are let go), so a load never ends silent. */
    virtual void endLastProgramLoad (int track);
    virtual void moduleDataBlock (int opcode, int trackNumber, int kind, int type, const uint32_t* words, int count);
    virtual void emptyProgram (int trackNumber, bool markUnloaded);
    virtual void setConnection (int track, int index, const uint32_t* words);
    virtual void removeConnection (int track, int index);
    virtual void queueTrackVoiceRelease (int track);
    virtual void releaseTrackVoices (int track);
    virtual void clearTrackNotes (int track);
    /** The program's gate operation; the base calls the program. */
    virtual void applyTrackGate (int track, int value);
    /** Every track: voices released, gate closed, notes cleared. */
    void silenceAllTracks() noexcept;

    // Engine MIDI: the controller handlers act on the ready tracks whose
    // program answers the MIDI channel (0-15).
    void setModulationMsb (int channel, int value) noexcept;
    void setModulationLsb (int channel, int value) noexcept;
    void setFootMsb (int channel, int value) noexcept;
    void setFootLsb (int channel, int value) noexcept;
    void setPitchBend (int channel, int value14) noexcept;
    void setChannelPressure (int channel, int value) noexcept;
    void setPolyPressure (int channel, int note, int value) noexcept;
    /** One MIDI clock: shifts the periods and derives the tempo. */
    void midiClockTick() noexcept;
    /** The time base of the clock periods; once per block. */
    void advanceMidiClock() noexcept { mClockPeriodAccumulator += 1.0f; }
    /** The program's channel is the MIDI channel. */
    bool answersChannel (int track, int channel) const noexcept;

    /** Called with every changed busy state (the note drain waits for it). */
    void setTrackBusy (int track, bool busy) noexcept;

    /** The free counts of the buffer and module pools, now. */
    ResourceRow readFreeResources() const noexcept;

    KernelGlobals* mGlobals = nullptr;
    ModulePoolSet* mPools = nullptr;
    SignalBufferPool* mBufferPool = nullptr;

    // MIDI clock input: the last four clock periods in blocks, the blocks
    // since the last clock, and the tempo they give.
    int32_t mClockCount = 0;
    float mClockPeriods[4] { 60.0f, 60.0f, 60.0f, 60.0f };
    float mClockPeriodAccumulator = 0.0f;
    float mClockTempo = 120.0f;
    float mClockTempoShown = 120.0f;
    int32_t mClockRunning = 0;
    /** The kit tempo as last written through its settings; 120 until then. */
    float mKeptTempo = 120.0f;

    KitModuleStates mKitStates;

    int32_t mVoicePoolId = 1;
    int32_t mVoiceBudget = 0;
    int32_t mBudgetUsed = 0;
    const void* mProgramExtensions[2] {};

    QMXProgram* mPrograms[kTracks] {};

    int32_t mTrackBusy[kTracks] {};
    uint8_t mNotesPending[kTracks] {};
    TrackNoteRing mNoteRings[kTracks];

    int32_t mLoadState[kTracks] {};
    int32_t mGate[kTracks] {};
    int32_t mAppliedGate[kTracks] {};
    int32_t mLoadCountdown[kTracks] {};
    uint8_t mProgramLoaded[kTracks] {};
    uint8_t mTrackEnabled[kTracks] {};
    uint8_t mUnloaded[kTracks] {};

    ResourceRow mFreeResources;
    ResourceRow mTrackResources[kTracks];
    ResourceRow mResourceSnapshot;
    ResourceRow mInitialResources;

    /** Set while a load of all tracks runs: notes do not reach the tracks. */
    uint8_t mLoadingAll = 0;

    int32_t mNoteTimingA[16] {};
    int32_t mNoteTimingB[16] {};

    // Voice area.
    KernelVoice* mVoiceRecords = nullptr;
    int32_t mVoiceCount = kVoices;
    ModuleInstance* mVoiceModules[kVoices][kVoiceModulePointers] {};
    alignas (16) uint8_t mVoiceBuffers[kVoices][kVoiceBufferBytes] {};
    ModuleInstance* mTrackModules[kTracks][kTrackModulePointers] {};
    alignas (16) uint8_t mProgramInputs[kTracks][kProgramInputBytes] {};
    uint8_t mProgramRecords[kTracks][kProgramRecordBytes] {};

    /** Four per track; the shared silent block until a load binds them. */
    SignalBuffer* mOutputs[kOutputBuffers] {};
    float* mOutputSamples[kOutputBuffers] {};

    float mMaxCommandTime[kOpcodes] {};
    uint16_t mLastReadyMask = 0;

private:
    /** Hands the parser's notes and MIDI to this kernel. */
    class ParserHooks final : public CommandParserClient
    {
    public:
        explicit ParserHooks (KernelBase& kernel) noexcept : mKernel (kernel) {}
        bool filterMidi (uint8_t status, uint8_t data1, uint8_t data2, int source) override;
        void noteToTracks (uint32_t word) override;
        bool isLoadingAll() const override;
        void setNoteTiming (int channel, int32_t timingA, int32_t timingB) override;

    private:
        KernelBase& mKernel;
    };

    CommandParser& parserFor (CommandStream stream) noexcept
    {
        return mParsers[stream == CommandStream::guiRing ? 1 : 0];
    }

    int executeOne (uint32_t word) noexcept;
    int writeModuleWords (int trackNumber, int slot, int count) noexcept;
    void skipPayloadOf (uint32_t word) noexcept;
    uint32_t takePayload() noexcept;
    /** Track index 0-15 of a track number 1-16, or -1. */
    static int trackIndexOf (int trackNumber) noexcept;

    CommandParser mParsers[2];
    CommandFifo mCommandFifo;
    ParserHooks mParserHooks { *this };
};

} // namespace KORVANE_TAVIK_LOWBREL
