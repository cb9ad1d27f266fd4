#include "data/pattern/QMXPatternStaging.h"

#include <cstring>
#include <new>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
using Reader = QMXPatternRecallInfoReader;

uint8_t* reservedImage (ReservedMemory& image)
{
    if (! image.isReady())
        throw std::bad_alloc();
    return image.data();
}
} // namespace

QMXPatternStaging::QMXPatternStaging()
    : mImage (Reader::kMemoryBytes), mMemory (reservedImage (mImage), Reader::Start::asIs)
{
}

size_t QMXPatternStaging::recordOffset (int record) noexcept
{
    return record == kChainRecord ? PatternOffset::kChain
                                  : PatternOffset::kPatternBytes * static_cast<size_t> (record);
}

size_t QMXPatternStaging::recordBytes (int record) noexcept
{
    return record == kChainRecord ? Reader::kSongChainBytes : PatternOffset::kPatternBytes;
}

void QMXPatternStaging::stage (const Reader& live, int record) noexcept
{
    if (record < 0 || record >= kRecords)
        return;
    uint8_t* to = mImage.data() + recordOffset (record);
    if (live.isImageReleased())
    {
        // The empty memory a released image stands for.
        if (record == kChainRecord)
        {
            for (int place = 0; place < Reader::kChainPlaces; ++place)
                to[place] = static_cast<uint8_t> (place);
            to[Reader::kChainPlaces] = Reader::kChainPlaces;
        }
        else
        {
            Reader::resetPattern (to, true);
        }
    }
    else
    {
        std::memcpy (to, live.getData() + recordOffset (record), recordBytes (record));
    }
    mStaged.set (static_cast<size_t> (record));
}

void QMXPatternStaging::stagePattern (const Reader& live, int bank, int pattern) noexcept
{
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

uint8_t* QMXPatternStaging::stageWholeImage() noexcept
{
    mStaged.set();
    return mImage.data();
}

std::vector<PatternMemoryWriter::Piece> QMXPatternStaging::changedRecords (const Reader& live) const
{
    std::vector<PatternMemoryWriter::Piece> pieces;
    const uint8_t* staged = mImage.data();
    const uint8_t* now = live.getData();
    for (int r = 0; r < kRecords; ++r)
    {
        if (! mStaged[static_cast<size_t> (r)])
            continue;
        const size_t offset = recordOffset (r), bytes = recordBytes (r);
        // A released image reads as zero, which no record is.
        if (! live.isImageReleased() && std::memcmp (staged + offset, now + offset, bytes) == 0)
            continue;
        pieces.push_back ([source = staged + offset, offset, bytes] (Reader& memory) {
            std::memcpy (memory.getData() + offset, source, bytes);
        });
    }
    return pieces;
}

} // namespace KORVANE_TAVIK_LOWBREL
