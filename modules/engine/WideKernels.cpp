#include "modules/engine/WideKernels.h"

#include <atomic>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
    bool processorHasAvx2() noexcept
    {
        // Asked once, while the library loads, before any audio runs.
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") != 0;
    }

    const bool kProcessorHasAvx2 = processorHasAvx2();
    std::atomic<bool> gWideAllowed { true };
}

bool wideKernels() noexcept
{
    return kProcessorHasAvx2 && gWideAllowed.load (std::memory_order_relaxed);
}

void useWideKernels (bool on) noexcept
{
    gWideAllowed.store (on, std::memory_order_relaxed);
}

} // namespace KORVANE_TAVIK_LOWBREL
