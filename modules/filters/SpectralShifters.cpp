#include "modules/filters/SpectralShifters.h"

#include "modules/context/KernelGlobals.h"
#include "modules/engine/FiniteGuard.h"
#include "vocabulary/ModuleEngineState.h"
#include "modules/engine/ModulePool.h"
#include "modules/engine/WideKernels.h"
#include "modules/filters/FilterFunctions.h"
#include "modules/filters/TableLookup.h"
#include "modules/generators/VoiceContext.h"
#include "vocabulary/Connection.h"
#include "modules/graph/GraphInputs.h"
#include "modules/parameters/ModuleParameters.h"
#include "vocabulary/ModuleRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace KORVANE_TAVIK_LOWBREL
{

static_assert (sizeof (RingModRecord) <= ModulePoolSet::kPoolSizes[2].stride - ModulePool::kElementHeaderBytes,
               "the ring modulator's record fits an element of its pool");
static_assert (sizeof (BodShiftRecord) <= ModulePoolSet::kPoolSizes[3].stride - ModulePool::kElementHeaderBytes,
               "the frequency shifter's record fits an element of its pool");

namespace
{
    constexpr int N = kSignalBlockSamples;
    constexpr int N2 = Oversampler::kOversampledBlock;
    constexpr float kPi = 3.14159265358979f;
    constexpr float kTwoPi = 6.28318530718f;
    constexpr float kInt31 = 1.0f / 2147483648.0f;

    constexpr float kFrequencyCurve[11] = { 0.02f, 1.0f, 6.0f, 60.0f, 180.0f, 600.0f, 1200.0f, 2400.0f, 4000.0f,
                                            5400.0f, 6000.0f };
    constexpr float kBlockAmountSmoothing = 0.05f;
    constexpr float kSampleSmoothing = 0.001f;
    constexpr float kWobbleHz = 20.0f;
    constexpr float kMixtureSnap = 1e-4f;

    constexpr float kPath1[kBodShiftSections] = { 0.99817383f, 0.9833371f, 0.91392684f, 0.6156687f, -0.15356608f };
    constexpr float kPath2[kBodShiftSections] = { -0.67135006f, 0.28765342f, 0.81266415f, 0.96167177f, 0.9932025f };
    constexpr float kRangeSpan[5] = { 0.0f, 5.0f, 50.0f, 500.0f, 5000.0f };

    /** The first cable's source block of an input; null when the input has
        no cable or its source is not audio. */
    const float* firstAudio (const SignalBuffer* const* sources, int firstCable, int count) noexcept
    {
        if (count <= 0 || sources == nullptr)
            return nullptr;
        const SignalBuffer* source = sources[firstCable];
        return source != nullptr && source->kind() == kSignalBlock ? source->samples() : nullptr;
    }

    /** A section of each all-pass path: element-wise IEEE operations. */
    typedef float Paths __attribute__ ((vector_size (8)));
    constexpr Paths kPathPairs[kBodShiftSections] = { { kPath1[0], kPath2[0] }, { kPath1[1], kPath2[1] },
                                                      { kPath1[2], kPath2[2] }, { kPath1[3], kPath2[3] },
                                                      { kPath1[4], kPath2[4] } };

    void resetBodShift (BodShiftRun& run) noexcept
    {
        // At unit amplitude: every sample program runs through the shifter,
        // and half would lose 6 dB of each sample.
        run.c = 1.0f;
        run.s = 0.0f;
        std::memset (run.pathInput, 0, sizeof run.pathInput);
        std::memset (run.pathOutput, 0, sizeof run.pathOutput);
        run.firstBlock = 1;
    }
}

float ringModFrequencyHz (float x) noexcept { return tableLookup (x, kFrequencyCurve); }

RingModRun& ringModRun (ModuleInstance& instance) noexcept
{
    auto* bytes = reinterpret_cast<unsigned char*> (&instance) + offsetof (RingModRecord, run);
    return *std::launder (reinterpret_cast<RingModRun*> (bytes));
}

void loadRingMod (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals*) noexcept
{
    const ChunkParameters p (typeCode (ModuleType::RingMod), chunk, lengthWords);
    if (! p.hasHeader())
        return;
    setEngineStateFloat (state, RingModState::Amount, p.unit (RingModId::Amount));
    setEngineStateFloat (state, RingModState::Frequency, ringModFrequencyHz (p.unit (RingModId::Frequency)));
}

void setRingModParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                          KernelGlobals*) noexcept
{
    const float x = unitOfRaw (raw);
    switch (parameterId)
    {
        case RingModId::Amount:
            storeAndReport (state, out, RingModState::Amount, x);
            out.setDisplay (100.0f * x, DisplayFormat::Percent);
            break;
        case RingModId::Frequency:
            storeAndReport (state, out, RingModState::Frequency, ringModFrequencyHz (x));
            out.setDisplay (ringModFrequencyHz (x), DisplayFormat::SampleRate);
            break;
        default:
            break;
    }
}

