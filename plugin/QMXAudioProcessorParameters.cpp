#include "plugin/QMXAudioProcessorParameters.h"

#include <cstddef>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
struct Range
{
    int first, last;
};

template <std::size_t N>
bool inRanges (int id, const Range (&ranges)[N]) noexcept
{
    for (const auto& r : ranges)
        if (id >= r.first && id <= r.last)
            return true;
    return false;
}

/** The first id of each 16-track block of kinds 0..11. */
constexpr int kKindBase[12] = { 191, 207, 39, 57, 73, 89, 143, 159, 175, 287, 303, 319 };
constexpr int kInsert1Base = 335;
constexpr int kInsert2Base = 527;
constexpr int kInsertParameters = 12;
constexpr int kTracks = 16;
constexpr int kKinds = 36;
constexpr int kFirstLane = 2609;
constexpr int kFirstEnable = 1751;
constexpr int kEnablesPerTrack = 39;
constexpr int kFirstSelectedDrumParameter = 2539;
/** Volume, pan, cutoff, resonance, send 1, send 2 of the selected drum. */
constexpr int kSelectedDrumKinds[6] = { 2, 3, 0, 1, 4, 5 };
} // namespace

bool isAutomatableTrackParameter (int id) noexcept
{
    static constexpr Range kRanges[] = { { 39, 104 }, { 143, 190 }, { 191, 222 }, { 287, 334 }, { 335, 718 },
                                         { 2539, 2544 } };
    return inRanges (id, kRanges);
}

bool isUndoableParameter (int id) noexcept
{
    static constexpr Range kRanges[] = { { 0, 2 },       { 7, 104 },     { 110, 110 },   { 143, 238 },
                                         { 287, 766 },   { 768, 815 },   { 832, 867 },   { 1635, 1637 },
                                         { 1735, 1750 }, { 2408, 2460 }, { 2462, 2501 }, { 3220, 3220 },
                                         { 3228, 3228 } };
    return inRanges (id, kRanges);
}

int trackParameterId (int track, int kind) noexcept
{
    if (track < 0 || track >= kTracks || kind < 0 || kind >= kKinds)
        return -1;
    if (kind < 12)
        return kKindBase[kind] + track;
    if (kind < 24)
        return kInsert1Base + kInsertParameters * track + (kind - 12);
    return kInsert2Base + kInsertParameters * track + (kind - 24);
}

bool decodeTrackParameter (int id, float selectedDrumValue, TrackParameter& out) noexcept
{
    int track = -1, kind = -1, lane = -1;
    for (int k = 0; k < 12 && kind < 0; ++k)
    {
        if (id >= kKindBase[k] && id < kKindBase[k] + kTracks)
        {
            track = id - kKindBase[k];
            kind = k;
        }
    }
    if (kind >= 0)
    {
        lane = kFirstLane + kTracks * kind + track;
    }
    else if (id >= kInsert1Base && id < kInsert2Base)
    {
        track = (id - kInsert1Base) / kInsertParameters;
        kind = (id - kInsert1Base) % kInsertParameters + 12;
        lane = id;
    }
    else if (id >= kInsert2Base && id < kInsert2Base + kTracks * kInsertParameters)
    {
        track = (id - kInsert2Base) / kInsertParameters;
        kind = (id - kInsert2Base) % kInsertParameters + 24;
        lane = id;
    }
    else if (id >= kFirstSelectedDrumParameter && id < kFirstSelectedDrumParameter + 6)
    {
        // The stored value may be anything: the drum is kept to 0..15.
        const float scaled = selectedDrumValue * 15.0f + 0.5f;
        const int drum = scaled > 0.0f ? static_cast<int> (scaled) & 0xFF : 0;
        track = drum < kTracks ? drum : kTracks - 1;
        kind = kSelectedDrumKinds[id - kFirstSelectedDrumParameter];
        lane = kFirstLane + kTracks * kind + track;
    }
    else
    {
        return false;
    }
    out.track = track;
    out.kind = kind;
    out.laneId = lane;
    out.enableId = kFirstEnable + kind + kEnablesPerTrack * track;
    return true;
}

} // namespace KORVANE_TAVIK_LOWBREL
