#include "modules/filters/StereoFilter.h"

#include "modules/context/KernelGlobals.h"
#include "modules/engine/FiniteGuard.h"
#include "vocabulary/ModuleEngineState.h"
#include "modules/engine/ModulePool.h"
#include "modules/engine/Silence.h"
#include "modules/engine/WideKernels.h"
#include "modules/filters/FilterFunctions.h"
#include "vocabulary/Connection.h"
#include "modules/graph/GraphInputs.h"
#include "modules/parameters/ModuleParameters.h"
#include "vocabulary/ModuleRegistry.h"
#include "vocabulary/ModuleSlot.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <immintrin.h>
#include <iterator>
#include <new>

namespace KORVANE_TAVIK_LOWBREL
{

static_assert (sizeof (StereoFilterRecord)
                   <= ModulePoolSet::kPoolSizes[3].stride - ModulePool::kElementHeaderBytes,
               "the filter's record fits an element of its pool");

namespace
{
    constexpr int kSelectorMax = 2;
    constexpr int kSelectorModeStep = 2;

    constexpr float kDefaultRate = 44100.0f;
    constexpr float kTwoPi = 6.28318530718f;

    // Per-block smoothing.
    constexpr float kCutoffSmoothing = 0.04036965f;
    constexpr float kBlockCutoffSmoothing = 0.96f;
    constexpr float kModulationSmoothing = 0.95f;
    constexpr float kDriveBlockSmoothing = 0.9443697f;
    // Per-sample smoothing.
    constexpr float kDriveSampleSmoothing = 0.05f;
    constexpr float kWetSmoothing = 0.05f;
    constexpr float kWetFloor = 1e-10f;

    // A slow upward drift of the cutoff: 0.2 Hz per radian of a 0.04 Hz phase.
    constexpr float kDriftHz = 0.04f;
    constexpr float kDriftDepth = 0.2f;

    constexpr float kModulationSemitones = 192.0f;
    constexpr float kResonanceModulationDepth = 4.0f;
    constexpr float kMinCutoffHz = 5.0f;
    constexpr float kMaxCutoffHz = 13000.0f;
    constexpr float kMinDrive = 0.001f;
    constexpr float kMaxDrive = 2.5f;

    constexpr float kInputGain = 0.5f;
    constexpr float kNewInputWeight = 0.7692308f;
    constexpr float kPreviousInputWeight = 0.23076923f;
    constexpr float kFeedbackGain = 0.9f;

    constexpr int kPoles = 4;

    float stateFloat (const ModuleEngineState* state, int word) noexcept
    {
        return state != nullptr ? engineStateFloat (*state, word) : 0.0f;
    }

    int stateInt (const ModuleEngineState* state, int word) noexcept
    {
        return state != nullptr ? engineStateInt (*state, word) : 0;
    }

    int ladderModeOf (const ModuleEngineState* state) noexcept
    {
        return std::clamp (stateInt (state, StereoFilterState::Mode), 0, kLadderModes - 1);
    }

    float sampleRateOf (const KernelGlobals* globals) noexcept
    {
        return globals != nullptr && globals->sampleRate > 0.0f ? globals->sampleRate : kDefaultRate;
    }

    /** The cutoff's one-pole coefficient, a polynomial fit of the tuning. */
    float ladderCoefficient (float cutoffHz, float rate) noexcept
    {
        const float v = kTwoPi * cutoffHz / rate;
        return v * (0.9892f + v * (-0.4342f + v * (0.1381f - v * 0.0202f)));
    }

    /** Feedback compensation, lower at high cutoffs. */
    float ladderCompensation (float cutoffHz) noexcept
    {
        return (1.5f - 0.75f * 6.25e-5f * cutoffHz) * 1.2f;
    }

    using ModulePort::writableBlock;

    /** An audio source's block; silence for anything that is not a block. */
    const float* audioBlock (const SignalBuffer* source) noexcept
    {
        if (source != nullptr && source->kind() == kSignalBlock)
            return source->samples();
        return sharedSilentBlock()->samples();
    }

