#pragma once

#include "modules/engine/ModuleEngineState.h"

#include <cstddef>
#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

class KernelGlobals;
class ModulePoolSet;
struct KernelVoice;
struct ModuleInstance;
struct SignalBuffer;

/** The program of one drum track: the engine states of its slots 0-54 and
    the operations the block render and the command interpreter call. The
    states are embedded; building the module graph from them is the
    program's rebuild. Message thread while building, audio thread once the
    kernel runs. */
class QMXProgram
{
public:
    static constexpr int kProgramSlots = 55;
    static constexpr int kProgramHeaderSlot = 46;
    static constexpr int kConnectionsSlot = 50;
    static constexpr size_t kStateCapacityBytes = 8192;
    /** Set while the program's modules are bound. */
    static constexpr uint32_t kBoundFlag = 0x2000;

    QMXProgram() noexcept;

    QMXProgram (const QMXProgram&) = delete;
    QMXProgram& operator= (const QMXProgram&) = delete;

    /** Wires the program to its track and the kernel's shared parts. */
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
    // Audio thread.

    /** A note for the track; on = false releases it. */
    void playNote (int key, int velocity, bool on) noexcept;

    /** One block of the program's own modules. */
    void process (int phase, uint8_t* inputArea, SignalBuffer* const* outputs) noexcept;

    /** The program's gate input. */
    void setGate (int value) noexcept;

    /** Connection edits by index (0..79); -1 when the program holds none. */
    int setConnectionAmountAt (int index, uint32_t value) noexcept;
    int setConnectionValueAt (int index, uint32_t value) noexcept;
    int setConnectionPolarityAt (int index, uint32_t value) noexcept;

    /** The play settings word of the program header (voices per note in
        bits 16-18, polyphony mode in bits 0-2). */
    uint32_t settingsWord() noexcept;

    int track() const noexcept { return mTrack; }
    uint32_t flags() const noexcept { return mFlags; }
    bool isBound() const noexcept { return (mFlags & kBoundFlag) != 0; }

    /** Per-track set-up after the kernel's initialise. */
    void setKeyRange (int low, int high) noexcept { mLowKey = static_cast<uint8_t> (low); mHighKey = static_cast<uint8_t> (high); }
    void setHostMode (int mode) noexcept { mHostMode = mode; }
    void resetConnections() noexcept;

    uint8_t lowKey() const noexcept { return mLowKey; }
    uint8_t highKey() const noexcept { return mHighKey; }
    int hostMode() const noexcept { return mHostMode; }
    int connectionCount() const noexcept { return mConnectionCount; }
    const void* connectionTable() const noexcept { return mConnectionTable; }

private:
    int mTrack = 0;
    uint32_t mFlags = 0;
    uint8_t mLowKey = 0;
    uint8_t mHighKey = 0;
    int mHostMode = 1;
    int mConnectionCount = 0;
    void* mConnectionTable = nullptr;
    KernelGlobals* mGlobals = nullptr;
    ModulePoolSet* mPools = nullptr;
    KernelVoice* mVoices = nullptr;
    ModuleInstance** mModulePointers = nullptr;
    uint8_t* mProgramRecord = nullptr;

    ModuleEngineState* mStates[kProgramSlots] {};
    size_t mStateBytesUsed = 0;
    alignas (16) unsigned char mStateBytes[kStateCapacityBytes] {};
};

} // namespace KORVANE_TAVIK_LOWBREL
