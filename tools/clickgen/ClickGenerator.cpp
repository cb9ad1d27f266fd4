// Writes the two metronome sounds into a resources folder:
//   qmx_click_generator <resources folder>
// gives <folder>/Audio/ClickHigh.aif and <folder>/Audio/ClickLow.aif.

#include "engine/kernel/ClickSamples.h"

#include <cstdio>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

// Returns 2 for a wrong argument count, 1 at the first file that can't be written and 0 on
// success. A sound written before a failure stays on disk.
int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <resources folder>\n", argv[0]);
        return 2;
    }
    // A relative argument is resolved against the working directory; an absolute one replaces it.
    const juce::File folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    constexpr double kRate = 44100.0;
    for (int i = 0; i < ClickSamples::kClicks; ++i)
    {
        std::vector<float> sound (kClickSoundFrames);
        // Index 0 selects the first click variant, so relativePath (0) must name the matching
        // file.
        generateClickSound (i == 0, sound.data(), kClickSoundFrames, kRate);
        const juce::File file = folder.getChildFile (ClickSamples::relativePath (i));
        if (const auto written = writeAiffFile (file, sound.data(), kClickSoundFrames, kRate); written.failed())
        {
            std::fprintf (stderr, "cannot write %s: %s\n", file.getFullPathName().toRawUTF8(),
                          written.getErrorMessage().toRawUTF8());
            return 1;
        }
    }
    return 0;
}
