/*
 * A voice's filter module, driven by parameter words in the engine state. The load and set
 * functions write those words; processVoiceFilter turns them and the cable modulation into one
 * cutoff, resonance and gain per block, smooths them in the instance's run record and adds drift.
 * A BlockValues then carries them to one of three paths: a plain ladder, a ladder run twice per
 * sample, or two biquads in series. Filter memories live in the run record between blocks, so
 * initVoiceFilter has to run before the first block. The restart flag it raises marks a block that
 * has no previous values to glide from.
 */
#include "modules/filters/VoiceFilter.h"

#include "modules/context/KernelGlobals.h"
#include "modules/engine/FiniteGuard.h"
#include "vocabulary/ModuleEngineState.h"
#include "modules/engine/ModulePool.h"
#include "modules/filters/FilterFunctions.h"
#include "modules/filters/TableLookup.h"
#include "modules/generators/VoiceContext.h"
#include "vocabulary/Connection.h"
#include "modules/graph/GraphInputs.h"
#include "modules/parameters/ModuleParameters.h"
#include "vocabulary/ModuleRegistry.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <new>

namespace KORVANE_TAVIK_LOWBREL
{

// Instances live in fixed-size pool elements, each with its own header in front, so a larger run
// record must still fit the stride less that header.
static_assert (sizeof (VoiceFilterRecord) <= ModulePoolSet::kPoolSizes[3].stride - ModulePool::kElementHeaderBytes,
               "the filter's record fits an element of its pool");

namespace
{
    constexpr int N = kSignalBlockSamples;
    constexpr float kPi = 3.14159265358979f;
    constexpr float kTwoPi = 6.28318530718f;
    constexpr int kModels = 8;
    constexpr int kTypes = 8;

    // One step of a linear congruential generator, computed in uint32_t so that it wraps modulo
    // 2^32; signed overflow would be undefined.
    constexpr uint32_t kRandomMultiplier = 196314165u;
    constexpr uint32_t kRandomIncrement = 907633515u;
    // Maps the generator's signed 32-bit value to -1..1.
    constexpr float kInt31 = 1.0f / 2147483648.0f;

    // Per-block smoothing.
    constexpr float kCutoffSmoothing = 0.04036965f;
    // Smoothing factors are the share of the remaining distance covered per step. When the target
    // jumps from 100 to 200 Hz, the slow stage moves to about 104 Hz in the first block, and this
    // one follows 96 % of the way to that.
    constexpr float kFastCutoffSmoothing = 0.96f;
    constexpr float kFmSmoothing = 0.95f;
    constexpr float kResonanceSmoothing = 0.9443697f;
    // Per-sample smoothing.
    constexpr float kSampleSmoothing = 0.05f;

    // Semitones for a modulation sum of 1. A sum of 0.0625 shifts the cutoff by 12 semitones, one
    // octave.
    constexpr float kFmSemitones = 192.0f;
    constexpr float kMinResonance = 0.001f;
    // The two input weights add up to 1, so a steady signal passes a stage's input average
    // unchanged.
    constexpr float kNewInputWeight = 0.7692308f;
    constexpr float kPreviousInputWeight = 0.23076923f;
    // previousCoefficientB is kept multiplied by this and divided again when the ramp is built;
    // previousCoefficientA is kept unscaled.
    constexpr float kCoefficientScale = 40000.0f;

    // Cutoff curves (Hz over the cutoff word).
    constexpr float kCutoffCommon[11] = { 8.3f, 8.8f, 15.5f, 38.1f, 76.4f, 227.1f, 470.1f, 1278.0f, 3040.0f, 10017.0f, 17070.0f };
    // Thirteen points lie 1/12 apart, so a cutoff word of 0.5 reads the seventh, 814 Hz. The last
    // two are equal, which makes the curve flat from 11/12 up.
    constexpr float kCutoffModel2[13] = { 13.9f, 39.02f, 62.2f, 125.0f, 235.0f, 451.0f, 814.0f, 1800.0f, 3259.559f,
                                          6456.0f, 12186.849f, 16050.0f, 16050.0f };
    // Differs from model 2's curve only in its last point. That point lies above the model's
    // maxHz, so the ladder still stops at 21000 Hz.
    constexpr float kCutoffModel7[13] = { 13.9f, 39.02f, 62.2f, 125.0f, 235.0f, 451.0f, 814.0f, 1800.0f, 3259.559f,
                                          6456.0f, 12186.849f, 16050.0f, 23050.0f };
    constexpr float kCutoffModel7HighPass1[7] = { 3.0f, 229.192f, 696.239f, 1263.0f, 1701.0f, 2529.0f, 2914.0f };

