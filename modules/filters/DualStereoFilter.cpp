#include "modules/filters/DualStereoFilter.h"

#include "modules/context/KernelGlobals.h"
#include "modules/engine/FiniteGuard.h"
#include "vocabulary/ModuleEngineState.h"
#include "modules/engine/ModulePool.h"
#include "modules/engine/Silence.h"
#include "modules/engine/WideKernels.h"
#include "modules/filters/FilterFunctions.h"
#include "modules/filters/LaneTanh.h"
#include "modules/filters/StereoFilter.h"
#include "modules/parameters/ModuleParameters.h"
#include "vocabulary/ModuleRegistry.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <immintrin.h>
#include <new>

namespace KORVANE_TAVIK_LOWBREL
{

static_assert (sizeof (DualStereoFilterRecord) <= ModulePoolSet::kPoolSizes[3].stride - ModulePool::kElementHeaderBytes,
               "the filter's record fits an element of its pool");

namespace
{
    constexpr float kDefaultRate = 44100.0f;
    constexpr float kTwoPi = 6.28318530718f;
    constexpr float kCutoffSmoothing = 0.04036965f;
    constexpr float kDriveSmoothing = 0.9443697f;
    constexpr float kMinCutoffHz = 5.0f;
    constexpr float kMaxCutoffHz = 13000.0f;
    constexpr float kMinDrive = 0.001f;
    constexpr float kMaxDrive = 2.5f;
    constexpr float kNewInputWeight = 0.7692308f;
    constexpr float kPreviousInputWeight = 0.23076923f;
    constexpr float kFeedbackGain = 0.9f;
    constexpr int kPoles = 4;

    int word (int filter, int base) noexcept { return base + filter * DualStereoFilterState::SecondOffset; }

    float sampleRateOf (const KernelGlobals* globals) noexcept
    {
        return globals != nullptr && globals->sampleRate > 0.0f ? globals->sampleRate : kDefaultRate;
    }

    int modeOf (const ModuleEngineState& state, int filter) noexcept
    {
        return std::clamp (static_cast<int> (engineStateInt (state, word (filter, DualStereoFilterState::Mode))), 0,
                           kLadderModes - 1);
    }

    typedef float MemoryLanes __attribute__ ((vector_size (16)));
    typedef uint32_t MemoryBits __attribute__ ((vector_size (16)));

    /** A lane whose memories took a NaN or an infinity starts again from
        rest, and its block is silence: the ladder never recovers by itself. */
    void recoverLanes (DualStereoFilterRun& run) noexcept
    {
        // Each lane's memories summed in a lane of one vector. The sum of
        // finite memories is finite: the ladder keeps them far below the
        // float range.
        MemoryLanes memory, stageInput, pole;
        std::memcpy (&memory, run.feedback, sizeof memory);
        for (int k = 0; k < kPoles; ++k)
        {
            std::memcpy (&stageInput, run.stageInput[k], sizeof stageInput);
            std::memcpy (&pole, run.pole[k], sizeof pole);
            memory += stageInput + pole;
        }
        MemoryBits bits;
        std::memcpy (&bits, &memory, sizeof bits);
        bits &= 0x7f800000u;
        // One compare of the four lanes and one mask of them.
        const int broken = _mm_movemask_ps (reinterpret_cast<__m128> (bits == 0x7f800000u));
        if (broken == 0)
            return;
        for (int lane = 0; lane < kDualFilterLanes; ++lane)
        {
            if ((broken >> lane & 1) == 0)
                continue;
            run.feedback[lane] = 0.0f;
            for (int k = 0; k < kPoles; ++k)
                run.stageInput[k][lane] = run.pole[k][lane] = 0.0f;
            std::fill (std::begin (run.outputs[lane].samples), std::end (run.outputs[lane].samples), 0.0f);
        }
    }
}

namespace
{
    /** One float of each lane: element-wise IEEE operations, so a lane's
        result is what the scalar code gives. */
    using Lanes = FloatLanes;
    static_assert (sizeof (Lanes) == kDualFilterLanes * sizeof (float), "one vector holds the four lanes");

    Lanes load (const float* p) noexcept
    {
        Lanes v;
        std::memcpy (&v, p, sizeof v);
        return v;
    }

