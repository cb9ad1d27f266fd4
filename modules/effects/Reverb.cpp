/*
 * Produces a wet-only stereo reverb from four delay lines that feed one another, after two short
 * diffusers per side. Parameter load and set both go through storeReverbValue into the engine
 * state, where processReverb reads its loop cutoff and decay afresh at the start of a block.
 * initReverb has to run first: it borrows one stretch of pool memory and fixes the line lengths
 * for the rate, and until that succeeds the kernel writes silence. The lines and diffusers sit
 * packed in that one stretch, so the sizing, the offsets and the clearing all depend on the same
 * set of lengths. releaseReverb hands the memory back.
 */
#include "modules/effects/Reverb.h"

#include "modules/context/KernelGlobals.h"
#include "modules/effects/TimeEffectSupport.h"
#include "modules/engine/DelayMemory.h"
#include "modules/engine/FiniteGuard.h"
#include "vocabulary/ModuleEngineState.h"
#include "modules/engine/ModulePool.h"
#include "modules/parameters/ModuleParameters.h"
#include "vocabulary/ModuleRegistry.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace KORVANE_TAVIK_LOWBREL
{

static_assert (sizeof (ReverbRecord) <= ModulePoolSet::kPoolSizes[4].stride - ModulePool::kElementHeaderBytes,
               "the reverb's record fits an element of its pool");

namespace
{
    constexpr float kTwoPi = 6.28318531f;
    constexpr int kBlockFloats = DelayBlockPool::kBlockFloats;
    // Mutually prime lengths at 44.1 kHz: 30 to 44 ms in the loop, 5 and
    // 1.7 ms in the diffusers.
    constexpr int kLineLengths[4] = { 1319, 1637, 1811, 1931 };
    // Left and right differ in length, so a signal common to both sides still leaves the diffusers
    // differently.
    constexpr int kDiffuserLengths[2][2] = { { 223, 79 }, { 241, 71 } };
    constexpr float kDiffusion = 0.6f;

    // A missing, zero, negative or NaN rate counts as 44.1 kHz. The clamp limits the scale to
    // rates from 22.05 to 198.45 kHz.
    float rateScaleOf (const KernelGlobals* globals) noexcept
    {
        const float rate = globals != nullptr && globals->sampleRate > 0.0f ? globals->sampleRate : 44100.0f;
        return std::clamp (rate / 44100.0f, 0.5f, 4.5f);
    }

    int scaled (int length, float scale) noexcept { return std::max (2, static_cast<int> (static_cast<float> (length) * scale)); }

    // 7312 samples at scale 1: 6698 for the loop lines and 614 for the diffusers. It has to sum
    // the same scaled lengths that initReverb gives the lines, or the packed offsets would outrun
    // the allocation.
    int totalSamples (float scale) noexcept
    {
        int total = 0;
        for (int length : kLineLengths)
            total += scaled (length, scale);
        for (const auto& side : kDiffuserLengths)
            for (int length : side)
                total += scaled (length, scale);
        return total;
    }

    float& at (float* base, const ReverbLine& line, int offset) noexcept { return base[offset + line.position]; }

    void advance (ReverbLine& line) noexcept
    {
        if (++line.position >= line.length)
            line.position = 0;
    }

    /** Schroeder all-pass of the diffusers. */
    float diffuse (float* base, ReverbLine& line, int offset, float x) noexcept
    {
        // The cell still holds what was written one line length ago, so it is read before it is
        // replaced. An impulse of 1 into an empty line gives -0.6 at once, then 1 - 0.6 * 0.6 =
        // 0.64 when it comes round.
        float& cell = at (base, line, offset);
        const float d = cell;
        const float v = x + kDiffusion * d;
        cell = flushTiny (v);
        advance (line);
        return d - kDiffusion * v;
    }

    constexpr float kCutoffCurve[] = { 60, 500, 2000, 6000 };
    constexpr float kKept14Curve[] = { 1, 25, 50, 75, 100, 125, 150, 200 };

    // Exponential, in 80 steps of nearly a semitone: 110 Hz at 0, about 1.09 kHz at 0.5 and about
    // 10.8 kHz at 1.
    float lowPassHz (float norm) noexcept { return 110.0f * std::pow (1.059f, 80.0f * norm); }

    // Shared by load and set. A load passes no report, so the changes and display text land in a
    // scratch object and just the state write counts. An id without a case changes nothing.
    void storeReverbValue (ModuleEngineState& state, ModuleParameterReport* out, int id, int raw) noexcept
    {
        ModuleParameterReport scratch;
        ModuleParameterReport& report = out != nullptr ? *out : scratch;
        const float norm = unitOfRaw (raw);
        auto store = [&] (int word, float value, float display, DisplayFormat format) {
            storeAndReport (state, report, word, value);
            report.setDisplay (display, format);
        };
        switch (id)
        {
            case ReverbId::Kept7: store (ReverbState::Kept7, norm, norm, DisplayFormat::Percent); break;
            // A load and a set give the same gain, so a stored sound plays as it was set.
            case ReverbId::StageGain: store (ReverbState::StageGain, 0.95f * norm, 0.95f * norm, DisplayFormat::Number); break;
            case ReverbId::Kept10: store (ReverbState::Kept10, 0.95f * norm, 0.95f * norm, DisplayFormat::Number); break;
            case ReverbId::LowPass: store (ReverbState::LowPass, lowPassHz (norm), lowPassHz (norm), DisplayFormat::SampleRate); break;
            case ReverbId::Kept12: store (ReverbState::Kept12, lowPassHz (norm), lowPassHz (norm), DisplayFormat::SampleRate); break;
            case ReverbId::Kept13:
            {
                const float v = curveAt (kCutoffCurve, 4, norm);
                store (ReverbState::Kept13, v, v, DisplayFormat::Frequency);
                break;
            }
            case ReverbId::Kept14:
            {
                const float v = curveAt (kKept14Curve, 8, norm);
                store (ReverbState::Kept14, v, v, DisplayFormat::Milliseconds);
                break;
            }
            // Kept as the raw integer, not as a normalised float like the other words.
            case ReverbId::Kept15:
                storeAndReport (state, report, ReverbState::Kept15, static_cast<int32_t> (raw));
                report.setDisplay (static_cast<float> (raw), DisplayFormat::Switch);
                break;
            default:
                break;
        }
    }
}

ReverbRun& reverbRun (ModuleInstance& instance) noexcept
{
    return recordRun<ReverbRecord> (instance);
}

void loadReverbParameters (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals*) noexcept
{
    const ChunkParameters p (typeCode (ModuleType::Reverb), chunk, lengthWords);
    if (! p.hasHeader())
        return;
    // The range also covers id 8, which has no case and falls through to the default.
    for (int id = ReverbId::Kept7; id <= ReverbId::Kept14; ++id)
        storeReverbValue (state, nullptr, id, p.raw (id));
    // Not read from the chunk: a load with a header sets it to 1 whatever was stored.
    setEngineStateInt (state, ReverbState::Kept15, 1);
}

void setReverbParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                         KernelGlobals*) noexcept
{
    storeReverbValue (state, &out, parameterId, raw);
}

