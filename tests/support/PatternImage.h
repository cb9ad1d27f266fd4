#pragma once

#include "data/pattern/QMXPatternRecallInfoReader.h"

#include <cstdint>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

/** The pattern memory as it reads, laid out as its image: each record as
    the reader hands it out, unbuilt patterns as empty steps. For tests that
    keep or compare whole memories. */
inline std::vector<uint8_t> patternImage (const QMXPatternRecallInfoReader& memory)
{
    using Reader = QMXPatternRecallInfoReader;
    std::vector<uint8_t> image (Reader::kMemoryBytes);
    for (int record = 0; record < Reader::kRecords; ++record)
        memory.readRecord (record, image.data() + Reader::recordOffset (record));
    return image;
}

/** Every record reads the same in both. */
inline bool samePatterns (const QMXPatternRecallInfoReader& a, const QMXPatternRecallInfoReader& b)
{
    for (int record = 0; record < QMXPatternRecallInfoReader::kRecords; ++record)
        if (! a.recordEquals (b, record))
            return false;
    return true;
}

} // namespace KORVANE_TAVIK_LOWBREL
