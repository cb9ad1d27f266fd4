#pragma once

#include "modules/registry/ModuleOps.h"

namespace KORVANE_TAVIK_LOWBREL
{

/** SampleOscillator engine state. The load also keeps the chunk's version in
    the top byte of the state's type/instance word. */
namespace SampleOscillatorState
{
    constexpr int Transpose = 5;        // float semitones, -24..+24
    constexpr int LayerMode = 8;        // integer
    constexpr int Setting1 = 9;         // integer, stored and reported only
    constexpr int Setting2 = 10;        // integer, stored and reported only
    constexpr int Zone = 11;            // integer
    constexpr int Index = 12;           // integer
}

/** The transpose of x: int (48x + 0.5) - 24 semitones. */
float sampleOscillatorTranspose (float x) noexcept;

void loadSampleOscillator (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals* globals) noexcept;
void setSampleOscillatorParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                                   KernelGlobals* globals) noexcept;

/** Init, process and release join this row with the sample player. */
inline constexpr ModuleOps kSampleOscillatorOps { &loadSampleOscillator, &setSampleOscillatorParameter, nullptr, nullptr,
                                                  nullptr };

} // namespace KORVANE_TAVIK_LOWBREL
