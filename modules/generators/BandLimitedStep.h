#pragma once

namespace KORVANE_TAVIK_LOWBREL
{

/** A minimum-phase band-limited unit step: 32 samples at 64 sub-sample
    positions each, rising from 0 at entry 0 to 1 at the end with its
    overshoot and ringing in between. The oscillator adds it at every edge
    of its ring-buffered waveforms. */
constexpr int kStepTableSubSteps = 64;
constexpr int kStepTableSamples = 32;
constexpr int kStepTableSize = kStepTableSubSteps * kStepTableSamples;

/** The table, computed once at start-up (a Kaiser-windowed sinc made
    minimum-phase through its cepstrum, then integrated). Read-only afterwards, so any
    thread may read it. */
const float* bandLimitedStepTable() noexcept;

/** Samples of the table the oscillator adds at an edge: the step lands this
    many samples before the ring position of the edge, less its rise. */
constexpr int kStepTableReadSamples = 20;

/** The mean, over the 64 sub-sample positions of an edge, of the sum of the
    kStepTableReadSamples table values (linearly interpolated) the
    oscillator adds there: a saw gains this much area per period, which its
    offset correction takes away again. */
float bandLimitedStepArea() noexcept;

} // namespace KORVANE_TAVIK_LOWBREL