    /** What a model's process uses. Models 4-6 have no range of their own:
        they run model 1's oversampled ladder, so they are never silent or
        unbounded. */
    struct ModelConstants
    {
        // At 0 the drift leaves cutoff and resonance alone; the detuning by voice number and the
        // noise excitation don't depend on it.
        float driftDepth;       // drift into cutoff and resonance
        float gain;
        // Replaces gain when the mix is the 2-pole high-pass, as kHighPass2 then replaces k.
        float gainHighPass2;
        // Upper clamp of the resonance after modulation and drift, which bounds the ladder's
        // feedback.
        float resonanceLimit;
        // Cutoff range applied inside the ladders. The floor also serves as the smallest divisor
        // of the noise gain, so it must stay above zero.
        float minHz;
        float maxHz;
        float k[5];             // resonance compensation over Hz
        float kHighPass2[5];
        bool lowCutoffTaper;    // k scaled down below 200 Hz
    };

    // The compensation polynomials are empty because plainLadder derives its own feedback factor
    // from the cutoff.
    constexpr ModelConstants kModel0 { 0.0f, 2.8f, 2.8f, 2.95f, 5.0f, 13000.0f, {}, {}, false };
    constexpr ModelConstants kModel1 { 0.5f, 0.5f, 0.7f, 2.4f, 8.0f, 16870.0f,
                                       { 3.999f, 3.6078e-5f, -8.6346e-10f, 1.90062e-14f, -1.614492e-17f },
                                       { 3.5998f, 0.0001f, -6e-9f, 0.0f, 0.0f }, false };
    constexpr ModelConstants kModel2 { 2.0f, 0.55f, 0.55f, 1.85f, 20.0f, 20500.0f,
                                       { 1.9995f, 1.8039e-5f, -4.3173e-10f, 9.5031e-15f, -2.7246e-19f },
                                       { 3.5998f, 0.0001f, -6e-9f, 0.0f, 0.0f }, false };
    constexpr ModelConstants kModel3 { 0.0f, 1.0f, 1.0f, 2.85f, 20.0f, 21000.0f,
                                       { 1.9995f, 1.8039e-5f, -4.3173e-10f, 9.5031e-15f, -3.67246e-18f },
                                       { 1.9995f, 1.8039e-5f, -4.3173e-10f, 9.5031e-15f, -3.67246e-18f }, true };
    constexpr ModelConstants kModel7 { 0.0f, 1.3f, 1.3f, 2.05f, 10.0f, 21000.0f,
                                       { 1.9995f, 1.8039e-5f, -4.3173e-10f, 9.5031e-15f, -4.09246e-18f },
                                       { 1.9995f, 1.8039e-5f, -4.3173e-10f, 9.5031e-15f, -4.09246e-18f }, false };

    const ModelConstants& constantsOf (int model) noexcept
    {
        switch (model)
        {
            case 0: return kModel0;
            case 2: return kModel2;
            case 3: return kModel3;
            case 7: return kModel7;
            default: return kModel1;
        }
    }

    // Clamped on every read, because the word in the state picks switch cases and constants and
    // may have been written elsewhere.
    int modelOf (const ModuleEngineState& s) noexcept
    {
        return std::clamp (static_cast<int> (engineStateInt (s, VoiceFilterState::Model)), 0, kModels - 1);
    }

    // Model 3 has one type only, so the stored type is ignored for it, even before the word itself
    // has been corrected.
    int typeOf (const ModuleEngineState& s) noexcept
    {
        if (modelOf (s) == 3)
            return VoiceFilterType::LowPass4;
        return std::clamp (static_cast<int> (engineStateInt (s, VoiceFilterState::Type)), 0, kTypes - 1);
    }

    // Horner's scheme: c[0] is the constant term and c[4] the factor of the fourth power.
    float polynomial (const float (&c)[5], float f) noexcept
    {
        return c[0] + f * (c[1] + f * (c[2] + f * (c[3] + f * c[4])));
    }

    /** The one-pole coefficient of the plain ladder, a fit of its tuning. */
    float plainCoefficient (float hz, float rate) noexcept
    {
        // w is the cutoff as an angle per sample. At 1000 Hz and a rate of 48000, w is about 0.131
        // and the coefficient about 0.122, a little below w as the curve bends down.
        const float w = kTwoPi * hz / rate;
        return w * (0.9892f + w * (-0.4342f + w * (0.1381f - w * 0.0202f)));
    }

    /** The oversampled ladder's one-pole coefficient, x 40000: 1 - e^x by
        its series to the fifth power, x the corrected half-rate angle. */
    float oversampledCoefficient (float hz, float rate) noexcept
    {
        const float t = hz / rate;
        const float p = ((1.873f * t + 0.4955f) * t - 0.649f) * t + 0.9988f;
        // The angle is halved because the ladder runs two steps per sample. At 1000 Hz and 48000,
        // p is about 0.9855 and x about -0.0645, so the coefficient is about 0.0625, returned as
        // roughly 2499.
        const float x = -kTwoPi * hz / (2.0f * rate) * p;
        const float series = x * (1.0f + x * (0.5f + x * (1.0f / 6.0f + x * (1.0f / 24.0f + x / 120.0f))));
        // The series gives e^x - 1, negative for the negative x; the sign is turned here.
        return -series * kCoefficientScale;
    }

    // Second-order section divided through by its leading denominator term, so a0 is 1 and not
    // stored. The a terms are subtracted.
    struct Biquad
    {
        float b0, b1, b2, a1, a2;
    };

