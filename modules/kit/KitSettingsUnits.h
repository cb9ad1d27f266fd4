#pragma once

#include "modules/registry/ModuleOps.h"

namespace KORVANE_TAVIK_LOWBREL
{

/** The kit-level settings units: engine state only, no run-time instance.
    Their loads and set-parameter operations run on the audio thread for the
    kernel's state and on the message thread for the GUI's own copy. */

/** GlobalKernelSettings (kit slot 73): tempo, transpose, A4 tuning, rate,
    sync, pattern change mode and the 16 choke-group masks. */
namespace GlobalKernelSettingsState
{
    constexpr int Tempo = 4;            // float BPM, 10..300
    constexpr int Transpose = 5;        // integer; set parameter only reports it
    constexpr int Tuning = 6;           // float Hz, A4 420..460
    constexpr int SampleRate = 7;       // float Hz: 44100, 48000 or 96000
    constexpr int Sync = 8;             // integer
    constexpr int PatternChangeMode = 9;    // integer
    constexpr int FirstChokeMask = 10;  // integers, one per track
    constexpr int ChokeMaskCount = 16;

    constexpr float DefaultTempo = 120.0f;
    constexpr float DefaultTuning = 440.0f;
    constexpr float DefaultSampleRate = 44100.0f;
}

/** GlobalKernelLevels (kit slot 71): audio-in, master and headphone levels,
    each on the shape curve. */
namespace GlobalKernelLevelsState
{
    constexpr int AudioIn = 4;
    constexpr int Master = 5;           // read by the output finishing and the kit meter
    constexpr int Headphone = 6;

    constexpr float DefaultMaster = 1.0f;
    /** The main pair plays MainBoost x the master level (its display is
        20 log10 (2 v) dB); the main meter reads the same. */
    constexpr float MainBoost = 2.0f;
    /** What a master level of 0 displays. */
    constexpr float SilentDecibels = -90.0f;
}

/** QMXTopSpec (kit slot 75): shuffle amount and the limiter switch. */
namespace QMXTopSpecState
{
    constexpr int ShuffleAmount = 4;    // float 0..1
    constexpr int SoftClip = 5;         // integer; non-zero switches the output limiter on
}

void loadGlobalKernelSettings (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals* globals) noexcept;
void setGlobalKernelSettingsParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                                       KernelGlobals* globals) noexcept;

void loadGlobalKernelLevels (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals* globals) noexcept;
void setGlobalKernelLevelsParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                                     KernelGlobals* globals) noexcept;

void loadQMXTopSpec (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals* globals) noexcept;
void setQMXTopSpecParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                             KernelGlobals* globals) noexcept;

/** The engine sample rate a rate selector names: 0 44100, 1 48000, any other 96000. */
float globalKernelSampleRate (int selector) noexcept;

inline constexpr ModuleOps kGlobalKernelSettingsOps { &loadGlobalKernelSettings, &setGlobalKernelSettingsParameter,
                                                      nullptr, nullptr, nullptr };
inline constexpr ModuleOps kGlobalKernelLevelsOps { &loadGlobalKernelLevels, &setGlobalKernelLevelsParameter,
                                                    nullptr, nullptr, nullptr };
inline constexpr ModuleOps kQMXTopSpecOps { &loadQMXTopSpec, &setQMXTopSpecParameter, nullptr, nullptr, nullptr };

} // namespace KORVANE_TAVIK_LOWBREL
