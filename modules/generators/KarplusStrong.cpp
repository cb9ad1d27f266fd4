/*
 * Sounds one voice of a string model: a ring of past samples is read a fractional delay back,
 * damped, given noise that follows its own level, mixed with the input and written to the ring
 * again. Load and set turn stored values into engine state through the same curves; init finds the
 * voice's ring and empties it, process runs one block, and release empties the ring. Delay and
 * damping move in a straight line through a block from where the last one ended, so modulation
 * makes no steps.
 */
#include "modules/generators/KarplusStrong.h"

#include "modules/context/KernelGlobals.h"
#include "vocabulary/ModuleEngineState.h"
#include "modules/engine/ModulePool.h"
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

static_assert (sizeof (KarplusStrongRecord) <= ModulePoolSet::kPoolSizes[0].stride - ModulePool::kElementHeaderBytes,
               "the string's record fits an element of its pool");

namespace
{
    constexpr int N = kSignalBlockSamples;
    constexpr int kMask = kKarplusRingSize - 1;
    constexpr float kMinHz = 11.76f;
    constexpr float kMaxHz = 20000.0f;
    /** The four-tap read needs the sample two behind the delay: a longer
        delay (the lowest notes at high rates) is held inside the ring. */
    constexpr float kMaxDelay = static_cast<float> (kKarplusRingSize - 4);
    // At a delay of 1 the newest tap is the sample at write; a delay of 0 would reach one past it,
    // to the oldest sample in the ring.
    constexpr float kMinDelay = 1.0f;

    KarplusStrongRecord& recordOf (ModuleInstance& instance) noexcept
    {
        return *std::launder (reinterpret_cast<KarplusStrongRecord*> (&instance));
    }

    /** The ring of (slot, voice), or null when the block has none for it. */
    float* ringOf (const ModuleEngineState* state, int voice, KernelGlobals* globals) noexcept
    {
        if (globals == nullptr || globals->delaySamples == nullptr || state == nullptr)
            return nullptr;
        // Two slots interleave per voice: slot 42 of voice 0 takes ring 0, slot 43 of voice 1
        // takes ring 1 + 2 = 3. The next test refuses a negative ring and one that would end past
        // the block.
        const int ring = (engineStateSlot (*state) - kKarplusFirstSlot) + 2 * voice;
        if (ring < 0 || (ring + 1) * kKarplusRingSize > KernelGlobals::kDelaySampleFloats)
            return nullptr;
        return globals->delaySamples + static_cast<ptrdiff_t> (ring) * kKarplusRingSize;
    }

    float readDelay (const float* ring, int write, float delay) noexcept
    {
        const float position = static_cast<float> (write) - delay;
        // floor, not a cast, keeps t in 0..1 for a negative position, and the mask wraps it: write
        // 10 and delay 100 give n = -90, which reads ring[8102].
        const float whole = std::floor (position);
        const float t = position - whole;
        const int n = static_cast<int> (whole);
        const float y0 = ring[(n + 1) & kMask];
        const float y1 = ring[n & kMask];
        const float y2 = ring[(n - 1) & kMask];
        const float y3 = ring[(n - 2) & kMask];
        return y1 + t * (y2 - y0) * 0.5f + t * t * (y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3)
               + t * t * t * (1.5f * (y1 - y2) + 0.5f * (y3 - y0));
    }

    // Third-order series, close only near 0. At 44100 Hz the attack's argument is -200 / 44100 =
    // -0.0045, giving 0.9955.
    float taylorExp (float e) noexcept { return 1.0f + e + e * e / 2.0f + e * e * e / 6.0f; }

    void clearRing (KarplusStrongRun& run) noexcept
    {
        if (run.ring != nullptr)
            std::memset (run.ring, 0, sizeof (float) * kKarplusRingSize);
    }
}

KarplusStrongRun& karplusStrongRun (ModuleInstance& instance) noexcept { return recordOf (instance).run; }

// Two exponential halves: 0 gives 0 and 0.5 gives 0.49; above that the curve runs from 0.499 to
// 0.99 at 1, finest near the top.
float karplusDamping (float x) noexcept
{
    if (x <= 0.5f)
        return std::pow (50.0f, 2.0f * x) * 0.01f - 0.01f;
    return 1.0f - std::pow (50.1f, 1.0f - 2.0f * (x - 0.5f)) * 0.01f;
}

// 0 at 0, about 0.044 at 0.5 and 1.999 at 1; the max keeps rounding from giving a negative amount.
float karplusNoise (float x) noexcept { return std::max (0.0f, std::pow (2000.0f, x) * 0.001f - 0.001f); }

