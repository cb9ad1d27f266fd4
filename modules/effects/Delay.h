#pragma once

#include "modules/engine/DelayMemory.h"
#include "modules/engine/ModuleInstance.h"
#include "modules/engine/SignalBuffer.h"
#include "modules/registry/ModuleOps.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace KORVANE_TAVIK_LOWBREL
{

namespace DelayId
{
    constexpr int Kept7 = 7;
    constexpr int Time1 = 9;
    constexpr int Time2 = 10;
    constexpr int Feedback1 = 11;
    constexpr int Feedback2 = 12;
    constexpr int Kept13 = 13;
    constexpr int Kept14 = 14;
    constexpr int Kept15 = 15;
    constexpr int Damping = 16;
    constexpr int Kept17 = 17;
    constexpr int Link = 18;
    constexpr int Sync = 19;
    constexpr int PingPong = 20;
}

namespace DelayState
{
    constexpr int TimeLeft = 4;         // free time, samples
    constexpr int TimeRight = 5;
    constexpr int DivisionLeft = 6;     // repeats per beat
    constexpr int DivisionRight = 7;
    constexpr int FeedbackLeft = 8;
    constexpr int FeedbackRight = 9;
    constexpr int Kept13 = 10;
    constexpr int Kept14 = 11;
    constexpr int Kept15 = 12;          // integer
    constexpr int Damping = 13;
    constexpr int Kept17 = 14;
    constexpr int Link = 15;            // integer
    constexpr int Sync = 16;            // float
    constexpr int PingPong = 17;        // float
    constexpr int Kept7 = 18;
}

/** What the delay keeps between blocks, after its two output pointers. */
struct DelayRun
{
    DelayBufferRef line[2];
    float length[2];        // gliding echo length, samples
    float readPosition[2];  // inside the read window
    float band[2];
    float low[2];
    float lastP;            // the right pre-filter value of the previous sample
    float previousFeedback[2];
    float tempoStage[2];
    int32_t warmUp;         // counts down from the line length as it is written
};

struct DelayRecord
{
    ModuleInstance header;
    SignalBuffer* outputs[2];
    DelayRun run;
};

static_assert (std::is_trivially_copyable_v<DelayRecord>, "instance records are plain data");
static_assert (offsetof (DelayRecord, outputs) == kModuleInstanceHeaderBytes,
               "the output pointers follow the instance header");

DelayRun& delayRun (ModuleInstance& instance) noexcept;

/** Free time in samples of a 0..1 position (400 .. 44,100, whatever the rate). */
float delayTimeSamples (float x) noexcept;
/** Repeats per beat of a 0..1 position (32 .. 0.25). */
float delayTempoDivision (float x) noexcept;

void loadDelayParameters (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals* globals) noexcept;
void setDelayParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                        KernelGlobals* globals) noexcept;
/** Reserves the two long lines of the owning track; without them the
    delay runs silent and touches no line. */
void initDelay (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                KernelGlobals* globals) noexcept;
void releaseDelay (ModuleInstance& instance) noexcept;
void processDelayGraph (ModuleInstance& instance, const Connection* firstConnection, SignalBuffer* const* sourceBuffers,
                        const int32_t* inputCounts) noexcept;

/** The effect kernel: one block of the input pair into the outputs. */
void processDelay (ModuleInstance& instance, const float* const (&input)[2]) noexcept;

inline constexpr ModuleOps kDelayOps { &loadDelayParameters, &setDelayParameter, &initDelay, &processDelayGraph,
                                       &releaseDelay };

} // namespace KORVANE_TAVIK_LOWBREL
