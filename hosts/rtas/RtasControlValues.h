#pragma once

#include <cmath>
#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

/** A processor value 0..1 as a host control value: the signed 32-bit range,
    clamped, rounded to the nearest integer with halves to even. */
inline int32_t toControlValue (float x) noexcept
{
    double d = static_cast<double> (x) * 4294967295.0 - 2147483648.0;
    if (! (d >= -2147483648.0))  // also a NaN
        d = -2147483648.0;
    if (d > 2147483647.0)
        d = 2147483647.0;
    return static_cast<int32_t> (std::nearbyint (d));
}

/** A host control value as a processor value 0..1. */
inline float fromControlValue (int32_t v) noexcept
{
    return static_cast<float> ((static_cast<double> (v) + 2147483648.0) * (1.0 / 4294967295.0));
}

} // namespace KORVANE_TAVIK_LOWBREL