float karplusFrequency (float x) noexcept { return 11.76f * std::pow (1700.6803f, x); }

void loadKarplusStrong (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals*) noexcept
{
    using namespace KarplusStrongState;
    const ChunkParameters p (typeCode (ModuleType::KarplusStrong), chunk, lengthWords);
    if (! p.hasHeader())
        return;
    setEngineStateFloat (state, Damping, karplusDamping (p.unit (KarplusStrongId::Damping)));
    setEngineStateFloat (state, Noise, karplusNoise (p.unit (KarplusStrongId::Noise)));
    setEngineStateFloat (state, Frequency, karplusFrequency (p.unit (KarplusStrongId::Frequency)));
    setEngineStateInt (state, DampingType, std::clamp (p.raw (KarplusStrongId::DampingType), 0, 2));
    setEngineStateChunkByte (state, p.version());
}

void setKarplusStrongParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                                KernelGlobals*) noexcept
{
    using namespace KarplusStrongState;
    const float x = unitOfRaw (raw);
    switch (parameterId)
    {
        case KarplusStrongId::Damping:
        {
            const float v = karplusDamping (x);
            storeAndReport (state, out, Damping, v);
            out.setDisplay (v * 100.0f, DisplayFormat::Percent);
            break;
        }
        case KarplusStrongId::Noise:
        {
            const float v = karplusNoise (x);
            storeAndReport (state, out, Noise, v);
            out.setDisplay (v, DisplayFormat::Number13);
            break;
        }
        case KarplusStrongId::Frequency:
        {
            const float v = karplusFrequency (x);
            storeAndReport (state, out, Frequency, v);
            out.setDisplay (v, DisplayFormat::SampleRate);
            break;
        }
        case KarplusStrongId::DampingType:
        {
            const int v = std::clamp (raw, 0, 2);
            storeAndReport (state, out, DampingType, static_cast<int32_t> (v));
            out.setDisplay (static_cast<float> (v), DisplayFormat::Number13);
            break;
        }
        default:
            break;
    }
}

void initKarplusStrong (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                        KernelGlobals* globals) noexcept
{
    bindModule (&instance, state, instanceNumber, type, globals);
    KarplusStrongRun& run = recordOf (instance).run;
    // A kept state goes on with the ring pointer, delay and damping of an earlier init. The ring's
    // samples and stage1 are cleared either way.
    if ((instance.flags & ModuleFlag::KeepState) == 0)
    {
        run.ring = ringOf (state, instanceNumber, globals);
        run.write = 0;
        // The low 23 bits must not all be 0: the odd multiplier in the loop would leave them 0 and
        // the noise a constant -1.
        run.noise = 10000000u;
        run.delay = run.length1 = run.length2 = 100.0f;
        run.damping = run.dampingSmoothed = 0.0f;
        run.stage2 = 0.0f;
        run.level = 0.0f;
    }
    clearRing (run);
    run.stage1 = 0.0f;
}

