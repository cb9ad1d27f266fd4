/*
 * Feeds hand-built stored chunks of older, current and newer versions to the converter and loader,
 * and compares the resulting records word by word. The helpers build a chunk from a three-word
 * header and its data, and convert it over the type's default record, so each word a rule does not
 * set shows its default. Later tests cut chunks short, lie in the length word, shift the bytes to
 * an odd address or pass a record that is too small. The last test covers loadCurrentModuleChunk,
 * which copies a chunk of the current version without conversion.
 */
#include "data/chunks/ModuleChunkConversion.h"
#include "vocabulary/ModuleChunkHeader.h"
#include "data/chunks/ModuleChunkRecords.h"
#include "vocabulary/ModuleRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
using Words = std::vector<int16_t>;

// Takes the instance before the level, the other way round from convert and stored's level first.
Words defaults (ModuleType type, int instance = 0, int level = 0)
{
    Words record (static_cast<size_t> (getModuleRecordLength (typeCode (type))));
    writeDefaultModuleRecord (typeCode (type), record.data(), record.size(), instance, level);
    return record;
}

/** A stored chunk: header (length = header + data unless given) and data words 3 onward. */
Words stored (ModuleType type, int version, Words data, int level = 0, int instance = 0, int lengthWord = -1)
{
    // An explicit lengthWord lets a chunk claim more or fewer words than it holds; -1 means an
    // honest length.
    const int length = lengthWord >= 0 ? lengthWord : static_cast<int> (data.size()) + 3;
    // The version is the high byte of word 0 above the level, and the type code the high byte of
    // word 1 above the instance. Mixer20 version 2, level 2, instance 1 with 62 data words starts
    // 0x0202, 0x2101, 65.
    data.insert (data.begin(), { chunkWord (level, version), chunkWord (instance, typeCode (type)), static_cast<int16_t> (length) });
    return data;
}

/** Data words 3..last, word w holding base + w. */
Words counting (int last, int base = 1000)
{
    // Words 3 to last are last - 2 words: counting (7) holds the five values 1003 to 1007. Since
    // each value names its word, a word copied to the wrong place is easy to spot.
    Words data (static_cast<size_t> (last - 2));
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<int16_t> (base + 3 + static_cast<int> (i));
    return data;
}

struct Result
{
    // 1 when a rule handled the version, else 0. It does not tell whether the record changed: a
    // newer Keyboard gives 0 with some settings taken, and a newer Mixer20 gives 1 with the
    // default kept.
    int status;
    Words record;
};

/** Converts into the type's default record. Both the stored chunk and the
    record live in heap blocks of exactly their size, so a read or write
    past either end shows under AddressSanitizer. */
Result convert (ModuleType type, const Words& chunk, int level = 0, int instance = 0)
{
    const int code = typeCode (type);
    const auto length = static_cast<size_t> (getModuleRecordLength (code));
    auto record = std::make_unique<int16_t[]> (length);
    // The defaults must be in place before converting, because the rules overwrite just the words
    // they set.
    writeDefaultModuleRecord (code, record.get(), length, instance, level);

    auto data = std::make_unique<int16_t[]> (chunk.size());
    std::copy (chunk.begin(), chunk.end(), data.get());
    // The version is passed separately from the chunk, so it is read from the header here; an
    // empty chunk has no word 0 to read.
    const int version = chunk.empty() ? 0 : highByteOf (chunk[0]);

    Result result;
    result.status = convertModuleChunk (code, level, instance, version, getCurrentRecordVersion (code),
                                        StoredWords (data.get(), chunk.size()), record.get(), length);
    result.record.assign (record.get(), record.get() + length);
    return result;
}

// Does no bounds check, so the record must hold at least first + count words.
Words slice (const Words& words, int first, int count)
{
    return Words (words.begin() + first, words.begin() + first + count);
}
} // namespace

