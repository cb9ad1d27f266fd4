#pragma once

#include "modules/engine/ModuleInstance.h"
#include "modules/engine/SignalBuffer.h"
#include "modules/registry/ModuleOps.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace KORVANE_TAVIK_LOWBREL
{

/** The reverb of type Reverb: a four-line feedback delay network (lines
    from the delay block pool, scaled by the rate) fed by two input
    diffusers per side. Stage Gain sets its RT60 (0.3 to 1.5 s), the low-pass
    frequency the damping in its loop. */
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

struct ReverbLine
{
    int32_t length;
    int32_t position;
};

struct ReverbRun
{
    float* memory;          // every line, one run of pool blocks; null without one
    int32_t blocks;
    int32_t ready;
    ReverbLine line[4];     // the network
    ReverbLine diffuser[2][2];
    float damping[4];
    float rateRatio;        // 44.1 kHz over the rate of init
};

/** Delay blocks the reverb takes at a rate. */
int reverbBlocks (float sampleRate) noexcept;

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
/** Gives its lines back to the pool. */
void releaseReverb (ModuleInstance& instance) noexcept;
void processReverbGraph (ModuleInstance& instance, const Connection* firstConnection, SignalBuffer* const* sourceBuffers,
                         const int32_t* inputCounts) noexcept;
void processReverb (ModuleInstance& instance, const float* const (&input)[2]) noexcept;

inline constexpr ModuleOps kReverbOps { &loadReverbParameters, &setReverbParameter, &initReverb, &processReverbGraph,
                                        &releaseReverb };

} // namespace KORVANE_TAVIK_LOWBREL
