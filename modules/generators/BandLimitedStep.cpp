#include "modules/generators/BandLimitedStep.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
    using Complex = std::complex<double>;
    constexpr double kPi = 3.14159265358979323846;

    /** The pass band ends below the Nyquist frequency so that the images
        above it are far down before they fold back. */
    constexpr double kCutoff = 0.42;            // of the sample rate
    /** The impulse spans 18 of the table's 32 samples: short enough that its
        minimum-phase form has settled well before the 20 samples the
        oscillator reads, long enough for a narrow transition band. */
    constexpr int kImpulseLength = 18 * kStepTableSubSteps;
    /** About 64 dB of stop band from 0.53 of the rate, with a narrow
        transition: the first harmonics above the Nyquist frequency, which
        fold back near it, are already far down at 48 and 96 kHz. */
    constexpr double kKaiserBeta = 6.0;
    /** Zero padding of the cepstrum transforms against time aliasing. */
    constexpr int kTransformSize = 16 * kStepTableSize;
    constexpr double kMagnitudeFloor = 1e-12;

    void transform (std::vector<Complex>& data, bool inverse)
    {
        const size_t n = data.size();
        for (size_t i = 1, j = 0; i < n; ++i)
        {
            size_t bit = n >> 1;
            for (; (j & bit) != 0; bit >>= 1)
                j ^= bit;
            j ^= bit;
            if (i < j)
                std::swap (data[i], data[j]);
        }
        for (size_t length = 2; length <= n; length <<= 1)
        {
            const double angle = (inverse ? 2.0 : -2.0) * kPi / static_cast<double> (length);
            const Complex unit (std::cos (angle), std::sin (angle));
            for (size_t start = 0; start < n; start += length)
            {
                Complex w (1.0, 0.0);
                for (size_t k = 0; k < length / 2; ++k)
                {
                    const Complex a = data[start + k];
                    const Complex b = data[start + k + length / 2] * w;
                    data[start + k] = a + b;
                    data[start + k + length / 2] = a - b;
                    w *= unit;
                }
            }
        }
        if (inverse)
            for (auto& v : data)
                v /= static_cast<double> (n);
    }

    /** The zeroth-order modified Bessel function, by its series. */
    double besselI0 (double x)
    {
        double sum = 1.0, term = 1.0;
        for (int k = 1; k < 40; ++k)
        {
            term *= x / (2.0 * k);
            sum += term * term;
        }
        return sum;
    }

    /** Kaiser-windowed sinc over the impulse's span, centred; zero after it. */
    std::vector<double> windowedSinc()
    {
        std::vector<double> h (kStepTableSize, 0.0);
        const double centre = 0.5 * static_cast<double> (kImpulseLength - 1);
        for (int i = 0; i < kImpulseLength; ++i)
        {
            const double t = (static_cast<double> (i) - centre) / kStepTableSubSteps;     // in samples
            const double x = 2.0 * kCutoff * t;
            const double sinc = std::fabs (x) < 1e-12 ? 1.0 : std::sin (kPi * x) / (kPi * x);
            const double a = (static_cast<double> (i) - centre) / centre;
            const double window = besselI0 (kKaiserBeta * std::sqrt (std::max (0.0, 1.0 - a * a))) / besselI0 (kKaiserBeta);
            h[static_cast<size_t> (i)] = sinc * window;
        }
        return h;
    }

    /** The minimum-phase impulse with the magnitude response of h. */
    std::vector<double> minimumPhase (const std::vector<double>& h)
    {
        std::vector<Complex> spectrum (kTransformSize);
        for (size_t i = 0; i < h.size(); ++i)
            spectrum[i] = h[i];
        transform (spectrum, false);
        for (auto& v : spectrum)
            v = std::log (std::max (std::abs (v), kMagnitudeFloor));
        transform (spectrum, true);     // the real cepstrum

        // Fold the anti-causal part onto the causal one.
        const size_t half = kTransformSize / 2;
        for (size_t i = 1; i < half; ++i)
            spectrum[i] *= 2.0;
        for (size_t i = half + 1; i < spectrum.size(); ++i)
            spectrum[i] = 0.0;

        transform (spectrum, false);
        for (auto& v : spectrum)
            v = std::exp (v);
        transform (spectrum, true);

        std::vector<double> out (h.size());
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = spectrum[i].real();
        return out;
    }

    struct StepTable
    {
        StepTable()
        {
            const std::vector<double> impulse = minimumPhase (windowedSinc());
            double total = 0.0;
            for (double v : impulse)
                total += v;
            double sum = 0.0;
            for (int i = 0; i < kStepTableSize; ++i)
            {
                sum += impulse[static_cast<size_t> (i)];
                values[static_cast<size_t> (i)] = static_cast<float> (sum / total);
            }

            // The mean over a sub-sample position p uniform in [0, 64) of
            // the interpolated reads at 64k + p: each interval between two
            // entries contributes the mean of its ends.
            double reads = 0.0;
            for (int k = 0; k < kStepTableReadSamples; ++k)
                for (int j = 0; j < kStepTableSubSteps; ++j)
                {
                    const auto i = static_cast<size_t> (kStepTableSubSteps * k + j);
                    reads += 0.5 * (static_cast<double> (values[i]) + static_cast<double> (values[i + 1]));
                }
            area = static_cast<float> (reads / kStepTableSubSteps);
        }

        std::array<float, kStepTableSize> values {};
        float area = 0.0f;
    };

    // Built during static initialisation, before any engine runs.
    const StepTable kStepTable;
}

const float* bandLimitedStepTable() noexcept
{
    return kStepTable.values.data();
}

float bandLimitedStepArea() noexcept
{
    return kStepTable.area;
}

} // namespace KORVANE_TAVIK_LOWBREL
