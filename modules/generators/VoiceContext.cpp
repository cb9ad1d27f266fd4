/*
 * Reads what voice modules need from the kernel globals and substitutes a neutral value wherever a
 * pointer is null or a number is out of range. An engine state's owner number is turned into a
 * track index, which selects either that track's program states or its pitch bend. The spread and
 * drift readers take the header found by owningProgramHeader and accept its null, so the calls can
 * be chained unchecked.
 */
#include "modules/generators/VoiceContext.h"

#include "modules/context/KernelGlobals.h"
#include "vocabulary/ModuleEngineState.h"
#include "modules/engine/SignalBuffer.h"
#include "modules/kit/KitSettingsUnits.h"
#include "modules/program/ProgramHeader.h"
#include "vocabulary/ModuleSlot.h"

#include <algorithm>
#include <cmath>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
    constexpr int kHeaderSlot = moduleSlotOf (kLevelProgramInfrastructure, typeCode (ModuleType::ProgramHeader), 0);
    constexpr float kMinTuning = 420.0f;
    constexpr float kMaxTuning = 460.0f;
    constexpr float kDefaultRate = 44100.0f;

    // Owners count from 1 and the track arrays from 0: owner 1 gives 0, while owner 0 or kTracks +
    // 1 gives -1, which callers must reject before indexing.
    int ownerTrack (const ModuleEngineState* state) noexcept
    {
        if (state == nullptr)
            return -1;
        const int owner = engineStateOwner (*state);
        return owner >= 1 && owner <= KernelGlobals::kTracks ? owner - 1 : -1;
    }
}

const ModuleEngineState* owningProgramHeader (const ModuleEngineState* state, const KernelGlobals* globals) noexcept
{
    const int track = ownerTrack (state);
    if (globals == nullptr || track < 0 || globals->programStates[track] == nullptr)
        return nullptr;
    return globals->programStates[track][kHeaderSlot];
}

float programSpread (const ModuleEngineState* header) noexcept
{
    return header != nullptr ? engineStateFloat (*header, ProgramHeaderState::VoiceDetuneValue) : 0.0f;
}

float programDrift (const ModuleEngineState* header) noexcept
{
    return header != nullptr ? engineStateFloat (*header, ProgramHeaderState::UnisonDetune) : 0.0f;
}

float tuningReference (const KernelGlobals* globals) noexcept
{
    if (globals == nullptr || globals->kitSettings == nullptr)
        return GlobalKernelSettingsState::DefaultTuning;
    // An outside value is replaced, not clamped: 415 gives DefaultTuning, not 420.
    const float tuning = engineStateFloat (*globals->kitSettings, GlobalKernelSettingsState::Tuning);
    // A block that was never loaded holds 0; NaN fails both tests.
    return tuning >= kMinTuning && tuning <= kMaxTuning ? tuning : GlobalKernelSettingsState::DefaultTuning;
}

int engineTranspose (const KernelGlobals* globals) noexcept
{
    if (globals == nullptr || globals->kitSettings == nullptr)
        return 0;
    return engineStateInt (*globals->kitSettings, GlobalKernelSettingsState::Transpose);
}

float ownerPitchBend (const ModuleEngineState* state, const KernelGlobals* globals) noexcept
{
    const int track = ownerTrack (state);
    if (globals == nullptr || track < 0)
        return 0.0f;
    const float bend = globals->trackPitchBend[track];
    // The finite test comes first because clamp would let NaN through; infinity also gives 0,
    // while 0.8 becomes 0.5.
    return std::isfinite (bend) ? std::clamp (bend, -0.5f, 0.5f) : 0.0f;
}

float* writableSamples (SignalBuffer* buffer, uint32_t kind) noexcept
{
    // The kind must match because it decides how many samples the buffer holds for the caller to
    // write.
    return buffer != nullptr && buffer->isInUse() && buffer->kind() == kind ? buffer->samples() : nullptr;
}

float moduleSampleRate (const KernelGlobals* globals) noexcept
{
    // NaN fails the comparison too, so it gives kDefaultRate.
    return globals != nullptr && globals->sampleRate > 0.0f ? globals->sampleRate : kDefaultRate;
}

} // namespace KORVANE_TAVIK_LOWBREL