    /** One sample of one channel through the ladder; inlined, so the
        channel's memories stay in registers through the block's loop. */
    [[gnu::always_inline]] inline float ladderSample (StereoFilterChannel& ch, float x, float drive, float compensation, float coefficient,
                        const float (&taps)[kLadderTaps], float level, float wet) noexcept
    {
        const float s0 = sat (x - drive * ch.feedback * compensation);
        float input = s0;
        for (int k = 0; k < kPoles; ++k)
        {
            const float stageIn = kNewInputWeight * input + kPreviousInputWeight * ch.stageInput[k];
            ch.stageInput[k] = input;
            ch.pole[k] = guardDenormal (ch.pole[k] + coefficient * (stageIn - ch.pole[k]));
            input = ch.pole[k];
        }
        ch.feedback = kFeedbackGain * ch.pole[kPoles - 1];

        const float mixed = guardDenormal (taps[0] * s0) + guardDenormal (taps[1] * ch.pole[0])
                          + guardDenormal (taps[2] * ch.pole[1]) + guardDenormal (taps[3] * ch.pole[2])
                          + guardDenormal (taps[4] * ch.pole[3]);
        return mixed * level * wet + x * (1.0f - wet);
    }

    /** Both channels' ladders side by side in two-lane vectors, the lane
        operations those of ladderSample on each channel. */
    typedef float ChannelPair __attribute__ ((vector_size (8)));

    struct LadderPair
    {
        ChannelPair stageInput[kPoles], pole[kPoles], feedback;

        explicit LadderPair (const StereoFilterChannel (&channels)[2]) noexcept
        {
            for (int k = 0; k < kPoles; ++k)
            {
                stageInput[k] = ChannelPair { channels[0].stageInput[k], channels[1].stageInput[k] };
                pole[k] = ChannelPair { channels[0].pole[k], channels[1].pole[k] };
            }
            feedback = ChannelPair { channels[0].feedback, channels[1].feedback };
        }

        void storeInto (StereoFilterChannel (&channels)[2]) const noexcept
        {
            for (int c = 0; c < 2; ++c)
            {
                for (int k = 0; k < kPoles; ++k)
                {
                    channels[c].stageInput[k] = stageInput[k][c];
                    channels[c].pole[k] = pole[k][c];
                }
                channels[c].feedback = feedback[c];
            }
        }
    };

    [[gnu::always_inline]] inline ChannelPair ladderSamples (LadderPair& ch, const float* points, ChannelPair x, float drive,
                                                             float compensation, float coefficient,
                                                             const float (&taps)[kLadderTaps], float level, float wet) noexcept
    {
        const ChannelPair guard = { kDenormalGuard, kDenormalGuard };
        const ChannelPair driven = x - drive * ch.feedback * compensation;
        const ChannelPair s0 = { satWith (points, driven[0]), satWith (points, driven[1]) };
        ChannelPair input = s0;
        for (int k = 0; k < kPoles; ++k)
        {
            const ChannelPair stageIn = kNewInputWeight * input + kPreviousInputWeight * ch.stageInput[k];
            ch.stageInput[k] = input;
            ch.pole[k] = ((ch.pole[k] + coefficient * (stageIn - ch.pole[k])) + guard) - guard;
            input = ch.pole[k];
        }
        ch.feedback = kFeedbackGain * ch.pole[kPoles - 1];

        const ChannelPair mixed = (((taps[0] * s0) + guard) - guard) + (((taps[1] * ch.pole[0]) + guard) - guard)
                                  + (((taps[2] * ch.pole[1]) + guard) - guard) + (((taps[3] * ch.pole[2]) + guard) - guard)
                                  + (((taps[4] * ch.pole[3]) + guard) - guard);
        return mixed * level * wet + x * (1.0f - wet);
    }

    /** A NaN or an infinity from an input stays in the smoothed values and
        the ladder for good: those that took one start again (the block
        they spoiled is silence). */
    QMX_KERNEL_INLINE void recover (StereoFilterRun& run, float* const (&out)[2], float cutoffHz, float drive) noexcept
    {
        for (int c = 0; c < 2; ++c)
        {
            StereoFilterChannel& ch = run.channels[c];
            float memory = ch.feedback;
            for (int k = 0; k < kPoles; ++k)
                memory += ch.stageInput[k] + ch.pole[k];
            if (isFiniteValue (memory))
                continue;
            ch = StereoFilterChannel {};
            if (out[c] != nullptr)
                std::fill (out[c], out[c] + kSignalBlockSamples, 0.0f);
        }
        if (! isFiniteValue (run.smoothedCutoff + run.blockCutoff + run.smoothedModulation + run.drive + run.wetLevel
                             + run.previousCoefficient + run.driftPhase + run.open))
        {
            run.smoothedCutoff = cutoffHz;
            run.smoothedModulation = 0.0f;
            run.drive = drive;
            run.wetLevel = 1.0f;
            run.previousCoefficient = 0.0f;
            run.driftPhase = 0.0f;
            run.open = 0.0f;
            run.firstBlock = 1;
        }
    }

