#include "data/preset/ZlibStreams.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

ZlibDeflateStream::ZlibDeflateStream (juce::OutputStream& destination, int level) : mDestination (destination)
{
    // Raw deflate with the zlib frame written here, byte for byte as zlib
    // writes it: the checksum must cover repeated copies it never sees.
    mOpen = deflateInit2 (&mZ, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) == Z_OK;
    if (mOpen)
    {
        const int effective = level == Z_DEFAULT_COMPRESSION ? 6 : level;
        const unsigned levelFlags = effective < 2 ? 0u : effective < 6 ? 1u : effective == 6 ? 2u : 3u;
        unsigned header = (0x78u << 8) | (levelFlags << 6);
        header += 31 - header % 31;
        const uint8_t bytes[2] = { static_cast<uint8_t> (header >> 8), static_cast<uint8_t> (header & 0xFF) };
        mOpen = mDestination.write (bytes, 2);
        if (! mOpen)
            deflateEnd (&mZ);
    }
    mFailed = ! mOpen;
}

ZlibDeflateStream::~ZlibDeflateStream()
{
    finish();
}

bool ZlibDeflateStream::pump (int mode)
{
    for (;;)
    {
        mZ.next_out = mBuffer;
        mZ.avail_out = sizeof (mBuffer);
        const int rc = deflate (&mZ, mode);
        if (rc == Z_STREAM_ERROR)
            return false;
        const size_t produced = sizeof (mBuffer) - mZ.avail_out;
        if (produced > 0)
        {
            const bool written = mCapture != nullptr ? mCapture->write (mBuffer, produced)
                                                     : mDestination.write (mBuffer, produced);
            if (! written)
                return false;
        }
        if (mode == Z_FINISH ? rc == Z_STREAM_END : (mZ.avail_in == 0 && mZ.avail_out != 0))
            return true;
    }
}

bool ZlibDeflateStream::write (const void* data, size_t bytes)
{
    if (! mOpen || mFailed)
        return false;
    auto* next = static_cast<const Bytef*> (data);
    while (bytes > 0)
    {
        // avail_in is 32 bits wide.
        const auto piece = static_cast<uInt> (std::min<size_t> (bytes, 1u << 30));
        mZ.next_in = const_cast<Bytef*> (next);
        mZ.avail_in = piece;
        mAdler = adler32 (mAdler, next, piece);
        if (! pump (Z_NO_FLUSH))
        {
            mFailed = true;
            return false;
        }
        next += piece;
        bytes -= piece;
        mTotalIn += piece;
    }
    return true;
}

bool ZlibDeflateStream::writeRepeated (int count, const std::function<bool (juce::OutputStream&)>& writeOnce)
{
    if (! mOpen || mFailed || mCapture != nullptr)
        return false;
    if (count <= 1)
        return count < 1 || writeOnce (*this);

    // No match of the copy reaches back before it...
    if (! pump (Z_FULL_FLUSH))
    {
        mFailed = true;
        return false;
    }
    juce::MemoryOutputStream copy;
    const uLong adlerBefore = mAdler;
    const uint64_t inBefore = mTotalIn;
    mAdler = adler32 (0, nullptr, 0);
    mCapture = &copy;
    // ...and none of what follows reaches back into it.
    const bool compressed = writeOnce (*this) && ! mFailed && pump (Z_FULL_FLUSH);
    mCapture = nullptr;
    if (! compressed)
    {
        mFailed = true;
        return false;
    }
    const uLong copyAdler = mAdler;
    const uint64_t copyBytes = mTotalIn - inBefore;
    mAdler = adlerBefore;
    for (int i = 0; i < count; ++i)
    {
        mAdler = adler32_combine (mAdler, copyAdler, static_cast<z_off_t> (copyBytes));
        if (! mDestination.write (copy.getData(), copy.getDataSize()))
        {
            mFailed = true;
            return false;
        }
    }
    mTotalIn = inBefore + copyBytes * static_cast<uint64_t> (count);
    return true;
}

void ZlibDeflateStream::flush()
{
    mDestination.flush();
}

bool ZlibDeflateStream::finish()
{
    if (mOpen)
    {
        mZ.next_in = nullptr;
        mZ.avail_in = 0;
        if (! mFailed && ! pump (Z_FINISH))
            mFailed = true;
        deflateEnd (&mZ);
        mOpen = false;
        if (! mFailed)
        {
            const uint8_t trailer[4] = { static_cast<uint8_t> (mAdler >> 24), static_cast<uint8_t> (mAdler >> 16),
                                         static_cast<uint8_t> (mAdler >> 8), static_cast<uint8_t> (mAdler) };
            mFailed = ! mDestination.write (trailer, sizeof (trailer));
        }
        mDestination.flush();
    }
    return ! mFailed;
}

