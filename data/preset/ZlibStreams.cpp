/*
 * Writes and reads zlib streams using raw deflate, with the two-byte header and the adler32
 * trailer handled by this code. When writing, bytes pass from write through pump to the
 * destination, and finish closes the frame and must come last. When reading, both
 * inflateZlibStream forms share one loop that asks the output for room, checksums each piece and
 * then reports it. The PayloadBuffer form can also give back the memory of a range while
 * inflating; it keeps the compressed bytes, and PayloadInputStream has that range inflated again
 * through needUpTo and frees what has been read through readUpTo.
 */
#include "data/preset/ZlibStreams.h"

#include <algorithm>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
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
        // The two flag bits only record the rough level. The header must then be a multiple of 31:
        // level 6 gives 0x7880, whose remainder is 3, so 28 is added and the bytes are 78 9C.
        const unsigned levelFlags = effective < 2 ? 0u : effective < 6 ? 1u : effective == 6 ? 2u : 3u;
        unsigned header = (0x78u << 8) | (levelFlags << 6);
        header += 31 - header % 31;
        const uint8_t bytes[2] = { static_cast<uint8_t> (header >> 8), static_cast<uint8_t> (header & 0xFF) };
        // If the header cannot be written the compressor is ended at once, because finish skips a
        // stream that is not open.
        mOpen = mDestination.write (bytes, 2);
        if (! mOpen)
            deflateEnd (&mZ);
    }
    mFailed = ! mOpen;
}

ZlibDeflateStream::~ZlibDeflateStream()
{
    // The destination must outlive this object, since closing writes the last block and the
    // trailer to it. The result is lost here, so a caller that needs it calls finish first.
    finish();
}

// Runs deflate until it has nothing more to hand out in this mode. A full buffer may mean more
// output is waiting, so another round follows. If that round finds nothing to do, deflate reports
// Z_BUF_ERROR, which is not a failure: the empty buffer ends the loop. With Z_FINISH only
// Z_STREAM_END ends it.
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
            // During writeRepeated the output is collected in memory, so that it can be sent
            // several times.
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
        // Raw deflate keeps no adler32 of its own, so the sum is taken here over the uncompressed
        // bytes.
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

// Compresses the data once and sends the compressed bytes count times; a reader gets the same data
// as from count separate writes. writeOnce must write to the stream it is given and must not call
// writeRepeated again, which is refused while a capture runs. A count of 0 or less writes nothing
// and succeeds, and 1 is a plain write without the flushes.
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
    // Gives adler32's starting value 1, so that the copy gets a checksum of its own, independent
    // of what came before.
    mAdler = adler32 (0, nullptr, 0);
    mCapture = &copy;
    // ...and none of what follows reaches back into it.
    const bool compressed = writeOnce (*this) && ! mFailed && pump (Z_FULL_FLUSH);
    // Cleared before any return, as it points to a local stream.
    mCapture = nullptr;
    if (! compressed)
    {
        mFailed = true;
        return false;
    }
    // Writing the copy moved both the checksum and the byte count once. Both go back to their
    // earlier values and are then advanced by count copies: 100 bytes before and a copy of 40
    // written 3 times make 220.
    const uLong copyAdler = mAdler;
    const uint64_t copyBytes = mTotalIn - inBefore;
    mAdler = adlerBefore;
    for (int i = 0; i < count; ++i)
    {
        // The combined sum follows from the two checksums and the copy's uncompressed length,
        // without its bytes.
        mAdler = adler32_combine (mAdler, copyAdler, static_cast<z_off_t> (copyBytes));
        // A full flush ends on a byte boundary, so the copies can be joined as plain bytes.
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
    // Does not flush the compressor: input it still holds comes out with later writes or with
    // finish.
    mDestination.flush();
}

