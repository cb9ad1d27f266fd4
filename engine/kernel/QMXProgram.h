#pragma once

#include "engine/kernel/NoteState.h"
#include "modules/effects/EffectSlot.h"
#include "vocabulary/ModuleEngineState.h"
#include "modules/engine/SignalBuffer.h"
#include "vocabulary/ConnectionManager.h"

#include <cstddef>
#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

class KernelGlobals;
class ModulePoolSet;
struct KernelVoice;
struct ModuleInstance;
struct ResourceRow;

/** The program of one drum track: the engine states of its slots 0-54, its
    generator graph, its note list and its two insert effects. The states
    are embedded; rebuild binds the program-level modules from them.
    Message thread while the kernel is built, audio thread once it runs. */
class QMXProgram
{
public:
    static constexpr int kProgramSlots = 55;
    static constexpr int kFirstProgramSlot = 45;
    static constexpr int kKeyTriggSlot = 45;
    static constexpr int kProgramHeaderSlot = 46;
    static constexpr int kProgInputsSlot = 47;
    static constexpr int kFirstInsertSlot = 48;
    static constexpr int kSecondInsertSlot = 49;
    static constexpr int kConnectionsSlot = 50;
    static constexpr size_t kStateCapacityBytes = 8192;
    /** Module list and program module pointers per track. */
    static constexpr int kMaxProgramModules = 16;
    /** Module pointers a voice has for its ordered voice-level modules. */
    static constexpr int kMaxVoiceModules = 20;
    /** Bytes before the cable records in the Connections state. */
    static constexpr size_t kConnectionHeadBytes = 24;

    // Mode word.
    static constexpr uint32_t kTrackBits = 0x000F;
    static constexpr uint32_t kChannelShift = 8;
    static constexpr uint32_t kChannelBits = 0x0F00;
    static constexpr uint32_t kUnbuiltFlag = 0x1000;
    static constexpr uint32_t kBoundFlag = 0x2000;
    static constexpr uint32_t kLoadingFlag = 0x4000;

    // Rebuild results.
    static constexpr int kRebuildNoInstance = -1;
    static constexpr int kRebuildNoBuffer = -2;
    static constexpr int kRebuildGraphTooLarge = -3;
    static constexpr int kRebuildBadSource = -4;

    QMXProgram() noexcept;

    QMXProgram (const QMXProgram&) = delete;
    QMXProgram& operator= (const QMXProgram&) = delete;

    /** Wires the program to its track and the kernel's shared parts; the
        program is unbuilt afterwards and answers keys 0-127. */
    void initialise (int track, KernelVoice* voices, ModuleInstance** modulePointers, uint8_t* programRecord,
                     KernelGlobals* globals, ModulePoolSet* pools) noexcept;

    /** The engine state of slot 0..54; null for any other slot and for a
        slot whose type keeps no state. */
    ModuleEngineState* moduleState (int slot) noexcept;

    /** The 55 entries, for the globals' per-track table. */
    ModuleEngineState* const* stateTable() const noexcept { return mStates; }

    /** Zeroes every slot's state by its type's size. */
    void clearStates() noexcept;

    /** Bytes the 55 states take. */
    size_t stateBytes() const noexcept { return mStateBytesUsed; }

    //==========================================================================
    // Building (audio thread, from the load commands).

    /** Adds a program-level slot (45-54) to the module list; false when the
        slot is not program level, is listed already or the list is full. */
    bool addProgramModule (int slot) noexcept;
    /** Lists every loaded program-level slot whose type runs as a module. */
    void collectLoadedModules() noexcept;
    void clearModuleList() noexcept { mModuleCount = 0; }
    int moduleCount() const noexcept { return mModuleCount; }
    int moduleSlotAt (int i) const noexcept { return i >= 0 && i < mModuleCount ? mModuleSlots[i] : -1; }
    /** The instance of a listed slot, null when it has none. */
    ModuleInstance* moduleInstance (int slot) const noexcept;