    bool channelAtRest (const StereoFilterChannel& ch) noexcept
    {
        bool rest = ch.feedback == 0.0f;
        for (int k = 0; k < kPoles; ++k)
            rest = rest && ch.stageInput[k] == 0.0f && ch.pole[k] == 0.0f;
        return rest;
    }
}

int stereoFilterModeOfSelector (int selector) noexcept
{
    return kSelectorModeStep * std::clamp (selector, 0, kSelectorMax);
}

StereoFilterRun& stereoFilterRun (ModuleInstance& instance) noexcept
{
    auto* bytes = reinterpret_cast<unsigned char*> (&instance) + offsetof (StereoFilterRecord, run);
    return *std::launder (reinterpret_cast<StereoFilterRun*> (bytes));
}

//==============================================================================
void loadStereoFilter (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals*) noexcept
{
    const ChunkParameters p (typeCode (ModuleType::StereoFilter), chunk, lengthWords);
    if (! p.hasHeader())
        return;
    setEngineStateFloat (state, StereoFilterState::Cutoff, p.unit (StereoFilterId::Cutoff));
    setEngineStateFloat (state, StereoFilterState::Resonance, p.unit (StereoFilterId::Resonance));
    setEngineStateInt (state, StereoFilterState::Mode, stereoFilterModeOfSelector (p.raw (StereoFilterId::Type)));
    // The kit's master filter record is never stored: its bypass word is
    // the one the master filter's bypass parameter starts with, so the
    // engine plays what the host reads before the host values reach it. A
    // program's filter keeps its bypass to set parameter alone, as stored
    // programs were written.
    if (engineStateLevel (state) == kLevelKit)
        setEngineStateInt (state, StereoFilterState::Bypass, std::clamp (p.raw (StereoFilterId::Bypass), 0, 1));
}

void setStereoFilterParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                               KernelGlobals*) noexcept
{
    using namespace StereoFilterState;
    const float x = unitOfRaw (raw);
    switch (parameterId)
    {
        case StereoFilterId::Cutoff:
            storeAndReport (state, out, Cutoff, x);
            out.setDisplay (stereoFilterCutoffHz (x), DisplayFormat::SampleRate);
            break;
        case StereoFilterId::Resonance:
            storeAndReport (state, out, Resonance, x);
            out.setDisplay (stereoFilterDrive (x, engineStateInt (state, Mode)), DisplayFormat::Number);
            break;
        case StereoFilterId::Type:
        {
            const int selector = std::clamp (raw, 0, kSelectorMax);
            storeAndReport (state, out, Mode, static_cast<int32_t> (stereoFilterModeOfSelector (selector)));
            out.setDisplay (static_cast<float> (selector), DisplayFormat::Setting);
            break;
        }
        case StereoFilterId::Level:
            storeAndReport (state, out, Level, x);
            out.setDisplay (x, DisplayFormat::Number);
            break;
        case StereoFilterId::Bypass:
        {
            const int on = std::clamp (raw, 0, 1);
            storeAndReport (state, out, Bypass, static_cast<int32_t> (on));
            out.setDisplay (static_cast<float> (on), DisplayFormat::Switch);
            break;
        }
        default:
            break;
    }
}

void initStereoFilter (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                       KernelGlobals* globals) noexcept
{
    bindModule (&instance, state, instanceNumber, type, globals);
    StereoFilterRun& run = stereoFilterRun (instance);
    run.smoothedCutoff = stereoFilterCutoffHz (stateFloat (state, StereoFilterState::Cutoff));
    run.drive = stereoFilterDrive (stateFloat (state, StereoFilterState::Resonance), ladderModeOf (state));
    if ((instance.flags & ModuleFlag::KeepState) == 0)
    {
        std::fill (std::begin (run.channels), std::end (run.channels), StereoFilterChannel {});
        run.previousCoefficient = 0.0f;
    }
    run.firstBlock = 1;
    run.wetLevel = 1.0f;
    run.open = ladderOpenShare (ladderModeOf (state), run.smoothedCutoff);
}

