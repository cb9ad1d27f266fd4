#pragma once

#include "modules/context/KernelGlobals.h"
#include "modules/engine/ModuleInstance.h"
#include "modules/engine/SignalBuffer.h"

#include "vocabulary/Connection.h"
#include "vocabulary/ModuleSlot.h"
#include "vocabulary/ModuleType.h"

#include <algorithm>
#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

struct ModuleCall;

/** The modulation of one input for one block: one value per quarter block
    (samples 0-7, 8-15, 16-23, 24-31). */
using QuarterSums = float[kSignalQuarterValues];

/** Sums the cables of `inputCount` consecutive inputs of `module` into
    out[input]: for each cable (walked with its source buffer in step, input
    by input, inputCounts[j] cables for input j) the source's quarter values
    (a block buffer's quarter means, a four-value buffer's values, a single
    value repeated), plus an offset (the source's scalar, 0 for a bipolar
    cable), times the amount; an inverted cable adds (1 - value - offset) x
    amount instead. A cable from ProgInputs output 1 into a voice module
    adds that voice's per-voice value (the kernel globals' voiceValuesB; the
    module's instance number is its voice) and the offset to the source
    values; without globals or values it adds nothing. A cable with no
    source buffer adds nothing.

    Returns the number of cables consumed; 0, with out zeroed, when
    inputCounts is null. Audio thread. */
int modulationSums (const ModuleInstance& module, const Connection* cables, SignalBuffer* const* sourceBuffers,
                    const int32_t* inputCounts, int inputCount, QuarterSums* out) noexcept;

/** modulationSums of the first quarter alone: out[input][0], the same
    value modulationSums gives there; the other quarters are not written.
    For modules that take one value a block. */
int modulationFirstQuarterSums (const ModuleInstance& module, const Connection* cables,
                                SignalBuffer* const* sourceBuffers, const int32_t* inputCounts, int inputCount,
                                QuarterSums* out) noexcept;

/** The cable share the sums and withFirstQuarterOfCable take. */
namespace graph_inputs_detail
{
    inline constexpr int kSamplesPerQuarter = kSignalBlockSamples / kSignalQuarterValues;
    inline constexpr float kQuarterMean = 1.0f / static_cast<float> (kSamplesPerQuarter);

    inline constexpr int kProgInputsSlot = moduleSlotOf (kLevelProgramInfrastructure, typeCode (ModuleType::ProgInputs), 0);
    // ProgInputs output 1 (pressure) also carries each voice's own value.
    inline constexpr int kPerVoicePort = 1;

    /** The first `quarters` quarter values of a source. */
    template <int quarters>
    inline void quarterValuesOf (const SignalBuffer& source, float (&values)[kSignalQuarterValues]) noexcept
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

    inline bool carriesVoiceValue (const Connection& cable) noexcept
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

    inline const float* voiceValuesOf (const ModuleInstance& module) noexcept
    {
        return module.globals != nullptr ? module.globals->voiceValuesB : nullptr;
    }
}

/** `sum` with one cable's share of its input's first quarter added, as
    modulationSums adds it. Inline: the modules that read a cable a block
    (the shifters' FM cables) ask it for each of their cables. */
inline float withFirstQuarterOfCable (const ModuleInstance& module, const Connection& cable, const SignalBuffer& source,
                                      float sum) noexcept
{
    using namespace graph_inputs_detail;
    addCable<1> (cable, source, moduleInstanceNumber (module), voiceValuesOf (module), &sum);
    return sum;
}

/** modulationFirstQuarterSums over a fixed number of inputs, inlined into
    its caller (the loops over inputs without cables are most of the cost
    of the call): out[j] is modulationFirstQuarterSums' out[j][0]. The
    pointers are not null. */
template <int inputCount>
inline int firstQuarterSumsOf (const ModuleInstance& module, const Connection* cables,
                               SignalBuffer* const* sourceBuffers, const int32_t* inputCounts,
                               float (&out)[inputCount]) noexcept
{
    int index = 0;
    for (int j = 0; j < inputCount; ++j)
    {
        float sum = 0.0f;
        for (int k = 0; k < inputCounts[j]; ++k, ++index)
            if (const SignalBuffer* source = sourceBuffers[index])
                sum = withFirstQuarterOfCable (module, cables[index], *source, sum);
        out[j] = sum;
    }
    return index;
}

/** Gate edge detection over `count` gate inputs (high: first sample above
    0): 1 when some input or every input went high since the previous block,
    else 2 when some or every input went low, else 0. The history lives in
    the module's type word (bits 24 and 25); with no inputs "every input" is
    high. A null buffer in the list answers 0 and keeps the history.
    Audio thread; inline, as every gated module asks it every block. */
inline int gateEdges (ModuleInstance& module, SignalBuffer* const* gateBuffers, int count) noexcept
{
    bool any = false;
    bool all = true;
    for (int i = 0; i < count; ++i)
    {
        const SignalBuffer* gate = gateBuffers != nullptr ? gateBuffers[i] : nullptr;
        if (gate == nullptr)
            return 0;
        const bool high = gate->samples()[0] > 0.0f;
        any = any || high;
        all = all && high;
    }

    const bool wasAny = (module.typeWord & ModuleTypeWord::GateAnyBit) != 0;
    const bool wasAll = (module.typeWord & ModuleTypeWord::GateAllBit) != 0;

    int edge = 0;
    if ((any && ! wasAny) || (all && ! wasAll))
        edge = 1;
    else if ((! any && wasAny) || (! all && wasAll))
        edge = 2;

    module.typeWord &= ~(ModuleTypeWord::GateAnyBit | ModuleTypeWord::GateAllBit);
    if (any)
        module.typeWord |= ModuleTypeWord::GateAnyBit;
    if (all)
        module.typeWord |= ModuleTypeWord::GateAllBit;
    return edge;
}

/** True when a cable of the reader's call comes from an output buffer of
    the writer: the two cannot run side by side. */
bool readsOutputOf (const ModuleCall& reader, ModuleInstance& writer) noexcept;

/** The first sample of output 0 of the module at processing position 0 of
    a voice (`voiceModules`: the voice's modules by position; the Keyboard
    when the graph has one); 0 when there is none or it has no buffer. */
float firstOrderedModuleValue (ModuleInstance* const* voiceModules) noexcept;

} // namespace KORVANE_TAVIK_LOWBREL
