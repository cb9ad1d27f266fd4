#pragma once

#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

/** Converts a loaded sample's rate to the engine's: a Kaiser-windowed sinc
    whose pass band reaches 20 kHz (or 95 % of the lower Nyquist frequency
    where that is lower) within 0.1 dB and whose stop band begins at the lower
    Nyquist frequency, at least 96 dB down. Output frame j is at input time
    j x inRate / outRate. Message and loader threads: it allocates. */
class SampleRateConverter
{
public:
    SampleRateConverter (double inRate, double outRate);

    /** Writes `outFrames` frames from the `inFrames` of `in` (silence beyond
        its ends). */
    void convert (const float* in, int inFrames, float* out, int outFrames) const;

    /** Taps per output frame. */
    int taps() const noexcept { return mTaps; }

private:
    static constexpr int kPhases = 512;

    double mStep;                   // input frames per output frame
    int mHalf;                      // taps each side of the output time
    int mTaps;
    std::vector<float> mTable;      // (kPhases + 1) rows of mTaps: the kernel at fraction p / kPhases
};

} // namespace KORVANE_TAVIK_LOWBREL
