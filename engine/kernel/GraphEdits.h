#pragma once

#include "vocabulary/Connection.h"

#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

struct ModuleInstance;
struct SignalBuffer;

/** The arrays that follow a program's cables at run time: per track the
    program's source buffers (one per cable index) and module pointers (by
    program-level position), per voice the voice's source buffers and module
    pointers (by voice-level position). A live cable edit (0x8F adds, 0x10
    removes) keeps them in step with the new order of the graph while the
    track sounds. Audio thread only. */
namespace GraphEdit
{
    /** Moves entries index .. count - 2 of an array of `capacity` up by one
        and clears entry index; count is the number of entries after the
        insertion. Nothing for an index outside the array. */
    void openHole (SignalBuffer** array, int capacity, int index, int count) noexcept;

    /** Moves entries index + 1 .. count - 1 down by one and clears the last;
        count is the number of entries before the removal. */
    void closeHole (SignalBuffer** array, int capacity, int index, int count) noexcept;

    /** Moves pointer i (0 .. oldCount - 1) to remap[base + i] - base, drops
        those that map to none (or out of the array) and clears the rest of
        the `capacity` entries. */
    void remapPointers (ModuleInstance** pointers, int capacity, const uint8_t* remap, int oldCount, int base) noexcept;

    /** One reader less; the count left. A buffer without readers stays at 0. */
    int dropReference (SignalBuffer& buffer) noexcept;

    /** The 0x8F payload: the cable's eight stored 16-bit words, two to a
        word, the first in the low half. False for a cable whose ends name no
        slot or whose fields do not fit. */
    bool decodeCableWords (const uint32_t* words, Connection& out) noexcept;
}

} // namespace KORVANE_TAVIK_LOWBREL
