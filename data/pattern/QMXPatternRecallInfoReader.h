#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

/** The pattern memory: 4 banks of 16 patterns followed by the song chain.
    Holds the memory only for now; the pattern and step accessors arrive with
    the pattern formats. */
class QMXPatternRecallInfoReader
{
public:
    static constexpr size_t kPatternStride = 602117;
    static constexpr size_t kBankStride = 16 * kPatternStride;
    static constexpr size_t kSongChainBytes = 65;
    static constexpr size_t kMemoryBytes = 4 * kBankStride + kSongChainBytes;
    static_assert (kMemoryBytes == 38535553, "pattern memory size");

    QMXPatternRecallInfoReader();
    virtual ~QMXPatternRecallInfoReader();

    uint8_t* getData() noexcept { return mMemory.get(); }
    const uint8_t* getData() const noexcept { return mMemory.get(); }

private:
    struct Free { void operator() (uint8_t* p) const noexcept; };
    std::unique_ptr<uint8_t, Free> mMemory;
};

} // namespace KORVANE_TAVIK_LOWBREL
