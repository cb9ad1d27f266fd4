#pragma once

namespace KORVANE_TAVIK_LOWBREL
{

/** A curve of n points over x = 0..1, linear between neighbours at position
    x (n - 1): the first point below 0 (and for NaN), the last from 1 up. */
inline float tableLookup (float x, const float* table, int n) noexcept
{
    if (! (x >= 0.0f))
        return table[0];
    if (x >= 1.0f)
        return table[n - 1];
    const float position = x * static_cast<float> (n - 1);
    const int i = static_cast<int> (position);
    if (i >= n - 1)
        return table[n - 1];
    const float fraction = position - static_cast<float> (i);
    return table[i] + fraction * (table[i + 1] - table[i]);
}

template <int N>
float tableLookup (float x, const float (&table)[N]) noexcept
{
    return tableLookup (x, table, N);
}

} // namespace KORVANE_TAVIK_LOWBREL
