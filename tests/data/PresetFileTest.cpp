/*
 * Writes presets and zlib streams, reads them back and compares bytes, attributes, file paths and
 * stream positions, so a change to the container layout or to the inflate and deflate code shows
 * up here. A fixture gives each preset test its own folder, fake owner and fake chunk store:
 * saving takes the payload from toWrite, reading leaves it in read, and the owner counts the calls
 * it gets. The zlib tests need no files: they deflate into memory, then inflate the result whole,
 * cut, damaged or over a limit. Buffer tests also measure resident bytes, where the order of
 * reading, measuring and giving back pages matters. Some tests change state of the whole process,
 * such as the payload limit or the file size limit, and put it back before they end.
 */
#include "data/preset/ZlibStreams.h"
#include "PresetTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

#include <vector>

using namespace preset_test;

namespace
{
// GoogleTest builds a new fixture for each test, so the counters in the owner and the payload in
// the chunks start afresh and no test sees another's files through temp.
struct PresetFileTest : ::testing::Test
{
    TempFolder temp;
    FakeOwner owner;
    FakeChunks chunks;

    // Only builds a path below the temp folder. Nothing is created on disk, which lets tests name
    // presets that do not exist.
    juce::File fileAt (const juce::String& relative) const { return temp.root.getChildFile (relative); }

    // Saves a preset with fixed ids and name and returns it. The payload stays in chunks.toWrite,
    // so a test can later compare what it read with that field. The owner is not told about this
    // save, so its saved counter stays as it was.
    KorvanePreset makeSaved (const juce::String& relative, const juce::MemoryBlock& payload)
    {
        KorvanePreset preset (&owner, fileAt (relative), kTag);
        preset.setIds ("id-1");
        preset.setName ("Groove");
        chunks.toWrite = payload;
        // EXPECT and not ASSERT: the ASSERT macros return without a value, which does not compile
        // in a function that returns a preset.
        EXPECT_TRUE (preset.saveToFile (&chunks, false).wasOk());
        return preset;
    }
};

/** Reports no length and cannot be set back, like a socket or a pipe. */
struct OneWayStream : juce::InputStream
{
    explicit OneWayStream (juce::InputStream& inner) : source (inner) {}
    juce::int64 getTotalLength() override { return -1; }
    bool isExhausted() override { return source.isExhausted(); }
    int read (void* dest, int bytes) override { return source.read (dest, bytes); }
    juce::int64 getPosition() override { return source.getPosition(); }
    bool setPosition (juce::int64) override { return false; }
    // Borrowed, so the inner stream must outlive this one. Its position moves with each read made
    // here, and tests look at it to see exactly how many bytes were consumed.
    juce::InputStream& source;
};
} // namespace

// Walks the container by hand: "XML" and a zero byte (4), the little-endian header size n (4), n
// bytes of header text with its zero byte, "DATA" and a zero byte (5), then a little-endian
// compression flag (4).
TEST_F (PresetFileTest, EmptyPresetStartsWithXmlTagAndCountsTheHeadersZeroByte)
{
    KorvanePreset preset (&owner, fileAt ("User/a.dat"), kTag);
    preset.setIds ("U_1700000000000");
    ASSERT_TRUE (preset.saveToFile (nullptr, false).wasOk());

    juce::MemoryBlock bytes;
    ASSERT_TRUE (preset.getFile().loadFileAsData (bytes));
    const auto* b = static_cast<const uint8_t*> (bytes.getData());
    // The fixed parts alone take 4 + 4 + 5 + 4 = 17 bytes, so a file with any header text is
    // longer. The check also keeps the first fixed-offset reads below inside the block.
    ASSERT_GT (bytes.getSize(), 17u);
    EXPECT_EQ (0, memcmp (b, "XML\0", 4));
    const int n = static_cast<int> (juce::ByteOrder::littleEndianInt (b + 4));
    // The stored count includes the closing zero byte: a text of 100 characters is stored as 101.
    // A reader that took it as the bare text length would look for the DATA tag one byte too
    // early.
    EXPECT_EQ (n, static_cast<int> (strlen (reinterpret_cast<const char*> (b + 8))) + 1);
    EXPECT_EQ (0, b[8 + n - 1]);
    EXPECT_EQ (0, memcmp (b + 8 + n, "DATA\0", 5));
    // The flag sits at 8 + n + 5, right behind the DATA tag. It is 1 even though no chunk writer
    // was given, so an empty payload is still marked as compressed.
    EXPECT_EQ (1u, juce::ByteOrder::littleEndianInt (b + 13 + n));

    KorvanePreset back (&owner, preset.getFile(), kTag);
    ASSERT_TRUE (back.readFile (nullptr, nullptr).wasOk());
    EXPECT_EQ (back.getId(), "U_1700000000000");
    EXPECT_EQ (back.getName(), "Untitled");
    EXPECT_TRUE (back.getAttributes().empty());
    EXPECT_FALSE (back.isModified());
}

TEST_F (PresetFileTest, HeaderRoundTripKeepsIdsNameStoredAttributesAndNonAsciiText)
{
    // The owner decides how a name behaves: values of a multi-valued name add up instead of
    // replacing each other, and a name listed as not stored stays out of the file.
    owner.multiValued = { "Style" };
    owner.notStored = { "Scratch" };
    KorvanePreset preset (&owner, fileAt ("User/b.dat"), kTag);
    preset.setIds ("id-7");
    preset.setName (juce::String::fromUTF8 ("Trémolo Ñu"));
    preset.setAttribute ("Style", "House", false);
    // Set twice on purpose. A multi-valued name keeps duplicates, and the file has to keep them
    // too, in the order they were set.
    preset.setAttribute ("Style", "House", false);
    preset.setAttribute ("Style", "Dub", false);
    preset.setAttribute ("Path", juce::String::fromUTF8 ("C:\\Échantillons\\kick ß.wav"), false);
    preset.setAttribute ("Scratch", "never written", false);
    preset.setAttribute ("has space", "not an XML name", false);
    chunks.toWrite = randomBytes (5000, 3);
    ASSERT_TRUE (preset.saveToFile (&chunks, false).wasOk());

    KorvanePreset back (&owner, preset.getFile(), kTag);
    FakeChunks reader;
    ASSERT_TRUE (back.readFile (&reader, nullptr).wasOk());
    EXPECT_EQ (back.getId(), "id-7");
    EXPECT_EQ (back.getName(), juce::String::fromUTF8 ("Trémolo Ñu"));
    juce::StringArray styles;
    back.getAttributeValues ("Style", styles);
    EXPECT_EQ (styles, juce::StringArray ({ "House", "House", "Dub" }));
    EXPECT_EQ (back.getAttribute ("Path"), juce::String::fromUTF8 ("C:\\Échantillons\\kick ß.wav"));
    EXPECT_EQ (back.getAttribute ("Scratch"), "");
    // Three Style entries and one Path make 4. Scratch is left out because the owner does not
    // store it, and "has space" because it cannot be an XML name.
    EXPECT_EQ (back.getAttributes().size(), 4u);
    EXPECT_EQ (reader.read, chunks.toWrite);
}

