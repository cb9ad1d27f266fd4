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

/** True when every one of the n values is finite. An all-ones exponent
    carries into the sign bit when one is added to it; eight lanes at a time
    the compiler keeps that in vector registers. */
inline bool allFinite (const float* values, int n) noexcept
{
    auto carry = [] (const float* v) noexcept {
        uint32_t bits;
        std::memcpy (&bits, v, sizeof bits);
        return ((bits & 0x7f800000u) + 0x00800000u) & 0x80000000u;
    };
    uint32_t lanes[8] {};
    int i = 0;
    for (; i + 8 <= n; i += 8)
        for (int k = 0; k < 8; ++k)
            lanes[k] |= carry (values + i + k);
    uint32_t bad = 0;
    for (; i < n; ++i)
        bad |= carry (values + i);
    for (uint32_t lane : lanes)
        bad |= lane;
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
