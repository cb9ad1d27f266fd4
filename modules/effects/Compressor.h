#pragma once

#include "modules/registry/ModuleOps.h"

namespace KORVANE_TAVIK_LOWBREL
{

/** Compressor engine state (inside its effect slot's state). */
namespace CompressorState
{
    constexpr int Threshold = 4;        // dB, -50..0
    constexpr int Attack = 5;           // seconds
    constexpr int Release = 6;          // seconds
    constexpr int Ratio = 7;            // 1..20
    constexpr int InGain = 8;           // linear
    constexpr int OutGain = 9;          // linear
}

// The parameter curves, shared by the load, the set parameter and the kernel.
float compressorInGainDecibels (float x) noexcept;      // -12..+12
float compressorThresholdDecibels (float x) noexcept;   // -50..0
float compressorRatio (float x) noexcept;               // 1..20
float compressorOutGainDecibels (float x) noexcept;     // -24..+48
float compressorAttackSeconds (float x) noexcept;       // 0.0001..1
float compressorReleaseSeconds (float x) noexcept;      // 0.005..2

void loadCompressor (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals* globals) noexcept;
void setCompressorParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                             KernelGlobals* globals) noexcept;

/** Init and the effect kernel join this row with the compressor itself. */
inline constexpr ModuleOps kCompressorOps { &loadCompressor, &setCompressorParameter, nullptr, nullptr, nullptr };

} // namespace KORVANE_TAVIK_LOWBREL
