/*
 * Exercises the pattern memory, four banks of sixteen patterns with 16 tracks of 64 steps each,
 * followed by a song chain. The fixture keeps two readers over their own storage: tests write
 * through one, look at its raw bytes with the helpers at the top, and often compare it with the
 * other. Sections of older payload versions are assembled by hand and read back through the
 * versioned readers. Steps take up storage once their pattern is built, so later tests follow
 * building, emptying and giving back pages, then the compact form, copies and staging.
 */
#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "data/pattern/QMXPatternStaging.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
using Reader = QMXPatternRecallInfoReader;

// A step is a 12-byte head, made of four single bytes and a 64-bit lane mask, followed by 36 lanes
// of four floats: 12 + 36 * 16 = 588.
constexpr size_t kStepBytes = 588;
// Five header bytes and 16 * 64 steps: 5 + 1024 * 588 = 602117. These sizes are typed in as
// numbers and not taken from the reader, so a change of its layout fails the tests.
constexpr size_t kPatternBytes = 602117;
// Sixteen patterns, with no padding between them.
constexpr size_t kBankBytes = 9633872;
// The chain follows the four banks: 4 * 9633872 = 38535488.
constexpr size_t kChainOffset = 38535488;

// The 5 skips the pattern header and 37632 is one track, 64 * 588. Step 1 of track 0 in the very
// first pattern is thus at 5 + 588 = 593. Note the argument order, track before step, which the
// reader's setters for trig, accent, position and repeat turn round.
size_t stepOffset (int bank, int pattern, int track, int step)
{
    return kBankBytes * static_cast<size_t> (bank) + kPatternBytes * static_cast<size_t> (pattern) + 5
         + 37632 * static_cast<size_t> (track) + kStepBytes * static_cast<size_t> (step);
}

size_t headerOffset (int bank, int pattern)
{
    return kBankBytes * static_cast<size_t> (bank) + kPatternBytes * static_cast<size_t> (pattern);
}

/** The empty step, written out by hand from the stored layout. */
std::vector<uint8_t> emptyStepBytes()
{
    std::vector<uint8_t> step (kStepBytes, 0);
    // Position rests at 0x80, not at 0, and lanes rest at -2.0, since 0 is a real value for both.
    // An empty step is therefore not a block of zero bytes. The mask in bytes 4 to 11 does stay
    // zero.
    step[2] = 0x80;
    const float none = -2.0f;
    for (size_t i = 12; i < kStepBytes; i += 4)
        std::memcpy (&step[i], &none, 4);
    return step;
}

/** The storage under each reader a test looks into byte by byte: headers
    and the song chain always hold their bytes there, steps only once their
    pattern is built. */
std::vector<std::pair<const Reader*, uint8_t*>> gImages;

// Looks the reader up by address, so it works for the fixture's two readers and not for a copy or
// a local one. A missing reader is reported with ADD_FAILURE because the fatal assertions cannot
// be used in a function that returns a value.
uint8_t* imageOf (const Reader& r)
{
    for (const auto& [reader, image] : gImages)
        if (reader == &r)
            return image;
    ADD_FAILURE() << "a reader without storage of the test";
    return nullptr;
}

const uint8_t* headerOf (const Reader& r, int bank, int pattern)
{
    return imageOf (r) + headerOffset (bank, pattern);
}

uint8_t* chainOf (const Reader& r)
{
    return imageOf (r) + kChainOffset;
}

/** The step's stored bytes as a reader sees them. */
const uint8_t* stepOf (const Reader& r, int bank, int pattern, int track, int step)
{
    // A built record is addressed from its own start, which is why the offset is taken with bank
    // and pattern 0. An unbuilt pattern has no record, and its steps read as the shared empty
    // step.
    const uint8_t* record = r.builtRecord (bank, pattern);
    return record == nullptr ? Reader::emptyStep() : record + stepOffset (0, 0, track, step);
}

/** The step's bytes to write by hand, its pattern built first. */
uint8_t* stepForWrite (Reader& r, int bank, int pattern, int track, int step)
{
    // Without this call builtRecord gives null for an unbuilt pattern, and the offset would be
    // added to a null pointer.
    r.buildPattern (bank, pattern);
    return r.builtRecord (bank, pattern) + stepOffset (0, 0, track, step);
}

// Lane values start at byte 12, 16 bytes per lane and 4 per sub-step, so lane 35, sub-step 3 is at
// byte 584, the last float of the step. The value is copied out with memcpy because the 5-byte
// pattern header leaves the floats unaligned.
float laneAt (const Reader& r, int bank, int pattern, int track, int step, int lane, int sub)
{
    float v;
    std::memcpy (&v, stepOf (r, bank, pattern, track, step) + 12 + 16 * lane + 4 * sub, 4);
    return v;
}

// Goes round the reader's setters, so a test can store values that are out of range, or values
// whose mask bit is missing.
void putLane (Reader& r, int bank, int pattern, int track, int step, int lane, int sub, float v)
{
    std::memcpy (stepForWrite (r, bank, pattern, track, step) + 12 + 16 * lane + 4 * sub, &v, 4);
}

/** Every record reads the same in both. */
bool sameImage (const Reader& a, const Reader& b)
{
    // The records are the patterns, numbered bank * 16 + pattern, and the chain. The comparison
    // goes through the reader, so a built pattern with empty steps equals one that is not built,
    // which a comparison of raw storage would not show.
    for (int record = 0; record < Reader::kRecords; ++record)
        if (! a.recordEquals (b, record))
            return false;
    return true;
}

std::vector<uint8_t> serialised (const Reader& r)
{
    std::vector<uint8_t> out (static_cast<size_t> (Reader::kSerialisedBytes));
    int position = 0;
    // The buffer has exactly the serialised size, so a writer that needs a byte more has to
    // refuse.
    EXPECT_TRUE (r.writePatternMemory (out.data(), Reader::kSerialisedBytes, position));
    return out;
}

/** Two memories shared by the tests of one process: a 38 MB image is built
    once, and each test starts from the empty memory. */
class PatternMemoryTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // The storage has to exist before the readers, which are constructed over it and work
        // directly in that memory.
        sMemoryImage = std::make_unique<ReservedMemory> (Reader::kMemoryBytes);
        sOtherImage = std::make_unique<ReservedMemory> (Reader::kMemoryBytes);
        sMemory = std::make_unique<Reader> (sMemoryImage->data());
        sOther = std::make_unique<Reader> (sOtherImage->data());
        gImages = { { sMemory.get(), sMemoryImage->data() }, { sOther.get(), sOtherImage->data() } };
    }

    static void TearDownTestSuite()
    {
        // Taken down in reverse: first the raw pointers in the lookup list, then the readers, and
        // last the storage they point into.
        gImages.clear();
        sMemory.reset();
        sOther.reset();
        sMemoryImage.reset();
        sOtherImage.reset();
    }

    void SetUp() override
    {
        // The images are shared, so this is what keeps one test's edits out of the next. It also
        // marks all patterns as modified, and tests that count flags clear them first.
        sMemory->initPatternMemory();
        sOther->initPatternMemory();
    }

    Reader& memory() { return *sMemory; }
    Reader& other() { return *sOther; }

    /** Clears every modified flag, so a test sees which ones an operation sets. */
    void clearAllModifiedFlags (Reader& r)
    {
        for (int b = 0; b < 4; ++b)
            for (int p = 0; p < 16; ++p)
                r.clearPatternModifiedFlag (b, p);
    }

    // Goes through the 64 patterns and gives 64 for a fresh memory. Comparing the count with 1
    // proves that an operation marked its own pattern and no other.
    int modifiedCount (const Reader& r)
    {
        int count = 0;
        for (int b = 0; b < 4; ++b)
            for (int p = 0; p < 16; ++p)
                count += r.isPatternModified (b, p) ? 1 : 0;
        return count;
    }

    static std::unique_ptr<ReservedMemory> sMemoryImage;
    static std::unique_ptr<ReservedMemory> sOtherImage;
    static std::unique_ptr<Reader> sMemory;
    static std::unique_ptr<Reader> sOther;
};

std::unique_ptr<ReservedMemory> PatternMemoryTest::sMemoryImage;
std::unique_ptr<ReservedMemory> PatternMemoryTest::sOtherImage;
std::unique_ptr<Reader> PatternMemoryTest::sMemory;
std::unique_ptr<Reader> PatternMemoryTest::sOther;

//==============================================================================
// Hand-built serialised sections of the older payload versions.
struct OldStep
{
    // The position starts at 0x80 so that an untouched step is an empty one, as it is in the
    // current layout.
    uint8_t velocity = 0, accent = 0, position = 0x80, repeat = 0;
    // The older forms have a 32-bit mask, which makes the step head 8 bytes instead of 12.
    uint32_t mask = 0;
    float lanes[48];   // lanes 0..11, four sub-steps each
    // Zero would count as a lane value, so unset lanes have to hold -2.0.
    OldStep() { std::fill (std::begin (lanes), std::end (lanes), -2.0f); }
};

// Describes a section through two optional callbacks, which receive the running pattern number 0
// to 63, that is bank * 16 + pattern. The chain is all zeros unless a test fills it, and that
// would mean 64 times pattern 0 with length 0.
struct OldSection
{
    int version = 6;
    std::function<void (int patternNumber, uint8_t header[4])> header;
    std::function<void (int patternNumber, int track, int step, OldStep&)> step;
    uint8_t chain[65] {};
};

std::vector<uint8_t> buildOldSection (const OldSection& section)
{
    const int v = section.version;
    // The two bytes of the time signature are stored from version 5 on. Before that a header is
    // just resolution and length.
    const int headerBytes = v >= 5 ? 4 : 2;
    // Version 3 stores nine lanes of four sub-steps and versions 4 to 6 store twelve. Steps are
    // therefore 8 + 144 = 152 or 8 + 192 = 200 bytes long.
    const int laneFloats = v >= 4 ? 48 : 36;
    std::vector<uint8_t> out;
    for (int p = 0; p < 64; ++p)
    {
        // Four bytes, while the header in memory has five: the modified flag is not part of the
        // stored form.
        uint8_t header[4] = { 5, 16, 4, 4 };
        if (section.header)
            section.header (p, header);
        out.insert (out.end(), header, header + headerBytes);
        for (int t = 0; t < 16; ++t)
            for (int s = 0; s < 64; ++s)
            {
                OldStep st;
                if (section.step)
                    section.step (p, t, s, st);
                out.push_back (st.velocity);
                out.push_back (st.accent);
                out.push_back (st.position);
                out.push_back (st.repeat);
                // Writes the mask lowest byte first, whatever the byte order of the host.
                for (int i = 0; i < 4; ++i)
                    out.push_back (static_cast<uint8_t> (st.mask >> (8 * i)));
                // The floats are copied as they lie in memory. For version 3 the copy stops after
                // 36 of the 48, so values set in lanes 9 to 11 do not reach the section.
                const auto* f = reinterpret_cast<const uint8_t*> (st.lanes);
                out.insert (out.end(), f, f + 4 * laneFloats);
            }
    }
    out.insert (out.end(), section.chain, section.chain + 65);
    return out;
}

void defaultChain (uint8_t chain[65])
{
    // Entry i plays pattern i. The last byte is the chain length.
    for (int i = 0; i < 64; ++i)
        chain[i] = static_cast<uint8_t> (i);
    chain[64] = 64;
}
} // namespace

