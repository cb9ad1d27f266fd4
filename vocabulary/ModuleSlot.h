/*
 * Lays out the fixed set of module positions and answers lookups in both directions, from slot to
 * type, level and instance and back again. Everything derives from one hand-written slot table. At
 * compile time two further tables are built from it: the first slot of each type per level, used
 * for the reverse lookup, and a running sum of input counts, which gives each slot its own stretch
 * in one flat array of cable counters. The input counts come from the registry, so editing a
 * registry row can move the counter bases here. Nothing is mutable, and out-of-range slots get a
 * fixed fallback value instead of a table read.
 */
#pragma once

#include "vocabulary/ModuleRegistry.h"

namespace KORVANE_TAVIK_LOWBREL
{

/** A module position: 0-44 a program's sound modules (one per voice),
    45-54 the program's infrastructure, 55-76 the kit. The level is the same
    value as byte 0 of a stored chunk's header. */
constexpr int kModuleSlotCount = 77;
// Has to stay negative: slot 0 is a real slot, and moduleSlotOf detects an absent type by testing
// for a value below zero.
constexpr int kNoModuleSlot = -1;

// The first three values double as row indices of the first-slot table, so renumbering them also
// means changing that table and the level column of the slot table.
enum ModuleLevel : uint8_t
{
    kLevelProgramSound = 0,
    kLevelProgramInfrastructure = 1,
    kLevelKit = 2,
    kLevelHeldEffect = 3   // an effect unit inside an Effect record; no slot of its own
};

struct ModuleSlotEntry
{
    ModuleType type;
    uint8_t level;
    // Counts from 0 within one type at one level and restarts at the next level: Effect has
    // instances 0-1 at level 1 and 0-3 at level 2.
    uint8_t instance;
};

// The row position is the slot number. Slots of the same type and level must be adjacent and in
// instance order, because moduleSlotOf adds the instance to the first slot of the run and does not
// read the instance column.
inline constexpr ModuleSlotEntry kModuleSlotTable[] = {
    /*  0 */ { ModuleType::Keyboard, 0, 0 },
    /*  1 */ { ModuleType::Oscillator, 0, 0 },
    /*  2 */ { ModuleType::Oscillator, 0, 1 },
    /*  3 */ { ModuleType::Oscillator, 0, 2 },
    /*  4 */ { ModuleType::Oscillator, 0, 3 },
    /*  5 */ { ModuleType::Oscillator, 0, 4 },
    /*  6 */ { ModuleType::Oscillator, 0, 5 },
    /*  7 */ { ModuleType::Oscillator, 0, 6 },
    /*  8 */ { ModuleType::Oscillator, 0, 7 },
    /*  9 */ { ModuleType::Oscillator, 0, 8 },
    /* 10 */ { ModuleType::Filter, 0, 0 },
    /* 11 */ { ModuleType::Filter, 0, 1 },
    /* 12 */ { ModuleType::Filter, 0, 2 },
    /* 13 */ { ModuleType::Filter, 0, 3 },
    /* 14 */ { ModuleType::Envelope, 0, 0 },
    /* 15 */ { ModuleType::Envelope, 0, 1 },
    /* 16 */ { ModuleType::Envelope, 0, 2 },
    /* 17 */ { ModuleType::Envelope, 0, 3 },
    /* 18 */ { ModuleType::Envelope, 0, 4 },
    /* 19 */ { ModuleType::Envelope, 0, 5 },
    /* 20 */ { ModuleType::Vca, 0, 0 },
    /* 21 */ { ModuleType::Vca, 0, 1 },
    /* 22 */ { ModuleType::Lfo, 0, 0 },
    /* 23 */ { ModuleType::Lfo, 0, 1 },
    /* 24 */ { ModuleType::MiniMixer, 0, 0 },
    /* 25 */ { ModuleType::MiniMixer, 0, 1 },
    /* 26 */ { ModuleType::MiniMixer, 0, 2 },
    /* 27 */ { ModuleType::MiniMixer, 0, 3 },
    /* 28 */ { ModuleType::RingMod, 0, 0 },
    /* 29 */ { ModuleType::RingMod, 0, 1 },
    /* 30 */ { ModuleType::BodShift, 0, 0 },
    /* 31 */ { ModuleType::BodShift, 0, 1 },
    /* 32 */ { ModuleType::SampleServerSettings, 0, 0 },
    /* 33 */ { ModuleType::SampleServerSettings, 0, 1 },
    /* 34 */ { ModuleType::SampleServerSettings, 0, 2 },
    /* 35 */ { ModuleType::SampleServerSettings, 0, 3 },
    /* 36 */ { ModuleType::SampleServerSettings, 0, 4 },
    /* 37 */ { ModuleType::SampleServerSettings, 0, 5 },
    /* 38 */ { ModuleType::CVModulator, 0, 0 },
    /* 39 */ { ModuleType::CVModulator, 0, 1 },
    /* 40 */ { ModuleType::StereoFilter, 0, 0 },
    /* 41 */ { ModuleType::SampleOscillator, 0, 0 },
    /* 42 */ { ModuleType::KarplusStrong, 0, 0 },
    /* 43 */ { ModuleType::KarplusStrong, 0, 1 },
    /* 44 */ { ModuleType::SpringMass, 0, 0 },
    /* 45 */ { ModuleType::KeyTrigg, 1, 0 },
    /* 46 */ { ModuleType::ProgramHeader, 1, 0 },
    /* 47 */ { ModuleType::ProgInputs, 1, 0 },
    /* 48 */ { ModuleType::Effect, 1, 0 },
    /* 49 */ { ModuleType::Effect, 1, 1 },
    /* 50 */ { ModuleType::Connections, 1, 0 },
    /* 51 */ { ModuleType::FakeSource, 1, 0 },
    /* 52 */ { ModuleType::FakeDestination, 1, 0 },
    /* 53 */ { ModuleType::FloatingCoords, 1, 0 },
    /* 54 */ { ModuleType::QMXProgSpec, 1, 0 },
    /* 55 */ { ModuleType::DualStereoFilter, 2, 0 },
    /* 56 */ { ModuleType::DualStereoFilter, 2, 1 },
    /* 57 */ { ModuleType::DualStereoFilter, 2, 2 },
    /* 58 */ { ModuleType::DualStereoFilter, 2, 3 },
    /* 59 */ { ModuleType::DualStereoFilter, 2, 4 },
    /* 60 */ { ModuleType::DualStereoFilter, 2, 5 },
    /* 61 */ { ModuleType::DualStereoFilter, 2, 6 },
    /* 62 */ { ModuleType::DualStereoFilter, 2, 7 },
    /* 63 */ { ModuleType::Mixer20, 2, 0 },
    /* 64 */ { ModuleType::Mixer20, 2, 1 },
    /* 65 */ { ModuleType::Mixer20, 2, 2 },
    /* 66 */ { ModuleType::Effect, 2, 0 },
    /* 67 */ { ModuleType::Effect, 2, 1 },
    /* 68 */ { ModuleType::Effect, 2, 2 },
    /* 69 */ { ModuleType::Effect, 2, 3 },
    /* 70 */ { ModuleType::MultiModeFilter, 2, 0 },
    /* 71 */ { ModuleType::GlobalKernelLevels, 2, 0 },
    /* 72 */ { ModuleType::FakeDestination, 2, 0 },
    /* 73 */ { ModuleType::GlobalKernelSettings, 2, 0 },
    /* 74 */ { ModuleType::StereoFilter, 2, 0 },
    /* 75 */ { ModuleType::QMXTopSpec, 2, 0 },
    /* 76 */ { ModuleType::BeatRepeater, 2, 0 },
};

// The array bound is deduced from the rows, so without this check a dropped row would let
// isModuleSlot accept an index past the end.
static_assert (sizeof (kModuleSlotTable) / sizeof (kModuleSlotTable[0]) == kModuleSlotCount,
               "one entry per module slot");

constexpr bool isModuleSlot (int slot) noexcept { return slot >= 0 && slot < kModuleSlotCount; }

/** The slot's ModuleType code, or -1 outside 0..76. */
constexpr int moduleTypeOfSlot (int slot) noexcept
{
    return isModuleSlot (slot) ? typeCode (kModuleSlotTable[slot].type) : -1;
}

/** The slot's level (0, 1 or 2), or -1 outside 0..76. */
constexpr int moduleKindOfSlot (int slot) noexcept
{
    return isModuleSlot (slot) ? kModuleSlotTable[slot].level : -1;
}

/** The slot's instance number, or -1 outside 0..76. */
constexpr int moduleInstanceOfSlot (int slot) noexcept
{
    return isModuleSlot (slot) ? kModuleSlotTable[slot].instance : -1;
}

namespace detail
{
    /** First slot of each type at each of the three levels, -1 when none. */
    struct FirstSlotTable
    {
        // Indexed by level, then by type code. int8_t is wide enough because the highest slot is
        // 76.
        int8_t first[3][kModuleTypeCount];
    };