void initRingMod (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                  KernelGlobals* globals) noexcept
{
    bindModule (&instance, state, instanceNumber, type, globals);
    if ((instance.flags & ModuleFlag::KeepState) != 0)
        return;
    RingModRun& run = ringModRun (instance);
    run.phase = 0.0f;
    run.smoothedAmount = state != nullptr ? engineStateFloat (*state, RingModState::Amount) : 0.0f;
    run.smoothedFrequency = state != nullptr ? 0.5f * engineStateFloat (*state, RingModState::Frequency) : 0.0f;
    run.up = OversampleUpState {};
    run.down = OversampleDownChannel {};
}

void processRingMod (ModuleInstance& instance, const Connection* firstConnection, SignalBuffer* const* sourceBuffers,
                     const int32_t* inputCounts) noexcept
{
    SignalBuffer** outputs = moduleOutputs (&instance);
    float* out = outputs != nullptr ? ModulePort::writableBlock (outputs[0]) : nullptr;
    if (out == nullptr)
        return;
    const bool cabled = inputCounts != nullptr && firstConnection != nullptr && sourceBuffers != nullptr;
    const int trigCables = cabled ? std::max (inputCounts[RingModInput::Trig], 0) : 0;
    const int audioCables = cabled ? std::max (inputCounts[RingModInput::Audio], 0) : 0;
    const int multCables = cabled ? std::max (inputCounts[RingModInput::Mult], 0) : 0;
    const float* audio = firstAudio (sourceBuffers, trigCables, audioCables);
    // Without audio the block is silence, not what an earlier block left.
    if (audio == nullptr || instance.state == nullptr)
    {
        std::fill (out, out + N, 0.0f);
        return;
    }
    const ModuleEngineState& s = *instance.state;
    RingModRun& run = ringModRun (instance);
    const float amount = engineStateFloat (s, RingModState::Amount);
    const float* mult = firstAudio (sourceBuffers, trigCables + audioCables, multCables);

    float v[N2];
    if (mult != nullptr)
    {
        float m[N2];
        oversampleUp (audio, mult, v, m, run.up, 1.0f);
        run.smoothedAmount += (amount - run.smoothedAmount) * kBlockAmountSmoothing;
        const float a = run.smoothedAmount;
        for (int i = 0; i < N2; ++i)
            v[i] *= 1.0f - a + a * m[i];
    }
    else
    {
        oversampleUpChannel (audio, v, run.up.channel[0], 1.0f);
        const float f = engineStateFloat (s, RingModState::Frequency) * 0.5f;
        const float step = kTwoPi / moduleSampleRate (instance.globals);
        for (int i = 0; i < N2; ++i)
        {
            run.wobble = static_cast<int32_t> (static_cast<uint32_t> (run.wobble) * 196314165u + 907633515u);
            run.smoothedAmount += (amount - run.smoothedAmount) * kSampleSmoothing;
            run.smoothedFrequency += (f - run.smoothedFrequency) * kSampleSmoothing;
            run.phase += (static_cast<float> (run.wobble) * kInt31 * kWobbleHz + run.smoothedFrequency) * step;
            const float a = run.smoothedAmount;
            v[i] *= std::sin (run.phase) * a + (1.0f - a);
        }
        run.phase -= static_cast<float> (static_cast<int> (run.phase / kTwoPi)) * kTwoPi;
    }
    oversampleDownChannel (v, out, run.down, 1.0f);

    // A NaN or an infinity from an input stays in the filters for good:
    // they start again from rest.
    const OversampleUpChannel& u0 = run.up.channel[0];
    const OversampleUpChannel& u1 = run.up.channel[1];
    if (! isFiniteValue (u0.x1 + u0.x2 + u0.y1 + u0.y2 + u1.x1 + u1.x2 + u1.y1 + u1.y2 + run.down.v1 + run.down.v2
                         + run.down.p + run.phase + run.smoothedAmount + run.smoothedFrequency)
        || ! allFinite (out, N))
    {
        run.up = OversampleUpState {};
        run.down = OversampleDownChannel {};
        run.phase = 0.0f;
        run.smoothedAmount = amount;
        run.smoothedFrequency = 0.5f * engineStateFloat (s, RingModState::Frequency);
        std::fill (out, out + N, 0.0f);
    }
}

//==============================================================================
float bodShiftHz (int range, float x) noexcept
{
    switch (range)
    {
        case 0: return std::exp2 (10.0f * x);
        case 1: return (x - 0.5f) * 10.0f;
        case 2: return (x - 0.5f) * 100.0f;
        case 3: return (x - 0.5f) * 1000.0f;
        case 4: return (x - 0.5f) * 10000.0f;
        default: return 0.0f;
    }
}

BodShiftRun& bodShiftRun (ModuleInstance& instance) noexcept
{
    auto* bytes = reinterpret_cast<unsigned char*> (&instance) + offsetof (BodShiftRecord, run);
    return *std::launder (reinterpret_cast<BodShiftRun*> (bytes));
}

