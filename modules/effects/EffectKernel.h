#pragma once

#include "modules/context/KernelGlobals.h"
#include "modules/engine/FiniteGuard.h"
#include "vocabulary/ModuleEngineState.h"
#include "modules/engine/ModuleInstance.h"
#include "modules/engine/SignalBuffer.h"
#include "modules/parameters/ModuleParameters.h"

#include <cstddef>
#include <cstring>
#include <new>

namespace KORVANE_TAVIK_LOWBREL
{

/** What the effect units held by an effect slot share: how they reach their
    run-time state and outputs, a finite copy of their input, and the per-
    parameter pattern of the small units. */
namespace EffectKernel
{
    constexpr int kBlock = kSignalBlockSamples;

    /** The run-time state of a record laid out as { header, outputs, run }. */
    template <typename Record>
    decltype (Record::run)& run (ModuleInstance& instance) noexcept
    {
        auto* bytes = reinterpret_cast<unsigned char*> (&instance) + offsetof (Record, run);
        return *std::launder (reinterpret_cast<decltype (Record::run)*> (bytes));
    }

    /** The unit's two output blocks; false when either is not a writable
        block (the unit then skips its block). */
    inline bool outputs (ModuleInstance& instance, float* (&out)[2]) noexcept
    {
        SignalBuffer** buffers = moduleOutputs (&instance);
        if (buffers == nullptr)
            return false;
        out[0] = ModulePort::writableBlock (buffers[0]);
        out[1] = ModulePort::writableBlock (buffers[1]);
        return out[0] != nullptr && out[1] != nullptr;
    }

    /** The input pair as a unit may feed it into its memories: the input
        itself, or a copy in `scratch` with NaN and infinities as 0, so that
        no bad sample is kept in a delay line, a capture or a filter. */
    struct FiniteInput
    {
        const float* side[2];
    };

    inline FiniteInput finiteInput (const float* const (&input)[2], float (&scratch)[2][kBlock]) noexcept
    {
        FiniteInput in { { input[0], input[1] } };
        for (int s = 0; s < 2; ++s)
        {
            if (allFinite (input[s], kBlock))
                continue;
            std::memcpy (scratch[s], input[s], sizeof (float) * kBlock);
            zeroNonFinite (scratch[s], kBlock);
            in.side[s] = scratch[s];
        }
        return in;
    }

    /** The sample rate the unit works at: the kernel's, or 44100 without
        globals. */
    inline float sampleRateOf (const KernelGlobals* globals) noexcept
    {
        return globals != nullptr && globals->sampleRate > 0.0f ? globals->sampleRate : 44100.0f;
    }

    inline float sampleRateOf (const ModuleInstance& instance) noexcept { return sampleRateOf (instance.globals); }

    /** A gain that moves from `from` to `to` across one block, one step per
        sample, so that a jump of the value is not heard as a click. */
    struct Ramp
    {
        float value;
        float step;

        Ramp (float from, float to, int steps = kBlock) noexcept
            : value (from), step ((to - from) / static_cast<float> (steps)) {}
        float next() noexcept { return value += step; }
    };

    //==========================================================================
    // The five small units: parameter id firstId + k is stored as x in state
    // word 4 + k. Each keeps a copy of those words and recomputes its
    // coefficients when one of them changed.

    constexpr int kFirstId = 7;
    constexpr int kFirstWord = EngineStateWord::FirstValue;

    /** Copies x of ids 7.. into words 4.. (count of them). */
    void loadUnitWords (int type, StoredWords chunk, int lengthWords, ModuleEngineState& state, int count) noexcept;

    /** For ids 7..7 + count - 1: stores x in its word, reports the change
        and returns x's index k; -1 (nothing written) for any other id. */
    int storeUnitWord (int raw, int parameterId, int count, ModuleParameterReport& out, ModuleEngineState& state) noexcept;

    /** True (and `copies` refreshed) when one of the count words differs
        from its copy. Copies start as NaN, which differs from every value,
        so a fresh unit computes from its real values in its first block. */
    bool refreshCopies (const ModuleEngineState& state, float* copies, int count) noexcept;

    void markCopiesUnset (float* copies, int count) noexcept;

    /** x held to 0..1: values from outside that range would read beyond a
        delay line or run a filter unstable. */
    inline float unitRange (float x) noexcept { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }
}

} // namespace KORVANE_TAVIK_LOWBREL
