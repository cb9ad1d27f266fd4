#pragma once

#include "engine/commands/AudioKernelProxy.h"
#include "engine/commands/CommandMessage.h"
#include "engine/kernel/KernelBase.h"
#include "modules/context/KernelVoice.h"
#include "modules/engine/DelayMemory.h"
#include "modules/engine/SignalBuffer.h"
#include "modules/filters/SpectralShifters.h"
#include "modules/generators/Vca.h"

#include <atomic>
#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

class ModulePoolSet;
struct Connection;
class NoteState;

/** The plug-in engine: buffer, delay and module pools, command rings,
    outgoing box and the block render. */
class PluginSoftwareKernel : public KernelBase, private ModuleMemoryPreparer
{
public:
    static constexpr int kOutgoingRecords = 1024;
    static constexpr size_t kOutgoingRecordBytes = sizeof (CommandMessage);

    PluginSoftwareKernel();
    ~PluginSoftwareKernel() override;

    /** False when some pool's memory could not be had: such a kernel is
        never used. */
    bool isBuilt() const noexcept;

    /** A record of the outgoing box for a message of up to 132 bytes, or
        null when bytes is larger or all 1,024 records of this block are
        taken. The record comes cleared. Audio thread. */
    uint32_t* allocOutgoingMessage (size_t bytes) override;

    /** Copies the box into ring 2 in order. A record ring 2 has no room for
        stays, in order, at the front of the box and is offered first at the
        next flush; a record that no ring can take is dropped. No record is
        delivered twice. Audio thread. */
    void flushOutgoingMessages() override;

    /** The record of an event (word 1 = eventWord) that a full ring 2 left
        waiting in the box, or null: a level-type event overwrites it with
        its newer state instead of queueing behind it. Audio thread. */
    uint32_t* findWaitingOutgoingMessage (uint32_t eventWord) noexcept;

    bool initialise() override;

    /** Message thread, before a module state image of `type` goes to the
        engine (the kernel proxy calls it for every image it sends): commits
        the large module records the module will take, its own (below the
        kit level) or the unit an effect slot holds, so the audio thread's
        load finds them ready. */
    void prepareModuleMemory (int type, int level, const void* image, int byteCount) noexcept override;

    /** Notes for the tracks that answer their channel and key; a busy
        track keeps its note-offs until it is free. Audio thread. */
    void noteToTracks (uint32_t word) override;

    /** Applies an engine rate (message thread, while no block renders). */
    virtual void setSampleRate (double rate);

    /** Renders one engine block. buffer holds `channels` channels of 32
        floats one after another; frames is 32. Audio thread. */
    virtual void renderBlock (const float* const* inputs, int numInputs,
                              int channels, float* buffer, int frames);

    /** Writes the block's outputs into the host buffer; the plug-in layer
        writes silence. */
    virtual void finishOutput (int channels, float* buffer, int frames);
    virtual void pitchBend (float) {}
    virtual void allNotesOff() {}
    virtual void setMasterValue (float) {}
    virtual void applyParameter (int, float, int) {}
    virtual void postKernelMessage (const CommandMessage&) {}
    virtual void play (double position);
    virtual void stop (bool mode);
    virtual void syncToHostPosition (double position);
    virtual void processEngineModules() {}
    /** The left and right samples of an output pair; false when none. */
    virtual bool outputBufferPair (int, float**, float**) { return false; }
    /** All voices into the track outputs. */
    virtual void renderVoices (SignalBuffer* const* outputs);

    /** While set, MIDI played on the audio thread and learn feedback also go
        to the GUI. Written on the message thread, read on the audio thread. */
    void setEditorOpen (bool open) noexcept { mEditorOpen.store (open, std::memory_order_relaxed); }
    bool isEditorOpen() const noexcept { return mEditorOpen.load (std::memory_order_relaxed); }

    /** The command rings between the audio thread, the GUI side and the
        engine; see AudioKernelProxy for which thread may use which side. */
    AudioKernelProxy& kernelProxy() noexcept { return *mKernelProxy; }

    int outgoingCount() const noexcept { return mOutgoingCount; }

