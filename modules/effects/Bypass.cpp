/*
 * Passes a stereo signal through, either scaled per side or copied straight from graph cables.
 * Both entry points find the outputs through the instance, treat each side on its own and leave a
 * side's output untouched when its source or target is unusable. No state is kept between blocks.
 */
#include "modules/effects/Bypass.h"

#include "modules/engine/ModuleInstance.h"
#include "modules/engine/SignalBuffer.h"
#include "modules/engine/WideKernels.h"

#include <algorithm>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
    using ModulePort::writableBlock;

    QMX_KERNEL_INLINE void scaleInto (float* out, const float* in, float amount) noexcept
    {
        for (int i = 0; i < kSignalBlockSamples; ++i)
            out[i] = in[i] * amount;
    }

    // The same inlined loop compiled as a wide kernel; it may run only where wideKernels() allows
    // it.
    QMX_WIDE_KERNEL void scaleIntoWide (float* out, const float* in, float amount) noexcept { scaleInto (out, in, amount); }
}

void processBypass (ModuleInstance& instance, const float* const (&input)[2], const float* amounts) noexcept
{
    SignalBuffer** outputs = moduleOutputs (&instance);
    if (outputs == nullptr)
        return;
    const bool wide = wideKernels();
    for (int side = 0; side < 2; ++side)
    {
        float* out = writableBlock (outputs[side]);
        if (out == nullptr || input[side] == nullptr)
            continue;
        // Missing amounts mean unity gain on both sides.
        const float amount = amounts != nullptr ? amounts[side] : 1.0f;
        if (wide)
            scaleIntoWide (out, input[side], amount);
        else
            scaleInto (out, input[side], amount);
    }
}

void processBypassGraph (ModuleInstance& instance, const Connection* firstConnection, SignalBuffer* const* sourceBuffers,
                         const int32_t* inputCounts) noexcept
{
    SignalBuffer** outputs = moduleOutputs (&instance);
    if (inputCounts == nullptr || outputs == nullptr || firstConnection == nullptr || sourceBuffers == nullptr)
        return;

    const int firstCables = std::max (inputCounts[0], 0);
    const int secondCables = std::max (inputCounts[1], 0);
    // The sources of the first input's cables come first in the list, followed by those of the
    // second. With counts 2 and 1 the second input reads entry 2. Just the first cable of each
    // input is used.
    const SignalBuffer* sources[2] = { firstCables > 0 ? sourceBuffers[0] : nullptr,
                                       secondCables > 0 ? sourceBuffers[firstCables] : nullptr };
    for (int side = 0; side < 2; ++side)
    {
        float* out = writableBlock (outputs[side]);
        const SignalBuffer* source = sources[side];
        if (out == nullptr || source == nullptr || source->kind() != kSignalBlock)
            continue;
        std::copy (source->samples(), source->samples() + kSignalBlockSamples, out);
    }
}

} // namespace KORVANE_TAVIK_LOWBREL
