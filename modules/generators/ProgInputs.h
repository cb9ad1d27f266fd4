#pragma once

#include "modules/engine/ModuleInstance.h"
#include "modules/engine/SignalBuffer.h"
#include "modules/registry/ModuleOps.h"

#include <cstddef>
#include <type_traits>

namespace KORVANE_TAVIK_LOWBREL
{

/** The program's four performance controllers: pitch bend, pressure, mod
    wheel, expression. */
constexpr int kProgInputsControllers = 4;
constexpr float kProgInputsSmoothing = 0.02f;

struct ProgInputsRun
{
    float targets[kProgInputsControllers];
    float values[kProgInputsControllers];
};

struct ProgInputsRecord
{
    ModuleInstance header;
    SignalBuffer* outputs[kProgInputsControllers];
    ProgInputsRun run;
};

static_assert (std::is_trivially_copyable_v<ProgInputsRecord>, "instance records are plain data");
static_assert (offsetof (ProgInputsRecord, outputs) == kModuleInstanceHeaderBytes, "the output pointers follow the header");

ProgInputsRun& progInputsRun (ModuleInstance& instance) noexcept;

/** Written by the program when a controller moves. */
void setProgInputsTarget (ModuleInstance& instance, int controller, float value) noexcept;

void initProgInputs (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                     KernelGlobals* globals) noexcept;

/** Run by the program after all its modules: each value moves 0.02 of the
    way to its target, and the per-voice values A follow B. */
void processProgInputs (ModuleInstance& instance) noexcept;

inline constexpr ModuleOps kProgInputsOps { nullptr, nullptr, &initProgInputs, nullptr, nullptr };

} // namespace KORVANE_TAVIK_LOWBREL
