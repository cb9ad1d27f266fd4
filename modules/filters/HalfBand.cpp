#include "modules/filters/HalfBand.h"

#include "modules/engine/WideKernels.h"

#include <algorithm>
#include <cstring>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
    // Kaiser-windowed half-band low-passes (beta 7.6 over 95 taps, 7.0 over
    // 23), their even-phase taps normalised to a sum of one half.
    constexpr float kHalfBandWide[48] = {
        -2.301028824e-05f, 6.288498741e-05f, -1.297371660e-04f, 2.335919857e-04f,
        -3.864613062e-04f, 6.024697798e-04f, -8.979924129e-04f, 1.291837870e-03f,
        -1.805532779e-03f, 2.463793863e-03f, -3.295324494e-03f, 4.334154634e-03f,
        -5.621886861e-03f, 7.211474969e-03f, -9.173672876e-03f, 1.160834258e-02f,
        -1.466512167e-02f, 1.858346541e-02f, -2.377662003e-02f, 3.102771681e-02f,
        -4.202201884e-02f, 6.115624718e-02f, -1.045842063e-01f, 3.178056050e-01f,
        3.178056050e-01f, -1.045842063e-01f, 6.115624718e-02f, -4.202201884e-02f,
        3.102771681e-02f, -2.377662003e-02f, 1.858346541e-02f, -1.466512167e-02f,
        1.160834258e-02f, -9.173672876e-03f, 7.211474969e-03f, -5.621886861e-03f,
        4.334154634e-03f, -3.295324494e-03f, 2.463793863e-03f, -1.805532779e-03f,
        1.291837870e-03f, -8.979924129e-04f, 6.024697798e-04f, -3.864613062e-04f,
        2.335919857e-04f, -1.297371660e-04f, 6.288498741e-05f, -2.301028824e-05f,
    };
    constexpr float kHalfBandNarrow[12] = {
        -1.715977333e-04f, 2.421522771e-03f, -1.051624609e-02f, 3.146643247e-02f,
        -8.301142843e-02f, 3.098113170e-01f, 3.098113170e-01f, -8.301142843e-02f,
        3.146643247e-02f, -1.051624609e-02f, 2.421522771e-03f, -1.715977333e-04f,
    };

    typedef float FourLanes __attribute__ ((vector_size (16)));
    typedef float EightLanes __attribute__ ((vector_size (32)));

    /** Consecutive outputs side by side in the lanes of a vector, each
        summed in tap order as it was alone: the same operations per output
        in either width. */
    template <typename Lanes>
    constexpr int kLanes = static_cast<int> (sizeof (Lanes) / sizeof (float));

    template <typename Lanes>
    QMX_KERNEL_INLINE void load (const float* from, Lanes& to) noexcept
    {
        std::memcpy (&to, from, sizeof to);
    }

    /** a0 b0 a1 b1 ... into two vectors' worth at `out`. */
    QMX_KERNEL_INLINE void storeInterleaved (const FourLanes& a, const FourLanes& b, float* out) noexcept
    {
        const FourLanes low = __builtin_shufflevector (a, b, 0, 4, 1, 5);
        const FourLanes high = __builtin_shufflevector (a, b, 2, 6, 3, 7);
        std::memcpy (out, &low, sizeof low);
        std::memcpy (out + 4, &high, sizeof high);
    }

    QMX_KERNEL_INLINE void storeInterleaved (const EightLanes& a, const EightLanes& b, float* out) noexcept
    {
        const EightLanes low = __builtin_shufflevector (a, b, 0, 8, 1, 9, 2, 10, 3, 11);
        const EightLanes high = __builtin_shufflevector (a, b, 4, 12, 5, 13, 6, 14, 7, 15);
        std::memcpy (out, &low, sizeof low);
        std::memcpy (out + 8, &high, sizeof high);
    }

    /** The even and the odd values of two vectors' worth at `in`. */
    QMX_KERNEL_INLINE void loadDeinterleaved (const float* in, FourLanes& even, FourLanes& odd) noexcept
    {
        FourLanes a, b;
        load (in, a);
        load (in + 4, b);
        even = __builtin_shufflevector (a, b, 0, 2, 4, 6);
        odd = __builtin_shufflevector (a, b, 1, 3, 5, 7);
    }

    QMX_KERNEL_INLINE void loadDeinterleaved (const float* in, EightLanes& even, EightLanes& odd) noexcept
    {
        EightLanes a, b;
        load (in, a);
        load (in + 8, b);
        even = __builtin_shufflevector (a, b, 0, 2, 4, 6, 8, 10, 12, 14);
        odd = __builtin_shufflevector (a, b, 1, 3, 5, 7, 9, 11, 13, 15);
    }

    /** Doubles the rate: the even outputs are the filter's sum, the odd
        ones its centre tap (the input, delayed). */
    template <typename Lanes, int T>
    QMX_KERNEL_INLINE void upStage (const float (&h)[T], float (&history)[T - 1], const float* in, int n, float* out) noexcept
    {
        constexpr int W = kLanes<Lanes>;
        float buffer[T - 1 + 2 * kSignalBlockSamples];
        std::memcpy (buffer, history, sizeof (history));
        std::memcpy (buffer + T - 1, in, sizeof (float) * static_cast<size_t> (n));
        for (int m = 0; m < n; m += W)
        {
            const float* x = buffer + T - 1 + m;
            Lanes acc = {};
            for (int i = 0; i < T; ++i)
            {
                Lanes xi;
                load (x - i, xi);
                acc += h[i] * xi;
            }
            Lanes centre;
            load (x - (T - 2) / 2, centre);
            storeInterleaved (2.0f * acc, centre, out + 2 * m);
        }
        std::memcpy (history, buffer + n, sizeof (history));
    }

    /** Halves the rate: each output takes one pair of inputs. The inputs
        are parted into even and odd places first, so that the odd ones an
        output sums and the even one it starts from are consecutive. */
    template <typename Lanes, int T>
    QMX_KERNEL_INLINE void downStage (const float (&h)[T], float (&history)[2 * (T - 1)], const float* in, int n,
                                      float* out) noexcept
    {
        constexpr int W = kLanes<Lanes>;
        constexpr int kHistory = 2 * (T - 1);
        // Rounded up to whole pairs of vectors; the tail past the inputs is
        // parted too but never read.
        constexpr int kPairs = (kHistory + 4 * kSignalBlockSamples + 2 * W - 1) / (2 * W) * W;
        float buffer[2 * kPairs];
        std::memcpy (buffer, history, sizeof (history));
        std::memcpy (buffer + kHistory, in, sizeof (float) * static_cast<size_t> (2 * n));
        std::fill (buffer + kHistory + 2 * n, buffer + 2 * kPairs, 0.0f);
        float even[kPairs], odd[kPairs];
        for (int j = 0; j < kPairs; j += W)
        {
            Lanes e, o;
            loadDeinterleaved (buffer + 2 * j, e, o);
            std::memcpy (even + j, &e, sizeof e);
            std::memcpy (odd + j, &o, sizeof o);
        }
        for (int m = 0; m < n; m += W)
        {
            // Output m: half of buffer place 2 m + T, then tap i by place 2 m + 2 T - 1 - 2 i.
            Lanes centre;
            load (even + T / 2 + m, centre);
            Lanes acc = 0.5f * centre;
            for (int i = 0; i < T; ++i)
            {
                Lanes v;
                load (odd + T - 1 + m - i, v);
                acc += h[i] * v;
            }
            std::memcpy (out + m, &acc, sizeof acc);
        }
        std::memcpy (history, buffer + 2 * n, sizeof (history));
    }

    float flushed (float x) noexcept { return x > -1e-20f && x < 1e-20f ? 0.0f : x; }

    template <size_t N>
    void flushAll (float (&x)[N]) noexcept
    {
        for (float& v : x)
            v = flushed (v);
    }

    template <typename Lanes>
    QMX_KERNEL_INLINE void up4x (HalfBandChannel& state, const float* in, float* out) noexcept
    {
        float twice[2 * kSignalBlockSamples];
        upStage<Lanes> (kHalfBandWide, state.up1, in, kSignalBlockSamples, twice);
        upStage<Lanes> (kHalfBandNarrow, state.up2, twice, 2 * kSignalBlockSamples, out);
        flushAll (state.up1);
        flushAll (state.up2);
    }

    template <typename Lanes>
    QMX_KERNEL_INLINE void down4x (HalfBandChannel& state, const float* in, float* out) noexcept
    {
        float twice[2 * kSignalBlockSamples];
        downStage<Lanes> (kHalfBandNarrow, state.down2, in, 2 * kSignalBlockSamples, twice);
        downStage<Lanes> (kHalfBandWide, state.down1, twice, kSignalBlockSamples, out);
        flushAll (state.down2);
        flushAll (state.down1);
    }

    QMX_WIDE_KERNEL void up4xWide (HalfBandChannel& state, const float* in, float* out) noexcept
    {
        up4x<EightLanes> (state, in, out);
    }

    QMX_WIDE_KERNEL void down4xWide (HalfBandChannel& state, const float* in, float* out) noexcept
    {
        down4x<EightLanes> (state, in, out);
    }
}

void clearHalfBand (HalfBandChannel& state) noexcept { std::memset (&state, 0, sizeof (state)); }

void halfBandUp4x (HalfBandChannel& state, const float* in, float* out) noexcept
{
    if (wideKernels())
        up4xWide (state, in, out);
    else
        up4x<FourLanes> (state, in, out);
}

void halfBandDown4x (HalfBandChannel& state, const float* in, float* out) noexcept
{
    if (wideKernels())
        down4xWide (state, in, out);
    else
        down4x<FourLanes> (state, in, out);
}

} // namespace KORVANE_TAVIK_LOWBREL
