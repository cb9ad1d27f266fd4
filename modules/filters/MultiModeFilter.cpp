/*
 * Converts parameters into the units the audio loop wants, gathers a block's cables and runs a
 * stereo two-integrator filter at two half-steps per sample. Loading and parameter changes write
 * the engine state and never the run; the kernel reads that state at each block and moves its own
 * values towards it, so a changed setting glides instead of jumping. Initialisation has to come
 * before the first block, since it raises the flag that starts the ramps on their targets.
 * Processing reduces the cables to two pointers and three numbers for the kernel, which finishes
 * by restarting channels or ramps that went non-finite.
 */
#include "modules/filters/MultiModeFilter.h"

#include "modules/context/KernelGlobals.h"
#include "modules/engine/FiniteGuard.h"
#include "vocabulary/ModuleEngineState.h"
#include "modules/engine/ModulePool.h"
#include "modules/filters/FilterFunctions.h"
#include "vocabulary/Connection.h"
#include "modules/graph/GraphInputs.h"
#include "modules/parameters/ModuleParameters.h"
#include "vocabulary/ModuleRegistry.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace KORVANE_TAVIK_LOWBREL
{

static_assert (sizeof (MultiModeFilterRecord) <= ModulePoolSet::kPoolSizes[3].stride - ModulePool::kElementHeaderBytes,
               "the filter's record fits an element of its pool");

namespace
{
    // Serves twice: as the fallback when no usable rate is given, and as the reference rate that
    // the cutoff smoothing is scaled against.
    constexpr float kDefaultRate = 44100.0f;
    constexpr float kPi = 3.14159265359f;
    constexpr float kTwoPi = 6.28318530718f;
    constexpr float kResonanceScale = 0.9f;
    constexpr float kCutoffSmoothing = 0.01f;
    constexpr float kModulationSemitones = 80.0f;
    constexpr float kNoiseSemitones = 0.1f;
    constexpr float kNoiseResonance = 0.01f;
    constexpr float kMinCutoffHz = 20.0f;
    constexpr float kMaxCutoffHz = 20000.0f;
    constexpr float kMorphMove = 0.4f;
    constexpr float kCoefficientMove = 0.4f;
    constexpr float kDampingMove = 0.1f;
    constexpr float kBandMove = 0.5f;
    // Span and minimum add up to the maximum, so a resonance of 0 gives a damping of 2.0 and a
    // resonance of 1 gives the minimum.
    constexpr float kDampingSpan = 1.9636412f;
    constexpr float kMinDamping = 0.036358833f;
    constexpr float kMaxDamping = 2.0f;
    constexpr float kHighTermStart = 5000.0f;
    constexpr float kHighTermSlope = 0.2f * 2e-4f;
    constexpr float kOutputGain = 0.75f;
    constexpr float kWetMove = 0.05f;
    constexpr float kWetFloor = 1e-10f;
    constexpr float kSmoothingDepth = 0.025f;
    constexpr float kSmoothingHz = 50.0f;
    // The coefficient and the damping advance twice per sample, so their ramps are divided by
    // twice the block length.
    constexpr int kHalfSteps = 2 * kSignalBlockSamples;

    using ModulePort::writableBlock;

    // Null and non-audio sources both become the shared silent block, so the sample loop can read
    // a whole block without testing the pointer.
    const float* audioBlock (const SignalBuffer* source) noexcept
    {
        if (source != nullptr && source->kind() == kSignalBlock)
            return source->samples();
        return sharedSilentBlock()->samples();
    }

    // The comparison also rejects zero, negative and NaN rates, which matters because the kernel
    // divides by the result.
    float sampleRateOf (const KernelGlobals* globals) noexcept
    {
        return globals != nullptr && globals->sampleRate > 0.0f ? globals->sampleRate : kDefaultRate;
    }

    // A linear congruential step on the caller's word. The arithmetic is unsigned so that it wraps
    // modulo 2^32 by definition.
    uint32_t nextNoise (uint32_t& x) noexcept
    {
        x = x * 196314165u + 907633515u;
        return x;
    }

    /** A NaN or an infinity never leaves the integrators or the ramps by
        itself: a channel that took one starts again from rest with its
        block silent, and ramps that took one start at their targets. */
    void recover (MultiModeFilterRun& run, float* const (&out)[2], float cutoffHz) noexcept
    {
        for (int c = 0; c < 2; ++c)
        {
            MultiModeFilterChannel& ch = run.channels[c];
            // One sum tests all four memories, because a NaN or an infinity in one of them
            // survives the addition. The channels are tested apart so that a healthy one keeps
            // sounding.
            if (isFiniteValue (ch.band + ch.low + ch.previousInput + ch.previousStageInput))
                continue;
            ch = MultiModeFilterChannel {};
            std::fill (out[c], out[c] + kSignalBlockSamples, 0.0f);
        }
        if (! isFiniteValue (run.smoothedCutoff + run.coefficient + run.damping + run.morph + run.bandShare + run.wetLevel))
        {
            // The first-block path does not set the smoothed cutoff, so it is put on its target
            // here. The flag makes the next block reload the other ramps.
            run.smoothedCutoff = cutoffHz;
            run.wetLevel = 1.0f;
            run.firstBlock = 1;
        }
    }
}

// The instance must be the header of a MultiModeFilterRecord: the run is found by its byte offset
// from that header, and launder is needed to reach an object of another type through the computed
// address.
MultiModeFilterRun& multiModeFilterRun (ModuleInstance& instance) noexcept
{
    auto* bytes = reinterpret_cast<unsigned char*> (&instance) + offsetof (MultiModeFilterRecord, run);
    return *std::launder (reinterpret_cast<MultiModeFilterRun*> (bytes));
}

//==============================================================================
void loadMultiModeFilter (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals*) noexcept
{
    const ChunkParameters p (typeCode (ModuleType::MultiModeFilter), chunk, lengthWords);
    // A chunk without a header leaves the state exactly as it was.
    if (! p.hasHeader())
        return;
    using namespace MultiModeFilterState;
    // These conversions have to match those of setMultiModeFilterParameter, or a loaded setting
    // would sound different from the same setting made by hand.
    setEngineStateInt (state, Mode, p.raw (MultiModeFilterId::Mode));
    setEngineStateFloat (state, Morph, p.unit (MultiModeFilterId::Morph));
    setEngineStateFloat (state, Cutoff, stereoFilterCutoffHz (p.unit (MultiModeFilterId::Cutoff)));
    setEngineStateFloat (state, Resonance, kResonanceScale * p.unit (MultiModeFilterId::Resonance));
    setEngineStateInt (state, Bypass, p.raw (MultiModeFilterId::Bypass));
}

void setMultiModeFilterParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                                  KernelGlobals*) noexcept
{
    using namespace MultiModeFilterState;
    // The unit value is for the continuous parameters; the two switches store the raw integer
    // instead.
    const float x = unitOfRaw (raw);
    switch (parameterId)
    {
        case MultiModeFilterId::Mode:
            storeAndReport (state, out, Mode, static_cast<int32_t> (raw));
            out.setDisplay (static_cast<float> (raw), DisplayFormat::Switch);
            break;
        case MultiModeFilterId::Morph:
            storeAndReport (state, out, Morph, x);
            out.setDisplay (x, DisplayFormat::Number13);
            break;
        case MultiModeFilterId::Cutoff:
        {
            const float hz = stereoFilterCutoffHz (x);
            storeAndReport (state, out, Cutoff, hz);
            out.setDisplay (hz, DisplayFormat::SampleRate);
            break;
        }
        case MultiModeFilterId::Resonance:
            // The changed value is the word's own content, so a copy kept
            // from changed values matches the engine.
            storeAndReport (state, out, Resonance, kResonanceScale * x);
            // The display shows the unscaled position: at x = 0.5 the state holds 0.45 and the
            // display gets 0.5.
            out.setDisplay (x, DisplayFormat::Number);
            break;
        case MultiModeFilterId::Bypass:
            storeAndReport (state, out, Bypass, static_cast<int32_t> (raw));
            out.setDisplay (static_cast<float> (raw), DisplayFormat::Switch);
            break;
        // An unknown id changes neither the state nor the report.
        default:
            break;
    }
}

