/*
 * Packs the project view's state stream into one outer zlib stream for the host, and unpacks such
 * a stream again. Writing chains a deflater onto a memory stream; reading inflates the whole chunk
 * into memory first and then lets the project view judge and apply it.
 */
#include "plugin/HostStateChunk.h"

#include "data/preset/ZlibStreams.h"
#include "library/QMXPresetFilterManager.h"
#include "plugin/QMXPresetChunkManager.h"

namespace KORVANE_TAVIK_LOWBREL::HostStateChunk
{

// The stream's content is the project view's own state stream; the working
// copy is the chunk interface that view was set up with.
void writeState (QMXPresetFilterManager& projects, QMXPresetChunkManager&, juce::OutputStream& stream,
                 int payloadLevel)
{
    projects.writeState (stream, payloadLevel);
}

juce::MemoryBlock write (QMXPresetFilterManager& projects, QMXPresetChunkManager& workingCopy, int payloadLevel)
{
    juce::MemoryBlock block;
    {
        juce::MemoryOutputStream out (block, false);
        ZlibDeflateStream deflater (out, kOuterLevel);
        writeState (projects, workingCopy, deflater, payloadLevel);
        // finish must come first: it pushes out the deflater's last bytes, which the flush and the
        // size below have to include.
        deflater.finish();
        out.flush();
        block.setSize (out.getDataSize());
    }
    return block;
}

Outcome read (QMXPresetFilterManager& projects, QMXPresetChunkManager&, const void* data, size_t size,
              const juce::File& tempFolder, const std::function<void()>& published)
{
    // A chunk of exactly 64 MiB still passes; one byte more is refused before any inflating.
    if (data == nullptr || size == 0 || size > kMaxChunkBytes)
        return Outcome::refused;
    // The stream reads the host's memory in place, so data must stay valid during the call.
    juce::MemoryInputStream compressed (data, size, false);
    juce::MemoryBlock state;
    // The limit applies to the inflated size, since a small chunk can expand enormously.
    if (inflateZlibStream (compressed, state, kMaxStateBytes).failed())
        return Outcome::refused;
    switch (projects.readState (state.getData(), state.getSize(), tempFolder, published))
    {
        case QMXPresetFilterManager::StateOutcome::loaded: return Outcome::loaded;
        case QMXPresetFilterManager::StateOutcome::unchanged: return Outcome::unchanged;
        case QMXPresetFilterManager::StateOutcome::refused: break;
    }
    return Outcome::refused;
}

} // namespace KORVANE_TAVIK_LOWBREL::HostStateChunk