//==============================================================================
namespace
{
/** A stereo block's ladder loop as the wide kernel takes it, and what it
    leaves for the block's end. */
struct StereoLadderLoop
{
    const float* in[2];
    float* out[2];
    const float* points;
    const float* taps;
    StereoFilterChannel* channels;
    float drive, wet, open, u;
    float compensation, level, outputGain, sampleDriveTarget, coefficientStep, openStep;
    bool bypass, opening;
    /** The drive and the wet share are where their per-sample steps leave
        them, so they hold through the block; moveOpen and moveCoefficient
        say whether the open share and the coefficient change from sample
        to sample (a step of +0 leaves any value but -0 as it is). */
    bool steady, moveOpen, moveCoefficient;
};

typedef float StereoQuad __attribute__ ((vector_size (16)));
typedef int32_t StereoQuadInts __attribute__ ((vector_size (16)));

/** What the wide stereo loop carries from sample to sample: the channels'
    values twice over in four lanes (left, right, left, right), the
    smoothers' too (each lane the same value, so no sample broadcasts one). */
struct StereoLadderLanes
{
    StereoQuad stageInput[kPoles], pole[kPoles], feedback;
    StereoQuad drive, wet, open, u;
    // With steady smoothers: 1 - wet, and the pass-band gain the open share
    // blends toward, as each sample would compute them.
    StereoQuad dry, passed;
};

/** Sample n of the wide stereo loop: each channel's operations of the
    baseline loop (ladderSamples and the pass-band blend), the saturator's
    two table neighbours of both channels in one gather. After a sample a
    stage's stored input is the stage before it and the feedback is 0.9 of
    the last pole, so past the first sample those come from the poles as
    they stood. */
/** The taps a loop form sums (bit k for tap k): those of the two-pole
    low-pass, of every mode that leaves the last two poles out, and all. */
constexpr int kLowPassTaps = 0b00100;
constexpr int kTwoPoleTaps = 0b00111;
constexpr int kAllTaps = 0b11111;
/** No tap: the form of a block whose output is the dry input alone (see
    onlyDry). */
constexpr int kDryOnly = 0;

template <bool first, bool steady, int used>
[[gnu::always_inline, gnu::target ("avx2")]] inline void stereoLadderStep (const StereoLadderLoop& r,
                                                                            const StereoQuad (&taps)[kLadderTaps],
                                                                            StereoLadderLanes& v, int n) noexcept
{
    using Quad = StereoQuad;
    constexpr float kScale = 10.0f;
    constexpr float kLimit = 48.99999f;
    const Quad guard = Quad {} + kDenormalGuard;
    const StereoQuadInts upper = { 0, 0, 1, 1 };
    if constexpr (! steady)
    {
        v.drive = v.drive + kDriveSampleSmoothing * (r.sampleDriveTarget - v.drive);
        if (! r.bypass)
            v.wet = v.wet + kWetSmoothing * (1.0f - v.wet);
        else
        {
            v.wet -= kWetSmoothing * v.wet;
            v.wet = v.wet < kWetFloor ? Quad {} : v.wet;
        }
    }
    const Quad input = { r.in[0][n], r.in[1][n], r.in[0][n], r.in[1][n] };
    const Quad x = kInputGain * input;
    const Quad feedback = first ? v.feedback : kFeedbackGain * v.pole[kPoles - 1];
    const Quad driven = x - v.drive * feedback * r.compensation;

    // satWith, lane by lane.
    StereoQuadInts bits;
    Quad a = kScale * driven;
    std::memcpy (&bits, &a, sizeof bits);
    bits &= 0x7fffffff;
    std::memcpy (&a, &bits, sizeof a);
    a = a < kLimit ? a : Quad {} + kLimit;
    const StereoQuadInts i = __builtin_convertvector (a, StereoQuadInts);
    const Quad fraction = a - __builtin_convertvector (i, Quad);
    const Quad neighbours = reinterpret_cast<Quad> (
        _mm_i32gather_ps (r.points, reinterpret_cast<__m128i> (i + upper), static_cast<int> (sizeof (float))));
    const Quad below = __builtin_shufflevector (neighbours, neighbours, 0, 1, 0, 1);
    const Quad above = __builtin_shufflevector (neighbours, neighbours, 2, 3, 2, 3);
    const Quad y = below + (above - below) * fraction;
    const Quad s0 = driven < 0.0f ? -y : y;

    Quad stage = s0;
    Quad previous = v.stageInput[0];
    v.stageInput[0] = s0;
    for (int k = 0; k < kPoles; ++k)
    {
        const Quad stageIn = kNewInputWeight * stage + kPreviousInputWeight * previous;
        const Quad last = v.pole[k];
        v.pole[k] = ((last + v.u * (stageIn - last)) + guard) - guard;
        if (k + 1 < kPoles)
            previous = first ? v.stageInput[k + 1] : last;
        stage = v.pole[k];
    }
    // The guarded terms in tap order. A zero tap's term is +0 (the values
    // are finite; a memory that is not is zeroed with the block's output
    // after the loop), and no other term or partial sum is -0 (each is a
    // multiple of the guard's step and far above the denormals): leaving
    // it out of the sum changes no bit.
    const Quad values[kLadderTaps] = { s0, v.pole[0], v.pole[1], v.pole[2], v.pole[3] };
    Quad mixed = Quad {};
    bool started = false;
    for (int k = 0; k < kLadderTaps; ++k)
    {
        if ((used >> k & 1) == 0)
            continue;
        const Quad term = ((taps[k] * values[k]) + guard) - guard;
        mixed = started ? mixed + term : term;
        started = true;
    }
    Quad out = used == kDryOnly ? r.outputGain * x
                                : r.outputGain * (mixed * r.level * v.wet + x * (steady ? v.dry : 1.0f - v.wet));
    if (r.opening)
    {
        if (r.moveOpen)
            v.open += r.openStep;
        const Quad passed = steady ? v.passed : r.outputGain * kInputGain * (r.level * v.wet + 1.0f - v.wet);
        out += v.open * (passed * input - out);
    }
    r.out[0][n] = out[0];
    r.out[1][n] = out[1];
    if (r.moveCoefficient)
        v.u += r.coefficientStep;
}

template <bool steady, int used>
[[gnu::always_inline, gnu::target ("avx2")]] inline void stereoLadderSamples (const StereoLadderLoop& r,
                                                                               const StereoQuad (&taps)[kLadderTaps],
                                                                               StereoLadderLanes& v) noexcept
{
    stereoLadderStep<true, steady, used> (r, taps, v, 0);
    for (int n = 1; n < kSignalBlockSamples; ++n)
        stereoLadderStep<false, steady, used> (r, taps, v, n);
}

/** The block's samples in the form that sums only the taps in use. */
template <bool steady>
[[gnu::always_inline, gnu::target ("avx2")]] inline void stereoLadderTaps (const StereoLadderLoop& r,
                                                                            const StereoQuad (&taps)[kLadderTaps],
                                                                            StereoLadderLanes& v) noexcept
{
    int used = 0;
    for (int k = 0; k < kLadderTaps; ++k)
        used |= r.taps[k] != 0.0f ? 1 << k : 0;
    if ((used & ~kLowPassTaps) == 0)
        stereoLadderSamples<steady, kLowPassTaps> (r, taps, v);
    else if ((used & ~kTwoPoleTaps) == 0)
        stereoLadderSamples<steady, kTwoPoleTaps> (r, taps, v);
    else
        stereoLadderSamples<steady, kAllTaps> (r, taps, v);
}

/** Bypassed at a wet share of +0, the ladder's part of an output is a
    finite mix by a finite level by +0: +-0, which leaves any x but +-0 (NaN
    too) as it is, and x by the dry share 1 is x. Then every output is the
    gain by x, unless an x of the block is +-0 (its sign would come from the
    mix's). */
[[gnu::always_inline, gnu::target ("avx2")]] inline bool onlyDry (const StereoLadderLoop& r) noexcept
{
    if (! (r.bypass && r.wet == 0.0f && isFiniteValue (r.level)))
        return false;
    typedef float Eight __attribute__ ((vector_size (32)));
    typedef int32_t EightMasks __attribute__ ((vector_size (32)));
    EightMasks zero = {};
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < kSignalBlockSamples; n += 8)
        {
            Eight input;
            std::memcpy (&input, r.in[c] + n, sizeof input);
            zero |= kInputGain * input == 0.0f;
        }
    for (int k = 0; k < 8; ++k)
        if (zero[k] != 0)
            return false;
    return true;
}

