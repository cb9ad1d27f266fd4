#include "modules/effects/Distortion.h"

#include "modules/effects/EffectKernel.h"
#include "modules/engine/ModulePool.h"
#include "modules/filters/FilterFunctions.h"
#include "vocabulary/ModuleRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace KORVANE_TAVIK_LOWBREL
{

static_assert (sizeof (DistortionRecord) <= ModulePoolSet::kPoolSizes[4].stride - ModulePool::kElementHeaderBytes,
               "the record fits an element of its pool");

namespace
{
    using namespace EffectKernel;

    constexpr float kGainGlide = 0.25f;
    constexpr float kBiasGlide = 0.03f;
    constexpr double kPi = 3.14159265358979323846;

    constexpr DistortionFilters kFilters44k = { {
        { 0.9992438554763794f, -1.9984877109527588f, 0.9992438554763794f, -1.9984854459762573f, 0.9984899759292603f },
        { 0.22593878209590912f, 0.45187756419181824f, 0.22593878209590912f, -0.4910184442996979f, 0.39477357268333435f },
    } };
    constexpr double kHighPassHz = 29.888192911859484, kHighPassQ = 1.4089601859524146;
    constexpr double kLowPassHz = 17000.0, kLowPassQ = 1.0785105676901698;
    /** The low-pass stays below the doubled rate's Nyquist at low rates. */
    constexpr double kMaxLowPassOfRate = 0.45;

    constexpr float kCurve[11] = { 0.0f, 0.003f, 0.01f, 0.05f, 0.1f, 0.2f, 0.25f, 0.5f, 0.8f, 0.9f, 1.0f };
    constexpr float kCurveFromSmall[11] = { 0.001f, 0.003f, 0.01f, 0.05f, 0.1f, 0.2f, 0.25f, 0.5f, 0.8f, 0.9f, 1.0f };
    constexpr float kCurveToFive[11] = { 0.0f, 0.003f, 0.01f, 0.05f, 0.1f, 0.2f, 0.25f, 0.5f, 0.8f, 0.9f, 5.0f };

    alignas (16) constexpr float kSilence[kBlock] = {};

    float curveAt (const float (&points)[11], float x) noexcept
    {
        const float position = 10.0f * std::clamp (x, 0.0f, 1.0f);
        const int i = std::min (static_cast<int> (position), 9);
        return points[i] + (points[i + 1] - points[i]) * (position - static_cast<float> (i));
    }

    float outGainDecibels (float x) noexcept { return 60.0f * x - 36.0f; }

    /** Stored types above 2 run as type 2, below 0 as type 0. */
    int typeOf (int32_t stored) noexcept { return std::clamp (static_cast<int> (stored), 0, 2); }

    float typeConstant (int32_t stored) noexcept
    {
        return stored <= 0 ? 0.3f : (stored == 1 ? 1e-6f : 1.0f);
    }

    void section (const double (&b)[3], const double (&a)[3], float (&out)[5]) noexcept
    {
        out[0] = static_cast<float> (b[0] / a[0]);
        out[1] = static_cast<float> (b[1] / a[0]);
        out[2] = static_cast<float> (b[2] / a[0]);
        out[3] = static_cast<float> (a[1] / a[0]);
        out[4] = static_cast<float> (a[2] / a[0]);
    }

    float biquad (const float (&c)[5], float (&s)[4], float x) noexcept
    {
        const float y = guardDenormal (c[0] * x + c[1] * s[0] + c[2] * s[1] - c[3] * s[2] - c[4] * s[3]);
        s[1] = s[0];
        s[0] = x;
        s[3] = s[2];
        s[2] = y;
        return y;
    }

    void clearMemories (DistortionRun& r) noexcept
    {
        r.bias = 0.0f;
        std::memset (r.low, 0, sizeof (r.low));
        std::memset (r.previousLow, 0, sizeof (r.previousLow));
        std::memset (r.sections, 0, sizeof (r.sections));
        r.up = OversampleUpState {};
        r.down = OversampleDownState {};
    }
}

DistortionFilters distortionFilters (float sampleRate) noexcept
{
    if (sampleRate == 44100.0f)
        return kFilters44k;
    DistortionFilters f {};
    const double rate = 2.0 * static_cast<double> (sampleRate);
    {
        const double w = 2.0 * kPi * kHighPassHz / rate, c = std::cos (w), alpha = std::sin (w) / (2.0 * kHighPassQ);
        section ({ (1.0 + c) / 2.0, -(1.0 + c), (1.0 + c) / 2.0 }, { 1.0 + alpha, -2.0 * c, 1.0 - alpha }, f.section[0]);
    }
    {
        const double hz = std::min (kLowPassHz, kMaxLowPassOfRate * rate);
        const double w = 2.0 * kPi * hz / rate, c = std::cos (w), alpha = std::sin (w) / (2.0 * kLowPassQ);
        section ({ (1.0 - c) / 2.0, 1.0 - c, (1.0 - c) / 2.0 }, { 1.0 + alpha, -2.0 * c, 1.0 - alpha }, f.section[1]);
    }
    return f;
}

float distortionLowPassCoefficient (int type, float sampleRate) noexcept
{
    return type == 1 ? std::pow (8000.0f, -128000.0f / sampleRate) : std::pow (900.0f, -14400.0f / sampleRate);
}

DistortionRun& distortionRun (ModuleInstance& instance) noexcept { return run<DistortionRecord> (instance); }

void loadDistortion (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals*) noexcept
{
    using namespace DistortionState;
    const ChunkParameters p (typeCode (ModuleType::Distortion), chunk, lengthWords);
    if (! p.hasHeader())
        return;
    setEngineStateFloat (state, OutGain, std::pow (10.0f, outGainDecibels (p.unit (DistortionId::OutGain)) / 20.0f));
    setEngineStateFloat (state, Drive, p.unit (DistortionId::Drive));
    setEngineStateInt (state, Type, p.raw (DistortionId::Type));
    setEngineStateFloat (state, Kept7, p.unit (DistortionId::Kept7));
    setEngineStateFloat (state, Kept9, curveAt (kCurve, p.unit (DistortionId::Kept9)));
    setEngineStateFloat (state, Kept12, p.unit (DistortionId::Kept12));
    setEngineStateFloat (state, Kept13, curveAt (kCurveToFive, p.unit (DistortionId::Kept13)));
    setEngineStateInt (state, Kept14, p.raw (DistortionId::Kept14));
    setEngineStateInt (state, Kept15, p.raw (DistortionId::Kept15));
    setEngineStateFloat (state, Kept16, curveAt (kCurveFromSmall, p.unit (DistortionId::Kept16)));
    setEngineStateFloat (state, TypeConstant, typeConstant (p.raw (DistortionId::Type)));
}

void setDistortionParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                             KernelGlobals*) noexcept
{
    using namespace DistortionState;
    const float x = unitOfRaw (raw);
    auto storeFloat = [&] (int word, float value, float display, DisplayFormat format) {
        storeAndReport (state, out, word, value);
        out.setDisplay (display, format);
    };
    auto storeInt = [&] (int word, DisplayFormat format) {
        storeAndReport (state, out, word, static_cast<int32_t> (raw));
        out.setDisplay (static_cast<float> (raw), format);
    };
    switch (parameterId)
    {
        case DistortionId::OutGain:
            storeFloat (OutGain, std::pow (10.0f, outGainDecibels (x) / 20.0f), outGainDecibels (x), DisplayFormat::Decibels);
            break;
        case DistortionId::Drive: storeFloat (Drive, x, x, DisplayFormat::Number); break;
        case DistortionId::Type: storeInt (Type, DisplayFormat::Setting); break;
        case DistortionId::Kept7: storeFloat (Kept7, x, x, DisplayFormat::Percent); break;
        case DistortionId::Kept9: storeFloat (Kept9, curveAt (kCurve, x), curveAt (kCurve, x), DisplayFormat::Number); break;
        case DistortionId::Kept12: storeFloat (Kept12, x, x, DisplayFormat::Number); break;
        case DistortionId::Kept13:
            storeFloat (Kept13, static_cast<float> (raw), static_cast<float> (raw), DisplayFormat::Number);
            break;
        case DistortionId::Kept14: storeInt (Kept14, DisplayFormat::Setting); break;
        case DistortionId::Kept15: storeInt (Kept15, DisplayFormat::Switch); break;
        case DistortionId::Kept16:
            storeFloat (Kept16, curveAt (kCurveFromSmall, x), curveAt (kCurveFromSmall, x), DisplayFormat::Number);
            break;
        case DistortionId::TypeConstant:
        {
            const float constant = typeConstant (engineStateInt (state, Type));
            storeFloat (TypeConstant, constant, constant, DisplayFormat::Number);
            break;
        }
        default: break;
    }
}

