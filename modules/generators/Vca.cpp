/*
 * Amplifies one voice's audio: it removes the constant offset, follows an envelope and amplitude
 * modulation, pans, and adds the result to a left and a right bus. Each block passes through three
 * stages: beginVca checks the inputs and sets the targets, a sample stage fills a scratch block,
 * and finishVca applies fade, pan and level and checks the memories. The sample stage exists for
 * one, two or eight amplifiers, with the same arithmetic per amplifier, so a change to one must be
 * made in all three. Smoothed values live in VcaRun between blocks, prepared by initVca.
 */
#include "modules/generators/Vca.h"

#include "modules/context/KernelGlobals.h"
#include "modules/engine/FiniteGuard.h"
#include "vocabulary/ModuleEngineState.h"
#include "modules/engine/ModulePool.h"
#include "modules/engine/WideKernels.h"
#include "modules/filters/FilterFunctions.h"
#include "modules/generators/VoiceContext.h"
#include "vocabulary/Connection.h"
#include "modules/graph/GraphInputs.h"
#include "modules/parameters/ModuleParameters.h"
#include "vocabulary/ModuleType.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace KORVANE_TAVIK_LOWBREL
{

static_assert (sizeof (VcaRecord) <= ModulePoolSet::kPoolSizes[3].stride - ModulePool::kElementHeaderBytes,
               "the amplifier's record fits an element of its pool");

namespace
{
    constexpr int N = kSignalBlockSamples;
    constexpr float kPi = 3.14159265358979f;
    // Amplitudes at or below this start the block at exactly zero.
    constexpr float kSilent = 1e-10f;

    // Decibels to a linear factor, from -48 dB to +48 dB: 0 gives about 0.004, 0.5 gives 1 and 1
    // gives about 251.
    float levelOf (float x) noexcept { return std::pow (10.0f, (96.0f * x - 48.0f) / 20.0f); }
}

void loadVca (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals*) noexcept
{
    using namespace VcaState;
    const ChunkParameters p (typeCode (ModuleType::Vca), chunk, lengthWords);
    if (! p.hasHeader())
        return;
    // Pan is stored around zero, -0.5 to 0.5, the form finishVca adds its modulation to.
    setEngineStateFloat (state, Pan, p.unit (VcaId::Pan) - 0.5f);
    setEngineStateFloat (state, Gain, p.unit (VcaId::Gain));
    setEngineStateFloat (state, Level, levelOf (p.unit (VcaId::Level)));
    // Set without looking at the chunk: a loaded amplifier is on until the Enabled parameter says
    // otherwise.
    setEngineStateInt (state, Enabled, 1);
}

void setVcaParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                      KernelGlobals*) noexcept
{
    using namespace VcaState;
    const float x = unitOfRaw (raw);
    switch (parameterId)
    {
        case VcaId::Pan:
            storeAndReport (state, out, Pan, x - 0.5f);
            out.setDisplay (x - 0.5f, DisplayFormat::Pan);
            break;
        case VcaId::Gain:
            storeAndReport (state, out, Gain, x);
            out.setDisplay (x, DisplayFormat::Number);
            break;
        case VcaId::Level:
            storeAndReport (state, out, Level, levelOf (x));
            out.setDisplay (96.0f * x - 48.0f, DisplayFormat::Decibels);
            break;
        case VcaId::Enabled:
            storeAndReport (state, out, Enabled, static_cast<int32_t> (raw));
            out.setDisplay (static_cast<float> (raw), DisplayFormat::Switch);
            break;
        default:
            break;
    }
}