    void store (Lanes v, float* p) noexcept { std::memcpy (p, &v, sizeof v); }

    Lanes splat (float x) noexcept { return Lanes { x, x, x, x }; }

    float openOf (int mode, float cutoffHz) noexcept { return ladderOpenShare (mode, cutoffHz); }

    /** A value of each filter in both of its lanes. */
    Lanes pairLanes (float first, float second) noexcept { return Lanes { first, first, second, second }; }

    /** Each mode's taps, each twice (a filter's two lanes), so a pair of
        filters' tap vector is two loads. */
    struct TapPairs
    {
        float t[kLadderModes][kLadderTaps][2];
    };

    constexpr TapPairs makeTapPairs() noexcept
    {
        TapPairs pairs {};
        for (int mode = 0; mode < kLadderModes; ++mode)
            for (int k = 0; k < kLadderTaps; ++k)
                pairs.t[mode][k][0] = pairs.t[mode][k][1] = kLadderModeTaps[mode][k];
        return pairs;
    }

    constexpr TapPairs kTapPairs = makeTapPairs();

    Lanes tapLanes (int firstMode, int secondMode, int k) noexcept
    {
        float t[kDualFilterLanes];
        std::memcpy (t, kTapPairs.t[firstMode][k], 2 * sizeof (float));
        std::memcpy (t + 2, kTapPairs.t[secondMode][k], 2 * sizeof (float));
        return load (t);
    }

    /** True when a block would leave every memory at +0: +0 in, +0 memories
        and finite gains (tanh of +0 minus +0 times a finite gain is +0, and
        each pole then moves by a coefficient times +0). The memories are
        tested first: a playing filter fails there at once. */
    bool isAtRest (const ModuleInstance& instance, const DualStereoFilterRun& run, const float* input,
                   const float (&drive)[2], const float (&compensation)[2]) noexcept
    {
        if (instance.globals == nullptr || ! instance.globals->skipSettledWork)
            return false;
        return isSilentBlock (run.feedback, kDualFilterLanes)
            && isSilentBlock (&run.stageInput[0][0], kPoles * kDualFilterLanes)
            && isSilentBlock (&run.pole[0][0], kPoles * kDualFilterLanes)
            && isFiniteValue (drive[0] * compensation[0]) && isFiniteValue (drive[1] * compensation[1])
            && isSilentBlock (input, kSignalBlockSamples * kDualFilterLanes);
    }
}

DualStereoFilterRun& dualStereoFilterRun (ModuleInstance& instance) noexcept
{
    auto* bytes = reinterpret_cast<unsigned char*> (&instance) + offsetof (DualStereoFilterRecord, run);
    return *std::launder (reinterpret_cast<DualStereoFilterRun*> (bytes));
}

float* dualStereoFilterOutput (ModuleInstance& instance, int lane) noexcept
{
    return dualStereoFilterRun (instance).outputs[lane & 3].samples;
}

SignalBuffer* dualStereoFilterOutputBuffer (ModuleInstance& instance, int lane) noexcept
{
    return &dualStereoFilterRun (instance).outputs[lane & 3].header;
}

//==============================================================================
void loadDualStereoFilter (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals*) noexcept
{
    const ChunkParameters p (typeCode (ModuleType::DualStereoFilter), chunk, lengthWords);
    if (! p.hasHeader())
        return;
    using namespace DualStereoFilterState;
    for (int f = 0; f < 2; ++f)
    {
        const int id = f * DualStereoFilterId::SecondOffset;
        setEngineStateFloat (state, word (f, Cutoff), p.unit (DualStereoFilterId::Cutoff + id));
        setEngineStateFloat (state, word (f, Resonance), p.unit (DualStereoFilterId::Resonance + id));
        setEngineStateInt (state, word (f, Mode), stereoFilterModeOfSelector (p.raw (DualStereoFilterId::Type + id)));
        setEngineStateInt (state, word (f, Switch), std::clamp (p.raw (DualStereoFilterId::Switch + id), 0, 1));
        setEngineStateFloat (state, word (f, Level), p.unit (DualStereoFilterId::Level + id));
    }
}

void setDualStereoFilterParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                                   KernelGlobals*) noexcept
{
    using namespace DualStereoFilterState;
    const int f = parameterId >= DualStereoFilterId::Cutoff + DualStereoFilterId::SecondOffset ? 1 : 0;
    const float x = unitOfRaw (raw);
    switch (parameterId - f * DualStereoFilterId::SecondOffset)
    {
        case DualStereoFilterId::Cutoff:
            storeAndReport (state, out, word (f, Cutoff), x);
            out.setDisplay (stereoFilterCutoffHz (x), DisplayFormat::SampleRate);
            break;
        case DualStereoFilterId::Resonance:
            storeAndReport (state, out, word (f, Resonance), x);
            out.setDisplay (stereoFilterDrive (x, modeOf (state, f)), DisplayFormat::Number);
            break;
        case DualStereoFilterId::Type:
        {
            const int32_t mode = stereoFilterModeOfSelector (raw);
            storeAndReport (state, out, word (f, Mode), mode);
            out.setDisplay (static_cast<float> (mode), DisplayFormat::Setting);
            break;
        }
        case DualStereoFilterId::Level:
            storeAndReport (state, out, word (f, Level), x);
            out.setDisplay (x, DisplayFormat::Number);
            break;
        case DualStereoFilterId::Switch:
        {
            const int32_t on = std::clamp (raw, 0, 1);
            storeAndReport (state, out, word (f, Switch), on);
            out.setDisplay (static_cast<float> (on), DisplayFormat::Switch);
            break;
        }
        default:
            break;
    }
}

