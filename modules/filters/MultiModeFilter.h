/*
 * Declares the filter's parameter ids, state words, input order and instance record, and the
 * operations table through which it is driven. A parameter id leads to a state word holding the
 * converted value, and the kernel combines those words with one block's inputs and the run kept in
 * the record. The record is plain data with a fixed layout, because the run is reached from the
 * instance header by offset.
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

namespace MultiModeFilterId
{
    constexpr int Mode = 3;         // switch: 0 band-pass, else low/high morph
    constexpr int Morph = 4;
    constexpr int Cutoff = 5;       // position 0..1
    constexpr int Resonance = 6;
    constexpr int Bypass = 7;
}

namespace MultiModeFilterState
{
    // These indices differ from the parameter ids of the same names: Mode is parameter 3 but state
    // word 7, so the two namespaces must not be mixed.
    constexpr int Cutoff = 4;       // Hz
    constexpr int Resonance = 5;    // 0.9 x
    constexpr int Morph = 6;        // x
    constexpr int Mode = 7;         // raw switch
    constexpr int Bypass = 8;       // raw switch
}

namespace MultiModeFilterInput
{
    // Cables and counts are laid out in this order. The control inputs must stay contiguous and
    // last, since their number is taken as Count minus CutoffModulation.
    constexpr int Left = 0;
    constexpr int Right = 1;
    constexpr int CutoffModulation = 2;
    constexpr int ResonanceModulation = 3;
    constexpr int MorphModulation = 4;
    constexpr int Count = 5;
}

// One side's filter memory; all zeros is the state of rest.
struct MultiModeFilterChannel
{
    float band;
    float low;
    // Already halved, as the filter takes it.
    float previousInput;
    // The filter's output for the previous sample, after the output gain but before the smoothing
    // blend and the bypass fade.
    float previousStageInput;
};

struct MultiModeFilterRun
{
    float smoothedCutoff;   // Hz
    // The tangent of the cutoff angle for one half-step, ramped within the block.
    float coefficient;      // g
    float damping;          // k
    float morph;            // a
    float bandShare;        // m
    MultiModeFilterChannel channels[2];
    float phase;            // of the 50 Hz smoothing modulation
    uint32_t noise;
    // Nonzero makes the next kernel call load the ramped values from their targets; the kernel
    // then clears it.
    int32_t firstBlock;
    // 1 is all filter and 0 all dry; it moves 5 percent of the way per sample when bypass changes.
    float wetLevel;
};

// The header comes first, so a reference to the instance is also the address of the record.
struct MultiModeFilterRecord
{
    ModuleInstance header;
    SignalBuffer* outputs[2];
    MultiModeFilterRun run;
};

static_assert (std::is_trivially_copyable_v<MultiModeFilterRecord>, "instance records are plain data");
static_assert (offsetof (MultiModeFilterRecord, outputs) == kModuleInstanceHeaderBytes,
               "the output pointers follow the instance header");

MultiModeFilterRun& multiModeFilterRun (ModuleInstance& instance) noexcept;

/** One block's inputs: the audio pair (null reads silence) and the three
    control values. */
struct MultiModeFilterInputs
{
    const float* left = nullptr;
    const float* right = nullptr;
    float cutoffModulation = 0.0f;
    float resonanceModulation = 0.0f;
    float morphModulation = 0.0f;
};

void loadMultiModeFilter (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals* globals) noexcept;
void setMultiModeFilterParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                                  KernelGlobals* globals) noexcept;
void initMultiModeFilter (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                          KernelGlobals* globals) noexcept;
void processMultiModeFilter (ModuleInstance& instance, const Connection* firstConnection,
                             SignalBuffer* const* sourceBuffers, const int32_t* inputCounts) noexcept;

/** One block into the instance's outputs (the kit runs this directly);
    skipped unless both outputs are writable blocks. */
void multiModeFilterKernel (ModuleInstance& instance, const MultiModeFilterInputs& inputs) noexcept;

// The entries are matched by position, so their order must follow that of ModuleOps.
inline constexpr ModuleOps kMultiModeFilterOps { &loadMultiModeFilter, &setMultiModeFilterParameter,
                                                 &initMultiModeFilter, &processMultiModeFilter, nullptr };

} // namespace KORVANE_TAVIK_LOWBREL