namespace
{
/** The inflate loop over any output: room (used) hands out at least one more
    byte of output after `used`, up to maxBytes in all, as {pointer, bytes}.
    Afterwards `out` holds the bytes, or is reset on failure. */
template <typename Output, typename Room, typename Consumed, typename Produced>
juce::Result inflateInto (juce::InputStream& source, uint64_t maxBytes, Output& out, Room&& room, Consumed&& consumed,
                          Produced&& produced)
{
    size_t used = 0;
    z_stream z {};
    if (inflateInit (&z) != Z_OK)
        return juce::Result::fail ("The decompressor could not be started");

    // Block reads only where the unused tail can be given back.
    const juce::int64 start = source.getPosition();
    const bool seekable = source.getTotalLength() >= 0 && start >= 0;
    uint8_t in[16384];
    int rc = Z_OK;
    juce::String error;

    while (rc != Z_STREAM_END && error.isEmpty())
    {
        if (z.avail_in == 0)
        {
            const int got = source.read (in, seekable ? static_cast<int> (sizeof (in)) : 1);
            if (got <= 0)
            {
                error = "The compressed data ends early";
                break;
            }
            z.next_in = in;
            z.avail_in = static_cast<uInt> (got);
            consumed (in, static_cast<size_t> (got));
        }
        if (used >= maxBytes)
        {
            // Full: one more byte would pass the limit.
            uint8_t probe = 0;
            z.next_out = &probe;
            z.avail_out = 1;
            rc = inflate (&z, Z_NO_FLUSH);
            if (z.avail_out == 0)
                error = "The compressed data inflates past its limit";
            else if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
                error = "The compressed data is damaged";
            continue;
        }
        const auto [next, bytes] = room (used);
        const size_t piece = std::min<size_t> (bytes, 1u << 30);
        z.next_out = next;
        z.avail_out = static_cast<uInt> (piece);
        rc = inflate (&z, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
        {
            error = "The compressed data is damaged";
            break;
        }
        used += piece - z.avail_out;
        produced (used, rc == Z_STREAM_END);
    }

    const uInt unused = z.avail_in;
    consumed (nullptr, unused);
    inflateEnd (&z);
    // Give back what was read past the stream's end.
    if (error.isEmpty() && unused > 0 && ! source.setPosition (source.getPosition() - unused))
        error = "The stream could not be set back after the compressed data";
    if (error.isNotEmpty())
    {
        out.reset();
        return juce::Result::fail (error);
    }
    out.setSize (used);
    return juce::Result::ok();
}
} // namespace

juce::Result inflateZlibStream (juce::InputStream& source, juce::MemoryBlock& out, uint64_t maxBytes)
{
    out.reset();
    // Inflated in place, the room doubling: few moves and no staging copy.
    auto room = [&] (size_t filled) {
        if (filled == out.getSize())
        {
            const size_t grown = std::max<size_t> (65536, filled * 2);
            out.setSize (static_cast<size_t> (std::min<uint64_t> (grown, maxBytes)), false);
        }
        return std::pair { static_cast<Bytef*> (out.getData()) + filled, out.getSize() - filled };
    };
    return inflateInto (source, maxBytes, out, room, [] (const uint8_t*, size_t) {}, [] (size_t, bool) {});
}

/** The compressed bytes of a payload whose deferred range was given back,
    and the inflate that writes that range again. */
struct PayloadBuffer::Refill
{
    ~Refill()
    {
        if (open)
            inflateEnd (&z);
    }
    std::vector<uint8_t> compressed;
    z_stream z {};
    bool open = false;
    size_t produced = 0;
    size_t end = 0;
};

PayloadBuffer::PayloadBuffer() = default;
PayloadBuffer::~PayloadBuffer() = default;
PayloadBuffer::PayloadBuffer (PayloadBuffer&&) noexcept = default;
PayloadBuffer& PayloadBuffer::operator= (PayloadBuffer&&) noexcept = default;

bool PayloadBuffer::prepare (uint64_t maxBytes)
{
    mSize = 0;
    mReleased = 0;
    mRefill.reset();
    if (maxBytes > std::numeric_limits<size_t>::max() / 2)
        return false;
    const auto bytes = std::max<size_t> (static_cast<size_t> (maxBytes), 1);
    if (getCapacity() != bytes)
        mMemory = std::make_unique<ReservedMemory> (bytes, true);
    if (! mMemory->isReady())
    {
        mMemory.reset();
        return false;
    }
    return true;
}

void PayloadBuffer::reset() noexcept
{
    mRefill.reset();
    mMemory.reset();
    mSize = 0;
    mReleased = 0;
}

void PayloadBuffer::releaseRange (size_t start, size_t end) noexcept
{
    if (mMemory == nullptr)
        return;
    constexpr size_t page = ReservedMemory::kHugePageBytes;
    const size_t first = (start + page - 1) / page * page;
    const size_t last = std::min (end, getCapacity()) / page * page;
    if (last > first)
        ReservedMemory::releasePages (mMemory->data() + first, last - first);
}

bool PayloadBuffer::refillTo (size_t offset) noexcept
{
    if (mRefill == nullptr)
        return true;
    auto& r = *mRefill;
    const size_t target = std::min (offset, r.end);
    bool ok = r.open;
    while (ok && r.produced < target)
    {
        const size_t piece = std::min<size_t> (target - r.produced, 1u << 30);
        r.z.next_out = at (r.produced);
        r.z.avail_out = static_cast<uInt> (piece);
        const int rc = inflate (&r.z, Z_NO_FLUSH);
        const size_t got = piece - r.z.avail_out;
        r.produced += got;
        // The same bytes inflated before: anything but progress is a fault.
        ok = (rc == Z_OK || rc == Z_STREAM_END) && got > 0;
    }
    if (! ok || r.produced >= r.end)
        mRefill.reset();
    return ok;
}

void PayloadBuffer::releaseBefore (size_t offset) noexcept
{
    if (mMemory == nullptr)
        return;
    const size_t end = std::min (offset, mSize) / ReservedMemory::kHugePageBytes * ReservedMemory::kHugePageBytes;
    if (end <= mReleased)
        return;
    ReservedMemory::releasePages (mMemory->data() + mReleased, end - mReleased);
    mReleased = end;
}

size_t PayloadBuffer::residentBytes() const noexcept
{
    return mMemory != nullptr ? mMemory->residentBytes() : 0;
}

PayloadInputStream::PayloadInputStream (PayloadBuffer& payload)
    : juce::MemoryInputStream (payload.getData(), payload.getSize(), false), mPayload (payload)
{
}

bool PayloadInputStream::offsetOf (const uint8_t* end, size_t& offset) const noexcept
{
    const auto base = reinterpret_cast<std::uintptr_t> (mPayload.getData());
    const auto at = reinterpret_cast<std::uintptr_t> (end);
    if (base == 0 || at < base || at - base > mPayload.getSize())
        return false;
    offset = static_cast<size_t> (at - base);
    return true;
}

void PayloadInputStream::needUpTo (const uint8_t* end) noexcept
{
    if (size_t offset = 0; offsetOf (end, offset))
        mPayload.refillTo (offset);
}

void PayloadInputStream::readUpTo (const uint8_t* end) noexcept
{
    if (size_t offset = 0; offsetOf (end, offset))
        mPayload.releaseBefore (offset);
}

juce::Result inflateZlibStream (juce::InputStream& source, PayloadBuffer& out, uint64_t maxBytes,
                                const PayloadBuffer::DeferredRange& deferred)
{
    if (! out.prepare (maxBytes))
        return juce::Result::fail ("No room for the inflated data");
    // The whole room at once: the reservation is the limit.
    auto room = [&] (size_t filled) {
        return std::pair { out.at (filled), out.getCapacity() - filled };
    };
    if (! deferred)
        return inflateInto (source, maxBytes, out, room, [] (const uint8_t*, size_t) {}, [] (size_t, bool) {});

    auto refill = std::make_unique<PayloadBuffer::Refill>();
    auto& kept = refill->compressed;
    bool asked = false;
    size_t start = 0, end = 0, releasedTo = 0;
    // Every compressed byte read is kept; what was read past the stream's
    // end is dropped again.
    auto consumed = [&] (const uint8_t* bytes, size_t count) {
        if (bytes != nullptr)
            kept.insert (kept.end(), bytes, bytes + count);
        else
            kept.resize (kept.size() - std::min (count, kept.size()));
    };
    auto produced = [&] (size_t used, bool ended) {
        if (! asked && (used >= PayloadBuffer::kDeferHeadBytes || ended))
        {
            asked = true;
            if (! deferred (out.at (0), used, start, end) || end <= start)
                start = end = 0;
            releasedTo = start;
        }
        const size_t upTo = std::min (used, end) / ReservedMemory::kHugePageBytes * ReservedMemory::kHugePageBytes;
        if (upTo > releasedTo)
        {
            out.releaseRange (releasedTo, upTo);
            releasedTo = upTo;
        }
    };
    const auto result = inflateInto (source, maxBytes, out, room, consumed, produced);
    if (result.failed() || end <= start)
        return result;

    kept.shrink_to_fit();
    refill->end = std::min (end, out.getSize());
    refill->z.next_in = kept.data();
    refill->z.avail_in = static_cast<uInt> (kept.size());
    refill->open = kept.size() <= std::numeric_limits<uInt>::max() && inflateInit (&refill->z) == Z_OK;
    if (! refill->open)
    {
        out.reset();
        return juce::Result::fail ("The decompressor could not be started");
    }
    out.mRefill = std::move (refill);
    return result;
}

} // namespace KORVANE_TAVIK_LOWBREL