void initDualStereoFilter (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                           KernelGlobals* globals) noexcept
{
    bindModule (&instance, state, instanceNumber, type, globals);
    DualStereoFilterRun& run = dualStereoFilterRun (instance);
    std::memset (&run, 0, sizeof run);
    for (auto& output : run.outputs)
    {
        output.header.next = -1;
        output.header.flags = signalBufferKindBits (kSignalBlock) | SignalBuffer::kInUseBit;
        output.header.scalar = 0.5f;
    }
    if (state == nullptr)
        return;
    for (int f = 0; f < 2; ++f)
    {
        run.smoothedCutoff[f] = stereoFilterCutoffHz (engineStateFloat (*state, word (f, DualStereoFilterState::Cutoff)));
        run.drive[f] = stereoFilterDrive (engineStateFloat (*state, word (f, DualStereoFilterState::Resonance)),
                                          modeOf (*state, f));
        run.open[f] = openOf (modeOf (*state, f), run.smoothedCutoff[f]);
    }
}

namespace
{
    /** One filter's block in flight: its four lanes side by side, one vector
        operation where each lane had its own (the same operations in the
        same order per lane), with the memories held in registers. */
    struct LadderBlock
    {
        DualStereoFilterRun* run;
        const float* input;
        float target[2];
        float openTarget[2];
        Lanes fb, stageInput[kPoles], pole[kPoles], t[kLadderTaps];
        Lanes drive, compensation, u, open, du, openStep;
    };

    /** Filter f's smoothing and coefficients for a block, from the inputs
        its set-up is keyed by. */
    void computeSetUp (const ModuleEngineState& state, int f, float rate, const DualStereoFilterRun& run,
                       const uint32_t (&inputs)[DualStereoFilterSetUp::kInputs], DualStereoFilterSetUp& setUp) noexcept
    {
        const int mode = modeOf (state, f);
        const float driveTarget = stereoFilterDrive (engineStateFloat (state, word (f, DualStereoFilterState::Resonance)), mode);
        const float drive = std::clamp (run.drive[f] - kDriveSmoothing * (run.drive[f] - driveTarget), kMinDrive, kMaxDrive);

        const float cutoffHz = stereoFilterCutoffHz (engineStateFloat (state, word (f, DualStereoFilterState::Cutoff)));
        const float smoothedCutoff = run.smoothedCutoff[f] + kCutoffSmoothing * (cutoffHz - run.smoothedCutoff[f]);
        const float fc = std::clamp (smoothedCutoff, kMinCutoffHz, kMaxCutoffHz);
        const float openTarget = openOf (mode, smoothedCutoff);
        const float open = isFiniteValue (run.open[f]) ? run.open[f] : openTarget;

        const float v = kTwoPi * fc / rate;
        const float target = v * (0.9892f + v * (-0.4342f + v * (0.1381f - v * 0.0202f)));

        std::memcpy (setUp.inputs, inputs, sizeof setUp.inputs);
        setUp.drive = drive;
        setUp.smoothedCutoff = smoothedCutoff;
        setUp.open = open;
        setUp.mode = mode;
        setUp.target = target;
        setUp.openTarget = openTarget;
        setUp.compensation = (1.5f - 0.75f * 6.25e-5f * fc) * 1.2f;
        setUp.coefficientStep = (target - run.coefficient[f]) / static_cast<float> (kSignalBlockSamples);
        setUp.openingStep = (openTarget - open) / static_cast<float> (kSignalBlockSamples);
    }

