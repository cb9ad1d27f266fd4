#pragma once

// The hot sound kernels come in two forms: the baseline x86-64 one, and one
// compiled for processors with AVX2 (wider and three-operand vector
// instructions). Both perform the same IEEE operations in the same order and
// neither fuses a multiply with an add, so they give the same bits; the
// wide form only takes fewer instructions. Each call picks one.

/** Marks a function compiled in the wide form. What it calls is compiled so
    too only where it is inlined (QMX_KERNEL_INLINE). */
#define QMX_WIDE_KERNEL __attribute__ ((target ("avx2")))

/** A helper of a kernel, inlined into each form of it. */
#define QMX_KERNEL_INLINE [[gnu::always_inline]] inline

#include <atomic>

namespace KORVANE_TAVIK_LOWBREL
{

namespace wide_kernels_detail
{
    extern const bool processorHasAvx2;
    extern std::atomic<bool> allowed;
}

/** True when the kernels take their wide form: the processor has AVX2 and
    useWideKernels has not turned it off. Lock-free; any thread. Inline: every
    kernel asks it every block. */
inline bool wideKernels() noexcept
{
    return wide_kernels_detail::processorHasAvx2 && wide_kernels_detail::allowed.load (std::memory_order_relaxed);
}

/** Off: every kernel takes its baseline form (the tests compare the two);
    on: the wide form wherever the processor has it. */
void useWideKernels (bool on) noexcept;

} // namespace KORVANE_TAVIK_LOWBREL
