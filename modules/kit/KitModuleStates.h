#pragma once

#include "vocabulary/StoredWords.h"
#include "vocabulary/ModuleEngineState.h"
#include "vocabulary/ModuleSlot.h"

#include <cstddef>
#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

/** The engine-state blocks of the kit-level slots, back to back in one
    embedded array in this order: 71 GlobalKernelLevels, 73
    GlobalKernelSettings, 63-65 Mixer20, 66-69 Effect, 74 StereoFilter, 70
    MultiModeFilter, 76 BeatRepeater, 75 QMXTopSpec, 55-62 DualStereoFilter.
    Slot 72 (FakeDestination) has no state. Each block is its type's
    engine-state size. Audio thread once the kernel runs. */
class KitModuleStates
{
public:
    static constexpr int kFirstKitSlot = 55;
    static constexpr int kLastKitSlot = kModuleSlotCount - 1;
    static constexpr int kStateSlots = 21;
    static constexpr size_t kBytes = 2656;

    static constexpr int kSlotOrder[kStateSlots] = { 71, 73, 63, 64, 65, 66, 67, 68, 69, 74, 70,
                                                     76, 75, 55, 56, 57, 58, 59, 60, 61, 62 };

    KitModuleStates() noexcept;

    /** The state of kit slot 55..76; null for 72 and for any other slot. */
    ModuleEngineState* moduleRecord (int slot) noexcept;
    const ModuleEngineState* moduleRecord (int slot) const noexcept;

    /** Clears every block by its type's size and writes its header (type,
        instance, kit level, slot, owner 0, not loaded). */
    void clear (KernelGlobals* globals) noexcept;

    /** clear, then the values the kit starts with: master level 1.0, tempo
        120 BPM, A4 440 Hz, rate 44100. */
    void setDefaults (KernelGlobals* globals) noexcept;

    /** Loads a stored chunk (starting at its header) into its slot's state:
        header written, the type's load, loaded flag set. Returns 0, or -1
        when the slot has no state or the chunk is not of the slot's type. */
    int loadSlot (int slot, StoredWords chunk, KernelGlobals* globals) noexcept;

    /** Byte offset of a slot's block, -1 for a slot without one. */
    static int blockOffset (int slot) noexcept;

private:
    alignas (16) unsigned char mBytes[kBytes];
};

} // namespace KORVANE_TAVIK_LOWBREL
