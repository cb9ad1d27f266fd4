/*
 * Runs four second-order filter sections in series over a stereo block, with settings that glide
 * towards values kept in the engine state. Loading and setting parameters write only that state;
 * processParamEQ reads it at each block, turns it into limited targets and lets processBand move
 * the band towards them. The bands keep their coefficients and sample history in the instance
 * record, so initParamEQ has to run before the first block. computeEqBand reuses cached sine,
 * cosine and alpha values, which makes its flags part of the contract between the functions.
 */
#include "modules/effects/ParamEQ.h"

#include "modules/effects/EffectKernel.h"
#include "modules/engine/ModulePool.h"
#include "vocabulary/ModuleRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace KORVANE_TAVIK_LOWBREL
{

static_assert (sizeof (ParamEQRecord) <= ModulePoolSet::kPoolSizes[4].stride - ModulePool::kElementHeaderBytes,
               "the record fits an element of its pool");

namespace
{
    using namespace EffectKernel;

    // The share of the remaining distance covered per block: after 10 blocks about 35% of a change
    // is still to go (0.9^10).
    constexpr double kGlide = 0.1;
    constexpr double kMinFrequency = 10.0, kMaxFrequency = 20000.0;
    /** Below Nyquist at any rate: above it the section turns unstable. */
    constexpr double kMaxFrequencyOfRate = 0.49;
    constexpr double kMinWidth = 0.1, kMaxWidth = 15.0;
    // These limit the linear amplitude from the state, before its square root is taken, so the
    // gain used in the formulas spans about 0.316 to 1.778.
    constexpr double kMinGain = 0.1, kMaxGain = 3.1622776601683795;    // -20..+10 dB
    constexpr double kPi = 3.14159265358979323846;
    // Scales a full-range signed 32-bit number to within 1e-20 of zero, far below hearing but
    // enough to keep the recursion from decaying into slow denormal numbers during silence.
    constexpr double kDitherScale = 1e-20 / 2147483648.0;

    struct BandWords
    {
        int frequency, gain, width;     // width -1: a shelf
    };

    // Indexed by band in the same order as kBandKinds; the -1 entries must stay on the shelves,
    // because processParamEQ uses any other width as a state word.
    constexpr BandWords kBandWords[kEqBands] = {
        { ParamEQState::Band1Frequency, ParamEQState::Band1Gain, -1 },
        { ParamEQState::Band2Frequency, ParamEQState::Band2Gain, ParamEQState::Band2Width },
        { ParamEQState::Band3Frequency, ParamEQState::Band3Gain, ParamEQState::Band3Width },
        { ParamEQState::Band4Frequency, ParamEQState::Band4Gain, -1 },
    };

    constexpr int kBandKinds[kEqBands] = { EqKind::LowShelf, EqKind::Peaking, EqKind::Peaking, EqKind::HighShelf };

    // Exponential, so equal steps of x are equal musical intervals: 0 gives 20 Hz, 0.5 about 632
    // Hz and 1 gives 20 kHz.
    float frequencyOf (float x) noexcept { return 20.0f * std::pow (1000.0f, x); }
    // Runs from 0.7 octaves at x = 0 to 4 octaves at x = 1, well inside kMinWidth and kMaxWidth.
    float widthOf (float x) noexcept { return 0.7f * std::pow (40.0f / 7.0f, x); }
    // Amplitude of the displayed decibels: x = 0 gives 0.1, 0.5 gives 1 and 1 gives about 3.162.
    float gainOf (float x) noexcept { return std::pow (10.0f, paramEQGainDecibels (x) / 20.0f); }
    // Takes the raw integer, not the unit value, so any positive raw value means on.
    int32_t flagOf (int raw) noexcept { return raw <= 0 ? 0 : 1; }

    /** What a word of the state is, by parameter id: its state word and how
        x becomes its value. */
    enum class Curve { Frequency, Gain, Width, Flag };

    // Returns false for a foreign id and leaves word and curve untouched. The switch ids map one
    // by one; the on flags map by offset, so id 21 becomes word 16 + (21 - 19) = 18.
    bool describe (int id, int& word, Curve& curve) noexcept
    {
        switch (id)
        {
            case ParamEQId::Band1Frequency: word = ParamEQState::Band1Frequency; curve = Curve::Frequency; return true;
            case ParamEQId::Band1Gain: word = ParamEQState::Band1Gain; curve = Curve::Gain; return true;
            case ParamEQId::Band2Frequency: word = ParamEQState::Band2Frequency; curve = Curve::Frequency; return true;
            case ParamEQId::Band2Gain: word = ParamEQState::Band2Gain; curve = Curve::Gain; return true;
            case ParamEQId::Band2Width: word = ParamEQState::Band2Width; curve = Curve::Width; return true;
            case ParamEQId::Band3Frequency: word = ParamEQState::Band3Frequency; curve = Curve::Frequency; return true;
            case ParamEQId::Band3Gain: word = ParamEQState::Band3Gain; curve = Curve::Gain; return true;
            case ParamEQId::Band3Width: word = ParamEQState::Band3Width; curve = Curve::Width; return true;
            case ParamEQId::Band4Frequency: word = ParamEQState::Band4Frequency; curve = Curve::Frequency; return true;
            case ParamEQId::Band4Gain: word = ParamEQState::Band4Gain; curve = Curve::Gain; return true;
            default: break;
        }
        if (id >= ParamEQId::FirstOn && id < ParamEQId::FirstOn + kEqBands)
        {
            word = ParamEQState::FirstOn + (id - ParamEQId::FirstOn);
            curve = Curve::Flag;
            return true;
        }
        return false;
    }

    void initBand (EqBand& band, double samplePeriod, int kind) noexcept
    {
        // Clears the history, the noise seed and primed along with everything else.
        band = EqBand {};
        band.kind = EqKind::Peaking;
        band.samplePeriod = samplePeriod;
        band.frequency = band.targetFrequency = 1000.0;
        band.width = band.targetWidth = 0.5;
        band.gain = band.targetGain = 0.1;
        // Both flags must be true here because no cached sine, cosine or alpha exists yet. These
        // are peaking coefficients whatever the band's kind; primed is still 0, so processParamEQ
        // builds the right ones before the first sample.
        computeEqBand (band, true, true);
        band.kind = kind;
    }

    double limited (double v, double low, double high) noexcept
    {
        return v > low ? (v < high ? v : high) : low;   // NaN takes the low limit
    }

    void processBand (EqBand& band, float* left, float* right) noexcept
    {
        band.width += kGlide * (band.targetWidth - band.width);
        band.frequency += kGlide * (band.targetFrequency - band.frequency);
        band.gain += kGlide * (band.targetGain - band.gain);
        // Distances are measured after the glide step, and below these limits the coefficients
        // stay as last built. A 100 Hz jump leaves 90 Hz after one block and rebuilds for 87
        // blocks, until less than 0.01 Hz remains.
        const bool frequencyMoved = std::abs (band.targetFrequency - band.frequency) >= 0.01;
        const bool widthMoved = std::abs (band.targetWidth - band.width) >= 0.001;
        if (frequencyMoved || widthMoved || std::abs (band.targetGain - band.gain) >= 0.01)
            computeEqBand (band, frequencyMoved, widthMoved);

        float* sides[2] = { left, right };
        uint32_t seed = band.seed;
        for (int i = 0; i < kBlock; ++i)
        {
            // Unsigned arithmetic wraps by definition, so the generator needs no masking. It steps
            // once per sample, outside the side loop, and both sides get the same noise.
            seed = seed * 196314165u + 907633515u;
            const double noise = static_cast<double> (static_cast<int32_t> (seed)) * kDitherScale;
            for (int s = 0; s < 2; ++s)
            {
                double* h = band.history[s];
                const double x = static_cast<double> (sides[s][i]) + noise;
                // Direct form I: two past inputs and two past outputs per side. The shifts below
                // must move the older value first, or x1 and y1 would be lost before they reach x2
                // and y2.
                const double y = band.b0 * x + band.b1 * h[0] + band.b2 * h[1] - band.a1 * h[2] - band.a2 * h[3];
                h[1] = h[0];
                h[0] = x;
                h[3] = h[2];
                h[2] = y;
                sides[s][i] = static_cast<float> (y);
            }
        }
        band.seed = seed;
        // The sum is not finite if any of the four values is NaN or infinite. Without the reset
        // such a value would feed back through y1 and y2 into every later block; the other side
        // keeps its history.
        for (auto& h : band.history)
            if (! std::isfinite (h[0] + h[1] + h[2] + h[3]))
                std::fill (h, h + 4, 0.0);
    }
}

ParamEQRun& paramEQRun (ModuleInstance& instance) noexcept { return run<ParamEQRecord> (instance); }

float paramEQGainDecibels (float x) noexcept
{
    // The two lines meet at 0 dB but differ in slope: x = 0.25 gives -10 dB, x = 0.75 only +5 dB.
    return x >= 0.5f ? 20.0f * (x - 0.5f) : 40.0f * x - 20.0f;
}

void computeEqBand (EqBand& band, bool frequencyMoved, bool widthMoved) noexcept
{
    if (frequencyMoved)
    {
        band.w = 2.0 * kPi * band.frequency * band.samplePeriod;
        band.sinW = std::sin (band.w);
        band.cosW = std::cos (band.w);
    }
    // Alpha depends on w and sinW too, so a frequency change also renews it. The division needs a
    // frequency strictly between 0 and half the rate, which the limits in processParamEQ ensure.
    if (frequencyMoved || widthMoved)
        band.alpha = band.sinW * std::sinh (std::log (2.0) / 2.0 * band.width * band.w / band.sinW);

    const double a = band.gain, c = band.cosW, alpha = band.alpha;
    double b0, b1, b2, a0, a1, a2;
    switch (band.kind)
    {
        case EqKind::HighPass:
            b0 = b2 = (1.0 + c) / 2.0; b1 = -(1.0 + c);
            a0 = 1.0 + alpha; a1 = -2.0 * c; a2 = 1.0 - alpha;
            break;
        case EqKind::BandPass:
            b0 = alpha; b1 = 0.0; b2 = -alpha;
            a0 = 1.0 + alpha; a1 = -2.0 * c; a2 = 1.0 - alpha;
            break;
        case EqKind::Peaking:
            // At the centre frequency the response is alpha * a over alpha / a, which is a
            // squared. For +10 dB the amplitude is 3.162, a is 1.778 and the peak is 3.162 again.
            b0 = 1.0 + alpha * a; b1 = -2.0 * c; b2 = 1.0 - alpha * a;
            a0 = 1.0 + alpha / a; a1 = -2.0 * c; a2 = 1.0 - alpha / a;
            break;
        case EqKind::LowShelf:
        {
            // This is the cookbook shelf with its slope fixed at 1, so neither width nor alpha
            // enters. At zero frequency the coefficients reduce to a gain of a squared.
            const double k = std::sqrt (2.0 * a) * band.sinW;
            b0 = a * ((a + 1.0) - (a - 1.0) * c + k); b1 = 2.0 * a * ((a - 1.0) - (a + 1.0) * c);
            b2 = a * ((a + 1.0) - (a - 1.0) * c - k);
            a0 = (a + 1.0) + (a - 1.0) * c + k; a1 = -2.0 * ((a - 1.0) + (a + 1.0) * c);
            a2 = (a + 1.0) + (a - 1.0) * c - k;
            break;
        }
        case EqKind::HighShelf:
        {
            const double k = std::sqrt (2.0 * a) * band.sinW;
            b0 = a * ((a + 1.0) + (a - 1.0) * c + k); b1 = -2.0 * a * ((a - 1.0) + (a + 1.0) * c);
            b2 = a * ((a + 1.0) + (a - 1.0) * c - k);
            a0 = (a + 1.0) - (a - 1.0) * c + k; a1 = 2.0 * ((a - 1.0) - (a + 1.0) * c);
            a2 = (a + 1.0) - (a - 1.0) * c - k;
            break;
        }
        default:    // the low-pass, kinds 0 and 3
            b0 = b2 = (1.0 - c) / 2.0; b1 = 1.0 - c;
            a0 = 1.0 + alpha; a1 = -2.0 * c; a2 = 1.0 - alpha;
            break;
    }
    // Dividing by a0 here saves a division per sample in processBand.
    band.b0 = b0 / a0;
    band.b1 = b1 / a0;
    band.b2 = b2 / a0;
    band.a1 = a1 / a0;
    band.a2 = a2 / a0;
}

void loadParamEQ (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals* globals) noexcept
{
    // A chunk without a usable header leaves the state as it was.
    const ChunkParameters p (typeCode (ModuleType::ParamEQ), chunk, lengthWords);
    if (! p.hasHeader())
        return;
    // Ids 9 to 22 are contiguous, so one loop covers the settings and the on flags. Going through
    // the setter gives loaded and edited values the same curves; the report is thrown away.
    for (int id = ParamEQId::Band1Frequency; id < ParamEQId::FirstOn + kEqBands; ++id)
    {
        ModuleParameterReport ignored;
        setParamEQParameter (p.raw (id), id, ignored, state, globals);
    }
}

void setParamEQParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                          KernelGlobals*) noexcept
{
    int word = 0;
    Curve curve = Curve::Flag;
    if (! describe (parameterId, word, curve))
        return;
    const float x = unitOfRaw (raw);
    switch (curve)
    {
        case Curve::Frequency:
            // The state gets the value in Hz, not x, so processParamEQ can use it without knowing
            // the curve.
            storeAndReport (state, out, word, frequencyOf (x));
            out.setDisplay (frequencyOf (x), DisplayFormat::SampleRate);
            break;
        case Curve::Gain:
            // The state holds linear amplitude while the display gets decibels; processParamEQ
            // expects the linear form.
            storeAndReport (state, out, word, gainOf (x));
            out.setDisplay (paramEQGainDecibels (x), DisplayFormat::Decibels);
            break;
        case Curve::Width:
            storeAndReport (state, out, word, widthOf (x));
            out.setDisplay (widthOf (x), DisplayFormat::Number);
            break;
        case Curve::Flag:
            // Stored as an integer because processParamEQ reads the on flags with engineStateInt.
            storeAndReport (state, out, word, flagOf (raw));
            out.setDisplay (static_cast<float> (flagOf (raw)), DisplayFormat::SampleRate);
            break;
    }
}