//==============================================================================
TEST (ModuleChunkConversion, KeyboardZonesGrowToEightWords)
{
    // Version 3 has four zones of five words after these settings, 8 + 4 * 5 = 28 words in all.
    // The record has 8 + 4 * 8 = 40, each zone ending in the added words 1, 60, 0.
    Words data = { 0, 1, -1, 2, 300 };                          // words 3-7
    data.insert (data.end(), { 0, 127, 60, 16256, 1 });          // zone 0
    // Differs from its neighbours, so a wrong step between zones cannot pass unnoticed.
    data.insert (data.end(), { 36, 48, 40, 8000, 0 });           // zone 1
    data.insert (data.end(), { 0, 127, 60, 16256, 1 });
    data.insert (data.end(), { 1, 2, 3, 4, 5 });
    const auto r = convert (ModuleType::Keyboard, stored (ModuleType::Keyboard, 3, data));

    ASSERT_EQ (r.status, 1);
    EXPECT_EQ (slice (r.record, 0, 8), (Words { 0x0500, 0x0200, 40, 0, 1, -1, 2, 300 }));
    EXPECT_EQ (slice (r.record, 8, 8), (Words { 0, 127, 60, 16256, 1, 1, 60, 0 }));
    EXPECT_EQ (slice (r.record, 16, 8), (Words { 36, 48, 40, 8000, 0, 1, 60, 0 }));
    EXPECT_EQ (slice (r.record, 24, 8), (Words { 0, 127, 60, 16256, 1, 1, 60, 0 }));
    EXPECT_EQ (slice (r.record, 32, 8), (Words { 1, 2, 3, 4, 5, 1, 60, 0 }));

    // A newer record: the leading settings only, zones at their defaults, result 0.
    const auto newer = convert (ModuleType::Keyboard, stored (ModuleType::Keyboard, 6, counting (45)));
    EXPECT_EQ (newer.status, 0);
    auto expected = defaults (ModuleType::Keyboard);
    for (int w = 3; w <= 7; ++w)
        expected[static_cast<size_t> (w)] = static_cast<int16_t> (1000 + w);
    // Comparing the whole record also shows that the header stays that of the current version, not
    // 6.
    EXPECT_EQ (newer.record, expected);
}

TEST (ModuleChunkConversion, EnvelopeSlopes)
{
    Words v1 = counting (15);
    // Data starts at word 3, so word w of the chunk is at index w - 3.
    v1[12 - 3] = 500;                                            // "attack slope"
    const auto r1 = convert (ModuleType::Envelope, stored (ModuleType::Envelope, 1, v1, 0, 2), 0, 2);
    ASSERT_EQ (r1.status, 1);
    EXPECT_EQ (slice (r1.record, 0, 3), (Words { 0x0400, 0x0602, 20 }));
    EXPECT_EQ (r1.record[11], 1011);
    EXPECT_EQ (r1.record[12], 500);
    // The one slope of version 1 goes from word 12 to words 16 and 19, while 17 and 18 become 0.
    EXPECT_EQ (slice (r1.record, 16, 4), (Words { 500, 0, 0, 500 }));

    const auto r2 = convert (ModuleType::Envelope, stored (ModuleType::Envelope, 2, counting (17)));
    // Version 2 has its own words 16 and 17; 18 is filled with 0, and 19 repeats word 16.
    EXPECT_EQ (slice (r2.record, 16, 4), (Words { 1016, 1017, 0, 1016 }));

    const auto r3 = convert (ModuleType::Envelope, stored (ModuleType::Envelope, 3, counting (18)));
    EXPECT_EQ (slice (r3.record, 16, 4), (Words { 1016, 1017, 1018, 1016 }));

    // A newer, longer record: copied as far as the record reaches.
    const auto r5 = convert (ModuleType::Envelope, stored (ModuleType::Envelope, 5, counting (30)));
    ASSERT_EQ (r5.status, 1);
    // The stored length of 31 is not taken over; the record keeps its own 20.
    EXPECT_EQ (r5.record[2], 20);
    EXPECT_EQ (slice (r5.record, 17, 3), (Words { 1017, 1018, 1019 }));
}