void loadBodShift (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals*) noexcept
{
    using namespace BodShiftState;
    const ChunkParameters p (typeCode (ModuleType::BodShift), chunk, lengthWords);
    if (! p.hasHeader())
        return;
    const int range = p.raw (BodShiftId::Range);
    setEngineStateInt (state, Range, range);
    setEngineStateFloat (state, ShiftUnit, p.unit (BodShiftId::Shift));
    setEngineStateFloat (state, Shift, bodShiftHz (range, p.unit (BodShiftId::Shift)));
    setEngineStateFloat (state, Mixture, p.unit (BodShiftId::Mixture));
}

void setBodShiftParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                           KernelGlobals*) noexcept
{
    using namespace BodShiftState;
    const float x = unitOfRaw (raw);
    switch (parameterId)
    {
        case BodShiftId::Range:
        {
            storeAndReport (state, out, Range, static_cast<int32_t> (raw));
            storeAndReport (state, out, Shift, bodShiftHz (raw, engineStateFloat (state, ShiftUnit)));
            out.setDisplay (static_cast<float> (raw), DisplayFormat::Setting);
            break;
        }
        case BodShiftId::Shift:
        {
            const int range = engineStateInt (state, Range);
            storeAndReport (state, out, ShiftUnit, x);
            storeAndReport (state, out, Shift, bodShiftHz (range, x));
            out.setDisplay (bodShiftHz (range, x), range == 1 ? DisplayFormat::Frequency : DisplayFormat::SampleRate);
            break;
        }
        case BodShiftId::Mixture:
            storeAndReport (state, out, Mixture, x);
            out.setDisplay (x, DisplayFormat::Number);
            break;
        default:
            break;
    }
}

void initBodShift (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                   KernelGlobals* globals) noexcept
{
    bindModule (&instance, state, instanceNumber, type, globals);
    if ((instance.flags & ModuleFlag::KeepState) == 0)
        resetBodShift (bodShiftRun (instance));
}

namespace
{
    /** One shifter's block in flight: its set-up, done before the samples,
        and its outputs (scratch where a port has no buffer). */
    struct ShifterBlock
    {
        BodShiftRun* run;
        const float* audio;
        float* out[3];
        bool sidebandsHeard;    // an output of a sideband has a buffer
        float g, k, mixture;
        float scratch[3][N];
    };

    /** The block's outputs cleared and its set-up; false when nothing more
        is to run (no audio or no state: the outputs stay silent). */
    bool beginBodShift (ModuleInstance& instance, const Connection* firstConnection, SignalBuffer* const* sourceBuffers,
                        const int32_t* inputCounts, ShifterBlock& block) noexcept
    {
        using namespace BodShiftState;
        SignalBuffer** outputs = moduleOutputs (&instance);
        if (outputs == nullptr)
            return false;
        // An output without a buffer takes its samples into scratch, which
        // nothing reads. Every form of the run writes each output whole, so
        // only a block that does not run clears its real ones.
        for (int port = 0; port < 3; ++port)
        {
            float* buffer = ModulePort::writableBlock (outputs[port]);
            block.out[port] = buffer != nullptr ? buffer : block.scratch[port];
        }
        block.sidebandsHeard = block.out[0] != block.scratch[0] || block.out[1] != block.scratch[1];
        const bool cabled = inputCounts != nullptr && firstConnection != nullptr && sourceBuffers != nullptr;
        const int audioCables = cabled ? std::max (inputCounts[BodShiftInput::Audio], 0) : 0;
        const float* audio = firstAudio (sourceBuffers, 0, audioCables);
        if (audio == nullptr || instance.state == nullptr)
        {
            for (int port = 0; port < 3; ++port)
                if (block.out[port] != block.scratch[port])
                    std::fill (block.out[port], block.out[port] + N, 0.0f);
            return false;
        }
        BodShiftRun& run = bodShiftRun (instance);
        block.run = &run;
        block.audio = audio;
        block.g = connectionAmountValue (firstConnection[0]);

        // The shift, moved by the FM input (scaled by the first AM cable's
        // amount: the AM input's own values are never read, so not summed).
        // The cables first: less is held across their calls.
        const int fmCables = std::max (inputCounts[BodShiftInput::FM], 0);
        float w = 0.0f;
        for (int c = audioCables; c < audioCables + fmCables; ++c)
            if (const SignalBuffer* source = sourceBuffers[c])
                w = withFirstQuarterOfCable (instance, firstConnection[c], *source, w);
        const int amCables = std::max (inputCounts[BodShiftInput::AM], 0);
        const ModuleEngineState& s = *instance.state;
        float shift = engineStateFloat (s, Shift);
        if (fmCables > 0 || amCables > 0)
        {
            if (amCables > 0)
                w *= connectionAmountValue (firstConnection[audioCables + fmCables]);
            const int range = engineStateInt (s, Range);
            if (range == 0)
                shift *= std::pow (1024.0f, w);
            else if (range >= 1 && range <= 4)
                shift += w * kRangeSpan[range];
            shift = isFiniteValue (shift) ? std::clamp (shift, -kBodShiftMaxHz, kBodShiftMaxHz) : 0.0f;
        }

        // k = 2 sin (d) by its series to d^7: no trigonometry per sample. At
        // 0 Hz of either sign the series gives that zero itself, d being it
        // at every rate above 0 (all that moduleSampleRate returns).
        if (shift == 0.0f)
            block.k = shift;
        else
        {
            const float d = kPi * shift / moduleSampleRate (instance.globals);
            const float d2 = d * d;
            block.k = 2.0f * d * (1.0f - d2 / 6.0f * (1.0f - d2 / 20.0f * (1.0f - d2 / 42.0f)));
        }

        // The mixture glides, so a jump between the sidebands does not click.
        block.mixture = engineStateFloat (s, Mixture);
        if (run.firstBlock != 0)
            run.mixture = block.mixture;
        return true;
    }