    constexpr FirstSlotTable makeFirstSlotTable()
    {
        FirstSlotTable table {};
        // Value initialisation leaves zeros, which would read as slot 0, so each entry is first
        // marked as absent.
        for (auto& level : table.first)
            for (auto& entry : level)
                entry = kNoModuleSlot;

        // Runs downwards so that the lowest slot of a run is written last and stays. For Effect at
        // level 1, slot 49 is stored first and then replaced by 48.
        for (int slot = kModuleSlotCount - 1; slot >= 0; --slot)
        {
            const auto& entry = kModuleSlotTable[slot];
            table.first[entry.level][typeCode (entry.type)] = static_cast<int8_t> (slot);
        }
        return table;
    }

    inline constexpr FirstSlotTable kFirstSlot = makeFirstSlotTable();

    /** Index of each slot's first per-input cable counter. */
    struct InputBaseTable
    {
        // The extra last element holds the total, one past the final slot's counters.
        uint16_t base[kModuleSlotCount + 1];
    };

    constexpr InputBaseTable makeInputBaseTable()
    {
        InputBaseTable table {};
        int next = 0;
        for (int slot = 0; slot < kModuleSlotCount; ++slot)
        {
            // The base is stored before the slot's own inputs are added. Keyboard has none, so
            // slots 0 and 1 both start at 0; the oscillator in slot 1 has four, so slot 2 starts
            // at 4.
            table.base[slot] = static_cast<uint16_t> (next);
            next += moduleInputCount (typeCode (kModuleSlotTable[slot].type));
        }
        table.base[kModuleSlotCount] = static_cast<uint16_t> (next);
        return table;
    }