//==============================================================================
TEST_F (PatternMemoryTest, FreshMemoryHasDefaultHeadersEmptyStepsAndTheDefaultChain)
{
    // Four banks and the 65 chain bytes: 38535488 + 65.
    static_assert (Reader::kMemoryBytes == 38535553);
    const Reader& r = memory();
    const auto empty = emptyStepBytes();

    for (int b = 0; b < 4; ++b)
        for (int p = 0; p < 16; ++p)
        {
            // Read from the raw bytes and not through the getters, which bring damaged values into
            // range and could hide a wrong default.
            const uint8_t* h = headerOf (r, b, p);
            ASSERT_EQ (h[0], 5);
            ASSERT_EQ (h[1], 16);
            ASSERT_EQ (h[2], 4);
            ASSERT_EQ (h[3], 4);
            ASSERT_EQ (h[4], 1) << "a fresh pattern counts as modified";
            for (int t = 0; t < 16; ++t)
                for (int s = 0; s < 64; ++s)
                    ASSERT_EQ (std::memcmp (stepOf (r, b, p, t, s), empty.data(), kStepBytes), 0)
                        << b << " " << p << " " << t << " " << s;
        }

    for (int i = 0; i < 64; ++i)
        EXPECT_EQ (chainOf (r)[i], i);
    EXPECT_EQ (chainOf (r)[64], 64);
    EXPECT_EQ (r.getChainLength(), 64);
    EXPECT_TRUE (r.isPatternMemoryEmpty());

    // A memory over its owner's storage reads the same whatever the storage held.
    ReservedMemory storage (Reader::kMemoryBytes);
    // Any byte that the constructor fails to write, or any step it wrongly takes as built, would
    // read as 0x5a instead of the default.
    std::memset (storage.data(), 0x5a, Reader::kMemoryBytes);
    const Reader external (storage.data());
    EXPECT_TRUE (sameImage (external, r));
    // So does an owned one.
    EXPECT_TRUE (sameImage (Reader(), r));
}

