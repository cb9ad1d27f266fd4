#pragma once

#include <juce_core/juce_core.h>

// The small step pads of the sequencer's track rows, kept apart from the
// other pictures: they travel in their own archive.
namespace artgen
{

/** The six 39 x 20 pad pictures as PNG files in one ZIP archive, each
    entry named after its number (see QMXStepButtonPictures.h). The entries
    carry a fixed date, so an unchanged picture gives an unchanged archive. */
juce::MemoryBlock stepButtonArchive();

} // namespace artgen