    // Direct form I. h holds the last two inputs and then the last two outputs, newest first, so
    // each older value has to be moved before the newer one overwrites it.
    float biquadSample (const Biquad& c, float* h, float x) noexcept
    {
        const float y = guardDenormal (c.b0 * x + c.b1 * h[0] + c.b2 * h[1] - c.a1 * h[2] - c.a2 * h[3]);
        h[1] = h[0];
        h[0] = x;
        h[3] = h[2];
        h[2] = y;
        return y;
    }

    // Clears the filter memories and the ramp starts. smoothedCutoff, smoothedResonance,
    // driftGenerator and restart are left alone; callers set what they need of these afterwards.
    void resetToRest (VoiceFilterRun& run) noexcept
    {
        std::fill (std::begin (run.stage), std::end (run.stage), 0.0f);
        std::fill (std::begin (run.stageInput), std::end (run.stageInput), 0.0f);
        std::fill (std::begin (run.notch), std::end (run.notch), 0.0f);
        run.feedback = 0.0f;
        run.fastCutoff = 0.0f;
        run.smoothedFm = 0.0f;
        run.previousResonance = 0.0f;
        run.gain = 0.0f;
        run.previousCoefficientA = 0.0f;
        run.previousCoefficientB = 0.0f;
        run.previousCompensation = 0.0f;
        run.driftPhase = 0.0f;
    }

    // One NaN or infinity anywhere makes the sum non-finite, and opposite infinities add up to
    // NaN, so a single test covers the float state. The integer driftGenerator needs no test.
    bool runIsFinite (const VoiceFilterRun& run) noexcept
    {
        float sum = run.smoothedCutoff + run.fastCutoff + run.smoothedFm + run.smoothedResonance + run.previousResonance
                  + run.gain + run.feedback + run.previousCoefficientA + run.previousCoefficientB
                  + run.previousCompensation + run.driftPhase;
        for (int k = 0; k < 4; ++k)
            sum += run.stage[k] + run.stageInput[k];
        for (float h : run.notch)
            sum += h;
        return isFiniteValue (sum);
    }

    // A missing source or one that isn't a block reads the shared silence, so the paths can read
    // samples without a null test.
    const float* audioBlock (const SignalBuffer* source) noexcept
    {
        if (source != nullptr && source->kind() == kSignalBlock)
            return source->samples();
        return sharedSilentBlock()->samples();
    }

    // The first tap weighs the saturated ladder input, the other four the stage outputs. Different
    // weights turn the same four low-pass stages into the different filter types.
    float mixOf (const float (&c)[kLadderTaps], float u, const float* s) noexcept
    {
        return c[0] * u + c[1] * s[0] + c[2] * s[1] + c[3] * s[2] + c[4] * s[3];
    }

    // Values that stay fixed for one block, handed from processVoiceFilter to the chosen path.
    // They are initialised by position there, so the field order has to match that initialiser.
    struct BlockValues
    {
        const float* in;
        float* out;
        float rate;
        // Not yet limited; each path clamps it to its own range.
        float fc;
        float drive;
        float noise;        // the excitation per sample
        float am;
        int model;
        // Index into kLadderModeTaps, from filterMixMode; notchPath doesn't use it.
        int mix;
    };

    // Model 0's ladder: one pass through four one-pole stages per sample, with the last stage's
    // output fed back one sample late.
    void plainLadder (VoiceFilterRun& run, const BlockValues& b) noexcept
    {
        const float fc = std::clamp (b.fc, kModel0.minHz, kModel0.maxHz);
        const float g = plainCoefficient (fc, b.rate);
        const float gStep = (g - run.previousCoefficientA) / static_cast<float> (N);
        // Feedback falls as the cutoff rises: F is about 1.8 at 5 Hz and about 1.07 at 13000 Hz.
        const float F = (1.5f - fc * 6.25e-5f * 0.75f) * 1.2f;
        const float gainTarget = kModel0.gain * b.am;
        if (run.restart != 0)
        {
            run.gain = gainTarget;
            run.previousCoefficientA = g;
            run.previousResonance = run.smoothedResonance;
        }
        const float (&c)[kLadderTaps] = kLadderModeTaps[b.mix];
        float coefficient = run.previousCoefficientA;
        float resonance = run.previousResonance;
        float gain = run.gain;
        for (int n = 0; n < N; ++n)
        {
            resonance += (run.smoothedResonance - resonance) * kSampleSmoothing;
            // The saturator takes the input, the excitation and the feedback together, so strong
            // resonance is limited before it enters the stages.
            const float u = sat (b.drive * b.in[n] + b.noise - resonance * run.feedback * F);
            float v = u;
            for (int k = 0; k < 4; ++k)
            {
                // Each stage moves towards a weighted mean of its new and previous input.
                // stageInput must be read here before the next line replaces it.
                const float p = kNewInputWeight * v + kPreviousInputWeight * run.stageInput[k];
                run.stageInput[k] = v;
                run.stage[k] = guardDenormal (run.stage[k] + (p - run.stage[k]) * coefficient);
                v = run.stage[k];
            }
            run.feedback = run.stage[3];
            gain = guardDenormal (gain + (gainTarget - gain) * kSampleSmoothing);
            b.out[n] = mixOf (c, u, run.stage) * gain;
            coefficient += gStep;
        }
        run.previousCoefficientA = g;
        // Stores where the per-sample glide has got to, not its target, so the next block carries
        // on without a step.
        run.previousResonance = resonance;
        run.gain = gain;
    }

