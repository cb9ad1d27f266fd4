#pragma once

// Where the factory's analog voices stand on the graph editor's canvas: the
// bottom-right corners of their oscillator's and envelope's boxes, in
// pixels. The user-path tests find the boxes by them.

namespace KORVANE_TAVIK_LOWBREL::factory
{

inline constexpr int kAnalogOscillatorCorner[2] = { 200, 200 };
inline constexpr int kAnalogEnvelopeCorner[2] = { 400, 170 };
/** Below the oscillator, with the whole box on the canvas (the default
    program's corner (60, 260) is left of the box's 116-pixel width). */
inline constexpr int kAnalogKeyboardCorner[2] = { 116, 330 };

} // namespace KORVANE_TAVIK_LOWBREL::factory
