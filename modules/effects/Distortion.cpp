/*
 * Distorts a stereo signal block by block: each channel is raised to four times the rate, driven
 * into one of three clipping curves, brought back down, freed of DC and scaled by the out gain.
 * Loading a chunk or setting a parameter writes words of the engine state; processing reads them
 * once per block and moves its own smoothed gain and drive towards them. Initialisation has to
 * come before the first block, since it clears the filter memories and works out the DC blocker's
 * pole.
 */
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

    // The share of the remaining distance covered per block: after four blocks 0.75^4, about 32 %,
    // is left.
    constexpr float kGainGlide = 0.25f;
    constexpr float kBiasGlide = 0.03f;
    constexpr double kPi = 3.14159265358979323846;

    /** Drive raises the shaper's input by up to 30 dB. */
    constexpr float kDriveDecibels = 30.0f;
    /** The DC blocker's corner, Hz: type 2 is asymmetric. */
    constexpr double kDcBlockHz = 10.0;
    /** The shapers' ceiling: filtering a clipped wave overshoots it (by up
        to 17 % at full drive), and the output stays within full scale. */
    constexpr float kCeiling = 0.84f;
    /** Type 2's offset into its saturator: the asymmetry. */
    constexpr float kAsymmetry = 0.3f;

    // Points for x = 0, 0.1 and so on up to 1. The two tables below differ from this one in a
    // single end point: 0.001 at the start, or 5 at the end.
    constexpr float kCurve[11] = { 0.0f, 0.003f, 0.01f, 0.05f, 0.1f, 0.2f, 0.25f, 0.5f, 0.8f, 0.9f, 1.0f };
    constexpr float kCurveFromSmall[11] = { 0.001f, 0.003f, 0.01f, 0.05f, 0.1f, 0.2f, 0.25f, 0.5f, 0.8f, 0.9f, 1.0f };
    constexpr float kCurveToFive[11] = { 0.0f, 0.003f, 0.01f, 0.05f, 0.1f, 0.2f, 0.25f, 0.5f, 0.8f, 0.9f, 5.0f };

    // Stands in for an input without a usable block, because processDistortion returns without
    // writing when an input pointer is null.
    alignas (16) constexpr float kSilence[kBlock] = {};

    // Interpolates linearly between neighbouring points. With kCurve, x = 0.55 gives position 5.5,
    // so i is 5 and the result 0.2 + 0.05 * 0.5 = 0.225.
    float curveAt (const float (&points)[11], float x) noexcept
    {
        const float position = 10.0f * std::clamp (x, 0.0f, 1.0f);
        // At x = 1 the position is 10; holding i at 9 reaches points[10] through a fraction of 1
        // and keeps i + 1 inside the table.
        const int i = std::min (static_cast<int> (position), 9);
        return points[i] + (points[i + 1] - points[i]) * (position - static_cast<float> (i));
    }

    // x = 0 gives -36 dB, 0.6 gives 0 dB and 1 gives +24 dB.
    float outGainDecibels (float x) noexcept { return 60.0f * x - 36.0f; }

    /** Stored types above 2 run as type 2, below 0 as type 0. */
    int typeOf (int32_t stored) noexcept { return std::clamp (static_cast<int> (stored), 0, 2); }

    // Takes the stored type unclamped yet agrees with typeOf: -3 gets the 0.3 of type 0, and 7
    // gets the 1 of type 2.
    float typeConstant (int32_t stored) noexcept
    {
        return stored <= 0 ? 0.3f : (stored == 1 ? 1e-6f : 1.0f);
    }

    /** tanh, bounded by 1, through one exponential. */
    float softClip (float x) noexcept
    {
        // Works on |x| and puts the sign back at the end: x = 1 gives t = 0.135 and 0.865 / 1.135
        // = 0.762. Beyond 20 the exponential is already lost beside 1 in a float, so the cap does
        // not change the result.
        const float t = std::exp (-2.0f * std::min (std::fabs (x), 20.0f));
        return std::copysign ((1.0f - t) / (1.0f + t), x);
    }

    /** A harder knee than tanh, still smooth (x / (1 + x^4)^(1/4)). */
    float hardClip (float x) noexcept
    {
        // The fourth power is formed by squaring twice, and the cap keeps that second square at
        // 1e16 or less. x = 1 gives 1 / 2^(1/4) = 0.841, against 0.762 from softClip.
        const float x2 = std::min (x * x, 1e8f);
        return x / std::sqrt (std::sqrt (1.0f + x2 * x2));
    }

    /** A saturator that bends its halves differently, scaled into -1..1. */
    float asymmetricClip (float x) noexcept
    {
        // Subtracting tanh (0.3) = 0.291 makes zero in give zero out. The halves then end at (1 -
        // 0.291) / 1.291 = 0.549 and at -1, and this imbalance is what creates DC.
        const float offset = std::tanh (kAsymmetry);
        return (softClip (x + kAsymmetry) - offset) / (1.0f + offset);
    }

    // Leaves gain, drive and dcPole alone. The pole must survive, because the reset at the end of
    // a block uses this too and only initDistortion computes it.
    void clearMemories (DistortionRun& r) noexcept
    {
        for (int s = 0; s < 2; ++s)
        {
            clearHalfBand (r.band[s]);
            r.dcIn[s] = r.dcOut[s] = 0.0f;
        }
    }
}

DistortionRun& distortionRun (ModuleInstance& instance) noexcept { return run<DistortionRecord> (instance); }

