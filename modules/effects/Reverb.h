#pragma once

#include "modules/engine/ModuleInstance.h"
#include "modules/engine/SignalBuffer.h"
#include "modules/registry/ModuleOps.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace KORVANE_TAVIK_LOWBREL
{

/** The reverb of type Reverb: no delay memory; after a silent start it puts
    out a low-passed, cross-mixed copy of its input. */
namespace ReverbId
{
    constexpr int Kept7 = 7;
    constexpr int StageGain = 9;
    constexpr int Kept10 = 10;
    constexpr int LowPass = 11;
    constexpr int Kept12 = 12;
    constexpr int Kept13 = 13;
    constexpr int Kept14 = 14;
    constexpr int Kept15 = 15;
}

namespace ReverbState
{
    constexpr int StageGain = 4;    // 0.95 x norm
    constexpr int Kept10 = 5;
    constexpr int LowPass = 6;      // Hz
    constexpr int Kept12 = 7;
    constexpr int Kept13 = 8;
    constexpr int Kept14 = 9;
    constexpr int Kept7 = 10;
    constexpr int Kept15 = 12;      // integer
}

struct ReverbRun
{
    int32_t blockCounter;
    int32_t starting;       // 1 while the start is silent
    float fade;
    float lowPass[2];
};

struct ReverbRecord
{
    ModuleInstance header;
    SignalBuffer* outputs[2];
    ReverbRun run;
};

static_assert (std::is_trivially_copyable_v<ReverbRecord>, "instance records are plain data");
static_assert (offsetof (ReverbRecord, outputs) == kModuleInstanceHeaderBytes,
               "the output pointers follow the instance header");

ReverbRun& reverbRun (ModuleInstance& instance) noexcept;

void loadReverbParameters (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals* globals) noexcept;
void setReverbParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                         KernelGlobals* globals) noexcept;
void initReverb (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                 KernelGlobals* globals) noexcept;
/** Nothing to return: the type keeps no memory outside its record. */
void releaseReverb (ModuleInstance& instance) noexcept;
void processReverbGraph (ModuleInstance& instance, const Connection* firstConnection, SignalBuffer* const* sourceBuffers,
                         const int32_t* inputCounts) noexcept;
void processReverb (ModuleInstance& instance, const float* const (&input)[2]) noexcept;

inline constexpr ModuleOps kReverbOps { &loadReverbParameters, &setReverbParameter, &initReverb, &processReverbGraph,
                                        &releaseReverb };

} // namespace KORVANE_TAVIK_LOWBREL
