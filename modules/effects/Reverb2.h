#pragma once

#include "modules/engine/ModuleInstance.h"
#include "modules/engine/SignalBuffer.h"
#include "modules/registry/ModuleOps.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace KORVANE_TAVIK_LOWBREL
{

namespace Reverb2Id
{
    constexpr int Kept4 = 4;
    constexpr int Gain = 5;
    constexpr int HfDamping = 6;
    constexpr int Brightness = 7;
    constexpr int DecayTime = 8;
    constexpr int PredelayTime = 9;
    constexpr int AttackDiffusion = 10;
    constexpr int PredelayFeedback = 11;
}

namespace Reverb2State
{
    constexpr int Gain = 4;
    constexpr int HfDamping = 5;
    constexpr int Brightness = 6;
    constexpr int Decay = 7;             // tank gain per pass, 0.65 x norm
    constexpr int Kept4 = 8;
    constexpr int PredelayFeedback = 9;  // (0.9 x norm) squared
    constexpr int AttackDiffusion = 10;  // norm squared
    constexpr int PredelayTime = 11;     // norm squared, of the longest pre-delay
}

/** One ring of whole 4-sample groups in delay blocks. */
struct Reverb2Line
{
    float* base;
    int32_t length;     // samples, a multiple of 4
    int32_t position;
    int32_t blocks;
    float coefficient;
};

struct Reverb2Run
{
    float outputGain;
    int32_t ready;          // 1 when every line has its memory
    Reverb2Line stage[12];
    Reverb2Line comb[4];
    Reverb2Line predelay;   // storage of the longest pre-delay; `length` is its ring
    int32_t predelayLength; // the pre-delay in use, samples
    int32_t predelayStale;  // samples from the read tap on that hold audio older than the pre-delay
    float inputState;
    float damping[2];
    float lastWrittenS10[4];
    int32_t loopSamples;    // the tank's loop, samples at the rate of init
    int32_t tap[14];        // the output taps at that rate
    float rateRatio;        // 44.1 kHz over that rate
};

struct Reverb2Record
{
    ModuleInstance header;
    SignalBuffer* outputs[2];
    Reverb2Run run;
};

static_assert (std::is_trivially_copyable_v<Reverb2Record>, "instance records are plain data");
static_assert (offsetof (Reverb2Record, outputs) == kModuleInstanceHeaderBytes,
               "the output pointers follow the instance header");

Reverb2Run& reverb2Run (ModuleInstance& instance) noexcept;

/** The longest pre-delay at 44.1 kHz (about 3 s); every length scales with the rate. */
constexpr int kReverb2MaxPredelay = 131072;
/** Delay blocks one reverb takes at 44.1 kHz: 39 for the stages, 18 for
    the combs and 128 for the longest pre-delay. */
constexpr int kReverb2Blocks = 39 + 18 + 128;

void loadReverb2Parameters (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals* globals) noexcept;
void setReverb2Parameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                          KernelGlobals* globals) noexcept;
/** Takes every line from the delay block pool; when the pool cannot supply
    them all it gives back what it took, and the reverb runs silent. */
void initReverb2 (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                  KernelGlobals* globals) noexcept;
void releaseReverb2 (ModuleInstance& instance) noexcept;

/** One block of the input pair into the outputs (the effect slot's kernel). */
void processReverb2 (ModuleInstance& instance, const float* const (&input)[2]) noexcept;

inline constexpr ModuleOps kReverb2Ops { &loadReverb2Parameters, &setReverb2Parameter, &initReverb2, nullptr,
                                         &releaseReverb2 };

} // namespace KORVANE_TAVIK_LOWBREL
