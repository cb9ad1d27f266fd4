/*
 * Runs a mono sum of the input through a low-pass, a pre-delay, four parallel combs and four
 * all-passes into a two-half loop, the tank, and builds left and right from fourteen taps inside
 * it. Work goes in groups of four samples, which is why the line lengths are multiples of four.
 * Each line owns its own run of pool blocks: initReverb2 must obtain them all before
 * processReverb2 makes sound, and gives back what it got if one is refused. The controls arrive
 * through the engine state, and the kernel turns them into rate-corrected coefficients once per
 * block.
 */
#include "modules/effects/Reverb2.h"

#include "modules/context/KernelGlobals.h"
#include "modules/effects/TimeEffectSupport.h"
#include "modules/engine/DelayMemory.h"
#include "modules/engine/FiniteGuard.h"
#include "vocabulary/ModuleEngineState.h"
#include "modules/engine/ModulePool.h"
#include "modules/filters/FilterFunctions.h"
#include "modules/parameters/ModuleParameters.h"
#include "vocabulary/ModuleRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace KORVANE_TAVIK_LOWBREL
{

static_assert (sizeof (Reverb2Record) <= ModulePoolSet::kPoolSizes[4].stride - ModulePool::kElementHeaderBytes,
               "the reverb's record fits an element of its pool");

namespace
{
    // Samples handled together. A line must be at least this long, since a group is read whole
    // before its replacement is written.
    constexpr int kLanes = 4;
    constexpr int kBlockFloats = DelayBlockPool::kBlockFloats;

    struct UnitLayout
    {
        int length;
        float coefficient;
    };

    // The published lengths scaled to 44.1 kHz, rounded down to whole groups.
    constexpr UnitLayout kStages[12] = {
        { 208, 0.75f }, { 156, 0.75f }, { 560, 0.625f }, { 408, 0.625f },   // input diffusion
        { 996, -0.7f }, { 6596, 0.0f }, { 2664, 0.7f }, { 5512, 0.0f },     // left half
        { 1344, -0.5f }, { 6248, 0.0f }, { 3936, 0.5f }, { 4684, 0.0f } };  // right half
    // The coefficient is both a comb's input gain and its feedback: 0.175 gives echoes of 0.175,
    // then about 0.031.
    constexpr UnitLayout kCombs[4] = { { 4412, 0.175f }, { 440, 0.125f }, { 2200, 0.175f }, { 8888, 0.05f } };

    using Group = float[kLanes];

    int blocksFor (int length) noexcept { return std::max (1, (length + kBlockFloats - 1) / kBlockFloats); }

    /** A 44.1 kHz length at the rate, in whole groups: the same time. */
    int scaledLength (int length, float scale) noexcept
    {
        // Truncates, then clears the low two bits. At 96 kHz a length of 156 becomes 339 and then
        // 336, so a group never straddles the end of the line.
        const int samples = static_cast<int> (static_cast<float> (length) * scale);
        return std::max (kLanes, samples & ~(kLanes - 1));
    }

    float rateScale (const KernelGlobals* globals) noexcept
    {
        const float rate = globals != nullptr && globals->sampleRate > 0.0f ? globals->sampleRate : 44100.0f;
        // Rates outside 22.05 to 198.45 kHz use the nearest limit, and an infinite one counts as
        // 44.1 kHz.
        return std::clamp (isFiniteValue (rate) ? rate / 44100.0f : 1.0f, 0.5f, 4.5f);
    }

    // The output taps at 44.1 kHz, each into its line: left then right.
    constexpr int kTapLine[14] = { 9, 9, 10, 11, 5, 6, 7, 5, 5, 6, 7, 9, 10, 11 };
    // Samples behind the write position, matched by index with kTapLine. The order must agree with
    // the tap calls in processReverb2, because each distance is capped against the length of the
    // line named here.
    constexpr int kTapBehind[14] = { 394, 4407, 2835, 2958, 2949, 277, 1580, 523, 5374, 1820, 3961, 3128, 496, 179 };

    // Length, coefficient and block count are filled in even when the pool refuses, leaving a null
    // base that giveLine skips.
    bool takeLine (Reverb2Line& line, const UnitLayout& layout, DelayBlockPool* pool, float scale) noexcept
    {
        line.length = scaledLength (layout.length, scale);
        line.coefficient = layout.coefficient;
        line.position = 0;
        line.blocks = blocksFor (line.length);
        line.base = delayPoolAllocBlocks (pool, line.blocks);
        return line.base != nullptr;
    }

    // Clearing the base makes a repeated release harmless.
    void giveLine (Reverb2Line& line, DelayBlockPool* pool) noexcept
    {
        if (line.base != nullptr)
            delayPoolFreeBlocks (pool, line.base, line.blocks);
        line.base = nullptr;
        line.blocks = 0;
    }

    // Release and reset both go through here, so a line added to the run has to be added here as
    // well, or its blocks would leak and its bad samples survive a reset.
    template <typename Fn>
    void forEachLine (Reverb2Run& run, Fn&& fn) noexcept
    {
        for (auto& line : run.stage)
            fn (line);
        for (auto& line : run.comb)
            fn (line);
        fn (run.predelay);
    }

    /** Reads the group at the line's position (read before write). */
    void readGroup (const Reverb2Line& line, Group& d) noexcept
    {
        std::memcpy (d, line.base + line.position, sizeof (Group));
    }

    /** Writes the group at the position and moves on one group. */
    void writeGroup (Reverb2Line& line, const Group& v) noexcept
    {
        float* at = line.base + line.position;
        for (int j = 0; j < kLanes; ++j)
            at[j] = flushTiny (v[j]);
        // Position and length are both multiples of four, so the wrap lands exactly on the end.
        line.position += kLanes;
        if (line.position >= line.length)
            line.position = 0;
    }

    /** All-pass of gain g (g = 0: a pure delay). */
    void allPass (Reverb2Line& line, const Group& x, Group& y) noexcept
    {
        // All of v is worked out before y is touched, so x and y may be the same group. With a
        // gain of 0.75, an impulse of 1 gives 0.75 at once and 1 - 0.5625 = 0.4375 one line length
        // later.
        Group d, v;
        readGroup (line, d);
        for (int j = 0; j < kLanes; ++j)
            v[j] = x[j] - line.coefficient * d[j];
        writeGroup (line, v);
        for (int j = 0; j < kLanes; ++j)
            y[j] = d[j] + line.coefficient * v[j];
    }

    /** One-pole smoother per sample; the group holds the state before each. */
    void lagged (float& state, float keep, const Group& x, Group& y) noexcept
    {
        // x and y may be the same group: take the input before the output replaces it.
        for (int j = 0; j < kLanes; ++j)
        {
            const float in = x[j];
            // With keep at 0.9, a step from 0 to 1 comes out as 0, 0.1, 0.19 and so on; with keep
            // at 0 the filter is a bare one-sample delay.
            y[j] = state;
            state = keep * state + (1.0f - keep) * in;
        }
    }

    float tap (const Reverb2Line& line, int behind, int lane) noexcept
    {
        // The position is that of the next write, so behind must be at least one group for all
        // lanes to read finished samples, and at most the line's length for one wrap to be enough.
        // Tap distances need not be multiples of four, so each lane wraps for itself. With length
        // 6248, position 8, behind 394 and lane 1, the index -385 becomes 5863.
        int at = line.position - behind + lane;
        if (at < 0)
            at += line.length;
        return line.base[at];
    }

    /** The pre-delay in samples for its state value; never below one group,
        never above the storage it owns. */
    int predelayOf (float time, int ring) noexcept
    {
        // With a ring of 1000, a time of 0.25 gives 250 and then 248 samples. A length of zero
        // must not occur: the read position would equal the write position, which is how the full
        // ring is read.
        const int samples = static_cast<int> (std::clamp (isFiniteValue (time) ? time : 0.0f, 0.0f, 1.0f)
                                              * static_cast<float> (ring));
        const int length = samples > ring - 1 ? ring : samples & ~(kLanes - 1);
        return std::max (length, kLanes);
    }

    // Shared by load and set; the scaling done here is what the kernel expects. At a control of
    // one half the state holds 0.325 for decay, 0.25 for pre-delay time and 0.2025 for pre-delay
    // feedback. That feedback peaks at 0.81, so the pre-delay's own loop dies away.
    void storeEngineValues (ModuleEngineState& state, ModuleParameterReport* out, int id, float norm) noexcept
    {
        int word = 0;
        float value = norm;
        switch (id)
        {
            case Reverb2Id::Kept4: word = Reverb2State::Kept4; break;
            case Reverb2Id::Gain: word = Reverb2State::Gain; break;
            case Reverb2Id::HfDamping: word = Reverb2State::HfDamping; break;
            case Reverb2Id::Brightness: word = Reverb2State::Brightness; break;
            case Reverb2Id::DecayTime: word = Reverb2State::Decay; value = 0.65f * norm; break;
            case Reverb2Id::PredelayTime: word = Reverb2State::PredelayTime; value = norm * norm; break;
            case Reverb2Id::AttackDiffusion: word = Reverb2State::AttackDiffusion; value = norm * norm; break;
            case Reverb2Id::PredelayFeedback: word = Reverb2State::PredelayFeedback; value = (0.9f * norm) * (0.9f * norm); break;
            // Leaves before the write below; otherwise an unknown id would overwrite word 0.
            default: return;
        }
        setEngineStateFloat (state, word, value);
        if (out != nullptr)
            out->addChange (word, floatBits (value));
    }
}

Reverb2Run& reverb2Run (ModuleInstance& instance) noexcept
{
    return recordRun<Reverb2Record> (instance);
}

void loadReverb2Parameters (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals*) noexcept
{
    const ChunkParameters p (typeCode (ModuleType::Reverb2), chunk, lengthWords);
    if (! p.hasHeader())
        return;
    // Each value passes through the same conversion as a live change, just without a report.
    for (int id = Reverb2Id::Kept4; id <= Reverb2Id::PredelayFeedback; ++id)
        storeEngineValues (state, nullptr, id, p.unit (id));
}

void setReverb2Parameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                          KernelGlobals*) noexcept
{
    const float norm = unitOfRaw (raw);
    storeEngineValues (state, &out, parameterId, norm);
    // The display follows the control rather than the stored word in places: decay at one half
    // shows 50 percent while the state holds 0.325.
    switch (parameterId)
    {
        case Reverb2Id::Kept4: out.setDisplay (norm, DisplayFormat::Percent); break;
        case Reverb2Id::Gain:
        case Reverb2Id::HfDamping:
        case Reverb2Id::Brightness: out.setDisplay (norm, DisplayFormat::Number); break;
        case Reverb2Id::DecayTime:
        case Reverb2Id::PredelayFeedback: out.setDisplay (100.0f * norm, DisplayFormat::Percent); break;
        case Reverb2Id::PredelayTime: out.setDisplay (100.0f * norm * norm, DisplayFormat::Percent); break;
        case Reverb2Id::AttackDiffusion: out.setDisplay (norm * norm, DisplayFormat::Number); break;
        default: break;
    }
}

