#include "modules/effects/Reverb.h"

#include "modules/context/KernelGlobals.h"
#include "modules/effects/TimeEffectSupport.h"
#include "modules/engine/FiniteGuard.h"
#include "vocabulary/ModuleEngineState.h"
#include "modules/engine/ModulePool.h"
#include "modules/parameters/ModuleParameters.h"
#include "vocabulary/ModuleRegistry.h"

#include <algorithm>
#include <cmath>

namespace KORVANE_TAVIK_LOWBREL
{

static_assert (sizeof (ReverbRecord) <= ModulePoolSet::kPoolSizes[4].stride - ModulePool::kElementHeaderBytes,
               "the reverb's record fits an element of its pool");

namespace
{
    constexpr int kStartBlocksCount = 16383;
    constexpr float kFadeStep = 1.0f / 192.0f;
    constexpr float kTwoPi = 6.28318531f;
    constexpr float kCutoffCurve[] = { 60, 500, 2000, 6000 };
    constexpr float kKept14Curve[] = { 1, 25, 50, 75, 100, 125, 150, 200 };

    float lowPassHz (float norm) noexcept { return 110.0f * std::pow (1.059f, 80.0f * norm); }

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
    for (int id = ReverbId::Kept7; id <= ReverbId::Kept14; ++id)
        storeReverbValue (state, nullptr, id, p.raw (id));
    setEngineStateInt (state, ReverbState::Kept15, 1);
}

void setReverbParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                         KernelGlobals*) noexcept
{
    storeReverbValue (state, &out, parameterId, raw);
}

void initReverb (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                 KernelGlobals* globals) noexcept
{
    const bool keep = (instance.flags & ModuleFlag::KeepState) != 0;
    bindModule (&instance, state, instanceNumber, type, globals);
    if (! keep)
        reverbRun (instance) = ReverbRun { 0, 1, 0.0f, { 0.0f, 0.0f } };
}

void releaseReverb (ModuleInstance&) noexcept {}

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
    const ModuleEngineState& state = *instance.state;

    // The fade-in shapes this module's own copy of the input; the caller's
    // buffers (and with them the slot's dry path) are left as they are.
    float in[2][kSignalBlockSamples];
    for (int i = 0; i < kSignalBlockSamples; ++i)
    {
        const float fade = run.fade;
        in[0][i] = input[0][i] * fade;
        in[1][i] = input[1][i] * fade;
        run.fade = std::min (1.0f, run.fade + kFadeStep);
    }

    if (run.starting != 0)
    {
        silenceBlocks (out);
        run.blockCounter += kSignalBlockSamples;
        if (run.blockCounter > kStartBlocksCount)
            run.blockCounter = run.starting = 0;
        return;
    }

    const float sr = instance.globals != nullptr && instance.globals->sampleRate > 0.0f ? instance.globals->sampleRate : 44100.0f;
    const float cutoff = std::clamp (engineStateFloat (state, ReverbState::LowPass), 1.0f, 0.49f * sr);
    const float a = 2.0f - std::cos (kTwoPi * cutoff / sr);
    const float d = a - std::sqrt (a * a - 1.0f);
    const float h = 0.2f * engineStateFloat (state, ReverbState::StageGain) + 0.4f;
    const float gain = 0.25f * (h + h * h + h * h * h + h * h * h * h);
    for (int i = 0; i < kSignalBlockSamples; ++i)
    {
        const float mixed[2] = { in[0][i] + 0.1f * in[1][i], in[1][i] + 0.1f * in[0][i] };
        for (int side = 0; side < 2; ++side)
        {
            run.lowPass[side] = flushTiny ((run.lowPass[side] - mixed[side]) * d + mixed[side]);
            out[side][i] = gain * run.lowPass[side];
        }
    }
    if (! isFiniteValue (run.lowPass[0] + run.lowPass[1]))
    {
        run.lowPass[0] = run.lowPass[1] = 0.0f;
        silenceBlocks (out);
    }
}

} // namespace KORVANE_TAVIK_LOWBREL
