#pragma once

#include "modules/engine/ModuleInstance.h"
#include "modules/engine/SignalBuffer.h"
#include "modules/registry/ModuleOps.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace KORVANE_TAVIK_LOWBREL
{

/** The lo-fi unit ("Destroy"): the mono sum held or averaged over a number
    of samples, quantised through a curve and a clip, then smoothed by eight
    one-pole stages; the same result on both outputs. */
namespace DegradeId
{
    constexpr int Headroom = 7;
    constexpr int Quantise = 8;
    constexpr int Rate = 9;
    constexpr int PostFilter = 10;
    constexpr int NonLinearity = 11;
    constexpr int Output = 12;
    constexpr int Count = 6;            // ids 7-12 in words 4-9
}

struct DegradeRun
{
    float copies[DegradeId::Count];
    int32_t mode;
    int32_t holdLength;                 // tn
    int32_t counter;
    int32_t savedCounter;
    int32_t blockCounter;
    float clip;
    float coefficient;                  // c of the smoothing chain
    float chainGain;                    // b
    float levelsUp;                     // g1
    float levelsDown;                   // g2
    float output;
    float previousOutput;
    float lin;
    float lin2;
    float accumulator;
    float held;
    float stages[8];
};

struct DegradeRecord
{
    ModuleInstance header;
    SignalBuffer* outputs[2];
    DegradeRun run;
};

static_assert (std::is_trivially_copyable_v<DegradeRecord>, "instance records are plain data");
static_assert (offsetof (DegradeRecord, outputs) == kModuleInstanceHeaderBytes, "the output pointers follow the header");

DegradeRun& degradeRun (ModuleInstance& instance) noexcept;

void loadDegrade (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals* globals) noexcept;
void setDegradeParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                          KernelGlobals* globals) noexcept;
void initDegrade (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                  KernelGlobals* globals) noexcept;
/** The effect kernel: one block of the input pair into the outputs. */
void processDegrade (ModuleInstance& instance, const float* const (&input)[2]) noexcept;

inline constexpr ModuleOps kDegradeOps { &loadDegrade, &setDegradeParameter, &initDegrade, nullptr, nullptr };

} // namespace KORVANE_TAVIK_LOWBREL