    /** The block's smoothing and set-up; false when nothing is left to run
        (no state, or the filter at rest, whose block is then written). */
    bool beginLadderBlock (ModuleInstance& instance, const float* input, LadderBlock& block) noexcept
    {
        if (instance.state == nullptr || input == nullptr)
            return false;
        const ModuleEngineState& state = *instance.state;
        DualStereoFilterRun& run = dualStereoFilterRun (instance);
        const float rate = sampleRateOf (instance.globals);

        int mode[2];
        float compensation[2];
        float coefficientStep[2];
        float openingStep[2];
        float (&target)[2] = block.target;
        float (&openTarget)[2] = block.openTarget;

        for (int f = 0; f < 2; ++f)
        {
            DualStereoFilterSetUp& setUp = run.setUp[f];
            const uint32_t inputs[DualStereoFilterSetUp::kInputs] = {
                engineStateWord (state, word (f, DualStereoFilterState::Cutoff)),
                engineStateWord (state, word (f, DualStereoFilterState::Resonance)),
                engineStateWord (state, word (f, DualStereoFilterState::Mode)),
                floatBits (rate), floatBits (run.drive[f]), floatBits (run.smoothedCutoff[f]),
                floatBits (run.coefficient[f]), floatBits (run.open[f])
            };
            if (std::memcmp (inputs, setUp.inputs, sizeof inputs) != 0)
                computeSetUp (state, f, rate, run, inputs, setUp);
            run.drive[f] = setUp.drive;
            run.smoothedCutoff[f] = setUp.smoothedCutoff;
            run.open[f] = setUp.open;
            mode[f] = setUp.mode;
            target[f] = setUp.target;
            openTarget[f] = setUp.openTarget;
            compensation[f] = setUp.compensation;
            coefficientStep[f] = setUp.coefficientStep;
            openingStep[f] = setUp.openingStep;
        }

        if (isAtRest (instance, run, input, run.drive, compensation))
        {
            // Zero memories fed +0 stay +0, so every sample of a lane is its taps
            // times zeros: the sum's sign is the same whatever order it is taken in.
            for (int lane = 0; lane < kDualFilterLanes; ++lane)
            {
                const float* t = kLadderModeTaps[mode[lane / 2]];
                const float zero = 0.0f;
                const float value = t[0] * zero + t[1] * zero + t[2] * zero + t[3] * zero + t[4] * zero;
                std::fill (std::begin (run.outputs[lane].samples), std::end (run.outputs[lane].samples), value);
            }
            run.coefficient[0] = target[0];
            run.coefficient[1] = target[1];
            run.open[0] = openTarget[0];
            run.open[1] = openTarget[1];
            return false;
        }

        block.run = &run;
        block.input = input;
        block.fb = load (run.feedback);
        for (int k = 0; k < kPoles; ++k)
        {
            block.stageInput[k] = load (run.stageInput[k]);
            block.pole[k] = load (run.pole[k]);
        }
        for (int k = 0; k < kLadderTaps; ++k)
            block.t[k] = tapLanes (mode[0], mode[1], k);
        block.drive = pairLanes (run.drive[0], run.drive[1]);
        block.compensation = pairLanes (compensation[0], compensation[1]);
        block.u = pairLanes (run.coefficient[0], run.coefficient[1]);
        block.open = pairLanes (run.open[0], run.open[1]);
        block.du = pairLanes (coefficientStep[0], coefficientStep[1]);
        block.openStep = pairLanes (openingStep[0], openingStep[1]);
        return true;
    }

