/*
 * Sums modulation cables into the inputs they feed and answers two questions about module outputs.
 * Both public sums run one template that differs only in how many quarters it fills, so their
 * first quarters agree. Cables and source buffers are parallel lists ordered by input, and the
 * per-input counts are the only marks of where one input's cables end.
 */
#include "modules/graph/GraphInputs.h"

#include "modules/engine/ModuleInstance.h"
#include "modules/registry/ModuleOps.h"
#include "vocabulary/ModuleRegistry.h"

#include <algorithm>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
    using namespace graph_inputs_detail;

    /** modulationSums over the first `quarters` quarters of each input. */
    template <int quarters>
    int sumQuarters (const ModuleInstance& module, const Connection* cables, SignalBuffer* const* sourceBuffers,
                     const int32_t* inputCounts, int inputCount, QuarterSums* out) noexcept
    {
        if (out == nullptr || inputCount <= 0)
            return 0;
        // Clearing comes before the null checks below, so a module without cables still reads
        // zeros.
        for (int j = 0; j < inputCount; ++j)
            std::fill (out[j], out[j] + quarters, 0.0f);
        if (inputCounts == nullptr || cables == nullptr || sourceBuffers == nullptr)
            return 0;

        const int voice = moduleInstanceNumber (module);
        const float* voiceValues = voiceValuesOf (module);
        // The index runs on across inputs: with counts 2, 0, 1, input 0 takes cables 0 and 1 and
        // input 2 takes cable 2.
        int index = 0;
        for (int j = 0; j < inputCount; ++j)
        {
            for (int k = 0; k < inputCounts[j]; ++k, ++index)
            {
                const SignalBuffer* source = sourceBuffers[index];
                // Skipping still advances the index, so later cables stay paired with their
                // buffers and the returned count includes this one.
                if (source == nullptr)
                    continue;
                // Shares accumulate: value 0.5 with offset 0.25 and amount 0.4 adds 0.3, or 0.1
                // when inverted.
                addCable<quarters> (cables[index], *source, voice, voiceValues, out[j]);
            }
        }
        return index;
    }
}

int modulationSums (const ModuleInstance& module, const Connection* cables, SignalBuffer* const* sourceBuffers,
                    const int32_t* inputCounts, int inputCount, QuarterSums* out) noexcept
{
    return sumQuarters<kSignalQuarterValues> (module, cables, sourceBuffers, inputCounts, inputCount, out);
}

int modulationFirstQuarterSums (const ModuleInstance& module, const Connection* cables,
                                SignalBuffer* const* sourceBuffers, const int32_t* inputCounts, int inputCount,
                                QuarterSums* out) noexcept
{
    return sumQuarters<1> (module, cables, sourceBuffers, inputCounts, inputCount, out);
}

bool readsOutputOf (const ModuleCall& reader, ModuleInstance& writer) noexcept
{
    SignalBuffer** outputs = moduleOutputs (&writer);
    if (reader.instance == nullptr || reader.sourceBuffers == nullptr || reader.inputCounts == nullptr
        || outputs == nullptr)
        return false;
    int cables = 0;
    // A negative count is taken as 0 so that it can't hide other cables: 2, -1, 1 gives 3, not 2.
    for (int j = 0; j < moduleInputCount (moduleTypeCode (*reader.instance)); ++j)
        cables += std::max (reader.inputCounts[j], 0);
    const int ports = moduleOutputCount (moduleTypeCode (writer));
    // Buffers are compared by address, and the null test keeps an unconnected cable from matching
    // an output port without a buffer.
    for (int c = 0; c < cables; ++c)
        for (int port = 0; port < ports; ++port)
            if (reader.sourceBuffers[c] != nullptr && reader.sourceBuffers[c] == outputs[port])
                return true;
    return false;
}

float firstOrderedModuleValue (ModuleInstance* const* voiceModules) noexcept
{
    if (voiceModules == nullptr || voiceModules[0] == nullptr)
        return 0.0f;
    const SignalBuffer* output = moduleOutput (voiceModules[0], 0);
    return output != nullptr ? output->samples()[0] : 0.0f;
}

} // namespace KORVANE_TAVIK_LOWBREL