void initMultiModeFilter (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                          KernelGlobals* globals) noexcept
{
    bindModule (&instance, state, instanceNumber, type, globals);
    MultiModeFilterRun& run = multiModeFilterRun (instance);
    // With KeepState the integrators, the modulation phase and the noise sequence carry on from
    // before; the settings after this branch are made in both cases.
    if ((instance.flags & ModuleFlag::KeepState) == 0)
    {
        run.damping = kMaxDamping;
        run.coefficient = 0.0f;
        run.channels[0] = MultiModeFilterChannel {};
        run.channels[1] = MultiModeFilterChannel {};
        run.phase = 0.0f;
        // Seeded from what the instance is, never the clock: the same host
        // calls render the same output in every run.
        run.noise = 0x9E3779B9u * static_cast<uint32_t> (instanceNumber + 1) + static_cast<uint32_t> (type);
    }
    // Morph and band share get no value here because the first block loads them, along with the
    // coefficient and the damping, straight from their targets.
    run.firstBlock = 1;
    // Starting at the stored cutoff avoids an audible sweep when the module begins.
    run.smoothedCutoff = state != nullptr ? engineStateFloat (*state, MultiModeFilterState::Cutoff) : kMinCutoffHz;
    run.wetLevel = 1.0f;
}

void processMultiModeFilter (ModuleInstance& instance, const Connection* firstConnection,
                             SignalBuffer* const* sourceBuffers, const int32_t* inputCounts) noexcept
{
    MultiModeFilterInputs inputs;
    const bool cabled = firstConnection != nullptr && sourceBuffers != nullptr && inputCounts != nullptr;
    const int leftCables = cabled ? std::max (inputCounts[MultiModeFilterInput::Left], 0) : 0;
    const int rightCables = cabled ? std::max (inputCounts[MultiModeFilterInput::Right], 0) : 0;
    // Both sides must be cabled. Otherwise the kernel gets silence and zero modulation, but it
    // still runs, so a ringing filter decays instead of being cut off.
    if (leftCables > 0 && rightCables > 0)
    {
        inputs.left = audioBlock (sourceBuffers[0]);
        // Sources lie input after input, so the right side's first cable follows all the left
        // ones. With 2 left cables and 1 right, the right source is entry 2 and the control cables
        // begin at entry 3. Further cables of an audio input are not read.
        inputs.right = audioBlock (sourceBuffers[leftCables]);
        constexpr int kControlInputs = MultiModeFilterInput::Count - MultiModeFilterInput::CutoffModulation;
        QuarterSums sums[kControlInputs];
        const int audioCables = leftCables + rightCables;
        // The connections and sources skip the audio cables while the counts skip the audio
        // inputs; these offsets must stay in step or a cable would be credited to the wrong input.
        modulationSums (instance, firstConnection + audioCables, sourceBuffers + audioCables,
                        inputCounts + MultiModeFilterInput::CutoffModulation, kControlInputs, sums);
        inputs.cutoffModulation = sums[0][0];
        inputs.resonanceModulation = sums[1][0];
        inputs.morphModulation = sums[2][0];
    }
    multiModeFilterKernel (instance, inputs);
}

