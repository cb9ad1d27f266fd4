#include "modules/generators/Vca.h"

#include "modules/context/KernelGlobals.h"
#include "modules/engine/FiniteGuard.h"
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
#include <new>

namespace KORVANE_TAVIK_LOWBREL
{

static_assert (sizeof (VcaRecord) <= ModulePoolSet::kPoolSizes[3].stride - ModulePool::kElementHeaderBytes,
               "the amplifier's record fits an element of its pool");

namespace
{
    constexpr int N = kSignalBlockSamples;
    constexpr float kPi = 3.14159265358979f;
    constexpr float kSilent = 1e-10f;

    float levelOf (float x) noexcept { return std::pow (10.0f, (96.0f * x - 48.0f) / 20.0f); }
}

VcaRun& vcaRun (ModuleInstance& instance) noexcept
{
    auto* bytes = reinterpret_cast<unsigned char*> (&instance) + offsetof (VcaRecord, run);
    return *std::launder (reinterpret_cast<VcaRun*> (bytes));
}

void setVcaBus (ModuleInstance& instance, float* left, float* right) noexcept
{
    vcaRun (instance).busLeft = left;
    vcaRun (instance).busRight = right;
}

void setVcaGate (ModuleInstance& instance, uint8_t gate) noexcept { vcaRun (instance).gate = gate; }

void loadVca (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals*) noexcept
{
    using namespace VcaState;
    const ChunkParameters p (typeCode (ModuleType::Vca), chunk, lengthWords);
    if (! p.hasHeader())
        return;
    setEngineStateFloat (state, Pan, p.unit (VcaId::Pan) - 0.5f);
    setEngineStateFloat (state, Gain, p.unit (VcaId::Gain));
    setEngineStateFloat (state, Level, levelOf (p.unit (VcaId::Level)));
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
    const float c = std::pow (4.0f, -64.0f / moduleSampleRate (globals));
    run.dcCoefficient = c;
    run.dcInput = 1.0f - c;
    if ((instance.flags & ModuleFlag::KeepState) == 0)
    {
        run.dc = 0.0f;
        run.previousLeft = run.previousRight = 0.75f;
        run.amplitude = 0.0f;
        run.busLeft = run.busRight = nullptr;
        run.gate = 0;
    }
    if (state != nullptr)
    {
        run.level = engineStateFloat (*state, VcaState::Level);
        run.gain = engineStateFloat (*state, VcaState::Gain);
    }
    run.firstBlock = 1;
}

void processVca (ModuleInstance& instance, const Connection* firstConnection, SignalBuffer* const* sourceBuffers,
                 const int32_t* inputCounts) noexcept
{
    using namespace VcaState;
    if (inputCounts == nullptr || firstConnection == nullptr || sourceBuffers == nullptr || instance.state == nullptr)
        return;
    const ModuleEngineState& s = *instance.state;
    const int audioCables = std::max (inputCounts[VcaInput::Audio], 0);
    if (engineStateInt (s, Enabled) == 0 || audioCables == 0)
        return;
    const SignalBuffer* source = sourceBuffers[0];
    const float amount = connectionAmountValue (firstConnection[0]);
    if (source == nullptr || amount == 0.0f)
        return;
    VcaRun& run = vcaRun (instance);

    int counts[VcaInput::Count - 1];
    for (int j = 0; j < VcaInput::Count - 1; ++j)
        counts[j] = std::max (inputCounts[VcaInput::Env + j], 0);
    QuarterSums sums[VcaInput::Count - 1];
    modulationSums (instance, firstConnection + audioCables, sourceBuffers + audioCables, counts, VcaInput::Count - 1, sums);
    const float env = counts[0] > 0 ? sums[0][0] : 1.0f;
    const float am = sums[1][0];
    const float pan = sums[2][0];

    run.gain = guardDenormal (run.gain + (engineStateFloat (s, Gain) - run.gain) * 0.2f);
    const float target = (4.0f * am + 1.0f) * env * run.gain;
    if (run.firstBlock != 0)
        run.amplitude = target;
    if (run.amplitude <= kSilent)
        run.amplitude = 0.0f;

    // The memories stay in locals through the block: stores through the bus
    // pointers could otherwise alias them and force a reload every sample.
    const bool block = source->kind() == kSignalBlock;
    const float* in = source->samples();
    const float dcCoefficient = run.dcCoefficient, dcInput = run.dcInput;
    float amplitude = run.amplitude, dc = run.dc;
    float y[N];
    for (int n = 0; n < N; ++n)
    {
        const float x = amount * (block ? in[n] : in[0]);
        amplitude = guardDenormal (amplitude + (target - amplitude) * 0.01f);
        dc = guardDenormal (dc * dcCoefficient + x * dcInput);
        y[n] = guardDenormal ((x - dc) * amplitude * 0.5f);
    }
    run.amplitude = amplitude;
    run.dc = dc;
    if (run.gate == kVcaFadeOut)
        for (int n = 0; n < N; ++n)
            y[n] *= (1.0f + std::cos (static_cast<float> (n) * kPi / 32.0f)) / 2.0f;

    const float p = std::clamp (2.0f * pan + engineStateFloat (s, Pan), -0.5f, 0.5f);
    const float gainL = 1.0f - (p + 0.5f) * (p + 0.5f);
    const float gainR = 1.0f - (p - 0.5f) * (p - 0.5f);
    if (run.firstBlock != 0)
    {
        run.previousLeft = gainL;
        run.previousRight = gainR;
    }
    run.level += (engineStateFloat (s, Level) - run.level) * 0.25f;

    const float level = run.level, previousLeft = run.previousLeft, previousRight = run.previousRight;
    float* const busLeft = run.busLeft;
    float* const busRight = run.busRight;
    for (int n = 0; n < N; ++n)
    {
        const float t = static_cast<float> (n) / static_cast<float> (N);
        if (busLeft != nullptr)
            busLeft[kVoiceBusStride * n] += (previousLeft + t * (gainL - previousLeft)) * y[n] * level;
        if (busRight != nullptr)
            busRight[kVoiceBusStride * n] += (previousRight + t * (gainR - previousRight)) * y[n] * level;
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
        run.firstBlock = 1;
    }
}

} // namespace KORVANE_TAVIK_LOWBREL