TEST_F (PatternMemoryTest, OnlyVelocityAndAccentCountAsContent)
{
    // The flag empty says what the pattern should report after the write: true for data that is
    // not content.
    struct Case
    {
        const char* what;
        std::function<void (Reader&)> write;
        bool empty;
    };
    // The writes land on the first and the last track and step as well as in between, so a scan
    // that stops early misses one. The motion cases do store data; they just do not make a pattern
    // count as filled.
    const Case cases[] = {
        { "accent only", [] (Reader& r) { r.setStepAccent (2, 9, 63, 15, 1); }, false },
        { "velocity only", [] (Reader& r) { r.setStepTrig (2, 9, 0, 0, 100); }, false },
        { "recorded trig", [] (Reader& r) { r.recordStepTrig (2, 9, 5, 3, 90, 0x10); }, false },
        { "lanes only", [] (Reader& r) { r.setCutoffAutomation (2, 9, 4, 7, 0, 0.5f); r.updateStepLaneMask (2, 9, 4, 7, 1, 0.5f); }, true },
        { "repeat only", [] (Reader& r) { r.setStepRepeat (2, 9, 7, 4, 3); }, true },
        { "position only", [] (Reader& r) { r.setStepPosition (2, 9, 7, 4, 0x10); }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case starts from an empty memory, as the check of the whole memory would otherwise
        // still see the content of an earlier case.
        memory().initPatternMemory();
        c.write (memory());
        EXPECT_EQ (memory().isPatternEmpty (2, 9), c.empty);
        EXPECT_EQ (memory().isPatternMemoryEmpty(), c.empty);
        EXPECT_TRUE (memory().isPatternEmpty (2, 8));
    }
}

TEST_F (PatternMemoryTest, LaneMaskFollowsWriteSequences)
{
    struct Write
    {
        int lane, sub;
        float value;
        // Kept apart from the lane so that a case can hand over several bits, none, or bits that
        // no lane has.
        uint64_t bits;  // the bits the caller hands to updateStepLaneMask
    };
    struct Case
    {
        const char* what;
        std::vector<Write> writes;
        uint64_t mask;
    };
    // Bits from 32 up need a 64-bit one to shift. Shifting a plain int by 35 would be undefined.
    const uint64_t b0 = 1, b3 = 1u << 3, b30 = uint64_t (1) << 30, b35 = uint64_t (1) << 35;
    // In the case where the lowest given lane decides, lane 35 has just been cleared, but the
    // given bits are 30 and 35 and lane 30 still holds 0.5, so both bits stay. The next case swaps
    // the roles: lane 30 is cleared, and both bits go although lane 35 still holds a value. A
    // caller that wants exact bits therefore passes one at a time.
    const Case cases[] = {
        { "a value sets its bit", { { 0, 0, 0.5f, b0 } }, b0 },
        { "a zero is a value", { { 3, 2, 0.0f, b3 } }, b3 },
        { "clearing one of two values keeps the bit", { { 3, 0, 0.2f, b3 }, { 3, 1, 0.3f, b3 }, { 3, 0, -2.0f, b3 } }, b3 },
        { "clearing the last value clears the bit", { { 3, 0, 0.2f, b3 }, { 3, 1, 0.3f, b3 }, { 3, 0, -2.0f, b3 }, { 3, 1, -2.0f, b3 } }, 0 },
        { "other lanes stay", { { 0, 0, 0.1f, b0 }, { 30, 3, 0.9f, b30 }, { 30, 3, -2.0f, b30 } }, b0 },
        { "the lowest given lane decides for all given bits",
          { { 30, 0, 0.5f, b30 }, { 35, 0, 0.5f, b35 }, { 35, 0, -2.0f, b30 | b35 } }, b30 | b35 },
        { "an empty lowest lane clears every given bit",
          { { 35, 0, 0.5f, b35 }, { 30, 0, 0.5f, b30 }, { 30, 0, -2.0f, b30 | b35 } }, 0 },
        { "no given bit: lane 0 decides, nothing to clear", { { 3, 0, 0.4f, b3 }, { 0, 0, -2.0f, 0 } }, b3 },
        { "bits above 35 are never set", { { 35, 0, 0.5f, ~uint64_t (0) } }, (uint64_t (1) << 36) - 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        memory().clearStep (1, 2, 3, 4);
        for (const auto& w : c.writes)
        {
            // The value goes in before the mask is updated. When a sub-step is cleared, the update
            // looks at what the lane still holds, so the other order would judge the old content.
            memory().setLaneValue (1, 2, 3, 4, w.lane, w.sub, w.value);
            memory().updateStepLaneMask (1, 2, 3, 4, w.bits, w.value);
        }
        EXPECT_EQ (memory().getStepLaneMask (1, 2, 3, 4), c.mask);
    }
}

TEST_F (PatternMemoryTest, NamedLaneAccessorsAddressTheirLanes)
{
    Reader& r = memory();
    // Every call uses its own value, so two accessors that share a lane would show up in the
    // checks below.
    r.setCutoffAutomation (0, 1, 2, 3, 0, 0.10f);
    r.setResonanceAutomation (0, 1, 2, 3, 1, 0.11f);
    r.setVolumeAutomation (0, 1, 2, 3, 2, 0.12f);
    r.setPanAutomation (0, 1, 2, 3, 3, 0.13f);
    r.setAux1SendAutomation (0, 1, 2, 3, 0, 0.14f);
    r.setAux2SendAutomation (0, 1, 2, 3, 1, 0.15f);
    // Parameter index 5 is lane 6 + 5 = 11, the last one before the insert effects.
    r.setParamAutomationValue (5, 0, 1, 2, 3, 2, 0.16f);
    // Each effect has twelve lanes starting at lane 12, so effect 1 with parameter 6 is 12 + 12 +
    // 6 = 30.
    r.setFxAutomationValue (0, 1, 2, 1, 6, 3, 3, 0.17f);

    // The bytes are checked before the getters, because a setter and getter that agree on the same
    // wrong lane would still pass a round trip.
    EXPECT_EQ (laneAt (r, 0, 1, 2, 3, 0, 0), 0.10f);
    EXPECT_EQ (laneAt (r, 0, 1, 2, 3, 1, 1), 0.11f);
    EXPECT_EQ (laneAt (r, 0, 1, 2, 3, 2, 2), 0.12f);
    EXPECT_EQ (laneAt (r, 0, 1, 2, 3, 3, 3), 0.13f);
    EXPECT_EQ (laneAt (r, 0, 1, 2, 3, 4, 0), 0.14f);
    EXPECT_EQ (laneAt (r, 0, 1, 2, 3, 5, 1), 0.15f);
    EXPECT_EQ (laneAt (r, 0, 1, 2, 3, 11, 2), 0.16f);
    EXPECT_EQ (laneAt (r, 0, 1, 2, 3, 30, 3), 0.17f);

    EXPECT_EQ (r.getCutoffAutomation (0, 1, 2, 3, 0), 0.10f);
    EXPECT_EQ (r.getResonanceAutomation (0, 1, 2, 3, 1), 0.11f);
    EXPECT_EQ (r.getVolumeAutomation (0, 1, 2, 3, 2), 0.12f);
    EXPECT_EQ (r.getPanAutomation (0, 1, 2, 3, 3), 0.13f);
    EXPECT_EQ (r.getAux1SendAutomation (0, 1, 2, 3, 0), 0.14f);
    EXPECT_EQ (r.getAux2SendAutomation (0, 1, 2, 3, 1), 0.15f);
    EXPECT_EQ (r.getParamAutomationValue (5, 0, 1, 2, 3, 2), 0.16f);
    EXPECT_EQ (r.getFxAutomationValue (0, 1, 2, 1, 6, 3, 3), 0.17f);
    EXPECT_EQ (r.getFxAutomationValue (0, 1, 2, 0, 6, 3, 3), -2.0f);
    EXPECT_EQ (r.getStepLaneMask (0, 1, 2, 3), 0u) << "lane writers leave the mask to the caller";

    // The step fields take (step, track).
    r.setStepTrig (0, 1, 10, 2, 99);
    r.setStepAccent (0, 1, 10, 2, 1);
    r.setStepPosition (0, 1, 10, 2, 0x20);
    r.setStepRepeat (0, 1, 10, 2, 4);
    // The setters above took step 10 before track 2, while this helper takes track 2 before step
    // 10. Both must meet at the same bytes.
    const uint8_t* s = stepOf (r, 0, 1, 2, 10);
    EXPECT_EQ (s[0], 99);
    EXPECT_EQ (s[1], 1);
    EXPECT_EQ (s[2], 0x20);
    EXPECT_EQ (s[3], 4);
    EXPECT_EQ (r.getStepTrig (0, 1, 10, 2), 99);
    EXPECT_EQ (r.getStepAccent (0, 1, 10, 2), 1);
    EXPECT_EQ (r.getStepPosition (0, 1, 10, 2), 0x20);
    EXPECT_EQ (r.getStepRepeat (0, 1, 10, 2), 4);

    // Toggling returns the new state. The first call removes the stored 99 and the second writes
    // the velocity it was given, so the result is 64 and the old value does not come back.
    EXPECT_FALSE (r.toggleStepTrig (0, 1, 10, 2, 64));
    EXPECT_TRUE (r.toggleStepTrig (0, 1, 10, 2, 64));
    EXPECT_EQ (r.getStepTrig (0, 1, 10, 2), 64);
    EXPECT_FALSE (r.toggleStepAccent (0, 1, 10, 2));
    EXPECT_TRUE (r.toggleStepAccent (0, 1, 10, 2));
}

TEST_F (PatternMemoryTest, TrackHasContentPerLaneAndPseudoLane)
{
    Reader& r = memory();
    // The values 0 to 35 are lanes, 36 asks about repeats, 37 about positions and 38 about trigs.
    // Beyond that nothing is known and the answer is false.
    for (int what = 0; what <= 40; ++what)
        EXPECT_FALSE (r.trackHasContent (3, 15, 7, what)) << what;

    // Uses the last step and the last lane, so a scan that ends one too early would find nothing.
    // The value needs its mask bit as well, because the lane setters do not touch the mask.
    r.setLaneValue (3, 15, 7, 63, 35, 0, 0.5f);
    r.updateStepLaneMask (3, 15, 7, 63, uint64_t (1) << 35, 0.5f);
    r.setStepRepeat (3, 15, 0, 7, 2);
    r.setStepPosition (3, 15, 1, 7, 0x81);
    r.setStepAccent (3, 15, 2, 7, 1);   // an accent is not a trig

    for (int what = 0; what <= 40; ++what)
    {
        const bool expected = what == 35 || what == 36 || what == 37;
        EXPECT_EQ (r.trackHasContent (3, 15, 7, what), expected) << what;
        // The neighbouring track stays without content, which rules out a mix-up of step and
        // track.
        EXPECT_FALSE (r.trackHasContent (3, 15, 6, what)) << what;
    }
    r.setStepTrig (3, 15, 2, 7, 1);
    EXPECT_TRUE (r.trackHasContent (3, 15, 7, 38));
}

TEST_F (PatternMemoryTest, ClearTrackLaneClearsOneLaneOrPseudoLane)
{
    Reader& r = memory();
    for (int s = 0; s < 64; ++s)
    {
        // Lanes 12 + 6 and 24 + 6 are the same parameter in both effects, so clearing one shows
        // whether the effect index was taken into account.
        for (int lane : { 18, 30 })   // parameter 7 of insert effect 1 and of insert effect 2
        {
            r.setLaneValue (1, 1, 9, s, lane, 1, 0.25f);
            r.updateStepLaneMask (1, 1, 9, s, uint64_t (1) << lane, 0.25f);
        }
        // Positions run from 0 to 63 and none is 0x80, so each of the 64 steps really has a
        // position to clear.
        r.setStepPosition (1, 1, s, 9, s);
        r.setStepRepeat (1, 1, s, 9, 1);
        r.setStepTrig (1, 1, s, 9, 100);
    }

    clearAllModifiedFlags (r);
    r.clearTrackLane (1, 1, 9, 30);
    EXPECT_TRUE (r.isPatternModified (1, 1));
    EXPECT_EQ (modifiedCount (r), 1);
    for (int s = 0; s < 64; ++s)
    {
        // The mask keeps bit 18 alone: clearing takes away the lane's values together with its bit
        // and leaves the other effect's bit in place.
        EXPECT_EQ (r.getStepLaneMask (1, 1, 9, s), uint64_t (1) << 18);
        EXPECT_EQ (r.getFxAutomationValue (1, 1, 9, 1, 6, s, 1), -2.0f);
        EXPECT_EQ (r.getFxAutomationValue (1, 1, 9, 0, 6, s, 1), 0.25f);
    }
    EXPECT_FALSE (r.trackHasContent (1, 1, 9, 30));
    EXPECT_TRUE (r.trackHasContent (1, 1, 9, 18));

    EXPECT_TRUE (r.trackHasContent (1, 1, 9, 37));
    r.clearTrackLane (1, 1, 9, 37);
    EXPECT_FALSE (r.trackHasContent (1, 1, 9, 37));
    for (int s = 0; s < 64; ++s)
        ASSERT_EQ (r.getStepPosition (1, 1, s, 9), 0x80);
    EXPECT_TRUE (r.trackHasContent (1, 1, 9, 36)) << "positions and repeats are separate";

    r.clearTrackLane (1, 1, 9, 36);
    EXPECT_FALSE (r.trackHasContent (1, 1, 9, 36));
    EXPECT_EQ (r.getStepLaneMask (1, 1, 9, 0), uint64_t (1) << 18) << "36 and 37 leave the mask";

    // Trigs can be asked about under 38 but not cleared under it, so this call must leave them
    // alone.
    r.clearTrackLane (1, 1, 9, 38);   // trigs are no lane to clear
    EXPECT_TRUE (r.trackHasContent (1, 1, 9, 38));
}

TEST_F (PatternMemoryTest, RebuildTrackLaneMasksNormalisesValues)
{
    Reader& r = memory();
    struct Value
    {
        int lane, sub;
        float stored, expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // What survives is zero itself and values from 0.00001 to 1. The smaller 0.000005 counts as no
    // value, as do 1.5, -0.5 and NaN, and all of those are replaced by -2.0.
    const Value values[] = {
        { 0, 0, 0.000005f, -2.0f }, { 1, 1, 0.0f, 0.0f }, { 2, 2, 1.0f, 1.0f }, { 3, 3, 1.5f, -2.0f },
        { 4, 0, -0.5f, -2.0f },     { 5, 0, nan, -2.0f }, { 35, 2, 0.75f, 0.75f }, { 24, 0, 0.3f, 0.3f },
        { 7, 0, 0.00001f, 0.00001f },
    };
    // The first and the last bank get the same values, since the rebuild takes a track and has to
    // visit it in all patterns. The values are written as raw bytes because some of them are out
    // of range.
    for (int b : { 0, 3 })
        for (const auto& v : values)
            putLane (r, b, 15, 4, 63, v.lane, v.sub, v.stored);
    // A stale mask is replaced, including bits above 35.
    const uint64_t stale = ~uint64_t (0);
    std::memcpy (stepForWrite (r, 0, 15, 4, 63) + 4, &stale, 8);
    // So is a stale mask on a step whose lanes hold nothing.
    std::memcpy (stepForWrite (r, 1, 2, 4, 9) + 4, &stale, 8);
    // The same values on another track stay as they are.
    putLane (r, 0, 15, 5, 63, 3, 3, 1.5f);

    clearAllModifiedFlags (r);
    // The rebuild tidies up and is not an edit, so no pattern may be marked as modified by it.
    r.rebuildTrackLaneMasks (4, false);
    EXPECT_EQ (modifiedCount (r), 0);

    // Lanes 0, 3, 4 and 5 each lost their only value and get no bit, which leaves 1, 2, 7, 24 and
    // 35.
    const uint64_t expectedMask = (uint64_t (1) << 1) | (uint64_t (1) << 2) | (uint64_t (1) << 35) | (uint64_t (1) << 24)
                                | (uint64_t (1) << 7);
    for (int b : { 0, 3 })
    {
        for (const auto& v : values)
            EXPECT_EQ (laneAt (r, b, 15, 4, 63, v.lane, v.sub), v.expected) << v.lane;
        EXPECT_EQ (r.getStepLaneMask (b, 15, 4, 63), expectedMask);
    }
    // The rebuild is limited to the track it was given: the 1.5 on track 5 survives.
    EXPECT_EQ (laneAt (r, 0, 15, 5, 63, 3, 3), 1.5f);
    EXPECT_EQ (r.getStepLaneMask (0, 0, 4, 0), 0u);
    EXPECT_EQ (r.getStepLaneMask (1, 2, 4, 9), 0u);
}

TEST_F (PatternMemoryTest, RebuildWithPitchParam1LooksAtSubStepZeroOnly)
{
    Reader& r = memory();
    // Lane 6 is Param 1. Step 10 has values in sub-steps 1 and 2 alone, step 11 a bad value in
    // sub-step 0, and step 12 a good one there.
    putLane (r, 2, 3, 0, 10, 6, 1, 0.5f);
    putLane (r, 2, 3, 0, 10, 6, 2, 7.0f);   // out of range but not looked at
    putLane (r, 2, 3, 0, 11, 6, 0, 1.5f);
    putLane (r, 2, 3, 0, 12, 6, 0, 0.5f);

    // With the flag set, sub-step 0 alone decides and is corrected. Step 10 therefore gets no bit,
    // and its 7.0 is left standing.
    r.rebuildTrackLaneMasks (0, true);
    EXPECT_EQ (r.getStepLaneMask (2, 3, 0, 10), 0u);
    EXPECT_EQ (laneAt (r, 2, 3, 0, 10, 6, 2), 7.0f);
    EXPECT_EQ (laneAt (r, 2, 3, 0, 11, 6, 0), -2.0f);
    EXPECT_EQ (r.getStepLaneMask (2, 3, 0, 11), 0u);
    EXPECT_EQ (r.getStepLaneMask (2, 3, 0, 12), uint64_t (1) << 6);

    // Without the flag all four sub-steps count: the 0.5 in sub-step 1 now brings the bit, and the
    // 7.0 is replaced.
    r.rebuildTrackLaneMasks (0, false);
    EXPECT_EQ (r.getStepLaneMask (2, 3, 0, 10), uint64_t (1) << 6);
    EXPECT_EQ (laneAt (r, 2, 3, 0, 10, 6, 2), -2.0f);
}

TEST_F (PatternMemoryTest, ClearsAndTheModifiedFlag)
{
    Reader& r = memory();
    const auto empty = emptyStepBytes();
    // Fills every seventh step of all tracks, which includes steps 0 and 63, and gives the header
    // values that differ from the defaults, so that a kept header and a reset one can be told
    // apart.
    auto fill = [&r] (int b, int p) {
        for (int t = 0; t < 16; ++t)
            for (int s = 0; s < 64; s += 7)
            {
                r.setStepTrig (b, p, s, t, 100);
                r.setStepAccent (b, p, s, t, 1);
                r.setStepRepeat (b, p, s, t, 2);
                r.setStepPosition (b, p, s, t, 3);
                r.setLaneValue (b, p, t, s, 20, 2, 0.5f);
                r.updateStepLaneMask (b, p, t, s, uint64_t (1) << 20, 0.5f);
            }
        r.setPatternLength (b, p, 32);
        r.setPatternResolution (b, p, 7);
        r.setTimeSignature (b, p, 7, 8);
    };

    fill (1, 4);
    clearAllModifiedFlags (r);
    // Motion is everything but velocity and accent. Those are the first two bytes of a step, which
    // is why the comparison below starts at byte 2.
    r.clearPatternMotion (1, 4);
    EXPECT_TRUE (r.isPatternModified (1, 4));
    EXPECT_EQ (modifiedCount (r), 1);
    for (int t = 0; t < 16; ++t)
    {
        EXPECT_EQ (r.getStepTrig (1, 4, 14, t), 100);
        EXPECT_EQ (r.getStepAccent (1, 4, 14, t), 1);
        EXPECT_EQ (std::memcmp (stepOf (r, 1, 4, t, 14) + 2, empty.data() + 2, kStepBytes - 2), 0);
    }

    fill (1, 4);
    // Step 7 is one of the filled steps, so track 2 still having its repeat shows that just track
    // 3 was cleared.
    r.clearTrackMotion (1, 4, 3);
    EXPECT_EQ (r.getStepRepeat (1, 4, 7, 3), 0);
    EXPECT_EQ (r.getStepRepeat (1, 4, 7, 2), 2);

    // The clears take the track before the step, unlike the trig setters: this is track 3, step 7.
    r.clearStep (1, 4, 3, 7);
    EXPECT_EQ (std::memcmp (stepOf (r, 1, 4, 3, 7), empty.data(), kStepBytes), 0);
    r.clearTrack (1, 4, 2);
    for (int s = 0; s < 64; ++s)
        ASSERT_EQ (std::memcmp (stepOf (r, 1, 4, 2, s), empty.data(), kStepBytes), 0);
    EXPECT_EQ (r.getStepTrig (1, 4, 7, 1), 100);

    // Without the default header the header stays.
    r.clearPattern (1, 4, false);
    EXPECT_TRUE (r.isPatternEmpty (1, 4));
    EXPECT_EQ (r.getPatternLength (1, 4), 32);
    int n = 0, d = 0;
    r.getTimeSignature (1, 4, n, d);
    EXPECT_EQ (n, 7);
    EXPECT_EQ (d, 8);
    r.clearPattern (1, 4, true);
    EXPECT_EQ (r.getPatternLength (1, 4), 16);
    EXPECT_EQ (r.getPatternResolution (1, 4), 5);
    r.getTimeSignature (1, 4, n, d);
    // Checks both parts of the time signature at once: 4 * 100 + 4.
    EXPECT_EQ (n * 100 + d, 404);

    // The first and last pattern of bank 2 and the first of bank 3 are filled, so clearing one
    // pattern too few or too many is seen.
    fill (2, 0);
    fill (2, 15);
    fill (3, 0);
    clearAllModifiedFlags (r);
    r.clearBank (2, true);
    // All sixteen patterns are marked, including the fourteen that were not filled here.
    EXPECT_EQ (modifiedCount (r), 16);
    EXPECT_TRUE (r.isPatternEmpty (2, 0));
    EXPECT_TRUE (r.isPatternEmpty (2, 15));
    EXPECT_FALSE (r.isPatternEmpty (3, 0));
    EXPECT_FALSE (r.isPatternModified (3, 0));
}

TEST_F (PatternMemoryTest, EveryPatternWriteSetsTheModifiedFlagButChainAndReadsDoNot)
{
    struct Case
    {
        const char* what;
        std::function<void (Reader&)> op;
        bool sets;
    };
    // Every operation that names a pattern works on bank 3, pattern 7, the one the loop asks
    // about. The memory is not emptied between cases; only the flags are cleared.
    const Case cases[] = {
        { "setStepTrig", [] (Reader& r) { r.setStepTrig (3, 7, 1, 2, 1); }, true },
        { "setStepAccent", [] (Reader& r) { r.setStepAccent (3, 7, 1, 2, 1); }, true },
        { "setStepPosition", [] (Reader& r) { r.setStepPosition (3, 7, 1, 2, 1); }, true },
        { "setStepRepeat", [] (Reader& r) { r.setStepRepeat (3, 7, 1, 2, 1); }, true },
        { "recordStepTrig", [] (Reader& r) { r.recordStepTrig (3, 7, 1, 2, 1, 1); }, true },
        { "setPatternResolution", [] (Reader& r) { r.setPatternResolution (3, 7, 1); }, true },
        { "setPatternLength", [] (Reader& r) { r.setPatternLength (3, 7, 1); }, true },
        { "setTimeSignature", [] (Reader& r) { r.setTimeSignature (3, 7, 3, 4); }, true },
        { "setPanAutomation", [] (Reader& r) { r.setPanAutomation (3, 7, 2, 1, 0, 0.5f); }, true },
        { "setParamAutomationValue", [] (Reader& r) { r.setParamAutomationValue (0, 3, 7, 2, 1, 0, 0.5f); }, true },
        { "setFxAutomationValue", [] (Reader& r) { r.setFxAutomationValue (3, 7, 2, 0, 0, 1, 0, 0.5f); }, true },
        { "clearStep", [] (Reader& r) { r.clearStep (3, 7, 2, 1); }, true },
        { "clearTrackLane", [] (Reader& r) { r.clearTrackLane (3, 7, 2, 0); }, true },
        { "setChainEntry", [] (Reader& r) { r.setChainEntry (0, 55); }, false },
        { "setChainLength", [] (Reader& r) { r.setChainLength (3); }, false },
        { "getTimeSignature", [] (Reader& r) { int a, b; r.getTimeSignature (3, 7, a, b); }, false },
        { "rebuildTrackLaneMasks", [] (Reader& r) { r.rebuildTrackLaneMasks (2, false); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        clearAllModifiedFlags (memory());
        c.op (memory());
        EXPECT_EQ (memory().isPatternModified (3, 7), c.sets);
        EXPECT_EQ (modifiedCount (memory()), c.sets ? 1 : 0);
    }
}

TEST_F (PatternMemoryTest, IndexesOutOfRangeAreRefused)
{
    Reader& r = memory();
    // The list includes the first illegal value of the banks and sub-steps (4), of the patterns
    // and tracks (16) and of the steps (64). A value is tried just where it is illegal: 16, for
    // example, is refused as a pattern but is a good step and a good lane.
    for (int bad : { -1, 4, 16, 64, 255, 100000, std::numeric_limits<int>::min() })
    {
        SCOPED_TRACE (bad);
        const bool badBank = bad < 0 || bad >= 4, badPattern = bad < 0 || bad >= 16, badTrack = badPattern;
        const bool badStep = bad < 0 || bad >= 64, badLane = bad < 0 || bad >= 36, badSub = bad < 0 || bad >= 4;
        if (badBank)
        {
            r.setStepTrig (bad, 0, 0, 0, 1);
            r.clearPattern (bad, 0, true);
            r.clearBank (bad, true);
            // Reads of a bad index answer as an empty pattern does: position 0x80, length 16, lane
            // value -2.0. A caller gets a usable value and no error.
            EXPECT_TRUE (r.isPatternEmpty (bad, 0));
            EXPECT_EQ (r.getStepPosition (bad, 0, 0, 0), 0x80);
        }
        if (badPattern)
        {
            r.setStepTrig (0, bad, 0, 0, 1);
            r.setPatternLength (0, bad, 3);
            r.clearTrack (0, bad, 0);
            EXPECT_EQ (r.getPatternLength (0, bad), 16);
        }
        if (badTrack)
        {
            r.setStepTrig (0, 0, 0, bad, 1);
            r.updateStepLaneMask (0, 0, bad, 0, 1, 0.5f);
            r.rebuildTrackLaneMasks (bad, false);
            EXPECT_EQ (r.getCutoffAutomation (0, 0, bad, 0, 0), -2.0f);
            EXPECT_FALSE (r.trackHasContent (0, 0, bad, 38));
        }
        if (badStep)
        {
            r.setStepTrig (0, 0, bad, 0, 1);
            r.clearStep (0, 0, 0, bad);
            r.setChainEntry (bad, 9);
            EXPECT_EQ (r.getStepTrig (0, 0, bad, 0), 0);
            // A chain index out of range reads as 255, the same value that marks an entry without
            // a pattern.
            EXPECT_EQ (r.getChainEntry (bad), 255);
        }
        if (badLane)
        {
            r.setLaneValue (0, 0, 0, 0, bad, 0, 0.5f);
            r.clearTrackLane (0, 0, 0, bad);
            EXPECT_EQ (r.getLaneValue (0, 0, 0, 0, bad, 0), -2.0f);
        }
        if (badSub)
        {
            r.setLaneValue (0, 0, 0, 0, 0, bad, 0.5f);
            r.setCutoffAutomation (0, 0, 0, 0, bad, 0.5f);
        }
        if (badPattern)   // beyond Param 1..6, both effects and their 12 parameters
        {
            r.setParamAutomationValue (bad, 0, 0, 0, 0, 0, 0.5f);
            r.setFxAutomationValue (0, 0, 0, bad, 0, 0, 0, 0.5f);
            r.setFxAutomationValue (0, 0, 0, 0, bad, 0, 0, 0.5f);
            EXPECT_EQ (r.getParamAutomationValue (bad, 0, 0, 0, 0, 0), -2.0f);
        }
    }
    // These are the nearest illegal indexes, and two would hit a real lane if they were merely
    // added up: parameter 6 would become lane 12, the first of effect 0, and effect parameter 12
    // would become lane 24, the first of effect 1. Each index therefore needs its own check.
    r.setParamAutomationValue (6, 0, 0, 0, 0, 0, 0.5f);
    r.setFxAutomationValue (0, 0, 0, 2, 0, 0, 0, 0.5f);
    r.setFxAutomationValue (0, 0, 0, 0, 12, 0, 0, 0.5f);
    EXPECT_TRUE (sameImage (r, other())) << "no refused write landed anywhere";

    // Damaged header and chain bytes never hand the engine an index outside
    // the memory; the stored bytes stay as they are.
    uint8_t* h = imageOf (r) + headerOffset (1, 1);
    // Written straight into storage, because this is about bytes that no setter put there. The
    // getters bring them into range: 200 reads as the highest resolution 10, length 0 as 1 and
    // length 250 as 64.
    h[0] = 200;
    h[1] = 0;
    EXPECT_EQ (r.getPatternResolution (1, 1), 10);
    EXPECT_EQ (r.getPatternLength (1, 1), 1);
    h[1] = 250;
    EXPECT_EQ (r.getPatternLength (1, 1), 64);
    EXPECT_EQ (h[0], 200);
    // The chain setters take these values and it is the getters that limit them: the length reads
    // as 64, and entry 77, which is past pattern 63, reads as 255 while 77 stays stored.
    r.setChainLength (200);
    r.setChainEntry (3, 77);
    EXPECT_EQ (r.getChainLength(), 64);
    EXPECT_EQ (r.getChainEntry (3), 255);
    EXPECT_EQ (chainOf (r)[3], 77);
    r.setChainEntry (4, 255);
    EXPECT_EQ (r.getChainEntry (4), 255);
    // The highest pattern number still passes unchanged.
    r.setChainEntry (5, 63);
    EXPECT_EQ (r.getChainEntry (5), 63);
}

//==============================================================================
TEST_F (PatternMemoryTest, VersionSevenRoundTripRestoresEverything)
{
    Reader& r = memory();
    uint32_t seed = 12345;
    // A fixed seed gives the same writes on each run, so a failure can be repeated. The sum wraps
    // at 32 bits, which is well defined for unsigned values, and the low eight bits are dropped
    // because they repeat quickly in this kind of generator.
    auto next = [&seed] { seed = seed * 1664525u + 1013904223u; return seed >> 8; };
    for (int i = 0; i < 3000; ++i)
    {
        const int b = static_cast<int> (next() % 4), p = static_cast<int> (next() % 16);
        const int t = static_cast<int> (next() % 16), s = static_cast<int> (next() % 64);
        r.setStepTrig (b, p, s, t, static_cast<int> (next() % 128));
        r.setStepAccent (b, p, s, t, static_cast<int> (next() % 2));
        r.setStepPosition (b, p, s, t, static_cast<int> (next() % 256));
        r.setStepRepeat (b, p, s, t, static_cast<int> (next() % 9));
        const int lane = static_cast<int> (next() % 36);
        // Stays between 0 and 0.999. Reading a section replaces values outside 0 to 1, and the
        // comparison at the end would then fail for a good reason.
        const float value = static_cast<float> (next() % 1000) / 1000.0f;
        r.setLaneValue (b, p, t, s, lane, static_cast<int> (next() % 4), value);
        r.updateStepLaneMask (b, p, t, s, uint64_t (1) << lane, value);
    }
    for (int i = 0; i < 64; ++i)
    {
        // The lengths run from 1 to 64 and the resolutions from 0 to 10, so their whole legal
        // ranges pass through the stored form.
        r.setPatternLength (i / 16, i % 16, 1 + i);
        r.setPatternResolution (i / 16, i % 16, i % 11);
        r.setTimeSignature (i / 16, i % 16, i % 13, 1 << (i % 7));
        // Every third entry is 255, so the empty marker has to survive next to real pattern
        // numbers.
        r.setChainEntry (i, i % 3 == 0 ? 255 : 63 - i);
    }
    r.setChainLength (17);
    // The flag is not stored, so this pattern will come back as modified and differ from its
    // source in that one byte.
    r.clearPatternModifiedFlag (0, 3);

    const int size = Reader::kSerialisedBytes;
    std::vector<uint8_t> first (static_cast<size_t> (size));
    int position = 0;
    ASSERT_TRUE (r.writePatternMemory (first.data(), size, position));
    EXPECT_EQ (position, size);

    position = 0;
    ASSERT_TRUE (other().readPatternMemory (7, first.data(), size, position));
    EXPECT_EQ (position, size);
    EXPECT_EQ (modifiedCount (other()), 64) << "every pattern read counts as modified";
    // Sets the fifth header byte by hand to make up for the flag, so that the two memories can be
    // compared as a whole.
    imageOf (r)[headerOffset (0, 3) + 4] = 1;
    EXPECT_TRUE (sameImage (r, other()));

    std::vector<uint8_t> second (static_cast<size_t> (size));
    position = 0;
    // Writing the copy again must give the same bytes, which also covers anything the comparison
    // of records might overlook.
    ASSERT_TRUE (other().writePatternMemory (second.data(), size, position));
    EXPECT_EQ (first, second);

    // The empty section written without a memory is that of an empty memory.
    r.initPatternMemory();
    position = 0;
    ASSERT_TRUE (r.writePatternMemory (first.data(), size, position));
    position = 0;
    // This form is produced without a reader, so nothing but the comparison below keeps it in step
    // with the real writer.
    ASSERT_TRUE (Reader::writeEmptyPatternMemory (second.data(), size, position));
    EXPECT_EQ (first, second);
}

TEST_F (PatternMemoryTest, VersionSixStepsAreTwoHundredBytesWithoutInsertLanes)
{
    OldSection old;
    old.version = 6;
    // Lengths run from 1 to 64 with the pattern number, so a read that slips by one pattern shows.
    old.header = [] (int p, uint8_t h[4]) { h[0] = 3; h[1] = static_cast<uint8_t> (p + 1); h[2] = 7; h[3] = 8; };
    old.step = [] (int p, int t, int s, OldStep& st) {
        st.velocity = static_cast<uint8_t> (p + t + s);
        st.accent = static_cast<uint8_t> (s & 1);
        st.position = static_cast<uint8_t> (t);
        st.repeat = static_cast<uint8_t> (p & 7);
        // Bits 0 and 11, the first and the last lane of this form, which are also the two given
        // values below.
        st.mask = 0x800u | 1u;
        st.lanes[0] = 0.25f;
        st.lanes[11 * 4 + 3] = static_cast<float> (s) / 64.0f;
    };
    defaultChain (old.chain);
    old.chain[0] = 40;
    old.chain[64] = 12;
    const auto section = buildOldSection (old);
    ASSERT_EQ (static_cast<int> (section.size()), Reader::getSerialisedBytes (6));
    // Each pattern has 4 header bytes and 1024 steps of 200 bytes, and the chain adds 65 at the
    // end.
    ASSERT_EQ (section.size(), 64u * (4 + 1024 * 200) + 65);

    Reader& r = memory();
    for (int t = 0; t < 16; ++t)   // stale insert-effect values are replaced
        r.setFxAutomationValue (2, 2, t, 1, 11, 5, 0, 0.5f);
    int position = 0;
    ASSERT_TRUE (r.readPatternMemory (6, section.data(), static_cast<int> (section.size()), position));
    EXPECT_EQ (position, static_cast<int> (section.size()));

    // Pattern 37 is bank 2, pattern 5. With 0 and 63 the two ends of the memory are covered too.
    for (int p : { 0, 37, 63 })
    {
        const int b = p / 16, pp = p % 16;
        EXPECT_EQ (r.getPatternLength (b, pp), p + 1);
        int n = 0, d = 0;
        r.getTimeSignature (b, pp, n, d);
        EXPECT_EQ (n, 7);
        EXPECT_EQ (d, 8);
        for (int t : { 0, 15 })
            for (int s : { 0, 5, 63 })
            {
                EXPECT_EQ (r.getStepTrig (b, pp, s, t), static_cast<uint8_t> (p + t + s));
                EXPECT_EQ (r.getStepAccent (b, pp, s, t), s & 1);
                EXPECT_EQ (r.getStepPosition (b, pp, s, t), t);
                EXPECT_EQ (r.getStepRepeat (b, pp, s, t), p & 7);
                // The 32-bit mask 0x801 must come out unchanged in the 64-bit field, with nothing
                // in the upper half.
                EXPECT_EQ (r.getStepLaneMask (b, pp, t, s), 0x801u);
                EXPECT_EQ (r.getCutoffAutomation (b, pp, t, s, 0), 0.25f);
                EXPECT_EQ (r.getParamAutomationValue (5, b, pp, t, s, 3), static_cast<float> (s) / 64.0f);
                // Lanes 12 to 35 are not in the section and have to be filled with -2.0. Left at
                // zero they would count as values.
                for (int lane = 12; lane < 36; ++lane)
                    for (int sub = 0; sub < 4; ++sub)
                        ASSERT_EQ (r.getLaneValue (b, pp, t, s, lane, sub), -2.0f);
            }
    }
    EXPECT_EQ (r.getChainEntry (0), 40);
    EXPECT_EQ (r.getChainLength(), 12) << "a version-6 chain keeps its length";
}

TEST_F (PatternMemoryTest, VersionFiveChainTakesOnlyItsUsedEntries)
{
    // A stored length of 3 means that three entries are taken. The length 200 is more than the
    // chain holds and is treated as all 64.
    for (int storedLength : { 3, 200 })
    {
        SCOPED_TRACE (storedLength);
        OldSection old;
        old.version = 5;
        // These numbers run from 50 down to 19 and are never equal to their own index, so a stored
        // entry cannot be mistaken for the default one.
        for (int i = 0; i < 64; ++i)
            old.chain[i] = static_cast<uint8_t> (50 - i / 2);
        old.chain[0] = 7;
        old.chain[1] = 9;
        old.chain[2] = 20;
        old.chain[64] = static_cast<uint8_t> (storedLength);
        const auto section = buildOldSection (old);

        Reader& r = memory();
        r.initPatternMemory();
        // An old entry that has to go: after the read with length 3 this must be the default 10,
        // not the 1 left from before.
        r.setChainEntry (10, 1);
        int position = 0;
        ASSERT_TRUE (r.readPatternMemory (5, section.data(), static_cast<int> (section.size()), position));
        EXPECT_EQ (r.getChainLength(), 64);
        // Looks at the byte as well, because getChainLength limits what it returns and would also
        // show 64 for a stored 200.
        EXPECT_EQ (chainOf (r)[64], 64);
        EXPECT_EQ (r.getChainEntry (0), 7);
        EXPECT_EQ (r.getChainEntry (1), 9);
        EXPECT_EQ (r.getChainEntry (2), 20);
        for (int i = 3; i < 64; ++i)
            EXPECT_EQ (r.getChainEntry (i), storedLength == 3 ? i : 50 - i / 2) << i;
    }
}

TEST_F (PatternMemoryTest, VersionFourPatternsDeriveTheirTimeSignature)
{
    // Resolution and length are what version 4 stores; numerator and denominator are what the
    // reader has to work out from them.
    struct Case
    {
        int resolution, length, numerator, denominator;
    };
    const Case cases[] = {
        { 5, 16, 4, 4 }, { 5, 32, 4, 8 }, { 5, 8, 2, 2 }, { 5, 24, 6, 2 }, { 5, 12, 12, 1 }, { 5, 64, 4, 16 },
        { 5, 0, 0, 64 }, { 5, 1, 0, 64 }, { 3, 16, 2, 8 }, { 2, 6, 1, 4 },
        { 200, 64, 16, 2 },   // a resolution beyond the table reads as its last value (32)
    };
    // A compile-time constant, so the lambda below can use it without capturing it. The eleven
    // cases repeat over the 64 patterns, for instance in patterns 0, 11 and 22.
    constexpr int caseCount = sizeof (cases) / sizeof (cases[0]);

    OldSection old;
    old.version = 4;
    old.header = [&cases] (int p, uint8_t h[4]) {
        const auto& c = cases[p % caseCount];
        h[0] = static_cast<uint8_t> (c.resolution);
        h[1] = static_cast<uint8_t> (c.length);
    };
    old.step = [] (int, int t, int s, OldStep& st) {
        if (t == 1 && s == 2)
        {
            st.velocity = 77;
            st.lanes[11 * 4] = 0.5f;   // Param 6 is still stored in version 4
        }
    };
    defaultChain (old.chain);
    const auto section = buildOldSection (old);
    ASSERT_EQ (section.size(), 64u * (2 + 1024 * 200) + 65);

    Reader& r = memory();
    int position = 0;
    ASSERT_TRUE (r.readPatternMemory (4, section.data(), static_cast<int> (section.size()), position));
    for (int p = 0; p < 64; ++p)
    {
        const auto& c = cases[p % caseCount];
        const uint8_t* h = headerOf (r, p / 16, p % 16);
        EXPECT_EQ (h[0], static_cast<uint8_t> (c.resolution));
        // The raw bytes are compared: a stored length of 0 stays 0 in the header, even though
        // getPatternLength would answer 1.
        EXPECT_EQ (h[1], c.length);
        EXPECT_EQ (h[2], c.numerator) << "resolution " << c.resolution << " length " << c.length;
        EXPECT_EQ (h[3], c.denominator) << "resolution " << c.resolution << " length " << c.length;
        EXPECT_EQ (h[4], 1);
        EXPECT_EQ (r.getStepTrig (p / 16, p % 16, 2, 1), 77);
        EXPECT_EQ (r.getParamAutomationValue (5, p / 16, p % 16, 1, 2, 0), 0.5f);
    }
}

TEST_F (PatternMemoryTest, VersionThreeStepsCarryNineLanes)
{
    OldSection old;
    old.version = 3;
    old.step = [] (int p, int t, int s, OldStep& st) {
        // Between 1 and 100, so no step has velocity 0 and a skipped one would be noticed.
        st.velocity = static_cast<uint8_t> (1 + (p + t + s) % 100);
        for (int i = 0; i < 48; ++i)   // only lanes 0..8 are stored
            st.lanes[i] = static_cast<float> (i) / 40.0f;
        st.mask = 0x1ff;
    };
    defaultChain (old.chain);
    const auto section = buildOldSection (old);
    // A step has 8 bytes of head and 36 floats, 152 bytes in all, and the header is 2 bytes.
    ASSERT_EQ (section.size(), 64u * (2 + 1024 * 152) + 65);
    ASSERT_EQ (static_cast<int> (section.size()), Reader::getSerialisedBytes (3));

    Reader& r = memory();
    int position = 0;
    ASSERT_TRUE (r.readPatternMemory (3, section.data(), static_cast<int> (section.size()), position));
    EXPECT_EQ (position, static_cast<int> (section.size()));
    for (int p : { 0, 63 })
        for (int s : { 0, 63 })
        {
            const int b = p / 16, pp = p % 16;
            EXPECT_EQ (r.getStepTrig (b, pp, s, 15), 1 + (p + 15 + s) % 100);
            // Picks a different sub-step for neighbouring lanes. Lane 6 is read at sub-step 2 and
            // must give (24 + 2) / 40 = 0.65, while lanes from 9 on must be empty.
            for (int lane = 0; lane < 36; ++lane)
                EXPECT_EQ (r.getLaneValue (b, pp, 15, s, lane, lane % 4),
                           lane < 9 ? static_cast<float> ((lane * 4 + lane % 4) / 40.0f) : -2.0f)
                    << lane;
        }
    EXPECT_EQ (r.getStepLaneMask (0, 0, 0, 0), 0x1ffu);
}

TEST_F (PatternMemoryTest, PartialReadsSkipWholePatternsOfTheirVersion)
{
    struct Case
    {
        int version;
        size_t patternBytes;
    };
    // Header plus 1024 steps in each form: 2 + 1024 * 200, 2 + 1024 * 152, 4 + 1024 * 200 and 4 +
    // 1024 * 588. Version 7 is one byte below the size in memory because the modified flag is left
    // out.
    const Case cases[] = { { 4, 204802 }, { 3, 155650 }, { 6, 204804 }, { 7, 602116 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.version);
        std::vector<uint8_t> section;
        if (c.version == 7)
        {
            Reader& source = other();
            source.initPatternMemory();
            // Pattern (2, 5) is number 37 and carries 111, and its neighbour 38 carries 66. A skip
            // that is one pattern off would bring the wrong velocity.
            source.setStepTrig (2, 5, 9, 4, 111);
            source.setStepTrig (2, 6, 9, 4, 66);
            source.setPatternLength (2, 5, 48);
            source.setChainEntry (0, 33);
            section.resize (static_cast<size_t> (Reader::kSerialisedBytes));
            int position = 0;
            ASSERT_TRUE (source.writePatternMemory (section.data(), static_cast<int> (section.size()), position));
        }
        else
        {
            OldSection old;
            old.version = c.version;
            old.header = [] (int p, uint8_t h[4]) { if (p == 37) h[1] = 48; };
            old.step = [] (int p, int t, int s, OldStep& st) {
                if (t == 4 && s == 9)
                    st.velocity = p == 37 ? 111 : p == 38 ? 66 : 0;
            };
            defaultChain (old.chain);
            old.chain[0] = 33;
            section = buildOldSection (old);
        }

        Reader& r = memory();
        r.initPatternMemory();
        // A trig next to the target of the read, which has to survive it.
        r.setStepTrig (0, 1, 0, 0, 5);
        int position = 0;
        ASSERT_TRUE (r.readPatternInto (c.version, section.data(), static_cast<int> (section.size()), position, 2, 5, 0, 0));
        // The position stops right after the pattern that was read and not at the end of the
        // section. A caller that wants to go on behind the section has to skip it separately.
        EXPECT_EQ (static_cast<size_t> (position), 38 * c.patternBytes) << "37 patterns skipped, one read";
        EXPECT_EQ (r.getStepTrig (0, 0, 9, 4), 111);
        EXPECT_EQ (r.getPatternLength (0, 0), 48);
        EXPECT_EQ (r.getStepTrig (0, 1, 0, 0), 5);
        EXPECT_EQ (r.getStepTrig (2, 5, 9, 4), 0);
        EXPECT_EQ (r.getChainEntry (0), 0);

        position = 0;
        ASSERT_TRUE (r.readBankInto (c.version, section.data(), static_cast<int> (section.size()), position, 2, 3));
        // Banks 0 and 1 are skipped and bank 2 is read, 48 patterns in total.
        EXPECT_EQ (static_cast<size_t> (position), 48 * c.patternBytes);
        EXPECT_EQ (r.getStepTrig (3, 5, 9, 4), 111);
        EXPECT_EQ (r.getStepTrig (3, 6, 9, 4), 66);
        EXPECT_EQ (r.getStepTrig (0, 0, 9, 4), 111) << "other banks stay";
        // The section's chain starts with 33. Partial reads leave the chain of the memory alone,
        // so entry 0 is still the default 0.
        EXPECT_EQ (r.getChainEntry (0), 0);

        position = 0;
        ASSERT_TRUE (Reader::skipPatternMemory (c.version, static_cast<int> (section.size()), position));
        EXPECT_EQ (position, static_cast<int> (section.size()));
    }
}

TEST_F (PatternMemoryTest, ShortBuffersAndUnknownVersionsAreRefusedWithTheMemoryUnchanged)
{
    Reader& r = memory();
    // Both memories get the same trig and the same cleared flag. A refused read that touched a
    // step or merely marked the pattern would make them differ.
    r.setStepTrig (1, 2, 3, 4, 99);
    r.clearPatternModifiedFlag (1, 2);
    other().setStepTrig (1, 2, 3, 4, 99);
    other().clearPatternModifiedFlag (1, 2);

    for (int version : { 0, 3, 4, 5, 6, 7 })
    {
        SCOPED_TRACE (version);
        const int full = Reader::getSerialisedBytes (version);
        // Exactly sized, so a read past the end would be caught.
        std::vector<uint8_t> truncated (static_cast<size_t> (full - 1), 0x11);
        // One byte short of the full section. The position must not move on a refusal, so a caller
        // can still see where it stood.
        const int size = static_cast<int> (truncated.size());
        int position = 0;
        EXPECT_FALSE (r.readPatternMemory (version, truncated.data(), size, position));
        EXPECT_FALSE (Reader::skipPatternMemory (version, size, position));
        EXPECT_EQ (position, 0);
        // The last bank ends where the chain begins.
        std::vector<uint8_t> shortOfLastBank (static_cast<size_t> (full - 66), 0x11);
        // Without the 65 chain bytes and one more, the last pattern lacks its final byte. Reading
        // bank 3, or its pattern 15 alone, has to be refused before anything is written.
        EXPECT_FALSE (r.readBankInto (version, shortOfLastBank.data(), full - 66, position, 3, 0));
        EXPECT_FALSE (r.readPatternInto (version, shortOfLastBank.data(), full - 66, position, 3, 15, 0, 0));
        EXPECT_EQ (position, 0);

        // A partial read needs only what it reads, but a start beyond the
        // data or a negative start never reads.
        EXPECT_TRUE (r.readPatternInto (version, truncated.data(), size, position, 0, 0, 1, 7));
        // The read above succeeded and filled pattern (1, 7) with 0x11 bytes, so the memory is set
        // up anew before it is compared again.
        r.initPatternMemory();
        r.setStepTrig (1, 2, 3, 4, 99);
        r.clearPatternModifiedFlag (1, 2);
        position = -4;
        EXPECT_FALSE (r.readPatternInto (version, truncated.data(), size, position, 0, 0, 1, 7));
        position = size;
        EXPECT_FALSE (r.readPatternInto (version, truncated.data(), size, position, 0, 0, 1, 7));
        EXPECT_TRUE (sameImage (r, other()));
    }

    // Larger than any known form, so these refusals come from the version number and not from a
    // lack of data.
    std::vector<uint8_t> enough (static_cast<size_t> (Reader::kSerialisedBytes) + 10, 0);
    for (int version : { 8, 9, 255, -1 })
    {
        int position = 0;
        EXPECT_FALSE (r.readPatternMemory (version, enough.data(), static_cast<int> (enough.size()), position));
        EXPECT_FALSE (r.readBankInto (version, enough.data(), static_cast<int> (enough.size()), position, 0, 0));
        EXPECT_FALSE (r.readPatternInto (version, enough.data(), static_cast<int> (enough.size()), position, 0, 0, 0, 0));
        EXPECT_EQ (Reader::getSerialisedBytes (version), -1);
        EXPECT_EQ (position, 0);
    }
    int position = 0;
    // Bank 4 does not exist as a source nor bank -1 as a target, although the version and the size
    // are fine.
    EXPECT_FALSE (r.readPatternInto (7, enough.data(), static_cast<int> (enough.size()), position, 4, 0, 0, 0));
    EXPECT_FALSE (r.readBankInto (7, enough.data(), static_cast<int> (enough.size()), position, 0, -1));
    EXPECT_TRUE (sameImage (r, other()));

    std::vector<uint8_t> small (static_cast<size_t> (Reader::kSerialisedBytes) - 1);
    position = 0;
    EXPECT_FALSE (r.writePatternMemory (small.data(), static_cast<int> (small.size()), position));
    EXPECT_FALSE (Reader::writeEmptyPatternMemory (small.data(), static_cast<int> (small.size()), position));
    EXPECT_EQ (position, 0);
}

//==============================================================================
TEST_F (PatternMemoryTest, StoredLaneValuesAndMasksAreMadeSafeOnRead)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    // Version 7: one step of pattern (1, 2), track 3, step 4, as a file may hold it.
    const int size = Reader::kSerialisedBytes;
    std::vector<uint8_t> section (static_cast<size_t> (size));
    int position = 0;
    ASSERT_TRUE (memory().writePatternMemory (section.data(), size, position));
    // Offset in the stored form, where a pattern has 602116 bytes and a header of 4. This is
    // pattern number 18 and step 3 * 64 + 4 = 196 within it.
    const size_t step = 602116 * static_cast<size_t> (1 * 16 + 2) + 4 + kStepBytes * static_cast<size_t> (3 * 64 + 4);
    auto put = [&] (int lane, int sub, float v) { std::memcpy (&section[step + 12 + 16 * lane + 4 * sub], &v, 4); };
    // Lanes 0 to 4 each get one bad value and nothing else. Lane 5 gets a good and a bad one,
    // lanes 6 and 7 the two ends of the legal range, and lane 8 nothing although its bit is set
    // below.
    put (0, 0, nan);
    put (1, 1, 1.5f);
    put (2, 2, inf);
    put (3, 3, -0.5f);
    put (4, 0, -inf);
    put (5, 0, 0.25f);
    put (5, 1, nan);
    put (6, 0, 1.0f);
    put (7, 3, 0.0f);
    put (9, 2, 0.5f);   // a value without its bit: the bit is not invented
    put (35, 0, 0.75f);
    // Bits of lanes 0..8 and 35, and bits above 35 that no lane has.
    const uint64_t storedMask = 0x1ffull | (uint64_t (1) << 35) | (uint64_t (1) << 36) | (uint64_t (1) << 40)
                              | (uint64_t (1) << 63);
    std::memcpy (&section[step + 4], &storedMask, 8);

    position = 0;
    ASSERT_TRUE (other().readPatternMemory (7, section.data(), size, position));
    const Reader& r = other();
    // The bad values have been replaced, and the lanes hold nothing at all afterwards.
    for (int lane : { 0, 1, 2, 3, 4 })
        for (int sub = 0; sub < 4; ++sub)
            EXPECT_EQ (laneAt (r, 1, 2, 3, 4, lane, sub), -2.0f) << lane << " " << sub;
    EXPECT_EQ (laneAt (r, 1, 2, 3, 4, 5, 0), 0.25f);
    EXPECT_EQ (laneAt (r, 1, 2, 3, 4, 5, 1), -2.0f);
    EXPECT_EQ (laneAt (r, 1, 2, 3, 4, 6, 0), 1.0f);
    EXPECT_EQ (laneAt (r, 1, 2, 3, 4, 7, 3), 0.0f);
    EXPECT_EQ (laneAt (r, 1, 2, 3, 4, 9, 2), 0.5f);
    // A bit survives if it was stored and its lane still holds a value. That drops 0 to 4 for
    // their bad values, 8 for its empty lane and 36, 40 and 63 for having no lane. Lane 9 keeps
    // its value without a bit.
    EXPECT_EQ (r.getStepLaneMask (1, 2, 3, 4), (uint64_t (1) << 5) | (uint64_t (1) << 6) | (uint64_t (1) << 7)
                                                    | (uint64_t (1) << 35));

    // Versions 6 and 3: a 32-bit mask with bits of lanes the form does not carry.
    for (int version : { 6, 3 })
    {
        SCOPED_TRACE (version);
        OldSection old;
        old.version = version;
        old.step = [nan] (int p, int t, int s, OldStep& st) {
            if (p != 5 || t != 1 || s != 2)
                return;
            // Sets bits 0 to 2 and 12 to 31, and bit 8 is added further down. Lane 0 holds NaN and
            // lane 2 holds 2.0, so of all these just 1 and 8 may remain.
            st.mask = 0xfffff007u;
            st.lanes[0] = nan;
            st.lanes[1 * 4 + 2] = 0.5f;
            st.lanes[2 * 4 + 1] = 2.0f;
            st.lanes[8 * 4] = 0.125f;
            st.mask |= 1u << 8;
        };
        defaultChain (old.chain);
        const auto bytes = buildOldSection (old);
        position = 0;
        ASSERT_TRUE (other().readPatternMemory (version, bytes.data(), static_cast<int> (bytes.size()), position));
        EXPECT_EQ (laneAt (r, 0, 5, 1, 2, 0, 0), -2.0f);
        EXPECT_EQ (laneAt (r, 0, 5, 1, 2, 1, 2), 0.5f);
        EXPECT_EQ (laneAt (r, 0, 5, 1, 2, 2, 1), -2.0f);
        EXPECT_EQ (r.getStepLaneMask (0, 5, 1, 2), (1u << 1) | (1u << 8));
    }

    // A bank and a pattern read alone are made safe the same way.
    const uint64_t safeMask = 0xe0ull | (uint64_t (1) << 35);
    // The mask 0xe0 stands for lanes 5, 6 and 7, as in the full read above.
    position = 0;
    ASSERT_TRUE (memory().readPatternInto (7, section.data(), size, position, 1, 2, 0, 0));
    EXPECT_EQ (laneAt (memory(), 0, 0, 3, 4, 0, 0), -2.0f);
    EXPECT_EQ (memory().getStepLaneMask (0, 0, 3, 4), safeMask);
    position = 0;
    ASSERT_TRUE (memory().readBankInto (7, section.data(), size, position, 1, 3));
    // The bank read puts source pattern (1, 2) at (3, 2), keeping its place within the bank.
    EXPECT_EQ (laneAt (memory(), 3, 2, 3, 4, 1, 1), -2.0f);
    EXPECT_EQ (memory().getStepLaneMask (3, 2, 3, 4), safeMask);
}

TEST_F (PatternMemoryTest, UnbuiltPatternsReadAsEmptyHoldNoPagesAndStoreAsTheEmptyMemory)
{
    Reader& r = memory();
    EXPECT_EQ (r.builtPatterns(), 0u);
    // The 64 headers are far enough apart to lie on different pages. At 4 KB a page that is about
    // 256 KB, well below this limit, while two built patterns would already exceed it.
    EXPECT_LT (r.residentBytes(), size_t { 1 } << 20) << "headers and the song chain only";
    std::vector<uint8_t> empty (static_cast<size_t> (Reader::kSerialisedBytes));
    int position = 0;
    ASSERT_TRUE (Reader::writeEmptyPatternMemory (empty.data(), Reader::kSerialisedBytes, position));
    EXPECT_TRUE (serialised (r) == empty);

    // Empty values written, and clears: the patterns count as modified but
    // nothing is built.
    clearAllModifiedFlags (r);
    // Each call has its own pattern, from 1 to 11, so the count of 11 below shows that every one
    // of them marked its pattern.
    r.setStepTrig (0, 1, 2, 3, 0);
    r.setStepAccent (0, 2, 2, 3, 0);
    r.setStepPosition (0, 3, 2, 3, 0x80);
    r.setStepRepeat (0, 4, 2, 3, 0);
    r.setLaneValue (0, 5, 3, 2, 7, 1, -2.0f);
    r.updateStepLaneMask (0, 5, 3, 2, uint64_t (1) << 7, -2.0f);
    r.recordStepTrig (0, 6, 2, 3, 0, 0x80);
    r.clearStep (0, 7, 3, 2);
    r.clearTrack (0, 8, 3);
    r.clearTrackLane (0, 9, 3, 5);
    r.clearPatternMotion (0, 10);
    r.clearPattern (0, 11, true);
    EXPECT_EQ (r.builtPatterns(), 0u);
    EXPECT_EQ (modifiedCount (r), 11);
    // No step data and no record: writing an empty value into an unbuilt pattern is recognised as
    // no change, and the flag is all that is set.
    EXPECT_FALSE (r.holdsStepData (0, 1));
    EXPECT_EQ (r.builtRecord (0, 1), nullptr);

    // A value builds its own pattern alone.
    r.setStepTrig (2, 7, 5, 4, 90);
    // A set of patterns is a bit mask with one bit per pattern, so the equality also shows that no
    // other pattern was built.
    EXPECT_EQ (r.builtPatterns(), Reader::patternBit (2, 7));
    EXPECT_TRUE (r.isPatternBuilt (2, 7));
    EXPECT_TRUE (r.holdsStepData (2, 7));
    r.setLaneValue (3, 1, 0, 0, 4, 0, 0.5f);
    EXPECT_EQ (r.builtPatterns(), Reader::patternBit (2, 7) | Reader::patternBit (3, 1));

    // Building changes nothing a reader or the stored form sees.
    const auto some = serialised (r);
    // Built patterns get empty steps, so the serialised bytes may not differ from those taken
    // before.
    r.buildPatterns (Reader::kEveryPattern);
    EXPECT_EQ (r.builtPatterns(), Reader::kEveryPattern);
    // Allows some slack below the 64 patterns that are now resident.
    EXPECT_GT (r.residentBytes(), 60 * kPatternBytes);
    EXPECT_TRUE (serialised (r) == some);
    EXPECT_EQ (r.getStepTrig (2, 7, 5, 4), 90);
    EXPECT_EQ (r.getStepPosition (1, 1, 1, 1), 0x80);

    // Emptying the memory gives every page back.
    r.initPatternMemory();
    // Emptying also ends the built state, so later reads take the shared empty step again.
    EXPECT_EQ (r.builtPatterns(), 0u);
    EXPECT_LT (r.residentBytes(), size_t { 1 } << 20);
    EXPECT_TRUE (serialised (r) == empty);
}

// A pattern whose steps were all emptied stops being built by its bit
// alone (the audio thread may do that part); its pages go back only when
// asked, and not once it is built again.
TEST_F (PatternMemoryTest, AnEmptiedPatternStopsBeingBuiltAndGivesItsPagesBackWhenAsked)
{
    Reader& r = memory();
    r.setStepTrig (0, 1, 2, 3, 100);
    r.setStepTrig (0, 2, 2, 3, 100);
    // Taking the set also empties it: after the next write the same call reports pattern (0, 1)
    // alone.
    EXPECT_EQ (r.takeChangedPatterns(), Reader::patternBit (0, 1) | Reader::patternBit (0, 2));
    // These calls take the running pattern number, so 1 is bank 0, pattern 1.
    EXPECT_FALSE (r.unbuildIfEmpty (1)) << "it holds a trig";
    EXPECT_FALSE (r.unbuildIfEmpty (3)) << "not built";
    const auto withTrigs = serialised (r);

    r.setStepTrig (0, 1, 2, 3, 0);
    EXPECT_EQ (r.takeChangedPatterns(), Reader::patternBit (0, 1));
    // Measured before the pattern is unbuilt, because that step may change the state but not the
    // amount of memory held.
    const size_t built = r.residentBytes();
    EXPECT_TRUE (r.unbuildIfEmpty (1));
    EXPECT_FALSE (r.isPatternBuilt (0, 1));
    EXPECT_EQ (r.builtRecord (0, 1), nullptr);
    EXPECT_EQ (r.getStepPosition (0, 1, 2, 3), 0x80) << "reads as empty steps";
    EXPECT_EQ (r.residentBytes(), built) << "the pages wait to be given back";
    EXPECT_TRUE (r.hasPagesToRelease());
    r.releaseUnbuiltPages();
    EXPECT_FALSE (r.hasPagesToRelease());
    // The first and the last page of a pattern can be shared with its neighbours and so may have
    // to stay, hence the allowance of two pages.
    EXPECT_LT (r.residentBytes() + kPatternBytes - 2 * 4096, built);
    r.setStepTrig (0, 1, 2, 3, 100);
    // Building again after the release starts from empty steps, and with the trig back in place
    // the stored form must equal the earlier one.
    EXPECT_TRUE (serialised (r) == withTrigs);

    // Built again before the pages go back: they stay, with what it holds.
    r.clearStep (0, 2, 3, 2);
    EXPECT_TRUE (r.unbuildIfEmpty (2));
    // Puts a value into the pattern while its release is still pending. The release has to notice
    // that the pattern is in use again, or this trig would be lost.
    r.setStepTrig (0, 2, 5, 5, 7);
    r.releaseUnbuiltPages();
    EXPECT_TRUE (r.isPatternBuilt (0, 2));
    EXPECT_EQ (r.getStepTrig (0, 2, 5, 5), 7);

    // Built for the audio thread's waiting writes, it stays built while
    // empty, until it is cleared whole.
    r.requestBuild (1, 4);
    // Building is split in two: the request is made on one side and the pattern is built when the
    // requests are served.
    r.serveBuildRequests();
    // Pattern number 20 is bank 1, pattern 4. It has no step data, yet the request holds it.
    EXPECT_FALSE (r.unbuildIfEmpty (20));
    r.clearPattern (1, 4, true);
    // Clearing also reports the pattern as changed, which is how a caller learns that it may be
    // unbuilt now.
    EXPECT_NE (r.takeChangedPatterns() & Reader::patternBit (1, 4), 0u);
    EXPECT_TRUE (r.unbuildIfEmpty (20));
}

TEST_F (PatternMemoryTest, AReadBuildsOnlyThePatternsWhoseStepsHoldDataAndGivesBackTheRest)
{
    Reader& source = other();
    source.setStepTrig (0, 3, 1, 2, 100);
    source.setLaneValue (2, 9, 4, 5, 7, 0, 0.5f);   // motion only: no content, but data
    source.updateStepLaneMask (2, 9, 4, 5, uint64_t (1) << 7, 0.5f);
    source.setStepPosition (3, 15, 63, 15, 0x10);
    source.setPatternLength (1, 1, 32);   // a header alone builds nothing
    source.buildPattern (1, 2);           // nor do built empty steps
    source.setChainLength (9);
    const int size = Reader::kSerialisedBytes;
    const auto section = serialised (source);
    // The three patterns that hold step data. A header of its own, built but empty steps and the
    // chain must not add to this set.
    const Reader::PatternSet withSteps = Reader::patternBit (0, 3) | Reader::patternBit (2, 9) | Reader::patternBit (3, 15);

    /** Where each pattern's read ended. */
    struct Ends : PayloadReadProgress
    {
        // Called with the end of each pattern as it is read. The pointers go into the section that
        // is being read, so they can be compared with its start.
        void readUpTo (const uint8_t* end) noexcept override { ends.push_back (end); }
        std::vector<const uint8_t*> ends;
    } progress;

    Reader& r = memory();
    // Starting with everything built means that the read has to give back 61 patterns, not just
    // avoid building them.
    r.buildPatterns (Reader::kEveryPattern);
    r.setStepTrig (1, 0, 0, 0, 1);
    int position = 0;
    ASSERT_TRUE (r.readPatternMemory (7, section.data(), size, position, &progress));
    EXPECT_EQ (r.builtPatterns(), withSteps);
    EXPECT_LT (r.residentBytes(), 3 * kPatternBytes + (size_t { 1 } << 20));
    EXPECT_TRUE (sameImage (r, source));
    EXPECT_TRUE (serialised (r) == section);
    EXPECT_EQ (r.getPatternLength (1, 1), 32);
    EXPECT_EQ (r.getChainLength(), 9);

    // One report per pattern and none for the chain: the last one is at 64 * 602116, where the
    // chain bytes begin.
    ASSERT_EQ (progress.ends.size(), 64u);
    EXPECT_TRUE (std::is_sorted (progress.ends.begin(), progress.ends.end()));
    EXPECT_EQ (progress.ends.back(), section.data() + 64 * (kPatternBytes - 1));

    // A bank and a pattern read alone: built where they bring steps, given
    // back where they bring none.
    r.initPatternMemory();
    r.setStepTrig (1, 5, 0, 0, 7);
    position = 0;
    ASSERT_TRUE (r.readBankInto (7, section.data(), size, position, 2, 1));
    // Source pattern (2, 9) arrives at (1, 9). The trig set in (1, 5) was overwritten by an empty
    // pattern, so that one is no longer built.
    EXPECT_EQ (r.builtPatterns(), Reader::patternBit (1, 9));
    EXPECT_EQ (r.getLaneValue (1, 9, 4, 5, 7, 0), 0.5f);
    position = 0;
    ASSERT_TRUE (r.readPatternInto (7, section.data(), size, position, 0, 3, 1, 10));
    EXPECT_EQ (r.builtPatterns(), Reader::patternBit (1, 9) | Reader::patternBit (1, 10));
    EXPECT_EQ (r.getStepTrig (1, 10, 1, 2), 100);
    position = 0;
    ASSERT_TRUE (r.readPatternInto (7, section.data(), size, position, 0, 0, 1, 9));
    // Reading the empty pattern (0, 0) over (1, 9) takes its steps away and its built state with
    // them.
    EXPECT_EQ (r.builtPatterns(), Reader::patternBit (1, 10));
    EXPECT_EQ (r.getLaneValue (1, 9, 4, 5, 7, 0), -2.0f);
}

TEST_F (PatternMemoryTest, TheCompactFormHoldsOnlyBuiltStepsAndReadsBackAsTheSameMemory)
{
    Reader& r = memory();
    // Two patterns with data and a third that is built but empty, together with header, flag and
    // chain changes, so each part of the compact form has something to carry.
    r.setStepTrig (1, 2, 3, 4, 99);
    r.setLaneValue (3, 0, 15, 63, 35, 3, 0.25f);
    r.updateStepLaneMask (3, 0, 15, 63, uint64_t (1) << 35, 0.25f);
    r.buildPattern (2, 2);   // built and empty: stays built
    r.setPatternResolution (0, 0, 3);
    r.clearPatternModifiedFlag (0, 5);
    r.setChainEntry (4, 40);
    r.setChainLength (12);

    std::vector<uint8_t> compact;
    // The writer hands out its data in pieces, and the callback returns true to let it go on.
    ASSERT_TRUE (r.writeCompact ([&compact] (const void* data, size_t bytes) {
        const auto* b = static_cast<const uint8_t*> (data);
        compact.insert (compact.end(), b, b + bytes);
        return true;
    }));
    // A head of fixed size is followed by the steps of the built patterns, here (1, 2), (2, 2) and
    // (3, 0). The size thus depends on what is built and not on what is filled.
    EXPECT_EQ (compact.size(), Reader::kCompactHeadBytes + 3 * Reader::kPatternStepBytes);

    size_t at = 0;
    // Stands in for a source that can run dry: it refuses a piece that is not there in full and
    // copies nothing in that case.
    const auto readBack = [&compact, &at] (void* data, size_t bytes) {
        if (at + bytes > compact.size())
            return false;
        std::memcpy (data, compact.data() + at, bytes);
        at += bytes;
        return true;
    };
    // Old content in the target, which has to be gone after the read, including the built state of
    // its pattern.
    other().setStepTrig (0, 9, 0, 0, 5);
    ASSERT_TRUE (other().readCompact (readBack));
    EXPECT_EQ (at, compact.size());
    EXPECT_EQ (other().builtPatterns(), r.builtPatterns());
    EXPECT_TRUE (sameImage (other(), r));
    // Unlike the serialised form, this one keeps the modified flag, as pattern (0, 5) was cleared
    // before writing.
    EXPECT_FALSE (other().isPatternModified (0, 5));
    EXPECT_TRUE (serialised (other()) == serialised (r));

    // Cut short, it leaves the empty memory.
    compact.pop_back();
    // The source starts over with its last byte missing. The failure comes late, after much has
    // been read, and the target must not keep that part.
    at = 0;
    EXPECT_FALSE (other().readCompact (readBack));
    EXPECT_EQ (other().builtPatterns(), 0u);
    r.initPatternMemory();
    EXPECT_TRUE (sameImage (other(), r));
}

TEST_F (PatternMemoryTest, CopiesAndSwapsMoveRecordsAsTheyReadAndBuildOnlyTargetsThatTakeSteps)
{
    Reader& r = memory();
    r.setStepTrig (0, 1, 5, 5, 80);
    r.setPatternLength (0, 1, 48);
    r.setPatternLength (0, 2, 24);

    // The source comes first and the target second. Headers are copied even when there are no
    // steps to move, so the length 24 arrives.
    r.copyPattern (0, 2, 0, 3);
    EXPECT_EQ (r.builtPatterns(), Reader::patternBit (0, 1)) << "an empty pattern onto an unbuilt one";
    EXPECT_EQ (r.getPatternLength (0, 3), 24);
    r.copyPattern (0, 1, 1, 0);
    EXPECT_TRUE (r.isPatternBuilt (1, 0));
    EXPECT_EQ (r.getStepTrig (1, 0, 5, 5), 80);
    EXPECT_EQ (r.getPatternLength (1, 0), 48);
    // The built target keeps no old step: the trig at step 5 is gone, and the header comes from
    // the source.
    r.copyPattern (0, 3, 1, 0);
    EXPECT_EQ (r.getStepTrig (1, 0, 5, 5), 0) << "an empty pattern over a built one";
    EXPECT_EQ (r.getPatternLength (1, 0), 24);

    // One side is built and the other is not. The steps move to (2, 2), and (0, 1) takes over the
    // empty steps with the default length 16.
    r.swapPatterns (0, 1, 2, 2);
    EXPECT_EQ (r.getStepTrig (2, 2, 5, 5), 80);
    EXPECT_EQ (r.getPatternLength (2, 2), 48);
    EXPECT_EQ (r.getStepTrig (0, 1, 5, 5), 0);
    EXPECT_EQ (r.getPatternLength (0, 1), 16);
    r.swapPatterns (3, 3, 3, 4);
    EXPECT_FALSE (r.isPatternBuilt (3, 3)) << "two empty patterns swap without building";
    EXPECT_FALSE (r.isPatternBuilt (3, 4));

    // Across memories, record by record.
    Reader& o = other();
    // Records are addressed by the running number, 2 * 16 + 2 for bank 2, pattern 2, and the chain
    // has a number of its own.
    o.copyRecordFrom (r, 2 * 16 + 2);
    o.copyRecordFrom (r, 3);
    o.setChainEntry (0, 5);
    o.copyRecordFrom (r, Reader::kChainRecord);
    // Record 3 was copied as well but has a header and no steps, so it is not built in the target
    // either.
    EXPECT_EQ (o.builtPatterns(), Reader::patternBit (2, 2));
    EXPECT_TRUE (o.recordEquals (r, 2 * 16 + 2));
    EXPECT_TRUE (o.recordEquals (r, 3));
    EXPECT_TRUE (o.recordEquals (r, Reader::kChainRecord));
    EXPECT_EQ (o.getPatternLength (0, 3), 24);

    // A record read out is the record as it reads.
    std::vector<uint8_t> record (Reader::recordBytes (3));
    // Record 3 is not built, so its steps have to be filled in from the empty step. Byte 1 is the
    // length, and step 100 behind the 5 header bytes is track 1, step 36.
    o.readRecord (3, record.data());
    EXPECT_EQ (record[1], 24);
    EXPECT_EQ (std::memcmp (record.data() + 5 + kStepBytes * 100, Reader::emptyStep(), kStepBytes), 0);
}

//==============================================================================
// A staging holds only the records staged; the pieces it gives copy back
// exactly the staged records that differ from the live memory, so an edit
// made on it lands as whole records, and only where it changed something.
TEST_F (PatternMemoryTest, AStagingWritesBackOnlyTheStagedRecordsItChangedAndHoldsOnlyWhatItStaged)
{
    Reader& live = memory();
    live.setStepTrig (1, 2, 5, 3, 77);
    live.setStepTrig (1, 3, 5, 3, 66);
    live.setChainEntry (0, 9);

    QMXPatternStaging staging;
    EXPECT_LT (staging.memory().residentBytes(), size_t { 1 } << 20) << "nothing staged, no steps resident";
    // Two patterns are staged but just one is edited below, so that an unchanged staged record can
    // be told from a changed one.
    staging.stagePattern (live, 1, 2);
    staging.stagePattern (live, 1, 3);
    staging.stage (live, QMXPatternStaging::kChainRecord);
    EXPECT_LT (staging.memory().residentBytes(), 2 * kPatternBytes + (size_t { 1 } << 20));
    EXPECT_EQ (staging.memory().getStepTrig (1, 2, 5, 3), 77) << "staged as it stands";
    EXPECT_TRUE (staging.changedRecords (live).empty()) << "nothing changed yet";

    // The edits go to the staging's own memory. The live memory does not see them until the pieces
    // are applied.
    staging.memory().setStepTrig (1, 2, 6, 4, 55);
    staging.memory().setChainEntry (1, 40);
    staging.memory().setStepTrig (0, 0, 0, 0, 1);   // not staged: never written back
    // Each piece is a function that writes one whole record into the memory it is given. Pattern
    // (1, 3) is staged but unchanged and yields none.
    const auto pieces = staging.changedRecords (live);
    ASSERT_EQ (pieces.size(), 2u) << "pattern B3 and the chain";

    // The expected result is set up independently in the second memory: the original values plus
    // the two edits, without the trig in the pattern that was not staged.
    other().setStepTrig (1, 2, 5, 3, 77);
    other().setStepTrig (1, 3, 5, 3, 66);
    other().setChainEntry (0, 9);
    other().setStepTrig (1, 2, 6, 4, 55);
    other().setChainEntry (1, 40);
    // After all pieces have run, the live memory must equal it in every record, which includes the
    // headers and the flags.
    for (const auto& piece : pieces)
        piece (live);
    EXPECT_TRUE (sameImage (live, other()));

    // An unbuilt live pattern stages unbuilt, and an edit that gives it
    // steps builds it in the live memory when its piece is written.
    QMXPatternStaging fromEmpty;
    fromEmpty.stagePattern (live, 3, 15);
    // Staging copies the unbuilt state along with the record, so an empty pattern costs no step
    // memory here.
    EXPECT_FALSE (fromEmpty.memory().isPatternBuilt (3, 15));
    fromEmpty.memory().setStepTrig (3, 15, 0, 0, 1);
    // Making the pieces already prepares the live memory by building the target pattern, so the
    // live reader is touched before any piece runs.
    const auto grown = fromEmpty.changedRecords (live);
    ASSERT_EQ (grown.size(), 1u);
    EXPECT_TRUE (live.isPatternBuilt (3, 15)) << "built when the piece is made, off the audio thread";
    EXPECT_EQ (live.getStepTrig (3, 15, 0, 0), 0) << "and unchanged until the piece lands";
    grown.front() (live);
    EXPECT_EQ (live.getStepTrig (3, 15, 0, 0), 1);
}
