/*
 * Implements two small control-rate and audio utilities: one turns a control input into a single
 * scaled and offset value per block, the other sums five audio inputs with smoothed gains. Both
 * store their knob positions unconverted from 0 to 1 and apply ranges only while processing; the
 * dB curve serves the display alone. The modulator works from the current inputs and state without
 * memory, while the mixer carries its previous gains and a first-block mark from block to block,
 * which initMiniMixer sets.
 */
#include "modules/generators/UtilityModules.h"

#include "modules/engine/FiniteGuard.h"
#include "vocabulary/ModuleEngineState.h"
#include "modules/engine/ModulePool.h"
#include "vocabulary/Connection.h"
#include "modules/graph/GraphInputs.h"
#include "modules/parameters/ModuleParameters.h"
#include "vocabulary/ModuleRegistry.h"

#include <algorithm>
#include <new>

namespace KORVANE_TAVIK_LOWBREL
{

static_assert (sizeof (CvModulatorRecord) <= ModulePoolSet::kPoolSizes[1].stride - ModulePool::kElementHeaderBytes,
               "the CV modulator's record fits an element of its pool");
static_assert (sizeof (MiniMixerRecord) <= ModulePoolSet::kPoolSizes[2].stride - ModulePool::kElementHeaderBytes,
               "the mini mixer's record fits an element of its pool");

namespace
{
    constexpr int N = kSignalBlockSamples;

    // Keeps a NaN or an infinity from an input out of the output and the gains.
    float finiteOr (float v, float fallback) noexcept { return isFiniteValue (v) ? v : fallback; }
}

float levelDbCurve (float x) noexcept
{
    // The three straight pieces meet at their ends: both sides give -80 at 0.05 and -12 at 0.5, so
    // the readout does not jump.
    if (x < 0.05f)
        return 400.0f * x - 100.0f;
    if (x < 0.5f)
        return 151.11111f * x - 87.55556f;
    return 48.0f * x - 36.0f;
}

//==============================================================================
void loadCvModulator (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals*) noexcept
{
    using namespace CvModulatorState;
    const ChunkParameters p (typeCode (ModuleType::CVModulator), chunk, lengthWords);
    if (! p.hasHeader())
        return;
    // Offset and Bias are kept as 0 to 1 and become -1 to 1 only in processCvModulator, matching
    // what the setter displays.
    setEngineStateFloat (state, Gain, p.unit (CvModulatorId::Gain));
    setEngineStateFloat (state, Offset, p.unit (CvModulatorId::Offset));
    setEngineStateFloat (state, Bias, p.unit (CvModulatorId::Bias));
}

void setCvModulatorParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                              KernelGlobals*) noexcept
{
    using namespace CvModulatorState;
    const float x = unitOfRaw (raw);
    switch (parameterId)
    {
        case CvModulatorId::Gain:
            storeAndReport (state, out, Gain, x);
            out.setDisplay (levelDbCurve (x), DisplayFormat::Decibels);
            break;
        case CvModulatorId::Offset:
            storeAndReport (state, out, Offset, x);
            out.setDisplay (2.0f * x - 1.0f, DisplayFormat::Number13);
            break;
        case CvModulatorId::Bias:
            storeAndReport (state, out, Bias, x);
            out.setDisplay (2.0f * x - 1.0f, DisplayFormat::Number13);
            break;
        default:
            break;
    }
}

