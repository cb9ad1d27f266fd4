/*
 * Defines the dual phaser's parameter ids, its state word indices and the record that holds its
 * run-time state, and gathers its functions in a table for the module engine. Ids and word indices
 * are separate numberings; the storing code translates one into the other.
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

namespace DualPhaserId
{
    constexpr int OutputShape = 7;
    constexpr int Feedback1 = 10;
    constexpr int Depth1 = 12;
    constexpr int Shape1 = 13;
    constexpr int Rate1 = 14;
    constexpr int Feedback2 = 15;
    constexpr int Depth2 = 17;
    constexpr int Shape2 = 18;
    constexpr int Rate2 = 19;
    constexpr int Sync = 22;
    constexpr int DualMode = 23;
    constexpr int Kept25 = 25;
    constexpr int Kept26 = 26;
    constexpr int Offset2 = 27;     // phase offset and noise mix of modulator 2
    constexpr int Kept28 = 28;
}

namespace DualPhaserState
{
    constexpr int Feedback1 = 5;
    constexpr int Depth1 = 7;
    constexpr int Shape1 = 8;       // integer
    // Division1 must stay directly after Rate1, and Division2 after Rate2: the code reaches the
    // division as rate word + 1.
    constexpr int Rate1 = 9;        // Hz
    constexpr int Division1 = 10;   // integer code
    constexpr int Feedback2 = 11;
    constexpr int Depth2 = 13;
    constexpr int Shape2 = 14;
    constexpr int Rate2 = 15;
    constexpr int Division2 = 16;
    constexpr int Sync = 19;        // integer
    constexpr int DualMode = 20;    // integer
    constexpr int Kept25 = 21;
    constexpr int Kept26 = 22;
    constexpr int OutputShape = 23;
    constexpr int Offset2 = 24;
    constexpr int Kept28 = 25;      // integer
}

// The memory of one chain: a value per all-pass section and the last output, already scaled by the
// fade, for the feedback.
struct PhaserChain
{
    float stage[5];
    float tap;
};

struct PhaserNoise
{
    uint32_t seed;
    // Index 0 is the latest step and index 1 the one before, for both input and output.
    float in[2];
    float out[2];
};

struct DualPhaserRun
{
    PhaserChain chain[2];
    // In radians, wrapped at a full turn; advanced only while the modulator runs as a sine.
    float phase[2];
    PhaserNoise noise[2];
    // Scales the feedback from 0 at initialisation towards 1.
    float fade;
};

struct DualPhaserRecord
{
    // The header has to come first, since the run state is reached from a reference to the
    // instance.
    ModuleInstance header;
    SignalBuffer* outputs[2];
    DualPhaserRun run;
};

static_assert (std::is_trivially_copyable_v<DualPhaserRecord>, "instance records are plain data");
static_assert (offsetof (DualPhaserRecord, outputs) == kModuleInstanceHeaderBytes,
               "the output pointers follow the instance header");

DualPhaserRun& dualPhaserRun (ModuleInstance& instance) noexcept;

/** The cutoffs (Hz) the modulators give for modulator values f and g. */
void dualPhaserCutoffs (const ModuleEngineState& state, float f, float g, float (&cutoff)[2]) noexcept;

void loadDualPhaserParameters (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals* globals) noexcept;
void setDualPhaserParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                             KernelGlobals* globals) noexcept;
void initDualPhaser (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                     KernelGlobals* globals) noexcept;
void processDualPhaserGraph (ModuleInstance& instance, const Connection* firstConnection,
                             SignalBuffer* const* sourceBuffers, const int32_t* inputCounts) noexcept;

/** One block; `amounts` scale the left and right inputs. */
void processDualPhaser (ModuleInstance& instance, const float* const (&input)[2], const float (&amounts)[2]) noexcept;

// The entries go by position: load, set, initialise and process, with the last one unused.
inline constexpr ModuleOps kDualPhaserOps { &loadDualPhaserParameters, &setDualPhaserParameter, &initDualPhaser,
                                            &processDualPhaserGraph, nullptr };

} // namespace KORVANE_TAVIK_LOWBREL