void initVca (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
              KernelGlobals* globals) noexcept
{
    bindModule (&instance, state, instanceNumber, type, globals);
    VcaRun& run = vcaRun (instance);
    // Feedback of the one-pole filter that tracks the constant offset, scaled to the sample rate;
    // at 48000 it is about 0.99815. With 1 - c as the input share, a constant input settles at its
    // own value and cancels fully.
    const float c = std::pow (4.0f, -64.0f / moduleSampleRate (globals));
    run.dcCoefficient = c;
    run.dcInput = 1.0f - c;
    // An instance that keeps its state goes on with its filter memory, buses and gate.
    if ((instance.flags & ModuleFlag::KeepState) == 0)
    {
        run.dc = 0.0f;
        // The gain of either side at centre pan: 1 - 0.5 * 0.5 = 0.75.
        run.previousLeft = run.previousRight = 0.75f;
        run.amplitude = 0.0f;
        // A side without a bus is skipped by finishVca, so nothing is heard until the pointers are
        // set.
        run.busLeft = run.busRight = nullptr;
        run.gate = 0;
    }
    if (state != nullptr)
    {
        // Level and gain begin at their settings instead of gliding there from old values.
        run.level = engineStateFloat (*state, VcaState::Level);
        run.gain = engineStateFloat (*state, VcaState::Gain);
    }
    // Set even when the state is kept: the next block takes amplitude and pan gains directly from
    // its targets.
    run.firstBlock = 1;
}

namespace
{
    typedef float Pair __attribute__ ((vector_size (8)));
    typedef float Lanes __attribute__ ((vector_size (16)));

    /** One amplifier's block in flight. */
    struct VcaBlock
    {
        VcaRun* run;
        const ModuleEngineState* state;
        const float* in;
        bool block;             // the source is a block, not a value
        // The cable's amount, the amplitude to glide towards, and the pan modulation before it is
        // doubled.
        float amount, target, pan;
        alignas (32) float y[N];    // aligned: the lanes store whole vectors
    };

    /** The block's set-up; false when the amplifier adds nothing this block. */
    bool beginVca (ModuleInstance& instance, const Connection* firstConnection, SignalBuffer* const* sourceBuffers,
                   const int32_t* inputCounts, VcaBlock& b) noexcept
    {
        using namespace VcaState;
        // Every return of false comes before the run data is touched, so an idle amplifier keeps
        // its memories and its first-block mark.
        if (inputCounts == nullptr || firstConnection == nullptr || sourceBuffers == nullptr || instance.state == nullptr)
            return false;
        const ModuleEngineState& s = *instance.state;
        const int audioCables = std::max (inputCounts[VcaInput::Audio], 0);
        if (engineStateInt (s, Enabled) == 0 || audioCables == 0)
            return false;
        const SignalBuffer* source = sourceBuffers[0];
        // Only the first audio cable is heard; the others are counted to find where the modulation
        // cables begin.
        const float amount = connectionAmountValue (firstConnection[0]);
        if (source == nullptr || amount == 0.0f)
            return false;
        VcaRun& run = vcaRun (instance);

        int counts[VcaInput::Count - 1];
        for (int j = 0; j < VcaInput::Count - 1; ++j)
            counts[j] = std::max (inputCounts[VcaInput::Env + j], 0);
        float sums[VcaInput::Count - 1];
        voiceFirstQuarterSums (instance, firstConnection + audioCables, sourceBuffers + audioCables, counts, sums);
        // An envelope input without a cable means fully open, not closed.
        const float env = counts[0] > 0 ? sums[0] : 1.0f;
        const float am = sums[1];

        // A fifth of the remaining way per block: from 0 to 1 it goes 0.2, 0.36, 0.488.
        run.gain = guardDenormal (run.gain + (engineStateFloat (s, Gain) - run.gain) * 0.2f);
        // An AM value of 0.25 doubles the target and -0.25 brings it to zero.
        b.target = (4.0f * am + 1.0f) * env * run.gain;
        // A new voice starts at its target; gliding up from zero would soften the attack.
        if (run.firstBlock != 0)
            run.amplitude = b.target;
        if (run.amplitude <= kSilent)
            run.amplitude = 0.0f;
        b.run = &run;
        b.state = &s;
        b.in = source->samples();
        b.block = source->kind() == kSignalBlock;
        b.amount = amount;
        b.pan = sums[2];
        return true;
    }