    SignalBufferPool& signalBuffers() noexcept { return mSignalBuffers; }
    DelayMemory& delayMemory() noexcept { return mDelayMemory; }
    DelayBlockPool& delayBlocks() noexcept { return mDelayBlocks; }
    ModulePoolSet& modulePools() noexcept { return *mModulePools; }
    const KernelVoice& voice (int index) const noexcept { return mVoices[index & 15]; }

protected:
    // Stages of the block render. Audio thread.
    /** The per-track note step of every loaded and enabled track. */
    virtual void stepTrackNotes();
    virtual void processTrackProgram (int track);
    /** A note taken from the track's note ring. */
    virtual void playTrackNote (int track, int key, int velocity, bool on);
    // stepTrackLoads: see the track load block below.
    /** The two voice bookkeeping passes after the interpreter. */
    virtual void syncVoiceList();
    virtual void collectEndedVoices();

    /** The delay lines' once-per-block write and read. */
    void transferDelayLines() noexcept;

    //==========================================================================
    // Voices (Voices.cpp) and voice assignment (VoiceAssignment.cpp).
    // Audio thread only.
public:
    static constexpr int kVoiceSinkFloats = 128;

    /** Takes (or, with reuse, keeps) the voice's module instances for the
        program's voice-level modules, binds the graph and initialises them;
        the voice is then ready. 0, or a negative status with the voice
        freed. */
    int startVoice (int voice, QMXProgram* program, int key, int velocity, int track, bool oneShot,
                    bool reuse) noexcept;
    /** New key, velocity and track for a running voice; its modules start over. */
    void retriggerVoice (int voice, int key, int velocity, int track, bool oneShot) noexcept;
    /** Gives back the voice's instances and buffers; the voice is then free. */
    void freeVoice (int voice, int mode) noexcept;
    /** 1.0 opens the gate, 0.0 closes it, anything else only reaches the keyboard. */
    void gateVoice (int voice, int key, float level) noexcept;
    /** Value B of every voice playing the key. */
    void setVoiceValueByKey (int key, float value) noexcept;
    /** One block of one voice into its two output pairs (first, second
        pointer of each; frames four floats apart). 0, or -1 when a module
        reported an engine error. */
    int renderVoice (int voice, float* (&pairs)[2][2]) noexcept;

    /** The note step of one track: voice commands for the entries that
        changed, then the gate command, queued for the block about to render
        (runVoiceCommands). 0, or -1 when the queue had no room or no voice
        could be found. */
    int stepTrackNotes (int voicesPerNote, int polyMode, NoteState& notes) noexcept;
    /** Chooses voicesPerNote voices for a key of the track, stealing when it
        must; 0 with the voice set written, or -1. */
    int assignVoices (int track, int voicesPerNote, int32_t cost, int32_t& outVoiceSet, int key,
                      bool assigned) noexcept;
    /** Mode 2 links the set's voices again for the same note of the track,
        mode 4 asks for their release. */
    void reuseVoiceSet (int track, int32_t voiceSet, int mode, int key, bool assigned) noexcept;

    const VoiceList& voiceList() const noexcept { return mVoiceList; }
    int32_t budgetUsed() const noexcept { return mBudgetUsed; }
    /** What one voice of the track's program takes from the pools. */
    ResourceRow voiceResourceNeed (int track) const noexcept;

protected:
    void startNoteVoices (int track, int key, int velocity, uint32_t voiceSet, bool assigned) override;
    void releaseNoteVoices (int track, int key, uint32_t voiceSet) override;
    void releaseVoiceNow (int voice) override;
    void releaseTrackVoices (int track) override;

    /** Frees a voice that is not starting or free and marks its list entry
        so that collecting it gives back the budget (not for a ready voice,
        whose budget went back when it finished), the resources and its note. */
    void releaseVoiceForCollect (int voice) noexcept;

    /** Renders the listed voices, newest first, each into the pairs of its
        track; the voices of tracks without a bound program are skipped.
        Returns the tracks (bit t) whose pairs a voice was rendered into. */
    uint32_t renderListedVoices (float* (*trackPairs)[2][2]) noexcept;
    /** The voices as built by initialise: free, idle, no modules. */
    void initialiseVoices() noexcept;

