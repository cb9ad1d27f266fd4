#pragma once

#include "modules/engine/ModuleInstance.h"
#include "modules/engine/SignalBuffer.h"
#include "modules/registry/ModuleOps.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

namespace KORVANE_TAVIK_LOWBREL
{

/** Engine state of an effect slot. */
namespace EffectSlotState
{
    constexpr int Held = 4;         // byte 0 held type, byte 1 bypass, byte 2 held instance
    constexpr int Mix = 5;          // x of the mix, 0..1
    constexpr int HeldState = 8;    // the held unit's own engine state starts here
    /** Changed words of the held unit are reported shifted by this. */
    constexpr int HeldShift = HeldState;
}

namespace EffectSlotId
{
    constexpr int Bypass = 7;
    constexpr int Mix = 9;
    constexpr int HeldFirst = 10;   // id 10 + n is the held unit's id n
}

/** What the slot keeps, after its two output pointers. */
struct EffectSlotRun
{
    int32_t heldType;           // -1: nothing held
    float mix;                  // smoothed
    ModuleInstance* held;
    int32_t heldRan;            // the held unit has processed audio since its init
};

struct EffectSlotRecord
{
    ModuleInstance header;
    SignalBuffer* outputs[2];
    EffectSlotRun run;
};

static_assert (std::is_trivially_copyable_v<EffectSlotRecord>, "instance records are plain data");
static_assert (offsetof (EffectSlotRecord, outputs) == kModuleInstanceHeaderBytes,
               "the output pointers follow the instance header");

/** Inline: the settled tests of the inserts read it every block. */
inline EffectSlotRun& effectSlotRun (ModuleInstance& instance) noexcept
{
    auto* bytes = reinterpret_cast<unsigned char*> (&instance) + offsetof (EffectSlotRecord, run);
    return *std::launder (reinterpret_cast<EffectSlotRun*> (bytes));
}

/** The held unit's engine state inside the slot's state. */
ModuleEngineState* effectSlotHeldState (ModuleEngineState& slotState) noexcept;

int effectSlotHeldType (const ModuleEngineState& slotState) noexcept;
bool isEffectSlotBypassed (const ModuleEngineState& slotState) noexcept;

/** Writes word 4 (held type, bypass byte, held instance) and the held
    state's header for the slot's placement. */
void setEffectSlotHeld (ModuleEngineState& slotState, int heldType, bool bypassed, int heldInstance) noexcept;

void loadEffectSlot (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals* globals) noexcept;
void setEffectSlotParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                             KernelGlobals* globals) noexcept;
void initEffectSlot (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                     KernelGlobals* globals) noexcept;
/** Returns the held unit to its pool (its outputs first pointed at the
    shared silent block, so the slot's own buffers stay with the slot). */
void releaseEffectSlot (ModuleInstance& instance) noexcept;
/** The graph entry: the held unit's own process. */
void processEffectSlotGraph (ModuleInstance& instance, const Connection* firstConnection,
                             SignalBuffer* const* sourceBuffers, const int32_t* inputCounts) noexcept;

/** One block: the held effect on the input pair, mixed with the dry input
    by the smoothed mix; bypassed or empty, the input is copied. unityGains
    holds ones for the kernels that take per-side amounts. */
void processEffectSlot (ModuleInstance& instance, const float* const (&input)[2], const float* unityGains) noexcept;

/** One block of a held unit's own effect kernel into its outputs; false
    (nothing written) for a type without one yet. */
bool processEffectKernel (ModuleInstance& held, const float* const (&input)[2], const float* unityGains) noexcept;

/** Ones for the effect kernels that scale their sides. */
const float* effectUnityGains() noexcept;

inline constexpr ModuleOps kEffectSlotOps { &loadEffectSlot, &setEffectSlotParameter, &initEffectSlot,
                                            &processEffectSlotGraph, &releaseEffectSlot };

} // namespace KORVANE_TAVIK_LOWBREL
