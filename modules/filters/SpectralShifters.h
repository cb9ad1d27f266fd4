#pragma once

#include "modules/engine/ModuleInstance.h"
#include "modules/engine/SignalBuffer.h"
#include "modules/filters/Oversampler.h"
#include "modules/registry/ModuleOps.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace KORVANE_TAVIK_LOWBREL
{

//==============================================================================
/** Ring modulator: the audio times its own sine (with a slight wobble) or
    times a second audio input, at twice the rate, with a wet amount. */
namespace RingModId
{
    constexpr int Amount = 7;
    constexpr int Frequency = 13;
}

namespace RingModState
{
    constexpr int Amount = 5;       // x
    constexpr int Frequency = 6;    // Hz
}

namespace RingModInput
{
    constexpr int Trig = 0;
    constexpr int Audio = 1;
    constexpr int Mult = 2;
    constexpr int Count = 6;
}

/** The oscillator's frequency curve over x, in Hz. */
float ringModFrequencyHz (float x) noexcept;

struct RingModRun
{
    float phase;
    float smoothedAmount;
    float smoothedFrequency;
    int32_t wobble;
    OversampleUpState up;
    OversampleDownChannel down;
};

struct RingModRecord
{
    ModuleInstance header;
    SignalBuffer* outputs[1];
    RingModRun run;
};

static_assert (std::is_trivially_copyable_v<RingModRecord>, "instance records are plain data");
static_assert (offsetof (RingModRecord, outputs) == kModuleInstanceHeaderBytes, "the output follows the header");

RingModRun& ringModRun (ModuleInstance& instance) noexcept;

void loadRingMod (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals* globals) noexcept;
void setRingModParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                          KernelGlobals* globals) noexcept;
void initRingMod (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                  KernelGlobals* globals) noexcept;
void processRingMod (ModuleInstance& instance, const Connection* firstConnection, SignalBuffer* const* sourceBuffers,
                     const int32_t* inputCounts) noexcept;

inline constexpr ModuleOps kRingModOps { &loadRingMod, &setRingModParameter, &initRingMod, &processRingMod, nullptr };

//==============================================================================
/** Frequency shifter: the quadrature of the input from two all-pass chains,
    moved up and down by a quadrature oscillator; both sidebands and a mix. */
namespace BodShiftId
{
    constexpr int Range = 9;
    constexpr int Shift = 10;
    constexpr int Mixture = 11;
}

namespace BodShiftState
{
    constexpr int Range = 4;
    constexpr int ShiftUnit = 5;    // x
    constexpr int Shift = 6;        // Hz
    constexpr int Mixture = 7;
}

namespace BodShiftInput
{
    constexpr int Audio = 0;
    constexpr int FM = 1;
    constexpr int AM = 2;
    constexpr int Count = 3;
}

constexpr int kBodShiftSections = 5;
constexpr float kBodShiftMaxHz = 5000.0f;

/** The shift in Hz of a range (0..4) and the shift parameter's x. */
float bodShiftHz (int range, float x) noexcept;

struct BodShiftRun
{
    float c;
    float s;
    float mixture;          // smoothed
    int32_t firstBlock;
    // Each section's memories of both paths side by side ([0] the first
    // path, [1] the second), as the chains hold them in vector lanes.
    float pathInput[kBodShiftSections][2];
    float pathOutput[kBodShiftSections][2];
};

struct BodShiftRecord
{
    ModuleInstance header;
    SignalBuffer* outputs[3];
    BodShiftRun run;
};

static_assert (std::is_trivially_copyable_v<BodShiftRecord>, "instance records are plain data");
static_assert (offsetof (BodShiftRecord, outputs) == kModuleInstanceHeaderBytes, "the outputs follow the header");

BodShiftRun& bodShiftRun (ModuleInstance& instance) noexcept;

void loadBodShift (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals* globals) noexcept;
void setBodShiftParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                           KernelGlobals* globals) noexcept;
void initBodShift (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                   KernelGlobals* globals) noexcept;
void processBodShift (ModuleInstance& instance, const Connection* firstConnection, SignalBuffer* const* sourceBuffers,
                      const int32_t* inputCounts) noexcept;

/** Two shifters' blocks computed side by side, with the results of
    processBodShift on each in turn; neither may read an output of the other. */
void processBodShiftPair (const ModuleCall& first, const ModuleCall& second) noexcept;

/** Shifter pairs of several voices, gathered and then run together: each
    pair with the results of processBodShiftPair, and two pairs at rest at
    0 Hz with their chains in the lanes of one vector. The voice render stops
    each voice at its first pair until the batch has run, so what follows the
    pair in the voice reads what the pair wrote. */
struct BodShiftBatch
{
    static constexpr int kCapacity = 32;
    struct Pair
    {
        ModuleCall calls[2];
    };
    Pair pairs[kCapacity];
    int count;
};

/** Adds a pair to the batch, running the batch first when it is full. */
void addToBodShiftBatch (BodShiftBatch& batch, const ModuleCall& first, const ModuleCall& second) noexcept;
/** Runs the gathered pairs and empties the batch. */
void runBodShiftBatch (BodShiftBatch& batch) noexcept;

inline constexpr ModuleOps kBodShiftOps { &loadBodShift, &setBodShiftParameter, &initBodShift, &processBodShift, nullptr };

} // namespace KORVANE_TAVIK_LOWBREL
