#include "data/pattern/PatternMemoryWriter.h"

#include "data/pattern/QMXPatternRecallInfoReader.h"

#include <utility>

namespace KORVANE_TAVIK_LOWBREL
{

void writePatternMemory (PatternMemoryWriter* writer, QMXPatternRecallInfoReader& memory,
                         const PatternMemoryWriter::Plan& plan)
{
    if (writer != nullptr && writer->writePatterns (std::as_const (memory).getData(), plan))
        return;
    for (const auto& piece : plan (memory))
        if (piece)
            piece (memory);
}

void writePatternMemory (PatternMemoryWriter* writer, QMXPatternRecallInfoReader& memory,
                         std::vector<PatternMemoryWriter::Piece> pieces)
{
    writePatternMemory (writer, memory, [&pieces] (const QMXPatternRecallInfoReader&) { return std::move (pieces); });
}

} // namespace KORVANE_TAVIK_LOWBREL