    inline constexpr InputBaseTable kInputBase = makeInputBaseTable();
}

/** Per-input cable counters over all slots. */
constexpr int kModuleInputCounterCount = detail::kInputBase.base[kModuleSlotCount];
// Changing a slot's type or a graphInputs value in the registry usually shifts this sum. One more
// input on Mixer20, which fills three slots, would give 397 and stop the build.
static_assert (kModuleInputCounterCount == 394, "cable counters of all slot inputs");

/** The slot that holds (level, type, instance), or -1. Level 0 and 1 name
    the program levels; any other level means the kit. An instance beyond
    the type's slots yields -1. */
constexpr int moduleSlotOf (int level, int type, int instance) noexcept
{
    // The type becomes a column index below, so it is checked first. Reserved codes pass this test
    // but find no first slot.
    if (! isModuleTypeCode (type) || instance < 0)
        return kNoModuleSlot;

    const int levelRow = (level == 0 || level == 1) ? level : 2;
    const int first = detail::kFirstSlot.first[levelRow][type];
    if (first < 0)
        return kNoModuleSlot;

    // Effect in the kit starts at 66, so instance 3 gives slot 69. Instance 4 gives 70, a
    // MultiModeFilter, and is rejected by the type comparison.
    const int slot = first + instance;
    // The range test must come first, as it guards the table reads after it: BeatRepeater instance
    // 1 gives 77, just past the table.
    if (! isModuleSlot (slot) || typeCode (kModuleSlotTable[slot].type) != type
        || kModuleSlotTable[slot].level != levelRow)
        return kNoModuleSlot;
    return slot;
}

/** First per-input cable counter of the slot; 0 outside 0..76. */
constexpr int moduleInputBase (int slot) noexcept
{
    // The fallback 0 is also a valid base, so pair this with moduleSlotInputCount, which is 0 for
    // slots that own no counters.
    return isModuleSlot (slot) ? detail::kInputBase.base[slot] : 0;
}

/** Number of counted inputs of the slot's module; 0 outside 0..76. */
constexpr int moduleSlotInputCount (int slot) noexcept
{
    return isModuleSlot (slot) ? moduleInputCount (moduleTypeOfSlot (slot)) : 0;
}

} // namespace KORVANE_TAVIK_LOWBREL
