/*
 * Runs a stereo chorus of four modulated delay voices, two per side, each on its own short delay
 * line. Parameter calls turn raw values into engine state; init takes the lines and sets the
 * glides, and the block kernel then moves each voice's delay by a sine pair or by filtered noise.
 * Every voice reads its line's window with a cubic, feeds input plus feedback into the line and is
 * summed into its side. A block ends by publishing the delays for the next one, so window,
 * previous delay and write index must advance together. A wide and a baseline build share the same
 * block body.
 */
#include "modules/effects/Chorus.h"

#include "modules/context/KernelGlobals.h"
#include "modules/effects/TimeEffectSupport.h"
#include "modules/engine/FiniteGuard.h"
#include "modules/engine/WideKernels.h"
#include "vocabulary/ModuleEngineState.h"
#include "modules/engine/ModulePool.h"
#include "modules/engine/Silence.h"
#include "modules/filters/FilterFunctions.h"
#include "modules/parameters/ModuleParameters.h"
#include "vocabulary/ModuleRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <immintrin.h>
#include <iterator>

namespace KORVANE_TAVIK_LOWBREL
{

static_assert (sizeof (ChorusRecord) <= ModulePoolSet::kPoolSizes[4].stride - ModulePool::kElementHeaderBytes,
               "the chorus's record fits an element of its pool");

namespace
{
    constexpr float kPi = 3.14159265f;
    constexpr float kTwoPi = 2.0f * kPi;
    constexpr int kLine = DelayMemory::kShortBufferSamples;
    constexpr int kWindow = DelayMemory::kReadWindowSamples;
    // The fade on the input grows from 0 to 1 in 192 samples, 4 ms at 48 kHz.
    constexpr float kFadeStep = 1.0f / 192.0f;
    // Shortest delays in samples for the sine and the random movement; they apply after the
    // modulation, whatever the sample rate.
    constexpr float kSineFloor = 40.0f;
    constexpr float kRandomFloor = 30.0f;
    /** Full feedback through the cubic read can grow; just below it the
        voices still ring long and the tail ends. */
    constexpr float kMaxFeedback = 0.99f;
    // Different seeds give the four voices different noise, and a reset brings the same four
    // sequences back.
    constexpr uint32_t kSeeds[4] = { 1000000u, 2000000u, 3000000u, 4000000u };

    constexpr float kRateCurve[] = { 0.01f, 0.03f, 0.1f, 0.4f, 0.7f, 1.0f, 1.8f, 2.9f, 5.0f };
    constexpr float kSpreadCurve[] = { 0.0001f, 0.0005f, 0.001f, 0.01f, 0.02f, 0.05f, 0.1f, 0.4f, 1.0f };
    constexpr float kDelayCurve[] = { 300, 350, 400, 500, 600, 800, 1000, 1500, 2000, 2500, 3000, 3500, 4000, 5000 };

    template <size_t N>
    float curve (const float (&points)[N], float x) noexcept
    {
        return curveAt (points, static_cast<int> (N), x);
    }

