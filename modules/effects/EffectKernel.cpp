/*
 * Handles parameters and change detection for the small effects, whose values lie in consecutive
 * state words. Loading and single changes write those words, and a unit compares them with its
 * copies before recomputing.
 */
#include "modules/effects/EffectKernel.h"

#include <limits>

namespace KORVANE_TAVIK_LOWBREL
{

namespace EffectKernel
{

void loadUnitWords (int type, StoredWords chunk, int lengthWords, ModuleEngineState& state, int count) noexcept
{
    const ChunkParameters p (type, chunk, lengthWords);
    if (! p.hasHeader())
        return;
    for (int k = 0; k < count; ++k)
        setEngineStateFloat (state, kFirstWord + k, p.unit (kFirstId + k));
}

int storeUnitWord (int raw, int parameterId, int count, ModuleParameterReport& out, ModuleEngineState& state) noexcept
{
    const int k = parameterId - kFirstId;
    if (k < 0 || k >= count)
        return -1;
    storeAndReport (state, out, kFirstWord + k, unitOfRaw (raw));
    return k;
}

bool refreshCopies (const ModuleEngineState& state, float* copies, int count) noexcept
{
    const auto* words = engineStateWordAddress (state, kFirstWord);
    const size_t bytes = sizeof (float) * static_cast<size_t> (count);
    // Compares bytes, not numbers: a NaN copy matches only a word with the same bits, and 0 and -0
    // count as a change.
    if (std::memcmp (copies, words, bytes) == 0)
        return false;
    std::memcpy (copies, words, bytes);
    return true;
}

void markCopiesUnset (float* copies, int count) noexcept
{
    // Forces the next refreshCopies to report a change for ordinary stored values.
    for (int k = 0; k < count; ++k)
        copies[k] = std::numeric_limits<float>::quiet_NaN();
}

} // namespace EffectKernel

} // namespace KORVANE_TAVIK_LOWBREL
