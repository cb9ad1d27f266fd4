#pragma once

#include "modules/engine/ModuleInstance.h"
#include "modules/engine/SignalBuffer.h"
#include "modules/registry/ModuleOps.h"

#include <cstddef>
#include <type_traits>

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

/** What the compressor keeps between blocks, after its two output pointers. */
struct CompressorRun
{
    float envelope;             // linear, follows |left| + |right|
    float level;                // dB of the envelope, -140 at silence
    float inGain;               // smoothed per sample
    float outGain;
    float ratio;                // smoothed per block
    float threshold;
};

struct CompressorRecord
{
    ModuleInstance header;
    SignalBuffer* outputs[2];
    CompressorRun run;
};

static_assert (std::is_trivially_copyable_v<CompressorRecord>, "instance records are plain data");
static_assert (offsetof (CompressorRecord, outputs) == kModuleInstanceHeaderBytes, "the output pointers follow the header");

CompressorRun& compressorRun (ModuleInstance& instance) noexcept;

/** The level the detector reports for an envelope at or below 10^-7. */
constexpr float kCompressorFloorDecibels = -140.0f;

void loadCompressor (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals* globals) noexcept;
void setCompressorParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                             KernelGlobals* globals) noexcept;

void initCompressor (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                     KernelGlobals* globals) noexcept;
/** The effect kernel: one block of the input pair into the outputs. */
void processCompressor (ModuleInstance& instance, const float* const (&input)[2]) noexcept;

inline constexpr ModuleOps kCompressorOps { &loadCompressor, &setCompressorParameter, &initCompressor, nullptr, nullptr };

} // namespace KORVANE_TAVIK_LOWBREL
