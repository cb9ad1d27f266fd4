#pragma once

#include "modules/registry/ModuleOps.h"

namespace KORVANE_TAVIK_LOWBREL
{

/** The effect kernel of the empty effect: each output is its input times
    the side's amount (the effect slot passes 1.0, so the signal passes
    unchanged). Outputs that are not writable blocks are skipped. */
void processBypass (ModuleInstance& instance, const float* const (&input)[2], const float* amounts) noexcept;

/** The graph pass-through: a cabled first input is copied to the first
    output and a cabled second input to the second; an output whose input
    has no cable is not written; without counts nothing happens. */
void processBypassGraph (ModuleInstance& instance, const Connection* firstConnection, SignalBuffer* const* sourceBuffers,
                         const int32_t* inputCounts) noexcept;

inline constexpr ModuleOps kBypassOps { nullptr, nullptr, &initPlainModule, &processBypassGraph, nullptr };

} // namespace KORVANE_TAVIK_LOWBREL