    /** The amplified samples. The memories stay in locals through the block. */
    QMX_KERNEL_INLINE void vcaSamples (VcaBlock& b) noexcept
    {
        VcaRun& run = *b.run;
        const float* const in = b.in;
        const float amount = b.amount, target = b.target;
        const float dcCoefficient = run.dcCoefficient, dcInput = run.dcInput;
        float amplitude = run.amplitude, dc = run.dc;
        for (int n = 0; n < N; ++n)
        {
            // A source holding one value repeats it for the whole block.
            const float x = amount * (b.block ? in[n] : in[0]);
            // One percent of the way per sample, so about 63 percent after 100 samples. This hides
            // the steps between the per-block targets.
            amplitude = guardDenormal (amplitude + (target - amplitude) * 0.01f);
            dc = guardDenormal (dc * dcCoefficient + x * dcInput);
            // Subtracting the tracked average leaves the signal without its constant part. The
            // average already includes this sample, so the order of these lines matters.
            b.y[n] = guardDenormal ((x - dc) * amplitude * 0.5f);
        }
        run.amplitude = amplitude;
        run.dc = dc;
    }

    /** Two amplifiers' samples side by side, each lane's operations those of
        vcaSamples: the smoothing and the offset filter are chains from each
        sample to the next. */
    QMX_KERNEL_INLINE void vcaSamplesPair (VcaBlock& first, VcaBlock& second) noexcept
    {
        VcaRun& r0 = *first.run;
        VcaRun& r1 = *second.run;
        const Pair amount = { first.amount, second.amount }, target = { first.target, second.target };
        const Pair dcCoefficient = { r0.dcCoefficient, r1.dcCoefficient }, dcInput = { r0.dcInput, r1.dcInput };
        // Adding and subtracting the guard rounds values far below it to zero, which keeps the
        // feedback out of slow denormal numbers. Maths options that let a compiler cancel the two
        // would remove the effect.
        const Pair guard = { kDenormalGuard, kDenormalGuard };
        Pair amplitude = { r0.amplitude, r1.amplitude }, dc = { r0.dc, r1.dc };
        for (int n = 0; n < N; ++n)
        {
            const Pair in = { first.block ? first.in[n] : first.in[0], second.block ? second.in[n] : second.in[0] };
            const Pair x = amount * in;
            amplitude = ((amplitude + (target - amplitude) * 0.01f) + guard) - guard;
            dc = ((dc * dcCoefficient + x * dcInput) + guard) - guard;
            const Pair y = (((x - dc) * amplitude * 0.5f) + guard) - guard;
            first.y[n] = y[0];
            second.y[n] = y[1];
        }
        r0.amplitude = amplitude[0];
        r1.amplitude = amplitude[1];
        r0.dc = dc[0];
        r1.dc = dc[1];
    }

    /** The gain ramp's value at each frame times y and the level, four at a time. */
    QMX_KERNEL_INLINE void busShares (const float (&y)[N], float previous, float gain, float level,
                                      float (&share)[N]) noexcept
    {
        // Reads and writes whole groups of four, so N must be a multiple of 4; the assertion in
        // vcaSamplesLanes covers that.
        for (int n = 0; n < N; n += 4)
        {
            const Lanes t = Lanes { static_cast<float> (n), static_cast<float> (n + 1), static_cast<float> (n + 2),
                                    static_cast<float> (n + 3) }
                            / static_cast<float> (N);
            Lanes v;
            std::memcpy (&v, y + n, sizeof v);
            // Frame 0 has exactly the previous gain, and the next block's frame 0 takes the new
            // one, so the ramp has no step between blocks.
            const Lanes product = (previous + t * (gain - previous)) * v * level;
            std::memcpy (share + n, &product, sizeof product);
        }
    }