    /** Stores id's engine value(s); the display value and format through `out`. */
    void storeChorusValue (ModuleEngineState& state, ModuleParameterReport* out, int id, int raw) noexcept
    {
        // Loading passes no report, so a local one takes the display values and the same code
        // serves both callers.
        ModuleParameterReport scratch;
        ModuleParameterReport& report = out != nullptr ? *out : scratch;
        const float norm = unitOfRaw (raw);
        switch (id)
        {
            case ChorusId::OutputShape:
                storeAndReport (state, report, ChorusState::OutputShape, norm);
                report.setDisplay (norm, DisplayFormat::Percent);
                break;
            case ChorusId::Rate:
            {
                const float rate = curve (kRateCurve, norm);
                // Rate and division are both stored from the one knob position, so switching sync
                // later finds the matching value already in the state.
                const int32_t code = lfoDivisionCode (norm);
                storeAndReport (state, report, ChorusState::Rate, rate);
                storeAndReport (state, report, ChorusState::Division, code);
                if (engineStateInt (state, ChorusState::Sync) != 0)
                    report.setDisplay (static_cast<float> (code), DisplayFormat::TempoDivision);
                else
                    report.setDisplay (rate, DisplayFormat::Frequency);
                break;
            }
            case ChorusId::Depth:
                storeAndReport (state, report, ChorusState::Depth, 0.75f * norm);
                report.setDisplay (0.75f * norm, DisplayFormat::Number);
                break;
            case ChorusId::Shape:
                // The raw number is kept as it is; the block kernel takes 0 as the sine movement
                // and any other value as the random one.
                storeAndReport (state, report, ChorusState::Shape, static_cast<int32_t> (raw));
                report.setDisplay (static_cast<float> (raw), DisplayFormat::Setting);
                break;
            case ChorusId::Spread:
            {
                const float spread = curve (kSpreadCurve, norm);
                storeAndReport (state, report, ChorusState::Spread, spread);
                report.setDisplay (spread, DisplayFormat::Number);
                break;
            }
            case ChorusId::Delay:
            {
                // The table's end points 300 and 5000 give 230 and 2580 samples, about 5.2 and
                // 58.5 ms.
                const float samples = 80.0f + 0.5f * curve (kDelayCurve, norm);
                storeAndReport (state, report, ChorusState::Delay, samples);
                // Stored as 44.1 kHz samples, shown as the time they are.
                report.setDisplay (samples / 44.1f, DisplayFormat::Milliseconds);
                break;
            }
            case ChorusId::Feedback:
                // Stored unlimited, so the display shows the knob's full range; the block kernel
                // applies kMaxFeedback.
                storeAndReport (state, report, ChorusState::Feedback, norm);
                report.setDisplay (norm, DisplayFormat::Number);
                break;
            case ChorusId::Sync:
                storeAndReport (state, report, ChorusState::Sync, static_cast<int32_t> (raw));
                report.setDisplay (static_cast<float> (raw), DisplayFormat::Switch);
                break;
            default:
                break;
        }
    }

    /** The Catmull-Rom cubic through four neighbours at fraction t, on floats
        or on lanes of them (the same operations per lane). By reference:
        eight lanes by value outside the wide kernel would change the ABI. */
    template <typename Value>
    QMX_KERNEL_INLINE void cubic (const Value& p0, const Value& p1, const Value& p2, const Value& p3, const Value& t,
                                  Value& out) noexcept
    {
        // At t = 0 this gives p1 and at t = 1 it gives p2; p0 and p3 only shape the slopes at
        // those two points.
        out = p1 + 0.5f * t * (p2 - p0)
            + t * t * (p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3)
            + t * t * t * (0.5f * (p3 - p0) + 1.5f * (p1 - p2));
    }

    /** The four voices side by side, one lane each. */
    typedef float VoiceLanes __attribute__ ((vector_size (16)));
    typedef int32_t VoiceIndexes __attribute__ ((vector_size (16)));

    /** Each lane of x, or +0 where its magnitude is below floor: what the
        voices feed their lines (the magnitude from the bits; a NaN stays).
        Words: the integer vector of x's width; by reference, as the wide
        kernels pass their vectors. */
    template <typename Words, typename Floats>
    QMX_KERNEL_INLINE void zeroedBelow (const Floats& x, const Floats& floor, Floats& out) noexcept
    {
        Words bits;
        std::memcpy (&bits, &x, sizeof bits);
        // Clearing the sign bit leaves the magnitude. A NaN fails the comparison below and so
        // passes through, to be caught by the finite check at the end of the block.
        bits &= 0x7fffffff;
        Floats magnitude;
        std::memcpy (&magnitude, &bits, sizeof magnitude);
        out = magnitude < floor ? Floats {} : x;
    }

    float wrapPhase (float phase) noexcept
    {
        // fmod leaves a phase inside the turn as it is: no call for it.
        if (phase >= 0.0f && phase < kTwoPi)
            return phase;
        phase = std::fmod (phase, kTwoPi);
        // fmod keeps the sign of its argument, so a negative remainder is moved up by one turn.
        return phase < 0.0f ? phase + kTwoPi : phase;
    }

