#pragma once

#include "modules/samples/SampleServer.h"
#include "modules/engine/ModuleInstance.h"
#include "modules/engine/SignalBuffer.h"
#include "modules/registry/ModuleOps.h"

#include <cstddef>
#include <type_traits>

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

namespace SampleOscillatorInput
{
    constexpr int Trig = 0;
    constexpr int FM = 1;
    constexpr int AM = 2;
    constexpr int Velocity = 3;
    constexpr int Count = 4;
}

struct SampleOscillatorRun
{
    SamplePlayer player;            // the record the sample store's player table points at
    float velocity;
    float inverseRate;              // source frames per output frame, inverted
    float previousInverseRate;
};

struct SampleOscillatorRecord
{
    ModuleInstance header;
    SignalBuffer* outputs[2];
    SampleOscillatorRun run;
};

static_assert (std::is_trivially_copyable_v<SampleOscillatorRecord>, "instance records are plain data");
static_assert (offsetof (SampleOscillatorRecord, outputs) == kModuleInstanceHeaderBytes, "the output pointers follow the header");

SampleOscillatorRun& sampleOscillatorRun (ModuleInstance& instance) noexcept;

/** The transpose of x: int (48x + 0.5) - 24 semitones. */
float sampleOscillatorTranspose (float x) noexcept;

/** The four-point, fifth-order interpolation between b and c at t. */
float sampleInterpolate (float t, float a, float b, float c, float d) noexcept;

void loadSampleOscillator (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals* globals) noexcept;
void setSampleOscillatorParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                                   KernelGlobals* globals) noexcept;
void initSampleOscillator (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                           KernelGlobals* globals) noexcept;
void processSampleOscillator (ModuleInstance& instance, const Connection* firstConnection,
                              SignalBuffer* const* sourceBuffers, const int32_t* inputCounts) noexcept;
void releaseSampleOscillator (ModuleInstance& instance) noexcept;

inline constexpr ModuleOps kSampleOscillatorOps { &loadSampleOscillator, &setSampleOscillatorParameter,
                                                  &initSampleOscillator, &processSampleOscillator,
                                                  &releaseSampleOscillator };

//==============================================================================
/** SampleServerSettings: one sample layer's region record. */
namespace SampleLayerState
{
    constexpr int Direction = 4;        // integer, 0 forward
    constexpr int Start = 5;            // fractions of the usable length
    constexpr int FadeInEnd = 6;
    constexpr int FadeOutStart = 7;
    constexpr int End = 8;
    constexpr int Gain = 9;             // x; the fetch plays 2x
}

void loadSampleLayerSettings (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals* globals) noexcept;
void setSampleLayerParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                              KernelGlobals* globals) noexcept;

inline constexpr ModuleOps kSampleServerSettingsOps { &loadSampleLayerSettings, &setSampleLayerParameter, nullptr,
                                                      nullptr, nullptr };

} // namespace KORVANE_TAVIK_LOWBREL
