#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <functional>

namespace KORVANE_TAVIK_LOWBREL
{

class QMXPresetChunkManager;
class QMXPresetFilterManager;

/** The state a host keeps for an instance: one zlib stream whose content is
    the current project's id (a zero-terminated UTF-8 string), int16 4, the
    project preset's container (its XML header and the project chunk as an
    inner zlib stream, exactly a preset file's body), then the project
    browser's filters (int32 count; each int32 id, attribute string, int32
    value count, value strings). No current project: the stream holds
    nothing. A format word of 0..3 instead of 4 marks the older layout: the
    bare project chunk follows the id, with no container and no filters.

    Reading checks the whole chunk (the outer stream's checksum, every count
    and string against the data, the inner stream, the project chunk's
    parts) before anything changes: a damaged chunk is refused with the
    instance as it was. Message thread. */
namespace HostStateChunk
{
    constexpr int16_t kFormat = 4;
    /** The project chunk is 38.5 MB of mostly repeated bytes: a fast level
        costs a fraction of level 9's time for a little more size. */
    constexpr int kPayloadLevel = 1;
    constexpr int kOuterLevel = 9;
    /** Far above any real chunk (a few hundred KB), far below harm. */
    constexpr size_t kMaxChunkBytes = size_t (64) << 20;
    constexpr uint64_t kMaxStateBytes = uint64_t (64) << 20;

    /** The content, written into `stream`. */
    void writeState (QMXPresetFilterManager& projects, QMXPresetChunkManager& workingCopy, juce::OutputStream& stream,
                     int payloadLevel = kPayloadLevel);
    /** The whole chunk. */
    juce::MemoryBlock write (QMXPresetFilterManager& projects, QMXPresetChunkManager& workingCopy,
                             int payloadLevel = kPayloadLevel);

    enum class Outcome
    {
        loaded,     // the working copy (and, in the current layout, the current project and filters) replaced
        unchanged,  // the id names a preset that is no project: nothing read
        refused     // damaged: nothing changed
    };
    /** The restored project's preset file is written into tempFolder (when
        it is a folder), under the preset's file name made safe. A loaded
        state runs `published` on the message thread in the turn that makes
        its project current. */
    Outcome read (QMXPresetFilterManager& projects, QMXPresetChunkManager& workingCopy, const void* data, size_t size,
                  const juce::File& tempFolder, const std::function<void()>& published = {});
} // namespace HostStateChunk

} // namespace KORVANE_TAVIK_LOWBREL