    // One pass through the four stages. Each takes the output its predecessor has just computed,
    // so the order from first to last matters.
    void stagesStep (float* s, float u, float g) noexcept
    {
        float v = u;
        for (int k = 0; k < 4; ++k)
        {
            s[k] = guardDenormal (s[k] + (v - s[k]) * g);
            v = s[k];
        }
    }

    // Used by every model but 0. Each sample makes two passes through the stages with the same
    // input; the second pass gets a newer estimate of the feedback.
    void oversampledLadder (VoiceFilterRun& run, const BlockValues& b, float programDriftValue) noexcept
    {
        const ModelConstants& m = constantsOf (b.model);
        const bool highPass2 = b.mix == VoiceFilterType::HighPass2;
        const float fc = std::clamp (b.fc, m.minHz, m.maxHz);
        float k = polynomial (highPass2 ? m.kHighPass2 : m.k, fc);
        // The taper meets the untouched curve at 200 Hz, where the factor reaches 1; at 100 Hz it
        // is 0.7.
        if (m.lowCutoffTaper && fc < 200.0f)
            k *= 0.4f + 0.6f * 0.005f * fc;
        const float G = oversampledCoefficient (fc, b.rate);
        // The start values are replaced before the ramps below are derived from them, which makes
        // their steps zero on a restart.
        if (run.restart != 0)
        {
            run.previousCoefficientB = G;
            run.previousResonance = run.smoothedResonance;
            run.previousCompensation = k;
        }

        // Drift pushes the input and the feedback up and the output slightly down. With a drift of
        // 0.1, D is 0.35: input times 1.14, feedback times 1.035, output times 0.9825.
        const float D = 3.5f * programDriftValue;
        const float inScale = 1.0f + 0.4f * D;
        const float fbScale = 1.0f + 0.1f * D;
        const float gainTarget = (highPass2 ? m.gainHighPass2 : m.gain) * (1.0f - 0.05f * D) * b.am;
        if (run.restart != 0)
            run.gain = gainTarget;

        // Coefficient, resonance and compensation run in straight lines from the last block's
        // values to this one's. Sample 0 uses the old value and the last sample ends one step
        // short of the new one, which the next block then starts with.
        const float g0 = run.previousCoefficientB / kCoefficientScale;
        const float gStep = (G - run.previousCoefficientB) / kCoefficientScale / static_cast<float> (N);
        const float r0 = run.previousResonance;
        const float rStep = (run.smoothedResonance - r0) / static_cast<float> (N);
        const float k0 = run.previousCompensation;
        const float kStep = (k - k0) / static_cast<float> (N);
        const float (&c)[kLadderTaps] = kLadderModeTaps[b.mix];

        float gain = run.gain;
        for (int n = 0; n < N; ++n)
        {
            const float t = static_cast<float> (n);
            const float g = g0 + gStep * t;
            const float feedbackScale = (k0 + kStep * t) * (r0 + rStep * t) * fbScale;
            const float x = b.drive * b.in[n] * inScale + b.noise;

            // The last stage's output before the first pass; its mean with the output after that
            // pass feeds the second one.
            const float before = run.stage[3];
            const float u1 = sat (x - feedbackScale * run.feedback);
            stagesStep (run.stage, u1, g);
            const float partial1 = mixOf (c, u1, run.stage);

            const float middle = run.stage[3];
            const float u2 = sat (x - feedbackScale * 0.5f * (before + middle));
            stagesStep (run.stage, u2, g);
            const float partial2 = mixOf (c, u2, run.stage);

            // The next sample's first pass is fed the mean of both passes' last-stage outputs.
            run.feedback = 0.5f * (middle + run.stage[3]);
            gain = guardDenormal (gain + (gainTarget - gain) * kSampleSmoothing);
            // The passes are added, not averaged, so a model gain of 0.5 gives their mean.
            b.out[n] = (partial1 + partial2) * gain;
        }
        run.previousCoefficientB = G;
        run.previousResonance = run.smoothedResonance;
        run.previousCompensation = k;
        run.gain = gain;
    }