    void endBodShift (ShifterBlock& block) noexcept
    {
        BodShiftRun& run = *block.run;
        run.firstBlock = 0;
        float memory = run.c + run.s + run.mixture;
        for (int i = 0; i < kBodShiftSections; ++i)
            memory += run.pathInput[i][0] + run.pathOutput[i][0] + run.pathInput[i][1] + run.pathOutput[i][1];
        if (! isFiniteValue (memory))
        {
            resetBodShift (run);
            for (float* o : block.out)
                std::fill (o, o + N, 0.0f);
        }
    }

    /** The samples of one shifter's block. */
    QMX_KERNEL_INLINE void runBodShift (ShifterBlock& block) noexcept
    {
        BodShiftRun& run = *block.run;
        const float* const audio = block.audio;
        const float g = block.g, k = block.k, mixture = block.mixture;
        float* const out0 = block.out[0];
        float* const out1 = block.out[1];
        float* const out2 = block.out[2];
        // The two all-pass chains side by side (lane 0 the first path, lane 1
        // the second), held in registers through the block: the same operations
        // per lane as one chain at a time, so the same results.
        Paths pathIn[kBodShiftSections], pathOut[kBodShiftSections];
        for (int i = 0; i < kBodShiftSections; ++i)
        {
            std::memcpy (&pathIn[i], run.pathInput[i], sizeof pathIn[i]);
            std::memcpy (&pathOut[i], run.pathOutput[i], sizeof pathOut[i]);
        }
        const Paths guard = { kDenormalGuard, kDenormalGuard };
        float c = run.c, sine = run.s, glide = run.mixture;
        for (int n = 0; n < N; ++n)
        {
            const float x = g * audio[n];
            c -= k * sine;
            sine += c * k;
            Paths v = { x, x };
            for (int i = 0; i < kBodShiftSections; ++i)
            {
                const Paths y = ((kPathPairs[i] * (v + pathOut[i]) - pathIn[i]) + guard) - guard;
                pathIn[i] = v;
                pathOut[i] = y;
                v = y;
            }
            const float p1 = v[0], p2 = v[1];
            const float a = sine * p2 + c * p1;
            const float b = c * p1 - sine * p2;
            glide += (mixture - glide) * kSampleSmoothing;
            // The glide stalls a rounding step short of its target: land on it.
            if (std::fabs (mixture - glide) < kMixtureSnap)
                glide = mixture;
            out0[n] = a;
            out1[n] = b;
            out2[n] = (1.0f - glide) * a + glide * b;
        }
        run.c = c;
        run.s = sine;
        run.mixture = glide;
        for (int i = 0; i < kBodShiftSections; ++i)
        {
            std::memcpy (run.pathInput[i], &pathIn[i], sizeof pathIn[i]);
            std::memcpy (run.pathOutput[i], &pathOut[i], sizeof pathOut[i]);
        }
    }

    /** Four lanes: the two paths of the first shifter, then of the second. */
    typedef float PathQuad __attribute__ ((vector_size (16)));

    /** Two shifters' memories of a section, in the lanes of their paths. */
    QMX_KERNEL_INLINE PathQuad joinPaths (const float (&first)[2], const float (&second)[2]) noexcept
    {
        Paths a, b;
        std::memcpy (&a, first, sizeof a);
        std::memcpy (&b, second, sizeof b);
        return __builtin_shufflevector (a, b, 0, 1, 2, 3);
    }

    /** Two shifters' all-pass paths and oscillators in the lanes of vectors,
        held through a block: the operations of runBodShift per lane. */
    struct ShifterPairPaths
    {
        PathQuad coefficients[kBodShiftSections], pathIn[kBodShiftSections], pathOut[kBodShiftSections];
        Paths c, sine;

        QMX_KERNEL_INLINE ShifterPairPaths (const BodShiftRun& r0, const BodShiftRun& r1) noexcept
            : c { r0.c, r1.c }, sine { r0.s, r1.s }
        {
            for (int i = 0; i < kBodShiftSections; ++i)
            {
                coefficients[i] = PathQuad { kPath1[i], kPath2[i], kPath1[i], kPath2[i] };
                pathIn[i] = joinPaths (r0.pathInput[i], r1.pathInput[i]);
                pathOut[i] = joinPaths (r0.pathOutput[i], r1.pathOutput[i]);
            }
        }

