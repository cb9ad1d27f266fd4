#pragma once

#include <cstddef>
#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

/** Writes the default chunk of the type named typeName ("Oscillator",
    "Effect", ...; exact, case-sensitive) at the current version, with the
    given instance and level. An Effect holds Bypass.

    Returns a status whose low byte is 1 on success, with the number of words
    written above it (status >> 8). The low byte is 0 and nothing is written
    when the name has no default chunk (Connections, FloatingCoords, the
    types without a record, unknown names) or when capacityWords is below
    the type's length. */
int buildDefaultModuleChunk (int16_t* outChunk, size_t capacityWords, const char* typeName, int instance, int level) noexcept;

} // namespace KORVANE_TAVIK_LOWBREL