// Block targets are worked out once, then the loop ramps towards them sample by sample. The early
// returns leave the run untouched, so a skipped block advances neither the ramps nor the noise.
void multiModeFilterKernel (ModuleInstance& instance, const MultiModeFilterInputs& inputs) noexcept
{
    SignalBuffer** outputs = moduleOutputs (&instance);
    if (outputs == nullptr || instance.state == nullptr)
        return;
    float* out[2] = { writableBlock (outputs[0]), writableBlock (outputs[1]) };
    if (out[0] == nullptr || out[1] == nullptr)
        return;

    const ModuleEngineState& state = *instance.state;
    MultiModeFilterRun& run = multiModeFilterRun (instance);
    const float rate = sampleRateOf (instance.globals);
    const float* in[2] = { inputs.left != nullptr ? inputs.left : sharedSilentBlock()->samples(),
                           inputs.right != nullptr ? inputs.right : sharedSilentBlock()->samples() };

    // Block values.
    const float n = static_cast<float> (nextNoise (run.noise)) * (1.0f / 2147483648.0f) - 0.5f;
    // This runs once per block, and blocks pass faster at higher rates, so the share is scaled
    // down with the rate: 0.01 at 44100 Hz, 0.005 at 88200 Hz.
    run.smoothedCutoff += kCutoffSmoothing * (kDefaultRate / rate)
                        * (engineStateFloat (state, MultiModeFilterState::Cutoff) - run.smoothedCutoff);
    // A modulation of 0.15 asks for 12 semitones. Clamping comes after the modulation, so no cable
    // can push the tangent below past its pole at rates above 20000 Hz.
    const float fc = std::clamp (run.smoothedCutoff * semitoneRatio (kModulationSemitones * inputs.cutoffModulation
                                                                     + kNoiseSemitones * n),
                                 kMinCutoffHz, kMaxCutoffHz);

    const float morphTarget = std::clamp (engineStateFloat (state, MultiModeFilterState::Morph) + inputs.morphModulation,
                                          0.0f, 1.0f);
    // The factor 0.5 is there because each half-step covers half a sample. At 20000 Hz and a rate
    // of 44100 the angle is about 0.712 and the coefficient about 0.86.
    const float gTarget = std::tan (kPi * 0.5f * fc / rate);
    // Leaving noise aside, the highest stored resonance of 0.9 gives 0.1 x 1.9636 + 0.0364, about
    // 0.233, so only modulation can bring the damping down to its minimum.
    const float kTarget = std::clamp ((1.0f - (engineStateFloat (state, MultiModeFilterState::Resonance)
                                               + inputs.resonanceModulation + kNoiseResonance * n))
                                              * kDampingSpan + kMinDamping,
                                      kMinDamping, kMaxDamping);
    // An extra amount for the low integrator's coefficient, growing above 5000 Hz: 0.2 at 10000 Hz
    // and 0.6 at 20000 Hz.
    const float h = fc > kHighTermStart ? kHighTermSlope * (fc - kHighTermStart) : 0.0f;
    const float bandTarget = engineStateInt (state, MultiModeFilterState::Mode) == 0 ? 1.0f : 0.0f;

    // With the values placed on their targets the steps below come out as zero, so the first block
    // does not glide in.
    if (run.firstBlock != 0)
    {
        run.morph = morphTarget;
        run.coefficient = gTarget;
        run.damping = kTarget;
        run.bandShare = bandTarget;
        run.firstBlock = 0;
    }

    // Each block covers a fixed share of the remaining gap, here 40 percent: a gap of 1 shrinks to
    // 0.6, then 0.36. Damping covers 10 percent and band share 50.
    const float morphStep = kMorphMove * (morphTarget - run.morph) / kSignalBlockSamples;
    const float gStep = kCoefficientMove * (gTarget - run.coefficient) / kHalfSteps;
    const float kStep = kDampingMove * (kTarget - run.damping) / kHalfSteps;
    const float bandStep = kBandMove * (bandTarget - run.bandShare) / kSignalBlockSamples;

    const bool bypassed = engineStateInt (state, MultiModeFilterState::Bypass) != 0;
    const float w = kTwoPi * kSmoothingHz / rate;
    const float twoCos = 2.0f * std::cos (w);
    float sinNow = std::sin (run.phase);
    // The recurrence in the loop needs two consecutive sines, so the one before the block's first
    // sample is computed too.
    float sinBefore = std::sin (run.phase - w);

    for (int i = 0; i < kSignalBlockSamples; ++i)
    {
        // The two half-steps' coefficients are the same for both channels.
        const float g1 = run.coefficient, k1 = run.damping;
        const float g2 = g1 + gStep, k2 = k1 + kStep;
        run.coefficient = g2 + gStep;
        run.damping = k2 + kStep;

        // The filter keeps running while bypassed and only its share fades, so switching back
        // finds current memories.
        run.wetLevel += kWetMove * ((bypassed ? 0.0f : 1.0f) - run.wetLevel);
        // The decay would otherwise creep on towards denormals. From 1 it gets here after about
        // 449 samples, and the output is then exactly x.
        if (bypassed && run.wetLevel < kWetFloor)
            run.wetLevel = 0.0f;
        const float modulation = kSmoothingDepth * (1.0f + sinNow);

        for (int c = 0; c < 2; ++c)
        {
            MultiModeFilterChannel& ch = run.channels[c];
            // The input is halved because the outputs of two half-steps are added. A steady 0.4
            // settles at a low of 0.2 per half-step, which sums to 0.4 before the output gain.
            const float x = 0.5f * in[c][i];
            float lows = 0.0f, highs = 0.0f, bands = 0.0f;
            const float gs[2] = { g1, g2 };
            const float ks[2] = { k1, k2 };
            for (int half = 0; half < 2; ++half)
            {
                const float g = gs[half], k = ks[half], e = g + h;
                // Dividing by this term solves the two integrators together for the new values, so
                // the feedback loop has no added sample of delay.
                const float a2 = g / (1.0f + g * (g + k));
                const float b2 = e / (1.0f + e * (e + k));
                // The second half-step sees x twice, since the input is held across the sample.
                // The tanh bounds the drive, which limits how far loud input can push the
                // integrators.
                const float s = std::tanh (x + ch.previousInput - 2.0f * ch.low);
                // The new band goes into a local because the low update on the next line still
                // needs the old one.
                const float band = guardDenormal (ch.band + a2 * s - 2.0f * (g + k) * a2 * ch.band);
                const float low = guardDenormal (ch.low + e * b2 * s + 2.0f * b2 * ch.band);
                ch.previousInput = x;
                ch.band = band;
                ch.low = low;
                lows += low;
                bands += band;
                highs += x - low - k * band;
            }
            const float a = run.morph, m = run.bandShare;
            const float y = kOutputGain * ((lows * (1.0f - a) + highs * a) * (1.0f - m) + bands * m);
            // Blends in up to 5 percent of the previous sample's y, the share swinging between 0
            // and 0.05 with the sine.
            out[c][i] = (y - modulation * (y - ch.previousStageInput)) * run.wetLevel + (1.0f - run.wetLevel) * x;
            ch.previousStageInput = y;
        }
        run.morph += morphStep;
        run.bandShare += bandStep;

        // From sin(a + w) = 2 cos(w) sin(a) - sin(a - w), which saves a sine call per sample.
        // Restarting from the phase at every block keeps rounding errors from building up.
        const float sinNext = twoCos * sinNow - sinBefore;
        sinBefore = sinNow;
        sinNow = sinNext;
    }
    run.phase = std::fmod (run.phase + kSignalBlockSamples * w, kTwoPi);
    // This has to come last, as it inspects the memories the block leaves and may overwrite its
    // output.
    recover (run, out, engineStateFloat (state, MultiModeFilterState::Cutoff));
}

} // namespace KORVANE_TAVIK_LOWBREL
