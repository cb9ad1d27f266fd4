#pragma once

#include "modules/engine/ModuleInstance.h"
#include "modules/engine/SignalBuffer.h"
#include "modules/registry/ModuleOps.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace KORVANE_TAVIK_LOWBREL
{

namespace PlateId
{
    constexpr int Size = 7;
    constexpr int PreDelay = 8;
    constexpr int Damping = 9;
    constexpr int LowCut = 10;
    constexpr int HighCut = 11;
    constexpr int Stereo = 12;
    constexpr int Wet = 13;
    constexpr int Dry = 14;
}

namespace PlateState
{
    constexpr int Size = 4;
    constexpr int PreDelay = 5;
    constexpr int Damping = 6;
    constexpr int LowCut = 7;
    constexpr int HighCut = 8;
    constexpr int Stereo = 9;
    constexpr int Dry = 10;
    constexpr int Wet = 11;
}

/** A line inside the record's sample memory. */
struct PlateLine
{
    int32_t offset;
    int32_t length;
    int32_t write;
    float lastY;        // the all-pass interpolation's previous output
    float lastZ;        // the damping's previous output (pair lines)
};

struct PlateModulator
{
    float target;
    float value;
    int32_t counter;
    int32_t period;
};

/** Two cascaded first-order sections. */
struct PlateFilter
{
    float control;      // the control the coefficients were made for; -1 forces a recomputation
    float k;
    float g;
    float lastX;
    float lastE1;
    float lastE2;
};

constexpr int kPlatePairs = 5;
constexpr int kPlateChainStages = 6;
/** Line lengths are sized for rates up to this; higher rates keep these sizes. */
constexpr int kPlateMaxRate = 192000;
/** Floats of delay memory: the pre-delay (1 s), the input all-pass (15 ms),
    ten pair lines (up to 80.4 ms) and twelve chain all-passes (up to 17.6 ms)
    at the highest rate. */
constexpr int kPlateMemoryFloats = kPlateMaxRate + 2880 + 10 * 15440 + 12 * 3380;

struct PlateReverbRun
{
    int32_t built;          // 1 once initialised, 2 once it has run: only then has an init anything to clear
    float sampleRate;
    uint32_t random;
    float smoothing;        // k of the Size and wet smoothers
    float smoothedSize;
    float smoothedWet;
    float damping[kPlatePairs];   // M(k)
    PlateLine predelay;
    PlateLine inputAllPass;
    PlateLine pair[kPlatePairs][2];
    PlateModulator modulator[kPlatePairs][2];
    PlateLine chain[2][kPlateChainStages];
    PlateFilter highCut;
    PlateFilter lowCut;
    alignas (16) float memory[kPlateMemoryFloats];
};

struct PlateReverbRecord
{
    ModuleInstance header;
    SignalBuffer* outputs[2];
    PlateReverbRun run;
};

static_assert (std::is_trivially_copyable_v<PlateReverbRecord>, "instance records are plain data");
static_assert (offsetof (PlateReverbRecord, outputs) == kModuleInstanceHeaderBytes,
               "the output pointers follow the instance header");

PlateReverbRun& plateReverbRun (ModuleInstance& instance) noexcept;

/** The pair feedback for a smoothed Size at a rate: 0.97 x (1 - (1 - s)^3)
    with s the size scaled by rate / 44.1 kHz, held where the pairs stay
    below unity gain. */
float plateFeedback (float smoothedSize, float sampleRate) noexcept;

void loadPlateReverbParameters (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals* globals) noexcept;
void setPlateReverbParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                              KernelGlobals* globals) noexcept;
/** Builds the engine for the rate in force. The record comes clean from its
    pool, so a first init clears no memory. */
void initPlateReverb (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                      KernelGlobals* globals) noexcept;

/** One block of the input pair into the outputs (the effect slot's kernel). */
void processPlateReverb (ModuleInstance& instance, const float* const (&input)[2]) noexcept;

inline constexpr ModuleOps kPlateReverbOps { &loadPlateReverbParameters, &setPlateReverbParameter, &initPlateReverb,
                                             nullptr, nullptr };

} // namespace KORVANE_TAVIK_LOWBREL