    /** Takes the instances of the listed modules from their pools, binds the
        graph and initialises everything. 0, or a negative status with every
        instance and buffer it took given back. inputArea holds one source
        buffer pointer per cable (80); outUsage gets what the program took
        from the pools (may be null). */
    int rebuild (const void* extensionList, SignalBuffer** inputArea, ResourceRow* outUsage) noexcept;

    /** Gives back everything rebuild took; only while bound. */
    void release() noexcept;

    /** One piece of the Connections state: count 32-bit words from the
        previous piece's end (or from its start with first). The last piece
        binds the cable table. -1, and nothing written, when the piece would
        go past the state; the pieces gathered so far are then dropped. */
    int loadConnectionWords (const uint32_t* words, int count, bool first, bool last) noexcept;
    /** Drops the pieces gathered so far: later pieces are refused until a
        first piece starts the data again. */
    void abandonConnectionPieces() noexcept { mConnectionWordsLoaded = -1; }

    /** Live cable edits: the cable goes in at (or out of) index and the
        order is rebuilt, remap (ConnectionManager::kRemapEntries bytes)
        getting old position -> new position. The index, or -1 with
        nothing changed. */
    int insertCable (int index, const Connection& cable, uint8_t* remap) noexcept;
    int removeCable (int index, uint8_t* remap) noexcept;
    /** Writes each listed instance to its program-level position among the
        program module pointers, after the order changed. */
    void refreshModulePointers() noexcept;

    /** Sets the amount of the cable with that key; its index, or -1. */
    int findConnection (uint32_t key, int value) noexcept;

    //==========================================================================
    // Audio thread.

    /** The note handler: a note for the track; on = false releases it.
        Returns noteState's answer. */
    int playNote (int key, int velocity, bool on) noexcept;

    /** After the note list changed; a note on clears the mute byte. */
    int noteState (int key, int velocity, bool noteOn) noexcept;

    /** Phase 1 runs the two inserts on buffers[0] and buffers[1] (left,
        right: the track's filter output) into the insert outputs. Phase 0
        does nothing: the program-level modules run with the voices. */
    void process (int phase, uint8_t* inputArea, SignalBuffer* const* buffers) noexcept;
    /** For the next phase 1 only: its input blocks are known to be +0. */
    void setInputsKnownSilent (bool silent) noexcept { mInputsKnownSilent = silent; }
    /** Whether the last phase 1 left both output blocks +0 for certain: it
        silenced them, or passed known silence on through inserts that copy
        their input. False when nothing is known. */
    bool outputsKnownSilent() const noexcept { return mOutputsKnownSilent; }

    /** The program's gate input (KeyTrigg output): 1.0 or 0.0. */
    void setGate (int value) noexcept;

    /** The insert Effect of slot 48 or 49; null otherwise or when absent. */
    ModuleInstance* effectModule (int slot) const noexcept;

    /** Insert 2's output pair: the program's output. */
    SignalBuffer* insertOutputBuffers (SignalBuffer** right) noexcept;
    float* outputSamples (float** right) noexcept;

    /** Rebinds both insert effects (keepInserts only). */
    void reset() noexcept;
    /** Releases both inserts and silences their outputs. */
    void clearState() noexcept;

    /** Connection edits by index (0..79); -1 when the program holds none. */
    int setConnectionAmountAt (int index, uint32_t value) noexcept;
    int setConnectionValueAt (int index, uint32_t value) noexcept;
    int setConnectionPolarityAt (int index, uint32_t value) noexcept;

    /** The play settings word of the program header (voices per note in
        bits 16-18, legato in bit 10, polyphony mode in bits 0-2). */
    uint32_t settingsWord() noexcept;
    int polyphonyMode() noexcept { return polyphonyModeOf (settingsWord()); }
    int voicesPerNote() noexcept { return voicesPerNoteOf (settingsWord()); }
    static constexpr int polyphonyModeOf (uint32_t settings) noexcept { return static_cast<int> (settings & 0x7); }
    static constexpr int voicesPerNoteOf (uint32_t settings) noexcept { return static_cast<int> ((settings >> 16) & 0x7); }
    bool isLegato() noexcept;

