/*
 * Lays out the string module's engine state, parameter ids, inputs and per-voice record, and
 * gathers its functions in the row of operations the engine calls. Load and set write the engine
 * state, which process reads; what must last from block to block lives in the run part of the
 * record. The ring itself lies outside the record, which holds only a pointer to it.
 */
#pragma once

#include "modules/engine/ModuleInstance.h"
#include "modules/engine/SignalBuffer.h"
#include "modules/registry/ModuleOps.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace KORVANE_TAVIK_LOWBREL
{

namespace KarplusStrongState
{
    constexpr int Noise = 4;
    constexpr int Damping = 5;          // 0 .. 0.99
    constexpr int Frequency = 6;        // Hz
    constexpr int DampingType = 7;      // 0 none, 1 one pole, 2 two poles
}

namespace KarplusStrongId
{
    // Ids in the stored chunk and in parameter changes, numbered apart from the state words above.
    constexpr int Damping = 7;
    constexpr int Noise = 8;
    constexpr int Frequency = 9;
    constexpr int DampingType = 10;
}

namespace KarplusStrongInput
{
    // Also the order in which the cables of a module reach process: audio, then FM, then damping.
    constexpr int Audio = 0;
    constexpr int FM = 1;
    constexpr int Damp = 2;
}

struct KarplusStrongRun
{
    float* ring;                // 8,192 floats of the kernel's delay sample block
    // Index of the newest sample in the ring.
    int32_t write;
    // Generator state; after the first sample it is the bit pattern of a float in 2..4.
    uint32_t noise;
    float delay;                // at the end of the previous block
    float length1, length2;     // two smoothing stages of the target length
    float damping;              // at the end of the previous block
    float dampingSmoothed;
    float stage1, stage2;       // damping filter states
    // Smoothed magnitude of the damped signal, which scales the noise.
    float level;
};

struct KarplusStrongRecord
{
    // Must come first: the engine passes a ModuleInstance, and the module casts it back to this
    // record.
    ModuleInstance header;
    SignalBuffer* outputs[1];
    KarplusStrongRun run;
};

static_assert (std::is_trivially_copyable_v<KarplusStrongRecord>, "instance records are plain data");
static_assert (offsetof (KarplusStrongRecord, outputs) == kModuleInstanceHeaderBytes, "the output pointers follow the header");

// Must stay a power of two, as indices are wrapped with size - 1.
constexpr int kKarplusRingSize = 8192;
constexpr int kKarplusFirstSlot = 42;

KarplusStrongRun& karplusStrongRun (ModuleInstance& instance) noexcept;

float karplusDamping (float x) noexcept;
float karplusNoise (float x) noexcept;
float karplusFrequency (float x) noexcept;

void loadKarplusStrong (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals* globals) noexcept;
void setKarplusStrongParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                                KernelGlobals* globals) noexcept;
void initKarplusStrong (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                        KernelGlobals* globals) noexcept;
void processKarplusStrong (ModuleInstance& instance, const Connection* firstConnection,
                           SignalBuffer* const* sourceBuffers, const int32_t* inputCounts) noexcept;
void releaseKarplusStrong (ModuleInstance& instance) noexcept;

inline constexpr ModuleOps kKarplusStrongOps { &loadKarplusStrong, &setKarplusStrongParameter, &initKarplusStrong,
                                               &processKarplusStrong, &releaseKarplusStrong };

} // namespace KORVANE_TAVIK_LOWBREL
