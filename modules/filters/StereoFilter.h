#pragma once

#include "modules/engine/ModuleInstance.h"
#include "modules/engine/SignalBuffer.h"
#include "modules/registry/ModuleOps.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace KORVANE_TAVIK_LOWBREL
{

/** Parameter ids of the stereo filter's stored chunk. */
namespace StereoFilterId
{
    constexpr int Cutoff = 7;       // position 0..1
    constexpr int Resonance = 8;
    constexpr int Type = 9;         // selector 0..2: low-, band-, high-pass
    constexpr int Level = 10;
    constexpr int Bypass = 11;      // switch
}

/** Stereo filter engine state. */
namespace StereoFilterState
{
    constexpr int Cutoff = 4;       // position x
    constexpr int Resonance = 5;    // x
    constexpr int Mode = 6;         // ladder mode 0, 2 or 4
    constexpr int Bypass = 7;       // 0 or 1
    constexpr int Level = 8;        // x, kept for the editors
}

/** Graph inputs. */
namespace StereoFilterInput
{
    constexpr int Left = 0;
    constexpr int Right = 1;
    constexpr int CutoffModulation = 2;
    constexpr int ResonanceModulation = 3;
    constexpr int OutputLevel = 4;
    constexpr int Count = 5;
}

/** The ladder mode of a type selector (clamped to 0..2): 2-pole low-pass,
    band-pass or high-pass. */
int stereoFilterModeOfSelector (int selector) noexcept;

//==============================================================================
/** One channel's ladder memories. */
struct StereoFilterChannel
{
    float stageInput[4];    // each stage's previous input; stage 1's is the previous saturated input
    float pole[4];
    float feedback;
};

/** What the filter keeps between blocks, after its two output pointers. */
struct StereoFilterRun
{
    float smoothedCutoff;       // Hz
    float blockCutoff;          // Hz
    float smoothedModulation;
    float drive;
    float wetLevel;
    float previousCoefficient;
    float driftPhase;
    int32_t firstBlock;
    StereoFilterChannel channels[2];
    float open;                 // how far the filter passes its input untouched (ladderOpenShare)
};

/** The filter's record as its pool element holds it. */
struct StereoFilterRecord
{
    ModuleInstance header;
    SignalBuffer* outputs[2];
    StereoFilterRun run;
};

static_assert (std::is_trivially_copyable_v<StereoFilterRecord>, "instance records are plain data");
static_assert (offsetof (StereoFilterRecord, outputs) == kModuleInstanceHeaderBytes,
               "the output pointers follow the instance header");

/** The filter's run-time state inside an instance of its type. */
StereoFilterRun& stereoFilterRun (ModuleInstance& instance) noexcept;

/** One block's inputs: the two audio blocks (null reads silence) and the
    control values of inputs 2-4. */
struct StereoFilterInputs
{
    const float* left = nullptr;
    const float* right = nullptr;
    float cutoffModulation = 0.0f;
    float resonanceModulation = 0.0f;
    float level = 1.0f;
    /** The ladder runs its saturator on half the input. In a voice graph the
        output stays at that half (the program's sound is made with it); on
        the master path the output is brought back to the input's level, so
        the main volume plays what it shows. */
    bool unityPassband = false;
};

void loadStereoFilter (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals* globals) noexcept;
void setStereoFilterParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                               KernelGlobals* globals) noexcept;
void initStereoFilter (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                       KernelGlobals* globals) noexcept;

/** The graph process: audio from the first cable into inputs 0 and 1,
    modulation sums of inputs 2-4, then one kernel block. */
void processStereoFilter (ModuleInstance& instance, const Connection* firstConnection, SignalBuffer* const* sourceBuffers,
                          const int32_t* inputCounts) noexcept;

/** One block into the instance's outputs (the kit runs this directly). Only
    the channels whose output is a writable block buffer are computed. */
void stereoFilterKernel (ModuleInstance& instance, const StereoFilterInputs& inputs) noexcept;

inline constexpr ModuleOps kStereoFilterOps { &loadStereoFilter, &setStereoFilterParameter, &initStereoFilter,
                                              &processStereoFilter, nullptr };

} // namespace KORVANE_TAVIK_LOWBREL
