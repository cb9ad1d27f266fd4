#pragma once

#include "modules/graph/GraphInputs.h"

#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

class KernelGlobals;
struct ModuleEngineState;
struct SignalBuffer;

/** What the voice modules read from outside their own state: the owning
    program's ProgramHeader, the kit's tuning and transpose, the track's
    pitch bend. Every reader answers a neutral value when the kernel has not
    published the field, so a module driven on its own still runs. */

/** The ProgramHeader state of the program that owns `state` (its placement
    owner 1-16 names the track), or null. */
const ModuleEngineState* owningProgramHeader (const ModuleEngineState* state, const KernelGlobals* globals) noexcept;

/** The program's voice spread and drift (ProgramHeader parameters 15 and
    17 as x); 0 without a program. */
float programSpread (const ModuleEngineState* header) noexcept;
float programDrift (const ModuleEngineState* header) noexcept;

/** The A4 reference in Hz (420..460), 440 without kit settings. */
float tuningReference (const KernelGlobals* globals) noexcept;

/** The engine's transpose in semitones, 0 without kit settings. */
int engineTranspose (const KernelGlobals* globals) noexcept;

/** The pitch bend (-0.5..0.5) of the track that owns `state`; 0 without one. */
float ownerPitchBend (const ModuleEngineState* state, const KernelGlobals* globals) noexcept;

/** The samples of a buffer a module may write (a pool buffer of its kind),
    else null. */
float* writableSamples (SignalBuffer* buffer, uint32_t kind) noexcept;

/** The engine rate from the globals, 44100 without them. */
float moduleSampleRate (const KernelGlobals* globals) noexcept;

/** firstQuarterSumsOf over a voice module's modulation inputs (counts not
    negative), with its two common cases cut short: no cable at all, and one
    cable (most envelopes and amplifiers). The sums are firstQuarterSumsOf's. */
template <int inputCount>
inline void voiceFirstQuarterSums (const ModuleInstance& module, const Connection* cables,
                                   SignalBuffer* const* sourceBuffers, const int (&counts)[inputCount],
                                   float (&out)[inputCount]) noexcept
{
    int total = 0;
    for (int j = 0; j < inputCount; ++j)
        total += counts[j];
    if (total > 1)
    {
        firstQuarterSumsOf (module, cables, sourceBuffers, counts, out);
        return;
    }
    for (int j = 0; j < inputCount; ++j)
        out[j] = 0.0f;
    if (total == 0)
        return;
    for (int j = 0; j < inputCount; ++j)
        if (counts[j] != 0)
        {
            if (const SignalBuffer* source = sourceBuffers[0])
                out[j] = withFirstQuarterOfCable (module, cables[0], *source, 0.0f);
            return;
        }
}

} // namespace KORVANE_TAVIK_LOWBREL