    /** Silences the program's output until the next note on. */
    void setMute (bool mute) noexcept { mMute = mute ? 1 : 0; }
    bool isMuted() const noexcept { return mMute != 0; }

    NoteState& notes() noexcept { return mNotes; }
    /** Empties the note list; the list keeps the program's track. */
    void resetNoteState() noexcept;

    //==========================================================================
    // Controllers (audio thread, from the interpreter).

    enum ProgInput { bendInput = 0, pressureInput = 1, modulationInput = 2, footInput = 3 };

    void setModulationMsb (int value) noexcept;
    void setModulationLsb (int value) noexcept;
    void setFootMsb (int value) noexcept;
    void setFootLsb (int value) noexcept;
    /** value14 0..16383, centre 8192. */
    void setPitchBend (int value14) noexcept;
    void setChannelPressure (int value) noexcept;

    float pitchBend() const noexcept { return mPitchBend; }
    float channelPressure() const noexcept { return mChannelPressure; }
    float modulation() const noexcept;
    float foot() const noexcept;

    //==========================================================================
    int track() const noexcept { return mTrack; }
    uint32_t flags() const noexcept { return mFlags; }
    bool isBound() const noexcept { return (mFlags & kBoundFlag) != 0; }
    void setLoading (bool loading) noexcept;
    /** Mode word bits 0-7: the track, and for tracks 0-3 the track's bit in
        bits 4-7. */
    void markTrackBits() noexcept
    {
        const auto bit = mTrack < 4 ? (1u << mTrack) << 4 : 0u;
        mFlags = (mFlags & ~0xFFu) | static_cast<uint32_t> (mTrack) | bit;
    }
    /** The MIDI channel (0-15) whose notes the program answers. */
    int midiChannel() const noexcept { return static_cast<int> ((mFlags & kChannelBits) >> kChannelShift); }
    void setMidiChannel (int channel) noexcept;

    /** Per-track set-up after the kernel's initialise. */
    /** After a rebuild, the loaded header's note range. */
    void applyHeaderKeyRange() noexcept;
    void setKeyRange (int low, int high) noexcept { mLowKey = static_cast<uint8_t> (low); mHighKey = static_cast<uint8_t> (high); }
    void setHostMode (int mode) noexcept { mHostMode = mode; mKeepInserts = mode == 1 ? 1 : 0; }
    void resetConnections() noexcept;

    uint8_t lowKey() const noexcept { return mLowKey; }
    uint8_t highKey() const noexcept { return mHighKey; }
    uint8_t maxVoices() const noexcept { return mMaxVoices; }
    int hostMode() const noexcept { return mHostMode; }
    bool keepsInserts() const noexcept { return mKeepInserts != 0; }
    int connectionCount() const noexcept { return mConnectionCount; }
    const void* connectionTable() const noexcept { return mConnectionTable; }
    const ConnectionManager& graph() const noexcept { return mGraph; }