    /** The fade, the pan and the level onto the bus, and the memories' check. */
    QMX_KERNEL_INLINE void finishVca (VcaBlock& b) noexcept
    {
        using namespace VcaState;
        VcaRun& run = *b.run;
        const ModuleEngineState& s = *b.state;
        if (run.gate == kVcaFadeOut)
            for (int n = 0; n < N; ++n)
                b.y[n] *= (1.0f + std::cos (static_cast<float> (n) * kPi / 32.0f)) / 2.0f;

        // The limits keep both gains between 0 and 1. At p = 0 each side gets 0.75, at -0.5 only
        // the left sounds, and at 0.25 the left gets 0.4375 and the right 0.9375.
        const float p = std::clamp (2.0f * b.pan + engineStateFloat (s, Pan), -0.5f, 0.5f);
        const float gainL = 1.0f - (p + 0.5f) * (p + 0.5f);
        const float gainR = 1.0f - (p - 0.5f) * (p - 0.5f);
        // Without an earlier block there is nothing to ramp from, so the pan starts in place.
        if (run.firstBlock != 0)
        {
            run.previousLeft = gainL;
            run.previousRight = gainR;
        }
        // The level moves a quarter of the way per block and is constant within it.
        run.level += (engineStateFloat (s, Level) - run.level) * 0.25f;

        float* const busLeft = run.busLeft;
        float* const busRight = run.busRight;
        // The shares are computed in contiguous arrays first, because the bus frames lie
        // kVoiceBusStride apart and do not suit whole vectors.
        float left[N], right[N];
        if (busLeft != nullptr)
            busShares (b.y, run.previousLeft, gainL, run.level, left);
        if (busRight != nullptr)
            busShares (b.y, run.previousRight, gainR, run.level, right);
        // Frame by frame, the left lane before the right one.
        for (int n = 0; n < N; ++n)
        {
            if (busLeft != nullptr)
                busLeft[kVoiceBusStride * n] += left[n];
            if (busRight != nullptr)
                busRight[kVoiceBusStride * n] += right[n];
        }
        run.previousLeft = gainL;
        run.previousRight = gainR;
        run.firstBlock = 0;

        // A NaN or an infinity from an input would stay in the offset filter and
        // the smoothed amplitude for good: they start again from rest.
        if (! isFiniteValue (run.dc + run.amplitude + run.level + run.previousLeft + run.previousRight))
        {
            run.dc = 0.0f;
            run.amplitude = 0.0f;
            run.level = engineStateFloat (s, Level);
            // Makes the next block set amplitude and pan gains afresh, which also replaces bad
            // previous gains.
            run.firstBlock = 1;
        }
    }
}

// Writes to no output buffer of its own; the sound leaves through the bus pointers in the run
// data.
void processVca (ModuleInstance& instance, const Connection* firstConnection, SignalBuffer* const* sourceBuffers,
                 const int32_t* inputCounts) noexcept
{
    VcaBlock b;
    if (! beginVca (instance, firstConnection, sourceBuffers, inputCounts, b))
        return;
    vcaSamples (b);
    finishVca (b);
}

namespace
{
    /** The samples and the bus shares of the pair's blocks that run. */
    QMX_KERNEL_INLINE void runAmplifiers (VcaBlock (&blocks)[2], const bool (&runs)[2]) noexcept
    {
        // The paired loop needs both blocks set up. If one is idle, its block is unfilled and the
        // other runs alone.
        if (runs[0] && runs[1])
            vcaSamplesPair (blocks[0], blocks[1]);
        else if (runs[0])
            vcaSamples (blocks[0]);
        else if (runs[1])
            vcaSamples (blocks[1]);
        // The first amplifier's share reaches the bus before the second's, as
        // when each runs alone.
        for (int b = 0; b < 2; ++b)
            if (runs[b])
                finishVca (blocks[b]);
    }

    // Same body as the baseline version below; callers choose this one only when wideKernels()
    // says so.
    QMX_WIDE_KERNEL void runAmplifiersWide (VcaBlock (&blocks)[2], const bool (&runs)[2]) noexcept
    {
        runAmplifiers (blocks, runs);
    }

