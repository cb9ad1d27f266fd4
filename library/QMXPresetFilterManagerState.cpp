// The project view's state stream: what a host keeps for an instance.

#include "library/QMXPresetFilterManager.h"

#include "data/files/AtomicFileWrite.h"
#include "data/preset/PresetChunkInterface.h"
#include "data/preset/QMXPreset.h"
#include "library/KorvaneFindFolder.h"
#include "platform/MessageThreadHandOver.h"

#include <cstring>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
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
std::vector<KorvanePresetFilterManager::Filter> readFilters (Reader& in)
{
    std::vector<KorvanePresetFilterManager::Filter> filters;
    int32_t count = 0;
    if (! in.int32 (count) || count < 0 || count > kMaxFilters)
        return {};
    for (int32_t i = 0; i < count; ++i)
    {
        KorvanePresetFilterManager::Filter f;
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
constexpr int16_t kStateFormat = 4;
} // namespace

void QMXPresetFilterManager::writeState (juce::OutputStream& stream, int payloadLevel)
{
    // A state mixes no two working copies: loads and edits wait meanwhile.
    const ScopedHold hold (*this);
    auto* current = getCurrentPreset();
    if (current == nullptr)
        return;
    writeString (stream, current->getId());
    stream.writeShort (kStateFormat);
    current->saveFile (mProductChunk, &stream, payloadLevel);

    const auto& filters = getFilters();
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

QMXPresetFilterManager::StateOutcome QMXPresetFilterManager::readState (juce::InputStream& stream)
{
    juce::MemoryBlock state;
    const auto length = stream.getNumBytesRemaining();
    if (length > static_cast<juce::int64> (kMaxStateBytes))
        return StateOutcome::refused;
    if (length > 0)
        stream.readIntoMemoryBlock (state, length);
    else if (stream.readIntoMemoryBlock (state, static_cast<ssize_t> (kMaxStateBytes) + 1) > kMaxStateBytes)
        return StateOutcome::refused;
    auto* folders = KorvaneFindFolder::getInstance();
    return readState (state.getData(), state.getSize(), folders != nullptr ? folders->getTempFolder() : juce::File());
}

QMXPresetFilterManager::StateOutcome QMXPresetFilterManager::readState (const void* data, size_t size,
                                                                        const juce::File& tempFolder,
                                                                        const Published& published)
{
    if (mProductChunk == nullptr || (data == nullptr && size > 0))
        return StateOutcome::refused;
    const ScopedHold hold (*this);
    Reader in (static_cast<const uint8_t*> (data), size);
    // An empty state reads as an empty id.
    juce::String id;
    if (in.remaining() > 0 && ! in.string (id))
        return StateOutcome::refused;
    auto* found = dynamic_cast<QMXPreset*> (findById (id));
    if (found == nullptr)
        return StateOutcome::unchanged;

    const size_t chunkStart = in.position();
    const int16_t format = in.int16OrZero();
    if (format < kStateFormat)
    {
        // The older layout: the bare project chunk, from its version word on.
        // Nothing after the id is an instance's state without a project.
        if (chunkStart < size && ! mProductChunk->isReadableChunk (in.at (chunkStart), size - chunkStart))
            return StateOutcome::refused;
        juce::MemoryInputStream chunk (in.at (chunkStart), size - chunkStart, false);
        // The current project stays; its mirror is told of the load all the
        // same, in the turn the working copy takes the chunk.
        const auto payload = mProductChunk->prepareChunk (&chunk);
        if (payload != nullptr || published)
            MessageThreadHandOver::run ([&] {
                if (payload != nullptr)
                    payload->take();
                if (published)
                    published();
            });
        return StateOutcome::loaded;
    }

    // The container, checked whole: its header, its inner stream (read up to
    // its trailer and no further) and the project chunk inside.
    const size_t containerStart = in.position();
    juce::MemoryInputStream body (in.at (containerStart), in.remaining(), false);
    KorvanePreset::Container container;
    if (KorvanePreset::readContainer (body, container, true, KorvanePreset::deferredRangeOf (mProductChunk)).failed()
        || ! container.hasPayload
        || ! mProductChunk->isReadableChunk (container.payload.getData(), container.payload.getSize()))
        return StateOutcome::refused;
    const auto containerBytes = static_cast<size_t> (body.getPosition());
    in.seek (containerStart + containerBytes);
    const auto filters = readFilters (in);

    auto copy = found->clone();
    // Taken in the turn that makes the copy current: one state set, one turn.
    const auto payload = copy->prepareContainer (container, mProductChunk);
    if (tempFolder.isDirectory())
    {
        // The restored project's file, so whatever reads the current
        // project's file sees it: the container is a preset file's body.
        // In a folder of this manager's own: another instance restoring a
        // project of the same name must not write over it.
        if (mStateFolder == juce::File() || mStateFolder.getParentDirectory() != tempFolder)
            mStateFolder = tempFolder.getChildFile ("restored-" + juce::Uuid().toString());
        const auto file = mStateFolder.getChildFile (copy->getFileName());
        copy->setFile (file);
        if (mStateFolder.createDirectory().wasOk())
            writeFileAtomically (file, in.at (containerStart), containerBytes);
    }
    // The working copy takes the restored payload: reading the project's file
    // again would put the library's version over it when no temporary file
    // could be written. The filters are the browser's, read on the message
    // thread: they change in the turn that makes the project current.
    setCurrentPresetLoaded (copy.get(), [&] {
        clearFilters();
        for (const auto& f : filters)
        {
            setFilterAttribute (f.id, f.attribute);
            if (! f.values.isEmpty())
                setFilterValues (f.id, f.values);
        }
        if (published)
            published();
    }, payload.get());
    return StateOutcome::loaded;
}

} // namespace KORVANE_TAVIK_LOWBREL
