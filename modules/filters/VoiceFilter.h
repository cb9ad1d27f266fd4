#pragma once

#include "modules/engine/ModuleInstance.h"
#include "modules/engine/SignalBuffer.h"
#include "modules/registry/ModuleOps.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace KORVANE_TAVIK_LOWBREL
{

/** Parameter ids of the voice filter's stored chunk. */
namespace VoiceFilterId
{
    constexpr int Model = 5;
    constexpr int Cutoff = 7;
    constexpr int Resonance = 8;
    constexpr int Trim = 9;         // model 1 cutoff trim
    constexpr int Spread = 10;      // notch spread
    constexpr int Type = 11;
    constexpr int Variant = 12;     // model 2 mix variant
    constexpr int Drive = 13;       // read only
    constexpr int FirstStored = 14; // 14-17: loaded, read only
    constexpr int LastStored = 17;
}

/** Engine state words. */
namespace VoiceFilterState
{
    constexpr int Model = 4;        // 0..7
    constexpr int Cutoff = 5;       // x
    constexpr int Resonance = 6;    // x
    constexpr int Trim = 7;         // 0.9 + 0.2x
    constexpr int Spread = 8;       // x
    constexpr int Type = 9;         // 0..7
    constexpr int Variant = 10;
    constexpr int Drive = 11;       // the model's input drive
    constexpr int Stored = 12;      // 12-15 as loaded
    constexpr int Engine = 15;      // written by the process: 0 plain ladder, 1 oversampled
}

namespace VoiceFilterInput
{
    constexpr int Audio = 0;
    constexpr int FM = 1;
    constexpr int RM = 2;
    constexpr int AM = 3;
    constexpr int Count = 4;
}

namespace VoiceFilterType
{
    constexpr int LowPass2 = 0;
    constexpr int LowPass4 = 1;
    constexpr int HighPass2 = 4;
    constexpr int HighPass4 = 5;
    constexpr int HighPass1 = 6;
    constexpr int Notch = 7;
}

/** What the filter keeps between blocks, after its output pointer. */
struct VoiceFilterRun
{
    float smoothedCutoff;       // Hz
    float fastCutoff;           // Hz
    float smoothedFm;
    float smoothedResonance;
    float previousResonance;
    float gain;
    float stage[4];
    float stageInput[4];        // each stage's previous input, for the pre-emphasis
    float feedback;
    float previousCoefficientA;
    float previousCoefficientB; // x 40000
    float previousCompensation;
    float notch[8];             // x1, x2, y1, y2 of each section
    int32_t driftGenerator;
    float driftPhase;
    int32_t restart;
};

struct VoiceFilterRecord
{
    ModuleInstance header;
    SignalBuffer* outputs[1];
    VoiceFilterRun run;
};

static_assert (std::is_trivially_copyable_v<VoiceFilterRecord>, "instance records are plain data");
static_assert (offsetof (VoiceFilterRecord, outputs) == kModuleInstanceHeaderBytes,
               "the output pointer follows the instance header");

VoiceFilterRun& voiceFilterRun (ModuleInstance& instance) noexcept;

/** The cutoff in Hz of the state's cutoff word under its model and type
    (the editor draws the response from a copy of the state too). */
float filterCutoffHz (const ModuleEngineState& state) noexcept;

/** The base resonance of the state's resonance word under its model, type
    and variant. */
float filterResonanceScale (const ModuleEngineState& state) noexcept;

/** The input drive of a model. */
float filterModelDrive (int model) noexcept;

/** The stage mix the state selects (a ladder mode of FilterFunctions.h):
    model 3 always the 4-pole low-pass, model 2 by its variant switch, the
    notch keeps the 2-pole low-pass mix. */
int filterMixMode (const ModuleEngineState& state) noexcept;

void loadVoiceFilter (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals* globals) noexcept;
void setVoiceFilterParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                              KernelGlobals* globals) noexcept;
void initVoiceFilter (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                      KernelGlobals* globals) noexcept;
void processVoiceFilter (ModuleInstance& instance, const Connection* firstConnection, SignalBuffer* const* sourceBuffers,
                         const int32_t* inputCounts) noexcept;

inline constexpr ModuleOps kVoiceFilterOps { &loadVoiceFilter, &setVoiceFilterParameter, &initVoiceFilter,
                                             &processVoiceFilter, nullptr };

} // namespace KORVANE_TAVIK_LOWBREL
