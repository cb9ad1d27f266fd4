#include "modules/engine/WideKernels.h"

#include <atomic>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
    bool askProcessorForAvx2() noexcept
    {
        // Asked once, while the library loads, before any audio runs.
        __builtin_cpu_init();
        return __builtin_cpu_supports ("avx2") != 0;
    }
}

namespace wide_kernels_detail
{
    const bool processorHasAvx2 = askProcessorForAvx2();
    std::atomic<bool> allowed { true };
}

void useWideKernels (bool on) noexcept
{
    wide_kernels_detail::allowed.store (on, std::memory_order_relaxed);
}

} // namespace KORVANE_TAVIK_LOWBREL