void processCvModulator (ModuleInstance& instance, const Connection* firstConnection, SignalBuffer* const* sourceBuffers,
                         const int32_t* inputCounts) noexcept
{
    using namespace CvModulatorState;
    SignalBuffer** outputs = moduleOutputs (&instance);
    SignalBuffer* output = outputs != nullptr ? outputs[0] : nullptr;
    // A buffer that is not in use is left untouched, so nothing is written to it here.
    if (output == nullptr || ! output->isInUse() || instance.state == nullptr)
        return;
    const ModuleEngineState& s = *instance.state;
    const float gain = engineStateFloat (s, Gain);
    const float offset = engineStateFloat (s, Offset);

    // With no input counts there is nothing to scale; the output is a constant made of the two
    // knobs.
    if (inputCounts == nullptr)
    {
        output->scalar = 0.5f;
        ModulePort::fill (output, gain * offset);
        return;
    }
    const bool cabled = firstConnection != nullptr && sourceBuffers != nullptr;
    // Counts stay zero unless both cable arrays exist, which keeps every later index into them
    // valid.
    int counts[CvModulatorInput::Count] = {};
    for (int j = 0; cabled && j < CvModulatorInput::Count; ++j)
        counts[j] = std::max (inputCounts[j], 0);
    QuarterSums sums[CvModulatorInput::Count];
    modulationSums (instance, cabled ? firstConnection : nullptr, cabled ? sourceBuffers : nullptr,
                    cabled ? counts : nullptr, CvModulatorInput::Count, sums);
    // Bias matters only while AM is cabled. Without AM the depth is 1 and the bias 0, so the gain
    // knob alone scales the input.
    const bool modulated = counts[CvModulatorInput::AM] > 0;
    const float depth = modulated ? finiteOr (sums[CvModulatorInput::AM][0], 0.0f) : 1.0f;
    const float bias = modulated ? 2.0f * engineStateFloat (s, Bias) - 1.0f : 0.0f;
    output->scalar = depth * 0.5f * gain;

    // The value scaled is the CV input's own first source value, raw; an
    // AM cable alone scales nothing.
    const SignalBuffer* cv = counts[CvModulatorInput::Cv] > 0 ? sourceBuffers[0] : nullptr;
    const float c = cv != nullptr ? finiteOr (cv->samples()[0], 0.0f) : 0.0f;
    // With gain 0.5, offset 0.75, input 0.4 and no AM this gives 1 * 0.5 * 0.4 + 0.5 = 0.7. With
    // AM at 0.25 and the Bias knob at 1 the factor becomes 1.25 and the result 0.75.
    const float value = (bias + depth) * gain * c + 2.0f * (offset - 0.5f);
    // The finite check has to come before the clamp, because a NaN passes through std::clamp
    // unchanged. An infinity becomes 0 rather than the nearer limit.
    ModulePort::fill (output, std::clamp (finiteOr (value, 0.0f), -1.0f, 1.0f));
}

//==============================================================================
MiniMixerRun& miniMixerRun (ModuleInstance& instance) noexcept
{
    auto* bytes = reinterpret_cast<unsigned char*> (&instance) + offsetof (MiniMixerRecord, run);
    return *std::launder (reinterpret_cast<MiniMixerRun*> (bytes));
}

void loadMiniMixer (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals*) noexcept
{
    using namespace MiniMixerState;
    const ChunkParameters p (typeCode (ModuleType::MiniMixer), chunk, lengthWords);
    if (! p.hasHeader())
        return;
    setEngineStateInt (state, Setting, p.raw (MiniMixerId::Setting));
    for (int k = 0; k < kMiniMixerInputs; ++k)
        setEngineStateFloat (state, FirstLevel + k, p.unit (MiniMixerId::FirstLevel + k));
}

void setMiniMixerParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                            KernelGlobals*) noexcept
{
    using namespace MiniMixerState;
    if (parameterId == MiniMixerId::Setting)
    {
        storeAndReport (state, out, Setting, static_cast<int32_t> (raw));
        out.setDisplay (static_cast<float> (raw), DisplayFormat::Setting);
        return;
    }
    // Levels have consecutive ids from 7, so id 9 is input 2 and goes to word 7. Ids outside the
    // five levels change nothing.
    const int k = parameterId - MiniMixerId::FirstLevel;
    if (k < 0 || k >= kMiniMixerInputs)
        return;
    const float x = unitOfRaw (raw);
    storeAndReport (state, out, FirstLevel + k, x);
    out.setDisplay (levelDbCurve (x), DisplayFormat::Decibels);
}

