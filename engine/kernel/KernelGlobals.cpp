/*
 * Maps a requested rate to one of five engine rates and derives the time values from it in a
 * single pass, so they cannot disagree; the constructor takes the same path.
 */
#include "engine/kernel/KernelGlobals.h"

namespace KORVANE_TAVIK_LOWBREL
{

KernelGlobals::KernelGlobals()
{
    setSampleRate (44100.0f);
}

KernelGlobals::~KernelGlobals() = default;

int32_t rateIndexFor (float rate) noexcept
{
    // Tested in this order; any other rate is not an engine rate.
    if (rate == 44100.0f)  return 0;
    if (rate == 48000.0f)  return 1;
    if (rate == 96000.0f)  return 3;
    if (rate == 88200.0f)  return 2;
    if (rate == 192000.0f) return 4;
    return -1;
}

float engineRateFor (float rate) noexcept
{
    return rateIndexFor (rate) < 0 ? 44100.0f : rate;
}

void KernelGlobals::setSampleRate (float requested)
{
    const float rate = engineRateFor (requested);
    sampleRate = rate;
    inverseSampleRate = 1.0f / rate;
    rateIndex = rateIndexFor (rate);
    doubleRate = 2.0f * rate;
    inverseDoubleRate = 1.0f / doubleRate;
    samplesPerMs = rate / 1000.0f;
    msPerSample = 1000.0f / rate;
    blockSeconds = 32.0f / rate;
    blocksPerSecond = rate / 32.0f;
    blockMs = blockSeconds * 1000.0f;
    blocksPerMs = blocksPerSecond * 0.001f;
    // The engine block is 32 samples, and the cast drops the fraction: at 44100 it lasts about
    // 725.6 microseconds and 725 is stored.
    blockMicros = static_cast<int64_t> (msPerSample * 32.0f * 1000.0f);
}

} // namespace KORVANE_TAVIK_LOWBREL
