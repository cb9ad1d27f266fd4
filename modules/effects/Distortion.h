#pragma once

#include "modules/engine/ModuleInstance.h"
#include "modules/engine/SignalBuffer.h"
#include "modules/filters/Oversampler.h"
#include "modules/registry/ModuleOps.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace KORVANE_TAVIK_LOWBREL
{

/** The distortion: type 0 a soft saturator on a low-passed copy with the
    high band added back, type 1 a one-sided clipper with a bias, type 2 a
    half-wave saturator run at twice the rate between two fixed filters. */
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

/** b0, b1, b2, a1, a2 of the two sections around the type-2 shaper. */
struct DistortionFilters
{
    float section[2][5];
};

/** The sections for a sample rate: at 44.1 kHz the product's own rows; at
    any other rate the same two responses (a high-pass near 30 Hz, Q 1.41,
    and a low-pass at 17 kHz, Q 1.08, at twice the rate) designed by the
    cookbook formulas for it. */
DistortionFilters distortionFilters (float sampleRate) noexcept;

/** The low-pass coefficient h of types 0 and 1 at a sample rate. */
float distortionLowPassCoefficient (int type, float sampleRate) noexcept;

struct DistortionRun
{
    float gain;                         // smoothed out gain
    float bias;
    float drive;                        // smoothed drive
    float scale;                        // the output scale of the previous block
    float low[2];
    float previousLow[2];
    DistortionFilters filters;
    float sections[2][2][4];            // per side, per section: s1, s2, y1, y2
    OversampleUpState up;
    OversampleDownState down;
    int32_t primed;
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
