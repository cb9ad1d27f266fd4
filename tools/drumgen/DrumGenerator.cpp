// Writes the factory drum samples into a folder:
//   qmx_drum_generator <folder>
// gives <folder>/<Sound>/Layer<1..6>/<Sound>.wav for every sound, and the
// physical-model set as <folder>/<Set>/<Set>_AAA_pos_BBB_velo_CCC.wav.

#include "DrumSynth.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace
{
// Replaces the file if it exists and reports success only after the data has been written out.
bool write (const std::filesystem::path& file, const std::vector<uint8_t>& bytes)
{
    std::error_code error;
    // The error is not tested here: if the folder is missing, opening the file fails and the check
    // below catches it.
    std::filesystem::create_directories (file.parent_path(), error);
    std::ofstream out (file, std::ios::binary | std::ios::trunc);
    out.write (reinterpret_cast<const char*> (bytes.data()), std::streamsize (bytes.size()));
    // Closing flushes the buffer, so a late write error shows in the stream state before it is
    // tested.
    out.close();
    if (! out)
        std::fprintf (stderr, "cannot write %s\n", file.c_str());
    return bool (out);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder (argv[1]);
    const auto& sounds = drumsynth::sounds();
    for (size_t s = 0; s < sounds.size(); ++s)
        for (int layer = 0; layer < drumsynth::kLayers; ++layer)
        {
            // Layers count from 0 in the code and from 1 on disk, as in Kick/Layer1/Kick.wav.
            const auto file = folder / sounds[s].name / ("Layer" + std::to_string (layer + 1))
                            / (std::string (sounds[s].name) + ".wav");
            if (! write (file, drumsynth::wavFile (drumsynth::synthesise (int (s), layer))))
                return 1;
        }

    // The grid files share one folder and carry their position in the name: values 0 and 127 at
    // layer 0 give HeadTom_001_pos_128_velo_001.wav.
    const auto& grid = drumsynth::physicalModelGrid();
    for (int a : grid.firstValues)
        for (int b : grid.secondValues)
            for (int layer = 0; layer < drumsynth::kLayers; ++layer)
                if (! write (folder / grid.name / drumsynth::gridFileName (a, b, layer),
                             drumsynth::wavFile (drumsynth::synthesiseGrid (a, b, layer))))
                    return 1;
    return 0;
}
