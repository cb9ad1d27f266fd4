#pragma once

#include <juce_graphics/juce_graphics.h>

namespace KORVANE_TAVIK_LOWBREL
{

/** The engine parameters and colours the live pad section and its area
    share. Raw parameters hold an integer, not a 0..1 fraction. */
namespace livePad
{
constexpr int masterCutoff = 3;
constexpr int masterResonance = 4;
constexpr int masterFilterType = 5;     // type / 7
constexpr int masterFilterBypass = 6;   // 1 off, 0 on
constexpr int slicerSize = 109;         // cell / 5
constexpr int slicerBypass = 110;
constexpr int slicerEffect = 111;       // code / 32
constexpr int selectedMode = 1490;      // raw
constexpr int firstXMemory = 1494;
constexpr int firstYMemory = 1497;
constexpr int firstLatch = 2414;
constexpr int rollLabels = 2456;        // 1 triplet, else dotted
constexpr int drumVolume = 2539;
constexpr int drumPan = 2540;
constexpr int drumCutoff = 2541;
constexpr int drumResonance = 2542;
constexpr int drumSend1 = 2543;
constexpr int drumSend2 = 2544;
constexpr int padMode = 2546;           // raw: 1 select
constexpr int rollDivision = 2572;      // raw 1, 2, 4, 8
constexpr int rollY = 2573;
constexpr int rollerBypass = 2574;
constexpr int controllerTouch = 3222;
constexpr int captions = 3252;
constexpr int rollerEffectId = 3261;     // effect / 3
constexpr int heldButton = 3262;        // raw, -1 none
constexpr int currentOption = 3263;     // raw

constexpr int selectPadMode = 1;
constexpr int ledEcho = 2;
constexpr int firstModeLed = 41;

/** Options of each mode: 8 filter types, 7 slicer effects, 4 roller effects. */
constexpr int optionCount (int kind) noexcept { return kind == 0 ? 8 : kind == 1 ? 7 : kind == 2 ? 4 : 8; }

inline const juce::Colour outlineColour { 181, 224, 255 };
inline const juce::Colour latchedOutlineColour { 181, 224, 181 };
inline const juce::Colour bracketColour = juce::Colour (191, 223, 255).withAlpha (0.5f);
inline const juce::Colour entryColour { 162, 217, 255 };
inline const juce::Colour selectedEntryColour { 255, 232, 176 };
} // namespace livePad

} // namespace KORVANE_TAVIK_LOWBREL