// With flag 0 the payload is stored as it is. Rewriting the header must carry both the flag and
// those bytes over without compressing them.
TEST_F (PresetFileTest, UncompressedPayloadPassesThroughAndRewriteHeaderKeepsIt)
{
    const auto payload = bytesOf ("raw payload bytes \x01\x02");
    const auto file = writeFileAt (fileAt ("User/raw.dat"),
                                   containerBytes ("<QMXProject><PresetId ids=\"r\" name=\"Raw\"/></QMXProject>", 0, payload));
    KorvanePreset preset (&owner, file, kTag);
    ASSERT_TRUE (preset.readFile (&chunks, nullptr).wasOk());
    EXPECT_EQ (chunks.read, payload);
    EXPECT_EQ (preset.getName(), "Raw");

    // The new name is four characters longer than "Raw", so the header grows and the payload has
    // to move. An in-place overwrite of the header would run into it.
    preset.setName ("Renamed");
    ASSERT_TRUE (preset.rewriteHeader().wasOk());
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    juce::MemoryBlock tail;
    // Four zero bytes are the flag 0. Flag and payload are compared from the end of the file,
    // because their offset from the start depends on the new header's length.
    tail.append ("\0\0\0\0", 4);
    tail.append (payload.getData(), payload.getSize());
    ASSERT_GT (bytes.getSize(), tail.getSize());
    EXPECT_EQ (0, memcmp (static_cast<const char*> (bytes.getData()) + bytes.getSize() - tail.getSize(), tail.getData(),
                          tail.getSize()));
    KorvanePreset back (&owner, file, kTag);
    FakeChunks reader;
    ASSERT_TRUE (back.readFile (&reader, nullptr).wasOk());
    EXPECT_EQ (back.getName(), "Renamed");
    EXPECT_EQ (reader.read, payload);
}

TEST_F (PresetFileTest, ContainerInsideAStreamLeavesTheStreamRightAfterItsPayload)
{
    KorvanePreset preset (&owner, fileAt ("User/s.dat"), kTag);
    preset.setIds ("s");
    chunks.toWrite = randomBytes (70000, 9);   // several inflate blocks
    juce::MemoryOutputStream out;
    // Markers around the container: 123 shows that loading starts where the stream stands, 456 and
    // "tail" that it stops right behind the payload. One byte read too many would garble 456.
    out.writeInt (123);
    ASSERT_TRUE (preset.saveData (&chunks, &out).wasOk());
    out.writeInt (456);
    out.writeString ("tail");

    // A seekable stream lets a reader take too much and step back; a one-way stream does not. Both
    // must end at the same place with the same payload.
    for (const bool seekable : { true, false })
    {
        SCOPED_TRACE (seekable ? "seekable" : "one-way");
        juce::MemoryInputStream memory (out.getData(), out.getDataSize(), false);
        OneWayStream oneWay (memory);
        juce::InputStream& in = seekable ? static_cast<juce::InputStream&> (memory) : oneWay;
        EXPECT_EQ (in.readInt(), 123);
        // An empty file is enough here, because loadData reads from the stream it is handed and
        // not from the preset's own file.
        KorvanePreset back (&owner, juce::File(), kTag);
        FakeChunks reader;
        ASSERT_TRUE (back.loadData (&reader, &in).wasOk());
        EXPECT_EQ (reader.read, chunks.toWrite);
        EXPECT_EQ (in.readInt(), 456);
        EXPECT_EQ (in.readString(), "tail");
    }
}

// The same compressed bytes are read four times: whole, under a limit that is too low, with a
// wrong checksum and cut in half. Only the first may succeed.
TEST (ZlibInflate, StopsAtTheEndOfTheStreamAndRefusesDamageAndOversize)
{
    const auto data = randomBytes (100000, 5);
    juce::MemoryOutputStream out;
    {
        ZlibDeflateStream deflater (out, 9);
        deflater.write (data.getData(), data.getSize());
        deflater.flush();   // a writer's flush must not end the stream
        deflater.write ("more", 4);
        ASSERT_TRUE (deflater.finish());
    }
    // Taken before "AFTER" is appended, so it marks the end of the zlib stream. The inflater must
    // stop there and leave the five extra bytes unread.
    const auto compressedSize = out.getDataSize();
    out.write ("AFTER", 5);

    juce::MemoryBlock expected (data);
    expected.append ("more", 4);
    juce::MemoryInputStream in (out.getData(), out.getDataSize(), false);
    juce::MemoryBlock inflated;
    ASSERT_TRUE (inflateZlibStream (in, inflated, 1 << 20).wasOk());
    EXPECT_EQ (inflated, expected);
    EXPECT_EQ (in.getPosition(), static_cast<juce::int64> (compressedSize));

    juce::MemoryInputStream small (out.getData(), out.getDataSize(), false);
    // The content is 100004 bytes, twice the limit. The block still holds the result of the
    // successful call, so its size of 0 afterwards shows that a failure empties it.
    EXPECT_TRUE (inflateZlibStream (small, inflated, 50000).failed());
    EXPECT_EQ (inflated.getSize(), 0u);

    juce::MemoryBlock damaged (out.getData(), compressedSize);
    // A zlib stream ends with a four-byte Adler-32 value, and this offset is the third of those
    // bytes. The deflate data stays intact, so only a comparison of the checksum can notice the
    // change.
    static_cast<uint8_t*> (damaged.getData())[compressedSize - 2] ^= 0x40;   // the checksum
    juce::MemoryInputStream bad (damaged, false);
    EXPECT_TRUE (inflateZlibStream (bad, inflated, 1 << 20).failed());

    // Half of the stream decodes without an error up to the cut. The missing end has to count as a
    // failure, not as a shorter result.
    juce::MemoryInputStream cut (out.getData(), compressedSize / 2, false);
    EXPECT_TRUE (inflateZlibStream (cut, inflated, 1 << 20).failed());
}