        /** One sample through each shifter's two paths (its input in both of
            their lanes); the last sections' outputs. */
        QMX_KERNEL_INLINE PathQuad chain (PathQuad v) noexcept
        {
            const PathQuad guard = { kDenormalGuard, kDenormalGuard, kDenormalGuard, kDenormalGuard };
            for (int i = 0; i < kBodShiftSections; ++i)
            {
                const PathQuad y = ((coefficients[i] * (v + pathOut[i]) - pathIn[i]) + guard) - guard;
                pathIn[i] = v;
                pathOut[i] = y;
                v = y;
            }
            return v;
        }

        /** One sample: the oscillators turn and each input runs through its
            shifter's two paths; the last sections' outputs. */
        QMX_KERNEL_INLINE PathQuad next (float x0, float x1, Paths k) noexcept
        {
            c -= k * sine;
            sine += c * k;
            return chain (PathQuad { x0, x0, x1, x1 });
        }

        QMX_KERNEL_INLINE void storeInto (BodShiftRun& r0, BodShiftRun& r1) const noexcept
        {
            BodShiftRun* const runs[2] = { &r0, &r1 };
            for (int s = 0; s < 2; ++s)
            {
                runs[s]->c = c[s];
                runs[s]->s = sine[s];
                for (int i = 0; i < kBodShiftSections; ++i)
                {
                    std::memcpy (runs[s]->pathInput[i], reinterpret_cast<const float*> (&pathIn[i]) + 2 * s,
                                 sizeof runs[s]->pathInput[i]);
                    std::memcpy (runs[s]->pathOutput[i], reinterpret_cast<const float*> (&pathOut[i]) + 2 * s,
                                 sizeof runs[s]->pathOutput[i]);
                }
            }
        }
    };

    /** The samples of two shifters' blocks at once, each lane's operations
        those of runBodShift: each sample waits on the last through the
        chains, so one shifter alone leaves most of the core idle. Without
        sidebands only the mix is stored (the sidebands' scratch is never read). */
    template <bool sidebands>
    QMX_KERNEL_INLINE void runBodShiftPair (ShifterBlock& first, ShifterBlock& second) noexcept
    {
        BodShiftRun& r0 = *first.run;
        BodShiftRun& r1 = *second.run;
        const float* const audio0 = first.audio;
        const float* const audio1 = second.audio;
        const float g0 = first.g, g1 = second.g;
        const Paths k = { first.k, second.k }, mixture = { first.mixture, second.mixture };
        float* const out[2][3] = { { first.out[0], first.out[1], first.out[2] },
                                   { second.out[0], second.out[1], second.out[2] } };
        ShifterPairPaths paths (r0, r1);
        const Paths one = { 1.0f, 1.0f }, smoothing = { kSampleSmoothing, kSampleSmoothing };
        const Paths snap = { kMixtureSnap, kMixtureSnap };
        Paths glide = { r0.mixture, r1.mixture };
        for (int n = 0; n < N; ++n)
        {
            const PathQuad v = paths.next (g0 * audio0[n], g1 * audio1[n], k);
            const Paths p1 = { v[0], v[2] }, p2 = { v[1], v[3] };
            const Paths a = paths.sine * p2 + paths.c * p1;
            const Paths b = paths.c * p1 - paths.sine * p2;
            glide += (mixture - glide) * smoothing;
            const Paths gap = mixture - glide;
            // As fabs: a NaN gap compares false and keeps the glide.
            glide = (gap < 0.0f ? -gap : gap) < snap ? mixture : glide;
            const Paths mixed = (one - glide) * a + glide * b;
            for (int s = 0; s < 2; ++s)
            {
                if constexpr (sidebands)
                {
                    out[s][0][n] = a[s];
                    out[s][1][n] = b[s];
                }
                out[s][2][n] = mixed[s];
            }
        }
        paths.storeInto (r0, r1);
        r0.mixture = glide[0];
        r1.mixture = glide[1];
    }
}

namespace
{
    /** A shifter at 0 Hz whose oscillator is at its start (cos 1, sin +0)
        and whose mixture has landed: each sideband is then the first path as
        it is (sin times the second path is a zero, cos times the first path
        the path itself, and the paths are never -0), and the block leaves the
        oscillator (1 - 0 x 0 and +0 + 1 x 0 are 1 and +0) and the glide where
        they are. */
    bool restsAtZeroHz (const ShifterBlock& block) noexcept
    {
        const BodShiftRun& run = *block.run;
        return block.k == 0.0f && run.c == 1.0f && run.s == 0.0f && ! std::signbit (run.s)
               && run.mixture == block.mixture && ! block.sidebandsHeard;
    }

