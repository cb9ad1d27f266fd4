#pragma once

// Where the toolbar's controls stand, in toolbar coordinates: the toolbar
// places its children here and the artwork generator paints their slots
// in the two backgrounds at the same places.

namespace KORVANE_TAVIK_LOWBREL::toolbar_layout
{

struct Box
{
    int x, y, w, h;
};

constexpr int kWidth = 900, kBackgroundHeight = 50;
/** The view buttons' shift to the right in the standalone host kind. */
constexpr int kStandaloneShift = 54;

constexpr Box kLoad { 1, -2, 50, 33 };
constexpr Box kSave { 47, -2, 50, 33 };
constexpr Box kProjectName { 107, 2, 168, 20 };
constexpr Box kMetronomeStrip { 281, 0, 100, kBackgroundHeight };
constexpr Box kTempoLabel { 371, 2, 41, 20 };
constexpr Box kTop { 365, -2, 50, 33 };
constexpr Box kCenter { 411, -2, 50, 33 };
constexpr Box kBottom { 457, -2, 50, 33 };
constexpr Box kHostStrip { 510, 0, 95, kBackgroundHeight };
constexpr Box kController { 611, -2, 33, 33 };
constexpr Box kCpuLevel { 650, 7, 100, 15 };
constexpr Box kClockInLamp { 675, 7, 5, 5 };
constexpr Box kClockOutLamp { 675, 18, 5, 5 };
constexpr Box kTopMeter { 706, 7, 147, 6 };
constexpr Box kBottomMeter { 706, 16, 147, 6 };
constexpr Box kSoftClipStrip { kWidth - 45, 0, 41, kBackgroundHeight };

// Inside the strips.
constexpr Box kClickKnob { 20, 0, 29, 29 };
constexpr Box kMetronomeSwitch { 48, -2, 33, 33 };
constexpr Box kHostSwitch { 0, -2, 50, 33 };
constexpr Box kTempoSwitch { 47, -2, 50, 33 };
constexpr Box kSoftClipSwitch { 11, -2, 33, 33 };
constexpr Box kUpperClipLamp { 6, 7, 5, 6 };
constexpr Box kLowerClipLamp { 6, 15, 5, 6 };
/** The CPU bar's picture, at the level's left edge. */
constexpr Box kCpuBar { 0, 0, 6, 15 };

} // namespace KORVANE_TAVIK_LOWBREL::toolbar_layout