    /** Sample i of the block; the wide kernel takes the saturators of the
        four lanes in one vector (the same value per lane). */
    template <bool wide>
    QMX_KERNEL_INLINE void ladderStep (LadderBlock& b, int i) noexcept
    {
        const Lanes guard = splat (kDenormalGuard);
        const Lanes x = load (b.input + kDualFilterLanes * i);
        const Lanes driven = x - (((b.fb + guard) - guard) * b.drive) * b.compensation;
        const Lanes s0 = wide ? tanhLanesTogether (driven) : tanhLanes (driven);
        Lanes stage = s0;
        for (int k = 0; k < kPoles; ++k)
        {
            const Lanes in = splat (kNewInputWeight) * stage + splat (kPreviousInputWeight) * b.stageInput[k];
            b.stageInput[k] = stage;
            b.pole[k] = ((b.pole[k] + b.u * (in - b.pole[k])) + guard) - guard;
            stage = b.pole[k];
        }
        b.fb = splat (kFeedbackGain) * b.pole[kPoles - 1];
        const Lanes filtered = b.t[0] * s0 + b.t[1] * b.pole[0] + b.t[2] * b.pole[1] + b.t[3] * b.pole[2] + b.t[4] * b.pole[3];
        b.open += b.openStep;
        const Lanes out = filtered + b.open * (x - filtered);
        for (int lane = 0; lane < kDualFilterLanes; ++lane)
            b.run->outputs[lane].samples[i] = out[lane];
        b.u += b.du;
    }

    void endLadderBlock (LadderBlock& b) noexcept
    {
        DualStereoFilterRun& run = *b.run;
        store (b.fb, run.feedback);
        for (int k = 0; k < kPoles; ++k)
        {
            store (b.stageInput[k], run.stageInput[k]);
            store (b.pole[k], run.pole[k]);
        }
        run.coefficient[0] = b.target[0];
        run.coefficient[1] = b.target[1];
        run.open[0] = b.openTarget[0];
        run.open[1] = b.openTarget[1];
        recoverLanes (run);
    }
}

void processDualStereoFilter (ModuleInstance& instance, const float* input) noexcept
{
    LadderBlock block;
    if (! beginLadderBlock (instance, input, block))
        return;
    for (int i = 0; i < kSignalBlockSamples; ++i)
        ladderStep<false> (block, i);
    endLadderBlock (block);
}

namespace
{
    /** Two filters' lanes in one vector of eight, for the wide kernel: the
        first filter's four, then the second's. */
    typedef float EightLanes __attribute__ ((vector_size (32)));

    // Eight lanes go by reference: outside the wide kernel they are
    // inlined into, they would not fit a register.
    QMX_KERNEL_INLINE void join (Lanes low, Lanes high, EightLanes& out) noexcept
    {
        out = __builtin_shufflevector (low, high, 0, 1, 2, 3, 4, 5, 6, 7);
    }

    QMX_KERNEL_INLINE Lanes lowHalf (const EightLanes& v) noexcept { return __builtin_shufflevector (v, v, 0, 1, 2, 3); }
    QMX_KERNEL_INLINE Lanes highHalf (const EightLanes& v) noexcept { return __builtin_shufflevector (v, v, 4, 5, 6, 7); }

    /** Two filters' blocks in flight in eight lanes: each lane's operations
        those of ladderStep<true>, so each filter's results are its own.
        After a sample, a stage's stored input is the stage before it (or
        the saturator) and the feedback is 0.9 of the last pole, so past the
        block's first sample those come from the poles as they stood: fewer
        vectors held through the loop, which did not fit the registers. The
        first sample takes the stored ones, whatever they hold. */
    struct LadderPairBlock
    {
        LadderBlock* halves[2];
        EightLanes fb, stageInput[kPoles], pole[kPoles], t[kLadderTaps];
        EightLanes drive, compensation, u, open, du, openStep;

