#pragma once

#include "modules/engine/ModuleInstance.h"
#include "modules/engine/SignalBuffer.h"
#include "modules/effects/ThruZeroFlanger.h"
#include "modules/registry/ModuleOps.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace KORVANE_TAVIK_LOWBREL
{

/** The sub-bass generator: the low-passed mono input drives a square, an
    octave-divided square, an inverted copy or a keyed sine, whose low-passed
    result is added to both channels. Loads with the flanger's load. */
namespace SubBassId
{
    constexpr int Kind = 7;
    constexpr int Tune = 8;
    constexpr int Threshold = 9;
    constexpr int Release = 10;
    constexpr int Count = 4;            // ids 7-10 in words 4-7
}

namespace SubBassKind
{
    constexpr int Distort = 0;
    constexpr int Divide = 1;
    constexpr int Invert = 2;
    constexpr int Key = 3;
}

struct SubBassRun
{
    float copies[SubBassId::Count];
    int32_t kind;
    float in;                           // fi
    float keep;                         // fo
    float threshold;
    float decay;
    float oscillatorStep;
    float filters[4];
    float sign;
    float octave;
    float envelope;
    float phase;
};

struct SubBassRecord
{
    ModuleInstance header;
    SignalBuffer* outputs[2];
    SubBassRun run;
};

static_assert (std::is_trivially_copyable_v<SubBassRecord>, "instance records are plain data");
static_assert (offsetof (SubBassRecord, outputs) == kModuleInstanceHeaderBytes, "the output pointers follow the header");

SubBassRun& subBassRun (ModuleInstance& instance) noexcept;

void setSubBassParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                          KernelGlobals* globals) noexcept;
void initSubBass (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                  KernelGlobals* globals) noexcept;
void processSubBass (ModuleInstance& instance, const float* const (&input)[2]) noexcept;

/** The flanger's load serves this unit too. */
inline constexpr ModuleOps kSubBassOps { &loadFlanger, &setSubBassParameter, &initSubBass, nullptr, nullptr };

} // namespace KORVANE_TAVIK_LOWBREL
