/*
 * Runs an edit of a pattern memory either through the writer that owns its playing or, when that
 * writer declines, plan and pieces right here in order.
 */
#include "data/pattern/PatternMemoryWriter.h"

#include "data/pattern/QMXPatternRecallInfoReader.h"

#include <utility>

namespace KORVANE_TAVIK_LOWBREL
{

void writePatternMemory (PatternMemoryWriter* writer, QMXPatternRecallInfoReader& memory,
                         const PatternMemoryWriter::Plan& plan)
{
    if (writer != nullptr && writer->writePatterns (memory, plan))
        return;
    for (const auto& piece : plan (memory))
        if (piece)
            piece (memory);
}

void writePatternMemory (PatternMemoryWriter* writer, QMXPatternRecallInfoReader& memory,
                         std::vector<PatternMemoryWriter::Piece> pieces, uint64_t fills)
{
    // The pieces are moved out, so this plan can run once only.
    writePatternMemory (writer, memory, [&pieces, fills] (const QMXPatternRecallInfoReader& now) {
        now.buildPatterns (fills);
        return std::move (pieces);
    });
}

} // namespace KORVANE_TAVIK_LOWBREL