void processKarplusStrong (ModuleInstance& instance, const Connection* firstConnection,
                           SignalBuffer* const* sourceBuffers, const int32_t* inputCounts) noexcept
{
    using namespace KarplusStrongState;
    KarplusStrongRecord& r = recordOf (instance);
    KarplusStrongRun& run = r.run;
    float* out = writableSamples (r.outputs[0], kSignalBlock);
    const int audioCables = inputCounts != nullptr ? std::max (inputCounts[KarplusStrongInput::Audio], 0) : 0;
    // Without an audio cable the string does not run: the output is silent and the ring keeps its
    // samples.
    if (audioCables == 0 || firstConnection == nullptr || sourceBuffers == nullptr || instance.state == nullptr
        || run.ring == nullptr)
    {
        ModulePort::fill (r.outputs[0], 0.0f);
        return;
    }
    const ModuleEngineState& s = *instance.state;
    const float rate = moduleSampleRate (instance.globals);

    int counts[2] = { std::max (inputCounts[KarplusStrongInput::FM], 0), std::max (inputCounts[KarplusStrongInput::Damp], 0) };
    QuarterSums sums[2];
    // Cables come grouped by input, so the modulation groups start after the audio ones. Only
    // element 0 of each sum is used, one value per block.
    modulationSums (instance, firstConnection + audioCables, sourceBuffers + audioCables, counts, 2, sums);
    const float fm = sums[0][0];
    const float dampMod = sums[1][0];

    float f = semitoneRatio (192.0f * fm) * engineStateFloat (s, Frequency);
    // clamp lets a NaN through; only a NaN fails f == f.
    f = f == f ? std::clamp (f, kMinHz, kMaxHz) : kMaxHz;
    // Each stage closes 5% of its gap per block, so pitch changes glide. At a rate of 44100 and
    // 441 Hz the target is 100 samples.
    run.length1 = 0.05f * rate / f + 0.95f * run.length1;
    run.length2 = 0.05f * run.length1 + 0.95f * run.length2;
    const float delayEnd = std::clamp (run.length2, kMinDelay, kMaxDelay);
    const float delayStep = (delayEnd - run.delay) / static_cast<float> (N);

    float m = engineStateFloat (s, Damping) + 2.0f * dampMod;
    m = m == m ? std::clamp (m, 0.0f, 0.999f) : 0.0f;
    run.dampingSmoothed = 0.95f * run.dampingSmoothed + 0.05f * m;
    const float dampingStep = (run.dampingSmoothed - run.damping) / static_cast<float> (N);

    const int dampingType = engineStateInt (s, DampingType);
    const float noiseAmount = engineStateFloat (s, Noise);
    // Level follower factors per sample: time constants of 1/200 s rising and 1/50 s falling.
    const float attack = taylorExp (-200.0f / rate);
    const float decay = taylorExp (-50.0f / rate);

    const SignalBuffer* excitation = sourceBuffers[0];
    const float* in = excitation != nullptr ? excitation->samples() : nullptr;
    // A buffer of another kind gives one value for the whole block. Only the first audio cable is
    // read; if its buffer is null the string rings on without input.
    const bool block = excitation != nullptr && excitation->kind() == kSignalBlock;

    float delay = run.delay;
    float o = run.damping;
    for (int i = 0; i < N; ++i)
    {
        delay += delayStep;
        o += dampingStep;
        const float a = readDelay (run.ring, run.write, delay);
        const float y0 = guardDenormal (a * o);
        // Both filters run whatever the damping type, so a change of type meets states that are up
        // to date.
        run.stage1 = guardDenormal ((1.0f - o) * run.stage1 + a * o);
        run.stage2 = guardDenormal ((1.0f - o) * run.stage2 + o * run.stage1);
        const float c = dampingType == 0 ? y0 : dampingType == 1 ? run.stage1 : run.stage2;

        const float magnitude = std::fabs (c);
        const float k = magnitude > run.level ? attack : decay;
        run.level = guardDenormal ((1.0f - k) * magnitude + k * run.level);

        run.noise *= 16807u;
        // The low 23 bits become the mantissa of a float in 2..4, so v - 3 lies in -1..1. The same
        // bits seed the next sample.
        const uint32_t bits = 0x40000000u | (run.noise & 0x7fffffu);
        run.noise = bits;
        float v;
        std::memcpy (&v, &bits, sizeof v);
        const float e = run.level * noiseAmount * (v - 3.0f) + c;

        const float o2 = o * o;
        const float x = in == nullptr ? 0.0f : block ? in[i] : in[0];
        // Feedback grows with o. The saturated part is 0 until o^4 passes 0.2 (o about 0.67) and
        // has a gain of about 0.94 at o = 0.99; the (1 - o) part fades out as it takes over. At o
        // = 0.5 with type 0 and no noise, a quarter of the sample read comes back.
        float y = guardDenormal (sat (e) * 0.99f * std::max (0.0f, 1.25f * o2 * o2 - 0.25f) + (1.0f - o) * e + x);
        if (! std::isfinite (y))
            y = 0.0f;   // a NaN in the ring would ring for good
        // Advancing before the store keeps write on the newest sample, which readDelay counts back
        // from.
        run.write = (run.write + 1) & kMask;
        run.ring[run.write] = y;
        if (out != nullptr)
            out[i] = y;
    }
    run.delay = delayEnd;
    run.damping = run.dampingSmoothed;
    // The check in the loop covers only the ring. A NaN in one of these states would feed itself
    // from block to block, and the sum shows it whichever holds it.
    if (! std::isfinite (run.stage1 + run.stage2 + run.level))
        run.stage1 = run.stage2 = run.level = 0.0f;
}

// Stops the tail at once; the ring pointer stays for an init that keeps the state.
void releaseKarplusStrong (ModuleInstance& instance) noexcept { clearRing (recordOf (instance).run); }

} // namespace KORVANE_TAVIK_LOWBREL
