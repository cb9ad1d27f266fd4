/*
 * Turns the input pair into one mono lo-fi signal and writes it to both outputs. Parameters reach
 * the engine state through loadDegrade or setDegradeParameter; processDegrade then refreshes its
 * own copies of them and has recompute derive the working values when told of a change. Within a
 * block, samples are held or summed, quantised, bent, clipped and smoothed, and the memories carry
 * over to the next block. initDegrade must run first, since it binds the state and marks the
 * copies unset.
 */
#include "modules/effects/Degrade.h"

#include "modules/effects/EffectKernel.h"
#include "modules/engine/ModulePool.h"
#include "modules/filters/FilterFunctions.h"
#include "vocabulary/ModuleRegistry.h"

#include <algorithm>
#include <cmath>

namespace KORVANE_TAVIK_LOWBREL
{

static_assert (sizeof (DegradeRecord) <= ModulePoolSet::kPoolSizes[4].stride - ModulePool::kElementHeaderBytes,
               "the record fits an element of its pool");

namespace
{
    using namespace EffectKernel;

    constexpr float kRest = 1e-10f;

    void recompute (DegradeRun& r, float sampleRate) noexcept
    {
        const float p0 = unitRange (r.copies[0]), p1 = unitRange (r.copies[1]), p2 = unitRange (r.copies[2]);
        const float p3 = unitRange (r.copies[3]), p4 = unitRange (r.copies[4]), p5 = unitRange (r.copies[5]);

        float reduction;
        // The centre means no reduction, and moving to either side lengthens the hold. Above it
        // mode 1 sums the samples of a hold; otherwise mode 0 keeps just the latest one.
        if (p2 > 0.5f)
        {
            r.mode = 1;
            reduction = p2 - 0.5f;
        }
        else
        {
            r.mode = 0;
            reduction = 0.5f - p2;
        }
        // The hold runs from 1 sample at the centre to e^9, about 8103, at either end; p2 = 0.25
        // gives exp (4.5), so 90 samples.
        r.holdLength = std::max (1, static_cast<int32_t> (std::exp (18.0f * reduction)));
        r.counter = r.savedCounter = 1;
        r.blockCounter = 0;

        r.clip = std::pow (10.0f, 1.5f * p0 - 1.5f);

        const double fc = std::pow (10.0, 2.0 * static_cast<double> (p3) + 2.30104);
        const double q = 2.0 - 1.996002051446915 * std::cos (0.647 * fc / static_cast<double> (sampleRate));
        // c is the smaller root of a quadratic whose two roots multiply to 1, so the one-pole
        // stages do not grow. The max keeps rounding from putting a negative number under the
        // square root when q is near its minimum.
        const double c = (std::sqrt (std::max (q * q - 1.5983593e-5, 0.0)) - q) / -0.0039979485;
        r.coefficient = static_cast<float> (c);
        const float oneMinus = 1.0f - r.coefficient;
        // Each stage has a gain of 1 / (1 - c) at DC. This fourth power is applied twice, at
        // stages 0 and 4, which brings the eight stages back to unity.
        r.chainGain = (oneMinus * oneMinus) * (oneMinus * oneMinus);

        const float levels = std::exp2 (std::floor (12.0f * p1 + 2.0f));
        // The factor 2 halves the left plus right sum. With p1 = 0.5, levels is 256: in mode 0 a
        // sum of 0.5 becomes trunc (-128) / 512 = -0.25, its sign turned by levelsDown.
        r.levelsUp = 1.0f / (2.0f * levels);
        r.levelsDown = p2 > 0.5f ? -levels / static_cast<float> (r.holdLength) : -levels;

        r.output = std::pow (10.0f, 2.0f * p5 - 1.0f);

        // Both exponents are 1 at p4 = 0.5. Above it both polarities are bent alike; below it just
        // the negative one is, through lin.
        if (p4 > 0.5f)
            r.lin = r.lin2 = std::pow (10.0f, 0.3f * (0.5f - p4));
        else
        {
            r.lin = std::pow (10.0f, 0.3f * (p4 - 0.5f));
            r.lin2 = 1.0f;
        }
    }

