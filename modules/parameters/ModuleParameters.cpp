/*
 * Reads stored module parameters, with defaults to fall back on, and converts both ways along a
 * 15-point curve. curve15 and shapeCurvePosition undo each other by linear interpolation over the
 * same table. ChunkParameters cuts the chunk to its stated length once; parameter reads then go
 * through raw().
 */
#include "modules/parameters/ModuleParameters.h"

#include "vocabulary/ModuleChunkHeader.h"

#include <algorithm>

namespace KORVANE_TAVIK_LOWBREL
{

float curve15 (float x) noexcept
{
    constexpr int kLast = kShapeCurvePoints - 1;
    if (! (x > 0.0f))     // also NaN
        return kShapeCurve[0];
    // The integer part picks the segment and the fraction blends it: x = 0.25 gives 3.5, halfway
    // from 0.011561 to 0.0173415, about 0.01445.
    const float position = std::min (x, 1.0f) * static_cast<float> (kLast);
    const int i = static_cast<int> (position);
    if (i >= kLast)
        return kShapeCurve[kLast];
    return kShapeCurve[i] + (kShapeCurve[i + 1] - kShapeCurve[i]) * (position - static_cast<float> (i));
}

float shapeCurvePosition (float v) noexcept
{
    constexpr int kLast = kShapeCurvePoints - 1;
    if (! (v > kShapeCurve[0]))
        return 0.0f;
    if (v >= kShapeCurve[kLast])
        return 1.0f;

    // Relies on a rising table: i stops at the first point above v, so the divisor below is never
    // 0. v = 0.25 stops at 11 and returns about (10 + 0.531) / 14 = 0.752.
    int i = 1;
    while (i < kLast && ! (v < kShapeCurve[i]))
        ++i;
    const float within = (v - kShapeCurve[i - 1]) / (kShapeCurve[i] - kShapeCurve[i - 1]);
    return (static_cast<float> (i - 1) + within) / static_cast<float> (kLast);
}

//==============================================================================
ChunkParameters::ChunkParameters (int type, StoredWords chunk, int lengthWords) noexcept
    : mType (type), mWords (chunk.first (lengthWords > 0 ? static_cast<size_t> (lengthWords) : 0))
{
}

bool ChunkParameters::hasHeader() const noexcept
{
    return mWords.size() >= static_cast<size_t> (ChunkWord::HeaderWords);
}

int ChunkParameters::version() const noexcept
{
    return highByteOf (mWords[ChunkWord::LevelVersion]);
}

int ChunkParameters::raw (int id) const noexcept
{
    if (holds (id))
        return mWords[static_cast<size_t> (id)];

    if (! mDefaultsBuilt)
    {
        mDefaultWords = writeDefaultModuleRecord (mType, mDefaults, kMaxModuleRecordWords, 0, 0);
        mDefaultsBuilt = true;
    }
    return id >= ChunkWord::HeaderWords && id < mDefaultWords ? mDefaults[id] : 0;
}

} // namespace KORVANE_TAVIK_LOWBREL
