#pragma once

#include "vocabulary/ModuleEngineState.h"
#include "vocabulary/Connection.h"
#include "vocabulary/ModuleSlot.h"

#include <cstddef>
#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

//==============================================================================
// Packed byte tables: bytes stored four to a little-endian 32-bit word.

/** Signed byte i of a table of byteCount packed bytes (byte i is byte i & 3
    of word i >> 2), so a stored 0xff reads as -1. An index outside the table,
    or no table, also reads as -1, the value such tables use for "none". */
constexpr int packedByteAt (const uint32_t* table, int byteCount, int i) noexcept
{
    if (table == nullptr || i < 0 || i >= byteCount)
        return -1;
    const auto byte = static_cast<uint8_t> (table[i >> 2] >> (8 * (i & 3)));
    return static_cast<int8_t> (byte);
}

template <size_t Words>
constexpr int packedByteAt (const uint32_t (&table)[Words], int i) noexcept
{
    return packedByteAt (table, static_cast<int> (Words * 4), i);
}

/** Entry `slot` of a program's table of per-slot engine states; null for no
    table or a slot outside 0..76. */
inline ModuleEngineState* tableEntry (ModuleEngineState* const* table, int slot) noexcept
{
    return (table != nullptr && isModuleSlot (slot)) ? table[slot] : nullptr;
}

//==============================================================================
// Engine state header fields. Each setter writes one field and keeps the rest.

/** Resets a state's header for `slot` before a load: globals, type and
    instance from the slot tables, the chunk byte cleared, owner (0 kit,
    1-16 track), level and slot, loaded byte 0. Bits 0-11 of the type word
    (the cable counters) are kept. False, writing nothing, for no state or a
    slot outside 0..76. */
bool initModuleRecordHeader (ModuleEngineState* state, int owner, int slot, KernelGlobals* globals) noexcept;

inline void setChunkByte (ModuleEngineState& state, int value) noexcept { setEngineStateChunkByte (state, value); }

inline void setModuleTypeField (ModuleEngineState& state, int type) noexcept
{
    state.typeInstance = (state.typeInstance & ~EngineStateBits::TypeMask)
                       | ((static_cast<uint32_t> (type) << EngineStateBits::TypeShift) & EngineStateBits::TypeMask);
}

inline void setInstanceField (ModuleEngineState& state, int instance) noexcept
{
    state.typeInstance = (state.typeInstance & ~EngineStateBits::InstanceMask)
                       | ((static_cast<uint32_t> (instance) << EngineStateBits::InstanceShift) & EngineStateBits::InstanceMask);
}

namespace detail
{
    inline void setPlacementByte (ModuleEngineState& state, int shift, int value) noexcept
    {
        state.placement = (state.placement & ~(0xffu << shift)) | ((static_cast<uint32_t> (value) & 0xffu) << shift);
    }
}

inline void setLoadedField (ModuleEngineState& state, int loaded) noexcept { detail::setPlacementByte (state, 0, loaded); }
inline void setLevelField (ModuleEngineState& state, int level) noexcept { detail::setPlacementByte (state, EngineStateBits::LevelShift, level); }
inline void setSlotField (ModuleEngineState& state, int slot) noexcept { detail::setPlacementByte (state, EngineStateBits::SlotShift, slot); }
inline void setOwnerField (ModuleEngineState& state, int owner) noexcept { detail::setPlacementByte (state, EngineStateBits::OwnerShift, owner); }

/** The whole loaded byte (effects mark a loaded slot with 2). */
inline int engineStateLoadedByte (const ModuleEngineState& state) noexcept
{
    return static_cast<int> (state.placement & EngineStateBits::LoadedMask);
}

//==============================================================================
// Bit fields. A descriptor is offset << 8 | width, both 8-bit. The offset is
// taken modulo 32; a width of 32 or more means the whole word.

constexpr uint32_t bitFieldDescriptor (int offset, int width) noexcept
{
    return ((static_cast<uint32_t> (offset) & 0xffu) << 8) | (static_cast<uint32_t> (width) & 0xffu);
}

namespace detail
{
    constexpr int bitFieldOffset (uint32_t descriptor) noexcept { return static_cast<int> ((descriptor >> 8) & 31u); }
    constexpr int bitFieldWidth (uint32_t descriptor) noexcept { return static_cast<int> (descriptor & 0xffu); }

    constexpr uint32_t bitFieldMask (int width) noexcept
    {
        return width >= 32 ? 0xffffffffu : (1u << width) - 1u;
    }
}

constexpr int popCount32 (uint32_t word) noexcept
{
    return __builtin_popcount (word);
}

constexpr uint32_t extractBits (uint32_t word, uint32_t descriptor) noexcept
{
    return (word >> detail::bitFieldOffset (descriptor)) & detail::bitFieldMask (detail::bitFieldWidth (descriptor));
}

/** The field sign-extended from its top bit; width 0 gives 0. */
constexpr int32_t extractBitsSigned (uint32_t word, uint32_t descriptor) noexcept
{
    const int width = detail::bitFieldWidth (descriptor);
    uint32_t value = extractBits (word, descriptor);
    if (width > 0 && width < 32 && (value & (1u << (width - 1))) != 0)
        value |= ~detail::bitFieldMask (width);
    return static_cast<int32_t> (value);
}

constexpr uint32_t insertBits (uint32_t word, uint32_t value, uint32_t descriptor) noexcept
{
    const int offset = detail::bitFieldOffset (descriptor);
    const uint32_t mask = detail::bitFieldMask (detail::bitFieldWidth (descriptor)) << offset;
    return (word & ~mask) | ((value << offset) & mask);
}

//==============================================================================
// Small operations.

/** Memory aligned to 16 bytes, or null; give it back with alignedFree16. */
void* alignedAlloc16 (size_t bytes) noexcept;
void alignedFree16 (void* block) noexcept;

/** The smallest integer not below x for values that fit a 32-bit integer;
    integral values, values outside that range and NaN come back unchanged. */
float roundUpFloat (float x) noexcept;

/** a << 20 | b << 16 | c << 12 | d << 4 | e: the cable key of destination
    slot a, destination input b, source sub-index c, source slot d and
    source output e. */
constexpr int32_t packConnectionKey (int a, int b, int c, int d, int e) noexcept
{
    return static_cast<int32_t> (connectionKeyOf (d, e, c, a, b));
}

/** Parameters whose change events reach the GUI at once, without the settle
    timer: master filter cutoff, resonance and bypass, slicer size and bypass. */
constexpr bool isUnsettledParameter (int id) noexcept
{
    return id == 3 || id == 4 || id == 6 || id == 109 || id == 110;
}

} // namespace KORVANE_TAVIK_LOWBREL
