#pragma once

namespace KORVANE_TAVIK_LOWBREL
{

/** Per-track parameters that have an automation lane: volume, pan, sends,
    Param 1-6, cutoff, resonance, both insert effects and the selected
    drum's six. */
bool isAutomatableTrackParameter (int id) noexcept;

/** Parameters whose settled changes become undo steps. */
bool isUndoableParameter (int id) noexcept;

/** Where a per-track parameter's automation lives. */
struct TrackParameter
{
    int enableId = -1;  ///< non-zero: the lane is active
    int laneId = -1;    ///< the parameter the lane drives
    int track = -1;     ///< 0..15
    int kind = -1;      ///< 0..35
};

/** False for ids that are no per-track parameter. The selected drum's ids
    2539-2544 decode to that drum, the stored value of parameter 2538
    (selectedDrumValue) times 15, rounded. */
bool decodeTrackParameter (int id, float selectedDrumValue, TrackParameter& out) noexcept;

/** The parameter id of (track 0..15, kind 0..35); -1 outside. */
int trackParameterId (int track, int kind) noexcept;

} // namespace KORVANE_TAVIK_LOWBREL