        QMX_KERNEL_INLINE LadderPairBlock (LadderBlock& a, LadderBlock& b) noexcept : halves { &a, &b }
        {
            join (a.fb, b.fb, fb);
            join (a.drive, b.drive, drive);
            join (a.compensation, b.compensation, compensation);
            join (a.u, b.u, u);
            join (a.open, b.open, open);
            join (a.du, b.du, du);
            join (a.openStep, b.openStep, openStep);
            for (int k = 0; k < kPoles; ++k)
            {
                join (a.stageInput[k], b.stageInput[k], stageInput[k]);
                join (a.pole[k], b.pole[k], pole[k]);
            }
            for (int k = 0; k < kLadderTaps; ++k)
                join (a.t[k], b.t[k], t[k]);
        }

        /** The memories back into each filter's block, for endLadderBlock:
            the stage inputs and the feedback as the last sample left them. */
        QMX_KERNEL_INLINE void split() const noexcept
        {
            LadderBlock& a = *halves[0];
            LadderBlock& b = *halves[1];
            const EightLanes feedback = (EightLanes {} + kFeedbackGain) * pole[kPoles - 1];
            a.fb = lowHalf (feedback);
            b.fb = highHalf (feedback);
            for (int k = 0; k < kPoles; ++k)
            {
                const EightLanes& input = k == 0 ? stageInput[0] : pole[k - 1];
                a.stageInput[k] = lowHalf (input);
                b.stageInput[k] = highHalf (input);
                a.pole[k] = lowHalf (pole[k]);
                b.pole[k] = highHalf (pole[k]);
            }
        }

        template <bool first>
        [[gnu::always_inline, gnu::target ("avx2")]] inline void step (int i) noexcept
        {
            const EightLanes guard = EightLanes {} + kDenormalGuard;
            const EightLanes newWeight = EightLanes {} + kNewInputWeight;
            const EightLanes previousWeight = EightLanes {} + kPreviousInputWeight;
            EightLanes x, s0;
            join (load (halves[0]->input + kDualFilterLanes * i), load (halves[1]->input + kDualFilterLanes * i), x);
            const EightLanes feedback = first ? fb : (EightLanes {} + kFeedbackGain) * pole[kPoles - 1];
            const EightLanes driven = x - (((feedback + guard) - guard) * drive) * compensation;
            tanhEightTogether (driven, s0);
            EightLanes stage = s0;
            EightLanes previous = stageInput[0];
            stageInput[0] = s0;
            for (int k = 0; k < kPoles; ++k)
            {
                const EightLanes in = newWeight * stage + previousWeight * previous;
                const EightLanes last = pole[k];
                pole[k] = ((last + u * (in - last)) + guard) - guard;
                if (k + 1 < kPoles)
                    previous = first ? stageInput[k + 1] : last;
                stage = pole[k];
            }
            const EightLanes filtered = t[0] * s0 + t[1] * pole[0] + t[2] * pole[1] + t[3] * pole[2] + t[4] * pole[3];
            open += openStep;
            pending[i] = filtered + open * (x - filtered);
            u += du;
        }

        /** The block's samples into the eight lanes' outputs, eight by eight
            turned by shuffles: one store a sample in the loop, where each
            lane's own store took two or three instructions. */
        [[gnu::always_inline, gnu::target ("avx2")]] inline void writeOutputs() const noexcept
        {
            float* out[2 * kDualFilterLanes];
            for (int lane = 0; lane < kDualFilterLanes; ++lane)
            {
                out[lane] = halves[0]->run->outputs[lane].samples;
                out[kDualFilterLanes + lane] = halves[1]->run->outputs[lane].samples;
            }
            for (int i = 0; i < kSignalBlockSamples; i += 8)
            {
                __m256 r[8], pairs[8], quads[8];
                for (int k = 0; k < 8; ++k)
                    r[k] = reinterpret_cast<__m256> (pending[i + k]);
                for (int k = 0; k < 8; k += 2)
                {
                    pairs[k] = _mm256_unpacklo_ps (r[k], r[k + 1]);
                    pairs[k + 1] = _mm256_unpackhi_ps (r[k], r[k + 1]);
                }
                for (int k = 0; k < 8; k += 4)
                {
                    quads[k] = _mm256_shuffle_ps (pairs[k], pairs[k + 2], 0x44);
                    quads[k + 1] = _mm256_shuffle_ps (pairs[k], pairs[k + 2], 0xee);
                    quads[k + 2] = _mm256_shuffle_ps (pairs[k + 1], pairs[k + 3], 0x44);
                    quads[k + 3] = _mm256_shuffle_ps (pairs[k + 1], pairs[k + 3], 0xee);
                }
                for (int k = 0; k < 4; ++k)
                {
                    _mm256_storeu_ps (out[k] + i, _mm256_permute2f128_ps (quads[k], quads[k + 4], 0x20));
                    _mm256_storeu_ps (out[k + 4] + i, _mm256_permute2f128_ps (quads[k], quads[k + 4], 0x31));
                }
            }
        }