    // A deep notch followed by a resonant section, with coefficients set once per block. Of the
    // block values it reads only the audio pointers, the rate and the cutoff.
    void notchPath (VoiceFilterRun& run, const BlockValues& b, float spread) noexcept
    {
        const float f1 = std::clamp (b.fc, 20.0f, 17000.0f);
        // Spread places the notch relative to the second section: 1.3 times the cutoff at 0, the
        // same frequency at 0.5 and 0.7 times at 1, as long as neither clamp applies.
        const float f2 = std::clamp (b.fc * (1.3f - 0.6f * spread), 20.0f, 17000.0f);
        const float q = 25.0f * run.smoothedResonance + 1.2f;
        const float k1 = sat (kPi * f1 / b.rate);
        const float k2 = sat (kPi * f2 / b.rate);

        // The numerator's middle term is 1/80 of the denominator's, so the gain at the centre is
        // 1/80, while zero frequency and half the sample rate pass at gain 1. A higher q narrows
        // the notch.
        Biquad first;
        {
            const float n = 1.0f / (1.0f + 80.0f * k2 / q + k2 * k2);
            first.b0 = (1.0f + k2 / q + k2 * k2) * n;
            first.b1 = first.a1 = 2.0f * (k2 * k2 - 1.0f) * n;
            first.b2 = (1.0f - k2 / q + k2 * k2) * n;
            first.a2 = (1.0f - 80.0f * k2 / q + k2 * k2) * n;
        }
        // The gain at the centre is q / 2. A resonance of 0.5 gives q = 13.7 and a peak of 6.85;
        // below q = 2 the section dips instead.
        Biquad second;
        {
            const float n = 1.0f / (1.0f + k1 / q + k1 * k1);
            second.b0 = (1.0f + 0.5f * k1 + k1 * k1) * n;
            second.b1 = second.a1 = 2.0f * (k1 * k1 - 1.0f) * n;
            second.b2 = (1.0f - 0.5f * k1 + k1 * k1) * n;
            second.a2 = (1.0f - k1 / q + k1 * k1) * n;
        }
        for (int n = 0; n < N; ++n)
            b.out[n] = biquadSample (second, run.notch + 4, biquadSample (first, run.notch, b.in[n]));
    }
}

// Finds the run state by its offset in the record, so the instance must be the header of a
// VoiceFilterRecord and not of another module type.
VoiceFilterRun& voiceFilterRun (ModuleInstance& instance) noexcept
{
    auto* bytes = reinterpret_cast<unsigned char*> (&instance) + offsetof (VoiceFilterRecord, run);
    return *std::launder (reinterpret_cast<VoiceFilterRun*> (bytes));
}

//==============================================================================
float filterCutoffHz (const ModuleEngineState& state) noexcept
{
    // The result is the plain curve value, without trim, modulation or the model's range, which
    // are applied during processing.
    const float x = engineStateFloat (state, VoiceFilterState::Cutoff);
    switch (modelOf (state))
    {
        case 2: return tableLookup (x, kCutoffModel2);
        case 3: return stereoFilterCutoffHz (x);
        case 7:
            switch (typeOf (state))
            {
                case VoiceFilterType::LowPass2:
                case VoiceFilterType::LowPass4: return tableLookup (x, kCutoffModel7);
                // About one semitone per step over 82 steps: 5 Hz at 0 and about 550 Hz at 1. The
                // clamp is needed because the power, unlike tableLookup, has no ends of its own.
                case VoiceFilterType::HighPass2: return 5.0f * std::pow (1.059f, 82.0f * std::clamp (x, 0.0f, 1.0f));
                case VoiceFilterType::HighPass1: return tableLookup (x, kCutoffModel7HighPass1);
                // The other types have no curve in this model, so the floor of the path that runs,
                // 10 Hz in the ladder or 20 Hz in the notch, sets the cutoff.
                default: return 0.0f;
            }
        default: return tableLookup (x, kCutoffCommon);
    }
}

// Input gain ahead of the ladder's saturator. Models without an entry get 1, which leaves the
// input as it is.
float filterModelDrive (int model) noexcept
{
    switch (model)
    {
        case 0: return 0.5f;
        case 1: return 1.7f;
        case 2: return 1.6f;
        case 3: return 0.8f;
        case 7: return 0.5f;
        default: return 1.0f;
    }
}

// Turns the resonance word into the ladder's feedback amount, with a full scale for each model and
// type. The result may exceed the model's limit: model 0 with type 1 reaches 3.3 and is later held
// at 2.95.
float filterResonanceScale (const ModuleEngineState& state) noexcept
{
    const float r = engineStateFloat (state, VoiceFilterState::Resonance);
    const int type = typeOf (state);
    switch (modelOf (state))
    {
        case 0: return (type == 0 ? 2.9f : type == 1 ? 3.3f : 3.2f) * r;
        case 1: return (type == 0 ? 1.3f : 2.2f) * r;
        case 2:
            if (type == 0)
                return 1.8f * r;
            // A result of zero doesn't reach the ladder as such; the clamp during processing lifts
            // it to kMinResonance.
            return engineStateInt (state, VoiceFilterState::Variant) != 0 ? 0.0f : r;
        case 3: return 2.9f * r;
        // Types above 1 get a fixed small value, whatever the resonance word holds.
        case 7: return type <= 1 ? 2.0f * r : 0.01f;
        default: return 0.0f;
    }
}

// Outside model 2 the type number is itself the tap index, so the numbering of VoiceFilterType and
// LadderMode has to agree. The notch gets a valid index only as a placeholder, since its path
// reads no taps.
int filterMixMode (const ModuleEngineState& state) noexcept
{
    const int type = typeOf (state);
    const bool variant = engineStateInt (state, VoiceFilterState::Variant) != 0;
    if (modelOf (state) == 2)
    {
        // Model 2 knows low-pass and high-pass only: any type other than LowPass2 selects a
        // high-pass, and the variant chooses 2 or 4 poles.
        if (type == VoiceFilterType::LowPass2)
            return variant ? LadderMode::LowPass4 : LadderMode::LowPass2;
        return variant ? LadderMode::HighPass4 : LadderMode::HighPass2;
    }
    return type == VoiceFilterType::Notch ? LadderMode::LowPass2 : type;
}

//==============================================================================
namespace
{
    // Brings the words that depend on the model into line after it changes. The Model word must be
    // stored first, because it is read back here; a null report means a load, with nobody to
    // notify.
    void refreshModelWords (ModuleEngineState& state, ModuleParameterReport* out) noexcept
    {
        const float drive = filterModelDrive (modelOf (state));
        setEngineStateFloat (state, VoiceFilterState::Drive, drive);
        if (out != nullptr)
            out->addChange (VoiceFilterState::Drive, floatBits (drive));
        // Tests the stored word and not typeOf, which already answers LowPass4 for model 3 and
        // would hide the difference.
        if (modelOf (state) == 3 && engineStateInt (state, VoiceFilterState::Type) != VoiceFilterType::LowPass4)
        {
            setEngineStateInt (state, VoiceFilterState::Type, VoiceFilterType::LowPass4);
            if (out != nullptr)
                out->addChange (VoiceFilterState::Type, static_cast<uint32_t> (VoiceFilterType::LowPass4));
        }
    }