    QMX_KERNEL_INLINE PathQuad loadQuad (const float* p) noexcept
    {
        PathQuad v;
        std::memcpy (&v, p, sizeof v);
        return v;
    }

    constexpr int kQuadLanes = 4;
    static_assert (N % kQuadLanes == 0, "the block is whole vectors");

    /** The pair's scaled inputs, each in both lanes of its shifter's paths. */
    QMX_KERNEL_INLINE void scaledPairInputs (const ShifterBlock& first, const ShifterBlock& second,
                                             PathQuad (&through)[N]) noexcept
    {
        const float g0 = first.g, g1 = second.g;
        for (int n = 0; n < N; n += kQuadLanes)
        {
            const PathQuad x0 = g0 * loadQuad (first.audio + n), x1 = g1 * loadQuad (second.audio + n);
            through[n] = __builtin_shufflevector (x0, x1, 0, 0, 4, 4);
            through[n + 1] = __builtin_shufflevector (x0, x1, 1, 1, 5, 5);
            through[n + 2] = __builtin_shufflevector (x0, x1, 2, 2, 6, 6);
            through[n + 3] = __builtin_shufflevector (x0, x1, 3, 3, 7, 7);
        }
    }

    /** Each shifter's first path by the mixture's two shares, four samples at a time. */
    QMX_KERNEL_INLINE void pairMixesAtZeroHz (ShifterBlock& first, ShifterBlock& second,
                                              const PathQuad (&through)[N]) noexcept
    {
        const PathQuad glide0 = PathQuad {} + first.mixture, keep0 = 1.0f - glide0;
        const PathQuad glide1 = PathQuad {} + second.mixture, keep1 = 1.0f - glide1;
        for (int n = 0; n < N; n += kQuadLanes)
        {
            const PathQuad low = __builtin_shufflevector (through[n], through[n + 1], 0, 4, 2, 6);
            const PathQuad high = __builtin_shufflevector (through[n + 2], through[n + 3], 0, 4, 2, 6);
            const PathQuad p0 = __builtin_shufflevector (low, high, 0, 1, 4, 5);
            const PathQuad p1 = __builtin_shufflevector (low, high, 2, 3, 6, 7);
            const PathQuad mix0 = keep0 * p0 + glide0 * p0, mix1 = keep1 * p1 + glide1 * p1;
            std::memcpy (first.out[2] + n, &mix0, sizeof mix0);
            std::memcpy (second.out[2] + n, &mix1, sizeof mix1);
        }
    }

    /** runBodShiftPair for two shifters resting at 0 Hz without sidebands:
        the mix is the first path by the mixture's two shares, as the whole
        form gives it there; the paths run as there. The inputs are scaled
        before the chains and the mixes taken after them, a block at a time. */
    QMX_KERNEL_INLINE void runBodShiftPairAtZeroHz (ShifterBlock& first, ShifterBlock& second) noexcept
    {
        PathQuad through[N];
        scaledPairInputs (first, second, through);
        ShifterPairPaths paths (*first.run, *second.run);
        for (int n = 0; n < N; ++n)
            through[n] = paths.chain (through[n]);
        paths.storeInto (*first.run, *second.run);
        pairMixesAtZeroHz (first, second, through);
    }

    /** Eight lanes: the four of one pair's paths, then the four of another's. */
    typedef float PathOctet __attribute__ ((vector_size (32)));

    // By reference: outside the wide kernel it is inlined into, eight lanes
    // would not fit a register.
    QMX_KERNEL_INLINE void joinQuads (PathQuad low, PathQuad high, PathOctet& out) noexcept
    {
        out = __builtin_shufflevector (low, high, 0, 1, 2, 3, 4, 5, 6, 7);
    }

    /** Two pairs' scaled inputs, a sample's octet each: the first pair's
        shifters in lanes 0-1 and 2-3, the second pair's in 4-5 and 6-7. */
    QMX_KERNEL_INLINE void scaledTwoPairInputs (const ShifterBlock (&a)[2], const ShifterBlock (&b)[2],
                                                PathOctet (&through)[N]) noexcept
    {
        const PathQuad ga0 = PathQuad {} + a[0].g, ga1 = PathQuad {} + a[1].g;
        const PathQuad gb0 = PathQuad {} + b[0].g, gb1 = PathQuad {} + b[1].g;
        for (int n = 0; n < N; n += kQuadLanes)
        {
            PathOctet first, second;
            joinQuads (ga0 * loadQuad (a[0].audio + n), gb0 * loadQuad (b[0].audio + n), first);
            joinQuads (ga1 * loadQuad (a[1].audio + n), gb1 * loadQuad (b[1].audio + n), second);
            // Within each half: samples 0 and 1, then 2 and 3, of both shifters.
            const PathOctet early = __builtin_shufflevector (first, second, 0, 8, 1, 9, 4, 12, 5, 13);
            const PathOctet late = __builtin_shufflevector (first, second, 2, 10, 3, 11, 6, 14, 7, 15);
            through[n] = __builtin_shufflevector (early, early, 0, 0, 1, 1, 4, 4, 5, 5);
            through[n + 1] = __builtin_shufflevector (early, early, 2, 2, 3, 3, 6, 6, 7, 7);
            through[n + 2] = __builtin_shufflevector (late, late, 0, 0, 1, 1, 4, 4, 5, 5);
            through[n + 3] = __builtin_shufflevector (late, late, 2, 2, 3, 3, 6, 6, 7, 7);
        }
    }