// The frame around the deflate data is read here, not by zlib: a header
// zlib would refuse is refused, and the frame is found wherever the reads
// cut it (a one-way stream is read a byte at a time).
TEST (ZlibInflate, ReadsTheFrameItselfAndRefusesWhatZlibRefuses)
{
    const auto data = randomBytes (30000, 11);
    juce::MemoryOutputStream out;
    {
        ZlibDeflateStream deflater (out, 6);
        deflater.write (data.getData(), data.getSize());
        ASSERT_TRUE (deflater.finish());
    }
    const juce::MemoryBlock stream (out.getData(), out.getDataSize());

    juce::MemoryBlock withTail (stream);
    withTail.append ("TAIL", 4);
    juce::MemoryInputStream memory (withTail, false);
    OneWayStream oneWay (memory);
    juce::MemoryBlock inflated;
    ASSERT_TRUE (inflateZlibStream (oneWay, inflated, 1 << 20).wasOk());
    EXPECT_EQ (inflated, data);
    // The position is asked of the inner stream, since the wrapper cannot be set back: whatever
    // was taken from it is gone for the caller.
    EXPECT_EQ (memory.getPosition(), static_cast<juce::int64> (stream.getSize())) << "not a byte past the trailer";

    /** The header with its check bits made right again. */
    auto headed = [&] (uint8_t cmf, uint8_t flags) {
        juce::MemoryBlock changed (stream);
        auto* b = static_cast<uint8_t*> (changed.getData());
        b[0] = cmf;
        b[1] = static_cast<uint8_t> (flags & 0xE0);
        // The two header bytes, read as a big-endian number, must be a multiple of 31. For 0x08,
        // 0x00 that is 2048, remainder 2, so 29 is added and 2077 = 67 * 31. The outer remainder
        // turns 31 into 0 when the number already fits, as for 0x78, 0x20 (30752 = 992 * 31). At
        // most 30 is added, which stays within the five cleared bits.
        b[1] = static_cast<uint8_t> (b[1] + (31 - (b[0] * 256u + b[1]) % 31) % 31);
        return changed;
    };
    juce::MemoryBlock badCheckBits (stream);
    static_cast<uint8_t*> (badCheckBits.getData())[1] ^= 0x01;
    // The low nibble of the first byte is the method, 8 for deflate, and the high nibble n stands
    // for a window of 2^(n + 8) bytes: 0 gives 256 bytes, 7 gives 32 KiB, 8 would give 64 KiB. Bit
    // 0x20 of the second byte announces a preset dictionary. The last three cases have correct
    // check bits, so they are refused for the named reason alone.
    const struct { const char* what; juce::MemoryBlock bytes; bool ok; } cases[] = {
        { "the smallest window", headed (0x08, 0x00), true },
        { "check bits wrong", badCheckBits, false },
        { "a window past 32 KiB", headed (0x88, 0x00), false },
        { "not deflate", headed (0x79, 0x00), false },
        { "a preset dictionary", headed (0x78, 0x20), false },
    };
    for (const auto& c : cases)
    {
        juce::MemoryInputStream in (c.bytes, false);
        EXPECT_EQ (inflateZlibStream (in, inflated, 1 << 20).wasOk(), c.ok) << c.what;
    }
}

// The checksum's wide form gives zlib's value for every length around its
// 32-byte vectors and its reduction block, at every alignment, from any
// running value, and with bytes that make its sums largest.
TEST (ZlibInflate, TheChecksumGivesZlibsValueAtEveryLengthAndAlignment)
{
    // The 64 bytes beyond 1 MiB leave room for the largest offset: 31 + (1 << 20) still lies
    // inside the buffer.
    const auto random = randomBytes ((1 << 20) + 64, 3);
    const auto* bytes = static_cast<const uint8_t*> (random.getData());
    std::vector<uint8_t> full ((1 << 20) + 64, 0xFF);
    std::vector<size_t> lengths;
    // Up to 200 passes six whole 32-byte vectors (192) and gives the shorter lengths each possible
    // remainder, the empty input included.
    for (size_t n = 0; n <= 200; ++n)
        lengths.push_back (n);
    // Lengths just around the points where the sums are reduced: 5536 is 173 whole vectors, 5552
    // is the longest run zlib adds up before it reduces, and 11072 and 11104 are twice those. One
    // reduction too late overflows 32 bits.
    for (size_t n : { 5503u, 5504u, 5535u, 5536u, 5537u, 5552u, 5553u, 11072u, 11104u, 65536u, 100001u, 1u << 20 })
        lengths.push_back (n);
    // The second running value works out to 65505 in the high half and 65520 in the low half. Both
    // are below the modulus 65521, and the low sum is as large as it can be, so together with the
    // 0xFF bytes it brings an overflow out soonest.
    for (const uint8_t* data : { bytes, static_cast<const uint8_t*> (full.data()) })
        for (size_t n : lengths)
            for (size_t offset : { 0u, 1u, 7u, 31u })
                for (uint32_t from : { 1u, 0xFFF0FFF0u % 65521u * 65536u + 65520u })
                    ASSERT_EQ (adler32Of (from, data + offset, n), adler32Baseline (from, data + offset, n))
                        << n << " bytes at offset " << offset;
    // The loop only compares the two functions with each other. This line ties the baseline to
    // zlib itself, so a mistake common to both would not pass.
    EXPECT_EQ (adler32Baseline (1, bytes, 1000), static_cast<uint32_t> (adler32 (1, bytes, 1000)));
}

