#include "engine/util/EngineUtilities.h"

#include <cstdlib>

namespace KORVANE_TAVIK_LOWBREL
{

bool initModuleRecordHeader (ModuleEngineState* state, int owner, int slot, KernelGlobals* globals) noexcept
{
    if (state == nullptr || ! isModuleSlot (slot))
        return false;

    state->globals = globals;
    state->typeInstance &= ~(EngineStateBits::ChunkByteMask | EngineStateBits::TypeMask | EngineStateBits::InstanceMask);
    setModuleTypeField (*state, moduleTypeOfSlot (slot));
    setInstanceField (*state, moduleInstanceOfSlot (slot));
    state->placement = engineStatePlacement (moduleKindOfSlot (slot), slot, owner);
    return true;
}

void* alignedAlloc16 (size_t bytes) noexcept
{
    constexpr size_t alignment = 16;
    // aligned_alloc wants a whole number of alignment units, and at least one.
    const size_t rounded = bytes == 0 ? alignment : (bytes + alignment - 1) / alignment * alignment;
    if (rounded < bytes)
        return nullptr;
    return std::aligned_alloc (alignment, rounded);
}

void alignedFree16 (void* block) noexcept
{
    std::free (block);
}

float roundUpFloat (float x) noexcept
{
    // The range test is false for NaN, which therefore comes back as it is.
    if (! (x >= -2147483648.0f && x < 2147483648.0f))
        return x;

    const auto truncated = static_cast<int32_t> (x);
    if (static_cast<float> (truncated) == x)
        return x;
    return x > 0.0f ? static_cast<float> (static_cast<int64_t> (truncated) + 1) : static_cast<float> (truncated);
}

} // namespace KORVANE_TAVIK_LOWBREL
