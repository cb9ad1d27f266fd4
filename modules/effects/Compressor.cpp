#include "modules/effects/Compressor.h"

#include "data/chunks/ModuleChunkWords.h"
#include "modules/parameters/ModuleParameters.h"
#include "vocabulary/ModuleType.h"

#include <cmath>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
    float linearOf (float decibels) noexcept { return std::pow (10.0f, decibels / 20.0f); }
    float cube (float x) noexcept { return x * x * x; }
    constexpr float kMillisecondsPerSecond = 1000.0f;
}

float compressorInGainDecibels (float x) noexcept { return 24.0f * x - 12.0f; }
float compressorThresholdDecibels (float x) noexcept { return 50.0f * x - 50.0f; }
float compressorRatio (float x) noexcept { return 19.0f * cube (x) + 1.0f; }
float compressorOutGainDecibels (float x) noexcept { return 72.0f * x - 24.0f; }
float compressorAttackSeconds (float x) noexcept { return 0.9999f * cube (x) + 0.0001f; }
float compressorReleaseSeconds (float x) noexcept { return 1.995f * cube (x) + 0.005f; }

void loadCompressor (StoredWords chunk, int lengthWords, ModuleEngineState& state, KernelGlobals*) noexcept
{
    using namespace CompressorState;
    const ChunkParameters p (typeCode (ModuleType::Compressor), chunk, lengthWords);
    if (! p.hasHeader())
        return;

    setEngineStateFloat (state, InGain, linearOf (compressorInGainDecibels (p.unit (CompressorWord::InGain))));
    setEngineStateFloat (state, Threshold, compressorThresholdDecibels (p.unit (CompressorWord::Threshold)));
    setEngineStateFloat (state, Ratio, compressorRatio (p.unit (CompressorWord::Ratio)));
    setEngineStateFloat (state, OutGain, linearOf (compressorOutGainDecibels (p.unit (CompressorWord::OutGain))));
    setEngineStateFloat (state, Attack, compressorAttackSeconds (p.unit (CompressorWord::Attack)));
    setEngineStateFloat (state, Release, compressorReleaseSeconds (p.unit (CompressorWord::Release)));
}

void setCompressorParameter (int raw, int parameterId, ModuleParameterReport& out, ModuleEngineState& state,
                             KernelGlobals*) noexcept
{
    using namespace CompressorState;
    const float x = unitOfRaw (raw);
    switch (parameterId)
    {
        case CompressorWord::InGain:
        {
            const float decibels = compressorInGainDecibels (x);
            storeAndReport (state, out, InGain, linearOf (decibels));
            out.setDisplay (decibels, DisplayFormat::Decibels);
            break;
        }
        case CompressorWord::Threshold:
        {
            const float decibels = compressorThresholdDecibels (x);
            storeAndReport (state, out, Threshold, decibels);
            out.setDisplay (decibels, DisplayFormat::Decibels);
            break;
        }
        case CompressorWord::Ratio:
        {
            const float ratio = compressorRatio (x);
            storeAndReport (state, out, Ratio, ratio);
            out.setDisplay (ratio, DisplayFormat::Setting);
            break;
        }
        case CompressorWord::OutGain:
        {
            const float decibels = compressorOutGainDecibels (x);
            storeAndReport (state, out, OutGain, linearOf (decibels));
            out.setDisplay (decibels, DisplayFormat::Decibels);
            break;
        }
        case CompressorWord::Attack:
        {
            const float seconds = compressorAttackSeconds (x);
            storeAndReport (state, out, Attack, seconds);
            out.setDisplay (seconds * kMillisecondsPerSecond, DisplayFormat::Milliseconds);
            break;
        }
        case CompressorWord::Release:
        {
            const float seconds = compressorReleaseSeconds (x);
            storeAndReport (state, out, Release, seconds);
            out.setDisplay (seconds * kMillisecondsPerSecond, DisplayFormat::Milliseconds);
            break;
        }
        default:
            break;
    }
}

} // namespace KORVANE_TAVIK_LOWBREL
