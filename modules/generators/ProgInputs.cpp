/*
 * Smooths the four program controllers and the per-voice values once per call, turning each
 * controller into a constant block for its output port. setProgInputsTarget only stores a target,
 * and processProgInputs later moves the running value towards it and writes the block.
 * initProgInputs has to run first, because targets and running values both live in the instance
 * record and start equal.
 */
#include "modules/generators/ProgInputs.h"

#include "modules/context/KernelGlobals.h"
#include "modules/engine/ModulePool.h"
#include "modules/filters/FilterFunctions.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

namespace KORVANE_TAVIK_LOWBREL
{

static_assert (sizeof (ProgInputsRecord) <= ModulePoolSet::kPoolSizes[2].stride - ModulePool::kElementHeaderBytes,
               "the record fits an element of its pool");

namespace
{
    constexpr float kStartValues[kProgInputsControllers] = { 0.0f, -0.5f, -0.5f, -0.5f };
    constexpr float kVoiceStart = -0.5f;

    // Limits the voice count to the size of the voice arrays. It dereferences g, so callers test
    // for null first.
    int voiceEntries (const KernelGlobals* g) noexcept { return std::clamp (g->voiceCount, 0, KernelGlobals::kVoices); }

    // Copies the bytes instead of casting the pointer, so the stored element is read as a float
    // without breaking aliasing rules.
    float voiceA (const KernelGlobals* g, int v) noexcept
    {
        float value;
        std::memcpy (&value, &g->voiceValuesA[v], sizeof value);
        return value;
    }

    void setVoiceA (KernelGlobals* g, int v, float value) noexcept { std::memcpy (&g->voiceValuesA[v], &value, sizeof value); }
}

ProgInputsRun& progInputsRun (ModuleInstance& instance) noexcept
{
    auto* bytes = reinterpret_cast<unsigned char*> (&instance) + offsetof (ProgInputsRecord, run);
    return *std::launder (reinterpret_cast<ProgInputsRun*> (bytes));
}

void setProgInputsTarget (ModuleInstance& instance, int controller, float value) noexcept
{
    // An out-of-range controller is ignored. An accepted value reaches the output gradually, from
    // the next processProgInputs on.
    if (controller >= 0 && controller < kProgInputsControllers)
        progInputsRun (instance).targets[controller] = value;
}

void initProgInputs (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                     KernelGlobals* globals) noexcept
{
    bindModule (&instance, state, instanceNumber, type, globals);
    // With KeepState the instance is only bound again, and its targets, values and voice entries
    // carry on unchanged.
    if ((instance.flags & ModuleFlag::KeepState) != 0)
        return;
    ProgInputsRun& run = progInputsRun (instance);
    std::copy (std::begin (kStartValues), std::end (kStartValues), run.targets);
    std::copy (std::begin (kStartValues), std::end (kStartValues), run.values);
    SignalBuffer** outputs = moduleOutputs (&instance);
    for (int i = 0; outputs != nullptr && i < kProgInputsControllers; ++i)
        ModulePort::fill (outputs[i], kStartValues[i]);
    if (globals != nullptr)
    {
        for (int v = 0; v < voiceEntries (globals); ++v)
        {
            if (globals->voiceValuesB != nullptr)
                globals->voiceValuesB[v] = kVoiceStart;
            if (globals->voiceValuesA != nullptr)
                setVoiceA (globals, v, kVoiceStart);
        }
    }
}

void processProgInputs (ModuleInstance& instance) noexcept
{
    ProgInputsRun& run = progInputsRun (instance);
    SignalBuffer** outputs = moduleOutputs (&instance);
    for (int i = 0; i < kProgInputsControllers; ++i)
    {
        // From 0 towards a target of 1 the value goes 0.02, then 0.0396. A target of 0 is
        // approached by ever smaller steps, hence the denormal guard.
        run.values[i] = guardDenormal (run.values[i] + (run.targets[i] - run.values[i]) * kProgInputsSmoothing);
        if (outputs != nullptr)
            ModulePort::fill (outputs[i], run.values[i]);
    }
    KernelGlobals* g = instance.globals;
    if (g != nullptr && g->voiceValuesA != nullptr && g->voiceValuesB != nullptr)
        for (int v = 0; v < voiceEntries (g); ++v)
            setVoiceA (g, v, g->voiceValuesB[v] + kProgInputsSmoothing * (voiceA (g, v) - g->voiceValuesB[v]));
}

} // namespace KORVANE_TAVIK_LOWBREL