    void resetVoices (ChorusRun& run) noexcept
    {
        // Only the modulation state is reset here; the delay lines, the fade and the glides are
        // left to the caller.
        for (int v = 0; v < 4; ++v)
            run.voice[v] = ChorusVoice { 0.0f, 0.0f, kSeeds[v], { 0.0f, 0.0f }, { 0.0f, 0.0f } };
        run.slowPhase = run.fastPhase = 0.0f;
    }
}

ChorusRun& chorusRun (ModuleInstance& instance) noexcept
{
    return recordRun<ChorusRecord> (instance);
}

float chorusRate (const ModuleEngineState& state, float tempo) noexcept
{
    // With sync on, the stored division and the tempo give the rate and the free rate is ignored.
    if (engineStateInt (state, ChorusState::Sync) != 0)
        return lfoDivisionRate (engineStateInt (state, ChorusState::Division), tempo);
    return engineStateFloat (state, ChorusState::Rate);
}

void loadChorusParameters (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals*) noexcept
{
    const ChunkParameters p (typeCode (ModuleType::Chorus), chunk, lengthWords);
    // Without a header nothing is stored, so the state keeps its earlier values.
    if (! p.hasHeader())
        return;
    // Sync first: the rate's display depends on it.
    for (int id : { ChorusId::Sync, ChorusId::OutputShape, ChorusId::Rate, ChorusId::Depth, ChorusId::Shape,
                    ChorusId::Spread, ChorusId::Delay, ChorusId::Feedback })
        storeChorusValue (state, nullptr, id, p.raw (id));
}

void setChorusParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                         KernelGlobals*) noexcept
{
    storeChorusValue (state, &out, parameterId, raw);
}

void initChorus (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                 KernelGlobals* globals) noexcept
{
    // Read before bindModule is given the instance, so nothing done while binding can change the
    // choice.
    const bool keep = (instance.flags & ModuleFlag::KeepState) != 0;
    bindModule (&instance, state, instanceNumber, type, globals);
    ChorusRun& run = chorusRun (instance);
    if (! keep)
    {
        // Lines still held from earlier use go back before new ones are taken.
        releaseChorus (instance);
        DelayMemory* memory = globals != nullptr ? globals->delayMemory : nullptr;
        const int owner = state != nullptr ? engineStateOwner (*state) : 0;
        bool ok = true;
        for (auto& line : run.line)
            ok = line.init (DelayMemory::kShortBuffer, owner, 0, memory) && ok;
        // Without all four lines the voices would not match: none is kept.
        if (! ok)
            releaseChorus (instance);
        resetVoices (run);
    }
    // Both paths reach this point: with KeepState the lines, phases and noise memories stay, but
    // the write index, the glides and the input fade start over.
    run.writeIndex = 0;
    // Delay and depth start where they are set; later changes glide.
    const float scale = (globals != nullptr && globals->sampleRate > 0.0f ? globals->sampleRate : 44100.0f) / 44100.0f;
    run.baseDelay = state != nullptr ? scale * engineStateFloat (*state, ChorusState::Delay) : 0.0f;
    run.depth = state != nullptr ? engineStateFloat (*state, ChorusState::Depth) : 0.0f;
    // A NaN or infinity in either value makes the sum non-finite, so one test covers both. Left
    // in, it would stay in the glides, which build on their own last value.
    if (! isFiniteValue (run.baseDelay + run.depth))
        run.baseDelay = run.depth = 0.0f;
    run.fade = 0.0f;
}

void releaseChorus (ModuleInstance& instance) noexcept
{
    ChorusRun& run = chorusRun (instance);
    // The lines go back in the reverse of the order in which init took them.
    for (int v = 3; v >= 0; --v)
        run.line[v].release();
}

void processChorusGraph (ModuleInstance& instance, const Connection* firstConnection, SignalBuffer* const* sourceBuffers,
                         const int32_t* inputCounts) noexcept
{
    const float* input[2];
    float amount[2];
    // When no stereo input can be formed the block ends here, before the kernel touches the lines
    // or the modulation.
    if (! graphStereoInputs (instance, firstConnection, sourceBuffers, inputCounts, true, input, amount))
        return;
    const float* const pair[2] = { input[0], input[1] };
    processChorus (instance, pair, amount);
}