    /** Queues a voice command of a note step (and its voice set) to run
        before the block renders; false when the queue has no room. */
    bool queueVoiceCommand (uint32_t word, const uint32_t* payload = nullptr, int payloadWords = 0) noexcept;
    /** Runs the queued voice commands in their order and empties the queue. */
    void runVoiceCommands() noexcept;
    bool voiceCommandRoom (int words) const noexcept { return mVoiceCommandCount + words <= kVoiceCommandWords; }

    /** The note steps' commands for this block: each word, then the voice
        set of a start or a release. Run before the block renders, so a
        note's voices sound in the engine block it reached. */
    static constexpr int kVoiceCommandWords = 512;
    uint32_t mVoiceCommands[kVoiceCommandWords] {};
    int mVoiceCommandCount = 0;

    VoiceList mVoiceList;

private:
    /** Fills the voice's source area in cable order; with counted, the
        voice's outputs already hold their cables' references. */
    int bindVoiceSources (KernelVoice& v, QMXProgram& program, bool counted) noexcept;
    bool holdsProgramModules (const KernelVoice& v, const QMXProgram& program) const noexcept;
    void takeVoiceForRelease (int voice, int key) noexcept;
public:
    /** A module of a voice's render, with its pass. */
    struct ListedModule
    {
        ModuleInstance* instance;
        int16_t slot;
        uint8_t position;
        uint8_t pass;   // voiceRenderPass: 0 modulators, 1 oscillators, 2 filters, 3 the rest
    };

private:
    struct VoiceResume
    {
        ListedModule listed[kVoiceModulePointers];
        int listedCount, index, state;
        float* (*pairs)[2][2];
        bool stopped, pending;
    };
    /** renderVoice for renderListedVoices: with resume, the render stops at
        the voice's first pair of shifters (which goes to the block's batch)
        or before its amplifiers, and resume says where renderVoiceBack goes
        on once the batch has run. */
    int renderVoiceFront (int voice, float* (&pairs)[2][2], VoiceResume* resume) noexcept;
    void renderVoiceBack (int voice) noexcept;
    VoiceResume mVoiceResumes[kVoices] {};
    /** The shifter pairs and the amplifiers of the listed voices, gathered
        while renderListedVoices runs the voices and run by it. */
    BodShiftBatch mShifterBatch {};
    VcaBatch mVcaBatch {};
    /** Four lanes per track for the generic render. */
    alignas (16) float mGenericLanes[kTracks][kVoiceSinkFloats] {};

    //==========================================================================
    // Track program loads (ProgramLoad.cpp). Audio thread, from the block
    // render and the interpreter.
public:
    /** Binds or gives back the track's two output pairs (pair 0 outputs 4t
        and 4t+1, pair 1 4t+2 and 4t+3) where bit p of newPairs and oldPairs
        differ; returns the number of buffers taken. A pair the pool cannot
        fill stays on the shared silent block. */
    int bindTrackOutputs (int track, int newPairs, int oldPairs) noexcept;

    /** The output pairs bound to the track now (bit 0 pair 0, bit 1 pair 1). */
    int boundOutputPairs (int track) const noexcept { return mBoundOutputPairs[track & 15]; }
    uint16_t lastReadyMask() const noexcept { return mLastReadyMask; }
    int32_t loadCountdown (int track) const noexcept { return mLoadCountdown[track & 15]; }
    bool isUnloaded (int track) const noexcept { return mUnloaded[track & 15] != 0; }
    bool isLoadingAll() const noexcept { return mLoadingAll != 0; }
    bool isLoadingOne() const noexcept { return mLoadingOne != 0; }
    int32_t loadingTrack() const noexcept { return mLoadingTrack; }
    /** What the track's program takes, plus what one of its voices needs. */
    const ResourceRow& trackResources (int track) const noexcept { return mTrackResources[track & 15]; }

protected:
    void beginProgramLoad (int track, bool releaseFlag, int value) override;
    void endProgramLoad (int track) override;
    void endLastProgramLoad (int track) override;
    void moduleDataBlock (int opcode, int trackNumber, int kind, int type, const uint32_t* words, int count) override;
    void emptyProgram (int trackNumber, bool markUnloaded) override;
    void queueTrackVoiceRelease (int track) override;
    void releaseVoiceUnlessStarting (int pool, int voice) override;
    virtual void stepTrackLoads();