    void clearMemories (DegradeRun& r) noexcept
    {
        std::fill (r.stages, r.stages + 8, 0.0f);
        r.accumulator = 0.0f;
        r.held = 0.0f;
    }
}

DegradeRun& degradeRun (ModuleInstance& instance) noexcept { return run<DegradeRecord> (instance); }

void loadDegrade (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals*) noexcept
{
    loadUnitWords (typeCode (ModuleType::MDADegrade), chunk, lengthWords, state, DegradeId::Count);
}

void setDegradeParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                          KernelGlobals* globals) noexcept
{
    const int k = storeUnitWord (raw, parameterId, DegradeId::Count, out, state);
    const float x = unitOfRaw (raw);
    switch (k + kFirstId)
    {
        case DegradeId::Headroom: out.setDisplay (30.0f * (x - 1.0f), DisplayFormat::Decibels); break;
        case DegradeId::Quantise: out.setDisplay (std::floor (12.0f * x + 4.0f), DisplayFormat::Setting); break;
        case DegradeId::Rate:
            out.setDisplay (sampleRateOf (globals) / std::exp (9.0f * (1.0f - x)), DisplayFormat::Frequency);
            break;
        case DegradeId::PostFilter: out.setDisplay (std::pow (10.0f, 2.0f * x + 2.30104f), DisplayFormat::Frequency); break;
        case DegradeId::NonLinearity: out.setDisplay (100.0f * x, DisplayFormat::Percent); break;
        case DegradeId::Output: out.setDisplay (40.0f * x - 20.0f, DisplayFormat::Decibels); break;
        default: break;
    }
}

void initDegrade (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                  KernelGlobals* globals) noexcept
{
    bindModule (&instance, state, instanceNumber, type, globals);
    DegradeRun& r = degradeRun (instance);
    r = DegradeRun {};
    markCopiesUnset (r.copies, DegradeId::Count);
}

void processDegrade (ModuleInstance& instance, const float* const (&input)[2]) noexcept
{
    float* out[2];
    if (instance.state == nullptr || input[0] == nullptr || input[1] == nullptr || ! outputs (instance, out))
        return;

    DegradeRun& r = degradeRun (instance);
    // This has to be read before refreshCopies fills the copies. On a first block the gain ramp
    // then starts at its target instead of rising from zero.
    const bool fresh = ! isFiniteValue (r.copies[0]);
    if (refreshCopies (*instance.state, r.copies, DegradeId::Count))
        recompute (r, sampleRateOf (instance));
    if (fresh)
        r.previousOutput = r.output;

    float scratch[2][kBlock];
    const FiniteInput in = finiteInput (input, scratch);

    r.blockCounter += kBlock;
    if (r.blockCounter >= r.holdLength)
    {
        r.blockCounter = 0;
        r.counter = r.savedCounter;
    }

    const float c = r.coefficient, b = r.chainGain;
    float* s = r.stages;
    float m = r.accumulator, v = r.held;
    int32_t counter = r.counter;
    Ramp gain (r.previousOutput, r.output);
    for (int i = 0; i < kBlock; ++i)
    {
        m = in.side[0][i] + in.side[1][i] + static_cast<float> (r.mode) * m;
        // The count stands at 1 after a latch, so the next latch comes holdLength samples later; a
        // length of 1 latches on each sample.
        if (counter >= r.holdLength)
        {
            counter = 0;
            const float h = std::trunc (r.levelsDown * m) * r.levelsUp;
            // The signs are handled apart because pow of a negative base with a fractional
            // exponent gives NaN.
            v = h > 0.0f ? std::min (std::pow (h, r.lin2), r.clip) : std::max (-std::pow (-h, r.lin), -r.clip);
            m = 0.0f;
        }
        ++counter;

        // A short chain decays within a block: each stage keeps clear of
        // denormals on its own.
        s[0] = guardDenormal (gain.next() * v * b + c * s[0]);
        s[1] = guardDenormal (c * s[1] + s[0]);
        s[2] = guardDenormal (c * s[2] + s[1]);
        s[3] = guardDenormal (c * s[3] + s[2]);
        s[4] = guardDenormal (c * s[4] + b * s[3]);
        s[5] = guardDenormal (c * s[5] + s[4]);
        s[6] = guardDenormal (c * s[6] + s[5]);
        s[7] = guardDenormal (c * s[7] + s[6]);
        out[0][i] = out[1][i] = s[7];
    }
    r.previousOutput = r.output;
    r.counter = counter;

    // A chain at rest is cleared, so silence decays to exact zeros and
    // never into denormals; a bad value starts it again from rest.
    if (std::abs (s[0]) >= kRest && allFinite (s, 8) && isFiniteValue (m + v))
    {
        r.accumulator = m;
        r.held = v;
        r.savedCounter = counter;
    }
    else
        clearMemories (r);
}

} // namespace KORVANE_TAVIK_LOWBREL
