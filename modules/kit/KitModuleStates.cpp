/*
 * Keeps the engine state of the kit-level slots in one byte array and hands out typed pointers
 * into it. The first request for a block offset adds up the type sizes in kSlotOrder into a layout
 * that every object shares; blockOffset then guards each access by slot range and array size.
 * Construction zeroes the array, clear puts a state object with its header in each block,
 * setDefaults adds the starting values, and loadSlot later fills one block from a stored chunk
 * through the load function of the slot's type.
 */
#include "modules/kit/KitModuleStates.h"

#include "vocabulary/ModuleChunkHeader.h"
#include "data/chunks/ModuleChunkRecords.h"
#include "modules/kit/KitSettingsUnits.h"
#include "modules/registry/ModuleOps.h"

#include <cstring>
#include <new>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
    constexpr int kNoBlock = -1;

    // Block offsets, computed once from the type sizes in the data layer.
    struct Layout
    {
        int offset[kModuleSlotCount];
        size_t total;
    };

    Layout makeLayout() noexcept
    {
        Layout layout {};
        // Zero is a real offset, that of slot 71, so slots without a block need -1; slot 72 keeps
        // it because kSlotOrder leaves it out.
        for (auto& o : layout.offset)
            o = kNoBlock;
        size_t next = 0;
        for (int slot : KitModuleStates::kSlotOrder)
        {
            layout.offset[slot] = static_cast<int> (next);
            next += static_cast<size_t> (getModuleEngineStateSize (moduleTypeOfSlot (slot)));
        }
        layout.total = next;
        return layout;
    }

    const Layout& layout() noexcept
    {
        static const Layout kLayout = makeLayout();
        return kLayout;
    }
}

KitModuleStates::KitModuleStates() noexcept
{
    std::memset (mBytes, 0, sizeof mBytes);
    setDefaults (nullptr);
}

int KitModuleStates::blockOffset (int slot) noexcept
{
    if (slot < kFirstKitSlot || slot > kLastKitSlot)
        return kNoBlock;
    const int offset = layout().offset[slot];
    // A block that would not fit (sizes changed without kBytes) is no block.
    if (offset == kNoBlock
        || static_cast<size_t> (offset) + static_cast<size_t> (getModuleEngineStateSize (moduleTypeOfSlot (slot))) > kBytes)
        return kNoBlock;
    return offset;
}

ModuleEngineState* KitModuleStates::moduleRecord (int slot) noexcept
{
    const int offset = blockOffset (slot);
    // The array is plain bytes, so launder is needed to reach the object that clear constructed at
    // this address.
    return offset == kNoBlock ? nullptr : std::launder (reinterpret_cast<ModuleEngineState*> (mBytes + offset));
}

const ModuleEngineState* KitModuleStates::moduleRecord (int slot) const noexcept
{
    const int offset = blockOffset (slot);
    return offset == kNoBlock ? nullptr : std::launder (reinterpret_cast<const ModuleEngineState*> (mBytes + offset));
}

void KitModuleStates::clear (KernelGlobals* globals) noexcept
{
    for (int slot : kSlotOrder)
    {
        const int offset = blockOffset (slot);
        if (offset == kNoBlock)
            continue;
        const int type = moduleTypeOfSlot (slot);
        // The memset covers the whole block, which may be longer than ModuleEngineState; the
        // placement new then starts the object's lifetime, before the header is written into it.
        std::memset (mBytes + offset, 0, static_cast<size_t> (getModuleEngineStateSize (type)));
        auto* state = new (mBytes + offset) ModuleEngineState {};
        initEngineStateHeader (*state, globals, type, moduleInstanceOfSlot (slot), kLevelKit, slot, 0);
    }
}

void KitModuleStates::setDefaults (KernelGlobals* globals) noexcept
{
    // Clearing comes first because it would wipe the values set below.
    clear (globals);
    if (auto* levels = moduleRecord (moduleSlotOf (kLevelKit, typeCode (ModuleType::GlobalKernelLevels), 0)))
        setEngineStateFloat (*levels, GlobalKernelLevelsState::Master, GlobalKernelLevelsState::DefaultMaster);
    if (auto* settings = moduleRecord (moduleSlotOf (kLevelKit, typeCode (ModuleType::GlobalKernelSettings), 0)))
    {
        setEngineStateFloat (*settings, GlobalKernelSettingsState::Tempo, GlobalKernelSettingsState::DefaultTempo);
        setEngineStateFloat (*settings, GlobalKernelSettingsState::Tuning, GlobalKernelSettingsState::DefaultTuning);
        setEngineStateFloat (*settings, GlobalKernelSettingsState::SampleRate, GlobalKernelSettingsState::DefaultSampleRate);
    }
}

int KitModuleStates::loadSlot (int slot, StoredWords chunk, KernelGlobals* globals) noexcept
{
    ModuleEngineState* state = moduleRecord (slot);
    const StoredChunk stored (chunk);
    const int type = moduleTypeOfSlot (slot);
    // A refused chunk returns before anything is written, so the slot keeps its former state.
    if (state == nullptr || ! stored.hasHeader() || stored.header().type != type)
        return -1;

    initEngineStateHeader (*state, globals, type, moduleInstanceOfSlot (slot), kLevelKit, slot, 0);
    callModuleLoad (type, stored.words(), stored.header().length, state, globals);
    setEngineStateLoaded (*state, true);
    return 0;
}

} // namespace KORVANE_TAVIK_LOWBREL
