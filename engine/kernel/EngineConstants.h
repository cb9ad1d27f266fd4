#pragma once

namespace KORVANE_TAVIK_LOWBREL
{

/** The engine renders in blocks of exactly this many frames. */
constexpr int kEngineBlockFrames = 32;

/** Channels of the engine's output layout: the main pair and 16 auxiliary pairs. */
constexpr int kOutputChannels = 34;
constexpr int kInputChannels = 2;

constexpr int kTrackCount = 16;

} // namespace KORVANE_TAVIK_LOWBREL
