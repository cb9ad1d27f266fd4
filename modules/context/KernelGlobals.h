#pragma once

#include "vocabulary/ReservedMemory.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

class DelayBlockPool;
class DelayMemory;
class KernelBase;
class ModuleEventOutbox;
class ModulePoolSet;
class QMXProgram;
class SampleServer;
class SignalBufferPool;
struct KernelVoice;
struct ModuleEngineState;

/** Engine-wide values of one kernel, read by every module. Built and wired on
    the message thread while no block renders; written on the audio thread
    during a block (block values, positions, control tables). */
class KernelGlobals
{
public:
    static constexpr int kTracks = 16;
    static constexpr int kVoices = 16;
    static constexpr int kControlsPerTrack = 3;
    /** The delay sample block of the physical-model modules: 1 MB. */
    static constexpr int kDelaySampleFloats = 262144;
    static constexpr uint8_t kNoVoiceTrack = 31;

    KernelGlobals();
    virtual ~KernelGlobals();

    KernelGlobals (const KernelGlobals&) = delete;
    KernelGlobals& operator= (const KernelGlobals&) = delete;

    virtual float* playPositionField() { return &mGenericPlayPosition; }
    virtual float* straightPositionField() { return &mStraightPosition; }
    virtual uint8_t* settingByteA() { return &mSettingA; }
    virtual uint8_t* settingByteB() { return &mSettingB; }

    /** Sets the rate and everything derived from it. The five engine rates
        take their table values; any other positive rate derives its values
        from itself, with the index of the nearest engine rate. A rate that is
        not a positive finite number falls back to 44100. */
    void setSampleRate (float rate);
    void setTempo (float bpm) { tempo = bpm; }

    /** Makes the delay sample block resident before a module that plays
        from it loads. Message thread. */
    void commitDelaySamples() noexcept { mDelaySampleMemory.commit (0, mDelaySampleMemory.size()); }

    /** True when the delay sample block could be had. */
    bool hasDelaySamples() const noexcept { return delaySamples != nullptr; }

    int32_t errorWord = 0;
    float sampleRate = 44100.0f;
    float inverseSampleRate = 1.0f / 44100.0f;
    int32_t rateIndex = 0;
    float doubleRate = 88200.0f;
    float inverseDoubleRate = 1.0f / 88200.0f;
    float samplesPerMs = 44.1f;
    float msPerSample = 1.0f / 44.1f;
    float blockSeconds = 32.0f / 44100.0f;
    float blocksPerSecond = 44100.0f / 32.0f;
    float blockMs = 32000.0f / 44100.0f;
    float blocksPerMs = 44100.0f / 32000.0f;
    float tempo = 120.0f;
    float midiClockTempo = 120.0f;

    ModuleEngineState* kitLevels = nullptr;
    /** Per track, the program's table of engine states (slots 0-54). */
    ModuleEngineState* const* programStates[kTracks] {};

    int64_t blockStart = 0;
    int64_t counterFrequency = 1;
    KernelBase* kernel = nullptr;
    KernelBase* baseKernel = nullptr;

    ModulePoolSet* moduleRecords = nullptr;
    SignalBufferPool* signalBuffers = nullptr;

    /** Address space reading as zero until a string module loads: the
        kernel commits it then, on the message thread. */
    float* delaySamples = nullptr;
    float* delaySampleStart = nullptr;
    int32_t delaySampleCount = 0;

    QMXProgram* const* programs = nullptr;
    DelayMemory* delayMemory = nullptr;
    DelayBlockPool* delayBlocks = nullptr;

    int32_t voiceCount = kVoices;
    /** Read by the processor between host blocks, so atomic. */
    std::atomic<int32_t> blockCounter { 0 };
    int32_t hostMode = 1;

    /** Written by the per-track control commands. */
    float trackControlsA[kTracks * kControlsPerTrack] {};
    float trackControlsB[kTracks * kControlsPerTrack] {};
    float globalControl = 0.0f;

    int64_t blockMicros = 0;
    uint8_t flagByte = 1;

    KernelVoice* voiceList = nullptr;
    /** Byte 0: the voice's track (kNoVoiceTrack = none). */
    uint8_t voiceTracks[kVoices][4] {};
    uint32_t* voiceValuesA = nullptr;
    float* voiceValuesB = nullptr;

    SampleServer* sampleServer = nullptr;

    /** Where modules post events for the views; null posts nothing. */
    ModuleEventOutbox* outbox = nullptr;
    /** The LFOs an open view follows, bit 2 x (track - 1) + instance: they
        report their value whatever their stored switch. Set by a command,
        never stored. Audio thread. */
    uint32_t watchedLfos = 0;

    /** Read by the voice modules (oscillator tuning, keyboard transpose and
        bend); the kernel publishes the kit's GlobalKernelSettings state
        (slot 73) here, and the note input writes each track's pitch bend
        (-0.5..0.5). A null kitSettings reads as A4 440 Hz, transpose 0. */
    ModuleEngineState* kitSettings = nullptr;
    float trackPitchBend[kTracks] {};

    /** While set, the kit's modules skip the blocks they would spend on
        silence without changing their state or outputs. Cleared only to
        render the reference the skipped render must match bit for bit. */
    bool skipSettledWork = true;

private:
    ReservedMemory mDelaySampleMemory { sizeof (float) * static_cast<size_t> (kDelaySampleFloats) };
    float mGenericPlayPosition = 0.0f;
    float mStraightPosition = 0.0f;
    uint8_t mSettingA = 0;
    uint8_t mSettingB = 0;
};

/** The product's globals: track count, play position in beats, the output
    and metronome state. */
class QMXKernelGlobals : public KernelGlobals
{
public:
    float* playPositionField() override { return &playPosition; }
    uint8_t* settingByteA() override { return &settingByte; }
    uint8_t* settingByteB() override { return &trackCount; }

    uint8_t trackCount = 16;
    uint8_t settingByte = 1;
    float playPosition = 0.0f;

    // Output state.
    float masterGain = 1.0f;
    float meterEnvelope = 0.0f;
    float limiterReduction = 0.0f;

    // Metronome state.
    uint8_t clickActive = 0;
    uint8_t clickHigh = 0;
    int32_t clickPosition = 0;
};

/** The index of the engine rate nearest to a rate (by ratio): 0 = 44100,
    1 = 48000, 2 = 88200, 3 = 96000, 4 = 192000. */
int32_t nearestRateIndex (float rate) noexcept;

/** The rate the engine runs at for a requested rate: the rate itself when it
    is a positive finite number, else 44100. */
float engineRateFor (float rate) noexcept;

/** The high-resolution counter and its ticks per second. */
int64_t readPerformanceCounter() noexcept;
int64_t performanceCounterFrequency() noexcept;

} // namespace KORVANE_TAVIK_LOWBREL