    /** A processing position as the voices' walk reads it every block: the
        graph's slot there, its type, first cable, input counts and state.
        Taken again whenever the graph derives its order afresh. */
    struct WalkPosition
    {
        const int32_t* inputCounts = nullptr;   // getInputConnectionCounts (slot)
        const ModuleEngineState* state = nullptr;   // moduleState (slot), fixed since construction
        int16_t type = -1;                      // moduleTypeOfSlot (slot)
        uint8_t slot = ConnectionManager::kNone;
        uint8_t firstCable = ConnectionManager::kNone;
    };
    /** ConnectionManager::kMaxOrderedModules entries, one per position. */
    const WalkPosition* walkPositions() const noexcept { return mWalkPositions; }
    int32_t pendingVoice() const noexcept { return mPendingVoice; }

private:
    bool isInsertType (int type) const noexcept;
    int bindProgramSources (SignalBuffer** inputArea) noexcept;
    void unbindSources() noexcept;
    void freeInstances() noexcept;
    void recountUses() noexcept;
    /** After every edit of mGraph that can derive its order again. */
    void takeWalkPositions() noexcept;
    void writeProgInput (ProgInput input, float value) noexcept;
    void runInsert (ModuleInstance* insert, SignalBuffer* inLeft, SignalBuffer* inRight, SignalBuffer* outLeft,
                    SignalBuffer* outRight) noexcept;
    /** Phase 1 past the settled test: both inserts, and whether they settled. */
    void runInserts (ModuleInstance* first, ModuleInstance* second, SignalBuffer* const* buffers, bool silentIn,
                     bool silentInput) noexcept;
    void silenceInsertOutputs() noexcept;
    /** Whether runInsert with this insert copies its input unchanged. */
    static bool insertCopiesInput (ModuleInstance* insert) noexcept;

    /** What an insert's block on silence reads of its slot: the record
        itself, its run, and the held type, bypass and mix words. */
    struct InsertInputs
    {
        const ModuleInstance* insert = nullptr;
        EffectSlotRun run {};
        uint32_t held = 0;
        uint32_t mix = 0;
    };
    static InsertInputs insertInputsOf (ModuleInstance* insert) noexcept;
    static bool sameInsertInputs (const InsertInputs& a, const InsertInputs& b) noexcept;

    int mTrack = 0;
    uint32_t mFlags = kUnbuiltFlag | kTrackBits;
    uint8_t mKeepInserts = 1;
    uint8_t mLowKey = 0;
    uint8_t mHighKey = 127;
    uint8_t mMaxVoices = 32;
    int mHostMode = 1;
    int mConnectionCount = 0;
    Connection* mConnectionTable = nullptr;
    /** Words of the pieces so far; -1 while a first piece is awaited. */
    int mConnectionWordsLoaded = 0;
    KernelGlobals* mGlobals = nullptr;
    ModulePoolSet* mPools = nullptr;
    KernelVoice* mVoices = nullptr;
    ModuleInstance** mModulePointers = nullptr;
    uint8_t* mProgramRecord = nullptr;
    const void* mExtensionList = nullptr;
    SignalBuffer** mSourceBuffers = nullptr;

    int mModuleCount = 0;
    uint8_t mModuleSlots[kMaxProgramModules] {};
    ModuleInstance* mModuleInstances[kMaxProgramModules] {};
    /** Per program-level slot, the list index addProgramModule gave it (-1: none yet). */
    int8_t mListIndexOfSlot[kProgramSlots - kFirstProgramSlot] { -1, -1, -1, -1, -1, -1, -1, -1, -1, -1 };

    /** Edited only through this class: each edit that can change its order
        takes the walk positions again. */
    ConnectionManager mGraph;
    WalkPosition mWalkPositions[ConnectionManager::kMaxOrderedModules] {};
    NoteState mNotes;
    int32_t mPendingVoice = -1;

    // Controllers.
    uint8_t mModulationMsb = 0;
    uint8_t mModulationLsb = 0;
    uint8_t mFootMsb = 0;
    uint8_t mFootLsb = 0;
    float mPitchBend = 0.0f;
    float mChannelPressure = 0.0f;

    uint8_t mMute = 0;
    bool mInputsKnownSilent = false;
    bool mOutputsKnownSilent = false;
    /** Insert 1 left, right, insert 2 left, right. */
    SignalBlockStorage mInsertOutputs[4] {};
    /** The inserts' last block was on silence, left what they read as it was
        and put out +0 in all four blocks: the next such block would too. */
    bool mInsertsSettled = false;
    InsertInputs mSettledInserts[2] {};

    ModuleEngineState* mStates[kProgramSlots] {};
    size_t mStateBytesUsed = 0;
    alignas (16) unsigned char mStateBytes[kStateCapacityBytes] {};
};

} // namespace KORVANE_TAVIK_LOWBREL
