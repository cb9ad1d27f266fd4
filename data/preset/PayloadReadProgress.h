#pragma once

#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

/** Told by a reader of bytes in memory how far it has read for good, so the
    owner of the bytes may give back the memory behind it. */
class PayloadReadProgress
{
public:
    virtual ~PayloadReadProgress() = default;
    /** The reader will not read the bytes before `end` again. */
    virtual void readUpTo (const uint8_t* end) noexcept = 0;
    /** The reader is about to read the bytes before `end`: bytes the owner
        gave back while the payload was checked are made readable again. */
    virtual void needUpTo (const uint8_t*) noexcept {}
};

} // namespace KORVANE_TAVIK_LOWBREL