TEST (ModuleChunkConversion, OscillatorVcaSampleSettingsAndCVModulator)
{
    const auto osc = convert (ModuleType::Oscillator, stored (ModuleType::Oscillator, 2, counting (22)));
    ASSERT_EQ (osc.status, 1);
    EXPECT_EQ (osc.record[12], 1012);
    // The rule overwrites words 13 to 15 with 11 even though the chunk holds 1013 to 1015 there,
    // and it does the same to words 20 to 22.
    EXPECT_EQ (slice (osc.record, 13, 3), (Words { 11, 11, 11 }));
    EXPECT_EQ (osc.record[19], 1019);
    EXPECT_EQ (slice (osc.record, 20, 3), (Words { 0, 8128, 8128 }));

    const auto vca2 = convert (ModuleType::Vca, stored (ModuleType::Vca, 2, counting (7)));
    // Version 2 ends at word 7, so words 8 and 9 are filled in; version 3 below brings its own
    // word 8 and lacks just word 9.
    EXPECT_EQ (slice (vca2.record, 7, 3), (Words { 1007, 16256, 8128 }));
    const auto vca3 = convert (ModuleType::Vca, stored (ModuleType::Vca, 3, counting (8)));
    EXPECT_EQ (slice (vca3.record, 7, 3), (Words { 1007, 1008, 8128 }));

    const auto sss = convert (ModuleType::SampleServerSettings, stored (ModuleType::SampleServerSettings, 1, counting (8)));
    ASSERT_EQ (sss.status, 1);
    EXPECT_EQ (slice (sss.record, 7, 3), (Words { 1007, 1008, 8128 }));

    const auto cv = convert (ModuleType::CVModulator, stored (ModuleType::CVModulator, 1, counting (8)));
    ASSERT_EQ (cv.status, 1);
    // Has to stop the test on failure, since the slices below reach word 9.
    ASSERT_EQ (cv.record.size(), 10u);
    EXPECT_EQ (slice (cv.record, 0, 3), (Words { 0x0200, 0x4900, 10 }));
    EXPECT_EQ (slice (cv.record, 7, 3), (Words { 1007, 1008, 8128 }));
}

TEST (ModuleChunkConversion, Mixer20Versions)
{
    // Version 2: channels of three words become four, "Valid" 0.
    Words data (62, 0);                                          // words 3..64
    // The 5 is there to be dropped: word 3 of the converted record is 0.
    data[0] = 5;                                                 // word 3
    data[4 - 3] = 9000;
    data[5 - 3] = 1;
    // Channel c starts at stored word 4 + 3c and at record word 4 + 4c, so channel 19 moves from
    // 61 to 80 and its third word from 63 to 82.
    data[4 + 3 * 19 - 3] = 7000;
    data[6 + 3 * 19 - 3] = 1;
    // The word after the last channel, 4 + 3 * 20 = 64, moves to 4 + 4 * 20 = 84.
    data[64 - 3] = 1;
    const auto v2 = convert (ModuleType::Mixer20, stored (ModuleType::Mixer20, 2, data, 2, 1), 2, 1);
    ASSERT_EQ (v2.status, 1);
    EXPECT_EQ (slice (v2.record, 0, 4), (Words { 0x0302, 0x2101, 85, 0 }));
    EXPECT_EQ (slice (v2.record, 4, 4), (Words { 9000, 1, 0, 0 }));
    EXPECT_EQ (slice (v2.record, 8, 4), (Words { 0, 0, 0, 0 }));
    EXPECT_EQ (slice (v2.record, 80, 4), (Words { 7000, 0, 1, 0 }));
    EXPECT_EQ (v2.record[84], 1);

    // Versions 0 and 1: "ComputePeakVal" is on for the first mixer only.
    for (int version : { 0, 1 })
    {
        const auto first = convert (ModuleType::Mixer20, stored (ModuleType::Mixer20, version, counting (84), 2, 0), 2, 0);
        const auto second = convert (ModuleType::Mixer20, stored (ModuleType::Mixer20, version, counting (84), 2, 1), 2, 1);
        // The chunk holds 1084 in this word, so the 1 and the 0 come from the instance and not
        // from the stored data.
        EXPECT_EQ (first.record[84], 1);
        EXPECT_EQ (second.record[84], 0);
        EXPECT_EQ (second.record[83], 1083);
    }

    // A newer record keeps the default and reports a rule.
    const auto v4 = convert (ModuleType::Mixer20, stored (ModuleType::Mixer20, 4, counting (90), 2, 1), 2, 1);
    EXPECT_EQ (v4.status, 1);
    EXPECT_EQ (v4.record, defaults (ModuleType::Mixer20, 1, 2));
}

