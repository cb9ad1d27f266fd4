#pragma once

#include <juce_graphics/juce_graphics.h>

namespace KORVANE_TAVIK_LOWBREL
{

/** The pads of the sequencer track rows' step buttons, by their number in
    the embedded image table. They travel in one ZIP archive of their own
    (getEmbeddedStepButtonArchive), one PNG entry each. */
enum class StepButtonPicture : int
{
    setAlternate = 30,    // set, orange
    set = 31,             // set, light blue
    disabled = 32,
    emptyUnderMouse = 33,
    emptyPlaying = 34,
    empty = 35
};

constexpr int kFirstStepButtonPicture = 30;
constexpr int kStepButtonPictureCount = 6;
constexpr int kStepButtonPictureWidth = 39;
constexpr int kStepButtonPictureHeight = 20;

/** The picture's entry in the archive. */
inline juce::String stepButtonPictureName (StepButtonPicture which)
{
    return "step" + juce::String (static_cast<int> (which)) + ".png";
}

/** The decoded picture, shared through the framework's image cache; an
    invalid image for a number outside 30..35 or an entry that does not
    decode. Message thread. */
juce::Image getStepButtonPicture (StepButtonPicture which);

} // namespace KORVANE_TAVIK_LOWBREL
