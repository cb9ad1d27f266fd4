#pragma once

// Where the factory's analog voices stand on the graph editor's canvas: the
// bottom-right corners of their oscillator's and envelope's boxes, in
// pixels. The user-path tests find the boxes by them.

namespace KORVANE_TAVIK_LOWBREL::factory
{

inline constexpr int kAnalogOscillatorCorner[2] = { 200, 200 };
inline constexpr int kAnalogEnvelopeCorner[2] = { 400, 170 };

} // namespace KORVANE_TAVIK_LOWBREL::factory
