/*
 * Builds two lookup tables during static initialisation and then only reads them. The saturator's
 * points serve both sat, which hands them to the header's inline satWith, and loops that fetch the
 * pointer once and call satWith themselves. The semitone table turns pitch offsets into frequency
 * ratios by linear interpolation.
 */
#include "modules/filters/FilterFunctions.h"

#include <array>
#include <cmath>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
    // Tied to satWith's limit of 48.99999, which reads entries 48 and 49 at most.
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
        // Replaces the computed 2^16 = 65536, so the segment from 191 to 192 ends on the value the
        // upper clamp returns.
        table[kSemitoneEntries - 1] = kLastSemitoneEntry;
        return table;
    }

    // Built before main, so the audio thread never meets a first-use guard.
    const std::array<float, kSatPoints> kSatTable = makeSatTable();
    const std::array<float, kSemitoneEntries> kSemitoneTable = makeSemitoneTable();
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
    // Below zero the fraction is negative and extends the segment above: -0.5 gives i = 0, entry
    // 120, and 1 - 0.5 x 0.05946 = 0.97027.
    return kSemitoneTable[at] + (kSemitoneTable[at + 1] - kSemitoneTable[at]) * (semitones - static_cast<float> (i));
}

} // namespace KORVANE_TAVIK_LOWBREL
