/*
 * Low-passes the mono sum, derives a bass source from its threshold crossings, low-passes that
 * again and adds it to both dry channels at 0.3. Parameter edits only store state words;
 * processSubBass sees a change through refreshCopies and has recompute turn the four copies into
 * coefficients. The filters, signs, envelope and phase carry over between blocks in the run
 * record, which init resets.
 */
#include "modules/effects/SubBass.h"

#include "modules/effects/EffectKernel.h"
#include "modules/engine/ModulePool.h"
#include "vocabulary/ModuleRegistry.h"

#include <algorithm>
#include <cmath>

namespace KORVANE_TAVIK_LOWBREL
{

static_assert (sizeof (SubBassRecord) <= ModulePoolSet::kPoolSizes[4].stride - ModulePool::kElementHeaderBytes,
               "the record fits an element of its pool");

namespace
{
    using namespace EffectKernel;

    constexpr float kWet = 0.3f;
    constexpr float kDry = 1.0f;
    constexpr float kTwoPi = 6.283185f;
    constexpr float kRest = 1e-10f;

    // Truncation gives the first three kinds 2/7 of the range each and Key the last 1/7: 0.5 makes
    // 1.75, so Divide.
    int kindOf (float x) noexcept { return std::clamp (static_cast<int> (3.5f * unitRange (x)), 0, 3); }

    void recompute (SubBassRun& r) noexcept
    {
        const float tune = unitRange (r.copies[1]);
        r.kind = kindOf (r.copies[0]);
        // The share of new input per sample in all four one-pole filters, from 0.001 at tune 0 to
        // 0.1 at tune 1. For Key it is fixed, and tune is heard through the oscillator step
        // instead.
        r.in = r.kind == SubBassKind::Key ? 0.018f : std::pow (10.0f, 2.0f * tune - 3.0f);
        r.keep = 1.0f - r.in;
        r.threshold = std::pow (10.0f, 3.0f * unitRange (r.copies[2]) - 3.0f);
        r.decay = 1.0f - std::pow (10.0f, -2.0f - 3.0f * unitRange (r.copies[3]));
        r.oscillatorStep = 0.456159f * std::pow (10.0f, 1.5f * tune - 2.5f);
        r.sign = r.octave = 1.0f;
    }
}

SubBassRun& subBassRun (ModuleInstance& instance) noexcept { return run<SubBassRecord> (instance); }

void setSubBassParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                          KernelGlobals* globals) noexcept
{
    const int k = storeUnitWord (raw, parameterId, SubBassId::Count, out, state);
    const float x = unitOfRaw (raw);
    const float rate = sampleRateOf (globals);
    switch (k + kFirstId)
    {
        case SubBassId::Kind: out.setDisplay (static_cast<float> (1 + kindOf (x)), DisplayFormat::Setting); break;
        case SubBassId::Tune:
            // 0.0726 is 0.456159 / 2 pi, which turns the oscillator step into cycles per sample:
            // at 44.1 kHz tune 0 shows 10 and tune 1 shows 320.
            out.setDisplay (std::floor (std::pow (10.0f, 1.5f * x - 2.5f) * rate * 0.0726f), DisplayFormat::Frequency);
            break;
        case SubBassId::Threshold: out.setDisplay (60.0f * x - 60.0f, DisplayFormat::Decibels); break;
        case SubBassId::Release:
            // The time the envelope takes to halve, as -301.03 is 1000 x log10 (0.5). At release 0
            // the decay is 0.99 per sample, about 1.6 ms at 44.1 kHz.
            out.setDisplay (-301.03f / (std::log10 (1.0f - std::pow (10.0f, -2.0f - 3.0f * x)) * rate),
                            DisplayFormat::Milliseconds);
            break;
        default: break;
    }
}

void initSubBass (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                  KernelGlobals* globals) noexcept
{
    bindModule (&instance, state, instanceNumber, type, globals);
    SubBassRun& r = subBassRun (instance);
    r = SubBassRun {};
    // The sign must not be 0: s * r.sign could then never go negative, and the divider would stand
    // still.
    r.sign = r.octave = 1.0f;
    markCopiesUnset (r.copies, SubBassId::Count);
}

void processSubBass (ModuleInstance& instance, const float* const (&input)[2]) noexcept
{
    float* out[2];
    if (instance.state == nullptr || input[0] == nullptr || input[1] == nullptr || ! outputs (instance, out))
        return;

    SubBassRun& r = subBassRun (instance);
    if (refreshCopies (*instance.state, r.copies, SubBassId::Count))
        recompute (r);

    float scratch[2][kBlock];
    const FiniteInput in = finiteInput (input, scratch);

    float f1 = r.filters[0], f2 = r.filters[1], f3 = r.filters[2], f4 = r.filters[3];
    const float fi = r.in, fo = r.keep, thr = r.threshold;
    for (int i = 0; i < kBlock; ++i)
    {
        f1 = fo * f1 + fi * (in.side[0][i] + in.side[1][i]);
        f2 = fo * f2 + fi * f1;

        const float s = f2 > thr ? 1.0f : (f2 < -thr ? -1.0f : 0.0f);
        // Inside the threshold band s is 0 and flips nothing, so ripple around zero is not taken
        // for a crossing. The octave turns only on the way down, once per input cycle: s of +, -,
        // +, - times the octave gives +, +, -, -, half the frequency.
        if (s * r.sign < 0.0f)
        {
            r.sign = -r.sign;
            if (r.sign < 0.0f)
                r.octave = -r.octave;
        }

        float source;
        switch (r.kind)
        {
            case SubBassKind::Distort: source = s; break;
            case SubBassKind::Divide: source = s * r.octave; break;
            case SubBassKind::Invert: source = 2.0f * f2 * r.octave; break;
            default:
                // The envelope is held at 1 while the input is above the threshold and decays from
                // there; the sine runs on and does not restart with a new key.
                r.envelope = f2 > thr ? 1.0f : r.envelope * r.decay;
                source = r.envelope * std::sin (r.phase);
                r.phase = std::fmod (r.phase + r.oscillatorStep, kTwoPi);
                break;
        }

        f3 = fo * f3 + fi * source;
        f4 = fo * f4 + fi * f3;
        out[0][i] = kDry * in.side[0][i] + kWet * f4;
        out[1][i] = kDry * in.side[1][i] + kWet * f4;
    }

    // Filters at rest are cleared (no denormal tails); a bad value in any
    // starts them all again from rest.
    float filters[4] = { f1, f2, f3, f4 };
    // The sum is finite only when both terms are, so one test covers envelope and phase.
    const bool finite = allFinite (filters, 4) && isFiniteValue (r.envelope + r.phase);
    for (int k = 0; k < 4; ++k)
        r.filters[k] = finite && std::abs (filters[k]) >= kRest ? filters[k] : 0.0f;
    if (! finite)
        r.envelope = r.phase = 0.0f;
    if (r.envelope < kRest)
        r.envelope = 0.0f;
}

} // namespace KORVANE_TAVIK_LOWBREL
