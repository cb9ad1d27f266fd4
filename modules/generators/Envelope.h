#pragma once

#include "modules/registry/ModuleOps.h"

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

/** Init and process join this row with the envelope's stage machine. */
inline constexpr ModuleOps kEnvelopeOps { &loadEnvelope, &setEnvelopeParameter, nullptr, nullptr, nullptr };

} // namespace KORVANE_TAVIK_LOWBREL