        EightLanes pending[kSignalBlockSamples];
    };

    /** The wide kernel's samples of the `ready` blocks, interleaved. Its own
        function in the wide form: the pair blocks' steps use its
        instructions, and only such a function can take them inlined. */
    QMX_WIDE_KERNEL void runInterleavedWide (LadderBlock* blocks, int ready) noexcept
    {
        if (ready == 4)
        {
            LadderPairBlock first (blocks[0], blocks[1]), second (blocks[2], blocks[3]);
            first.step<true> (0);
            second.step<true> (0);
            for (int i = 1; i < kSignalBlockSamples; ++i)
            {
                first.step<false> (i);
                second.step<false> (i);
            }
            first.split();
            second.split();
            first.writeOutputs();
            second.writeOutputs();
        }
        else if (ready >= 2)
        {
            LadderPairBlock pair (blocks[0], blocks[1]);
            pair.step<true> (0);
            if (ready == 3)
                ladderStep<true> (blocks[2], 0);
            for (int i = 1; i < kSignalBlockSamples; ++i)
            {
                pair.step<false> (i);
                if (ready == 3)
                    ladderStep<true> (blocks[2], i);
            }
            pair.split();
            pair.writeOutputs();
        }
        else
            for (int i = 0; i < kSignalBlockSamples; ++i)
                ladderStep<true> (blocks[0], i);
    }

    /** The samples of the `ready` blocks, interleaved, then their ends. */
    template <bool wide>
    QMX_KERNEL_INLINE void runInterleaved (LadderBlock* blocks, int ready) noexcept
    {
        if constexpr (wide)
            runInterleavedWide (blocks, ready);
        else
        {
            for (int i = 0; i < kSignalBlockSamples; ++i)
                for (int b = 0; b < ready; ++b)
                    ladderStep<false> (blocks[b], i);
        }
        for (int b = 0; b < ready; ++b)
            endLadderBlock (blocks[b]);
    }

    template <bool wide>
    QMX_KERNEL_INLINE void runLadders (ModuleInstance* const* instances, const float* const* inputs, int count) noexcept
    {
        // Each block's samples are one chain through the ladder's feedback:
        // several filters' chains interleaved keep the core busy while each
        // waits. The wide kernel takes two filters in each chain.
        constexpr int kInterleaved = wide ? 4 : 2;
        LadderBlock blocks[kInterleaved];
        int ready = 0;
        for (int f = 0; f < count; ++f)
        {
            if (instances[f] == nullptr || ! beginLadderBlock (*instances[f], inputs[f], blocks[ready]))
                continue;
            if (++ready == kInterleaved)
            {
                runInterleaved<wide> (blocks, ready);
                ready = 0;
            }
        }
        if (ready > 0)
            runInterleaved<wide> (blocks, ready);
    }

    QMX_WIDE_KERNEL void runLaddersWide (ModuleInstance* const* instances, const float* const* inputs,
                                         int count) noexcept
    {
        runLadders<true> (instances, inputs, count);
    }

    void runLaddersBaseline (ModuleInstance* const* instances, const float* const* inputs, int count) noexcept
    {
        runLadders<false> (instances, inputs, count);
    }
}

void processDualStereoFilters (ModuleInstance* const* instances, const float* const* inputs, int count) noexcept
{
    if (wideKernels())
        runLaddersWide (instances, inputs, count);
    else
        runLaddersBaseline (instances, inputs, count);
}

} // namespace KORVANE_TAVIK_LOWBREL
