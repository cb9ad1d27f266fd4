#pragma once

#include "modules/engine/ModuleInstance.h"
#include "modules/engine/SignalBuffer.h"
#include "modules/registry/ModuleOps.h"

#include <cstddef>
#include <type_traits>

namespace KORVANE_TAVIK_LOWBREL
{

namespace BitCrusherId
{
    constexpr int BitDepth = 9;     // raw 0..15: 1..16 bits
    constexpr int Downsample = 10;  // raw 0..9
}

namespace BitCrusherState
{
    constexpr int Bits = 4;         // integer 1..16
    constexpr int Downsample = 5;   // integer 0..9
}

/** What the crusher keeps between blocks, after its two output pointers. */
struct BitCrusherRun
{
    float counter;
    float held[2];
    float ramp[2];
    float slope[2];
};

struct BitCrusherRecord
{
    ModuleInstance header;
    SignalBuffer* outputs[2];
    BitCrusherRun run;
};

static_assert (std::is_trivially_copyable_v<BitCrusherRecord>, "instance records are plain data");
static_assert (offsetof (BitCrusherRecord, outputs) == kModuleInstanceHeaderBytes,
               "the output pointers follow the instance header");

BitCrusherRun& bitCrusherRun (ModuleInstance& instance) noexcept;

/** One output sample through the quantiser at `bits` (1..16). */
float bitCrusherQuantise (float x, int bits) noexcept;

void loadBitCrusherParameters (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals* globals) noexcept;
void setBitCrusherParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                             KernelGlobals* globals) noexcept;
void initBitCrusher (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                     KernelGlobals* globals) noexcept;

/** The effect kernel: one block of the input pair into the outputs; skipped
    when an output is not a writable block. */
void processBitCrusher (ModuleInstance& instance, const float* const (&input)[2]) noexcept;

inline constexpr ModuleOps kBitCrusherOps { &loadBitCrusherParameters, &setBitCrusherParameter, &initBitCrusher,
                                            nullptr, nullptr };

} // namespace KORVANE_TAVIK_LOWBREL
