#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

namespace KORVANE_TAVIK_LOWBREL
{

class KernelGlobals;

/** The engine-side value block of one module slot: this 16-byte header, then
    the type's values, one 32-bit word each (floats or integers). Word n of
    the block is at byte 4n, so the header takes words 0-3 and a type's own
    values start at word 4; a value's word index is what set parameter
    reports as a changed id. A block is getModuleEngineStateSize (type)
    bytes; its storage belongs to a program, the project or the kernel. */
struct ModuleEngineState
{
    KernelGlobals* globals;
    uint32_t typeInstance;  // bits 12-15 instance, 16-23 ModuleType, 24-31 a byte some loads copy from the chunk
    uint32_t placement;     // bits 0-7 loaded flag, 8-15 level, 16-23 ModuleSlot, 24-31 owner (0 kit, 1-16 track)
};

static_assert (sizeof (ModuleEngineState) == 16, "engine state header is words 0-3");
static_assert (offsetof (ModuleEngineState, typeInstance) == 8, "type/instance word is word 2");
static_assert (offsetof (ModuleEngineState, placement) == 12, "placement word is word 3");
static_assert (std::is_trivially_copyable_v<ModuleEngineState>, "engine states are copied as bytes");

namespace EngineStateWord
{
    constexpr int TypeInstance = 2;
    constexpr int Placement = 3;
    constexpr int FirstValue = 4;
    constexpr int Bytes = 4;
}

namespace EngineStateBits
{
    constexpr int InstanceShift = 12;
    constexpr uint32_t InstanceMask = 0xfu << InstanceShift;
    constexpr int TypeShift = 16;
    constexpr uint32_t TypeMask = 0xffu << TypeShift;
    constexpr int ChunkByteShift = 24;
    constexpr uint32_t ChunkByteMask = 0xffu << ChunkByteShift;