    void runAmplifiersBaseline (VcaBlock (&blocks)[2], const bool (&runs)[2]) noexcept { runAmplifiers (blocks, runs); }
}

namespace
{
    typedef float Octet __attribute__ ((vector_size (32)));
    // A copy through memcpy moves half vectors; y is aligned for whole ones.
    typedef float AlignedOctet __attribute__ ((vector_size (32), may_alias));
    constexpr int kBatchLanes = 8;

    /** Rows become columns: rows[i][j] goes to rows[j][i]. */
    QMX_KERNEL_INLINE void transpose (Octet (&rows)[kBatchLanes]) noexcept
    {
        Octet t[kBatchLanes], u[kBatchLanes];
        for (int i = 0; i < kBatchLanes; i += 2)
        {
            t[i] = __builtin_shufflevector (rows[i], rows[i + 1], 0, 8, 1, 9, 4, 12, 5, 13);
            t[i + 1] = __builtin_shufflevector (rows[i], rows[i + 1], 2, 10, 3, 11, 6, 14, 7, 15);
        }
        for (int i = 0; i < kBatchLanes; i += 4)
        {
            u[i] = __builtin_shufflevector (t[i], t[i + 2], 0, 1, 8, 9, 4, 5, 12, 13);
            u[i + 1] = __builtin_shufflevector (t[i], t[i + 2], 2, 3, 10, 11, 6, 7, 14, 15);
            u[i + 2] = __builtin_shufflevector (t[i + 1], t[i + 3], 0, 1, 8, 9, 4, 5, 12, 13);
            u[i + 3] = __builtin_shufflevector (t[i + 1], t[i + 3], 2, 3, 10, 11, 6, 7, 14, 15);
        }
        for (int i = 0; i < 4; ++i)
        {
            rows[i] = __builtin_shufflevector (u[i], u[i + 4], 0, 1, 2, 3, 8, 9, 10, 11);
            rows[i + 4] = __builtin_shufflevector (u[i], u[i + 4], 4, 5, 6, 7, 12, 13, 14, 15);
        }
    }

    /** Up to eight amplifiers' samples side by side, each lane's operations
        those of vcaSamples: the chains of eight voices in one loop instead of
        one after another. Lanes past count repeat the first amplifier; their
        samples go to their own blocks' scratch and nowhere else. The inputs
        come in and the outputs go out eight frames at a time, turned between
        the amplifiers' blocks and the frames' lanes. */
    QMX_KERNEL_INLINE void vcaSamplesLanes (VcaBlock (&blocks)[kBatchLanes], int count) noexcept
    {
        static_assert (N % kBatchLanes == 0, "the block is whole groups of frames");
        Octet amount, target, dcCoefficient, dcInput, amplitude, dc;
        const float* in[kBatchLanes];
        bool block[kBatchLanes];
        for (int lane = 0; lane < kBatchLanes; ++lane)
        {
            const VcaBlock& b = blocks[lane < count ? lane : 0];
            amount[lane] = b.amount;
            target[lane] = b.target;
            dcCoefficient[lane] = b.run->dcCoefficient;
            dcInput[lane] = b.run->dcInput;
            amplitude[lane] = b.run->amplitude;
            dc[lane] = b.run->dc;
            in[lane] = b.in;
            block[lane] = b.block;
        }
        const Octet guard = Octet {} + kDenormalGuard;
        for (int first = 0; first < N; first += kBatchLanes)
        {
            // A source that is one value gives it to every frame.
            Octet frames[kBatchLanes];
            for (int lane = 0; lane < kBatchLanes; ++lane)
            {
                if (block[lane])
                    std::memcpy (&frames[lane], in[lane] + first, sizeof frames[lane]);
                else
                    frames[lane] = Octet {} + in[lane][0];
            }
            // Before this each row is one amplifier over eight frames; after it each row is one
            // frame across eight amplifiers, which lets the feedback advance in all lanes
            // together.
            transpose (frames);
            for (int n = 0; n < kBatchLanes; ++n)
            {
                const Octet x = amount * frames[n];
                amplitude = ((amplitude + (target - amplitude) * 0.01f) + guard) - guard;
                dc = ((dc * dcCoefficient + x * dcInput) + guard) - guard;
                frames[n] = (((x - dc) * amplitude * 0.5f) + guard) - guard;
            }
            // Turns the results back, so each row again belongs to one amplifier and can be stored
            // in its own block.
            transpose (frames);
            for (int lane = 0; lane < kBatchLanes; ++lane)
                *reinterpret_cast<AlignedOctet*> (blocks[lane].y + first) = frames[lane];
        }
        // Only real lanes give their memories back; the repeated ones have no run of their own.
        for (int lane = 0; lane < count; ++lane)
        {
            blocks[lane].run->amplitude = amplitude[lane];
            blocks[lane].run->dc = dc[lane];
        }
    }

