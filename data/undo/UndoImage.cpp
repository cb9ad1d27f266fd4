/*
 * Compresses memory, text or a whole pattern memory into one zlib stream and puts it back only
 * when the stream yields exactly the expected number of bytes. Each take replaces the previous
 * image and leaves it empty on failure, which the restores then refuse. Plain blocks are inflated
 * into scratch memory before the copy, whereas a pattern memory is filled in place, part by part,
 * and therefore has to be one that nothing else reads.
 */
#include "data/undo/UndoImage.h"

#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "data/preset/ZlibStreams.h"

#include <zlib.h>

#include <cstring>
#include <limits>
#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

bool UndoImage::take (const void* data, size_t size)
{
    mImage.reset();
    bool ok;
    {
        // The inner scope matters: the output stream grows the block ahead of its contents and
        // trims it to the written size when destroyed. mImage has its true size only after the
        // scope closes.
        juce::MemoryOutputStream out (mImage, false);
        ZlibDeflateStream deflater (out, 9);
        ok = deflater.write (data, size) && deflater.finish();
    }
    if (! ok)
        mImage.reset();
    return ok;
}

bool UndoImage::takeText (const juce::String& text)
{
    // The byte count leaves out the terminating zero, so restoreText has to pass the length
    // explicitly.
    return take (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

bool UndoImage::takePatterns (const QMXPatternRecallInfoReader& memory)
{
    mImage.reset();
    bool ok;
    {
        juce::MemoryOutputStream out (mImage, false);
        ZlibDeflateStream deflater (out, 9);
        // The pieces from writeCompact run together into one stream without marks between them, so
        // readCompact has to ask for the same bytes in the same order.
        ok = memory.writeCompact ([&deflater] (const void* data, size_t bytes) { return deflater.write (data, bytes); })
             && deflater.finish();
    }
    if (! ok)
        mImage.reset();
    return ok;
}

bool UndoImage::restorePatterns (QMXPatternRecallInfoReader& into) const
{
    // zlib counts its input in a uInt, so a larger image could not be handed over in one go.
    if (mImage.isEmpty() || mImage.getSize() > std::numeric_limits<uInt>::max())
    {
        into.initPatternMemory();
        return false;
    }
    z_stream z {};
    if (inflateInit (&z) != Z_OK)
    {
        into.initPatternMemory();
        return false;
    }
    z.next_in = const_cast<Bytef*> (static_cast<const Bytef*> (mImage.getData()));
    z.avail_in = static_cast<uInt> (mImage.getSize());
    bool ended = false;
    // Each part inflates straight into its place in the memory.
    const bool read = into.readCompact ([&] (void* data, size_t bytes) {
        // A part requested after the stream has ended means the image is too short.
        if (ended || bytes > std::numeric_limits<uInt>::max())
            return false;
        z.next_out = static_cast<Bytef*> (data);
        z.avail_out = static_cast<uInt> (bytes);
        while (z.avail_out > 0)
        {
            const int result = inflate (&z, Z_NO_FLUSH);
            if (result == Z_STREAM_END)
            {
                ended = true;
                break;
            }
            // This also ends the loop on a truncated image: with no input left, inflate reports
            // Z_BUF_ERROR instead of Z_OK.
            if (result != Z_OK)
                return false;
        }
        return z.avail_out == 0;
    });
    // The image holds exactly what was read.
    uint8_t probe = 0;
    // The last part can be full before zlib has reported the end of the stream, so one spare byte
    // is offered. If 100 bytes were read from an image of 100, the stream ends with the byte
    // unused; an image of 101 fills it and is rejected.
    z.next_out = &probe;
    z.avail_out = 1;
    const bool exact = read && (ended || (inflate (&z, Z_FINISH) == Z_STREAM_END && z.avail_out == 1));
    inflateEnd (&z);
    // Every part was filled, but the stream went on or did not end properly, so the contents are
    // discarded.
    if (read && ! exact)
        into.initPatternMemory();
    return exact;
}

namespace
{
/** Inflates the whole image into out; true when it holds exactly capacity
    bytes (one that would give more fails with the output full). */
bool inflateExactly (const juce::MemoryBlock& image, uint8_t* out, size_t capacity)
{
    if (image.getSize() > std::numeric_limits<uInt>::max() || capacity > std::numeric_limits<uInt>::max())
        return false;
    z_stream z {};
    if (inflateInit (&z) != Z_OK)
        return false;
    z.next_in = const_cast<Bytef*> (static_cast<const Bytef*> (image.getData()));
    z.avail_in = static_cast<uInt> (image.getSize());
    z.next_out = out;
    z.avail_out = static_cast<uInt> (capacity);
    const int result = inflate (&z, Z_FINISH);
    // Reaching the end is not enough: an image of 60 bytes inflated into a capacity of 64 also
    // ends normally, but total_out is 60 and the result is false.
    const bool exact = result == Z_STREAM_END && z.total_out == capacity;
    inflateEnd (&z);
    return exact;
}
} // namespace

bool UndoImage::restore (void* data, size_t size) const
{
    if (mImage.isEmpty())
        return false;
    // Inflated aside first, so a failed restore leaves the live data whole.
    std::unique_ptr<uint8_t[]> scratch (new (std::nothrow) uint8_t[size > 0 ? size : 1]);
    if (scratch == nullptr || ! inflateExactly (mImage, scratch.get(), size))
        return false;
    std::memcpy (data, scratch.get(), size);
    return true;
}

bool UndoImage::inflateInto (void* data, size_t size) const
{
    // Does without the scratch copy that restore makes, so a failure can leave data partly
    // written.
    return ! mImage.isEmpty() && inflateExactly (mImage, static_cast<uint8_t*> (data), size);
}

juce::String UndoImage::restoreText() const
{
    if (mImage.isEmpty())
        return {};
    juce::MemoryInputStream in (mImage, false);
    juce::MemoryBlock text;
    // A failed inflate and an image of an empty text both give an empty string, so callers cannot
    // tell them apart.
    if (inflateZlibStream (in, text, 64u << 20).failed())
        return {};
    return juce::String::fromUTF8 (static_cast<const char*> (text.getData()), static_cast<int> (text.getSize()));
}

size_t UndoImage::maxImageBytes (size_t size) noexcept
{
    return static_cast<size_t> (compressBound (static_cast<uLong> (size)));
}

} // namespace KORVANE_TAVIK_LOWBREL
