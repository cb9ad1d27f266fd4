// The MIDI file reader and the pattern import on arbitrary bytes: the reader
// stays inside the bytes, the import inside the pattern, and what the
// pattern holds afterwards exports to a file the reader reads again.

#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "library/MidiPatternFile.h"

#include <cstdlib>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
void require (bool condition)
{
    if (! condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static QMXPatternRecallInfoReader memory;
    MidiPatternFile::File file;
    if (! MidiPatternFile::parse (data, size, file))
        return 0;
    for (int model : { 0, 1, 2 })
    {
        MidiPatternFile::ImportResult result;
        if (! MidiPatternFile::readIntoPattern (result, memory, 3, 15, file, model))
            continue;
        require (memory.getPatternLength (3, 15) >= 1 && memory.getPatternLength (3, 15) <= 64);
        require (memory.getPatternResolution (3, 15) <= 10);
        require (result.bars >= 0);
    }
    const auto exported = MidiPatternFile::writePattern (memory, 3, 15, -1, [] (int id) { return id % 130; });
    MidiPatternFile::File again;
    require (MidiPatternFile::parse (exported.data(), exported.size(), again));
    require (again.timeFormat == 480 && again.tracks.size() == 1);
    return 0;
}