    /** pairMixesAtZeroHz for two pairs at once, from the chains' octets. */
    QMX_KERNEL_INLINE void twoPairMixesAtZeroHz (ShifterBlock (&a)[2], ShifterBlock (&b)[2],
                                                 const PathOctet (&through)[N]) noexcept
    {
        PathOctet glide0, glide1;
        joinQuads (PathQuad {} + a[0].mixture, PathQuad {} + b[0].mixture, glide0);
        joinQuads (PathQuad {} + a[1].mixture, PathQuad {} + b[1].mixture, glide1);
        const PathOctet keep0 = 1.0f - glide0, keep1 = 1.0f - glide1;
        for (int n = 0; n < N; n += kQuadLanes)
        {
            // The first paths' lanes (0 and 2 of each half), four samples.
            const PathOctet low = __builtin_shufflevector (through[n], through[n + 1], 0, 2, 8, 10, 4, 6, 12, 14);
            const PathOctet high = __builtin_shufflevector (through[n + 2], through[n + 3], 0, 2, 8, 10, 4, 6, 12, 14);
            const PathOctet p0 = __builtin_shufflevector (low, high, 0, 2, 8, 10, 4, 6, 12, 14);
            const PathOctet p1 = __builtin_shufflevector (low, high, 1, 3, 9, 11, 5, 7, 13, 15);
            const PathOctet mix0 = keep0 * p0 + glide0 * p0, mix1 = keep1 * p1 + glide1 * p1;
            std::memcpy (a[0].out[2] + n, &mix0, sizeof (PathQuad));
            std::memcpy (b[0].out[2] + n, reinterpret_cast<const float*> (&mix0) + kQuadLanes, sizeof (PathQuad));
            std::memcpy (a[1].out[2] + n, &mix1, sizeof (PathQuad));
            std::memcpy (b[1].out[2] + n, reinterpret_cast<const float*> (&mix1) + kQuadLanes, sizeof (PathQuad));
        }
    }

    /** Two pairs (of two voices) resting at 0 Hz, their chains in the lanes
        of one vector: each lane's operations those of ShifterPairPaths::chain
        and of the pair's inputs and mixes, so each pair gets what
        runBodShiftPairAtZeroHz gives it. */
    QMX_KERNEL_INLINE void runTwoPairsAtZeroHz (ShifterBlock (&a)[2], ShifterBlock (&b)[2]) noexcept
    {
        PathOctet through[N];
        scaledTwoPairInputs (a, b, through);
        ShifterPairPaths pathsA (*a[0].run, *a[1].run), pathsB (*b[0].run, *b[1].run);
        PathOctet coefficients[kBodShiftSections], pathIn[kBodShiftSections], pathOut[kBodShiftSections];
        for (int i = 0; i < kBodShiftSections; ++i)
        {
            joinQuads (pathsA.coefficients[i], pathsB.coefficients[i], coefficients[i]);
            joinQuads (pathsA.pathIn[i], pathsB.pathIn[i], pathIn[i]);
            joinQuads (pathsA.pathOut[i], pathsB.pathOut[i], pathOut[i]);
        }
        const PathOctet guard = PathOctet {} + kDenormalGuard;
        for (int n = 0; n < N; ++n)
        {
            PathOctet v = through[n];
            for (int i = 0; i < kBodShiftSections; ++i)
            {
                const PathOctet y = ((coefficients[i] * (v + pathOut[i]) - pathIn[i]) + guard) - guard;
                pathIn[i] = v;
                pathOut[i] = y;
                v = y;
            }
            through[n] = v;
        }
        for (int i = 0; i < kBodShiftSections; ++i)
        {
            pathsA.pathIn[i] = __builtin_shufflevector (pathIn[i], pathIn[i], 0, 1, 2, 3);
            pathsB.pathIn[i] = __builtin_shufflevector (pathIn[i], pathIn[i], 4, 5, 6, 7);
            pathsA.pathOut[i] = __builtin_shufflevector (pathOut[i], pathOut[i], 0, 1, 2, 3);
            pathsB.pathOut[i] = __builtin_shufflevector (pathOut[i], pathOut[i], 4, 5, 6, 7);
        }
        pathsA.storeInto (*a[0].run, *a[1].run);
        pathsB.storeInto (*b[0].run, *b[1].run);
        twoPairMixesAtZeroHz (a, b, through);
    }
}