/** The stereo loop in the wide kernel (see stereoLadderStep). */
QMX_WIDE_KERNEL void stereoLadderWide (StereoLadderLoop& loop) noexcept
{
    // A copy of its own, which the output stores cannot alias.
    const StereoLadderLoop r = loop;
    const StereoFilterChannel (&ch)[2] = *reinterpret_cast<const StereoFilterChannel (*)[2]> (r.channels);
    StereoLadderLanes v;
    for (int k = 0; k < kPoles; ++k)
    {
        v.stageInput[k] = StereoQuad { ch[0].stageInput[k], ch[1].stageInput[k], ch[0].stageInput[k], ch[1].stageInput[k] };
        v.pole[k] = StereoQuad { ch[0].pole[k], ch[1].pole[k], ch[0].pole[k], ch[1].pole[k] };
    }
    v.feedback = StereoQuad { ch[0].feedback, ch[1].feedback, ch[0].feedback, ch[1].feedback };
    v.drive = StereoQuad {} + r.drive;
    v.wet = StereoQuad {} + r.wet;
    v.open = StereoQuad {} + r.open;
    v.u = StereoQuad {} + r.u;
    StereoQuad taps[kLadderTaps];
    for (int k = 0; k < kLadderTaps; ++k)
        taps[k] = StereoQuad {} + r.taps[k];
    if (r.steady)
    {
        v.dry = StereoQuad {} + (1.0f - r.wet);
        v.passed = StereoQuad {} + r.outputGain * kInputGain * (r.level * r.wet + 1.0f - r.wet);
        if (onlyDry (r))
            stereoLadderSamples<true, kDryOnly> (r, taps, v);
        else
            stereoLadderTaps<true> (r, taps, v);
    }
    else
        stereoLadderTaps<false> (r, taps, v);
    const StereoQuad feedback = kFeedbackGain * v.pole[kPoles - 1];
    for (int c = 0; c < 2; ++c)
    {
        StereoFilterChannel& channel = r.channels[c];
        for (int k = 0; k < kPoles; ++k)
        {
            channel.stageInput[k] = k == 0 ? v.stageInput[0][c] : v.pole[k - 1][c];
            channel.pole[k] = v.pole[k][c];
        }
        channel.feedback = feedback[c];
    }
    loop.drive = v.drive[0];
    loop.wet = v.wet[0];
    loop.open = v.open[0];
    loop.u = v.u[0];
}