void initReverb2 (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                  KernelGlobals* globals) noexcept
{
    const bool keep = (instance.flags & ModuleFlag::KeepState) != 0;
    bindModule (&instance, state, instanceNumber, type, globals);
    Reverb2Run& run = reverb2Run (instance);
    // Starts at the target, so a fresh start does not fade in. This happens on the keep path too.
    run.outputGain = state != nullptr ? engineStateFloat (*state, Reverb2State::Gain) : 0.0f;
    if (keep && run.ready != 0)
    {
        float* out[2];
        if (stereoOutputBlocks (instance, out))
        {
            // The tank is kept, but the output buffers still hold the last block and are cleared.
            silenceBlocks (out);
        }
        return;
    }

    // Must precede the allocations, which overwrite the base pointers.
    releaseReverb2 (instance);
    DelayBlockPool* pool = globals != nullptr ? globals->delayBlocks : nullptr;
    bool ok = true;
    // Every length is a time: at other rates the lines scale with the rate.
    const float scale = rateScale (globals);
    // takeLine stands left of the && so that it runs even after a failure. The other way round,
    // later lines would keep stale lengths, which the sums and tap caps below read.
    for (int i = 0; i < 12; ++i)
        ok = takeLine (run.stage[i], kStages[i], pool, scale) && ok;
    for (int i = 0; i < 4; ++i)
        ok = takeLine (run.comb[i], kCombs[i], pool, scale) && ok;
    // The pre-delay owns the storage of its longest length, so growing it
    // never reaches past what it holds.
    ok = takeLine (run.predelay, UnitLayout { kReverb2MaxPredelay, 0.0f }, pool, scale) && ok;
    // All or nothing: lines obtained before a refusal go back to the pool, and the kernel then
    // stays silent.
    if (! ok)
        releaseReverb2 (instance);
    run.ready = ok ? 1 : 0;
    // The eight tank lines, 31980 samples at scale 1 or about 0.73 s. The kernel derives the gain
    // per pass from this sum.
    run.loopSamples = 0;
    for (int i = 4; i < 12; ++i)
        run.loopSamples += run.stage[i].length;
    // The cap stays one group short of the line's length, so tap() reads within the line after at
    // most one wrap.
    for (int i = 0; i < 14; ++i)
        run.tap[i] = std::min (static_cast<int> (static_cast<float> (kTapBehind[i]) * scale),
                               run.stage[kTapLine[i]].length - kLanes);
    run.rateRatio = 1.0f / scale;
    // Set from the current state, so the first block does not take the initial length for a growth
    // and mute part of it.
    run.predelayLength = predelayOf (state != nullptr ? engineStateFloat (*state, Reverb2State::PredelayTime) : 0.0f,
                                     run.predelay.length);
    run.predelayStale = 0;
    run.inputState = run.damping[0] = run.damping[1] = 0.0f;
    std::fill (std::begin (run.lastWrittenS10), std::end (run.lastWrittenS10), 0.0f);
}

