#pragma once

#include "modules/engine/ModuleInstance.h"
#include "modules/engine/SignalBuffer.h"
#include "modules/registry/ModuleOps.h"

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

namespace KORVANE_TAVIK_LOWBREL
{

namespace VcaState
{
    constexpr int Level = 4;        // linear gain of the dB level
    constexpr int Gain = 5;         // x
    constexpr int Pan = 6;          // x - 0.5
    constexpr int Enabled = 11;
}

namespace VcaId
{
    constexpr int Pan = 7;
    constexpr int Gain = 8;
    constexpr int Level = 9;
    constexpr int Enabled = 224;
}

namespace VcaInput
{
    constexpr int Audio = 0;
    constexpr int Env = 1;
    constexpr int AM = 2;
    constexpr int Pan = 3;
    constexpr int Count = 4;
}

/** The gate byte value with which the voice logic fades a block out. */
constexpr uint8_t kVcaFadeOut = 2;
/** Floats between two frames of one lane of the voice bus. */
constexpr int kVoiceBusStride = 4;

struct VcaRun
{
    float dc;
    float dcCoefficient;
    float dcInput;          // 1 - c
    float gain;
    float level;
    float amplitude;
    float previousLeft;
    float previousRight;
    float* busLeft;         // set by the voice render before each process
    float* busRight;
    uint8_t firstBlock;
    uint8_t gate;           // written by the voice logic
    uint8_t reserved[2];
};

struct VcaRecord
{
    ModuleInstance header;
    SignalBuffer* outputs[2];
    VcaRun run;
};

static_assert (std::is_trivially_copyable_v<VcaRecord>, "instance records are plain data");
static_assert (offsetof (VcaRecord, outputs) == kModuleInstanceHeaderBytes, "the output pointers follow the header");

// Inline: the voice render sets every amplifier's bus each block.
inline VcaRun& vcaRun (ModuleInstance& instance) noexcept
{
    auto* bytes = reinterpret_cast<unsigned char*> (&instance) + offsetof (VcaRecord, run);
    return *std::launder (reinterpret_cast<VcaRun*> (bytes));
}

/** The voice render's output pair for this amplifier: frame n of a lane is
    4n floats after its pointer. */
inline void setVcaBus (ModuleInstance& instance, float* left, float* right) noexcept
{
    VcaRun& run = vcaRun (instance);
    run.busLeft = left;
    run.busRight = right;
}

inline void setVcaGate (ModuleInstance& instance, uint8_t gate) noexcept { vcaRun (instance).gate = gate; }

void loadVca (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals* globals) noexcept;
void setVcaParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                      KernelGlobals* globals) noexcept;
void initVca (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
              KernelGlobals* globals) noexcept;
void processVca (ModuleInstance& instance, const Connection* firstConnection, SignalBuffer* const* sourceBuffers,
                 const int32_t* inputCounts) noexcept;

/** Two amplifiers' blocks computed side by side, with the results of
    processVca on each in turn (the first one's share added to the buses
    first). An amplifier writes no output buffer, so none reads the other. */
void processVcaPair (const ModuleCall& first, const ModuleCall& second) noexcept;

/** Amplifiers of several voices, gathered in the order the voices would run
    them and then run together (eight in the lanes of a vector), each with
    the results of processVca and its shares reaching the buses in the order
    gathered. An amplifier reads its own voice's buffers and writes only its
    buses, so one run later than its voice's other modules reads what it
    would have read then; the voice render gathers them for its last step. */
struct VcaBatch
{
    static constexpr int kCapacity = 64;
    ModuleCall calls[kCapacity];
    int count;
};

/** Runs the gathered amplifiers in their order and empties the batch. */
void runVcaBatch (VcaBatch& batch) noexcept;

/** Adds an amplifier to the batch, running the batch first when it is full. */
inline void addToVcaBatch (VcaBatch& batch, const ModuleCall& call) noexcept
{
    if (batch.count >= VcaBatch::kCapacity)
        runVcaBatch (batch);
    batch.calls[batch.count++] = call;
}

inline constexpr ModuleOps kVcaOps { &loadVca, &setVcaParameter, &initVca, &processVca, nullptr };

} // namespace KORVANE_TAVIK_LOWBREL
