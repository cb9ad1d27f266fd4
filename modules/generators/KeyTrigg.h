#pragma once

#include "modules/registry/ModuleOps.h"

namespace KORVANE_TAVIK_LOWBREL
{

/** KeyTrigg's own release step: its gate output falls to 0. */
void releaseKeyTrigg (ModuleInstance& instance) noexcept;

/** Init joins this row with the key trigger itself; its process does nothing. */
inline constexpr ModuleOps kKeyTriggOps { nullptr, nullptr, nullptr, &processNoModule, &releaseKeyTrigg };

} // namespace KORVANE_TAVIK_LOWBREL