    float storedDisplay (const ModuleEngineState& state, int id) noexcept
    {
        // The stored parameters occupy consecutive words in id order, the layout loadVoiceFilter
        // writes.
        const int word = VoiceFilterState::Stored + id - VoiceFilterId::FirstStored;
        // Ids 15 and 17 hold integers, 14 and 16 fractions.
        if (id == 15 || id == 17)
            return static_cast<float> (engineStateInt (state, word));
        return engineStateFloat (state, word);
    }

    // Indexed by the id's distance from FirstStored, so a new stored id needs an entry here too.
    constexpr DisplayFormat kStoredFormats[4] = { DisplayFormat::Setting, DisplayFormat::Switch, DisplayFormat::SampleRate,
                                                  DisplayFormat::Number };
}

void loadVoiceFilter (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals*) noexcept
{
    using namespace VoiceFilterState;
    const ChunkParameters p (typeCode (ModuleType::Filter), chunk, lengthWords);
    // A chunk without a header leaves the state as it was.
    if (! p.hasHeader())
        return;
    setEngineStateInt (state, Model, std::clamp (p.raw (VoiceFilterId::Model), 0, kModels - 1));
    setEngineStateFloat (state, Cutoff, p.unit (VoiceFilterId::Cutoff));
    setEngineStateFloat (state, Resonance, p.unit (VoiceFilterId::Resonance));
    // Maps 0..1 to a cutoff factor of 0.9..1.1, so the middle position, 0.5, is neutral.
    setEngineStateFloat (state, Trim, 0.9f + 0.2f * p.unit (VoiceFilterId::Trim));
    setEngineStateFloat (state, Spread, p.unit (VoiceFilterId::Spread));
    setEngineStateInt (state, Type, std::clamp (p.raw (VoiceFilterId::Type), 0, kTypes - 1));
    setEngineStateInt (state, Variant, p.raw (VoiceFilterId::Variant));
    setEngineStateFloat (state, Stored, p.unit (14) * kRawToUnit);
    setEngineStateInt (state, Stored + 1, p.raw (15));
    setEngineStateFloat (state, Stored + 2, p.unit (16));
    setEngineStateInt (state, Stored + 3, p.raw (17));
    // Comes last because it needs the new Model and may replace the Type just loaded.
    refreshModelWords (state, nullptr);
}

// Stores the new value, reports the changed words and sets the display. An unknown id leaves the
// state and the report untouched.
void setVoiceFilterParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                              KernelGlobals*) noexcept
{
    using namespace VoiceFilterState;
    const float x = unitOfRaw (raw);
    switch (parameterId)
    {
        case VoiceFilterId::Model:
        {
            const int model = std::clamp (raw, 0, kModels - 1);
            storeAndReport (state, out, Model, static_cast<int32_t> (model));
            refreshModelWords (state, &out);
            out.setDisplay (static_cast<float> (model), DisplayFormat::Setting);
            break;
        }
        case VoiceFilterId::Cutoff:
            storeAndReport (state, out, Cutoff, x);
            // Computed after the store, since filterCutoffHz reads the cutoff from the state.
            out.setDisplay (filterCutoffHz (state), DisplayFormat::SampleRate);
            break;
        case VoiceFilterId::Resonance:
            storeAndReport (state, out, Resonance, x);
            out.addChange (Drive, floatBits (engineStateFloat (state, Drive)));
            out.setDisplay (x, DisplayFormat::Number);
            break;
        case VoiceFilterId::Trim:
        {
            const float trim = 0.9f + 0.2f * x;
            storeAndReport (state, out, Trim, trim);
            out.setDisplay (trim, DisplayFormat::Number13);
            break;
        }
        case VoiceFilterId::Spread:
            storeAndReport (state, out, Spread, x);
            out.setDisplay (x, DisplayFormat::SampleRate);
            break;
        case VoiceFilterId::Type:
        {
            const int type = modelOf (state) == 3 ? VoiceFilterType::LowPass4 : std::clamp (raw, 0, kTypes - 1);
            storeAndReport (state, out, Type, static_cast<int32_t> (type));
            out.setDisplay (static_cast<float> (type), DisplayFormat::Setting);
            break;
        }
        case VoiceFilterId::Variant:
            storeAndReport (state, out, Variant, static_cast<int32_t> (raw));
            out.addChange (Type, static_cast<uint32_t> (engineStateInt (state, Type)));
            out.setDisplay (static_cast<float> (raw), DisplayFormat::Setting);
            break;
        case VoiceFilterId::Drive:
            // The drive follows from the model, so the raw value is ignored and the model's drive
            // is shown: 0.5 reads as about -6 dB.
            out.setDisplay (20.0f * std::log10 (filterModelDrive (modelOf (state))), DisplayFormat::Decibels);
            break;
        default:
            // These ids only show what was loaded; a new raw value isn't stored.
            if (parameterId >= VoiceFilterId::FirstStored && parameterId <= VoiceFilterId::LastStored)
                out.setDisplay (storedDisplay (state, parameterId), kStoredFormats[parameterId - VoiceFilterId::FirstStored]);
            break;
    }
}