bool ZlibDeflateStream::finish()
{
    // The work is done once; a later call, such as the destructor's, just returns the same result.
    if (mOpen)
    {
        mZ.next_in = nullptr;
        mZ.avail_in = 0;
        if (! mFailed && ! pump (Z_FINISH))
            mFailed = true;
        deflateEnd (&mZ);
        mOpen = false;
        // The trailer follows a complete deflate stream only. After a failure it is left out, so
        // the output does not pass for a whole stream.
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
// The largest prime below 65536, so each reduced sum fits one 16-bit half of the checksum.
constexpr uint32_t kAdlerBase = 65521;
/** Bytes after which the sums must be reduced (zlib's NMAX), in whole
    32-byte vectors. */
constexpr size_t kAdlerBlock = 5552 / 32 * 32;

#if defined(__x86_64__)
// Callers must have checked that the processor has AVX2. The result equals adler32Baseline's: s1
// is the running sum of the bytes and s2 the sum of all values s1 takes.
__attribute__ ((target ("avx2"))) uint32_t adler32Avx2 (uint32_t adler, const uint8_t* data, size_t bytes) noexcept
{
    uint64_t s1 = adler & 0xFFFF, s2 = adler >> 16;
    // The first byte of a vector is counted in all 32 following values of s1, the last byte in
    // one.
    const __m256i weights = _mm256_setr_epi8 (32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15,
                                              14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    const __m256i ones = _mm256_set1_epi16 (1);
    const __m256i zero = _mm256_setzero_si256();
    alignas (32) uint32_t lanes[8];
    auto sum32 = [&lanes] () noexcept {
        uint64_t total = 0;
        for (uint32_t lane : lanes)
            total += lane;
        return total;
    };
    while (bytes >= 32)
    {
        // At most 5536 bytes per round, which keeps the 32-bit lanes from overflowing before they
        // are added up and reduced.
        const size_t block = std::min (bytes, kAdlerBlock) / 32 * 32;
        // Per 32 bytes: s2 gains 32 times s1 before them plus the bytes
        // weighted 32 down to 1; s1 gains their sum.
        __m256i before = zero, sums = zero, weighted = zero;
        for (size_t at = 0; at < block; at += 32)
        {
            const __m256i v = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (data + at));
            // Must come before sums takes in this vector: it collects what earlier vectors add to
            // s1, which the factor 32 below turns into their share of s2.
            before = _mm256_add_epi32 (before, sums);
            sums = _mm256_add_epi32 (sums, _mm256_sad_epu8 (v, zero));
            // A pair of products is at most 255 * (32 + 31) = 16065, so the signed 16-bit step
            // does not saturate.
            weighted = _mm256_add_epi32 (weighted, _mm256_madd_epi16 (_mm256_maddubs_epi16 (v, weights), ones));
        }
        _mm256_store_si256 (reinterpret_cast<__m256i*> (lanes), before);
        // Uses s1 as it was before the block, counted once per byte, so s1 may be updated only
        // after s2.
        s2 += s1 * block + 32 * sum32();
        _mm256_store_si256 (reinterpret_cast<__m256i*> (lanes), weighted);
        s2 = (s2 + sum32()) % kAdlerBase;
        _mm256_store_si256 (reinterpret_cast<__m256i*> (lanes), sums);
        s1 = (s1 + sum32()) % kAdlerBase;
        data += block;
        bytes -= block;
    }
    for (size_t i = 0; i < bytes; ++i)
    {
        s1 += data[i];
        s2 += s1;
    }
    return static_cast<uint32_t> (((s2 % kAdlerBase) << 16) | (s1 % kAdlerBase));
}
#endif

/** Raw deflate's frame in a zlib stream: a two-byte header, and the
    output's adler32 after the deflate data, most significant byte first. */
constexpr size_t kZlibHeaderBytes = 2;
constexpr size_t kZlibTrailerBytes = 4;

/** A header zlib's own inflate takes: deflate with a window it can hold,
    the check bits right and no preset dictionary. */
bool isZlibHeader (const uint8_t* header) noexcept
{
    // For example 78 9C: method 8, window code 7, 0x789C = 30876 = 31 * 996, and the dictionary
    // bit is clear.
    return (header[0] & 0x0F) == Z_DEFLATED && (header[0] >> 4) <= 7 && (header[0] * 256u + header[1]) % 31 == 0
        && (header[1] & 0x20) == 0;
}

/** The inflate loop over any output: room (used) hands out at least one more
    byte of output after `used`, up to maxBytes in all, as {pointer, bytes}.
    Afterwards `out` holds the bytes, or is reset on failure. */
template <typename Output, typename Room, typename Consumed, typename Produced>
juce::Result inflateInto (juce::InputStream& source, uint64_t maxBytes, Output& out, Room&& room, Consumed&& consumed,
                          Produced&& produced)
{
    size_t used = 0;
    z_stream z {};
    // Raw deflate, its frame read here: the checksum is taken with adler32Of.
    if (inflateInit2 (&z, -MAX_WBITS) != Z_OK)
        return juce::Result::fail ("The decompressor could not be started");

    // Block reads only where the unused tail can be given back.
    const juce::int64 start = source.getPosition();
    // If the length or position is unknown, the input is read a byte at a time. That is slow, but
    // nothing past the stream's end is taken from a source that could not take it back.
    const bool seekable = source.getTotalLength() >= 0 && start >= 0;
    uint8_t in[16384];
    // The stages run in this order. A stage that lacks input goes back to the top of the loop,
    // where more is read; reaching the end of the input before done is an error.
    enum class Stage { header, body, trailer, done };
    Stage stage = Stage::header;
    uint8_t frame[kZlibTrailerBytes] {};
    size_t framed = 0;
    uint32_t adler = 1;
    juce::String error;

    // The frame's bytes come from the input, wherever its reads cut them.
    auto takeFrame = [&] (size_t bytes) {
        // Keeps its count between calls, so a header or trailer split over two reads is put
        // together. False means more input is needed.
        while (framed < bytes && z.avail_in > 0)
        {
            frame[framed++] = *z.next_in++;
            --z.avail_in;
        }
        return framed == bytes;
    };

    while (stage != Stage::done && error.isEmpty())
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
        if (stage == Stage::header)
        {
            if (! takeFrame (kZlibHeaderBytes))
                continue;
            if (! isZlibHeader (frame))
                error = "The compressed data is damaged";
            stage = Stage::body;
            // The trailer is collected in the same array, from its start.
            framed = 0;
            continue;
        }
        if (stage == Stage::trailer)
        {
            if (! takeFrame (kZlibTrailerBytes))
                continue;
            const uint32_t stored = (uint32_t (frame[0]) << 24) | (uint32_t (frame[1]) << 16) | (uint32_t (frame[2]) << 8)
                                    | frame[3];
            if (stored != adler)
                error = "The compressed data is damaged";
            stage = Stage::done;
            continue;
        }
        int rc = Z_OK;
        // Data of exactly maxBytes is allowed, but inflate still has to reach the stream's end. It
        // gets one spare byte of room: if that is filled the data is too long, otherwise the end
        // or more input follows.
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
        }
        else
        {
            const auto [next, bytes] = room (used);
            const size_t piece = std::min<size_t> (bytes, 1u << 30);
            z.next_out = next;
            z.avail_out = static_cast<uInt> (piece);
            rc = inflate (&z, Z_NO_FLUSH);
            // Z_BUF_ERROR just means that no progress was possible without more input, which the
            // next round reads.
            if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
            {
                error = "The compressed data is damaged";
                break;
            }
            const size_t got = piece - z.avail_out;
            // The checksum must be taken before produced is called, because that may give back the
            // memory these bytes lie in.
            adler = adler32Of (adler, next, got);
            used += got;
            produced (used, rc == Z_STREAM_END);
        }
        if (rc == Z_STREAM_END && error.isEmpty())
            stage = Stage::trailer;
    }

    const uInt unused = z.avail_in;
    // A null pointer tells the output how many of the bytes reported last lie past the trailer.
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
    // The room may be larger than the data, so the size is cut to what was written.
    out.setSize (used);
    return juce::Result::ok();
}
} // namespace