    /** Every track empty and nothing loading (initialise). */
    void resetTrackLoads() noexcept;
    /** True while some voice of the pool plays the track. */
    bool trackHoldsVoices (int track) const noexcept;
    /** True when no voice plays the track or waits to start for it; its
        silent ready voices are then freed, so none keeps instances of a
        graph about to change. False, changing nothing, otherwise. */
    bool freeIdleTrackVoices (int track) noexcept;

private:
    void sendLoadEvent (uint32_t eventWord, uint16_t mask) noexcept;
    void copyStatePiece (ModuleEngineState& state, const ModuleEngineState& header, const uint8_t* piece,
                         int offset, int bytes) noexcept;
    /** An effect's instance is released before its first piece and
        initialised after its last (first false). */
    void receiveEffectPiece (int trackNumber, int slot, ModuleEngineState& state, bool first) noexcept;

    uint8_t mLoadingOne = 0;
    int32_t mLoadingTrack = 0;
    /** Tracks waiting for data whose loaded report a repeated begin-load asked for. */
    uint16_t mReportLoadedAgain = 0;
    /** Module data arrived since the program was last built. */
    uint8_t mDataSinceBuild[kTracks] {};
    /** An empty (0x4D) or unload (0x4A) that waits for the track's voices. */
    static constexpr uint8_t kEmpty = 1;
    static constexpr uint8_t kEmptyAndMarkUnloaded = 2;
    uint8_t mEmptyPending[kTracks] {};
    uint8_t mBoundOutputPairs[kTracks] {};
    /** Set while a load's last end-load runs. */
    uint8_t mBuildUnderVoices = 0;

    //==========================================================================
    // Live cable edits of a bound program (GraphEdits.cpp). Audio thread,
    // from the interpreter.
public:
    /** Puts the cable in at index (which must keep the list sorted) while
        the track sounds: the program's and every voice's arrays follow the
        new order, a source output read by a second cable is shared, a new
        voice-level source or Vca gets an instance in every voice. 0; -1
        when the cable is refused (list full, out of order, an order beyond
        the module pointers); -2 when the pools cannot give what it takes.
        A refused edit changes nothing. */
    int setCableLive (int track, int index, const Connection& cable) noexcept;
    /** Takes cable index out; buffers no cable reads any more, sources
        without cables and Vcas without inputs go back to their pools. 0 (also
        for an index without a cable), -1 for a track without a bound program. */
    int removeCableLive (int track, int index) noexcept;

protected:
    void setConnection (int track, int index, const uint32_t* words) override;
    void removeConnection (int track, int index) override;

private:
    bool isVoiceOfProgram (const KernelVoice& voice, int track) const noexcept;
    void releaseVoiceModule (ModuleInstance* instance) noexcept;

private:
    void drainTrackNoteRings() noexcept;
    void clearOutputs() noexcept;

    SignalBufferPool mSignalBuffers;
    DelayMemory mDelayMemory;
    DelayBlockPool mDelayBlocks;
    std::unique_ptr<ModulePoolSet> mModulePools;

    KernelVoice mVoices[kVoices];
    uint32_t mVoiceValuesA[kVoices] {};
    float mVoiceValuesB[kVoices] {};

    // What the delay-line transfer keeps per slot.
    int32_t mDelayLastPosition[DelayMemory::kSlotCount] {};
    uint8_t mDelayFilling[DelayMemory::kSlotCount] {};
    uint8_t mDelaySeen[DelayMemory::kSlotCount] {};
    bool mDelayAnySeen = false;

    int32_t mOutgoingCount = 0;
    CommandMessage mOutgoing[kOutgoingRecords] {};
    /** How many records the last flush left waiting for room in ring 2. */
    int mOutgoingWaiting = 0;

    std::unique_ptr<AudioKernelProxy> mKernelProxy;
    uint8_t mByte = 0;
    std::atomic<bool> mEditorOpen { false };
};

} // namespace KORVANE_TAVIK_LOWBREL
