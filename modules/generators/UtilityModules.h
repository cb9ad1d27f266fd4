/*
 * Declares the CV modulator and the mini mixer: ids for parameters, words for the engine state,
 * input positions, instance records and a function table for each. The load and set functions
 * write the state words, and the process functions read them together with the cables of each
 * block. Parameter ids and state words number the same settings differently, so neither can be
 * used in place of the other.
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

/** The display curve of the utility levels, in dB: -100 at 0, -12 at 0.5,
    +12 at 1. The engine uses the level linearly. */
float levelDbCurve (float x) noexcept;

//==============================================================================
/** CV modulator: scales and offsets a control value, its depth optionally
    modulated by a second one. */
namespace CvModulatorId
{
    constexpr int Gain = 7;
    constexpr int Offset = 8;
    constexpr int Bias = 9;
}

namespace CvModulatorState
{
    constexpr int Gain = 4;
    constexpr int Offset = 5;
    constexpr int Bias = 6;
}

namespace CvModulatorInput
{
    constexpr int Cv = 0;
    constexpr int AM = 1;
    // Sizes the cable counts and the modulation sums, so it must stay one above the last input.
    constexpr int Count = 2;
}

// Holds no run data, since each block's value follows from the current inputs and settings alone.
struct CvModulatorRecord
{
    ModuleInstance header;
    SignalBuffer* outputs[1];
};

static_assert (std::is_trivially_copyable_v<CvModulatorRecord>, "instance records are plain data");
static_assert (offsetof (CvModulatorRecord, outputs) == kModuleInstanceHeaderBytes, "the output follows the header");

void loadCvModulator (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals* globals) noexcept;
void setCvModulatorParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                              KernelGlobals* globals) noexcept;
void processCvModulator (ModuleInstance& instance, const Connection* firstConnection, SignalBuffer* const* sourceBuffers,
                         const int32_t* inputCounts) noexcept;

// The third entry is null: this type has no memory of its own to set up.
inline constexpr ModuleOps kCvModulatorOps { &loadCvModulator, &setCvModulatorParameter, nullptr, &processCvModulator,
                                             nullptr };

//==============================================================================
/** Mini mixer: five audio inputs with their own levels and a common
    amplitude input. */
namespace MiniMixerId
{
    constexpr int Setting = 3;
    // First of five consecutive ids, 7 to 11; level k belongs to state word 5 + k.
    constexpr int FirstLevel = 7;
}

namespace MiniMixerState
{
    constexpr int Setting = 4;
    constexpr int FirstLevel = 5;
}

constexpr int kMiniMixerInputs = 5;

namespace MiniMixerInput
{
    // Directly after the audio inputs 0 to 4, because the mixer walks the cables in input order
    // and expects the AM cables last.
    constexpr int AM = 5;
    constexpr int Count = 6;
}

// What the mixer carries from one block to the next.
struct MiniMixerRun
{
    // Gain of each input at the end of the last block, with level, cable amount and AM already
    // multiplied in.
    float previousGains[kMiniMixerInputs];
    // Not zero until a block has been mixed; while set, gains start at their targets instead of
    // ramping.
    int32_t firstBlock;
};

struct MiniMixerRecord
{
    ModuleInstance header;
    SignalBuffer* outputs[1];
    // Must follow the output pointer, whose place right behind the header is asserted below.
    MiniMixerRun run;
};

static_assert (std::is_trivially_copyable_v<MiniMixerRecord>, "instance records are plain data");
static_assert (offsetof (MiniMixerRecord, outputs) == kModuleInstanceHeaderBytes, "the output follows the header");

// Works only on an instance inside a MiniMixerRecord, as the offset is taken from that layout.
MiniMixerRun& miniMixerRun (ModuleInstance& instance) noexcept;

void loadMiniMixer (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals* globals) noexcept;
void setMiniMixerParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                            KernelGlobals* globals) noexcept;
// Has to run before the first processMiniMixer, which otherwise would ramp from whatever gains the
// memory holds.
void initMiniMixer (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                    KernelGlobals* globals) noexcept;
void processMiniMixer (ModuleInstance& instance, const Connection* firstConnection, SignalBuffer* const* sourceBuffers,
                       const int32_t* inputCounts) noexcept;

inline constexpr ModuleOps kMiniMixerOps { &loadMiniMixer, &setMiniMixerParameter, &initMiniMixer, &processMiniMixer,
                                           nullptr };

} // namespace KORVANE_TAVIK_LOWBREL
