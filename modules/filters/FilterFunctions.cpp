#include "modules/filters/FilterFunctions.h"

#include <array>
#include <cmath>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
    constexpr int kCutoffPoints = 11;
    constexpr float kCutoffHz[kCutoffPoints] = { 20.0f,   50.0f,   91.0f,   181.0f,   413.0f,  917.0f,
                                                 2000.0f, 4000.0f, 7800.0f, 15000.0f, 30000.0f };

    constexpr int kSatPoints = 50;

    constexpr int kLowestSemitone = -120;
    constexpr int kHighestSemitone = 192;
    constexpr int kSemitoneEntries = kHighestSemitone - kLowestSemitone + 1;
    constexpr float kLastSemitoneEntry = 65534.88f;

    std::array<float, kSatPoints> makeSatTable() noexcept
    {
        std::array<float, kSatPoints> table {};
        for (int k = 0; k < kSatPoints; ++k)
            table[static_cast<size_t> (k)] = static_cast<float> (std::tanh (k / 10.0));
        return table;
    }

    std::array<float, kSemitoneEntries> makeSemitoneTable() noexcept
    {
        std::array<float, kSemitoneEntries> table {};
        for (int k = 0; k < kSemitoneEntries; ++k)
            table[static_cast<size_t> (k)] = static_cast<float> (std::exp2 ((k + kLowestSemitone) / 12.0));
        table[kSemitoneEntries - 1] = kLastSemitoneEntry;
        return table;
    }

    // Built before main, so the audio thread never meets a first-use guard.
    const std::array<float, kSatPoints> kSatTable = makeSatTable();
    const std::array<float, kSemitoneEntries> kSemitoneTable = makeSemitoneTable();
}

float stereoFilterCutoffHz (float position) noexcept
{
    if (! (position >= 0.0f))
        return kCutoffHz[0];
    if (position >= 1.0f)
        return kCutoffHz[kCutoffPoints - 1];

    const float scaled = position * 10.0f;
    const int i = static_cast<int> (scaled);
    const float frac = scaled - static_cast<float> (i);
    return kCutoffHz[i] + (kCutoffHz[i + 1] - kCutoffHz[i]) * frac;
}

float stereoFilterDrive (float resonance, int mode) noexcept
{
    switch (mode)
    {
        case LadderMode::LowPass4: return resonance * 2.5f;
        case LadderMode::BandPass4:
        case LadderMode::HighPass4: return resonance * 2.1f;
        default: return resonance * 2.45f;
    }
}

float sat (float x) noexcept
{
    return satWith (kSatTable.data(), x);
}

const float* satPoints() noexcept
{
    return kSatTable.data();
}

float semitoneRatio (float semitones) noexcept
{
    if (! (semitones > static_cast<float> (kLowestSemitone)))
        return kSemitoneTable.front();
    // From 192 up: the last entry has no upper neighbour to read.
    if (! (semitones < static_cast<float> (kHighestSemitone)))
        return kSemitoneTable.back();

    const int i = static_cast<int> (semitones);     // toward zero
    const auto at = static_cast<size_t> (i - kLowestSemitone);
    return kSemitoneTable[at] + (kSemitoneTable[at + 1] - kSemitoneTable[at]) * (semitones - static_cast<float> (i));
}

} // namespace KORVANE_TAVIK_LOWBREL
