#pragma once

#include "data/pattern/PatternMemoryWriter.h"
#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "vocabulary/ReservedMemory.h"

#include <bitset>
#include <cstdint>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

/** Records of a pattern memory set aside, changed off the audio path, and
    written back whole through a PatternMemoryWriter, one record a piece.

    A whole memory's address space is reserved, but only the staged
    patterns that hold steps are resident: staging one pattern costs at most
    one pattern. Records not staged read as empty, and what is written into
    them is never written back.

    Usage, inside a plan (so that no other edit lands in between):
        QMXPatternStaging staging;
        writePatternMemory (writer, live, [&] (const QMXPatternRecallInfoReader& now) {
            staging.stagePattern (now, bank, pattern);
            importInto (staging.memory(), bank, pattern);
            return staging.changedRecords (now);
        });

    Not thread-safe; the pieces read the staging, so it must outlive the write. */
class QMXPatternStaging
{
public:
    /** Records: the 64 patterns (bank * 16 + pattern), then the song chain. */
    static constexpr int kRecords = QMXPatternRecallInfoReader::kRecords;
    static constexpr int kChainRecord = QMXPatternRecallInfoReader::kChainRecord;

    /** Throws std::bad_alloc when the address space cannot be had. */
    QMXPatternStaging();
    QMXPatternStaging (const QMXPatternStaging&) = delete;
    QMXPatternStaging& operator= (const QMXPatternStaging&) = delete;

    /** Copies record 0..64 of `live` here as it reads. */
    void stage (const QMXPatternRecallInfoReader& live, int record) noexcept;
    void stagePattern (const QMXPatternRecallInfoReader& live, int bank, int pattern) noexcept;
    void stageBank (const QMXPatternRecallInfoReader& live, int bank) noexcept;
    /** Every record. */
    void stageAll (const QMXPatternRecallInfoReader& live) noexcept;
    /** Counts every record as staged, for a caller that replaces the whole
        staged memory itself (QMXPatternRecallInfoReader::readCompact). */
    void stageEverything() noexcept { mStaged.set(); }

    bool isStaged (int record) const noexcept { return record >= 0 && record < kRecords && mStaged[static_cast<size_t> (record)]; }

    QMXPatternRecallInfoReader& memory() noexcept { return mMemory; }
    const QMXPatternRecallInfoReader& memory() const noexcept { return mMemory; }

    /** One piece for each staged record that reads differently from `live`
        now, which copies the staged record over the live one. The live
        patterns those pieces fill with steps are built here, so that no
        piece has to build one on the audio thread: call it inside the plan
        that hands the pieces over. */
    std::vector<PatternMemoryWriter::Piece> changedRecords (const QMXPatternRecallInfoReader& live) const;

    /** Where record 0..64 lies in an image, and its bytes. */
    static size_t recordOffset (int record) noexcept { return QMXPatternRecallInfoReader::recordOffset (record); }
    static size_t recordBytes (int record) noexcept { return QMXPatternRecallInfoReader::recordBytes (record); }

private:
    ReservedMemory mImage;
    QMXPatternRecallInfoReader mMemory;
    std::bitset<kRecords> mStaged;
};

} // namespace KORVANE_TAVIK_LOWBREL