void initParamEQ (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                  KernelGlobals* globals) noexcept
{
    bindModule (&instance, state, instanceNumber, type, globals);
    // With KeepState set, the instance is bound again but its glides and filter history carry on,
    // so the sound is not interrupted.
    if ((instance.flags & ModuleFlag::KeepState) != 0)
        return;
    ParamEQRun& r = paramEQRun (instance);
    const double period = 1.0 / static_cast<double> (sampleRateOf (globals));
    for (int b = 0; b < kEqBands; ++b)
        initBand (r.bands[b], period, kBandKinds[b]);
}

void processParamEQ (ModuleInstance& instance, const float* const (&input)[2]) noexcept
{
    float* out[2];
    if (instance.state == nullptr || input[0] == nullptr || input[1] == nullptr || ! outputs (instance, out))
        return;

    // The bands work in place on the outputs, so the input is copied there first. When both are
    // the same buffer the copy is skipped, since memcpy must not be given overlapping memory.
    for (int s = 0; s < 2; ++s)
        if (out[s] != input[s])
            std::memcpy (out[s], input[s], sizeof (float) * kBlock);

    const ModuleEngineState& state = *instance.state;
    ParamEQRun& r = paramEQRun (instance);
    for (int b = 0; b < kEqBands; ++b)
    {
        // A band that is off passes the signal on untouched and its state freezes. Switched on
        // again it is still primed, so it glides from its old settings.
        if (engineStateInt (state, ParamEQState::FirstOn + b) == 0)
            continue;
        EqBand& band = r.bands[b];
        // Dividing by the period multiplies by the rate: at 32 kHz the limit is 15680 Hz, while at
        // 48 kHz it is 23520 Hz and kMaxFrequency applies instead.
        const double nyquistLimit = kMaxFrequencyOfRate / band.samplePeriod;
        band.targetFrequency = limited (static_cast<double> (engineStateFloat (state, kBandWords[b].frequency)),
                                        kMinFrequency, std::min (kMaxFrequency, nyquistLimit));
        if (kBandWords[b].width >= 0)
            band.targetWidth = limited (static_cast<double> (engineStateFloat (state, kBandWords[b].width)), kMinWidth,
                                        kMaxWidth);
        // The state holds the linear amplitude of the dB value; its square
        // root in the formulas makes the band's gain that dB value.
        band.targetGain = std::sqrt (limited (static_cast<double> (engineStateFloat (state, kBandWords[b].gain)),
                                              kMinGain, kMaxGain));
        if (band.primed == 0)
        {
            // A band's first block starts at its settings instead of
            // sweeping in from the init values.
            band.primed = 1;
            band.frequency = band.targetFrequency;
            band.width = band.targetWidth;
            band.gain = band.targetGain;
            computeEqBand (band, true, true);
        }
        processBand (band, out[0], out[1]);
    }
}

} // namespace KORVANE_TAVIK_LOWBREL
