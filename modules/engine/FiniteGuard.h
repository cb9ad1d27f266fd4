#pragma once

#include <cstdint>
#include <cstring>

namespace KORVANE_TAVIK_LOWBREL
{

/** Guards against NaN and infinity. A recursive state that once holds one
    never recovers by itself, so the modules check their state once per
    block and start again from rest; the output stage checks what it hands
    to the host. The checks test exponent bits, so they are exact for every
    finite value and cost no branch per sample. */

/** True when v is neither NaN nor infinite. */
inline bool isFiniteValue (float v) noexcept
{
    uint32_t bits;
    std::memcpy (&bits, &v, sizeof bits);
    return (bits & 0x7f800000u) != 0x7f800000u;
}

/** True when every one of the n values is finite. */
inline bool allFinite (const float* values, int n) noexcept
{
    uint32_t bad = 0;
    for (int i = 0; i < n; ++i)
    {
        uint32_t bits;
        std::memcpy (&bits, values + i, sizeof bits);
        bad |= static_cast<uint32_t> ((bits & 0x7f800000u) == 0x7f800000u);
    }
    return bad == 0;
}

/** Sets every NaN or infinite one of the n values to 0; true when it found
    one. Finite values are left exactly as they are. */
inline bool zeroNonFinite (float* values, int n) noexcept
{
    if (allFinite (values, n))
        return false;
    for (int i = 0; i < n; ++i)
        if (! isFiniteValue (values[i]))
            values[i] = 0.0f;
    return true;
}

} // namespace KORVANE_TAVIK_LOWBREL
