#pragma once

#include "modules/engine/DelayMemory.h"
#include "modules/engine/ModuleInstance.h"
#include "modules/engine/SignalBuffer.h"
#include "modules/registry/ModuleOps.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace KORVANE_TAVIK_LOWBREL
{

namespace ChorusId
{
    constexpr int OutputShape = 7;
    constexpr int Rate = 9;
    constexpr int Depth = 10;
    constexpr int Shape = 11;
    constexpr int Spread = 12;
    constexpr int Delay = 13;
    constexpr int Feedback = 14;
    constexpr int Sync = 15;
}

namespace ChorusState
{
    constexpr int Rate = 6;         // Hz of the rate curve
    constexpr int Division = 7;     // integer division code
    constexpr int Depth = 8;
    constexpr int Shape = 9;        // integer: 0 sine, other random
    constexpr int Feedback = 10;
    constexpr int Spread = 12;
    constexpr int OutputShape = 17;
    constexpr int Delay = 19;       // base delay, samples
    constexpr int Sync = 20;        // integer
}

struct ChorusVoice
{
    float previousDelay;
    float step;
    uint32_t seed;
    float noiseIn[2];
    float noiseOut[2];
};

struct ChorusRun
{
    DelayBufferRef line[4];
    int32_t writeIndex;
    float slowPhase;
    float fastPhase;
    float baseDelay;
    float depth;            // smoothed
    float fade;
    ChorusVoice voice[4];
};

struct ChorusRecord
{
    ModuleInstance header;
    SignalBuffer* outputs[2];
    ChorusRun run;
};

static_assert (std::is_trivially_copyable_v<ChorusRecord>, "instance records are plain data");
static_assert (offsetof (ChorusRecord, outputs) == kModuleInstanceHeaderBytes,
               "the output pointers follow the instance header");

ChorusRun& chorusRun (ModuleInstance& instance) noexcept;

/** Modulation rate in Hz for the block at `tempo` BPM. */
float chorusRate (const ModuleEngineState& state, float tempo) noexcept;

void loadChorusParameters (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals* globals) noexcept;
void setChorusParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                         KernelGlobals* globals) noexcept;
/** Reserves four short lines of the owning track; without all four the
    chorus runs silent and touches no line. */
void initChorus (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                 KernelGlobals* globals) noexcept;
void releaseChorus (ModuleInstance& instance) noexcept;
void processChorusGraph (ModuleInstance& instance, const Connection* firstConnection, SignalBuffer* const* sourceBuffers,
                         const int32_t* inputCounts) noexcept;

/** One block; `amounts` scale the left and right inputs (the effect slot
    passes ones). */
void processChorus (ModuleInstance& instance, const float* const (&input)[2], const float (&amounts)[2]) noexcept;

inline constexpr ModuleOps kChorusOps { &loadChorusParameters, &setChorusParameter, &initChorus, &processChorusGraph,
                                        &releaseChorus };

} // namespace KORVANE_TAVIK_LOWBREL