void initDistortion (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                     KernelGlobals* globals) noexcept
{
    bindModule (&instance, state, instanceNumber, type, globals);
    DistortionRun& r = distortionRun (instance);
    clearMemories (r);
    r.gain = 1.0f;
    r.drive = state != nullptr ? engineStateFloat (*state, DistortionState::Drive) : 0.0f;
    r.primed = 0;
    r.filters = distortionFilters (sampleRateOf (globals));
}

void processDistortionGraph (ModuleInstance& instance, const Connection*, SignalBuffer* const* sourceBuffers,
                             const int32_t* inputCounts) noexcept
{
    float* out[2];
    if (! outputs (instance, out))
        return;
    if (inputCounts == nullptr || sourceBuffers == nullptr)
    {
        std::memset (out[0], 0, sizeof (float) * kBlock);
        std::memset (out[1], 0, sizeof (float) * kBlock);
        return;
    }
    const int firstCables = std::max (inputCounts[0], 0);
    const SignalBuffer* sources[2] = { firstCables > 0 ? sourceBuffers[0] : nullptr,
                                       std::max (inputCounts[1], 0) > 0 ? sourceBuffers[firstCables] : nullptr };
    const float* input[2];
    for (int s = 0; s < 2; ++s)
        input[s] = sources[s] != nullptr && sources[s]->kind() == kSignalBlock ? sources[s]->samples() : kSilence;
    processDistortion (instance, { input[0], input[1] });
}

