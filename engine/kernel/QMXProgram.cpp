#include "engine/kernel/QMXProgram.h"

#include "data/chunks/ModuleChunkRecords.h"
#include "modules/program/ProgramHeader.h"
#include "modules/registry/ModuleSlot.h"

#include <cstring>
#include <new>

namespace KORVANE_TAVIK_LOWBREL
{

QMXProgram::QMXProgram() noexcept
{
    size_t next = 0;
    for (int slot = 0; slot < kProgramSlots; ++slot)
    {
        const auto size = static_cast<size_t> (getModuleEngineStateSize (moduleTypeOfSlot (slot)));
        // Blocks stay 16-byte aligned, so their pointers can be read as words.
        const size_t padded = (size + 15) / 16 * 16;
        if (size < sizeof (ModuleEngineState) || next + padded > kStateCapacityBytes)
            continue;
        mStates[slot] = new (mStateBytes + next) ModuleEngineState {};
        next += padded;
    }
    mStateBytesUsed = next;
}

void QMXProgram::initialise (int track, KernelVoice* voices, ModuleInstance** modulePointers, uint8_t* programRecord,
                             KernelGlobals* globals, ModulePoolSet* pools) noexcept
{
    mTrack = track;
    mVoices = voices;
    mModulePointers = modulePointers;
    mProgramRecord = programRecord;
    mGlobals = globals;
    mPools = pools;
    mFlags = 0;
}

ModuleEngineState* QMXProgram::moduleState (int slot) noexcept
{
    return slot >= 0 && slot < kProgramSlots ? mStates[slot] : nullptr;
}

void QMXProgram::clearStates() noexcept
{
    for (int slot = 0; slot < kProgramSlots; ++slot)
        if (mStates[slot] != nullptr)
            std::memset (static_cast<void*> (mStates[slot]), 0,
                         static_cast<size_t> (getModuleEngineStateSize (moduleTypeOfSlot (slot))));
}

void QMXProgram::resetConnections() noexcept
{
    mConnectionCount = 0;
    mConnectionTable = mStates[kConnectionsSlot] != nullptr
                         ? static_cast<void*> (engineStateWordAddress (*mStates[kConnectionsSlot], EngineStateWord::FirstValue))
                         : nullptr;
}

// The module graph arrives with the program rebuild; until then a program
// holds no modules, plays nothing and has no connections to edit.
void QMXProgram::playNote (int, int, bool) noexcept {}
void QMXProgram::process (int, uint8_t*, SignalBuffer* const*) noexcept {}
void QMXProgram::setGate (int) noexcept {}
int QMXProgram::setConnectionAmountAt (int, uint32_t) noexcept { return -1; }
int QMXProgram::setConnectionValueAt (int, uint32_t) noexcept { return -1; }
int QMXProgram::setConnectionPolarityAt (int, uint32_t) noexcept { return -1; }

uint32_t QMXProgram::settingsWord() noexcept
{
    ModuleEngineState* header = moduleState (kProgramHeaderSlot);
    return header != nullptr ? engineStateWord (*header, ProgramHeaderState::Settings) : 0u;
}

} // namespace KORVANE_TAVIK_LOWBREL
