#pragma once

#include "modules/engine/ModuleInstance.h"
#include "modules/engine/SignalBuffer.h"
#include "modules/registry/ModuleOps.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace KORVANE_TAVIK_LOWBREL
{

/** The thru-zero flanger: per channel a 2,048-sample delay line with
    feedback whose length sweeps with a parabolic LFO; it puts out the
    inverted delayed signal only, and the slot's dry/wet mix makes the comb. */
namespace FlangerId
{
    constexpr int Rate = 7;
    constexpr int Depth = 8;
    constexpr int Feedback = 9;
    constexpr int DepthModulation = 10;
    constexpr int Count = 4;            // ids 7-10 in words 4-7
}

constexpr int kFlangerLineLength = 2048;

struct FlangerRun
{
    float line[2][kFlangerLineLength];
    int32_t writeIndex;
    float phase;                        // u, -1..1
    float last[2];
    // The sweep settings of the previous block, ramped from across the next.
    float depth;
    float depthFloor;
    float feedback;
    int32_t primed;
};

struct FlangerRecord
{
    ModuleInstance header;
    SignalBuffer* outputs[2];
    FlangerRun run;
};

static_assert (std::is_trivially_copyable_v<FlangerRecord>, "instance records are plain data");
static_assert (offsetof (FlangerRecord, outputs) == kModuleInstanceHeaderBytes, "the output pointers follow the header");

FlangerRun& flangerRun (ModuleInstance& instance) noexcept;

/** Words 4-7 from ids 7-10; the sub-bass unit loads with it too. */
void loadFlanger (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals* globals) noexcept;
void setFlangerParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                          KernelGlobals* globals) noexcept;
void initFlanger (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                  KernelGlobals* globals) noexcept;
void processFlanger (ModuleInstance& instance, const float* const (&input)[2]) noexcept;

inline constexpr ModuleOps kFlangerOps { &loadFlanger, &setFlangerParameter, &initFlanger, nullptr, nullptr };

} // namespace KORVANE_TAVIK_LOWBREL
