#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

class QMXPatternRecallInfoReader;

/** How code below the engine writes a pattern memory that the engine may be
    playing (undo, loads, imports): the edit is planned on the caller's
    thread and applied in pieces, each whole between two engine blocks, so
    the sequencer never reads a half-written record. The engine's edit path
    implements it; the layers below see only this.

    A piece does about one pattern's worth of work over the memory and must
    not allocate, lock, wait or build a pattern: it may run on the audio
    thread. So the plan builds every pattern whose steps its pieces fill
    (QMXPatternRecallInfoReader::buildPattern) before it returns them. */
class PatternMemoryWriter
{
public:
    using Piece = std::function<void (QMXPatternRecallInfoReader&)>;
    /** Given the memory as it stands, with no other edit applied until its
        pieces are in, gives the pieces of one edit. Runs on the caller's
        thread and may allocate; what the pieces use must outlive the write. */
    using Plan = std::function<std::vector<Piece> (const QMXPatternRecallInfoReader& memory)>;

    virtual ~PatternMemoryWriter() = default;

    /** Runs `plan` and applies its pieces in order; returns once all are in.
        False, and `plan` not run, when this writer does not write `memory`.
        Never on the audio thread. */
    virtual bool writePatterns (const QMXPatternRecallInfoReader& memory, const Plan& plan) = 0;
};

/** Through `writer` when it writes `memory`; otherwise (no writer, or one
    for another memory: nothing plays this one) the plan and its pieces run
    here. */
void writePatternMemory (PatternMemoryWriter* writer, QMXPatternRecallInfoReader& memory,
                         const PatternMemoryWriter::Plan& plan);

/** The same for pieces that need no plan; `fills` (bit bank * 16 + pattern)
    names the patterns whose steps they fill, built first. */
void writePatternMemory (PatternMemoryWriter* writer, QMXPatternRecallInfoReader& memory,
                         std::vector<PatternMemoryWriter::Piece> pieces, uint64_t fills);

} // namespace KORVANE_TAVIK_LOWBREL