namespace
{
    /** What the four voices read and write in a block. */
    struct ChorusVoicesBlock
    {
        const float* input[2];
        float amounts[2];
        // The delay at frame i is previousDelay + i * delayStep.
        float previousDelay[4];
        float delayStep[4];
        // Window index that stands for a delay of zero at the block's first frame; it moves up by
        // one with each frame.
        int windowStart[4];
        const float* windows[4];
        float* inputBlocks[4];
        float feedback;
        float outputGain;
        float* out[2];
    };

    typedef float EightSamples __attribute__ ((vector_size (32)));
    typedef int32_t EightIndexes __attribute__ ((vector_size (32)));

    /** window[at] of each of eight indexes, guarded as the voices read. */
    [[gnu::always_inline, gnu::target ("avx2")]] inline void guardedGather (const float* window, const EightIndexes& at,
                                                                             EightSamples& out) noexcept
    {
        const EightSamples guard = EightSamples {} + kDenormalGuard;
        out = reinterpret_cast<EightSamples> (
            _mm256_i32gather_ps (window, reinterpret_cast<__m256i> (at), static_cast<int> (sizeof (float))));
        // Adding and taking away the guard looks like nothing but works through rounding: values
        // tiny beside the guard vanish and -0 becomes +0. Simplifying the expression, or letting
        // the compiler reorder it, would lose that.
        out = (out + guard) - guard;
    }

    /** The voices' samples of a block with no fade, for the wide kernel:
        eight samples of one voice in a vector, each element with the
        operations the voice lanes take below. The voices read only their
        windows, which this block's writes do not reach, so a voice's samples
        do not wait on each other; a gather fetches each neighbour of eight. */
    QMX_WIDE_KERNEL void chorusVoicesWide (const ChorusVoicesBlock& b) noexcept
    {
        using Samples = EightSamples;
        using Indexes = EightIndexes;
        constexpr int kSamples = 8;
        const Samples lowest = Samples {} + 2.0f;
        // The cubic reads from k - 1 to k + 2, so limits of 2 and kWindow - 3 keep the reads
        // between index 1 and kWindow - 1, inside the window.
        const Samples highest = Samples {} + static_cast<float> (kWindow - 3);
        const Samples silenceFloor = Samples {} + kSilenceFloor;
        const Samples one = Samples {} + 1.0f;
        const Indexes offsets = { 0, 1, 2, 3, 4, 5, 6, 7 };
        // The block length must be a multiple of eight, or the last round would read and write
        // past the end of the blocks.
        for (int i = 0; i < kSignalBlockSamples; i += kSamples)
        {
            const Indexes frame = offsets + i;
            const Samples frames = __builtin_convertvector (frame, Samples);
            Samples voiceOut[4];
            for (int v = 0; v < 4; ++v)
            {
                // Computed from the frame number instead of adding the step up, so the eight lanes
                // do not depend on each other and no rounding error gathers.
                const Samples delay = b.previousDelay[v] + frames * b.delayStep[v];
                const Samples position = __builtin_convertvector (frame + b.windowStart[v], Samples) - delay;
                Samples clamped = highest < position ? highest : position;
                clamped = position < lowest ? lowest : clamped;
                // At 2 or more the conversion's truncation is the floor.
                const Indexes k = __builtin_convertvector (clamped, Indexes);
                const Samples t = clamped - __builtin_convertvector (k, Samples);
                const float* w = b.windows[v];
                Samples p0, p1, p2, p3;
                guardedGather (w, k + 2, p0);
                guardedGather (w, k + 1, p1);
                guardedGather (w, k, p2);
                guardedGather (w, k - 1, p3);
                // Delay grows as the index falls, so the fraction is turned round. Position 7.75
                // gives k = 7 and t = 0.75; the cubic then goes 0.25 of the way from index 8 to
                // index 7.
                cubic (p0, p1, p2, p3, one - t, voiceOut[v]);
                Samples in;
                std::memcpy (&in, b.input[v & 1] + i, sizeof in);
                // Voices 0 and 2 take the left input, 1 and 3 the right. No fade is applied here,
                // so this kernel may run only once the fade has reached 1.
                const Samples fed = in * b.amounts[v & 1] + b.feedback * voiceOut[v];
                Samples kept;
                zeroedBelow<Indexes> (fed, silenceFloor, kept);
                std::memcpy (b.inputBlocks[v] + i, &kept, sizeof kept);
            }
            const Samples left = b.outputGain * (voiceOut[0] + voiceOut[2]);
            const Samples right = b.outputGain * (voiceOut[1] + voiceOut[3]);
            std::memcpy (b.out[0] + i, &left, sizeof left);
            std::memcpy (b.out[1] + i, &right, sizeof right);
        }
    }

