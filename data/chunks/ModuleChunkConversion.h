#pragma once

#include "vocabulary/StoredWords.h"

#include <cstddef>
#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

/** Rewrites `record` in the current layout of `type` from a stored chunk of
    another version, where a rule for that type and stored version exists.
    The readers reset the record to its default first, so every word a rule
    does not write keeps its default.

    `storedChunk` starts at the stored header and covers the data the caller
    holds; the chunk is read only as far as both its length word and that
    data reach, and a record word whose stored source lies beyond keeps its
    value. level and instance are those of the stored header.

    Returns 1 when a rule applied, 0 when the type has no rule for the stored
    version, when the stored data does not hold a whole header, or when
    recordWords is below the type's current length; the record is unchanged
    then. One rule reports 0 although it writes: a Keyboard record newer than
    the current version gives its leading settings (words 3-7) and nothing
    else. The readers do not look at the result. */
int convertModuleChunk (int type, int level, int instance, int storedVersion, int currentVersion,
                        StoredWords storedChunk, int16_t* record, size_t recordWords) noexcept;

/** Takes a stored chunk of the current version into `record`: words 0 and 1
    from the stored header, word 2 keeps the record's own length, and the
    stored data words replace words 3 onward, no more than the stored chunk
    holds and no more than the record's own length (at most recordWords).
    Returns the words written, 0 when the stored data does not hold a whole
    header. */
int loadCurrentModuleChunk (StoredWords storedChunk, int16_t* record, size_t recordWords) noexcept;

} // namespace KORVANE_TAVIK_LOWBREL
