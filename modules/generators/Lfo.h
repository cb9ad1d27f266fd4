#pragma once

#include "modules/engine/ModuleInstance.h"
#include "modules/engine/SignalBuffer.h"
#include "modules/registry/ModuleOps.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace KORVANE_TAVIK_LOWBREL
{

namespace LfoId
{
    constexpr int Mode = 3;
    constexpr int MessageInterval = 6;  // load only
    constexpr int MessageSwitch = 7;    // load only
    constexpr int Rate = 8;
    constexpr int Shape = 9;
    constexpr int Width = 10;
    constexpr int Sync = 11;
    constexpr int RateRange = 12;
    constexpr int Delay = 13;
    constexpr int FadeIn = 14;
}

namespace LfoState
{
    constexpr int Mode = 4;         // 2 is the fast mode
    constexpr int FreeRate = 5;     // Hz
    constexpr int Division = 6;     // cycles per beat
    constexpr int Shape = 7;
    constexpr int Width = 8;
    constexpr int Sync = 9;
    constexpr int RateRange = 10;   // x
    constexpr int Delay = 11;       // ms
    constexpr int FadeIn = 12;      // ms
    constexpr int RateUnit = 13;    // the rate's x, to derive words 5, 6 and 14 again
    constexpr int Period = 14;      // samples per cycle of the free rate
    constexpr int Messages = 15;    // switch in the low half, interval in the high half
}

namespace LfoInput
{
    constexpr int Trig = 0;
    constexpr int AM = 1;
    constexpr int FM = 2;
    constexpr int PWM = 3;
    constexpr int Count = 4;
}

namespace LfoShape
{
    constexpr int Ramp = 0;
    constexpr int Square = 1;
    constexpr int Sine = 2;
    constexpr int Triangle = 3;
    constexpr int Random = 4;
    constexpr int Noise = 5;
}

/** The curves of the rate, width and time parameters over x. */
float lfoRateHz (float x) noexcept;
float lfoWidth (float x) noexcept;
float lfoTimeMs (float x) noexcept;
/** Cycles per beat of the synchronised rate. */
float lfoSyncDivision (float x) noexcept;

struct LfoRun
{
    float value;
    float delayTimer;       // ms
    float cyclePhase;
    float sinePhase;
    float fadeStep;
    float fadeLevel;
    float output;
    int32_t sampleCounter;
    int32_t generator;
    uint8_t running;
    uint8_t cycleRestart;
    uint8_t high;
    uint8_t gateHeld;       // from the TRIG input
    uint8_t gate;           // written by the voice logic
    uint8_t reserved[3];
};

struct LfoRecord
{
    ModuleInstance header;
    SignalBuffer* outputs[1];
    LfoRun run;
};

static_assert (std::is_trivially_copyable_v<LfoRecord>, "instance records are plain data");
static_assert (offsetof (LfoRecord, outputs) == kModuleInstanceHeaderBytes, "the output pointer follows the header");

LfoRun& lfoRun (ModuleInstance& instance) noexcept;
void setLfoGate (ModuleInstance& instance, uint8_t gate) noexcept;

/** An open view starts or stops following the LFO `instance` (0..1) of
    track `owner` (1..16): a followed LFO reports its value (LfoValueEvent)
    about every 20 ms of audio even with its stored switch off, and at least
    that often with it on. False, changing nothing, for any other LFO.
    Audio thread. */
bool setLfoWatched (KernelGlobals& globals, int owner, int instance, bool watched) noexcept;
bool isLfoWatched (const KernelGlobals& globals, int owner, int instance) noexcept;
/** The blocks a followed LFO waits between reports, at the globals' rate. */
int lfoWatchedInterval (const KernelGlobals& globals) noexcept;

void loadLfo (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals* globals) noexcept;
void setLfoParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                      KernelGlobals* globals) noexcept;
void initLfo (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
              KernelGlobals* globals) noexcept;
void processLfo (ModuleInstance& instance, const Connection* firstConnection, SignalBuffer* const* sourceBuffers,
                 const int32_t* inputCounts) noexcept;

inline constexpr ModuleOps kLfoOps { &loadLfo, &setLfoParameter, &initLfo, &processLfo, nullptr };

} // namespace KORVANE_TAVIK_LOWBREL
