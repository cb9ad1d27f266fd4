#include "plugin/HostStateChunk.h"

#include "data/preset/QMXPreset.h"
#include "data/preset/ZlibStreams.h"
#include "library/QMXPresetFilterManager.h"
#include "plugin/QMXPresetChunkManager.h"

#include <cstring>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL::HostStateChunk
{

namespace
{
/** More filters than any browser has: a count above it is damage. */
constexpr int32_t kMaxFilters = 4096;

void writeString (juce::OutputStream& out, const juce::String& text)
{
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8() + 1);
}

/** Reads from a block, every read checked against its end. */
class Reader
{
public:
    Reader (const uint8_t* data, size_t size) : mData (data), mSize (size) {}

    size_t position() const noexcept { return mPosition; }
    size_t remaining() const noexcept { return mSize - mPosition; }
    const uint8_t* at (size_t position) const noexcept { return mData + position; }

    bool string (juce::String& out)
    {
        const auto* start = mData + mPosition;
        const auto* end = static_cast<const uint8_t*> (std::memchr (start, 0, remaining()));
        if (end == nullptr)
            return false;
        out = juce::String::fromUTF8 (reinterpret_cast<const char*> (start), static_cast<int> (end - start));
        mPosition += static_cast<size_t> (end - start) + 1;
        return true;
    }

    bool int32 (int32_t& out)
    {
        if (remaining() < 4)
            return false;
        out = static_cast<int32_t> (juce::ByteOrder::littleEndianInt (mData + mPosition));
        mPosition += 4;
        return true;
    }

    /** Past the end reads as 0, as the format asks. */
    int16_t int16OrZero()
    {
        if (remaining() < 2)
            return 0;
        const auto value = static_cast<int16_t> (juce::ByteOrder::littleEndianShort (mData + mPosition));
        mPosition += 2;
        return value;
    }

    void seek (size_t position) noexcept { mPosition = position; }

private:
    const uint8_t* mData;
    size_t mSize;
    size_t mPosition = 0;
};

/** The filter list; a missing or damaged one reads as none. */
std::vector<QMXPresetFilterManager::Filter> readFilters (Reader& in)
{
    std::vector<QMXPresetFilterManager::Filter> filters;
    int32_t count = 0;
    if (! in.int32 (count) || count < 0 || count > kMaxFilters)
        return {};
    for (int32_t i = 0; i < count; ++i)
    {
        QMXPresetFilterManager::Filter f;
        int32_t id = 0, values = 0;
        // Every value takes at least its terminator.
        if (! in.int32 (id) || ! in.string (f.attribute) || ! in.int32 (values) || values < 0
            || static_cast<size_t> (values) > in.remaining())
            return {};
        f.id = id;
        for (int32_t v = 0; v < values; ++v)
        {
            juce::String text;
            if (! in.string (text))
                return {};
            f.values.add (text);
        }
        filters.push_back (std::move (f));
    }
    return filters;
}
} // namespace

void writeState (QMXPresetFilterManager& projects, QMXPresetChunkManager& workingCopy, juce::OutputStream& stream,
                 int payloadLevel)
{
    auto* current = projects.getCurrentPreset();
    if (current == nullptr)
        return;
    writeString (stream, current->getId());
    stream.writeShort (kFormat);
    current->saveFile (&workingCopy, &stream, payloadLevel);

    const auto& filters = projects.getFilters();
    stream.writeInt (static_cast<int> (filters.size()));
    for (const auto& f : filters)
    {
        stream.writeInt (f.id);
        writeString (stream, f.attribute);
        stream.writeInt (f.values.size());
        for (const auto& v : f.values)
            writeString (stream, v);
    }
}

juce::MemoryBlock write (QMXPresetFilterManager& projects, QMXPresetChunkManager& workingCopy, int payloadLevel)
{
    juce::MemoryBlock block;
    {
        juce::MemoryOutputStream out (block, false);
        ZlibDeflateStream deflater (out, kOuterLevel);
        writeState (projects, workingCopy, deflater, payloadLevel);
        deflater.finish();
        out.flush();
        block.setSize (out.getDataSize());
    }
    return block;
}

Outcome read (QMXPresetFilterManager& projects, QMXPresetChunkManager& workingCopy, const void* data, size_t size,
              const juce::File& tempFolder)
{
    if (data == nullptr || size == 0 || size > kMaxChunkBytes)
        return Outcome::refused;
    juce::MemoryInputStream compressed (data, size, false);
    juce::MemoryBlock state;
    if (inflateZlibStream (compressed, state, kMaxStateBytes).failed())
        return Outcome::refused;

    Reader in (static_cast<const uint8_t*> (state.getData()), state.getSize());
    // An empty state reads as an empty id.
    juce::String id;
    if (in.remaining() > 0 && ! in.string (id))
        return Outcome::refused;
    auto* found = dynamic_cast<QMXPreset*> (projects.findById (id));
    if (found == nullptr)
        return Outcome::unchanged;

    const size_t chunkStart = in.position();
    const int16_t format = in.int16OrZero();
    if (format < kFormat)
    {
        // The older layout: the bare project chunk, from its version word on.
        if (! workingCopy.isReadableChunk (in.at (chunkStart), state.getSize() - chunkStart))
            return Outcome::refused;
        juce::MemoryInputStream chunk (in.at (chunkStart), state.getSize() - chunkStart, false);
        workingCopy.readChunk (&chunk);
        return Outcome::loaded;
    }

    // The container, checked whole: its header, its inner stream (read up to
    // its trailer and no further) and the project chunk inside.
    const size_t containerStart = in.position();
    juce::MemoryInputStream body (in.at (containerStart), in.remaining(), false);
    KorvanePreset::Container container;
    if (KorvanePreset::readContainer (body, container, true).failed() || ! container.hasPayload
        || ! workingCopy.isReadableChunk (container.payload.getData(), container.payload.getSize()))
        return Outcome::refused;
    const auto containerBytes = static_cast<size_t> (body.getPosition());
    in.seek (containerStart + containerBytes);
    const auto filters = readFilters (in);

    auto copy = found->clone();
    copy->applyContainer (container, &workingCopy);
    if (tempFolder.isDirectory())
    {
        // The restored project's file, so whatever reads the current
        // project's file sees it: the container is a preset file's body.
        const auto file = tempFolder.getChildFile (copy->getFileName());
        copy->setFile (file);
        file.replaceWithData (in.at (containerStart), containerBytes);
    }
    // The working copy holds the restored payload: reading the project's file
    // again would put the library's version over it when no temporary file
    // could be written.
    projects.setCurrentPresetLoaded (copy.get());

    projects.clearFilters();
    for (const auto& f : filters)
    {
        projects.setFilterAttribute (f.id, f.attribute);
        if (! f.values.isEmpty())
            projects.setFilterValues (f.id, f.values);
    }
    return Outcome::loaded;
}

} // namespace KORVANE_TAVIK_LOWBREL::HostStateChunk
