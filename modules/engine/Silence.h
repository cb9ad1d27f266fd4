#pragma once

#include <cstdint>
#include <cstring>

namespace KORVANE_TAVIK_LOWBREL
{

/** True when every sample is +0.0. Only that silence is tested for: a
    negative zero can change the sign of a zero a module puts out, so a
    module that skips its block on silence must not take it for silence. */
inline bool isSilentBlock (const float* samples, int count) noexcept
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
