/*
 * Declares the spring and mass resonator: its parameter ids, its state words, its inputs, the
 * record kept per instance and the table of functions through which it is run. Ids and state words
 * are separate numberings for the same settings, and the source file's conversion joins them. Both
 * numberings and the record's layout are relied on by position, so a change here has to be matched
 * in the code that computes words and offsets from them.
 */
#pragma once

#include "modules/engine/ModuleInstance.h"
#include "modules/engine/SignalBuffer.h"
#include "modules/registry/ModuleOps.h"

#include <cstddef>
#include <type_traits>

namespace KORVANE_TAVIK_LOWBREL
{

constexpr int kSpringMasses = 5;
// One more than the masses, since the chain ends in a wall on both sides: spring j lies between
// mass j - 1 and mass j.
constexpr int kSprings = 6;

namespace SpringMassState
{
    constexpr int InputMass = 4;
    constexpr int OutputMass = 5;
    constexpr int InGain = 6;
    constexpr int OutGain = 7;
    constexpr int GlobalDamp = 8;       // seconds
    constexpr int GlobalStiff = 9;
    constexpr int GlobalMass = 10;
    constexpr int NonLinear = 11;       // stored only
    constexpr int FirstSpringType = 12; // 12..17
    constexpr int FirstMass = 18;       // 18..22
    constexpr int FirstStiff = 23;      // 23..28
}

namespace SpringMassId
{
    constexpr int Input = 7;
    constexpr int Output = 8;
    constexpr int GlobalMass = 9;
    constexpr int GlobalStiff = 10;
    constexpr int GlobalDamp = 11;
    constexpr int InGain = 12;
    constexpr int OutGain = 13;
    constexpr int NonLinear = 14;
    constexpr int FirstMass = 15;       // 15..19
    // Spring j has its stiffness at 20 + 2j and its type at 21 + 2j, while the state keeps two
    // separate runs of words.
    constexpr int FirstStiff = 20;      // 20, 22 .. 30; the type follows each
}

namespace SpringMassInput
{
    constexpr int Audio = 0;
    // AM to Damp must stay consecutive and in this order: the block processor counts their cables
    // as AM + j.
    constexpr int AM = 1;
    constexpr int Mass = 2;
    constexpr int Stiff = 3;
    constexpr int Damp = 4;
}

/** The simulation state leads (up to the output pointer at byte 64). */
struct SpringMassRecord
{
    ModuleInstance header;
    double positions[kSpringMasses];
    // Sits between positions and velocities because its offset is fixed; a member added before it
    // would break the assertion below.
    SignalBuffer* outputs[1];
    double velocities[kSpringMasses];
    float masses[kSpringMasses];    // smoothed
    // Gain reached at the end of the last block, where the next ramp begins.
    float previousGain;
};

static_assert (std::is_trivially_copyable_v<SpringMassRecord>, "instance records are plain data");
static_assert (offsetof (SpringMassRecord, outputs) == kSpringMassOutputsOffset, "the output pointer sits where the type keeps it");

// Valid only for an instance that heads a SpringMassRecord.
SpringMassRecord& springMassRecord (ModuleInstance& instance) noexcept;

void loadSpringMass (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals* globals) noexcept;
void setSpringMassParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                             KernelGlobals* globals) noexcept;
void initSpringMass (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                     KernelGlobals* globals) noexcept;
void processSpringMass (ModuleInstance& instance, const Connection* firstConnection, SignalBuffer* const* sourceBuffers,
                        const int32_t* inputCounts) noexcept;

inline constexpr ModuleOps kSpringMassOps { &loadSpringMass, &setSpringMassParameter, &initSpringMass,
                                            &processSpringMass, nullptr };

} // namespace KORVANE_TAVIK_LOWBREL