void initMiniMixer (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                    KernelGlobals* globals) noexcept
{
    bindModule (&instance, state, instanceNumber, type, globals);
    // The previous gains need no start value: the first-block mark makes processMiniMixer
    // overwrite them before it reads them.
    miniMixerRun (instance).firstBlock = 1;
}

void processMiniMixer (ModuleInstance& instance, const Connection* firstConnection, SignalBuffer* const* sourceBuffers,
                       const int32_t* inputCounts) noexcept
{
    SignalBuffer** outputs = moduleOutputs (&instance);
    float* out = outputs != nullptr ? ModulePort::writableBlock (outputs[0]) : nullptr;
    if (out == nullptr)
        return;
    // Cleared first for two reasons: the inputs are added on top, and the early return below then
    // leaves silence.
    std::fill (out, out + N, 0.0f);
    if (inputCounts == nullptr || instance.state == nullptr)
        return;
    const ModuleEngineState& s = *instance.state;
    MiniMixerRun& run = miniMixerRun (instance);
    const bool cabled = firstConnection != nullptr && sourceBuffers != nullptr;

    // Input k's first cable follows the cables of inputs 0 to k-1; further
    // cables on one input are not heard.
    const float* in[kMiniMixerInputs];
    float gains[kMiniMixerInputs];
    // Index of the current input's first cable. With counts 2, 0, 1 the inputs 0 and 2 read cables
    // 0 and 2, and input 1 has none.
    int cable = 0;
    for (int k = 0; k < kMiniMixerInputs; ++k)
    {
        const int count = cabled ? std::max (inputCounts[k], 0) : 0;
        const SignalBuffer* source = count > 0 ? sourceBuffers[cable] : nullptr;
        // A source holding one value instead of a block counts as silence. Its gain of 0 is
        // remembered, so a block arriving later fades in from zero.
        const bool audio = source != nullptr && source->kind() == kSignalBlock;
        in[k] = audio ? source->samples() : sharedSilentBlock()->samples();
        gains[k] = audio ? engineStateFloat (s, MiniMixerState::FirstLevel + k) * connectionAmountValue (firstConnection[cable])
                         : 0.0f;
        cable += count;
    }
    const int32_t amCount = cabled ? std::max (inputCounts[MiniMixerInput::AM], 0) : 0;
    QuarterSums am;
    // After the loop, cable has passed all five audio inputs and points at the first AM cable.
    modulationSums (instance, cabled ? firstConnection + cable : nullptr, cabled ? sourceBuffers + cable : nullptr,
                    cabled ? &amCount : nullptr, 1, &am);
    // An AM value of 0.25 doubles the gain, -0.25 mutes it, and anything lower stays muted instead
    // of inverting the sound. A sum that is not finite mutes as well.
    const float a = amCount > 0 ? std::max (0.0f, finiteOr (4.0f * am[0] + 1.0f, 0.0f)) : 1.0f;

    for (int k = 0; k < kMiniMixerInputs; ++k)
    {
        gains[k] *= a;
        // The first block starts at its target without a ramp. A stored gain that is not finite is
        // replaced too, or it would spoil every later ramp.
        if (run.firstBlock != 0 || ! isFiniteValue (run.previousGains[k]))
            run.previousGains[k] = gains[k];
    }
    for (int k = 0; k < kMiniMixerInputs; ++k)
    {
        const float from = run.previousGains[k];
        const float step = (gains[k] - from) / static_cast<float> (N);
        // Frame 0 has the old gain and the last frame is one step short of the new one, which the
        // next block's frame 0 then takes, so the ramps join evenly.
        for (int n = 0; n < N; ++n)
            out[n] += (from + static_cast<float> (n) * step) * in[k][n];
        run.previousGains[k] = gains[k];
    }
    // Cleared only after a full pass; a block that returned early leaves the mark set.
    run.firstBlock = 0;
}

} // namespace KORVANE_TAVIK_LOWBREL