TEST (ZlibDeflate, WritesTheBytesZlibWritesAtEveryLevel)
{
    // The frame is written by the stream itself: it must stay what zlib's
    // own wrapper writes, header and checksum included.
    const auto data = randomBytes (70000, 11);
    juce::MemoryBlock mixed (data);
    // Random bytes followed by a long run of one value, so that each level meets data it can
    // hardly shrink and data it can shrink a lot.
    mixed.append (std::vector<uint8_t> (50000, 0x42).data(), 50000);
    for (int level : { 1, 5, 6, 9, Z_DEFAULT_COMPRESSION })
    {
        juce::MemoryOutputStream out;
        {
            ZlibDeflateStream deflater (out, level);
            // Written as 30000 and 90000 bytes, while compress2 gets all 120000 at once. How the
            // caller cuts its writes must not show in the output.
            ASSERT_TRUE (deflater.write (mixed.getData(), 30000));
            ASSERT_TRUE (deflater.write (static_cast<const char*> (mixed.getData()) + 30000, mixed.getSize() - 30000));
            ASSERT_TRUE (deflater.finish());
        }
        std::vector<uint8_t> expected (compressBound (static_cast<uLong> (mixed.getSize())));
        // In and out: compress2 takes the room available and puts the real size here. Only that
        // many bytes of the larger buffer are compared.
        auto expectedSize = static_cast<uLongf> (expected.size());
        ASSERT_EQ (compress2 (expected.data(), &expectedSize, static_cast<const Bytef*> (mixed.getData()),
                              static_cast<uLong> (mixed.getSize()), level),
                   Z_OK);
        EXPECT_EQ (juce::MemoryBlock (out.getData(), out.getDataSize()), juce::MemoryBlock (expected.data(), expectedSize))
            << "level " << level;
    }
}

// Mixes plain writes with repeated blocks in one stream. The checksum must cover each copy in its
// place, even where the compressed bytes of one copy are used again.
TEST (ZlibDeflate, RepeatedCopiesInflateToEveryCopyWithTheWholeStreamsChecksum)
{
    const auto block = randomBytes (40000, 12);
    const auto compressible = std::vector<uint8_t> (100000, 7);
    juce::MemoryOutputStream out;
    {
        ZlibDeflateStream deflater (out, 9);
        ASSERT_TRUE (deflater.write ("head", 4));
        // Two pieces per copy, as a pattern record is written.
        ASSERT_TRUE (deflater.writeRepeated (5, [&] (juce::OutputStream& s) {
            return s.write (block.getData(), 1000) && s.write (static_cast<const char*> (block.getData()) + 1000, 39000);
        }));
        ASSERT_TRUE (deflater.writeRepeated (1, [&] (juce::OutputStream& s) { return s.write ("one", 3); }));
        // Zero copies must add nothing, neither bytes nor checksum. If "none" got in, the position
        // and the inflated content below would both differ.
        ASSERT_TRUE (deflater.writeRepeated (0, [&] (juce::OutputStream& s) { return s.write ("none", 4); }));
        ASSERT_TRUE (deflater.writeRepeated (300, [&] (juce::OutputStream& s) {
            return s.write (compressible.data(), compressible.size());
        }));
        // The position counts uncompressed bytes over all copies: 4 + 200000 + 3 + 30000000 =
        // 30200007, not the far smaller size of what was written out.
        EXPECT_EQ (deflater.getPosition(), 4 + 5 * 40000 + 3 + 300 * 100000);
        ASSERT_TRUE (deflater.write ("tail", 4));
        ASSERT_TRUE (deflater.finish());
    }
    // 30 MB of one byte cost one copy's compressed bytes 300 times.
    EXPECT_LT (out.getDataSize(), 5u * 40000u + 300u * 600u);

    juce::MemoryBlock expected ("head", 4);
    for (int i = 0; i < 5; ++i)
        expected.append (block.getData(), block.getSize());
    expected.append ("one", 3);
    for (int i = 0; i < 300; ++i)
        expected.append (compressible.data(), compressible.size());
    expected.append ("tail", 4);
    juce::MemoryInputStream in (out.getData(), out.getDataSize(), false);
    juce::MemoryBlock inflated;
    // The limit of 64 MiB has to lie above the 30200011 bytes of content, or the inflater would
    // refuse the stream for its size.
    const auto result = inflateZlibStream (in, inflated, 64 << 20);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_TRUE (inflated == expected);

    // A copy that fails to write fails the stream.
    juce::MemoryOutputStream failedOut;
    ZlibDeflateStream failing (failedOut, 9);
    EXPECT_FALSE (failing.writeRepeated (3, [] (juce::OutputStream&) { return false; }));
    EXPECT_TRUE (failing.failed());
    // The failure sticks: a later plain write is refused too, so a stream with a missing copy
    // cannot be carried on as if it were whole.
    EXPECT_FALSE (failing.write ("x", 1));
}