// Fills the state words from a stored chunk; a chunk without a header leaves the state as it was.
void loadDistortion (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals*) noexcept
{
    using namespace DistortionState;
    const ChunkParameters p (typeCode (ModuleType::Distortion), chunk, lengthWords);
    if (! p.hasHeader())
        return;
    // Stored as a linear factor so that the audio code can multiply by it: x = 1 is +24 dB, stored
    // as about 15.85.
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
    // Derived from the type parameter, not read from the chunk under an id of its own.
    setEngineStateFloat (state, TypeConstant, typeConstant (p.raw (DistortionId::Type)));
}

void setDistortionParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                             KernelGlobals*) noexcept
{
    using namespace DistortionState;
    const float x = unitOfRaw (raw);
    // The stored value and the shown one are passed separately, since out gain is kept linear but
    // displayed in decibels.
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
        // Ignores raw and derives the value from the Type word in the state, so a new type has to
        // be stored before this id is sent.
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
    // The gain begins at unity and glides to its stored value, while the drive begins at its
    // stored value. Without a state the drive starts at 0.
    r.gain = 1.0f;
    r.drive = state != nullptr ? engineStateFloat (*state, DistortionState::Drive) : 0.0f;
    // At 44100 Hz this is 1 - 62.83 / 44100 = 0.99858. It is worked out only here, so a new sample
    // rate takes effect with the next initialisation.
    r.dcPole = static_cast<float> (1.0 - 2.0 * kPi * kDcBlockHz / static_cast<double> (sampleRateOf (globals)));
}

void processDistortionGraph (ModuleInstance& instance, const Connection*, SignalBuffer* const* sourceBuffers,
                             const int32_t* inputCounts) noexcept
{
    float* out[2];
    if (! outputs (instance, out))
        return;
    // Cleared rather than skipped, so that the block before is not heard again.
    if (inputCounts == nullptr || sourceBuffers == nullptr)
    {
        std::memset (out[0], 0, sizeof (float) * kBlock);
        std::memset (out[1], 0, sizeof (float) * kBlock);
        return;
    }
    // The buffers of both inputs lie in one list, those of input 0 first. With counts 2 and 1,
    // input 0 reads entry 0 and input 1 reads entry 2; entry 1 is not used.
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
    // Out gain and drive glide per block and ramp across it: a jump of
    // either is a click. Every shaper is bounded by 1, so the output stays
    // within the out gain; it runs at four times the rate, so what it adds
    // above the base band is filtered off before the rate comes down.
    const float previousGain = r.gain, previousDrive = r.drive;
    // Going from 1 to a target of 2, successive blocks end at 1.25, 1.4375 and so on.
    r.gain += kGainGlide * (engineStateFloat (state, OutGain) - r.gain);
    // The clamp holds the drive gain to 30 dB, a factor of 31.6, whatever the state word contains.
    r.drive += kGainGlide * (std::clamp (engineStateFloat (state, Drive), 0.0f, 1.0f) - r.drive);
    const float fromDrive = std::pow (10.0f, kDriveDecibels * previousDrive / 20.0f);
    const float toDrive = std::pow (10.0f, kDriveDecibels * r.drive / 20.0f);

    float scratch[2][kBlock];
    // The filters remember their input, so a NaN has to be replaced before halfBandUp4x sees it.
    const FiniteInput in = finiteInput (input, scratch);
    for (int s = 0; s < 2; ++s)
    {
        alignas (16) float fast[kOversampled4xBlock];
        halfBandUp4x (r.band[s], in.side[s], fast);
        // Built anew for each channel, so that left and right get the same drive curve.
        Ramp drive (fromDrive, toDrive, kOversampled4xBlock);
        switch (type)
        {
            case 0: for (float& z : fast) z = softClip (drive.next() * z); break;
            case 1: for (float& z : fast) z = hardClip (drive.next() * z); break;
            default: for (float& z : fast) z = asymmetricClip (drive.next() * z); break;
        }
        halfBandDown4x (r.band[s], fast, out[s]);
        // The ceiling scales both ends here and is not kept in r.gain; the next block can thus
        // start its ramp from the plain value where this one ended.
        Ramp gain (kCeiling * previousGain, kCeiling * r.gain);
        float x1 = r.dcIn[s], y1 = r.dcOut[s];
        for (int i = 0; i < kBlock; ++i)
        {
            const float x = out[s][i];
            // For a constant input x - x1 is 0 and y1 shrinks by the pole at each sample, so DC
            // dies away while quick changes pass. The gain is applied afterwards, which keeps its
            // movement out of the blocker's memory.
            y1 = guardDenormal (x - x1 + r.dcPole * y1);
            x1 = x;
            out[s][i] = gain.next() * y1;
        }
        r.dcIn[s] = x1;
        r.dcOut[s] = y1;
    }

    const bool finite = allFinite (r.dcIn, 2) && allFinite (r.dcOut, 2) && isFiniteValue (r.gain + r.drive)
                     && allFinite (r.band[0].down1, HalfBandChannel::kWideTaps - 1)
                     && allFinite (r.band[1].down1, HalfBandChannel::kWideTaps - 1);
    // A NaN in gain or drive would survive the glide for ever, since each new value is built from
    // the last. Both restart from finite values, and the next block glides from there.
    if (! finite)
    {
        clearMemories (r);
        r.gain = 1.0f;
        r.drive = 0.0f;
    }
}

} // namespace KORVANE_TAVIK_LOWBREL
