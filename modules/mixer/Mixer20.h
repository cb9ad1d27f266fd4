#pragma once

#include "modules/engine/ModuleInstance.h"
#include "modules/engine/SignalBuffer.h"
#include "modules/registry/ModuleOps.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace KORVANE_TAVIK_LOWBREL
{

constexpr int kMixer20Channels = 20;
/** The channels from here on ignore mute and solo (the kit's returns). */
constexpr int kMixer20FirstFixedChannel = 16;

/** Stored chunk ids: four per channel c from id 4, then the meter switch. */
namespace Mixer20Id
{
    constexpr int Level = 4;
    constexpr int Mute = 5;
    constexpr int Solo = 6;
    constexpr int Destination = 7;
    constexpr int Metering = 84;
    constexpr int PerChannel = 4;
}

/** Engine state words: four per channel c from word 5, then the meter flag. */
namespace Mixer20State
{
    constexpr int Gain = 5;             // linear
    constexpr int Solo = 6;
    constexpr int Mute = 7;
    constexpr int Destination = 8;      // 0 main, n stem pair n - 1
    constexpr int Metering = 85;
    constexpr int PerChannel = 4;
}

/** Level position to gain: -90..+24 dB over 0..1; 0 at or below 0. */
float mixer20Gain (int rawLevel) noexcept;
float mixer20Decibels (int rawLevel) noexcept;

/** One channel's input pair of 32-sample blocks. */
struct Mixer20Channel
{
    const float* left;
    const float* right;
};

/** What the mixer keeps between blocks, after its two output pointers. */
struct Mixer20Run
{
    float stems[kMixer20Channels][2][kSignalBlockSamples];
    float smoothedGain[kMixer20Channels];
    /** Per channel (left, right), then the main output's pair. */
    float peaks[kMixer20Channels + 1][2];
    float meterGain;
    /** Set by the kernel once it has read the peaks: the next block starts
        measuring afresh. */
    uint8_t levelsRead;
    /** Set when a block added to a stem, so the next one clears them. */
    uint8_t stemsWritten;
};

struct Mixer20Record
{
    ModuleInstance header;
    SignalBuffer* outputs[2];
    Mixer20Run run;
};

static_assert (std::is_trivially_copyable_v<Mixer20Record>, "instance records are plain data");
static_assert (offsetof (Mixer20Record, outputs) == kModuleInstanceHeaderBytes,
               "the output pointers follow the instance header");

Mixer20Run& mixer20Run (ModuleInstance& instance) noexcept;

/** Stem pair `index` (0..19) of the mixer: left and right blocks. */
float* mixer20Stem (ModuleInstance& instance, int index, int side) noexcept;

void loadMixer20 (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals* globals) noexcept;
void setMixer20Parameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                          KernelGlobals* globals) noexcept;
void initMixer20 (ModuleInstance& instance, int type, ModuleEngineState* state, int instanceNumber,
                  KernelGlobals* globals) noexcept;
/** The graph entry: without input counts it clears its main outputs;
    otherwise the kernel runs the mixer directly. */
void processMixer20 (ModuleInstance& instance, const Connection* firstConnection, SignalBuffer* const* sourceBuffers,
                     const int32_t* inputCounts) noexcept;

/** One block of 20 input pairs into the main outputs and the stems. The
    main outputs are written only when they are writable block buffers. */
void mixer20Kernel (ModuleInstance& instance, const Mixer20Channel (&channels)[kMixer20Channels]) noexcept;

inline constexpr ModuleOps kMixer20Ops { &loadMixer20, &setMixer20Parameter, &initMixer20, &processMixer20, nullptr };

} // namespace KORVANE_TAVIK_LOWBREL
