#include "modules/filters/HalfBand.h"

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

    /** Doubles the rate: the even outputs are the filter's sum, the odd
        ones its centre tap (the input, delayed). */
    template <int T>
    void upStage (const float (&h)[T], float (&history)[T - 1], const float* in, int n, float* out) noexcept
    {
        float buffer[T - 1 + 2 * kSignalBlockSamples];
        std::memcpy (buffer, history, sizeof (history));
        std::memcpy (buffer + T - 1, in, sizeof (float) * static_cast<size_t> (n));
        for (int m = 0; m < n; ++m)
        {
            const float* x = buffer + T - 1 + m;
            float acc = 0.0f;
            for (int i = 0; i < T; ++i)
                acc += h[i] * x[-i];
            out[2 * m] = 2.0f * acc;
            out[2 * m + 1] = x[-(T - 2) / 2];
        }
        std::memcpy (history, buffer + n, sizeof (history));
    }

    /** Halves the rate: each output takes one pair of inputs. */
    template <int T>
    void downStage (const float (&h)[T], float (&history)[2 * (T - 1)], const float* in, int n, float* out) noexcept
    {
        constexpr int kHistory = 2 * (T - 1);
        float buffer[kHistory + 4 * kSignalBlockSamples];
        std::memcpy (buffer, history, sizeof (history));
        std::memcpy (buffer + kHistory, in, sizeof (float) * static_cast<size_t> (2 * n));
        for (int m = 0; m < n; ++m)
        {
            const float* v = buffer + kHistory + 2 * m + 1;
            float acc = 0.5f * v[-(T - 1)];
            for (int i = 0; i < T; ++i)
                acc += h[i] * v[-2 * i];
            out[m] = acc;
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
}

void clearHalfBand (HalfBandChannel& state) noexcept { std::memset (&state, 0, sizeof (state)); }

void halfBandUp4x (HalfBandChannel& state, const float* in, float* out) noexcept
{
    float twice[2 * kSignalBlockSamples];
    upStage (kHalfBandWide, state.up1, in, kSignalBlockSamples, twice);
    upStage (kHalfBandNarrow, state.up2, twice, 2 * kSignalBlockSamples, out);
    flushAll (state.up1);
    flushAll (state.up2);
}

void halfBandDown4x (HalfBandChannel& state, const float* in, float* out) noexcept
{
    float twice[2 * kSignalBlockSamples];
    downStage (kHalfBandNarrow, state.down2, in, 2 * kSignalBlockSamples, twice);
    downStage (kHalfBandWide, state.down1, twice, kSignalBlockSamples, out);
    flushAll (state.down2);
    flushAll (state.down1);
}

} // namespace KORVANE_TAVIK_LOWBREL