TEST (ModuleChunkConversion, GlobalKernelSettingsTempoAndChokeMasks)
{
    struct Case
    {
        int16_t bpm;
        int16_t raw;
    };
    // The raw tempo is (bpm - 10) * 16256 / 290 with the fraction dropped: 120 gives 6166 and 60
    // gives 2802. Without the hold at the ends, 2000 would give about 111549, which does not fit
    // in 16 bits.
    const Case cases[] = {
        { 120, 6166 }, { 60, 2802 }, { 300, 16256 }, { 10, 0 },
        // Outside 10..300 the raw value is held at its ends, not wrapped.
        { 5, 0 }, { -32768, 0 }, { 301, 16256 }, { 2000, 16256 }, { 32767, 16256 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.bpm);
        auto data = counting (25);                               // choke masks non-zero in the stored chunk
        data[4 - 3] = c.bpm;
        const auto r = convert (ModuleType::GlobalKernelSettings, stored (ModuleType::GlobalKernelSettings, 2, data, 2), 2);
        ASSERT_EQ (r.status, 1);
        EXPECT_EQ (slice (r.record, 0, 3), (Words { 0x0402, 0x4000, 26 }));
        EXPECT_EQ (r.record[4], c.raw);
        EXPECT_EQ (r.record[3], 1003);
        EXPECT_EQ (r.record[9], 1009);
        // Words 10 to 25 are cleared whatever the chunk holds, here 1010 to 1025.
        EXPECT_TRUE (std::all_of (r.record.begin() + 10, r.record.end(), [] (int16_t w) { return w == 0; }));
    }

    const auto v3 = convert (ModuleType::GlobalKernelSettings, stored (ModuleType::GlobalKernelSettings, 3, counting (25), 2), 2);
    EXPECT_EQ (v3.record[4], 1004) << "version 3 already holds a raw tempo";
    EXPECT_TRUE (std::all_of (v3.record.begin() + 10, v3.record.end(), [] (int16_t w) { return w == 0; }));
}

TEST (ModuleChunkConversion, SampleOscillatorVersions)
{
    const auto v1 = convert (ModuleType::SampleOscillator, stored (ModuleType::SampleOscillator, 1, counting (10)));
    ASSERT_EQ (v1.status, 1);
    // Version 1 ends at word 10; the rule adds 3, 3 and leaves the last two words at 0.
    EXPECT_EQ (slice (v1.record, 9, 6), (Words { 1009, 1010, 3, 3, 0, 0 }));

    // Newer: taken as stored, version included; the length stays the record's.
    const auto v3 = convert (ModuleType::SampleOscillator, stored (ModuleType::SampleOscillator, 3, counting (19), 0, 0));
    ASSERT_EQ (v3.status, 1);
    // Word 0 carries the stored version 3, but word 2 stays 15 although the chunk says 20.
    EXPECT_EQ (slice (v3.record, 0, 3), (Words { 0x0300, 0x4b00, 15 }));
    EXPECT_EQ (v3.record[14], 1014);
}

TEST (ModuleChunkConversion, ProgSpecTargetsAndTopSpec)
{
    // Version 3: 24 targets of 14 words.
    Words data (337, 0);                                         // words 3..339
    data[0] = 0;
    // Each field gets its own value, because steps of 20 leave room for 14 fields: target 23 field
    // 13 is 100 + 460 + 13 = 573.
    for (int target = 0; target < 24; ++target)
        for (int field = 0; field < 14; ++field)
            data[static_cast<size_t> (1 + 14 * target + field)] = static_cast<int16_t> (100 + 20 * target + field);
    const auto v3 = convert (ModuleType::QMXProgSpec, stored (ModuleType::QMXProgSpec, 3, data, 1), 1);
    ASSERT_EQ (v3.status, 1);
    EXPECT_EQ (v3.record[3], 0);
    for (int macro = 0; macro < 6; ++macro)
    {
        for (int target = 0; target < 4; ++target)
        {
            // The flat list of 24 is dealt out four to a macro, so macro 2 target 1 is stored
            // target 9.
            const int index = 4 * macro + target;
            const int at = macroTargetWordIndex (macro, target);
            for (int field = 0; field < 14; ++field)
                EXPECT_EQ (v3.record[static_cast<size_t> (at + field)], 100 + 20 * index + field);
            // The record's target has a fifteenth word that version 3 did not store.
            EXPECT_EQ (v3.record[static_cast<size_t> (at + 14)], 0) << "Mode";
        }
    }

    // Any other version: word 3 only, the macros stay empty.
    const auto v2 = convert (ModuleType::QMXProgSpec, stored (ModuleType::QMXProgSpec, 2, counting (339), 1), 1);
    ASSERT_EQ (v2.status, 1);
    auto expected = defaults (ModuleType::QMXProgSpec, 0, 1);
    expected[3] = 1003;
    EXPECT_EQ (v2.record, expected);

    // Here too word 3 is all that is taken from the chunk.
    const auto top = convert (ModuleType::QMXTopSpec, stored (ModuleType::QMXTopSpec, 1, counting (24), 2), 2);
    ASSERT_EQ (top.status, 1);
    expected = defaults (ModuleType::QMXTopSpec, 0, 2);
    expected[3] = 1003;
    EXPECT_EQ (top.record, expected);
}

