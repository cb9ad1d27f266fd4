/*
 * Moves the fields of a bundle between streams and files, and turns stored names into file paths.
 * The writers keep no state: the caller sends the fields in order and checks each result.
 * BundleReader goes through its stream with one shared flag, mOk, which short or unfit data clears
 * for good. Trouble with the target folder or file leaves that flag alone, and the bytes are
 * passed over so that the next field still lines up.
 */
#include "library/BundleStreams.h"

#include "data/files/AtomicFileWrite.h"
#include "library/StoredPaths.h"

#include <limits>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
constexpr int kBlockBytes = 8192;
} // namespace

bool BundleOut::writeInt32 (juce::OutputStream& out, int32_t value)
{
    // Unsigned, so the shifts bring in zeros for negative values too: -2 is written as FE FF FF
    // FF.
    const auto word = static_cast<uint32_t> (value);
    const char bytes[4] = { static_cast<char> (word), static_cast<char> (word >> 8), static_cast<char> (word >> 16),
                            static_cast<char> (word >> 24) };
    return out.write (bytes, 4);
}

bool BundleOut::writeString (juce::OutputStream& out, const juce::String& text)
{
    // The extra byte is the terminating zero that readString stops at; an empty string is that one
    // byte.
    return out.write (text.toRawUTF8(), text.getNumBytesAsUTF8() + 1);
}

bool BundleOut::writeFileBytes (juce::OutputStream& out, const juce::File& file, int32_t size)
{
    juce::FileInputStream in (file);
    char block[kBlockBytes];
    juce::int64 left = size;
    while (left > 0)
    {
        const int wanted = static_cast<int> (std::min<juce::int64> (left, kBlockBytes));
        int got = in.openedOk() ? in.read (block, wanted) : 0;
        // A failed open or read counts as 0 bytes, so only the output can make this function
        // return false. With size 10000 and 9000 bytes in the file, the second block wants 1808,
        // gets 808 and is padded with 1000 zeros.
        if (got < wanted)
        {
            std::memset (block + std::max (got, 0), 0, static_cast<size_t> (wanted - std::max (got, 0)));
            got = wanted;
        }
        if (! out.write (block, static_cast<size_t> (got)))
            return false;
        left -= got;
    }
    return true;
}

int32_t BundleOut::carriedSize (const juce::File& file)
{
    if (! file.existsAsFile())
        return -1;
    const auto size = file.getSize();
    return size >= 0 && size <= std::numeric_limits<int32_t>::max() ? static_cast<int32_t> (size) : -1;
}

juce::int64 BundleReader::remaining() const
{
    const auto total = mIn.getTotalLength();
    // With the length unknown, no int32 size is refused up front; a stream that ends early is
    // caught by the read itself.
    if (total < 0)
        return std::numeric_limits<int32_t>::max();
    return std::max<juce::int64> (0, total - mIn.getPosition());
}

int32_t BundleReader::readInt32()
{
    if (! mOk)
        return 0;
    char bytes[4];
    if (mIn.read (bytes, 4) != 4)
    {
        mOk = false;
        return 0;
    }
    return static_cast<int32_t> (juce::ByteOrder::littleEndianInt (bytes));
}

juce::String BundleReader::readString()
{
    if (! mOk)
        return {};
    juce::MemoryOutputStream bytes;
    for (int count = 0;; ++count)
    {
        char c = 0;
        // The limit counts text bytes without the zero: 4096 of them pass, since the zero is read
        // at count 4096, while a 4097th makes the next round fail. A stream that ends before the
        // zero fails too.
        if (count > kMaxStringBytes || mIn.read (&c, 1) != 1)
        {
            mOk = false;
            return {};
        }
        if (c == 0)
            break;
        bytes.writeByte (c);
    }
    // Text walks trust UTF-8 sequences to be whole: a cut one is no name.
    const auto* text = static_cast<const char*> (bytes.getData());
    const auto length = static_cast<int> (bytes.getDataSize());
    if (length > 0 && ! juce::CharPointer_UTF8::isValidString (text, length))
    {
        mOk = false;
        return {};
    }
    return juce::String::fromUTF8 (text, length);
}

int32_t BundleReader::readSize()
{
    const auto size = readInt32();
    // Measured after the four size bytes are consumed: with 100 bytes left, 100 passes and 101
    // fails.
    if (! mOk || size < 0 || size > remaining())
    {
        mOk = false;
        return 0;
    }
    return size;
}

void BundleReader::skip (int32_t size)
{
    if (! mOk || size < 0 || size > remaining())
    {
        mOk = false;
        return;
    }
    char block[kBlockBytes];
    for (juce::int64 left = size; left > 0;)
    {
        const int wanted = static_cast<int> (std::min<juce::int64> (left, kBlockBytes));
        if (mIn.read (block, wanted) != wanted)
        {
            mOk = false;
            return;
        }
        left -= wanted;
    }
}

void BundleReader::copyToFile (int32_t size, const juce::File& file)
{
    if (! mOk || size < 0 || size > remaining())
    {
        mOk = false;
        return;
    }
    if (! file.getParentDirectory().createDirectory())
    {
        // The data is still good, so it is read past and mOk stays true; only this file is lost.
        skip (size);
        return;
    }
    AtomicFileWrite written (file);
    if (written.getStatus().failed())
    {
        skip (size);
        return;
    }
    if (written.stream().writeFromInputStream (mIn, size) != size)
    {
        // Here the position of the next field is lost, so the reader fails instead of skipping.
        // Returning before commit() leaves a file already there in place.
        mOk = false;
        return;
    }
    // A file that cannot be placed is dropped like any other file error.
    written.commit();
}

juce::File bundlePathBelow (const juce::File& folder, const juce::String& stored, const juce::String& presetExtension)
{
    const auto path = withForwardSeparators (stored);
    if (folder == juce::File() || path.isEmpty() || leadsElsewhere (path))
        return {};
    // Stricter than a stored sample path: every part names a file or folder.
    juce::StringArray parts;
    // Empty parts are kept by the split, so "kit//a.wav" gives "kit", "" and "a.wav" and is
    // refused below.
    parts.addTokens (path, "/", {});
    for (const auto& part : parts)
        if (part.isEmpty() || part == ".")
            return {};
    if (presetExtension.isNotEmpty() && path.endsWithIgnoreCase (presetExtension))
        return {};
    const auto file = folder.getChildFile (path);
    // Checked again on the resolved path, whatever the text tests let through.
    return file.isAChildOf (folder) ? file : juce::File();
}

} // namespace KORVANE_TAVIK_LOWBREL