void initVoiceFilter (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                      KernelGlobals* globals) noexcept
{
    bindModule (&instance, state, instanceNumber, type, globals);
    VoiceFilterRun& run = voiceFilterRun (instance);
    // The smoothers begin at their targets even when the state is kept, so a new note doesn't
    // sweep in from an old cutoff.
    run.smoothedCutoff = state != nullptr ? filterCutoffHz (*state) : 0.0f;
    run.smoothedResonance = state != nullptr ? filterResonanceScale (*state) : 0.0f;
    // With KeepState set, the ladder memories, the drift phase and the generator continue from the
    // instance's earlier use.
    if ((instance.flags & ModuleFlag::KeepState) == 0)
    {
        resetToRest (run);
        // Seeds the generator with the time since the block began, so instances set up at
        // different moments drift differently.
        const int64_t ticks = readPerformanceCounter() - (globals != nullptr ? globals->blockStart : 0);
        run.driftGenerator = static_cast<int32_t> (static_cast<uint32_t> (ticks) * kRandomMultiplier + kRandomIncrement);
    }
    run.restart = 1;
}

void processVoiceFilter (ModuleInstance& instance, const Connection* firstConnection, SignalBuffer* const* sourceBuffers,
                         const int32_t* inputCounts) noexcept
{
    SignalBuffer** outputs = moduleOutputs (&instance);
    float* out = outputs != nullptr ? ModulePort::writableBlock (outputs[0]) : nullptr;
    // Without a writable output the block is skipped: the error word is set and smoothers and
    // drift stand still.
    if (out == nullptr)
    {
        if (instance.globals != nullptr)
            instance.globals->errorWord = -1;
        return;
    }
    outputs[0]->scalar = 0.0f;
    // An instance bound without state writes silence, so the buffer holds no stale samples.
    if (instance.state == nullptr)
    {
        std::fill (out, out + N, 0.0f);
        return;
    }
    ModuleEngineState& s = *instance.state;
    VoiceFilterRun& run = voiceFilterRun (instance);
    const KernelGlobals* globals = instance.globals;
    const float rate = moduleSampleRate (globals);

    // 1-2. Inputs.
    const bool cabled = firstConnection != nullptr && sourceBuffers != nullptr && inputCounts != nullptr;
    // Connections lie in input order, the audio cables first. Their number is therefore the offset
    // at which the modulation cables start, and negative counts are taken as zero.
    const int audioCables = cabled ? std::max (inputCounts[VoiceFilterInput::Audio], 0) : 0;
    const bool noInput = audioCables == 0;
    // Only the first audio cable is read; further ones are just stepped over.
    const float* in = audioBlock (noInput ? nullptr : sourceBuffers[0]);
    int counts[3] = {};
    for (int j = 0; cabled && j < 3; ++j)
        counts[j] = std::max (inputCounts[VoiceFilterInput::FM + j], 0);
    QuarterSums sums[3];
    modulationSums (instance, cabled ? firstConnection + audioCables : nullptr, cabled ? sourceBuffers + audioCables : nullptr,
                    cabled ? counts : nullptr, 3, sums);
    const float fm = sums[0][0];
    const float rm = sums[1][0];
    // An amplitude input without a cable means full level, as a sum of zero would mute the filter.
    const float am = counts[2] > 0 ? sums[2][0] : 1.0f;

    // 3. Targets and the model.
    const int model = modelOf (s);
    if (model == 3)
        setEngineStateInt (s, VoiceFilterState::Type, VoiceFilterType::LowPass4);
    const ModelConstants& m = constantsOf (model);
    const float baseResonance = filterResonanceScale (s);
    // Trim applies to model 1 alone; models 4-6 share its ladder but not its trim.
    const float target = filterCutoffHz (s) * (model == 1 ? engineStateFloat (s, VoiceFilterState::Trim) : 1.0f);
    run.smoothedCutoff += (target - run.smoothedCutoff) * kCutoffSmoothing;

    // 4. Drift: a slow sine and a random wobble, with the voice's spread.
    const ModuleEngineState* header = owningProgramHeader (&s, globals);
    const float spread = programSpread (header);
    const float drift = programDrift (header);
    const int voice = moduleInstanceNumber (instance);
    const int filter = engineStateInstance (s);
    run.driftGenerator = static_cast<int32_t> (static_cast<uint32_t> (run.driftGenerator) * kRandomMultiplier + kRandomIncrement);
    // Fixed detuning by voice and by filter. As 7 and 32 share no factor, 32 successive voices get
    // 32 different offsets: at a spread of 1, voice 0 sits 0.233 semitones low and voice 1 about
    // 0.131 low. The filter's part reaches about 0.19 semitones at a drift of 1.
    const float spreadSemitones = static_cast<float> (((voice * 7) % 32) - 16) * 0.0625f * spread * 0.233f
                                + static_cast<float> (((filter * 7) % 5) - 2) * 0.3333f * drift * 3.5f * 0.08f;
    // Advances by one block's share of a 0.04 Hz cycle, which takes 25 seconds.
    run.driftPhase += kTwoPi * 0.04f * static_cast<float> (N) / rate;
    const float d = 0.05f * std::sin (run.driftPhase)
                  + static_cast<float> (run.driftGenerator) * kInt31 * 0.04f * (21.0f * drift + 1.0f);
    if (run.driftPhase >= kTwoPi || run.driftPhase < 0.0f)
        run.driftPhase = std::fmod (std::fabs (run.driftPhase), kTwoPi);

    // 5-6. Block smoothing.
    const float cutoff = run.smoothedCutoff + d * m.driftDepth * 0.008f;
    // The first block after a restart takes cutoff and modulation as they are, since the old
    // values belong to another note or were cleared.
    if (run.restart != 0)
    {
        run.fastCutoff = cutoff;
        run.smoothedFm = fm;
    }
    else
    {
        run.fastCutoff -= (run.fastCutoff - cutoff) * kFastCutoffSmoothing;
        run.smoothedFm -= (run.smoothedFm - fm) * kFmSmoothing;
    }
    // A modulation sum of 0.5 adds 2 to the resonance. With a base of 1 that makes about 3, which
    // model 1 holds at 2.4.
    const float resonanceTarget = std::clamp (rm * 4.0f + baseResonance + d * m.driftDepth * 0.01f, kMinResonance,
                                              m.resonanceLimit);
    run.smoothedResonance -= (run.smoothedResonance - resonanceTarget) * kResonanceSmoothing;

    // 7. The block's cutoff; without input the filter is excited by noise
    // that grows with resonance over cutoff (the range's floor keeps a zero
    // cutoff from dividing by zero).
    const float fc = semitoneRatio (run.smoothedFm * kFmSemitones + spreadSemitones) * run.fastCutoff
                   + run.driftPhase * 0.2f;
    // At a resonance of 1 and a cutoff of 1000 Hz the gain is 20, which adds a tenth of d to each
    // sample. A connected audio cable turns the excitation off.
    const float noiseGain = noInput ? run.smoothedResonance * 20000.0f / std::max (fc, m.minHz) : 0.0f;
    setEngineStateInt (s, VoiceFilterState::Engine, model == 0 ? 0 : 1);

    // d is drawn once per block, so the excitation is constant within a block and changes from one
    // to the next.
    BlockValues b { in, out, rate, fc, filterModelDrive (model), d * noiseGain * 0.005f, am, model, filterMixMode (s) };
    // The type is tested before the model, so a notch uses the biquads in any model but 3, whose
    // type is fixed.
    if (typeOf (s) == VoiceFilterType::Notch)
        notchPath (run, b, engineStateFloat (s, VoiceFilterState::Spread));
    else if (model == 0)
        plainLadder (run, b);
    else
        oversampledLadder (run, b, drift);
    // Cleared only after the path has read it, and before the check below, which may raise it
    // again.
    run.restart = 0;

    // A NaN or an infinity from an input stays in the ladder, the notch or
    // the smoothers for good: they start again from rest.
    if (! runIsFinite (run) || ! allFinite (out, N))
    {
        // The smoothers get fresh values from the state and restart is raised, so the next block
        // starts as after an init. The whole block is silenced to keep bad samples from the
        // modules that follow.
        resetToRest (run);
        run.smoothedCutoff = filterCutoffHz (s);
        run.smoothedResonance = baseResonance;
        run.restart = 1;
        std::fill (out, out + N, 0.0f);
    }
}

} // namespace KORVANE_TAVIK_LOWBREL
