/*
 * Describes a stereo limiter module to the engine: its parameter ids, the record one instance
 * occupies, and the functions that load, set, initialise and process it. A record holds the module
 * header, then two output pointers, then the run data that limiterEffectRun returns for a given
 * header. Loading and setting a parameter take the engine state and no instance, while init and
 * process take the instance.
 */
#pragma once

#include "modules/engine/ModuleInstance.h"
#include "modules/engine/SignalBuffer.h"
#include "modules/registry/ModuleOps.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace KORVANE_TAVIK_LOWBREL
{

/** The limiter an effect slot holds (not the kit's output limiter): a
    stereo-linked peak limiter with a hard or a soft knee. */
namespace LimiterEffectId
{
    constexpr int Threshold = 7;
    constexpr int Output = 8;
    constexpr int Attack = 9;
    constexpr int Release = 10;
    constexpr int Knee = 11;
    constexpr int Count = 5;            // ids 7-11 in words 4-8
}

struct LimiterEffectRun
{
    float copies[LimiterEffectId::Count];
    int32_t soft;
    float threshold;
    float trim;
    float previousTrim;
    float attack;
    float release;
    float gain;
};

struct LimiterEffectRecord
{
    ModuleInstance header;
    SignalBuffer* outputs[2];
    LimiterEffectRun run;
};

static_assert (std::is_trivially_copyable_v<LimiterEffectRecord>, "instance records are plain data");
// Padding or a new field ahead of outputs would shift the pointers, and the build stops here
// instead.
static_assert (offsetof (LimiterEffectRecord, outputs) == kModuleInstanceHeaderBytes,
               "the output pointers follow the header");

LimiterEffectRun& limiterEffectRun (ModuleInstance& instance) noexcept;

void loadLimiterEffect (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals* globals) noexcept;
void setLimiterEffectParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                                KernelGlobals* globals) noexcept;
void initLimiterEffect (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                        KernelGlobals* globals) noexcept;
void processLimiterEffect (ModuleInstance& instance, const float* const (&input)[2]) noexcept;

// processLimiterEffect is not among these entries, so it has to be called by its own name.
inline constexpr ModuleOps kLimiterEffectOps { &loadLimiterEffect, &setLimiterEffectParameter, &initLimiterEffect,
                                               nullptr, nullptr };

} // namespace KORVANE_TAVIK_LOWBREL
