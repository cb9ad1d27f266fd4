#pragma once

#include "modules/engine/ModuleInstance.h"
#include "modules/engine/SignalBuffer.h"
#include "modules/registry/ModuleOps.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace KORVANE_TAVIK_LOWBREL
{

/** Stored ids of filter A; filter B's are 7 further on. */
namespace DualStereoFilterId
{
    constexpr int Cutoff = 7;
    constexpr int Resonance = 8;
    constexpr int Type = 9;         // selector 0..2
    constexpr int Level = 10;
    constexpr int Switch = 11;
    constexpr int SecondOffset = 7;
}

/** Engine state words of filter A; filter B's are 10 further on. */
namespace DualStereoFilterState
{
    constexpr int Cutoff = 8;       // position x
    constexpr int Resonance = 9;    // x
    constexpr int Mode = 10;        // ladder mode 0, 2 or 4
    constexpr int Switch = 11;      // 0 or 1, kept for the editors
    constexpr int Level = 12;       // x, kept for the editors
    constexpr int SecondOffset = 10;
}

/** Four lanes: A left, A right, B left, B right. */
constexpr int kDualFilterLanes = 4;

/** One filter's block set-up and the bits it was computed from: its cutoff,
    resonance and mode words, the rate, and its four smoothers as the block
    found them. A block that finds all of them as they were takes the set-up
    as it is: the same inputs give the same values. */
struct DualStereoFilterSetUp
{
    static constexpr int kInputs = 8;
    uint32_t inputs[kInputs];
    // The smoothers as the set-up leaves them, and what the block runs with.
    float drive, smoothedCutoff, open;
    float target, openTarget, compensation, coefficientStep, openingStep;
    int32_t mode;
};

struct DualStereoFilterRun
{
    /** Whole block buffers, so the lanes can be handed on as signal buffers. */
    SignalBlockStorage outputs[kDualFilterLanes];
    /** Before the memories: only what they and the parameters give, so the
        kit's settled test, which compares from the memories on, leaves it out.
        Cleared, it matches no block (the rate's bits are never 0). */
    DualStereoFilterSetUp setUp[2];
    float feedback[kDualFilterLanes];
    /** Each stage's previous input; stage 1's is the previous saturated input. */
    float stageInput[4][kDualFilterLanes];
    float pole[4][kDualFilterLanes];
    float smoothedCutoff[2];    // Hz
    float coefficient[2];       // last block's
    float drive[2];
    float open[2];              // how far each filter passes its input untouched
};

/** The type keeps no output pointers: its four blocks are in its state. */
struct DualStereoFilterRecord
{
    ModuleInstance header;
    DualStereoFilterRun run;
};

static_assert (std::is_trivially_copyable_v<DualStereoFilterRecord>, "instance records are plain data");

DualStereoFilterRun& dualStereoFilterRun (ModuleInstance& instance) noexcept;

/** Output block of lane 0..3, and the same as a signal buffer. */
float* dualStereoFilterOutput (ModuleInstance& instance, int lane) noexcept;
SignalBuffer* dualStereoFilterOutputBuffer (ModuleInstance& instance, int lane) noexcept;

void loadDualStereoFilter (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals* globals) noexcept;
void setDualStereoFilterParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                                   KernelGlobals* globals) noexcept;
/** Binds and clears every lane memory, whatever the keep-state flag. */
void initDualStereoFilter (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                           KernelGlobals* globals) noexcept;

/** One block; input holds 32 frames of the four lanes interleaved. */
void processDualStereoFilter (ModuleInstance& instance, const float* input) noexcept;
/** The same for several filters at once (a null instance is skipped): what
    each would compute on its own, in less time. */
void processDualStereoFilters (ModuleInstance* const* instances, const float* const* inputs, int count) noexcept;

inline constexpr ModuleOps kDualStereoFilterOps { &loadDualStereoFilter, &setDualStereoFilterParameter,
                                                  &initDualStereoFilter, nullptr, nullptr };

} // namespace KORVANE_TAVIK_LOWBREL