/** The block, inlined into each form of the kernel: the wide one takes the
    channels' vectors in three-operand instructions, the same operations. */
template <bool wide>
QMX_KERNEL_INLINE void stereoFilterBlock (ModuleInstance& instance, const StereoFilterInputs& inputs) noexcept
{
    SignalBuffer** outputs = moduleOutputs (&instance);
    float* outLeft = outputs != nullptr ? writableBlock (outputs[0]) : nullptr;
    float* outRight = outputs != nullptr ? writableBlock (outputs[1]) : nullptr;
    if (outLeft == nullptr && outRight == nullptr)
        return;

    StereoFilterRun& run = stereoFilterRun (instance);
    const ModuleEngineState* state = instance.state;
    const float rate = sampleRateOf (instance.globals);
    const int mode = ladderModeOf (state);
    const bool bypass = stateInt (state, StereoFilterState::Bypass) != 0;
    const float resonance = stateFloat (state, StereoFilterState::Resonance);

    // Per-block smoothing of the cutoff, its modulation and the drift.
    run.smoothedCutoff += kCutoffSmoothing * (stereoFilterCutoffHz (stateFloat (state, StereoFilterState::Cutoff)) - run.smoothedCutoff);
    run.driftPhase += kTwoPi * kDriftHz * static_cast<float> (kSignalBlockSamples) / rate;
    if (run.driftPhase >= kTwoPi || run.driftPhase < 0.0f)
        run.driftPhase = std::fmod (std::fabs (run.driftPhase), kTwoPi);
    if (run.firstBlock != 0)
    {
        run.blockCutoff = run.smoothedCutoff;
        run.smoothedModulation = inputs.cutoffModulation;
    }
    else
    {
        run.blockCutoff += kBlockCutoffSmoothing * (run.smoothedCutoff - run.blockCutoff);
        run.smoothedModulation += kModulationSmoothing * (inputs.cutoffModulation - run.smoothedModulation);
    }

    const float wantedCutoff = semitoneRatio (kModulationSemitones * run.smoothedModulation) * run.blockCutoff
                             + kDriftDepth * run.driftPhase;
    const float cutoff = std::clamp (wantedCutoff, kMinCutoffHz, kMaxCutoffHz);
    const float openTarget = ladderOpenShare (mode, wantedCutoff);
    if (! isFiniteValue (run.open))
        run.open = openTarget;

    const float driveTarget = kResonanceModulationDepth * inputs.resonanceModulation + stereoFilterDrive (resonance, mode);
    run.drive = std::clamp (run.drive - kDriveBlockSmoothing * (run.drive - driveTarget), kMinDrive, kMaxDrive);
    // The per-sample approach heads for the same range, so the drive cannot
    // leave it inside a block and jump back at the next one.
    const float sampleDriveTarget = std::clamp (driveTarget, kMinDrive, kMaxDrive);

    const float coefficient = ladderCoefficient (cutoff, rate);
    const float compensation = ladderCompensation (cutoff);
    const bool stereo = outLeft != nullptr && outRight != nullptr;
    // A left-only block holds the coefficient; otherwise it ramps from the
    // previous block's.
    const bool rampCoefficient = outRight != nullptr;
    const float coefficientStep = (coefficient - run.previousCoefficient) / static_cast<float> (kSignalBlockSamples);

    const float* inLeft = inputs.left != nullptr ? inputs.left : sharedSilentBlock()->samples();
    const float* inRight = inputs.right != nullptr ? inputs.right : sharedSilentBlock()->samples();
    const float (&taps)[kLadderTaps] = kLadderModeTaps[mode];
    const float level = inputs.level;
    const float outputGain = inputs.unityPassband ? 1.0f / kInputGain : 1.0f;

    // Silence into a filter at rest comes out as +0 and leaves every stage
    // at +0, whatever the coefficient and drive: only the smoothers run.
    const bool atRest = (instance.globals == nullptr || instance.globals->skipSettledWork)
                        && isSilentBlock (inLeft, kSignalBlockSamples) && isSilentBlock (inRight, kSignalBlockSamples)
                        && channelAtRest (run.channels[0]) && channelAtRest (run.channels[1]);

    float u = run.previousCoefficient;
    float drive = run.drive;
    float wet = run.wetLevel;
    auto stepDrive = [&] (float d) { return stereo ? d + kDriveSampleSmoothing * (sampleDriveTarget - d) : d; };
    auto stepWet = [bypass] (float w) {
        if (! bypass)
            return w + kWetSmoothing * (1.0f - w);
        w -= kWetSmoothing * w;
        return w < kWetFloor ? 0.0f : w;
    };
    // At rest with both smoothers where a step leaves them, every sample of
    // the loop below writes +0 and changes nothing else.
    const bool settled = atRest && stepDrive (drive) == drive && stepWet (wet) == wet;
    // The ladders' memories in locals through the loop: the output stores
    // could alias the run and would reload them every sample.
    StereoFilterChannel channels[2] = { run.channels[0], run.channels[1] };
    float open = run.open;
    const float openStep = (openTarget - open) / static_cast<float> (kSignalBlockSamples);
    const bool opening = open > 0.0f || openTarget > 0.0f;
    bool stereoDone = false;
    if constexpr (wide)
    {
        if (stereo && ! atRest)
        {
            const bool steady = stepDrive (drive) == drive && stepWet (wet) == wet;
            const bool moveOpen = ! (openStep == 0.0f && open != 0.0f);
            const bool moveCoefficient = rampCoefficient && ! (coefficientStep == 0.0f && u != 0.0f);
            StereoLadderLoop loop { { inLeft, inRight }, { outLeft, outRight }, satPoints(), taps, channels, drive, wet,
                                    open, u, compensation, level, outputGain, sampleDriveTarget, coefficientStep,
                                    openStep, bypass, opening, steady, moveOpen, moveCoefficient };
            stereoLadderWide (loop);
            drive = loop.drive;
            wet = loop.wet;
            open = loop.open;
            u = loop.u;
            stereoDone = true;
        }
    }
    if (stereo && ! atRest && ! stereoDone)
    {
        // Both channels at once: the same operations per channel, in the
        // lanes of one vector.
        const float* points = satPoints();
        LadderPair pair (channels);
        for (int n = 0; n < kSignalBlockSamples; ++n)
        {
            drive = stepDrive (drive);
            wet = stepWet (wet);
            const ChannelPair x = { kInputGain * inLeft[n], kInputGain * inRight[n] };
            const ChannelPair y = outputGain * ladderSamples (pair, points, x, drive, compensation, u, taps, level, wet);
            outLeft[n] = y[0];
            outRight[n] = y[1];
            if (opening)
            {
                // Toward the input at the ladder's pass-band gain, level and wet share.
                open += openStep;
                const float passed = outputGain * kInputGain * (level * wet + 1.0f - wet);
                outLeft[n] += open * (passed * inLeft[n] - outLeft[n]);
                outRight[n] += open * (passed * inRight[n] - outRight[n]);
            }
            if (rampCoefficient)
                u += coefficientStep;
        }
        pair.storeInto (channels);
    }
    for (int n = 0; n < (settled || (stereo && ! atRest) ? 0 : kSignalBlockSamples); ++n)
    {
        drive = stepDrive (drive);
        wet = stepWet (wet);

        if (atRest)
        {
            if (outLeft != nullptr)
                outLeft[n] = 0.0f;
            if (outRight != nullptr)
                outRight[n] = 0.0f;
        }
        else
        {
            if (outLeft != nullptr)
                outLeft[n] = outputGain * ladderSample (channels[0], kInputGain * inLeft[n], drive, compensation, u, taps, level, wet);
            if (outRight != nullptr)
                outRight[n] = outputGain * ladderSample (channels[1], kInputGain * inRight[n], drive, compensation, u, taps, level, wet);
            if (opening)
            {
                // Toward the input at the ladder's pass-band gain, level and wet share.
                open += openStep;
                const float passed = outputGain * kInputGain * (level * wet + 1.0f - wet);
                if (outLeft != nullptr)
                    outLeft[n] += open * (passed * inLeft[n] - outLeft[n]);
                if (outRight != nullptr)
                    outRight[n] += open * (passed * inRight[n] - outRight[n]);
            }
        }

        if (rampCoefficient)
            u += coefficientStep;
    }
    run.channels[0] = channels[0];
    run.channels[1] = channels[1];

    if (settled)
    {
        if (outLeft != nullptr)
            std::fill (outLeft, outLeft + kSignalBlockSamples, 0.0f);
        if (outRight != nullptr)
            std::fill (outRight, outRight + kSignalBlockSamples, 0.0f);
    }
    if (atRest)
    {
        // As the ladder leaves them: a negative zero comes out as +0.
        if (outLeft != nullptr)
            run.channels[0] = StereoFilterChannel {};
        if (outRight != nullptr)
            run.channels[1] = StereoFilterChannel {};
    }
    run.drive = drive;
    run.wetLevel = wet;
    run.open = openTarget;
    run.previousCoefficient = coefficient;
    run.firstBlock = 0;
    float* const out[2] = { outLeft, outRight };
    recover (run, out, stereoFilterCutoffHz (stateFloat (state, StereoFilterState::Cutoff)),
             stereoFilterDrive (resonance, mode));
}

