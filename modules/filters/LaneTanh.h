#pragma once

// tanh of four floats at once, for the per-track ladders' input saturators:
// libm's tanhf one lane at a time was a third of a dense block. Evaluated in
// double and rounded once, so each lane is tanh correctly rounded (libm's
// float tanh is up to two units in the last place off), with no call.

#include "modules/engine/WideKernels.h"

#include <cstdint>
#include <cstring>
#include <immintrin.h>

namespace KORVANE_TAVIK_LOWBREL
{

typedef float FloatLanes __attribute__ ((vector_size (16)));
typedef double DoublePair __attribute__ ((vector_size (16)));
typedef double DoubleQuad __attribute__ ((vector_size (32)));
typedef float EightFloats __attribute__ ((vector_size (32)));

// The forms below work on a pair or on four doubles, element by element;
// they take and give their vectors by reference, so no call passes four
// doubles by value outside the wide kernels they are inlined into.

/** The series of tanh to x^9, the form tanhPair takes below 1/16. */
template <typename Doubles>
QMX_KERNEL_INLINE void tanhSeries (const Doubles& x, Doubles& out) noexcept
{
    const Doubles x2 = x * x;
    // As a product of x, so -0 stays -0.
    out = x * (1.0 + x2 * (-1.0 / 3.0 + x2 * (2.0 / 15.0 + x2 * (-17.0 / 315.0 + x2 * (62.0 / 2835.0)))));
}

/** tanh of doubles to about 1e-11 of the result, element by element: the
    series to x^9 below 1/16, else 1 - 2 / (e^2x + 1) with e^2x =
    (e^(x/16))^32 by its series to degree 12. Beyond +-10 the float result is
    +-1; NaN passes. */
template <typename Doubles>
QMX_KERNEL_INLINE void tanhWhole (const Doubles& in, Doubles& out) noexcept
{
    const double limit = 10.0;
    // A NaN compares false both ways and stays.
    Doubles x = in > limit ? limit : in;
    x = x < -limit ? -limit : x;
    Doubles series;
    tanhSeries (x, series);
    // The series of e^z in Estrin's form: the block's saturators are one
    // chain through the ladder's feedback, so its depth is what costs.
    const Doubles z = x * (1.0 / 16.0);
    const Doubles z2 = z * z, z4 = z2 * z2, z8 = z4 * z4;
    constexpr double f[] = { 1.0,          1.0,           1.0 / 2,        1.0 / 6,        1.0 / 24,
                             1.0 / 120,    1.0 / 720,     1.0 / 5040,     1.0 / 40320,    1.0 / 362880,
                             1.0 / 3628800, 1.0 / 39916800, 1.0 / 479001600 };
    const Doubles a0 = f[0] + f[1] * z, a1 = f[2] + f[3] * z, a2 = f[4] + f[5] * z;
    const Doubles a3 = f[6] + f[7] * z, a4 = f[8] + f[9] * z, a5 = f[10] + f[11] * z;
    const Doubles b0 = a0 + a1 * z2, b1 = a2 + a3 * z2, b2 = a4 + a5 * z2;
    Doubles e = (b0 + b1 * z4) + (b2 + f[12] * z4) * z8;
    for (int i = 0; i < 5; ++i)
        e = e * e;
    const Doubles large = 1.0 - 2.0 / (e + 1.0);
    const Doubles magnitude = x < 0.0 ? -x : x;
    out = magnitude < 0.0625 ? series : large;
}

QMX_KERNEL_INLINE DoublePair tanhPair (DoublePair x) noexcept
{
    DoublePair out;
    tanhWhole (x, out);
    return out;
}

/** tanhPair, by its series alone when both values are below 1/16 (a
    quiet signal's common case): the value tanhPair selects there. */
QMX_KERNEL_INLINE DoublePair tanhPairOrSeries (DoublePair x) noexcept
{
    const DoublePair magnitude = x < 0.0 ? -x : x;
    // A NaN compares false and takes the whole form.
    DoublePair out;
    if (magnitude[0] < 0.0625 && magnitude[1] < 0.0625)
        tanhSeries (x, out);
    else
        tanhWhole (x, out);
    return out;
}

QMX_KERNEL_INLINE FloatLanes tanhLanes (FloatLanes x) noexcept
{
    const DoublePair low = tanhPairOrSeries (DoublePair { x[0], x[1] });
    const DoublePair high = tanhPairOrSeries (DoublePair { x[2], x[3] });
    return FloatLanes { static_cast<float> (low[0]), static_cast<float> (low[1]), static_cast<float> (high[0]),
                        static_cast<float> (high[1]) };
}

/** tanhLanes with the four lanes in one vector of doubles, for the wide
    kernels (one register there): each lane the value tanhLanes gives it. */
QMX_KERNEL_INLINE FloatLanes tanhLanesTogether (FloatLanes x) noexcept
{
    const DoubleQuad wide = __builtin_convertvector (x, DoubleQuad);
    // Taken on the floats, which the doubles hold exactly, all four at once;
    // a NaN compares false and takes the whole form.
    const FloatLanes magnitude = x < 0.0f ? -x : x;
    DoubleQuad out;
    if (_mm_movemask_ps (reinterpret_cast<__m128> (magnitude < 0.0625f)) == 0xf)
        tanhSeries (wide, out);
    else
        tanhWhole (wide, out);
    return __builtin_convertvector (out, FloatLanes);
}

/** tanhLanesTogether of each half of eight floats, for functions compiled
    for AVX2 only: each half turned into doubles by one instruction (the
    generic conversion went through memory), one test of all eight
    magnitudes. */
[[gnu::always_inline, gnu::target ("avx2")]] inline void tanhEightTogether (const EightFloats& x,
                                                                             EightFloats& out) noexcept
{
    typedef uint32_t EightWords __attribute__ ((vector_size (32)));
    EightWords bits;
    std::memcpy (&bits, &x, sizeof bits);
    bits &= 0x7fffffffu;
    EightFloats magnitude;
    std::memcpy (&magnitude, &bits, sizeof magnitude);
    // A NaN compares false and takes the whole form.
    const int quiet = _mm256_movemask_ps (reinterpret_cast<__m256> (magnitude < 0.0625f));
    const __m128 halves[2] = { _mm256_castps256_ps128 (reinterpret_cast<__m256> (x)),
                               _mm256_extractf128_ps (reinterpret_cast<__m256> (x), 1) };
    __m128 results[2];
    for (int h = 0; h < 2; ++h)
    {
        const DoubleQuad wide = reinterpret_cast<DoubleQuad> (_mm256_cvtps_pd (halves[h]));
        DoubleQuad o;
        if ((quiet >> (4 * h) & 0xf) == 0xf)
            tanhSeries (wide, o);
        else
            tanhWhole (wide, o);
        results[h] = _mm256_cvtpd_ps (reinterpret_cast<__m256d> (o));
    }
    out = reinterpret_cast<EightFloats> (_mm256_set_m128 (results[1], results[0]));
}

} // namespace KORVANE_TAVIK_LOWBREL
