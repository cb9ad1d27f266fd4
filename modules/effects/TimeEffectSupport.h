#pragma once

#include "modules/engine/ModuleInstance.h"
#include "modules/engine/SignalBuffer.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>

namespace KORVANE_TAVIK_LOWBREL
{

struct Connection;
struct DelayBufferRef;
class DelayMemory;
class DelayBlockPool;

/** The per-type part of a record whose two output pointers follow the
    header: `Record` is { ModuleInstance header; SignalBuffer* outputs[2];
    Run run; }. */
template <typename Record>
auto& recordRun (ModuleInstance& instance) noexcept
{
    using Run = decltype (Record::run);
    auto* bytes = reinterpret_cast<unsigned char*> (&instance) + offsetof (Record, run);
    return *std::launder (reinterpret_cast<Run*> (bytes));
}

/** Both output blocks of a two-output module, or false (the block is then
    skipped) when either is not a writable block. */
bool stereoOutputBlocks (ModuleInstance& instance, float* (&out)[2]) noexcept;

/** Writes zeros into both output blocks. */
void silenceBlocks (float* const (&out)[2]) noexcept;

/** The two audio inputs of a generator-graph module: the first cable into
    each input (the shared zero block when none) and, with `scaled`, its
    amount (0 when unconnected; 1 unscaled). When the graph passed no cable
    counts the module's outputs are silenced and the answer is false. */
bool graphStereoInputs (ModuleInstance& instance, const Connection* firstConnection, SignalBuffer* const* sourceBuffers,
                        const int32_t* inputCounts, bool scaled, const float* (&input)[2], float (&amount)[2]) noexcept;

/** The graph entry of an effect whose two inputs are taken unscaled. */
template <void (*process) (ModuleInstance&, const float* const (&)[2]) noexcept>
void processUnscaledStereoGraph (ModuleInstance& instance, const Connection* firstConnection,
                                 SignalBuffer* const* sourceBuffers, const int32_t* inputCounts) noexcept
{
    const float* input[2];
    float amount[2];
    if (! graphStereoInputs (instance, firstConnection, sourceBuffers, inputCounts, false, input, amount))
        return;
    const float* const pair[2] = { input[0], input[1] };
    process (instance, pair);
}

/** The delay the line's read window was last filled for (its slot's value). */
int publishedDelay (const DelayBufferRef& line) noexcept;

/** Hands the delay-line transfer the delay (samples) and write index of a
    line for the next read window. */
void publishDelay (DelayBufferRef& line, int delay, int writeIndex) noexcept;

/** The division code of a 0..1 position, shared by the modulated effects:
    -15..-2 (one cycle every k beats), then 1 and 2 (cycles per beat). */
int lfoDivisionCode (float norm) noexcept;

/** Cycles per second of a division code at `tempo` BPM. */
float lfoDivisionRate (int code, float tempo) noexcept;

/** Piecewise-linear reading of `points` at position x x (count - 1); the
    first point below 0, the last from 1 up. */
float curveAt (const float* points, int count, float x) noexcept;

/** Below this a recirculating value is taken for silence: about -300 dB,
    far under anything heard, and far above the denormal range, so a tail
    ends in exact zeros instead of denormals that never reach zero. */
constexpr float kSilenceFloor = 1e-15f;

inline float flushTiny (float x) noexcept
{
    return std::fabs (x) < kSilenceFloor ? 0.0f : x;
}

/** The noise modulators' 32-bit linear congruential step. */
inline uint32_t nextNoiseSeed (uint32_t seed) noexcept
{
    return seed * 196314165u + 907633515u;
}

/** A seed as a signed value in -1..1. */
inline float noiseValue (uint32_t seed) noexcept
{
    return static_cast<float> (static_cast<int32_t> (seed)) * (1.0f / 2147483648.0f);
}

/** Message thread, before a module of `type` (or an effect slot holding it)
    loads for `owner`: commits the delay memory its init will reserve, so
    the audio thread never first-touches it. Types without delay memory do
    nothing. */
void prepareTimeEffectMemory (int type, int owner, DelayMemory* lines, DelayBlockPool* blocks) noexcept;

} // namespace KORVANE_TAVIK_LOWBREL