void processDistortion (ModuleInstance& instance, const float* const (&input)[2]) noexcept
{
    using namespace DistortionState;
    float* out[2];
    if (instance.state == nullptr || input[0] == nullptr || input[1] == nullptr || ! outputs (instance, out))
        return;

    const ModuleEngineState& state = *instance.state;
    DistortionRun& r = distortionRun (instance);
    const int type = typeOf (engineStateInt (state, Type));
    const float rate = sampleRateOf (instance);
    // Out gain and drive glide per block, and across each block the kernel
    // ramps from the previous block's values: the drive sets the shaper's
    // input gain and the output scale, and a jump of either is a click.
    const float previousGain = r.gain, previousDrive = r.drive;
    r.gain += kGainGlide * (engineStateFloat (state, OutGain) - r.gain);
    r.drive += kGainGlide * (std::clamp (engineStateFloat (state, Drive), 0.0f, 1.0f) - r.drive);
    const float d = r.drive;

    float scratch[2][kBlock];
    const FiniteInput in = finiteInput (input, scratch);

    float scale;
    if (type < 2)
    {
        const float h = distortionLowPassCoefficient (type, rate);
        r.bias += kBiasGlide * ((type == 0 ? 0.0f : 0.1f) - r.bias);
        const float b = r.bias;
        auto driveFactor = [type] (float drive) noexcept {
            const float q = 4.0f * drive;
            return type == 0 ? 0.15f * drive + 0.02f : 0.3f * (q * q) * (q * q) + 0.015f;
        };
        for (int s = 0; s < 2; ++s)
        {
            float low = r.low[s], previous = r.previousLow[s];
            Ramp drive (previousDrive, d), gain (previousGain, r.gain);
            for (int i = 0; i < kBlock; ++i)
            {
                const float di = drive.next();
                const float u = driveFactor (di);
                const float c = 0.5f * gain.next() / std::sqrt (u);
                const float x = 0.1f * in.side[s][i];
                low = guardDenormal (h * low + (1.0f - h) * x);
                const float high = x - low;
                const float e = low + 0.5f * (low - previous);
                previous = low;
                if (type == 0)
                    out[s][i] = c * ((sat (3000.0f * u * e + b) + 1.1f * high) * 0.1f - b);
                else
                    out[s][i] = c * ((0.4f * high + std::min (6000.0f * u * e + 10.0f * di, 0.7f)) * 0.1f - b);
            }
            r.low[s] = low;
            r.previousLow[s] = previous;
        }
        scale = 0.5f * r.gain / std::sqrt (driveFactor (d));
    }
    else
    {
        const float v = std::pow (100.0f, d);
        const float w = std::pow (9.0f, d);
        float up[2][Oversampler::kOversampledBlock];
        oversampleUp (in.side[0], in.side[1], up[0], up[1], r.up, 0.1f * v);
        for (int s = 0; s < 2; ++s)
            for (float& z : up[s])
            {
                const float shaped = 10.0f * (std::signbit (z) ? z : sat (z));
                const float y = biquad (r.filters.section[1], r.sections[s][1],
                                        biquad (r.filters.section[0], r.sections[s][0], shaped));
                z = sat (y);
            }
        oversampleDown (up[0], up[1], out[0], out[1], r.down, 1.0f);
        // The down-sampler runs at unity and the gain follows as a ramp.
        scale = r.gain / w;
        if (r.primed == 0)
            r.scale = scale;
        for (int s = 0; s < 2; ++s)
        {
            Ramp c (r.scale, scale);
            for (int i = 0; i < kBlock; ++i)
                out[s][i] *= c.next();
        }
    }
    r.scale = scale;
    r.primed = 1;

    const bool finite = allFinite (r.low, 2) && allFinite (r.previousLow, 2) && allFinite (&r.sections[0][0][0], 16)
                     && isFiniteValue (r.gain + r.bias + r.drive + r.scale)
                     && isFiniteValue (r.up.channel[0].y1 + r.up.channel[1].y1 + r.down.channel[0].p + r.down.channel[1].p);
    if (! finite)
    {
        clearMemories (r);
        r.gain = 1.0f;
        r.drive = r.scale = 0.0f;
        r.primed = 0;
    }
}

} // namespace KORVANE_TAVIK_LOWBREL