// Runs the PayloadBuffer overload through the outcomes already required of the MemoryBlock
// overload. The two must agree on what they accept, where they stop reading and what a failure
// leaves behind.
TEST (ZlibInflate, PayloadBufferTakesAndRefusesWhatTheBlockDoes)
{
    const auto data = randomBytes (100000, 7);
    juce::MemoryOutputStream out;
    {
        ZlibDeflateStream deflater (out, 6);
        deflater.write (data.getData(), data.getSize());
        ASSERT_TRUE (deflater.finish());
    }
    const auto compressedSize = out.getDataSize();
    out.write ("AFTER", 5);
    juce::MemoryBlock damaged (out.getData(), compressedSize);
    // Flips one bit in the four-byte checksum at the end; the deflate data before it is untouched.
    static_cast<uint8_t*> (damaged.getData())[compressedSize - 2] ^= 0x40;

    // The pointers borrow from the output stream and the damaged block, so neither may be written
    // to once the table is built.
    struct Case
    {
        const char* what;
        const void* bytes;
        size_t size;
        uint64_t limit;
        bool ok;
    };
    // The limit is inclusive: content of 100000 bytes passes with a limit of 100000 and fails with
    // 99999.
    const Case cases[] = {
        { "whole", out.getData(), out.getDataSize(), 1 << 20, true },
        { "exactly at the limit", out.getData(), out.getDataSize(), data.getSize(), true },
        { "one byte over the limit", out.getData(), out.getDataSize(), data.getSize() - 1, false },
        { "damaged checksum", damaged.getData(), damaged.getSize(), 1 << 20, false },
        { "cut short", out.getData(), compressedSize / 2, 1 << 20, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::MemoryInputStream in (c.bytes, c.size, false);
        PayloadBuffer buffer;
        EXPECT_EQ (inflateZlibStream (in, buffer, c.limit).wasOk(), c.ok);
        if (c.ok)
        {
            // ASSERT, because the comparison on the next line reads data.getSize() bytes and must
            // not run on a shorter buffer.
            ASSERT_EQ (buffer.getSize(), data.getSize());
            EXPECT_EQ (std::memcmp (buffer.getData(), data.getData(), data.getSize()), 0);
            EXPECT_EQ (in.getPosition(), static_cast<juce::int64> (compressedSize));
        }
        else
        {
            EXPECT_EQ (buffer.getSize(), 0u);
        }
    }
}

// Memory is given back in whole huge pages, and only behind the point the reader has reported.
// Resident bytes are measured after each report to see how much really went.
TEST (ZlibInflate, APayloadStreamGivesBackOnlyWholeHugePagesBehindTheReader)
{
    constexpr size_t kHuge = ReservedMemory::kHugePageBytes;
    PayloadBuffer buffer;
    // Room is prepared before at() is used to write, and setSize afterwards says how much of it
    // counts as content.
    ASSERT_TRUE (buffer.prepare (16 * kHuge));
    const size_t size = 5 * kHuge + 1000;
    std::memset (buffer.at (0), 0x5a, size);
    buffer.setSize (size);
    // Measured after the memset, since untouched pages take no memory. The later checks subtract
    // from this number.
    const size_t filled = buffer.residentBytes();
    ASSERT_GE (filled, size - ReservedMemory::kPageBytes);

    PayloadInputStream stream (buffer);
    const auto* base = static_cast<const uint8_t*> (buffer.getData());
    // Short of a whole huge page, past the end, and before the start: nothing.
    stream.readUpTo (base + kHuge - 1);
    stream.readUpTo (base + size + 1);
    stream.readUpTo (base - 1);
    EXPECT_EQ (buffer.residentBytes(), filled);

    // Two and a half huge pages read: two go back, the rest reads as written.
    stream.readUpTo (base + 2 * kHuge + kHuge / 2);
    EXPECT_EQ (buffer.residentBytes(), filled - 2 * kHuge);
    // The first byte kept is at 2 * kHuge, directly behind the two pages given back. A rounding
    // mistake by one page would show here as 0.
    for (size_t at : { 2 * kHuge, 3 * kHuge, size - 1 })
        EXPECT_EQ (base[at], 0x5a) << at;
    // The stream still reads the bytes it was made over.
    EXPECT_EQ (stream.getTotalLength(), static_cast<juce::int64> (size));

    // Read to the end: all but the last, part-filled huge page.
    stream.readUpTo (base + size);
    // Counted from the start: two pages went before and three go now. The last 1000 bytes lie in a
    // sixth page that is not full, so it stays.
    EXPECT_EQ (buffer.residentBytes(), filled - 5 * kHuge);
    // (Read last: a read maps the shared zero page, which counts as resident.)
    EXPECT_EQ (base[2 * kHuge - 1], 0) << "given back";
}

TEST (ZlibInflate, ADeferredRangeIsCheckedWithoutStayingAndReadsBackWholeAsTheReaderComesToIt)
{
    // 12 huge pages of varied bytes, of which [start, end) may be left out
    // while the whole is checked.
    constexpr size_t kHuge = ReservedMemory::kHugePageBytes;
    const size_t size = 12 * kHuge + 777;
    // The range starts and ends in the middle of huge pages. Page 0 and page 11 hold bytes on both
    // sides of a border, so only pages 1 to 10 can be left out whole.
    const size_t start = kHuge / 2, end = 11 * kHuge + 100;
    juce::MemoryBlock data (size);
    auto* bytes = static_cast<uint8_t*> (data.getData());
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t> ((i * 2654435761u) >> 13);
    juce::MemoryOutputStream out;
    {
        ZlibDeflateStream deflater (out, 1);
        ASSERT_TRUE (deflater.write (data.getData(), data.getSize()));
        ASSERT_TRUE (deflater.finish());
    }
    size_t askedWith = 0;
    // Called by the inflater with the first decoded bytes so that the range can be chosen from the
    // content. It fills in start and end and returns true to have that range left out.
    const PayloadBuffer::DeferredRange range = [&] (const uint8_t* head, size_t headBytes, size_t& s, size_t& e) {
        askedWith = headBytes;
        EXPECT_EQ (std::memcmp (head, bytes, headBytes), 0);
        s = start;
        e = end;
        return true;
    };

    juce::MemoryInputStream in (out.getData(), out.getDataSize(), false);
    PayloadBuffer buffer;
    ASSERT_TRUE (inflateZlibStream (in, buffer, 64 * kHuge, range).wasOk());
    // The callback must not be asked before enough of the head is decoded. A value still at 0
    // would mean it was never asked.
    EXPECT_GE (askedWith, PayloadBuffer::kDeferHeadBytes);
    ASSERT_EQ (buffer.getSize(), size);
    EXPECT_TRUE (buffer.hasDeferredBytes());
    // Only the pages that hold bytes outside the range stay.
    EXPECT_LE (buffer.residentBytes(), 3 * kHuge);
    // Bytes outside the range can be read straight away, without needUpTo. The range itself must
    // not be touched before the reader has asked for it.
    EXPECT_EQ (std::memcmp (buffer.getData(), bytes, start), 0);
    EXPECT_EQ (std::memcmp (static_cast<const uint8_t*> (buffer.getData()) + end, bytes + end, size - end), 0);

    // A reader asks for the range piece by piece and gives back behind it.
    PayloadInputStream stream (buffer);
    const auto* base = static_cast<const uint8_t*> (buffer.getData());
    size_t peak = 0;
    // Steps of a third of a huge page put the borders of the range and of the pages inside pieces,
    // not just between them.
    for (size_t at = 0; at < size; at = std::min (size, at + kHuge / 3))
    {
        const size_t next = std::min (size, at + kHuge / 3);
        // The order matters: needUpTo brings the bytes in before they are compared, and readUpTo
        // gives them back only afterwards. The other way round the comparison would read pages
        // already dropped.
        stream.needUpTo (base + next);
        ASSERT_EQ (std::memcmp (base + at, bytes + at, next - at), 0) << "at " << at;
        stream.readUpTo (base + next);
        peak = std::max (peak, buffer.residentBytes());
    }
    EXPECT_FALSE (buffer.hasDeferredBytes()) << "the refill ends with the range";
    // Thirteen pages are walked through, yet at most five may be resident after a step, so the
    // refill has to keep pace with the reader and not run far ahead.
    EXPECT_LE (peak, 5 * kHuge);

    // The checksum covers the bytes left out: damage inside them is refused.
    juce::MemoryBlock damaged (out.getData(), out.getDataSize());
    // Halfway through the compressed data, well behind the head, so the callback's own comparison
    // still holds for this second run.
    static_cast<uint8_t*> (damaged.getData())[damaged.getSize() / 2] ^= 0x10;
    juce::MemoryInputStream bad (damaged, false);
    PayloadBuffer refused;
    EXPECT_TRUE (inflateZlibStream (bad, refused, 64 * kHuge, range).failed());
    EXPECT_EQ (refused.getSize(), 0u);
    EXPECT_FALSE (refused.hasDeferredBytes());
}

// One preset goes through the whole table, so each row builds on the one before: after x, x and y,
// removing x once leaves "x,y".
TEST_F (PresetFileTest, AttributeRulesForSingleAndMultiValuedNames)
{
    owner.multiValued = { "Multi" };
    struct Step
    {
        const char* op;   // "set", "setQuiet", "remove"
        const char* name;
        const char* value;
        const char* expectValues;   // values of the name afterwards, joined by ','
        int notifies;               // owner notifications this step
        bool modified;              // mModified afterwards (cleared before each step)
    };
    const Step steps[] = {
        { "set", "Single", "a", "a", 1, true },
        { "set", "Single", "a", "a", 0, false },      // same value: nothing at all
        { "set", "Single", "b", "b", 1, true },
        { "setQuiet", "Single", "c", "c", 0, false }, // no notify: no modified either
        { "set", "Multi", "x", "x", 1, true },
        { "set", "Multi", "x", "x,x", 1, true },      // duplicates kept
        { "set", "Multi", "y", "x,x,y", 1, true },
        { "remove", "Multi", "z", "x,x,y", 0, false }, // a value it does not carry
        { "remove", "Multi", "x", "x,y", 1, true },    // the first such entry
        { "remove", "Multi", "", "", 1, true },        // every value
        { "remove", "Absent", "", "", 1, true },       // empty value always notifies
    };
    KorvanePreset preset (&owner, fileAt ("User/r.dat"), kTag);
    for (const auto& step : steps)
    {
        SCOPED_TRACE (juce::String (step.op) + " " + step.name + "=" + step.value);
        // Cleared for each row, so the flag afterwards tells what this step did and not what an
        // earlier one left.
        preset.setModified (false);
        const int before = owner.attributesChanged;
        // Made a juce::String so that the comparisons below look at the text; comparing two const
        // char pointers would compare addresses.
        const juce::String op = step.op;
        if (op == "remove")
            preset.removeAttribute (step.name, step.value);
        else
            preset.setAttribute (step.name, step.value, op == "set");
        juce::StringArray values;
        preset.getAttributeValues (step.name, values);
        EXPECT_EQ (values.joinIntoString (","), step.expectValues);
        EXPECT_EQ (owner.attributesChanged - before, step.notifies);
        EXPECT_EQ (preset.isModified(), step.modified);
    }
    EXPECT_EQ (preset.getAttribute ("Absent"), "");
}

// Finds the class by walking up from the file to a folder named User or Factory. A Demo folder
// directly below Factory makes it a demo, and the parent of the class folder becomes the root.
TEST_F (PresetFileTest, ClassComesFromTheNearestClassFolderWithinTenLevels)
{
    struct Case
    {
        const char* path;
        const char* factUser;
        const char* demo;
        const char* root;   // relative to the temp folder; "-" unchanged
    };
    const Case cases[] = {
        { "lib/User/a.dat", "User", "False", "lib" },
        { "lib/Factory/x/y/a.dat", "Factory", "False", "lib" },
        { "lib/Factory/Demo/k/a.dat", "Factory", "True", "lib" },
        { "lib/User/1/2/3/4/5/6/7/8/9/a.dat", "User", "False", "lib" },        // the 10th folder up
        { "lib/User/1/2/3/4/5/6/7/8/9/10/a.dat", "Keep", "Keep", "-" },        // the 11th: too far
        { "lib/other/a.dat", "Keep", "Keep", "-" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        // No file is written for these cases: the path alone decides the class.
        KorvanePreset preset (&owner, fileAt (c.path), kTag);
        // "Keep" is a value the upgrade does not write, so finding it afterwards proves that the
        // attribute was left alone.
        preset.setAttribute (KorvanePreset::kFactUser, "Keep", false);
        preset.setAttribute (KorvanePreset::kDemo, "Keep", false);
        preset.upgradeClassAttributes();
        EXPECT_EQ (preset.getAttribute (KorvanePreset::kFactUser), c.factUser);
        EXPECT_EQ (preset.getAttribute (KorvanePreset::kDemo), c.demo);
        EXPECT_EQ (preset.getRootFolder(), juce::String (c.root) == "-" ? juce::File() : fileAt (c.root));
    }

    // A version-0 header below Factory/Demo is classed from its folders on read.
    const auto file = writeFileAt (fileAt ("lib/Factory/Demo/d/a.dat"),
                                   containerBytes ("<QMXProject><PresetId ids=\"d\" version=\"0\"/>"
                                                   "<PresetAttributes Fact_User=\"User\"/></QMXProject>",
                                                   0, {}));
    KorvanePreset old (&owner, file, kTag);
    ASSERT_TRUE (old.readFile (nullptr, nullptr).wasOk());
    // The header claims User while the folders say Factory. For a version-0 header the folders
    // win, and the demo flag, missing from the header, is filled in as well.
    EXPECT_EQ (old.getAttribute (KorvanePreset::kFactUser), "Factory");
    EXPECT_EQ (old.getAttribute (KorvanePreset::kDemo), "True");
    EXPECT_EQ (old.getRootFolder(), fileAt ("lib"));
}

// Each operation swaps the class folder in the path and keeps the rest: "a/b.dat" below User ends
// up as "a/b.dat" below Factory/Demo. File, attributes and modified flag have to change together.
TEST_F (PresetFileTest, ClassChangesMoveTheFileKeepingItsPathBelowTheClassFolder)
{
    struct Case
    {
        const char* fromPath;
        const char* factUser;
        const char* demo;
        int op;   // 0 demo, 1 factory, 2 user
        const char* toPath;
        const char* newFactUser;
        const char* newDemo;
    };
    const Case cases[] = {
        { "User/a/b.dat", "User", "False", 0, "Factory/Demo/a/b.dat", "Factory", "True" },
        { "Factory/a/b.dat", "Factory", "False", 0, "Factory/Demo/a/b.dat", "Factory", "True" },
        { "User/a/b.dat", "User", "False", 1, "Factory/a/b.dat", "Factory", "False" },
        { "Factory/Demo/a/b.dat", "Factory", "True", 1, "Factory/a/b.dat", "Factory", "False" },
        { "Factory/Demo/a/b.dat", "Factory", "True", 2, "User/a/b.dat", "User", "False" },
        { "Factory/a/b.dat", "Factory", "False", 2, "User/a/b.dat", "User", "False" },
        // Already there: nothing moves.
        { "User/a/b.dat", "User", "False", 2, "User/a/b.dat", "User", "False" },
        { "Factory/Demo/a/b.dat", "Factory", "True", 0, "Factory/Demo/a/b.dat", "Factory", "True" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.fromPath) + " op " + juce::String (c.op));
        const auto lib = fileAt ("lib");
        // Cases share the lib folder, and a file left by the previous one could already stand at
        // this one's target.
        lib.deleteRecursively();
        KorvanePreset preset = makeSaved ("lib/" + juce::String (c.fromPath), bytesOf ("p"));
        // Takes the class and the root from the folders first; the saved preset has no class
        // attributes of its own yet.
        preset.upgradeClassAttributes();
        ASSERT_EQ (preset.getAttribute (KorvanePreset::kFactUser), c.factUser);
        // Setting up may have marked the preset as modified. From here on the flag shows only what
        // the move does.
        preset.setModified (false);
        const bool ok = c.op == 0 ? preset.makeDemoPreset() : c.op == 1 ? preset.makeFactoryPreset() : preset.makeUserPreset();
        EXPECT_TRUE (ok);
        EXPECT_EQ (preset.getFile(), lib.getChildFile (c.toPath));
        EXPECT_TRUE (lib.getChildFile (c.toPath).existsAsFile());
        EXPECT_EQ (preset.getAttribute (KorvanePreset::kFactUser), c.newFactUser);
        EXPECT_EQ (preset.getAttribute (KorvanePreset::kDemo), c.newDemo);
        // A preset that already has the class reports success but stays unmodified, so asking
        // twice does not create unsaved changes.
        EXPECT_EQ (preset.isModified(), juce::String (c.fromPath) != c.toPath);
        if (juce::String (c.fromPath) != c.toPath)
        {
            EXPECT_FALSE (lib.getChildFile (c.fromPath).exists());
        }
    }
}

TEST_F (PresetFileTest, FailedClassMoveKeepsThePathAndTheClass)
{
    KorvanePreset preset = makeSaved ("lib/User/a/b.dat", bytesOf ("p"));
    preset.upgradeClassAttributes();
    // A file where the Demo folder must go: the move cannot happen.
    writeFileAt (fileAt ("lib/Factory/Demo"), bytesOf ("in the way"));
    // The attributes may change only once the file has moved. Otherwise the preset would call
    // itself a demo while its file still lies below User.
    EXPECT_FALSE (preset.makeDemoPreset());
    EXPECT_EQ (preset.getFile(), fileAt ("lib/User/a/b.dat"));
    EXPECT_TRUE (preset.getFile().existsAsFile());
    EXPECT_EQ (preset.getAttribute (KorvanePreset::kFactUser), "User");
    EXPECT_EQ (preset.getAttribute (KorvanePreset::kDemo), "False");
}

TEST_F (PresetFileTest, CopyCarriesANewHeaderAndTheSourcesPayload)
{
    KorvanePreset source = makeSaved ("lib/Factory/a.dat", randomBytes (3000, 4));
    source.upgradeClassAttributes();
    // Preparing the source may have notified the owner, and only the notifications of the copy are
    // to be counted.
    owner.attributesChanged = 0;
    // No chunk writer is passed, so the payload has to come from the source's file. Only the
    // header is made anew, with its own id, name and class.
    auto copy = source.createCopy (fileAt ("lib/User"), "Copy");
    EXPECT_NE (copy->getId(), source.getId());
    EXPECT_TRUE (copy->getId().startsWith ("U_"));
    // The file is named after the new id and not after the display name.
    EXPECT_EQ (copy->getFile(), fileAt ("lib/User").getChildFile (copy->getId() + ".dat"));
    EXPECT_TRUE (copy->isModified());
    EXPECT_TRUE (copy->isUserPreset());
    // One notification, for the class going from Factory to User.
    EXPECT_EQ (owner.attributesChanged, 1);   // "Demo" was "False" already

    KorvanePreset back (&owner, copy->getFile(), kTag);
    FakeChunks reader;
    ASSERT_TRUE (back.readFile (&reader, nullptr).wasOk());
    EXPECT_EQ (back.getName(), "Copy");
    EXPECT_EQ (back.getId(), copy->getId());
    EXPECT_EQ (back.getAttribute (KorvanePreset::kFactUser), "User");
    EXPECT_EQ (reader.read, chunks.toWrite);
}

TEST_F (PresetFileTest, DisplayNameMarksUnsavedChangesAndStreamCopyOfAMissingFileIsEmpty)
{
    KorvanePreset preset (&owner, fileAt ("User/m.dat"), kTag);
    preset.setIds ("m");
    preset.setName ("Beat");
    EXPECT_EQ (preset.getDisplayName(), "Beat*");
    // The second argument asks for the owner to be told about the save, which the saved counter
    // below confirms.
    ASSERT_TRUE (preset.saveToFile (nullptr, true).wasOk());
    EXPECT_EQ (preset.getDisplayName(), "Beat");
    EXPECT_EQ (owner.saved, 1);

    KorvanePreset missing (&owner, fileAt ("User/none.dat"), kTag);
    missing.setIds ("none");
    juce::MemoryOutputStream out;
    // A missing file is no error here: the stream gets the id, a zero and no further bytes, so a
    // reader of several presets in a row stays in step.
    ASSERT_TRUE (missing.writeFileToStream (out));
    juce::MemoryInputStream in (out.getData(), out.getDataSize(), false);
    EXPECT_EQ (in.readString(), "none");
    EXPECT_EQ (in.readInt(), 0);
    EXPECT_TRUE (in.isExhausted());
}

TEST_F (PresetFileTest, DamagedFilesAreRefusedAndChangeNothing)
{
    KorvanePreset good = makeSaved ("User/g.dat", randomBytes (600, 8));
    juce::MemoryBlock whole;
    good.getFile().loadFileAsData (whole);

    // Gives the preset an id and an attribute first and then reads the bad bytes over it. The
    // chunk reader must not be called at all, because it could not undo a payload it had already
    // taken.
    auto expectRefused = [this] (const juce::MemoryBlock& bytes)
    {
        const auto file = writeFileAt (fileAt ("User/bad.dat"), bytes);
        KorvanePreset preset (&owner, file, kTag);
        preset.setIds ("before");
        preset.setAttribute ("Kept", "yes", false);
        FakeChunks reader;
        EXPECT_TRUE (preset.readFile (&reader, nullptr).failed());
        EXPECT_EQ (reader.reads, 0);
        EXPECT_EQ (preset.getId(), "before");
        EXPECT_EQ (preset.getAttribute ("Kept"), "yes");
    };

    // Tries each shorter length from 0 to one byte below the whole, so the cut falls once into
    // every field. The payload is only 600 bytes because each length writes a file of its own.
    for (size_t cut = 0; cut < whole.getSize(); ++cut)
    {
        SCOPED_TRACE ("cut at " + juce::String ((int) cut));
        expectRefused (juce::MemoryBlock (whole.getData(), cut));
    }

    juce::MemoryBlock wrongMagic (whole);
    static_cast<char*> (wrongMagic.getData())[1] = 'Y';
    expectRefused (wrongMagic);

    // Negative, empty, past the end and largest possible. The whole file size is already too much,
    // since 8 bytes stand before the text, and adding an offset to the largest value would
    // overflow an int.
    for (const int32_t count : { -1, 0, static_cast<int32_t> (whole.getSize()), std::numeric_limits<int32_t>::max() })
    {
        SCOPED_TRACE ("count " + juce::String (count));
        juce::MemoryBlock lying (whole);
        // The file stores the count in little-endian order, so the bytes are swapped on a
        // big-endian machine before they are copied in.
        const auto le = juce::ByteOrder::swapIfBigEndian (static_cast<uint32_t> (count));
        memcpy (static_cast<char*> (lying.getData()) + 4, &le, 4);
        expectRefused (lying);
    }

    // A header whose text ends inside a UTF-8 sequence: the text walks would
    // run past its end (the address sanitizer build sees it).
    {
        juce::MemoryBlock cutText (whole);
        auto* bytes = static_cast<uint8_t*> (cutText.getData());
        const auto count = static_cast<int32_t> (juce::ByteOrder::littleEndianInt (bytes + 4));
        // The last text byte before the closing zero. 0xf0 opens a four-byte UTF-8 sequence, so a
        // decoder that trusts it steps over the zero and beyond the text.
        bytes[8 + count - 2] = 0xf0;
        expectRefused (cutText);
    }

    // A small file that inflates past the limit.
    KorvanePreset::setMaxPayloadBytes (1 << 20);
    // 4 MiB of zeros against a limit of 1 MiB. Saving still works with the limit in place, so it
    // holds for reading only.
    juce::MemoryBlock zeros (4 << 20, true);
    KorvanePreset bomb = makeSaved ("User/bomb.dat", zeros);
    juce::MemoryBlock bombBytes;
    bomb.getFile().loadFileAsData (bombBytes);
    EXPECT_LT (bombBytes.getSize(), 10000u);
    expectRefused (bombBytes);
    // The limit is static and would otherwise stay low for the tests that run later in the same
    // process.
    KorvanePreset::setMaxPayloadBytes (KorvanePreset::kDefaultMaxPayloadBytes);
}

TEST_F (PresetFileTest, FailedSaveKeepsThePreviousFileAndReportsTheFailure)
{
    KorvanePreset preset = makeSaved ("User/keep.dat", bytesOf ("the first version"));
    juce::MemoryBlock before;
    preset.getFile().loadFileAsData (before);
    preset.setName ("Changed");

    // The process may not write files past 64 KiB: the incompressible
    // payload cannot be written.
    rlimit old {};
    ASSERT_EQ (getrlimit (RLIMIT_FSIZE, &old), 0);
    // Going past the limit raises SIGXFSZ, which by default ends the process. When it is ignored,
    // the write fails with an error that saveToFile can report.
    const auto oldHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again without special rights.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &small), 0);
    chunks.toWrite = randomBytes (1 << 20, 2);
    const auto result = preset.saveToFile (&chunks, true);
    // Put back before the checks, because the limit holds for any file the process writes, not
    // just for the preset.
    setrlimit (RLIMIT_FSIZE, &old);
    std::signal (SIGXFSZ, oldHandler);

    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (preset.isModified());
    EXPECT_EQ (owner.saved, 0);
    juce::MemoryBlock after;
    preset.getFile().loadFileAsData (after);
    EXPECT_EQ (after, before);
    // Just the old file is there: a failed save must not leave a partly written one beside it.
    EXPECT_EQ (preset.getFolder().getNumberOfChildFiles (juce::File::findFiles, "*"), 1);
}

TEST_F (PresetFileTest, RewriteHeaderLeavesAFileThatIsNoPresetUnchanged)
{
    const auto file = writeFileAt (fileAt ("User/text.dat"), bytesOf ("just some text, no container"));
    KorvanePreset preset (&owner, file, kTag);
    // Without the container tags there is no payload to carry over, so the rewrite has to fail
    // before it touches the file.
    EXPECT_TRUE (preset.rewriteHeader().failed());
    EXPECT_EQ (file.loadFileAsString(), "just some text, no container");
}