    template <bool wide>
    QMX_KERNEL_INLINE void chorusBlock (ModuleInstance& instance, const float* const (&input)[2],
                                        const float (&amounts)[2]) noexcept
    {
        float* out[2];
        // Without both output blocks, the state and both inputs nothing is written and the
        // modulation stands still.
        if (! stereoOutputBlocks (instance, out) || instance.state == nullptr || input[0] == nullptr || input[1] == nullptr)
            return;
        ChorusRun& run = chorusRun (instance);
        for (const auto& line : run.line)
        {
            // One missing line silences the whole effect, since the voices are processed together
            // and each needs a window to read.
            if (! line.isValid())
            {
                silenceBlocks (out);
                return;
            }
        }

        const ModuleEngineState& state = *instance.state;
        const KernelGlobals* globals = instance.globals;
        const float sr = globals != nullptr && globals->sampleRate > 0.0f ? globals->sampleRate : 44100.0f;
        const float a = chorusRate (state, globals != nullptr ? globals->tempo : 120.0f);

        // Times are stored as 44.1 kHz samples: the same milliseconds at every rate.
        const float scale = sr / 44100.0f;
        // Each block covers 0.5 % of the remaining distance: from 1000 toward 2000 samples the
        // first block moves by 5. The slow glide keeps a turned delay knob from making the voices
        // jump.
        run.baseDelay += 0.005f * (scale * engineStateFloat (state, ChorusState::Delay) - run.baseDelay);
        const float P = engineStateFloat (state, ChorusState::OutputShape);
        // The gain is 1 at both ends of the output shape and rises to 1.5 in the middle, at 0.5.
        const float G = 1.0f + (2.0f - 2.0f * P) * P;
        const float c = 0.85f * engineStateFloat (state, ChorusState::Spread);
        // A jump of the depth would jump every voice's delay within one block: a click.
        run.depth += 0.05f * (engineStateFloat (state, ChorusState::Depth) - run.depth);
        const float depth = run.depth;
        // The swing is 140 samples at 44.1 kHz and about 152 at 48 kHz, the same time in both.
        const float swingSamples = 140.0f * scale;
        const float feedback = std::clamp (engineStateFloat (state, ChorusState::Feedback), 0.0f, kMaxFeedback);

        float newDelay[4];
        if (engineStateInt (state, ChorusState::Shape) == 0)
        {
            // Voices 0 and 1 lie c * pi apart, which sets left against right; voices 2 and 3
            // follow a quarter turn after the voice sharing their side. At a spread of 1 the sides
            // are 0.85 of a half turn apart.
            const float offsets[4] = { 0.0f, c * kPi, 0.5f * kPi, c * kPi + 0.5f * kPi };
            for (int v = 0; v < 4; ++v)
            {
                // The faster sine adds a tenth of the slow one's height, so the swing stays within
                // 1.1 either way. The sines are taken once a block and the per-sample step joins
                // the values.
                const float swing = std::sin (run.slowPhase + offsets[v]) + 0.1f * std::sin (run.fastPhase + offsets[v]);
                newDelay[v] = std::max (swingSamples * depth * swing + run.baseDelay, kSineFloor);
            }
            // One block's advance, counted as 32 samples: at 1 Hz and 44.1 kHz it is about 0.0046
            // radians.
            const float advance = kTwoPi * 32.0f * a / sr;
            run.slowPhase = wrapPhase (run.slowPhase + advance);
            run.fastPhase = wrapPhase (run.fastPhase + 8.0f * advance);
        }
        else
        {
            // Coefficients of a two-pole low-pass that smooths the noise, run once a block with a
            // gain of 1 for a constant input. The added 0.1 keeps the tangent above zero when the
            // rate is 0, which would otherwise make e infinite.
            const float e = 1.0f / std::tan (15.0f * kPi * (2.0f * a + 0.1f) / sr);
            const float f = 1.0f / (1.0f + 8.0f * e + e * e);
            for (int v = 0; v < 4; ++v)
            {
                ChorusVoice& voice = run.voice[v];
                voice.seed = nextNoiseSeed (voice.seed);
                const float n = noiseValue (voice.seed);
                const float y = f * n + 2.0f * f * voice.noiseIn[0] + f * voice.noiseIn[1]
                              - 2.0f * f * (1.0f - e * e) * voice.noiseOut[0] - f * (1.0f - 8.0f * e + e * e) * voice.noiseOut[1];
                // The older entry is filled first; the other way round the previous value would be
                // lost before it moved.
                voice.noiseIn[1] = voice.noiseIn[0];
                voice.noiseIn[0] = n;
                voice.noiseOut[1] = voice.noiseOut[0];
                voice.noiseOut[0] = flushTiny (y);
                newDelay[v] = swingSamples * sat (100.0f * depth * y) + run.baseDelay;
            }
            // Voice 0 is the common reference, so the loop starts at 1. With c near 0 all voices
            // follow voice 0; at the full spread, c = 0.85, they keep 85 % of their own movement.
            for (int v = 1; v < 4; ++v)
                newDelay[v] = c * newDelay[v] + (1.0f - c) * newDelay[0];
            // The floor comes after the mix, so it holds for the final delay of each voice.
            for (float& d : newDelay)
                d = std::max (d, kRandomFloor);
        }

        // The window holds the line from (published delay + 2) behind this
        // block's first write: read positions are kept inside it.
        int published[4];
        for (int v = 0; v < 4; ++v)
        {
            ChorusVoice& voice = run.voice[v];
            // A non-finite delay would reach the index conversion and stay in previousDelay. The
            // voice restarts at 40 samples with cleared noise memories and its first seed; with
            // both ends at 40 its step is 0 for this block.
            if (! isFiniteValue (newDelay[v]) || ! isFiniteValue (voice.previousDelay))
            {
                newDelay[v] = kSineFloor;
                voice = ChorusVoice { kSineFloor, 0.0f, kSeeds[v], { 0.0f, 0.0f }, { 0.0f, 0.0f } };
            }
            // A longer delay would leave no room in the line for a whole read window behind it.
            newDelay[v] = std::min (newDelay[v], static_cast<float> (kLine - kWindow));
            // The delay moves linearly through the block. Its last sample is one step short of
            // newDelay, which is where the next block begins.
            voice.step = (newDelay[v] - voice.previousDelay) / kSignalBlockSamples;
            // The window was laid out for the delay published earlier, so the read index starts
            // from that one and not from newDelay.
            published[v] = publishedDelay (run.line[v]);
        }

        // On an input of zeros with zeros wherever the voices read, every
        // voice reads +0 (the guard turns -0 into +0), puts out +0 and feeds
        // +0 back: the fed sum is +0 or -0 and is kept as +0, or is not
        // finite and is cleared below. The block is then one value out and
        // zeros into the lines, whatever the delays.
        bool quiet = (globals == nullptr || globals->skipSettledWork)
                     && isZeroMagnitudeBlock (input[0], kSignalBlockSamples)
                     && isZeroMagnitudeBlock (input[1], kSignalBlockSamples);
        // Stops at the first line that still holds sound: silent input alone is not enough while
        // the tail rings.
        for (int v = 0; quiet && v < 4; ++v)
            quiet = isZeroMagnitudeBlock (run.line[v].readWindow, kWindow);
        if (quiet)
        {
            // The fade advances as it would in a processed block, so sound that follows the
            // silence enters at the same level.
            for (int i = 0; i < kSignalBlockSamples && run.fade < 1.0f; ++i)
                run.fade = std::min (1.0f, run.fade + kFadeStep);
            const float voiceOut = 0.0f;
            // Worked out with the gain instead of written as 0: a non-finite gain gives NaN here
            // as in the full path, and the same cleaning at the end removes it.
            const float silent = 0.5f * G * (voiceOut + voiceOut);
            std::fill (out[0], out[0] + kSignalBlockSamples, silent);
            std::fill (out[1], out[1] + kSignalBlockSamples, silent);
            // The zeros still have to be written, because the input blocks would otherwise keep
            // older samples that enter the lines.
            for (auto& line : run.line)
                std::fill (line.inputBlock, line.inputBlock + kSignalBlockSamples, 0.0f);
        }

        // The four voices in the lanes of one vector, each lane with the
        // operations its voice had on its own.
        const VoiceLanes previousDelay = { run.voice[0].previousDelay, run.voice[1].previousDelay,
                                           run.voice[2].previousDelay, run.voice[3].previousDelay };
        const VoiceLanes delayStep = { run.voice[0].step, run.voice[1].step, run.voice[2].step, run.voice[3].step };
        const VoiceIndexes windowStart = { 2 + published[0], 2 + published[1], 2 + published[2], 2 + published[3] };
        const float* const windows[4] = { run.line[0].readWindow, run.line[1].readWindow, run.line[2].readWindow,
                                          run.line[3].readWindow };
        float* const inputBlocks[4] = { run.line[0].inputBlock, run.line[1].inputBlock, run.line[2].inputBlock,
                                        run.line[3].inputBlock };
        const VoiceLanes lowest = { 2.0f, 2.0f, 2.0f, 2.0f };
        const VoiceLanes highest = { static_cast<float> (kWindow - 3), static_cast<float> (kWindow - 3),
                                     static_cast<float> (kWindow - 3), static_cast<float> (kWindow - 3) };
        const VoiceLanes guard = { kDenormalGuard, kDenormalGuard, kDenormalGuard, kDenormalGuard };
        const VoiceLanes silenceFloor = { kSilenceFloor, kSilenceFloor, kSilenceFloor, kSilenceFloor };
        const VoiceLanes one = { 1.0f, 1.0f, 1.0f, 1.0f };
        bool voicesDone = quiet;
        if constexpr (wide)
        {
            // The wide voices know no fade, so blocks during the fade-in take the loop below even
            // in the wide build.
            if (! quiet && ! (run.fade < 1.0f))
            {
                ChorusVoicesBlock b { { input[0], input[1] }, { amounts[0], amounts[1] }, {}, {}, {},
                                      { windows[0], windows[1], windows[2], windows[3] },
                                      { inputBlocks[0], inputBlocks[1], inputBlocks[2], inputBlocks[3] },
                                      feedback, 0.5f * G, { out[0], out[1] } };
                for (int v = 0; v < 4; ++v)
                {
                    b.previousDelay[v] = previousDelay[v];
                    b.delayStep[v] = delayStep[v];
                    b.windowStart[v] = windowStart[v];
                }
                chorusVoicesWide (b);
                voicesDone = true;
            }
        }
        for (int i = 0; ! voicesDone && i < kSignalBlockSamples; ++i)
        {
            float in[2] = { input[0][i] * amounts[0], input[1][i] * amounts[1] };
            // The fade scales what enters the lines, not the output, so a tail kept over a re-init
            // is not faded by it.
            if (run.fade < 1.0f)
            {
                in[0] *= run.fade;
                in[1] *= run.fade;
                run.fade = std::min (1.0f, run.fade + kFadeStep);
            }
            const VoiceLanes delay = previousDelay + static_cast<float> (i) * delayStep;
            // Window index of a delay q samples before this sample.
            const VoiceIndexes start = windowStart + i;
            // With a published delay of 1000, sample 10 starts at index 1012; a delay of 1004.25
            // then gives position 7.75.
            const VoiceLanes position = VoiceLanes { static_cast<float> (start[0]), static_cast<float> (start[1]),
                                                     static_cast<float> (start[2]), static_cast<float> (start[3]) }
                                        - delay;
            // As std::clamp: below the lowest the lowest, above the highest the highest.
            VoiceLanes clamped = highest < position ? highest : position;
            clamped = position < lowest ? lowest : clamped;
            // At 2 or more the floor is the integer part.
            int k[4];
            VoiceLanes whole;
            for (int v = 0; v < 4; ++v)
            {
                k[v] = static_cast<int> (clamped[v]);
                whole[v] = static_cast<float> (k[v]);
            }
            const VoiceLanes t = clamped - whole;
            // Rising window index is falling delay: the neighbours at delays
            // floor - 1 .. floor + 2 sit at indices k + 2 .. k - 1.
            VoiceLanes p0, p1, p2, p3;
            for (int v = 0; v < 4; ++v)
            {
                const float* w = windows[v];
                p0[v] = w[k[v] + 2];
                p1[v] = w[k[v] + 1];
                p2[v] = w[k[v]];
                p3[v] = w[k[v] - 1];
            }
            // The same guard as in the gather, so that both paths read identical values from the
            // lines.
            p0 = (p0 + guard) - guard;
            p1 = (p1 + guard) - guard;
            p2 = (p2 + guard) - guard;
            p3 = (p3 + guard) - guard;
            VoiceLanes voiceOut;
            cubic (p0, p1, p2, p3, one - t, voiceOut);
            // The lane order left, right, left, right matches the output sums below. The feedback
            // is each voice's own output, so the sides do not mix in the lines.
            const VoiceLanes fed = VoiceLanes { in[0], in[1], in[0], in[1] } + feedback * voiceOut;
            VoiceLanes kept;
            zeroedBelow<VoiceIndexes> (fed, silenceFloor, kept);
            for (int v = 0; v < 4; ++v)
                inputBlocks[v][i] = kept[v];
            out[0][i] = 0.5f * G * (voiceOut[0] + voiceOut[2]);
            out[1][i] = 0.5f * G * (voiceOut[1] + voiceOut[3]);
        }

        // The index returns to 0 instead of being reduced by the length, which is exact only if
        // the line holds a whole number of blocks.
        run.writeIndex += kSignalBlockSamples;
        if (run.writeIndex > kLine - 1)
            run.writeIndex = 0;
        for (int v = 0; v < 4; ++v)
        {
            DelayBufferRef& ref = run.line[v];
            // The published delay and previousDelay come from the same newDelay: the next block
            // places its window by the first and starts its ramp from the second. The write index
            // is already the one of that next block.
            publishDelay (ref, static_cast<int> (newDelay[v]), run.writeIndex);
            run.voice[v].previousDelay = newDelay[v];
            // One bad sample clears the whole input block, since feedback would otherwise carry it
            // round the line for good.
            if (! allFinite (ref.inputBlock, kSignalBlockSamples))
                std::fill (ref.inputBlock, ref.inputBlock + kSignalBlockSamples, 0.0f);
        }
        zeroNonFinite (out[0], kSignalBlockSamples);
        zeroNonFinite (out[1], kSignalBlockSamples);
    }

    // The body is inlined into this function so that it is compiled with the wide instructions;
    // the baseline below holds the copy for other processors.
    QMX_WIDE_KERNEL void chorusBlockWide (ModuleInstance& instance, const float* const (&input)[2],
                                          const float (&amounts)[2]) noexcept
    {
        chorusBlock<true> (instance, input, amounts);
    }

    void chorusBlockBaseline (ModuleInstance& instance, const float* const (&input)[2],
                              const float (&amounts)[2]) noexcept
    {
        chorusBlock<false> (instance, input, amounts);
    }
}

void processChorus (ModuleInstance& instance, const float* const (&input)[2], const float (&amounts)[2]) noexcept
{
    // Chosen at run time for each block. The wide path uses AVX2 gathers and must not be reached
    // when wideKernels() is false.
    if (wideKernels())
        chorusBlockWide (instance, input, amounts);
    else
        chorusBlockBaseline (instance, input, amounts);
}

} // namespace KORVANE_TAVIK_LOWBREL