void releaseReverb2 (ModuleInstance& instance) noexcept
{
    Reverb2Run& run = reverb2Run (instance);
    DelayBlockPool* pool = instance.globals != nullptr ? instance.globals->delayBlocks : nullptr;
    forEachLine (run, [pool] (Reverb2Line& line) { giveLine (line, pool); });
    run.ready = 0;
}

void processReverb2 (ModuleInstance& instance, const float* const (&input)[2]) noexcept
{
    float* out[2];
    if (! stereoOutputBlocks (instance, out) || instance.state == nullptr || input[0] == nullptr || input[1] == nullptr)
        return;
    Reverb2Run& run = reverb2Run (instance);
    // Covers both a refused allocation and a released instance.
    if (run.ready == 0)
    {
        silenceBlocks (out);
        return;
    }

    const ModuleEngineState& state = *instance.state;
    // The one-pole filters keep their corners and the tank its RT60 at
    // every rate: Decay Time spans 0.4 s to 6 s, and the gain per pass
    // follows from the tank's loop time (four passes per loop).
    const float ratio = run.rateRatio;
    // The coefficient is converted so that the same time gives the same smoothing. At 88.2 kHz the
    // ratio is 0.5 and a Brightness of 0.75 becomes 0.5: two steps leave 0.5 * 0.5 = 0.25 of the
    // old state, as one step does at 44.1 kHz.
    const float b = 1.0f - std::pow (1.0f - std::clamp (engineStateFloat (state, Reverb2State::Brightness), 0.0f, 1.0f), ratio);
    // The limit below 1 keeps the damping filter from freezing at its old state and cutting the
    // loop.
    const float h = std::pow (std::clamp (engineStateFloat (state, Reverb2State::HfDamping), 0.0f, 0.999f), ratio);
    const float decayNorm = std::clamp (engineStateFloat (state, Reverb2State::Decay) / 0.65f, 0.0f, 1.0f);
    // Exponential: 0.4 s at 0, about 1.55 s at one half and 6 s at 1.
    const float rt60 = 0.4f * std::pow (15.0f, decayNorm);
    // The all-passes in the loop spread each pass: measured, the tank's
    // energy comes round about 1.7 loop lengths apart.
    const float loopSeconds = 1.7f * static_cast<float> (run.loopSamples) * ratio / 44100.0f;
    // Spreads the 60 dB over four equal gains per loop. At 44.1 kHz the loop counts as about 1.23
    // s, so an RT60 of 6 s gives roughly 0.70. The cap holds the gain below 1.
    const float k = std::min (std::pow (10.0f, -3.0f * loopSeconds / (4.0f * rt60)), 0.98f);
    // Closes 5 percent of the gap per block, so a jump from 0 to 1 runs 0.05, 0.0975 and on; the
    // gain is constant within a block.
    run.outputGain += 0.05f * (engineStateFloat (state, Reverb2State::Gain) - run.outputGain);
    const float gain = run.outputGain;

    Reverb2Line& pre = run.predelay;
    const int length = predelayOf (engineStateFloat (state, Reverb2State::PredelayTime), pre.length);
    // Ring contents a longer pre-delay newly reaches are old audio and read
    // as silence. The tap reads each of them once before the write head
    // passes, so counting them down costs nothing where clearing them here
    // would touch up to the whole ring in one block.
    if (length > run.predelayLength)
        run.predelayStale = std::min (run.predelayStale + (length - run.predelayLength), length);
    else
        run.predelayStale = std::max (0, run.predelayStale - (run.predelayLength - length));
    run.predelayLength = length;
    // For a full-length pre-delay this equals the write position, which works because each group
    // is read before it is overwritten.
    int read = pre.position - length;
    if (read < 0)
        read += pre.length;
    const float pf = engineStateFloat (state, Reverb2State::PredelayFeedback);
    const float pd = engineStateFloat (state, Reverb2State::AttackDiffusion);

    Reverb2Line* s = run.stage;
    for (int group = 0; group < kSignalBlockSamples / kLanes; ++group)
    {
        const int at = group * kLanes;
        Group x, y, c, v;

        for (int j = 0; j < kLanes; ++j)
        {
            // The filter's state is output before it takes in the new sample, so the input path is
            // one sample late.
            x[j] = run.inputState;
            const float m = 0.5f * (input[0][at + j] + input[1][at + j]);
            run.inputState = b * m + (1.0f - b) * run.inputState;
        }

        // Pre-delay with its own feedback and diffusion.
        const bool stale = run.predelayStale > 0;
        // Lengths are multiples of four, so the count ends exactly at zero. Growing from 400 to
        // 1000 samples, with nothing stale before, mutes 600 samples, or 150 groups.
        if (stale)
            run.predelayStale -= kLanes;
        for (int j = 0; j < kLanes; ++j)
        {
            const float d = stale ? 0.0f : pre.base[read + j];
            v[j] = x[j] - pf * d;
            y[j] = d + pd * v[j];
        }
        writeGroup (pre, v);
        read += kLanes;
        if (read >= pre.length)
            read = 0;

        Group sum = { 0, 0, 0, 0 };
        for (auto& comb : run.comb)
        {
            // The scaled sum is both stored and output, so the input reaches the diffusers at
            // once, without waiting for a comb's length.
            Group d, w;
            readGroup (comb, d);
            for (int j = 0; j < kLanes; ++j)
                w[j] = comb.coefficient * (d[j] + y[j]);
            writeGroup (comb, w);
            for (int j = 0; j < kLanes; ++j)
                sum[j] += w[j];
        }

        allPass (s[0], sum, c);
        allPass (s[1], c, c);
        allPass (s[2], c, c);
        allPass (s[3], c, c);

        // Left half, fed by the right half's last decay diffusion.
        Group d10, d11, in11, t;
        // Both groups are read before either line is written. Stage 10 is not written until the
        // right half has run, so d10 serves here and again at the end of this pass.
        readGroup (s[10], d10);
        readGroup (s[11], d11);
        const float g10 = s[10].coefficient;
        // The right half of this group has not run yet, so lastWrittenS10 supplies what the
        // previous group wrote into stage 10. That closes the loop between the halves.
        for (int j = 0; j < kLanes; ++j)
            in11[j] = g10 * (run.lastWrittenS10[j] - g10 * d10[j]) + d10[j] - s[11].coefficient * d11[j];
        writeGroup (s[11], in11);
        // First of the four gains by k. The diffused input c enters here and again at the start of
        // the right half.
        for (int j = 0; j < kLanes; ++j)
            t[j] = k * (d11[j] + s[11].coefficient * in11[j]) + c[j];
        allPass (s[4], t, t);
        allPass (s[5], t, t);
        lagged (run.damping[0], h, t, t);
        // Second gain, after the damping and before the left half's second all-pass.
        for (float& lane : t)
            lane *= k;
        allPass (s[6], t, t);
        allPass (s[7], t, t);

        // Right half.
        for (int j = 0; j < kLanes; ++j)
            t[j] = k * t[j] + c[j];
        // At this point t holds the left half's output after the third gain, plus the diffused
        // input.
        allPass (s[8], t, t);
        allPass (s[9], t, t);
        lagged (run.damping[1], h, t, t);
        Group w10;
        // Fourth gain. The result goes into stage 10 instead of passing through allPass, because
        // its output is formed at the start of the next group.
        for (int j = 0; j < kLanes; ++j)
            w10[j] = k * t[j] - g10 * d10[j];
        writeGroup (s[10], w10);
        // Kept in the run rather than in a local, so the loop also carries over from one block to
        // the next.
        for (int j = 0; j < kLanes; ++j)
            run.lastWrittenS10[j] = flushTiny (w10[j]);

        for (int j = 0; j < kLanes; ++j)
        {
            // Read after every tank line has been written and moved on, so the distances count
            // from the end of this group. Left adds mainly from stages 9 to 11 and subtracts from
            // 5 to 7; right does the reverse.
            const int* n = run.tap;
            const float left = gain * (tap (s[9], n[0], j) + tap (s[9], n[1], j) - tap (s[10], n[2], j)
                                       + tap (s[11], n[3], j) - tap (s[5], n[4], j) - tap (s[6], n[5], j)
                                       - tap (s[7], n[6], j));
            const float right = gain * (tap (s[5], n[7], j) + tap (s[5], n[8], j) - tap (s[6], n[9], j)
                                        + tap (s[7], n[10], j) - tap (s[9], n[11], j) - tap (s[10], n[12], j)
                                        - tap (s[11], n[13], j));
            out[0][at + j] = guardDenormal (left);
            out[1][at + j] = guardDenormal (right);
        }
    }

    run.inputState = flushTiny (run.inputState);
    run.damping[0] = flushTiny (run.damping[0]);
    run.damping[1] = flushTiny (run.damping[1]);

    // A NaN or infinity would ring in the tank for ever: start from silence.
    if (! allFinite (out[0], kSignalBlockSamples) || ! allFinite (out[1], kSignalBlockSamples)
        || ! isFiniteValue (run.inputState + run.damping[0] + run.damping[1] + run.outputGain))
    {
        forEachLine (run, [] (Reverb2Line& line) {
            std::fill (line.base, line.base + line.length, 0.0f);
        });
        // These states feed back as well, so clearing the lines alone would let a bad value
        // return.
        run.inputState = run.damping[0] = run.damping[1] = 0.0f;
        // A NaN here would survive the smoothing above. From zero the gain climbs back over the
        // following blocks, so the sound fades in again.
        run.outputGain = 0.0f;
        std::fill (std::begin (run.lastWrittenS10), std::end (run.lastWrittenS10), 0.0f);
        silenceBlocks (out);
    }
}

} // namespace KORVANE_TAVIK_LOWBREL