QMX_WIDE_KERNEL void stereoFilterBlockWide (ModuleInstance& instance, const StereoFilterInputs& inputs) noexcept
{
    stereoFilterBlock<true> (instance, inputs);
}

void stereoFilterBlockBaseline (ModuleInstance& instance, const StereoFilterInputs& inputs) noexcept
{
    stereoFilterBlock<false> (instance, inputs);
}
}

void stereoFilterKernel (ModuleInstance& instance, const StereoFilterInputs& inputs) noexcept
{
    if (wideKernels())
        stereoFilterBlockWide (instance, inputs);
    else
        stereoFilterBlockBaseline (instance, inputs);
}

void processStereoFilter (ModuleInstance& instance, const Connection* firstConnection, SignalBuffer* const* sourceBuffers,
                          const int32_t* inputCounts) noexcept
{
    SignalBuffer** outputs = moduleOutputs (&instance);
    if (inputCounts == nullptr)
    {
        if (outputs != nullptr)
        {
            ModulePort::fill (outputs[0], 0.0f);
            ModulePort::fill (outputs[1], 0.0f);
        }
        return;
    }
    if (outputs == nullptr || (writableBlock (outputs[0]) == nullptr && writableBlock (outputs[1]) == nullptr))
        return;

    const bool cabled = firstConnection != nullptr && sourceBuffers != nullptr;
    const int leftCables = cabled ? std::max (inputCounts[StereoFilterInput::Left], 0) : 0;
    const int rightCables = cabled ? std::max (inputCounts[StereoFilterInput::Right], 0) : 0;

    // Audio inputs take their first cable's block as it is: no amount.
    StereoFilterInputs inputs;
    inputs.left = audioBlock (leftCables > 0 ? sourceBuffers[0] : nullptr);
    inputs.right = audioBlock (rightCables > 0 ? sourceBuffers[leftCables] : nullptr);

    constexpr int kControlInputs = StereoFilterInput::Count - StereoFilterInput::CutoffModulation;
    QuarterSums sums[kControlInputs];
    const int audioCables = leftCables + rightCables;
    modulationSums (instance, cabled ? firstConnection + audioCables : nullptr,
                    cabled ? sourceBuffers + audioCables : nullptr, inputCounts + StereoFilterInput::CutoffModulation,
                    kControlInputs, sums);
    inputs.cutoffModulation = sums[0][0];
    inputs.resonanceModulation = sums[1][0];
    inputs.level = (cabled && inputCounts[StereoFilterInput::OutputLevel] > 0) ? sums[2][0] : 1.0f;

    stereoFilterKernel (instance, inputs);
}

} // namespace KORVANE_TAVIK_LOWBREL