TEST (ModuleChunkConversion, TypesAndVersionsWithoutRuleKeepTheDefault)
{
    struct Case
    {
        ModuleType type;
        int version;
    };
    const Case cases[] = {
        { ModuleType::ProgramHeader, 0 }, { ModuleType::Filter, 1 }, { ModuleType::BeatRepeater, 1 },
        { ModuleType::Effect, 0 }, { ModuleType::Reverb2, 0 }, { ModuleType::Bypass, 0 },
        { ModuleType::MiniMixer, 1 }, { ModuleType::RingMod, 0 }, { ModuleType::Oscillator, 0 },
        { ModuleType::Oscillator, 1 }, { ModuleType::Vca, 5 }, { ModuleType::GlobalKernelSettings, 1 },
        { ModuleType::GlobalKernelSettings, 5 }, { ModuleType::CVModulator, 0 }, { ModuleType::CVModulator, 3 },
        { ModuleType::Keyboard, 5 }, { ModuleType::Envelope, 4 }, { ModuleType::SampleOscillator, 2 },
        { ModuleType::SampleServerSettings, 3 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << moduleTypeName (typeCode (c.type)) << " v" << c.version);
        const int length = getModuleRecordLength (typeCode (c.type));
        // The chunk runs past the end of the record, so a default that remains is not the result
        // of a lack of data.
        const auto r = convert (c.type, stored (c.type, c.version, counting (length + 4)));
        EXPECT_EQ (r.status, 0);
        EXPECT_EQ (r.record, defaults (c.type));
    }
    int16_t word = 0;
    // Type codes without a module are refused with 0, on either side of the valid range.
    EXPECT_EQ (convertModuleChunk (94, 0, 0, 0, 1, StoredWords (&word, 1), &word, 1), 0);
    EXPECT_EQ (convertModuleChunk (-1, 0, 0, 0, 1, StoredWords (&word, 1), &word, 1), 0);
}

//==============================================================================
namespace
{
struct RuleCase
{
    ModuleType type;
    int version;
    // Includes the three header words: QMXProgSpec version 3 is 3 + 1 + 24 * 14 = 340.
    int layoutWords;    // words the stored layout of that version holds
};

const RuleCase kEveryRule[] = {
    { ModuleType::Keyboard, 3, 28 },           { ModuleType::Keyboard, 6, 45 },
    { ModuleType::Oscillator, 2, 23 },         { ModuleType::Envelope, 1, 16 },
    { ModuleType::Envelope, 2, 18 },           { ModuleType::Envelope, 3, 19 },
    { ModuleType::Envelope, 5, 25 },           { ModuleType::Vca, 2, 8 },
    { ModuleType::Vca, 3, 9 },                 { ModuleType::Mixer20, 1, 85 },
    { ModuleType::Mixer20, 2, 65 },            { ModuleType::SampleServerSettings, 2, 9 },
    { ModuleType::GlobalKernelSettings, 2, 26 }, { ModuleType::GlobalKernelSettings, 3, 26 },
    { ModuleType::CVModulator, 1, 9 },         { ModuleType::SampleOscillator, 1, 11 },
    { ModuleType::SampleOscillator, 3, 15 },   { ModuleType::QMXProgSpec, 3, 340 },
    { ModuleType::QMXProgSpec, 2, 340 },       { ModuleType::QMXTopSpec, 1, 25 },
};
} // namespace

