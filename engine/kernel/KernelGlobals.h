#pragma once

#include <atomic>
#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

class KernelBase;

/** Engine-wide values of one kernel, read by every module. Written on the
    audio thread (and by the rate setter before playback starts). */
class KernelGlobals
{
public:
    KernelGlobals();
    virtual ~KernelGlobals();

    virtual float* playPositionField() { return &mGenericPlayPosition; }
    virtual float* straightPositionField() { return &mStraightPosition; }
    virtual uint8_t* settingByteA() { return &mSettingA; }
    virtual uint8_t* settingByteB() { return &mSettingB; }

    /** Sets the rate and everything derived from it; a rate the engine
        does not run at falls back to 44100. */
    void setSampleRate (float rate);
    void setTempo (float bpm) { tempo = bpm; }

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

    int64_t blockStart = 0;
    int64_t counterFrequency = 1000000000;
    KernelBase* kernel = nullptr;
    KernelBase* baseKernel = nullptr;

    int32_t voiceCount = 16;
    /** Read by the processor between host blocks, so atomic. */
    std::atomic<int32_t> blockCounter { 0 };
    int32_t hostMode = 1;
    int64_t blockMicros = 0;

private:
    float mGenericPlayPosition = 0.0f;
    float mStraightPosition = 0.0f;
    uint8_t mSettingA = 0;
    uint8_t mSettingB = 0;
};

/** The product's globals: track count, play position in beats. */
class QMXKernelGlobals : public KernelGlobals
{
public:
    float* playPositionField() override { return &playPosition; }
    uint8_t* settingByteA() override { return &settingByte; }
    uint8_t* settingByteB() override { return &trackCount; }

    uint8_t trackCount = 16;
    uint8_t settingByte = 1;
    float playPosition = 0.0f;
};

/** Index of an engine rate: 0 = 44100, 1 = 48000, 2 = 88200, 3 = 96000,
    4 = 192000; -1 for any other rate (the engine then runs at 44100). */
int32_t rateIndexFor (float rate) noexcept;

/** The engine rate used for a requested rate. */
float engineRateFor (float rate) noexcept;

} // namespace KORVANE_TAVIK_LOWBREL
