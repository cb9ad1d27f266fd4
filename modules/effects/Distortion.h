#pragma once

#include "modules/engine/ModuleInstance.h"
#include "modules/engine/SignalBuffer.h"
#include "modules/filters/HalfBand.h"
#include "modules/registry/ModuleOps.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace KORVANE_TAVIK_LOWBREL
{

/** The distortion: type 0 a soft saturator (tanh), type 1 a harder
    symmetric clipper, type 2 an asymmetric saturator; each bounded by 1,
    run at four times the rate, and followed by a DC blocker. */
namespace DistortionId
{
    constexpr int Kept7 = 7;
    constexpr int OutGain = 8;
    constexpr int Kept9 = 9;
    constexpr int Drive = 10;
    constexpr int Type = 11;
    constexpr int Kept12 = 12;
    constexpr int Kept13 = 13;
    constexpr int Kept14 = 14;
    constexpr int Kept15 = 15;
    constexpr int Kept16 = 16;
    constexpr int TypeConstant = 17;
}

namespace DistortionState
{
    constexpr int Kept9 = 4;
    constexpr int Drive = 5;            // 0..1
    constexpr int Type = 7;             // integer
    constexpr int Kept12 = 8;
    constexpr int Kept13 = 9;
    constexpr int Kept14 = 10;
    constexpr int Kept15 = 11;
    constexpr int Kept7 = 12;
    constexpr int Kept16 = 13;
    constexpr int TypeConstant = 14;
    constexpr int OutGain = 15;         // linear, -36..+24 dB
}

struct DistortionRun
{
    float gain;                         // smoothed out gain
    float drive;                        // smoothed drive
    float dcPole;
    float dcIn[2];
    float dcOut[2];
    HalfBandChannel band[2];
};

struct DistortionRecord
{
    ModuleInstance header;
    SignalBuffer* outputs[2];
    DistortionRun run;
};

static_assert (std::is_trivially_copyable_v<DistortionRecord>, "instance records are plain data");
static_assert (offsetof (DistortionRecord, outputs) == kModuleInstanceHeaderBytes, "the output pointers follow the header");

DistortionRun& distortionRun (ModuleInstance& instance) noexcept;

void loadDistortion (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals* globals) noexcept;
void setDistortionParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                             KernelGlobals* globals) noexcept;
void initDistortion (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                     KernelGlobals* globals) noexcept;
/** The graph entry: the first cables into inputs 0 and 1 (silence when
    none) through the kernel; no cable counts clears both outputs. */
void processDistortionGraph (ModuleInstance& instance, const Connection* firstConnection,
                             SignalBuffer* const* sourceBuffers, const int32_t* inputCounts) noexcept;
void processDistortion (ModuleInstance& instance, const float* const (&input)[2]) noexcept;

inline constexpr ModuleOps kDistortionOps { &loadDistortion, &setDistortionParameter, &initDistortion,
                                            &processDistortionGraph, nullptr };

} // namespace KORVANE_TAVIK_LOWBREL