int reverbBlocks (float sampleRate) noexcept
{
    const float scale = std::clamp (sampleRate / 44100.0f, 0.5f, 4.5f);
    // A NaN survives the clamp, so it is tested afterwards and replaced by scale 1. The division
    // rounds up, so a partly used block is still counted.
    return (totalSamples (isFiniteValue (scale) ? scale : 1.0f) + kBlockFloats - 1) / kBlockFloats;
}

void initReverb (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                 KernelGlobals* globals) noexcept
{
    // Taken before the binding, so the decision rests on the flags as the caller left them.
    const bool keep = (instance.flags & ModuleFlag::KeepState) != 0;
    bindModule (&instance, state, instanceNumber, type, globals);
    ReverbRun& run = reverbRun (instance);
    // Memory, positions, damping and rate ratio all stay, so the tail rings on. A keep request
    // without ready memory goes on to a full build.
    if (keep && run.ready != 0)
        return;
    // The pointer is overwritten below, so blocks still held must go back first or they would be
    // lost to the pool.
    if (run.memory != nullptr)
        releaseReverb (instance);
    const float scale = rateScaleOf (globals);
    DelayBlockPool* pool = globals != nullptr ? globals->delayBlocks : nullptr;
    run.blocks = reverbBlocks (scale * 44100.0f);
    run.memory = delayPoolAllocBlocks (pool, run.blocks);
    // A failed allocation is not reported to the caller; it leaves the reverb bound but silent.
    run.ready = run.memory != nullptr ? 1 : 0;
    for (int i = 0; i < 4; ++i)
        run.line[i] = ReverbLine { scaled (kLineLengths[i], scale), 0 };
    for (int s = 0; s < 2; ++s)
        for (int k = 0; k < 2; ++k)
            run.diffuser[s][k] = ReverbLine { scaled (kDiffuserLengths[s][k], scale), 0 };
    std::fill (std::begin (run.damping), std::end (run.damping), 0.0f);
    // Comes from the clamped scale, so the rate that processReverb derives from it matches the
    // line lengths even outside the clamp's range.
    run.rateRatio = 1.0f / scale;
}

void releaseReverb (ModuleInstance& instance) noexcept
{
    ReverbRun& run = reverbRun (instance);
    DelayBlockPool* pool = instance.globals != nullptr ? instance.globals->delayBlocks : nullptr;
    // The pool needs the block count as well as the pointer, so both are cleared only after this
    // call. A second release finds null and does nothing.
    if (run.memory != nullptr)
        delayPoolFreeBlocks (pool, run.memory, run.blocks);
    run.memory = nullptr;
    run.blocks = 0;
    run.ready = 0;
}

void processReverbGraph (ModuleInstance& instance, const Connection* firstConnection, SignalBuffer* const* sourceBuffers,
                         const int32_t* inputCounts) noexcept
{
    processUnscaledStereoGraph<&processReverb> (instance, firstConnection, sourceBuffers, inputCounts);
}

