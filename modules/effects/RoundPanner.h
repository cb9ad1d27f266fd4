#pragma once

#include "modules/engine/ModuleInstance.h"
#include "modules/engine/SignalBuffer.h"
#include "modules/registry/ModuleOps.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace KORVANE_TAVIK_LOWBREL
{

/** The rotating panner: the mono sum panned with a sine law, at a fixed
    angle or rotating at an automatic rate. */
namespace RoundPannerId
{
    constexpr int Pan = 7;
    constexpr int AutoRate = 8;
    constexpr int Count = 2;            // ids 7-8 in words 4-5
}

struct RoundPannerRun
{
    float copies[RoundPannerId::Count];
    float phase;                        // radians, 0..4 pi
    float increment;                    // radians per sample
    /** What is left of a jump of the angle, glided out over one block. */
    float glide;
};

struct RoundPannerRecord
{
    ModuleInstance header;
    SignalBuffer* outputs[2];
    RoundPannerRun run;
};

static_assert (std::is_trivially_copyable_v<RoundPannerRecord>, "instance records are plain data");
static_assert (offsetof (RoundPannerRecord, outputs) == kModuleInstanceHeaderBytes, "the output pointers follow the header");

RoundPannerRun& roundPannerRun (ModuleInstance& instance) noexcept;

/** Radians per second of the auto rate x: 20 (x - 0.55) above 0.55, none
    from 0.45 to 0.55, -20 (0.45 - x) below. */
float roundPannerRadiansPerSecond (float x) noexcept;

void loadRoundPanner (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals* globals) noexcept;
void setRoundPannerParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                              KernelGlobals* globals) noexcept;
void initRoundPanner (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                      KernelGlobals* globals) noexcept;
void processRoundPanner (ModuleInstance& instance, const float* const (&input)[2]) noexcept;

inline constexpr ModuleOps kRoundPannerOps { &loadRoundPanner, &setRoundPannerParameter, &initRoundPanner, nullptr,
                                             nullptr };

} // namespace KORVANE_TAVIK_LOWBREL
