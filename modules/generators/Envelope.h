#pragma once

#include "modules/engine/ModuleInstance.h"
#include "modules/registry/ModuleOps.h"

#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

/** Envelope engine state. Times are milliseconds, from the shape curve and
    a per-mode scale. */
namespace EnvelopeState
{
    constexpr int Mode = 4;             // integer
    constexpr int Attack = 5;           // ms
    constexpr int Decay = 6;            // ms
    constexpr int Release = 7;          // ms
    constexpr int DecayLevel = 8;       // the sustain level
    constexpr int AttackSlope = 9;      // 0.1..10
    constexpr int PredecayLevel = 10;   // x, or 2x - 1 in mode 2
    constexpr int PredecayTime = 11;    // ms, or 2x - 1 in mode 2
    constexpr int Invert = 12;          // integer
    constexpr int ReleaseSlope = 13;    // 0.1..10
    constexpr int Delay = 14;           // ms
    constexpr int OneShot = 15;         // integer
    constexpr int DecaySlope = 16;      // 0.1..10
}

/** The mode that stretches attack, decay and release. */
constexpr int kEnvelopeLongMode = 3;
/** The mode whose pre-decay level and time are bipolar values. */
constexpr int kEnvelopeBipolarMode = 2;

float envelopeAttackScale (int mode) noexcept;
float envelopeDecayScale (int mode) noexcept;
float envelopeReleaseScale (int mode) noexcept;
float envelopeHoldScale (int mode) noexcept;

void loadEnvelope (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals* globals) noexcept;
void setEnvelopeParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                           KernelGlobals* globals) noexcept;

/** One exponential segment: the phase runs toward 1 at `rate` per step and
    the value follows it through the bend of slope k. */
struct ExpSegment
{
    float phase;
    float startValue;
    float targetValue;
    float scale;    // 1 / (1 - e^-k)
    float rate;
    float slope;    // the k of scale; a scale of 0 is none yet

    /** rate = 1 / steps (1 for fewer than one step), scale from k, phase 0. */
    static void start (ExpSegment& s, float from, float to, float steps, float k) noexcept;
    /** New rate and scale, same phase and ends. The scale is worked out
        again only for a k other than the last one's (an e^-k saved a call). */
    static void retarget (ExpSegment& s, float steps, float k) noexcept;
    static float scaleOf (float k) noexcept;
    /** One step; the target once finished. */
    static float next (ExpSegment& s) noexcept;
    static bool finished (const ExpSegment& s) noexcept { return s.phase * s.scale >= 1.0f; }
};

/** Envelope stages, as bit values. */
namespace EnvelopeStage
{
    constexpr int32_t Idle = 1;
    constexpr int32_t Delay = 2;
    constexpr int32_t Attack = 4;
    constexpr int32_t Predecay = 8;
    constexpr int32_t Decay = 16;
    constexpr int32_t Sustain = 32;
    constexpr int32_t Release = 64;
    constexpr int32_t End = 128;
}

namespace EnvelopeInput
{
    constexpr int Trig = 0;
    constexpr int Attack = 1;
    constexpr int Decay = 2;
    constexpr int Release = 3;
    constexpr int Sustain = 4;
    constexpr int AM = 5;
    constexpr int Count = 6;
}

struct EnvelopeRun
{
    int32_t stage;
    float level;
    float elapsedMs;
    float smoothedSustain;
    ExpSegment segment;
};

struct EnvelopeRecord
{
    ModuleInstance header;
    SignalBuffer* outputs[2];
    EnvelopeRun run;
};

EnvelopeRun& envelopeRun (ModuleInstance& instance) noexcept;

void initEnvelope (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                   KernelGlobals* globals) noexcept;
void processEnvelope (ModuleInstance& instance, const Connection* firstConnection, SignalBuffer* const* sourceBuffers,
                      const int32_t* inputCounts) noexcept;

inline constexpr ModuleOps kEnvelopeOps { &loadEnvelope, &setEnvelopeParameter, &initEnvelope, &processEnvelope, nullptr };

} // namespace KORVANE_TAVIK_LOWBREL
