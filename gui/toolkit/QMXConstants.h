#pragma once

#include <juce_core/juce_core.h>

namespace KORVANE_TAVIK_LOWBREL
{

/** Numeric constants of the views. The engine's own (block timing in
    KernelGlobals, the routines' constants, the shared silent and default
    buffers of SignalBuffer.h) stay in the engine; views read them there. */
namespace QMXConstants
{
    /** The live pad section scales the values it hands to its pad area. */
    constexpr float livePadAreaScale = 1.0f / 4.0f;
    /** The filter panels' response curves. */
    constexpr float curveTwoPi = 2.0f * juce::MathConstants<float>::pi;
} // namespace QMXConstants

} // namespace KORVANE_TAVIK_LOWBREL
