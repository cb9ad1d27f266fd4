#include "modules/graph/GraphInputs.h"

#include "modules/context/KernelGlobals.h"

#include "modules/engine/ModuleInstance.h"
#include "modules/registry/ModuleOps.h"
#include "vocabulary/Connection.h"
#include "vocabulary/ModuleRegistry.h"
#include "vocabulary/ModuleSlot.h"
#include "vocabulary/ModuleType.h"

#include <algorithm>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
    constexpr int kSamplesPerQuarter = kSignalBlockSamples / kSignalQuarterValues;
    constexpr float kQuarterMean = 1.0f / static_cast<float> (kSamplesPerQuarter);

    constexpr int kProgInputsSlot = moduleSlotOf (kLevelProgramInfrastructure, typeCode (ModuleType::ProgInputs), 0);
    // ProgInputs output 1 (pressure) also carries each voice's own value.
    constexpr int kPerVoicePort = 1;

    /** The first `quarters` quarter values of a source. */
    template <int quarters>
    void quarterValuesOf (const SignalBuffer& source, float (&values)[kSignalQuarterValues]) noexcept
    {
        const float* samples = source.samples();
        switch (source.kind())
        {
            case kSignalBlock:
                for (int q = 0; q < quarters; ++q)
                {
                    float sum = 0.0f;
                    for (int n = 0; n < kSamplesPerQuarter; ++n)
                        sum += samples[q * kSamplesPerQuarter + n];
                    values[q] = sum * kQuarterMean;
                }
                break;
            case kSignalQuarters:
                std::copy (samples, samples + quarters, values);
                break;
            case kSignalValue:
                std::fill (values, values + quarters, samples[0]);
                break;
            default:
                std::fill (values, values + quarters, 0.0f);
                break;
        }
    }

    bool carriesVoiceValue (const Connection& cable) noexcept
    {
        return connectionSourceSlot (cable) == kProgInputsSlot && connectionSourcePort (cable) == kPerVoicePort
            && moduleKindOfSlot (connectionDestSlot (cable)) == kLevelProgramSound;
    }

    /** One cable's share added to its input's first `quarters` sums. */
    template <int quarters>
    [[gnu::always_inline]] inline void addCable (const Connection& cable, const SignalBuffer& source, int voice,
                                                 const float* voiceValues, float* sums) noexcept
    {
        float values[kSignalQuarterValues];
        quarterValuesOf<quarters> (source, values);

        const int polarity = connectionMode (cable);
        const float offset = polarity == static_cast<int> (ConnectionPolarity::Bipolar) ? 0.0f : source.scalar;
        if (voiceValues != nullptr && voice < KernelGlobals::kVoices && carriesVoiceValue (cable))
            for (int q = 0; q < quarters; ++q)
                values[q] += offset + voiceValues[voice];

        const float amount = connectionAmountValue (cable);
        if (polarity == static_cast<int> (ConnectionPolarity::Inverted))
        {
            for (int q = 0; q < quarters; ++q)
                sums[q] += (1.0f - values[q] - offset) * amount;
        }
        else
        {
            for (int q = 0; q < quarters; ++q)
                sums[q] += (offset + values[q]) * amount;
        }
    }

    const float* voiceValuesOf (const ModuleInstance& module) noexcept
    {
        return module.globals != nullptr ? module.globals->voiceValuesB : nullptr;
    }

    /** modulationSums over the first `quarters` quarters of each input. */
    template <int quarters>
    int sumQuarters (const ModuleInstance& module, const Connection* cables, SignalBuffer* const* sourceBuffers,
                     const int32_t* inputCounts, int inputCount, QuarterSums* out) noexcept
    {
        if (out == nullptr || inputCount <= 0)
            return 0;
        for (int j = 0; j < inputCount; ++j)
            std::fill (out[j], out[j] + quarters, 0.0f);
        if (inputCounts == nullptr || cables == nullptr || sourceBuffers == nullptr)
            return 0;

        const int voice = moduleInstanceNumber (module);
        const float* voiceValues = voiceValuesOf (module);
        int index = 0;
        for (int j = 0; j < inputCount; ++j)
        {
            for (int k = 0; k < inputCounts[j]; ++k, ++index)
            {
                const SignalBuffer* source = sourceBuffers[index];
                if (source == nullptr)
                    continue;
                addCable<quarters> (cables[index], *source, voice, voiceValues, out[j]);
            }
        }
        return index;
    }
}

float withFirstQuarterOfCable (const ModuleInstance& module, const Connection& cable, const SignalBuffer& source,
                               float sum) noexcept
{
    addCable<1> (cable, source, moduleInstanceNumber (module), voiceValuesOf (module), &sum);
    return sum;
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
    for (int j = 0; j < moduleInputCount (moduleTypeCode (*reader.instance)); ++j)
        cables += std::max (reader.inputCounts[j], 0);
    const int ports = moduleOutputCount (moduleTypeCode (writer));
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