TEST (ModuleChunkConversion, ShortChunksAndLengthWordsPastTheDataReadOnlyWhatIsHeld)
{
    for (const auto& c : kEveryRule)
    {
        SCOPED_TRACE (testing::Message() << moduleTypeName (typeCode (c.type)) << " v" << c.version);
        const auto full = stored (c.type, c.version, counting (c.layoutWords - 1));

        // Starts at the bare header. Layouts over 40 words are cut in steps of 37 to keep the test
        // short, so 340 words are tried at ten lengths from 3 to 336.
        for (int held = 3; held < c.layoutWords; held += (c.layoutWords > 40 ? 37 : 1))
        {
            SCOPED_TRACE (held);
            // Only `held` words in memory, but the length word claims the
            // whole layout (or far more): the same result as a chunk whose
            // length says `held`.
            auto truncated = Words (full.begin(), full.begin() + held);
            // The length word still claims the whole layout, while convert puts the held words in
            // a block of just that size.
            const auto pastData = convert (c.type, truncated);
            truncated[2] = 30000;
            const auto farPastData = convert (c.type, truncated);
            truncated[2] = static_cast<int16_t> (held);
            // The yardstick for the other results: a chunk whose length word and data agree.
            const auto honest = convert (c.type, truncated);
            EXPECT_EQ (pastData.record, honest.record);
            EXPECT_EQ (farPastData.record, honest.record);

            // A length word shorter than the data: the words after it belong
            // to the next chunk and are never taken.
            auto padded = full;
            // The reverse case: all words are in memory, but the length word ends the chunk early.
            padded[2] = static_cast<int16_t> (held);
            EXPECT_EQ (convert (c.type, padded).record, honest.record);
        }
    }
}

TEST (ModuleChunkConversion, MissingWordsKeepTheirDefaults)
{
    // Keyboard v3 ending after zone 0: the other zones stay default, with the
    // words the rule sets.
    Words data = { 0, 1, 2, 3, 4, 10, 100, 61, 9000, 0 };
    // Ten data words reach word 12, the end of zone 0, while the length word claims the full 28.
    const auto kb = convert (ModuleType::Keyboard, stored (ModuleType::Keyboard, 3, data, 0, 0, 28));
    EXPECT_EQ (slice (kb.record, 8, 8), (Words { 10, 100, 61, 9000, 0, 1, 60, 0 }));
    // The first five words are the default zone; the added 1, 60, 0 are written even though the
    // zone was not stored.
    EXPECT_EQ (slice (kb.record, 16, 8), (Words { 0, 127, 60, 16256, 1, 1, 60, 0 }));

    // GlobalKernelSettings v2 ending before its tempo keeps the default tempo.
    const auto gks = convert (ModuleType::GlobalKernelSettings, stored (ModuleType::GlobalKernelSettings, 2, { 0 }, 2, 0, 26), 2);
    EXPECT_EQ (gks.record[3], 0);
    EXPECT_EQ (gks.record[4], defaults (ModuleType::GlobalKernelSettings)[4]);

    // Mixer20 v2 ending after channel 0: channel 1 keeps its default level.
    const auto mixer = convert (ModuleType::Mixer20, stored (ModuleType::Mixer20, 2, { 1, 9000, 1, 0 }, 2, 0, 65), 2);
    // Channel 0 is widened as usual, and channel 1 keeps the default level 12000 because stored
    // word 7 is not there.
    EXPECT_EQ (slice (mixer.record, 4, 8), (Words { 9000, 1, 0, 0, 12000, 0, 0, 0 }));
    EXPECT_EQ (mixer.record[84], 0);

    // Envelope v1 whose length word ends before "attack slope": the slopes
    // it would have set keep their defaults.
    auto env = stored (ModuleType::Envelope, 1, counting (15), 0, 0, 10);
    const auto envelope = convert (ModuleType::Envelope, env);
    EXPECT_EQ (envelope.record[9], 1009);
    EXPECT_EQ (envelope.record[12], 8128);
    EXPECT_EQ (envelope.record[16], 8128);
    EXPECT_EQ (envelope.record[19], 8128);
}

TEST (ModuleChunkConversion, StoredBytesAtAnOddOffset)
{
    const auto chunk = stored (ModuleType::CVModulator, 1, { 1, 2, 3, 4, 5, 6 });
    const size_t bytes = chunk.size() * 2;
    // One spare byte in front puts the chunk at an odd address, where reading it through an
    // int16_t pointer would be misaligned.
    auto block = std::make_unique<uint8_t[]> (bytes + 1);
    std::memcpy (block.get() + 1, chunk.data(), bytes);

    auto record = std::make_unique<int16_t[]> (10);
    initCVModulatorRecord (record.get(), 0, 0);
    // Given a byte pointer, StoredWords takes its size in bytes, here 18; the other tests give it
    // words and a count of words.
    ASSERT_EQ (convertModuleChunk (typeCode (ModuleType::CVModulator), 0, 0, 1, 2, StoredWords (block.get() + 1, bytes),
                                   record.get(), 10),
               1);
    EXPECT_EQ (Words (record.get(), record.get() + 10), (Words { 0x0200, 0x4900, 10, 1, 2, 3, 4, 5, 6, 8128 }));
}

