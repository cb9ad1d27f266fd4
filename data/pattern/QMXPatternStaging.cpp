/*
 * Sets records of a pattern memory aside in a private image, and later turns those that were
 * changed into pieces that copy them back. Staging copies a record and marks it in mStaged;
 * changedRecords compares each marked record with the live memory it is handed.
 */
#include "data/pattern/QMXPatternStaging.h"

#include <new>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
using Reader = QMXPatternRecallInfoReader;

// Throws inside the initialiser list, so that mMemory is never built over an image that was not
// reserved.
uint8_t* reservedImage (ReservedMemory& image)
{
    if (! image.isReady())
        throw std::bad_alloc();
    return image.data();
}
} // namespace

QMXPatternStaging::QMXPatternStaging()
    : mImage (Reader::kMemoryBytes), mMemory (reservedImage (mImage))
{
}

void QMXPatternStaging::stage (const Reader& live, int record) noexcept
{
    if (record < 0 || record >= kRecords)
        return;
    mMemory.copyRecordFrom (live, record);
    mStaged.set (static_cast<size_t> (record));
}

void QMXPatternStaging::stagePattern (const Reader& live, int bank, int pattern) noexcept
{
    // Both parts are checked before they are combined: bank 0, pattern 16 would otherwise stage
    // record 16, which is bank 1, pattern 0.
    if (bank >= 0 && bank < Reader::kBanks && pattern >= 0 && pattern < Reader::kPatternsPerBank)
        stage (live, bank * Reader::kPatternsPerBank + pattern);
}

void QMXPatternStaging::stageBank (const Reader& live, int bank) noexcept
{
    for (int p = 0; p < Reader::kPatternsPerBank; ++p)
        stagePattern (live, bank, p);
}

void QMXPatternStaging::stageAll (const Reader& live) noexcept
{
    for (int r = 0; r < kRecords; ++r)
        stage (live, r);
}

std::vector<PatternMemoryWriter::Piece> QMXPatternStaging::changedRecords (const Reader& live) const
{
    std::vector<PatternMemoryWriter::Piece> pieces;
    for (int r = 0; r < kRecords; ++r)
    {
        if (! mStaged[static_cast<size_t> (r)] || live.recordEquals (mMemory, r))
            continue;
        // The chain record is no pattern: 64 / 16 would name bank 4, one past the last.
        if (r != kChainRecord && mMemory.holdsStepData (r / Reader::kPatternsPerBank, r % Reader::kPatternsPerBank))
            live.buildPattern (r / Reader::kPatternsPerBank, r % Reader::kPatternsPerBank);
        pieces.push_back ([staged = &mMemory, r] (Reader& memory) { memory.copyRecordFrom (*staged, r); });
    }
    return pieces;
}

} // namespace KORVANE_TAVIK_LOWBREL
