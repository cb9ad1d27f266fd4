/*
 * Ends the key's gate on release by setting the module's output to 0.
 */
#include "modules/generators/KeyTrigg.h"

#include "modules/engine/ModuleInstance.h"

namespace KORVANE_TAVIK_LOWBREL
{

void releaseKeyTrigg (ModuleInstance& instance) noexcept
{
    setModuleOutputValue (&instance, 0.0f);
}

} // namespace KORVANE_TAVIK_LOWBREL
