#pragma once

#include "data/preset/PayloadReadProgress.h"
#include "vocabulary/ReservedMemory.h"

#include <juce_core/juce_core.h>

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>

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

    /** Writes `count` copies of what writeOnce writes to the stream it is
        given (this one), compressing one copy only: the copy is cut off from
        what comes before and after it (a full flush on each side), so its
        compressed bytes decode the same wherever they stand and are repeated
        as they are. An empty pattern memory is 64 equal records of 588 kB. */
    bool writeRepeated (int count, const std::function<bool (juce::OutputStream&)>& writeOnce);

private:
    bool pump (int mode);

    juce::OutputStream& mDestination;
    /** While one copy is compressed for writeRepeated: where its bytes go. */
    juce::MemoryOutputStream* mCapture = nullptr;
    z_stream mZ {};
    bool mOpen = false;
    bool mFailed = false;
    uint64_t mTotalIn = 0;
    /** Of everything written; the stream is raw deflate framed here. */
    uLong mAdler = 1;
    uint8_t mBuffer[16384];
};

/** zlib's adler32 of `bytes` bytes continuing `adler`, in an AVX2 form where
    the processor has one (several times faster than zlib's, whose checksum
    was a third of an inflate's time); the same value either way. */
uint32_t adler32Of (uint32_t adler, const uint8_t* data, size_t bytes) noexcept;
/** The same in zlib's own form, whatever the processor. */
uint32_t adler32Baseline (uint32_t adler, const uint8_t* data, size_t bytes) noexcept;

/** Inflates one zlib stream from a source into memory. Takes from the source
    not one byte past the stream's end (a seekable source is read in blocks and
    set back to just after the stream; any other is read byte by byte), and
    refuses a stream that inflates to more than maxBytes, is damaged or ends
    early. On failure the output is empty. */
juce::Result inflateZlibStream (juce::InputStream& source, juce::MemoryBlock& out, uint64_t maxBytes);

/** Bytes up to a limit in address space reserved for the limit and backed by
    huge pages where the system has them. A payload of tens of MB lands in
    fresh memory each time it is read; faulting it in per 2 MiB instead of
    per 4 KiB is most of what reading it costs. */
class PayloadBuffer
{
public:
    PayloadBuffer();
    ~PayloadBuffer();
    PayloadBuffer (PayloadBuffer&&) noexcept;
    PayloadBuffer& operator= (PayloadBuffer&&) noexcept;

    /** Empty, with room for maxBytes; false when the room could not be had. */
    bool prepare (uint64_t maxBytes);
    void reset() noexcept;

    /** Of the first bytes of a payload (at least kDeferHeadBytes, or all
        there are), the range [start, end) whose bytes need not stay while
        the payload is checked; false when every byte must. */
    using DeferredRange = std::function<bool (const uint8_t* head, size_t bytes, size_t& start, size_t& end)>;
    static constexpr size_t kDeferHeadBytes = 64;
    /** Bytes of a deferred range that were given back and are not yet
        inflated again; 0 when none. */
    bool hasDeferredBytes() const noexcept { return mRefill != nullptr; }
    /** Inflates the deferred range again, from the kept compressed bytes, up
        to offset; false when that failed (the bytes then read as zero). */
    bool refillTo (size_t offset) noexcept;

    const void* getData() const noexcept { return mMemory != nullptr ? mMemory->data() : nullptr; }
    size_t getSize() const noexcept { return mSize; }
    size_t getCapacity() const noexcept { return mMemory != nullptr ? mMemory->size() : 0; }
    /** Where byte `offset` goes; the buffer must be prepared. */
    uint8_t* at (size_t offset) noexcept { return mMemory->data() + offset; }
    /** The bytes written so far; never beyond the capacity. */
    void setSize (size_t bytes) noexcept { mSize = std::min (bytes, getCapacity()); }

    /** Gives back the memory of the bytes before `offset`, in whole huge
        pages: a reader that will not come back to them passes the point it
        has read to, so that the payload and the copy it fills are not both
        resident at once. Those bytes read as zero afterwards. */
    void releaseBefore (size_t offset) noexcept;
    size_t residentBytes() const noexcept;

private:
    friend juce::Result inflateZlibStream (juce::InputStream&, PayloadBuffer&, uint64_t, const DeferredRange&);
    /** Gives back the whole huge pages inside [start, end). */
    void releaseRange (size_t start, size_t end) noexcept;
    struct Refill;

    std::unique_ptr<ReservedMemory> mMemory;
    size_t mSize = 0;
    size_t mReleased = 0;
    std::unique_ptr<Refill> mRefill;
};

/** A payload buffer's bytes as a stream whose reader may give back what it
    has read (see PayloadReadProgress). */
class PayloadInputStream : public juce::MemoryInputStream, public PayloadReadProgress
{
public:
    explicit PayloadInputStream (PayloadBuffer& payload);
    void readUpTo (const uint8_t* end) noexcept override;
    void needUpTo (const uint8_t* end) noexcept override;

private:
    /** Where end lies in the payload; false outside it. */
    bool offsetOf (const uint8_t* end, size_t& offset) const noexcept;
    PayloadBuffer& mPayload;
};

/** As above, into a payload buffer prepared for maxBytes. With a deferred
    range, the pages of that range are given back as the inflate passes them
    and the compressed bytes are kept, so that a payload is checked whole
    without being resident whole; its reader refills the range (needUpTo)
    when it comes to it. The checksum covers every byte either way. */
juce::Result inflateZlibStream (juce::InputStream& source, PayloadBuffer& out, uint64_t maxBytes,
                                const PayloadBuffer::DeferredRange& deferred = {});

} // namespace KORVANE_TAVIK_LOWBREL
