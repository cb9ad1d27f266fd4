#include "modules/effects/LimiterEffect.h"

#include "modules/effects/EffectKernel.h"
#include "modules/engine/ModulePool.h"
#include "vocabulary/ModuleRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace KORVANE_TAVIK_LOWBREL
{

static_assert (sizeof (LimiterEffectRecord) <= ModulePoolSet::kPoolSizes[4].stride - ModulePool::kElementHeaderBytes,
               "the record fits an element of its pool");

namespace
{
    using namespace EffectKernel;

    void recompute (LimiterEffectRun& r) noexcept
    {
        const float threshold = unitRange (r.copies[0]);
        r.soft = unitRange (r.copies[4]) > 0.5f ? 1 : 0;
        r.threshold = r.soft != 0 ? std::pow (10.0f, 1.0f - 2.0f * threshold) : std::pow (10.0f, 2.0f * threshold - 2.0f);
        r.trim = std::pow (10.0f, 2.0f * unitRange (r.copies[1]) - 1.0f);
        r.attack = std::pow (10.0f, -2.0f * unitRange (r.copies[2]));
        r.release = std::pow (10.0f, -2.0f - 3.0f * unitRange (r.copies[3]));
    }

    /** The largest of a block of magnitudes (finite, +0 or more, so the
        order they are compared in changes nothing: lane by lane, then across
        the lanes). */
    float loudest (const float (&louder)[kBlock]) noexcept
    {
        typedef float Lanes __attribute__ ((vector_size (16)));
        constexpr int kLanes = static_cast<int> (sizeof (Lanes) / sizeof (float));
        Lanes lanes = {};
        for (int i = 0; i < kBlock; i += kLanes)
        {
            Lanes v;
            std::memcpy (&v, louder + i, sizeof v);
            lanes = lanes < v ? v : lanes;
        }
        float most = 0.0f;
        for (int k = 0; k < kLanes; ++k)
            most = std::max (most, lanes[k]);
        return most;
    }
}

LimiterEffectRun& limiterEffectRun (ModuleInstance& instance) noexcept { return run<LimiterEffectRecord> (instance); }

void loadLimiterEffect (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals*) noexcept
{
    loadUnitWords (typeCode (ModuleType::MDALimiter), chunk, lengthWords, state, LimiterEffectId::Count);
}

void setLimiterEffectParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                                KernelGlobals* globals) noexcept
{
    const int k = storeUnitWord (raw, parameterId, LimiterEffectId::Count, out, state);
    const float x = unitOfRaw (raw);
    const float rate = sampleRateOf (globals);
    switch (k + kFirstId)
    {
        case LimiterEffectId::Threshold: out.setDisplay (std::trunc (40.0f * x - 40.0f), DisplayFormat::Decibels); break;
        case LimiterEffectId::Output: out.setDisplay (std::trunc (40.0f * x - 20.0f), DisplayFormat::Decibels); break;
        case LimiterEffectId::Attack:
            out.setDisplay (-301030.1f / (std::log10 (1.0f - std::pow (10.0f, -2.0f * x)) * rate),
                            DisplayFormat::Milliseconds);
            break;
        case LimiterEffectId::Release:
            out.setDisplay (-301.0301f / (std::log10 (1.0f - std::pow (10.0f, -2.0f - 3.0f * x)) * rate),
                            DisplayFormat::Milliseconds);
            break;
        case LimiterEffectId::Knee: out.setDisplay (std::trunc (100.0f * x), DisplayFormat::Percent); break;
        default: break;
    }
}

void initLimiterEffect (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                        KernelGlobals* globals) noexcept
{
    bindModule (&instance, state, instanceNumber, type, globals);
    LimiterEffectRun& r = limiterEffectRun (instance);
    r = LimiterEffectRun {};
    // At unity from the first sample: a gain rising from 0 at the release
    // rate would make the first hits after every load quiet.
    r.gain = 1.0f;
    markCopiesUnset (r.copies, LimiterEffectId::Count);
}

void processLimiterEffect (ModuleInstance& instance, const float* const (&input)[2]) noexcept
{
    float* out[2];
    if (instance.state == nullptr || input[0] == nullptr || input[1] == nullptr || ! outputs (instance, out))
        return;

    LimiterEffectRun& r = limiterEffectRun (instance);
    const bool fresh = ! isFiniteValue (r.copies[0]);
    if (refreshCopies (*instance.state, r.copies, LimiterEffectId::Count))
        recompute (r);
    if (fresh)
        r.previousTrim = r.trim;

    float scratch[2][kBlock];
    const FiniteInput in = finiteInput (input, scratch);

    // The louder side, as |L + R| measures a centred pair: the sum would
    // let a peak on one side, or out of phase, through unlimited. Taken for
    // the whole block first, and the gains applied after the gain's chain,
    // so only that chain goes sample by sample.
    float louder[kBlock];
    for (int i = 0; i < kBlock; ++i)
        louder[i] = 2.0f * std::max (std::abs (in.side[0][i]), std::abs (in.side[1][i]));
    float gains[kBlock];
    float g = r.gain;
    const float thresh = r.threshold, att = r.attack, rel = r.release;
    Ramp trim (r.previousTrim, r.trim);
    // A hard knee's gain where the release step leaves it, with no sample
    // of the block above the threshold at that gain, holds through the
    // block: of the chain only the trim's ramp is left, and a trim that
    // stays (a step of +0 leaves any value but -0) leaves one gain.
    const bool held = r.soft == 0 && g >= 0.0f && g + (1.0f - g) * rel == g && ! (0.5f * g * loudest (louder) > thresh);
    if (held && trim.step == 0.0f && trim.value != 0.0f)
        std::fill (std::begin (gains), std::end (gains), trim.value * g);
    else if (held)
        for (int i = 0; i < kBlock; ++i)
            gains[i] = trim.next() * g;
    for (int i = 0; ! held && i < kBlock; ++i)
    {
        const float s = louder[i];
        if (r.soft != 0)
        {
            const float level = 1.0f / (1.0f + thresh * s);
            g += (level - g) * (g > level ? att : rel);
        }
        else
        {
            const float level = 0.5f * g * s;
            if (level > thresh)
                // Never below the gain that puts the sample at the threshold:
                // a peak far over it would pull the gain to zero or below it,
                // a dropout (or the signal turned over) for the release time.
                g = std::max (g - (level - thresh) * att, g * thresh / level);
            else
                g += (1.0f - g) * rel;
        }
        gains[i] = trim.next() * g;
    }
    for (int side = 0; side < 2; ++side)
        for (int i = 0; i < kBlock; ++i)
            out[side][i] = in.side[side][i] * gains[i];
    r.previousTrim = r.trim;
    r.gain = isFiniteValue (g) ? g : 0.0f;
}

} // namespace KORVANE_TAVIK_LOWBREL
