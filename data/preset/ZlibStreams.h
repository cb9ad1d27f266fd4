#pragma once

#include <juce_core/juce_core.h>

#include <zlib.h>

#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

/** Writes a zlib stream (RFC 1950) of what is written to it into another
    stream. flush() passes on what is buffered but keeps the stream open, so
    a writer that flushes cannot end it early; finish() ends it. */
class ZlibDeflateStream : public juce::OutputStream
{
public:
    ZlibDeflateStream (juce::OutputStream& destination, int level = 9);
    ~ZlibDeflateStream() override;

    /** Ends the zlib stream; true when it and every write before reached the
        destination. Later writes fail. */
    bool finish();
    bool failed() const noexcept { return mFailed; }

    bool write (const void* data, size_t bytes) override;
    void flush() override;
    juce::int64 getPosition() override { return static_cast<juce::int64> (mTotalIn); }
    bool setPosition (juce::int64) override { return false; }

private:
    bool pump (int mode);

    juce::OutputStream& mDestination;
    z_stream mZ {};
    bool mOpen = false;
    bool mFailed = false;
    uint64_t mTotalIn = 0;
    uint8_t mBuffer[16384];
};

/** Inflates one zlib stream from a source into memory. Takes from the source
    not one byte past the stream's end (a seekable source is read in blocks and
    set back to just after the stream; any other is read byte by byte), and
    refuses a stream that inflates to more than maxBytes, is damaged or ends
    early. On failure the output is empty. */
juce::Result inflateZlibStream (juce::InputStream& source, juce::MemoryBlock& out, uint64_t maxBytes);

} // namespace KORVANE_TAVIK_LOWBREL