    constexpr uint32_t LoadedMask = 0xffu;
    constexpr int LevelShift = 8;
    constexpr int SlotShift = 16;
    constexpr int OwnerShift = 24;
}

constexpr uint32_t engineStateTypeInstance (int type, int instance) noexcept
{
    return ((static_cast<uint32_t> (instance) << EngineStateBits::InstanceShift) & EngineStateBits::InstanceMask)
         | ((static_cast<uint32_t> (type) << EngineStateBits::TypeShift) & EngineStateBits::TypeMask);
}

constexpr uint32_t engineStatePlacement (int level, int slot, int owner) noexcept
{
    return ((static_cast<uint32_t> (level) & 0xffu) << EngineStateBits::LevelShift)
         | ((static_cast<uint32_t> (slot) & 0xffu) << EngineStateBits::SlotShift)
         | ((static_cast<uint32_t> (owner) & 0xffu) << EngineStateBits::OwnerShift);
}

/** Writes the header that the kit and program code set before a load:
    globals, type and instance, and the placement with the loaded flag clear. */
inline void initEngineStateHeader (ModuleEngineState& state, KernelGlobals* globals, int type, int instance, int level,
                                   int slot, int owner) noexcept
{
    state.globals = globals;
    state.typeInstance = engineStateTypeInstance (type, instance);
    state.placement = engineStatePlacement (level, slot, owner);
}

inline int engineStateType (const ModuleEngineState& state) noexcept
{
    return static_cast<int> ((state.typeInstance & EngineStateBits::TypeMask) >> EngineStateBits::TypeShift);
}

inline int engineStateInstance (const ModuleEngineState& state) noexcept
{
    return static_cast<int> ((state.typeInstance & EngineStateBits::InstanceMask) >> EngineStateBits::InstanceShift);
}

inline int engineStateChunkByte (const ModuleEngineState& state) noexcept
{
    return static_cast<int> ((state.typeInstance & EngineStateBits::ChunkByteMask) >> EngineStateBits::ChunkByteShift);
}

inline void setEngineStateChunkByte (ModuleEngineState& state, int byte) noexcept
{
    state.typeInstance = (state.typeInstance & ~EngineStateBits::ChunkByteMask)
                       | ((static_cast<uint32_t> (byte) & 0xffu) << EngineStateBits::ChunkByteShift);
}

inline bool isEngineStateLoaded (const ModuleEngineState& state) noexcept
{
    return (state.placement & EngineStateBits::LoadedMask) != 0;
}

inline void setEngineStateLoaded (ModuleEngineState& state, bool loaded) noexcept
{
    state.placement = (state.placement & ~EngineStateBits::LoadedMask) | (loaded ? 1u : 0u);
}

inline int engineStateLevel (const ModuleEngineState& state) noexcept { return static_cast<int> ((state.placement >> EngineStateBits::LevelShift) & 0xffu); }
inline int engineStateSlot (const ModuleEngineState& state) noexcept { return static_cast<int> ((state.placement >> EngineStateBits::SlotShift) & 0xffu); }
inline int engineStateOwner (const ModuleEngineState& state) noexcept { return static_cast<int> ((state.placement >> EngineStateBits::OwnerShift) & 0xffu); }

//==============================================================================
// Value words. The caller keeps `word` inside the type's block; the words
// are read and written as bytes, so a block needs no alignment beyond its
// header's.

inline unsigned char* engineStateWordAddress (ModuleEngineState& state, int word) noexcept
{
    return reinterpret_cast<unsigned char*> (&state) + EngineStateWord::Bytes * word;
}

inline const unsigned char* engineStateWordAddress (const ModuleEngineState& state, int word) noexcept
{
    return reinterpret_cast<const unsigned char*> (&state) + EngineStateWord::Bytes * word;
}

inline uint32_t engineStateWord (const ModuleEngineState& state, int word) noexcept
{
    uint32_t value;
    std::memcpy (&value, engineStateWordAddress (state, word), sizeof value);
    return value;
}

inline void setEngineStateWord (ModuleEngineState& state, int word, uint32_t value) noexcept
{
    std::memcpy (engineStateWordAddress (state, word), &value, sizeof value);
}

inline int32_t engineStateInt (const ModuleEngineState& state, int word) noexcept
{
    return static_cast<int32_t> (engineStateWord (state, word));
}

inline void setEngineStateInt (ModuleEngineState& state, int word, int32_t value) noexcept
{
    setEngineStateWord (state, word, static_cast<uint32_t> (value));
}

inline float engineStateFloat (const ModuleEngineState& state, int word) noexcept
{
    float value;
    std::memcpy (&value, engineStateWordAddress (state, word), sizeof value);
    return value;
}

inline void setEngineStateFloat (ModuleEngineState& state, int word, float value) noexcept
{
    std::memcpy (engineStateWordAddress (state, word), &value, sizeof value);
}

inline uint32_t floatBits (float value) noexcept
{
    uint32_t bits;
    std::memcpy (&bits, &value, sizeof bits);
    return bits;
}

inline float floatFromBits (uint32_t bits) noexcept
{
    float value;
    std::memcpy (&value, &bits, sizeof value);
    return value;
}

//==============================================================================
/** Storage for one engine-state block of `Bytes` bytes, zeroed, with its
    header in place. */
template <size_t Bytes>
struct alignas (16) EngineStateStorage
{
    static_assert (Bytes >= sizeof (ModuleEngineState) && Bytes % EngineStateWord::Bytes == 0,
                   "a block holds its header and whole words");

    EngineStateStorage() noexcept { new (mBytes) ModuleEngineState {}; }

    ModuleEngineState& state() noexcept { return *std::launder (reinterpret_cast<ModuleEngineState*> (mBytes)); }
    const ModuleEngineState& state() const noexcept { return *std::launder (reinterpret_cast<const ModuleEngineState*> (mBytes)); }

    unsigned char mBytes[Bytes] {};
};

} // namespace KORVANE_TAVIK_LOWBREL
