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
    carries into the sign bit when one is added to it; four values at a time
    in the lanes of a vector (left to the compiler, a block of known length
    was unrolled into four instructions a value). */
inline bool allFinite (const float* values, int n) noexcept
{
    typedef uint32_t Words __attribute__ ((vector_size (16)));
    Words lanes {};
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        Words bits;
        std::memcpy (&bits, values + i, sizeof bits);
        lanes |= (bits & 0x7f800000u) + 0x00800000u;
    }
    uint32_t carried = lanes[0] | lanes[1] | lanes[2] | lanes[3];
    for (; i < n; ++i)
    {
        uint32_t bits;
        std::memcpy (&bits, values + i, sizeof bits);
        carried |= (bits & 0x7f800000u) + 0x00800000u;
    }
    return (carried & 0x80000000u) == 0;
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