void processReverb (ModuleInstance& instance, const float* const (&input)[2]) noexcept
{
    float* out[2];
    if (! stereoOutputBlocks (instance, out) || instance.state == nullptr || input[0] == nullptr || input[1] == nullptr)
        return;
    ReverbRun& run = reverbRun (instance);
    // Without memory the outputs are still written, so the previous block does not repeat.
    if (run.ready == 0 || run.memory == nullptr)
    {
        silenceBlocks (out);
        return;
    }
    const ModuleEngineState& state = *instance.state;
    const float sr = 44100.0f / run.rateRatio;
    // The upper limit keeps the corner below half the sample rate, where the pole formula still
    // describes a low-pass.
    const float cutoff = std::clamp (engineStateFloat (state, ReverbState::LowPass), 20.0f, 0.45f * sr);
    // Solves for the pole that puts the one-pole filter's -3 dB point at the cutoff. For 1 kHz at
    // 44.1 kHz, a is about 1.0101 and d about 0.867.
    const float a = 2.0f - std::cos (kTwoPi * cutoff / sr);
    const float d = a - std::sqrt (a * a - 1.0f);   // the loop's one-pole damping
    // Dividing by 0.95 undoes the scaling applied when the value was stored. A control at one half
    // gives 0.5 here and an RT60 of 0.9 s.
    const float stage = std::clamp (engineStateFloat (state, ReverbState::StageGain) / 0.95f, 0.0f, 1.0f);
    const float rt60 = 0.3f + 1.2f * stage;
    float g[4];
    int offset[4];
    int next = 0;
    for (int k = 0; k < 4; ++k)
    {
        // Each line loses 60 dB over the RT60 whatever its length, so longer lines get a smaller
        // gain. At 44.1 kHz and 0.9 s, 1319 samples give about 0.795 and 1931 about 0.715.
        g[k] = std::pow (10.0f, -3.0f * static_cast<float> (run.line[k].length) / (sr * rt60));
        // At scale 1 the lines start at 0, 1319, 2956 and 4767, and the diffusers follow from
        // 6698. After both loops next is the total in use, which the reset at the end relies on.
        offset[k] = next;
        next += run.line[k].length;
    }
    int diffuserOffset[2][2];
    for (int s = 0; s < 2; ++s)
        for (int k = 0; k < 2; ++k)
        {
            diffuserOffset[s][k] = next;
            next += run.diffuser[s][k].length;
        }
    float* base = run.memory;
    constexpr float kInput = 0.35f, kOutput = 0.5f;
    for (int i = 0; i < kSignalBlockSamples; ++i)
    {
        // A tenth of the opposite channel is mixed in, so a one-sided input reaches the lines of
        // both sides.
        float x[2] = { input[0][i] + 0.1f * input[1][i], input[1][i] + 0.1f * input[0][i] };
        // A non-finite sample becomes zero before it can enter a diffuser's memory.
        for (int s = 0; s < 2; ++s)
            for (int k = 0; k < 2; ++k)
                x[s] = diffuse (base, run.diffuser[s][k], diffuserOffset[s][k], isFiniteValue (x[s]) ? x[s] : 0.0f);
        float y[4];
        for (int k = 0; k < 4; ++k)
        {
            const float read = at (base, run.line[k], offset[k]);
            // Moves from the line's output towards the old state by d, so a larger d means a
            // darker tail.
            run.damping[k] = flushTiny ((run.damping[k] - read) * d + read);
            y[k] = run.damping[k];
        }
        // Householder feedback: lossless mixing of all four lines.
        const float half = 0.5f * (y[0] + y[1] + y[2] + y[3]);
        const float feed[4] = { x[0], x[1], -x[0], -x[1] };
        for (int k = 0; k < 4; ++k)
        {
            // Writing waits until all four outputs are read, because half needs every one of them.
            // An output set of 1, 0, 0, 0 comes back as 0.5, -0.5, -0.5, -0.5, whose energy is
            // still 1, so the decay comes from g and the damping alone.
            at (base, run.line[k], offset[k]) = flushTiny (g[k] * (y[k] - half) + kInput * feed[k]);
            advance (run.line[k]);
        }
        out[0][i] = kOutput * (y[0] - y[2] + 0.5f * y[1]);
        out[1][i] = kOutput * (y[1] - y[3] + 0.5f * y[2]);
    }
    // A NaN or infinity would ring for ever: start from silence.
    if (! allFinite (out[0], kSignalBlockSamples) || ! allFinite (out[1], kSignalBlockSamples)
        || ! isFiniteValue (run.damping[0] + run.damping[1] + run.damping[2] + run.damping[3]))
    {
        // Clears just the part the lines use. The damping states are part of the loop too, and one
        // bad value left there would refill the lines.
        std::fill (base, base + next, 0.0f);
        std::fill (std::begin (run.damping), std::end (run.damping), 0.0f);
        silenceBlocks (out);
    }
}

} // namespace KORVANE_TAVIK_LOWBREL
