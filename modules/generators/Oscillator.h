#pragma once

#include "modules/engine/ModuleInstance.h"
#include "modules/engine/SignalBuffer.h"
#include "modules/registry/ModuleOps.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace KORVANE_TAVIK_LOWBREL
{

/** Parameter ids of the oscillator's stored chunk. */
namespace OscillatorId
{
    constexpr int Model = 5;
    constexpr int Range = 7;
    constexpr int Width = 8;
    constexpr int Fine = 9;
    constexpr int Coarse = 10;
    constexpr int Stored11 = 11;
    constexpr int Waveform = 12;
    constexpr int FirstSlotWaveform = 13;     // 13-15, voice slots 2-4
    constexpr int Stored16 = 16;
    constexpr int Stored17 = 17;
    constexpr int PwmOn = 20;
    constexpr int PwmRate = 21;
    constexpr int PwmDepth = 22;
}

/** Oscillator engine state. */
namespace OscillatorState
{
    constexpr int Model = 4;            // integer 0..7
    constexpr int Range = 5;            // the range setting -3..2 as a float
    constexpr int Width = 6;
    constexpr int Fine = 7;             // ratio
    constexpr int Coarse = 8;           // ratio
    constexpr int Stored11 = 9;
    constexpr int Waveform = 10;        // code
    constexpr int FirstSlotWaveform = 11;
    constexpr int Stored16 = 14;
    constexpr int DriftSmoothing = 16;
    constexpr int ColourLow = 17;       // P
    constexpr int ColourHigh = 18;      // Q
    constexpr int TriangleLeak = 19;
    constexpr int PitchFactor = 20;
    constexpr int Stored17 = 21;
    constexpr int PwmOn = 22;
    constexpr int PwmRate = 23;         // Hz
    constexpr int PwmDepth = 24;
}

namespace OscillatorInput
{
    constexpr int FM = 0;
    constexpr int AM = 1;
    constexpr int PWM = 2;
    constexpr int Sync = 3;
    constexpr int Count = 4;
}

namespace OscillatorWave
{
    constexpr int Saw = 0;
    constexpr int Square = 1;
    constexpr int Sine = 2;
    constexpr int Tri = 3;
    constexpr int WhiteNoise = 4;
    constexpr int Random = 5;
    constexpr int Wave = 6;
    constexpr int TriSaw = 7;
    constexpr int WideRect = 8;
    constexpr int NarrowRect = 9;
    constexpr int PinkNoise = 10;
    constexpr int Off = 11;
}

constexpr int kOscillatorModels = 8;
constexpr int kOscillatorLowRange = -3;
constexpr int kOscillatorHighRange = 2;
constexpr int kOscillatorRing = 64;
constexpr float kOscillatorMinHz = 0.5f;
constexpr float kOscillatorMaxHz = 18000.0f;

/** The width curve of a model at x. */
float oscillatorWidth (float x, int model) noexcept;
/** The PWM LFO rate curve at x, Hz. */
float oscillatorPwmRate (float x) noexcept;
/** The octave of a range setting in semitones: model 2 reads its table
    with the setting held to its five entries, the other models take 12
    semitones per step with the setting held to -3..2. */
float oscillatorOctave (int range, int model) noexcept;

//==============================================================================
/** What the oscillator keeps between blocks, after its two output pointers. */
struct OscillatorRun
{
    ModuleInstance* voices[4];
    float ring[kOscillatorRing];
    int32_t writeIndex;
    int32_t readIndex;
    float phase;
    float syncPhase;
    float frequency;
    float previousFrequency;
    float samplesPerPeriod;
    float phaseStep;
    float dirodLevel;
    float dirodClock;           // 1/64 samples
    float parabolaPhase[2];
    float parabolaLast[2];
    float sinePhase;
    float sineY1;
    float sineY2;
    float triangleIntegrator;
    float triangleLeak;
    float triangleDirection;
    float triangleValue;
    float duty;
    float previousDuty;
    int32_t dcIndex;
    float amplitude;
    float oneShotAmplitude;
    int32_t noise;
    float pink[3];
    int32_t drift;
    float driftSmoother;
    float pwmPhase;
    float colourLow;
    float colourHigh;
    uint8_t snap;
    uint8_t reseed;
    uint8_t recentre;
    /** A fresh ring: its first block also writes the block its lag would
        have read as silence, so a new voice sounds from its first frame. */
    uint8_t prefill;
    int32_t lastWaveform;
    int32_t lastOctave;
    const float* stepTable;
};

struct OscillatorRecord
{
    ModuleInstance header;
    SignalBuffer* outputs[2];
    OscillatorRun run;
};

static_assert (std::is_trivially_copyable_v<OscillatorRecord>, "instance records are plain data");
static_assert (offsetof (OscillatorRecord, outputs) == kModuleInstanceHeaderBytes,
               "the output pointers follow the instance header");

OscillatorRun& oscillatorRun (ModuleInstance& instance) noexcept;

void loadOscillator (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals* globals) noexcept;
void setOscillatorParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                             KernelGlobals* globals) noexcept;
void initOscillator (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                     KernelGlobals* globals) noexcept;
void processOscillator (ModuleInstance& instance, const Connection* firstConnection, SignalBuffer* const* sourceBuffers,
                        const int32_t* inputCounts) noexcept;

inline constexpr ModuleOps kOscillatorOps { &loadOscillator, &setOscillatorParameter, &initOscillator,
                                            &processOscillator, nullptr };

} // namespace KORVANE_TAVIK_LOWBREL