    // The shares are added one amplifier after another in lane order, so the bus sums round as
    // they do without batching.
    QMX_KERNEL_INLINE void runVcaLanes (VcaBlock (&blocks)[kBatchLanes], int count) noexcept
    {
        vcaSamplesLanes (blocks, count);
        for (int b = 0; b < count; ++b)
            finishVca (blocks[b]);
    }

    QMX_WIDE_KERNEL void runVcaLanesWide (VcaBlock (&blocks)[kBatchLanes], int count) noexcept
    {
        runVcaLanes (blocks, count);
    }

    void runVcaLanesBaseline (VcaBlock (&blocks)[kBatchLanes], int count) noexcept { runVcaLanes (blocks, count); }
}

// Runs the collected calls in groups of up to eight and empties the batch. Blocks hold borrowed
// pointers to source samples, so the sources must still be valid and hold this block's samples
// when the batch runs.
void runVcaBatch (VcaBatch& batch) noexcept
{
    if (batch.count == 0)
        return;
    // An amplifier's set-up touches only its own run, so the lanes' set-ups
    // may all come before their samples and shares.
    VcaBlock blocks[kBatchLanes];
    const bool wide = wideKernels();
    int count = 0;
    for (int i = 0; i < batch.count; ++i)
    {
        // An idle call does not advance count, and the next call reuses its slot. Of eleven calls
        // with one idle, ten run: a group of eight and one of two.
        const ModuleCall& call = batch.calls[i];
        if (call.instance == nullptr
            || ! beginVca (*call.instance, call.firstConnection, call.sourceBuffers, call.inputCounts, blocks[count]))
            continue;
        if (++count == kBatchLanes)
        {
            if (wide)
                runVcaLanesWide (blocks, count);
            else
                runVcaLanesBaseline (blocks, count);
            count = 0;
        }
    }
    // The last group may be partly filled; an empty one must not run, since lane 0 would not be
    // set up.
    if (count > 0)
    {
        if (wide)
            runVcaLanesWide (blocks, count);
        else
            runVcaLanesBaseline (blocks, count);
    }
    batch.count = 0;
}

// Both instances must exist and differ, as they are dereferenced without a check and their
// memories are loaded side by side.
void processVcaPair (const ModuleCall& first, const ModuleCall& second) noexcept
{
    VcaBlock blocks[2];
    // Braced initialisers are evaluated from left to right, so the first amplifier is always set
    // up before the second.
    const bool runs[2] = {
        beginVca (*first.instance, first.firstConnection, first.sourceBuffers, first.inputCounts, blocks[0]),
        beginVca (*second.instance, second.firstConnection, second.sourceBuffers, second.inputCounts, blocks[1])
    };
    if (wideKernels())
        runAmplifiersWide (blocks, runs);
    else
        runAmplifiersBaseline (blocks, runs);
}

} // namespace KORVANE_TAVIK_LOWBREL
