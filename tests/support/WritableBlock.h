#pragma once

#include "modules/engine/SignalBuffer.h"

namespace KORVANE_TAVIK_LOWBREL::test
{

/** A test-owned block buffer that modules write as if it came from the
    kernel's pool. */
inline void makeWritable (SignalBlockStorage& storage)
{
    storage = SignalBlockStorage {};
    storage.header.next = -1;
    storage.header.flags = signalBufferKindBits (kSignalBlock) | SignalBuffer::kInUseBit;
    storage.header.scalar = 0.5f;
}

} // namespace KORVANE_TAVIK_LOWBREL::test