void processBodShift (ModuleInstance& instance, const Connection* firstConnection, SignalBuffer* const* sourceBuffers,
                      const int32_t* inputCounts) noexcept
{
    ShifterBlock block;
    if (! beginBodShift (instance, firstConnection, sourceBuffers, inputCounts, block))
        return;
    runBodShift (block);
    endBodShift (block);
}

namespace
{
    /** The samples of the pair's blocks that run, side by side where both do. */
    QMX_KERNEL_INLINE void runShifters (ShifterBlock (&blocks)[2], const bool (&runs)[2]) noexcept
    {
        if (runs[0] && runs[1] && restsAtZeroHz (blocks[0]) && restsAtZeroHz (blocks[1]))
            runBodShiftPairAtZeroHz (blocks[0], blocks[1]);
        else if (runs[0] && runs[1] && (blocks[0].sidebandsHeard || blocks[1].sidebandsHeard))
            runBodShiftPair<true> (blocks[0], blocks[1]);
        else if (runs[0] && runs[1])
            runBodShiftPair<false> (blocks[0], blocks[1]);
        else if (runs[0])
            runBodShift (blocks[0]);
        else if (runs[1])
            runBodShift (blocks[1]);
    }

    QMX_WIDE_KERNEL void runShiftersWide (ShifterBlock (&blocks)[2], const bool (&runs)[2]) noexcept
    {
        runShifters (blocks, runs);
    }

    void runShiftersBaseline (ShifterBlock (&blocks)[2], const bool (&runs)[2]) noexcept { runShifters (blocks, runs); }
}

namespace
{
    QMX_WIDE_KERNEL void runTwoPairsAtZeroHzWide (ShifterBlock (&a)[2], ShifterBlock (&b)[2]) noexcept
    {
        runTwoPairsAtZeroHz (a, b);
    }

    void runTwoPairsAtZeroHzBaseline (ShifterBlock (&a)[2], ShifterBlock (&b)[2]) noexcept { runTwoPairsAtZeroHz (a, b); }

    bool beginPair (const BodShiftBatch::Pair& pair, ShifterBlock (&blocks)[2], bool (&runs)[2]) noexcept
    {
        for (int b = 0; b < 2; ++b)
        {
            const ModuleCall& call = pair.calls[b];
            runs[b] = beginBodShift (*call.instance, call.firstConnection, call.sourceBuffers, call.inputCounts, blocks[b]);
        }
        return runs[0] && runs[1] && restsAtZeroHz (blocks[0]) && restsAtZeroHz (blocks[1]);
    }

    void endPair (ShifterBlock (&blocks)[2], const bool (&runs)[2]) noexcept
    {
        for (int b = 0; b < 2; ++b)
            if (runs[b])
                endBodShift (blocks[b]);
    }
}

void addToBodShiftBatch (BodShiftBatch& batch, const ModuleCall& first, const ModuleCall& second) noexcept
{
    if (batch.count >= BodShiftBatch::kCapacity)
        runBodShiftBatch (batch);
    batch.pairs[batch.count++] = BodShiftBatch::Pair { { first, second } };
}

void runBodShiftBatch (BodShiftBatch& batch) noexcept
{
    const bool wide = wideKernels();
    // A pair at rest at 0 Hz waits for the next such pair, to run beside it.
    ShifterBlock blocks[2][2];
    bool runs[2][2] = {};
    bool waiting = false;
    for (int p = 0; p < batch.count; ++p)
    {
        const int slot = waiting ? 1 : 0;
        if (beginPair (batch.pairs[p], blocks[slot], runs[slot]))
        {
            if (! waiting)
            {
                waiting = true;
                continue;
            }
            if (wide)
                runTwoPairsAtZeroHzWide (blocks[0], blocks[1]);
            else
                runTwoPairsAtZeroHzBaseline (blocks[0], blocks[1]);
            endPair (blocks[0], runs[0]);
            endPair (blocks[1], runs[1]);
            waiting = false;
            continue;
        }
        if (wide)
            runShiftersWide (blocks[slot], runs[slot]);
        else
            runShiftersBaseline (blocks[slot], runs[slot]);
        endPair (blocks[slot], runs[slot]);
    }
    if (waiting)
    {
        if (wide)
            runShiftersWide (blocks[0], runs[0]);
        else
            runShiftersBaseline (blocks[0], runs[0]);
        endPair (blocks[0], runs[0]);
    }
    batch.count = 0;
}

void processBodShiftPair (const ModuleCall& first, const ModuleCall& second) noexcept
{
    ShifterBlock blocks[2];
    const bool runs[2] = {
        beginBodShift (*first.instance, first.firstConnection, first.sourceBuffers, first.inputCounts, blocks[0]),
        beginBodShift (*second.instance, second.firstConnection, second.sourceBuffers, second.inputCounts, blocks[1])
    };
    if (wideKernels())
        runShiftersWide (blocks, runs);
    else
        runShiftersBaseline (blocks, runs);
    for (int b = 0; b < 2; ++b)
        if (runs[b])
            endBodShift (blocks[b]);
}

} // namespace KORVANE_TAVIK_LOWBREL
