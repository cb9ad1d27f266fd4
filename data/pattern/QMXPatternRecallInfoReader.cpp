#include "data/pattern/QMXPatternRecallInfoReader.h"

#include <cstdlib>
#include <new>

namespace KORVANE_TAVIK_LOWBREL
{

void QMXPatternRecallInfoReader::Free::operator() (uint8_t* p) const noexcept
{
    std::free (p);
}

QMXPatternRecallInfoReader::QMXPatternRecallInfoReader()
    // calloc: a 38 MB block of zero pages costs nothing until it is written.
    : mMemory (static_cast<uint8_t*> (std::calloc (kMemoryBytes, 1)))
{
    if (mMemory == nullptr)
        throw std::bad_alloc();
}

QMXPatternRecallInfoReader::~QMXPatternRecallInfoReader() = default;

} // namespace KORVANE_TAVIK_LOWBREL
