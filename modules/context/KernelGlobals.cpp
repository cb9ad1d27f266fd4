/*
 * Sets up the state the engine shares: the clock readings, the delay memory and the values derived
 * from the sample rate. Changing the rate through setSampleRate recomputes those values together,
 * so they agree with each other.
 */
#include "modules/context/KernelGlobals.h"

#include <chrono>
#include <cmath>
#include <cstdlib>

namespace KORVANE_TAVIK_LOWBREL
{

int64_t readPerformanceCounter() noexcept
{
    return static_cast<int64_t> (std::chrono::steady_clock::now().time_since_epoch().count());
}

int64_t performanceCounterFrequency() noexcept
{
    using Period = std::chrono::steady_clock::period;
    // Ticks per second: a nanosecond clock gives 1,000,000,000.
    return static_cast<int64_t> (Period::den / Period::num);
}

KernelGlobals::KernelGlobals()
{
    setSampleRate (44100.0f);
    blockStart = readPerformanceCounter();
    counterFrequency = performanceCounterFrequency();

    delaySamples = reinterpret_cast<float*> (mDelaySampleMemory.data());
    // Start and count are set only when there is memory behind them.
    if (delaySamples != nullptr)
    {
        delaySampleStart = delaySamples;
        delaySampleCount = kDelaySampleFloats;
    }

    for (auto& record : voiceTracks)
        record[0] = kNoVoiceTrack;
}

KernelGlobals::~KernelGlobals() = default;

int32_t nearestRateIndex (float rate) noexcept
{
    constexpr float rates[] = { 44100.0f, 48000.0f, 88200.0f, 96000.0f, 192000.0f };
    // Written as a negated test so that NaN is caught too; the logarithm below needs a positive,
    // finite rate.
    if (! (rate > 0.0f) || ! std::isfinite (rate))
        return 0;
    int32_t best = 0;
    float bestDistance = std::abs (std::log (rate / rates[0]));
    for (int32_t i = 1; i < 5; ++i)
    {
        // Compares ratios, not differences: 66000 is nearer to 88200 (1.34 times) than to 48000
        // (1.38 times), so it gives index 2.
        const float distance = std::abs (std::log (rate / rates[i]));
        if (distance < bestDistance)
        {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

float engineRateFor (float rate) noexcept
{
    return (rate > 0.0f && std::isfinite (rate)) ? rate : 44100.0f;
}

void KernelGlobals::setSampleRate (float requested)
{
    // Never zero, so the divisions below hold.
    const float rate = engineRateFor (requested);
    sampleRate = rate;
    inverseSampleRate = 1.0f / rate;
    // A listed rate is its own nearest; any other takes the closest one's index.
    rateIndex = nearestRateIndex (rate);
    doubleRate = 2.0f * rate;
    inverseDoubleRate = 1.0f / doubleRate;
    samplesPerMs = rate / 1000.0f;
    msPerSample = 1000.0f / rate;
    blockSeconds = 32.0f / rate;
    blocksPerSecond = rate / 32.0f;
    blockMs = blockSeconds * 1000.0f;
    blocksPerMs = blocksPerSecond * 0.001f;
    // Cut to whole microseconds: 32 frames at 44100 give 725.
    blockMicros = static_cast<int64_t> (msPerSample * 32.0f * 1000.0f);
}

} // namespace KORVANE_TAVIK_LOWBREL