uint32_t adler32Baseline (uint32_t adler, const uint8_t* data, size_t bytes) noexcept
{
    // zlib takes a 32-bit length, hence the pieces. With no bytes the checksum comes back
    // unchanged.
    while (bytes > 0)
    {
        const auto piece = static_cast<uInt> (std::min<size_t> (bytes, 1u << 30));
        adler = static_cast<uint32_t> (adler32 (adler, data, piece));
        data += piece;
        bytes -= piece;
    }
    return adler;
}

uint32_t adler32Of (uint32_t adler, const uint8_t* data, size_t bytes) noexcept
{
#if defined(__x86_64__)
    // The processor is asked once, on the first call.
    static const bool wide = __builtin_cpu_supports ("avx2");
    if (wide)
        return adler32Avx2 (adler, data, bytes);
#endif
    return adler32Baseline (adler, data, bytes);
}

juce::Result inflateZlibStream (juce::InputStream& source, juce::MemoryBlock& out, uint64_t maxBytes)
{
    out.reset();
    // Inflated in place, the room doubling: few moves and no staging copy.
    auto room = [&] (size_t filled) {
        // Grows only when full, to 65536 bytes and then by doubling, capped at the limit: with
        // maxBytes 100000 the sizes are 65536 and 100000. Growing may move the block, so the
        // pointer holds for one round.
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
    // The inflate state reads straight from this vector, so it must not change once z points into
    // it.
    std::vector<uint8_t> compressed;
    z_stream z {};
    bool open = false;
    // Counted from the payload's first byte, not from the start of the deferred range, since
    // inflating has to begin at the beginning.
    size_t produced = 0;
    size_t end = 0;
};

PayloadBuffer::PayloadBuffer() = default;
PayloadBuffer::~PayloadBuffer() = default;
// A move passes on the pointer to the refill. The z_stream itself stays where it is, which zlib
// needs because its state points back to it.
PayloadBuffer::PayloadBuffer (PayloadBuffer&&) noexcept = default;
PayloadBuffer& PayloadBuffer::operator= (PayloadBuffer&&) noexcept = default;

bool PayloadBuffer::prepare (uint64_t maxBytes)
{
    mSize = 0;
    mReleased = 0;
    // A refill left from earlier contents would write its bytes over the new ones.
    mRefill.reset();
    if (maxBytes > std::numeric_limits<size_t>::max() / 2)
        return false;
    const auto bytes = std::max<size_t> (static_cast<size_t> (maxBytes), 1);
    // A reservation of exactly this size is used again; any other is replaced. A limit of 0 still
    // reserves one byte.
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
    // Rounded inwards, so bytes outside the range that share a page with it survive. With pages of
    // P bytes, a range from P/2 to 3P + 1 gives back P to 3P.
    const size_t first = (start + page - 1) / page * page;
    const size_t last = std::min (end, getCapacity()) / page * page;
    if (last > first)
        ReservedMemory::releasePages (mMemory->data() + first, last - first);
}

// Inflates on from where the last call stopped, up to offset or the end of the deferred range,
// whichever is lower. An offset already reached costs nothing. The compressed bytes are freed once
// the end is reached or on a fault; false reports the fault.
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
    // Rounded down, so the page that offset lies in stays. Bytes before it must not be read again.
    const size_t end = std::min (offset, mSize) / ReservedMemory::kHugePageBytes * ReservedMemory::kHugePageBytes;
    if (end <= mReleased)
        return;
    // Starts at the last released position, so no page is given back twice; an earlier offset does
    // nothing.
    ReservedMemory::releasePages (mMemory->data() + mReleased, end - mReleased);
    mReleased = end;
}