TEST (ModuleChunkConversion, RefusesRecordsTooSmallAndChunksWithoutHeader)
{
    const auto chunk = stored (ModuleType::Vca, 2, counting (7));
    auto record = std::make_unique<int16_t[]> (9);
    // A pattern that no rule writes, so even a partly filled record would show.
    std::fill (record.get(), record.get() + 9, int16_t (0x5a5a));
    EXPECT_EQ (convertModuleChunk (typeCode (ModuleType::Vca), 0, 0, 2, 4, StoredWords (chunk.data(), chunk.size()),
                                   record.get(), 9),
               0);
    EXPECT_TRUE (std::all_of (record.get(), record.get() + 9, [] (int16_t w) { return w == 0x5a5a; }));

    auto full = std::make_unique<int16_t[]> (10);
    // Two words are less than the header of three, so there is no length word to read.
    EXPECT_EQ (convertModuleChunk (typeCode (ModuleType::Vca), 0, 0, 2, 4, StoredWords (chunk.data(), 2), full.get(), 10), 0);
    EXPECT_EQ (convertModuleChunk (typeCode (ModuleType::Vca), 0, 0, 2, 4, StoredWords (chunk.data(), chunk.size()),
                                   nullptr, 10),
               0);
}

//==============================================================================
TEST (ModuleChunkLoad, CurrentVersionCopyIsBoundedByBothSides)
{
    // Same layout: the whole chunk; the length word stays the record's.
    auto chunk = stored (ModuleType::Vca, 4, { 1, 2, 3, 4, 5, 6, 7 }, 0, 1);
    Words record = defaults (ModuleType::Vca);
    // Returns how many words of the record the chunk covers, header included.
    EXPECT_EQ (loadCurrentModuleChunk (StoredWords (chunk.data(), chunk.size()), record.data(), record.size()), 10);
    // Words 0 and 1 come from the chunk, which is why the instance changes from 0 to 1.
    EXPECT_EQ (record, (Words { 0x0400, 0x0701, 10, 1, 2, 3, 4, 5, 6, 7 }));

    // A longer stored chunk fills no more than the record's own length.
    chunk = stored (ModuleType::Vca, 4, counting (20));
    auto exact = std::make_unique<int16_t[]> (10);
    initVcaRecord (exact.get(), 0, 0);
    EXPECT_EQ (loadCurrentModuleChunk (StoredWords (chunk.data(), chunk.size()), exact.get(), 10), 10);
    EXPECT_EQ (exact[2], 10);
    EXPECT_EQ (exact[9], 1009);

    // A length word past the data: only what is held.
    chunk = stored (ModuleType::Vca, 4, { 1, 2 }, 0, 0, 10);
    record = defaults (ModuleType::Vca);
    // An exact-size copy, because the vector may have spare capacity that would hide a read past
    // its end.
    auto held = std::make_unique<int16_t[]> (chunk.size());
    std::copy (chunk.begin(), chunk.end(), held.get());
    // Three header words and the two held data words; the record keeps its defaults from word 5
    // on.
    EXPECT_EQ (loadCurrentModuleChunk (StoredWords (held.get(), chunk.size()), record.data(), record.size()), 5);
    EXPECT_EQ (slice (record, 3, 7), (Words { 1, 2, 0, 0, 8128, 16256, 8128 }));

    // A record whose own length word is damaged is still bounded by its size.
    chunk = stored (ModuleType::Vca, 4, counting (40));
    Words damaged (10, 0);
    damaged[2] = 1000;
    // The bound is the size passed in, 10, and neither the damaged 1000 nor the 41 words of the
    // chunk.
    EXPECT_EQ (loadCurrentModuleChunk (StoredWords (chunk.data(), chunk.size()), damaged.data(), damaged.size()), 10);

    EXPECT_EQ (loadCurrentModuleChunk (StoredWords (chunk.data(), 2), record.data(), record.size()), 0);
}
