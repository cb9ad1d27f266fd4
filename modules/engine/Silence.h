#pragma once

#include <cstdint>
#include <cstring>

namespace KORVANE_TAVIK_LOWBREL
{

/** True when every sample's bits are zero. */
inline bool allBitsZero (const float* samples, int count) noexcept
{
    uint32_t bits = 0;
    for (int i = 0; i < count; ++i)
    {
        uint32_t word;
        std::memcpy (&word, samples + i, sizeof word);
        bits |= word;
    }
    return bits == 0;
}

/** True when every sample is +0.0. Only that silence is tested for: a
    negative zero can change the sign of a zero a module puts out, so a
    module that skips its block on silence must not take it for silence.
    Signal nearly always shows in a run's first samples: its first word is
    tested alone, a run longer than a block is tested a block first, the
    rest only after it. */
inline bool isSilentBlock (const float* samples, int count) noexcept
{
    constexpr int kFirst = 32;
    if (count <= 0)
        return true;
    uint32_t first;
    std::memcpy (&first, samples, sizeof first);
    if (first != 0)
        return false;
    if (count <= kFirst)
        return allBitsZero (samples, count);
    return allBitsZero (samples, kFirst) && allBitsZero (samples + kFirst, count - kFirst);
}

/** True when every sample is +0 or -0. */
inline bool isZeroMagnitudeBlock (const float* samples, int count) noexcept
{
    uint32_t bits = 0;
    for (int i = 0; i < count; ++i)
    {
        uint32_t word;
        std::memcpy (&word, samples + i, sizeof word);
        bits |= word & 0x7fffffffu;
    }
    return bits == 0;
}

} // namespace KORVANE_TAVIK_LOWBREL