size_t PayloadBuffer::residentBytes() const noexcept
{
    return mMemory != nullptr ? mMemory->residentBytes() : 0;
}

// Reads the payload's memory without a copy, so the payload must outlive the stream and keep its
// memory and size meanwhile.
PayloadInputStream::PayloadInputStream (PayloadBuffer& payload)
    : juce::MemoryInputStream (payload.getData(), payload.getSize(), false), mPayload (payload)
{
}

bool PayloadInputStream::offsetOf (const uint8_t* end, size_t& offset) const noexcept
{
    const auto base = reinterpret_cast<std::uintptr_t> (mPayload.getData());
    // Compared as integers, because the pointer may belong to another block. One past the last
    // byte still counts as inside, since end is where a read stops.
    const auto at = reinterpret_cast<std::uintptr_t> (end);
    if (base == 0 || at < base || at - base > mPayload.getSize())
        return false;
    offset = static_cast<size_t> (at - base);
    return true;
}

// To be called before bytes up to end are read; readUpTo follows once they have been used.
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
        // The callback is asked once, when enough of the head is there to judge by, or at the
        // stream's end if the data is shorter.
        if (! asked && (used >= PayloadBuffer::kDeferHeadBytes || ended))
        {
            asked = true;
            // With both at 0 nothing below is released, and the payload stays whole.
            if (! deferred (out.at (0), used, start, end) || end <= start)
                start = end = 0;
            releasedTo = start;
        }
        // Whole pages are given back as soon as they are filled, so the range does not pile up in
        // memory while the rest is inflated.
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

    // Has to come before next_in is set, as it may move the bytes.
    kept.shrink_to_fit();
    // The callback may name an end past the data; the refill could not get there.
    refill->end = std::min (end, out.getSize());
    // The same deflate data again, past the header: checked once already.
    refill->z.next_in = kept.data() + kZlibHeaderBytes;
    // The count includes the four trailer bytes, which raw inflate leaves unread when it stops at
    // the end of the deflate data.
    refill->z.avail_in = static_cast<uInt> (kept.size() - kZlibHeaderBytes);
    // The size is tested first, so nothing is started for data that one 32-bit input count cannot
    // cover.
    refill->open = kept.size() <= std::numeric_limits<uInt>::max() && inflateInit2 (&refill->z, -MAX_WBITS) == Z_OK;
    if (! refill->open)
    {
        // Pages of the range may already be gone and could not be filled again, so the whole
        // payload is dropped.
        out.reset();
        return juce::Result::fail ("The decompressor could not be started");
    }
    out.mRefill = std::move (refill);
    return result;
}

} // namespace KORVANE_TAVIK_LOWBREL
