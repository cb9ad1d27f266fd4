/*
 * Checks the stored form of a module's settings, a run of 16-bit words with a three-word header in
 * front of the data. The first tests pack headers by hand and read them back through the accessors
 * and through StoredChunk, which bounds what can be read. Later ones build default records and
 * compare them with words written out by hand, then ask the name lookups for entries up to and
 * past the ends of their tables. At the end recordRows feeds one parameterised case per type, and
 * a closing test covers the codes that have no row.
 */
#include "vocabulary/ModuleChunkHeader.h"
#include "data/chunks/ModuleChunkNames.h"
#include "data/chunks/ModuleChunkRecords.h"
#include "data/chunks/DefaultModuleChunk.h"
#include "vocabulary/ModuleRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
// The buffer is sized from the length table and filled with 0x5a5a, so a data word that the writer
// leaves alone stands out when a test compares it. The writer's return value must equal that same
// length, which ties the two tables together for each type used here.
std::vector<int16_t> defaultRecord (ModuleType type, int instance, int level)
{
    // A type without a record has length 0 and would give an empty vector here, so callers pass
    // types that have a default.
    std::vector<int16_t> record (static_cast<size_t> (getModuleRecordLength (typeCode (type))), 0x5a5a);
    EXPECT_EQ (writeDefaultModuleRecord (typeCode (type), record.data(), record.size(), instance, level),
               static_cast<int> (record.size()));
    return record;
}
} // namespace

TEST (ModuleChunkHeader, LayoutAndAccessors)
{
    // The first argument of chunkWord lands in the low byte and the second in the high byte: level
    // 2 with version 5 gives 0x0502, and instance 7 with type 33 (0x21) gives 0x2107.
    const int16_t record[] = { chunkWord (2, 5), chunkWord (7, 33), 85, -1 };
    EXPECT_EQ (record[0], 0x0502);
    EXPECT_EQ (record[1], 0x2107);
    EXPECT_EQ (chunkLevel (record), 2);
    EXPECT_EQ (chunkVersion (record), 5);
    EXPECT_EQ (chunkInstance (record), 7);
    EXPECT_EQ (chunkType (record), 33);
    EXPECT_EQ (chunkLength (record), 85);
    EXPECT_EQ (getRecordFirstDataWord (record), -1);
    // A module's load gets the chunk from a base two words before its header.
    const int16_t loadBase[] = { 0, 0, record[0], record[1], record[2], record[3] };
    // Index 2 reaches loadBase[4], the length word 85. The index therefore counts from the header,
    // and the two leading words are added by readRecordWord itself.
    EXPECT_EQ (readRecordWord (2, loadBase), 85);
    EXPECT_EQ (readRecordWord (3, loadBase), -1);

    // The byte form is the same six bytes.
    ModuleChunkHeader header {};
    // The byte struct lines up with the words because the low byte of a word comes first in
    // memory. Level is thus the first byte and version the second, and on a host with the other
    // byte order the two would trade places.
    std::memcpy (&header, record, sizeof header);
    EXPECT_EQ (header.level, 2);
    EXPECT_EQ (header.version, 5);
    EXPECT_EQ (header.instance, 7);
    EXPECT_EQ (header.type, 33);
    EXPECT_EQ (header.length, 85);
}

TEST (ModuleChunkHeader, StoredChunkNeverReadsPastItsLengthOrItsData)
{
    // The length word says 5 and counts the header too, so the data words are 11 and 12. The
    // trailing 99 and 98 are in the buffer but outside the chunk, and reading index 5 must give
    // the fallback -7 instead of 99.
    const std::vector<int16_t> words = { chunkWord (0, 1), chunkWord (0, 6), 5, 11, 12, 99, 98 };
    const StoredChunk bounded (StoredWords (words.data(), words.size()));
    ASSERT_TRUE (bounded.hasHeader());
    EXPECT_EQ (bounded.readableWords(), 5u) << "the length word ends the chunk";
    EXPECT_EQ (bounded.wordOr (4, -7), 12);
    EXPECT_EQ (bounded.wordOr (5, -7), -7);

    // Here the data is the tighter limit: the length word claims 300 words, four are held, so four
    // are readable.
    const std::vector<int16_t> longClaim = { chunkWord (0, 1), chunkWord (0, 6), 300, 11 };
    EXPECT_EQ (StoredChunk (StoredWords (longClaim.data(), longClaim.size())).readableWords(), 4u);

    // A negative length cannot shrink the chunk below its header. The three header words stay
    // readable and the 11 behind them does not.
    const std::vector<int16_t> negative = { chunkWord (0, 1), chunkWord (0, 6), -4, 11 };
    EXPECT_EQ (StoredChunk (StoredWords (negative.data(), negative.size())).readableWords(), 3u);

    // Two words are one short of a header, and a null pointer counts as no data even when a size
    // of 10 comes with it.
    EXPECT_FALSE (StoredChunk (StoredWords (words.data(), 2)).hasHeader());
    EXPECT_FALSE (StoredChunk (StoredWords (static_cast<const uint8_t*> (nullptr), 10)).hasHeader());

    // Bytes at an odd offset, with a trailing half word that is not read.
    const uint8_t bytes[] = { 0xee, 0x01, 0x05, 0x00, 0x06, 0x07, 0x00, 0x34, 0x12, 0x99 };
    // Nine bytes remain after the skipped 0xee, which makes four whole words: 0x0501, 0x0600, 7
    // and 0x1234. The last byte, 0x99, is half a word and is left out. The header claims 7 words,
    // so the data again sets the limit of 4.
    const StoredChunk odd (StoredWords (bytes + 1, sizeof bytes - 1));
    EXPECT_EQ (odd.header().level, 1);
    EXPECT_EQ (odd.header().version, 5);
    EXPECT_EQ (odd.header().type, 6);
    EXPECT_EQ (odd.header().length, 7);
    EXPECT_EQ (odd.readableWords(), 4u);
    EXPECT_EQ (odd.wordOr (3, 0), 0x1234);
}

//==============================================================================
TEST (ModuleChunkRecords, VersionsLengthsAndStateSizes)
{
    // The value 255 means that there is no version. It comes back for types without a record and
    // for codes outside the table on either side, -1 and 94, so a caller needs no range check of
    // its own.
    EXPECT_EQ (getCurrentRecordVersion (typeCode (ModuleType::AudioIN)), 255);
    EXPECT_EQ (getCurrentRecordVersion (typeCode (ModuleType::Scratcher)), 255);
    EXPECT_EQ (getCurrentRecordVersion (typeCode (ModuleType::Keyboard)), 5);
    EXPECT_EQ (getCurrentRecordVersion (typeCode (ModuleType::QMXProgSpec)), 4);
    EXPECT_EQ (getCurrentRecordVersion (-1), 255);
    EXPECT_EQ (getCurrentRecordVersion (94), 255);

    // Lengths are in words and include the header, so the 3 of Connections is a header with no
    // data at all. A length of 0 is different: the type has no record, or the code is out of
    // range.
    EXPECT_EQ (getModuleRecordLength (typeCode (ModuleType::Mixer20)), 85);
    EXPECT_EQ (getModuleRecordLength (typeCode (ModuleType::QMXProgSpec)), 364);
    EXPECT_EQ (getModuleRecordLength (typeCode (ModuleType::Connections)), 3);
    EXPECT_EQ (getModuleRecordLength (typeCode (ModuleType::Flanger)), 0);
    EXPECT_EQ (getModuleRecordLength (200), 0);

    // State sizes do not follow from record lengths. Connections has a bare header yet 664 bytes
    // of state, while Reverb2 has a record of 12 words and a state size of 0.
    EXPECT_EQ (getModuleEngineStateSize (typeCode (ModuleType::Connections)), 664);
    EXPECT_EQ (getModuleEngineStateSize (typeCode (ModuleType::Effect)), 144);
    EXPECT_EQ (getModuleEngineStateSize (typeCode (ModuleType::Mixer20)), 344);
    EXPECT_EQ (getModuleEngineStateSize (typeCode (ModuleType::Reverb2)), 0);
    EXPECT_EQ (getModuleEngineStateSize (typeCode (ModuleType::AudioIN)), 0);
    EXPECT_EQ (getModuleEngineStateSize (-3), 0);
}

TEST (ModuleChunkRecords, KeyboardDefaultWordForWord)
{
    // Level 0 with version 5 packs to 0x0500, and instance 0 with type 2 to 0x0200. These eight
    // words come before the first zone.
    std::vector<int16_t> expected = { 0x0500, 0x0200, 40, -1, 0, -1, 0, 0 };
    // Each zone adds eight words, so 8 + 4 * 8 gives the 40 words named in the length word.
    for (int zone = 0; zone < 4; ++zone)
        expected.insert (expected.end(), { 0, 127, 60, 16256, 1, 0, 60, 0 });

    // The whole vector is compared, so a word that the initialiser skips keeps 0x5a5a and fails
    // the test.
    std::vector<int16_t> record (40, 0x5a5a);
    EXPECT_EQ (initKeyboardRecord (record.data(), 0, 0), 40);
    EXPECT_EQ (record, expected);
}

TEST (ModuleChunkRecords, OscillatorAndLfoDefaults)
{
    // The header words also pin the argument order of the initialisers, instance before level. The
    // call with 3 and 2 must give level 2 in the low byte of 0x0302 and instance 3 in the low byte
    // of 0x0303.
    const std::vector<int16_t> oscillator = { 0x0302, 0x0303, 23, -1, 0, 0, 0, 0, 8000, 8128, 8128, 0, 0,
                                              11, 11, 11, 1, 0, 0, 0, 0, 8128, 8128 };
    std::vector<int16_t> record (23, 0x5a5a);
    initOscillatorRecord (record.data(), 3, 2);
    EXPECT_EQ (record, oscillator);

    const std::vector<int16_t> lfo = { 0x0100, 0x0801, 19, -1, 0, 0, 0, 0, 8128, 2, 8128, 0, 0, 0, 0, 0, 0, 0, 0 };
    // Shrinks the buffer to the 19 words of the shorter record and refills it, so nothing left
    // from the oscillator can pass for a default.
    record.assign (19, 0x5a5a);
    initLfoRecord (record.data(), 1, 0);
    EXPECT_EQ (record, lfo);
}

TEST (ModuleChunkRecords, MacroAndLivePadEntriesStartEmpty)
{
    // Six macros with four targets of 15 words start at word 4 and end at word 363, which fills
    // the 364-word record exactly. Together with the check of word 3 the loops therefore see all
    // data words.
    const auto progSpec = defaultRecord (ModuleType::QMXProgSpec, 0, 1);
    EXPECT_EQ (progSpec[3], -1);
    for (int macro = 0; macro < 6; ++macro)
    {
        for (int target = 0; target < 4; ++target)
        {
            const int at = macroTargetWordIndex (macro, target);
            for (int field = 0; field < 15; ++field)
                EXPECT_EQ (progSpec[static_cast<size_t> (at + field)], field == MacroTargetWord::End ? 16256 : 0)
                    << "macro " << macro << " target " << target << " field " << field;
        }
    }

    // Three entries of six words start at words 6, 12 and 18. Word 24 follows the last one and
    // closes the 25-word record.
    const auto top = defaultRecord (ModuleType::QMXTopSpec, 0, 2);
    const std::vector<int16_t> entry = { 0, -1, -1, -1, 0, 0 };
    for (int fx = 0; fx < 3; ++fx)
        EXPECT_TRUE (std::equal (entry.begin(), entry.end(), top.begin() + 6 + 6 * fx)) << fx;
    EXPECT_EQ (top[24], 0);

    // The reset exists for raw words and for the struct, and both have to agree that End is the
    // one field that is not zero. Starting from 9 shows that the zeros are written and not merely
    // left in place.
    int16_t target[15];
    std::fill (std::begin (target), std::end (target), int16_t (9));
    resetMacroTarget (target);
    for (int field = 0; field < 15; ++field)
        EXPECT_EQ (target[field], field == 8 ? 16256 : 0);
    MacroTarget record {};
    record.type = 2;
    resetMacroTarget (record);
    EXPECT_EQ (record.type, 0);
    EXPECT_EQ (record.end, 16256);
}

TEST (ModuleChunkRecords, EffectRecordHoldsItsUnit)
{
    // Re-initialised for a shorter unit, no words of the longer one stay.
    std::vector<int16_t> record (40, 0);
    // The held unit's own record starts at word 10, so its type word is word 11 and its length is
    // word 12. With 30 words this unit fills the record up to word 39.
    initEffectRecord (record.data(), 0, typeCode (ModuleType::AnalogDualPhaser), 1);
    EXPECT_EQ (record[11], chunkWord (0, 40));
    EXPECT_EQ (record[12], 30);
    // Delay has 21 words and covers words 10 to 30. Words 31 to 39 still hold the end of the
    // previous unit at this point and must come back as zero. The held record is expected at level
    // 3 although the Effect itself is at level 1.
    initEffectRecord (record.data(), 0, typeCode (ModuleType::Delay), 1);
    const auto delay = defaultRecord (ModuleType::Delay, 0, 3);
    EXPECT_TRUE (std::equal (delay.begin(), delay.end(), record.begin() + 10));
    EXPECT_TRUE (std::all_of (record.begin() + 10 + 21, record.end(), [] (int16_t w) { return w == 0; }));

    // A type an Effect cannot hold leaves words 10-39 as they were.
    std::vector<int16_t> other (40, 0x5a5a);
    // The refused types are of different kinds: BeatRepeater and Oscillator have records short
    // enough for the 30 free words, and Flanger has no record. Being allowed is thus a matter of
    // type and not of size. The Effect's own words are still written each time.
    for (auto type : { ModuleType::BeatRepeater, ModuleType::Oscillator, ModuleType::Flanger })
    {
        SCOPED_TRACE (moduleTypeName (typeCode (type)));
        initEffectRecord (other.data(), 2, typeCode (type), 2);
        EXPECT_EQ (other[0], 0x0102);
        EXPECT_EQ (other[1], 0x3102);
        EXPECT_EQ (other[3], 1);
        EXPECT_EQ (other[8], -1);
        EXPECT_TRUE (std::all_of (other.begin() + 10, other.end(), [] (int16_t w) { return w == 0x5a5a; }));
    }
    // Adding 256 leaves the low byte of the code as it was, so a check made after cutting the code
    // down to a byte would wrongly accept it.
    EXPECT_FALSE (canEffectHoldType (typeCode (ModuleType::Bypass) + 256));
    EXPECT_TRUE (canEffectHoldType (typeCode (ModuleType::MDALimiter)));
}

//==============================================================================
TEST (ModuleChunkNames, SlotsParametersAndPorts)
{
    // Slots are numbered across all types in one sequence, while the number inside a name counts
    // within its own type. The last slot is 76, and 77 is tested further down as the first without
    // a name.
    EXPECT_STREQ (getModuleSlotName (0), "Keyboard");
    EXPECT_STREQ (getModuleSlotName (9), "Oscillator 9");
    EXPECT_STREQ (getModuleSlotName (37), "SampleServerSettings 6");
    EXPECT_STREQ (getModuleSlotName (53), "FloatingCoords");
    EXPECT_STREQ (getModuleSlotName (66), "Effect 1");
    EXPECT_STREQ (getModuleSlotName (76), "BeatRepeater");

    struct Case
    {
        ModuleType type;
        // Index of the word in the record, header included, so the first data word is 3.
        int id;
        const char* name;
    };
    // The picks sit at the edges of repeated groups, where a wrong stride shows. For instance 363
    // is 4 + 60 * 5 + 15 * 3 + 14, the last field of the last target of the last macro, and 83 is
    // 4 + 4 * 19 + 3, the last word of the mixer's twentieth channel.
    const Case parameters[] = {
        { ModuleType::QMXProgSpec, 363, "Assignment5 3 Mode" },
        { ModuleType::QMXProgSpec, 4, "Assignment0 0 Type" },
        { ModuleType::QMXProgSpec, 5, "Assignment0 0 Target" },
        { ModuleType::QMXProgSpec, 4 + 60 * 2 + 15 * 1 + 8, "Assignment2 1 End" },
        { ModuleType::Keyboard, 39, "output4 mode" },
        { ModuleType::Keyboard, 16, "output2 min note" },
        { ModuleType::DualStereoFilter, 17, "DualStereoFilterParams2 drive" },
        { ModuleType::DualStereoFilter, 3, "synth type" },
        { ModuleType::Mixer20, 83, "SLICE20 OutNum" },
        { ModuleType::Mixer20, 84, "ComputePeakVal" },
        { ModuleType::GlobalKernelSettings, 25, "choke_group16 mask" },
        { ModuleType::SpringMass, 31, "SpringStruct6 springType" },
        { ModuleType::SpringMass, 19, "MassStruct5 mass" },
        { ModuleType::Envelope, 6, "message_rate" },
        { ModuleType::FakeDestination, 6, "message rate" },
        { ModuleType::QMXTopSpec, 24, "SoftClip" },
        { ModuleType::Bypass, 6, "message_rate" },
    };
    for (const auto& c : parameters)
        EXPECT_STREQ (getModuleParameterName (typeCode (c.type), c.id), c.name) << c.name;

    // Port indexes start at 0, so output 9 is the tenth and index 10 the first one past the end.
    // The mixer has a left and a right input for each of its 20 channels, which makes 39 its last
    // input.
    EXPECT_STREQ (getModuleOutputName (typeCode (ModuleType::Keyboard), 9), "Trig 4");
    EXPECT_STREQ (getModuleOutputName (typeCode (ModuleType::Keyboard), 10), "");
    EXPECT_STREQ (getModuleInputName (typeCode (ModuleType::Mixer20), 39), "INP20_R");
    EXPECT_STREQ (getModuleInputName (typeCode (ModuleType::Mixer20), 40), "");
    EXPECT_STREQ (getModuleInputName (typeCode (ModuleType::Effect), 9), "Mod 8");
    EXPECT_STREQ (getModuleInputName (typeCode (ModuleType::FakeDestination), 0), "AUDIO");
    EXPECT_STREQ (getModuleOutputName (typeCode (ModuleType::FakeDestination), 0), "");
    EXPECT_STREQ (getModuleOutputName (typeCode (ModuleType::BodShift), 2), "MIX");
    EXPECT_STREQ (getModuleInputName (typeCode (ModuleType::Keyboard), 0), "");
    EXPECT_STREQ (getModuleOutputName (typeCode (ModuleType::Flanger), 0), "");
}

TEST (ModuleChunkNames, EveryRowEndsWithTheRecordAndNothingOutOfRangeAnswers)
{
    // These types have a record but are exempt from the rule that every data word has a name. For
    // the two whose record is a bare header the loop below would have nothing to visit anyway.
    const int noRow[] = { typeCode (ModuleType::Effect), typeCode (ModuleType::Connections),
                          typeCode (ModuleType::FloatingCoords) };
    for (int type = 0; type < kModuleTypeCount; ++type)
    {
        SCOPED_TRACE (moduleTypeName (type));
        const int length = getModuleRecordLength (type);
        const bool hasRow = length > 0 && std::find (std::begin (noRow), std::end (noRow), type) == std::end (noRow);
        if (hasRow)
        {
            // Words 0 to 2 are the header and have no parameter name, so the walk starts at 3.
            for (int id = 3; id < length; ++id)
                EXPECT_NE (std::string (getModuleParameterName (type, id)), "") << id;
        }
        EXPECT_STREQ (getModuleParameterName (type, length), "");
        EXPECT_STREQ (getModuleParameterName (type, 2), "");
        // The lowest int is spelled as a subtraction because 2147483648 does not fit an int, and
        // negating it would give a wider type. It catches a lookup that subtracts from the id
        // before checking it.
        EXPECT_STREQ (getModuleParameterName (type, -2147483647 - 1), "");
        EXPECT_STREQ (getModuleOutputName (type, moduleOutputCount (type)), "");
        EXPECT_STREQ (getModuleOutputName (type, -1), "");
        EXPECT_STREQ (getModuleInputName (type, -1), "");
    }
    for (int bad : { -1, 94, 255 })
    {
        EXPECT_STREQ (getModuleParameterName (bad, 3), "");
        EXPECT_STREQ (getModuleOutputName (bad, 0), "");
        EXPECT_STREQ (getModuleInputName (bad, 0), "");
    }
    EXPECT_STREQ (getModuleSlotName (-1), "");
    EXPECT_STREQ (getModuleSlotName (77), "");
}

//==============================================================================
// The record table, one case per type, written out word by word: a slip in
// any row of the code's table (version, length, state size or a default
// word) fails that row's case.
namespace
{
// One data word that differs from zero. The index counts from the start of the record, so real
// entries begin at 3.
struct DefaultWord
{
    int word;
    int value;
};

using DefaultWords = std::vector<DefaultWord>;

// Both ends are included: 7 to 11 gives five words.
DefaultWords wordsFromTo (int first, int last, int value)
{
    DefaultWords out;
    for (int w = first; w <= last; ++w)
        out.push_back ({ w, value });
    return out;
}

// Works on a copy of the left list and keeps duplicates. If a word is named twice, the later entry
// wins, because expectedDefaultRecord applies the list in order.
DefaultWords operator+ (DefaultWords a, const DefaultWords& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

struct RecordRow
{
    // Serves three purposes: the name expected for the code, the key for building by name, and the
    // suffix of the test case. It must therefore be unique and made of letters and digits.
    const char* name;
    int code;
    int version;
    int words;
    int stateBytes;
    // When this is false the case stops after checking that both builders refuse, and the list of
    // defaults is not looked at.
    bool hasDefault;
    DefaultWords defaults;   // every other data word is 0
};

// The loop variable is the word where a zone starts. The zone's words 0, 5 and 7 are zero by
// default and so are not listed.
DefaultWords keyboardZones()
{
    DefaultWords out { { 3, -1 }, { 5, -1 } };
    for (int zone : { 8, 16, 24, 32 })
        out = out + DefaultWords { { zone + 1, 127 }, { zone + 2, 60 }, { zone + 3, 16256 }, { zone + 4, 1 }, { zone + 6, 60 } };
    return out;
}

// The channels take words 4 to 83, four each, with the value in the first word of each. Word 84
// follows them and stays zero.
DefaultWords mixerChannels()
{
    DefaultWords out { { 3, -1 } };
    for (int k = 0; k < 20; ++k)
        out.push_back ({ 4 + 4 * k, 12000 });
    return out;
}

// The last entry is word 4 + 300 + 45 + 8 = 357, the End of target 3 of macro 5.
DefaultWords emptyMacroTargets()
{
    DefaultWords out { { 3, -1 } };
    for (int m = 0; m < 6; ++m)
        for (int t = 0; t < 4; ++t)
            out.push_back ({ 4 + 60 * m + 15 * t + 8, 16256 });
    return out;
}

DefaultWords emptyLivePadEntries()
{
    DefaultWords out { { 3, -1 } };
    for (int entry : { 6, 12, 18 })
        out = out + DefaultWords { { entry + 1, -1 }, { entry + 2, -1 }, { entry + 3, -1 } };
    return out;
}

/** The Effect record at instance 1, level 2: its own words, then Bypass
    built at level 3 with the same instance. */
DefaultWords effectHoldingBypass()
{
    // Word n of the held record is word 10 + n here. Level 3 with version 1 gives 0x0103, instance
    // 1 with type 22 gives 0x1601, the length is 7, and the -1 at word 13 is the held record's own
    // word 3.
    return { { 3, 1 }, { 8, -1 }, { 10, 0x0103 }, { 11, 0x1601 }, { 12, 7 }, { 13, -1 } };
}

const std::vector<RecordRow>& recordRows()
{
    // A static inside the function is built on the first call. The suite below asks for the rows
    // while globals are still being set up, and a table at namespace scope would depend on the
    // order of that.
    static const std::vector<RecordRow> rows = {
        { "KeyTrigg", 1, 1, 6, 24, true, { { 3, -1 }, { 5, -1 } } },
        { "Keyboard", 2, 5, 40, 80, true, keyboardZones() },
        { "Oscillator", 3, 3, 23, 104, true,
          { { 3, -1 }, { 8, 8000 }, { 9, 8128 }, { 10, 8128 }, { 13, 11 }, { 14, 11 }, { 15, 11 }, { 16, 1 }, { 21, 8128 }, { 22, 8128 } } },
        { "Filter", 4, 2, 18, 80, true, { { 3, -1 }, { 7, 16256 }, { 9, 8128 }, { 10, 8000 } } },
        { "DualStereoFilter", 5, 1, 21, 96, true, { { 3, -1 }, { 7, 8000 }, { 8, 4000 }, { 14, 8000 }, { 15, 4000 } } },
        { "Envelope", 6, 4, 20, 72, true,
          { { 3, -1 }, { 9, 2000 }, { 10, 2000 }, { 11, 8000 }, { 12, 8128 }, { 13, 16256 }, { 16, 8128 }, { 19, 8128 } } },
        { "Vca", 7, 4, 10, 48, true, { { 3, -1 }, { 7, 8128 }, { 8, 16256 }, { 9, 8128 } } },
        { "Lfo", 8, 1, 19, 64, true, { { 3, -1 }, { 8, 8128 }, { 9, 2 }, { 10, 8128 } } },
        { "MiniMixer", 9, 2, 12, 40, true, DefaultWords { { 3, -1 } } + wordsFromTo (7, 11, 16256) },
        { "Reverb2", 10, 1, 12, 0, true,
          { { 3, -1 }, { 4, 8128 }, { 5, 16256 }, { 6, 3000 }, { 7, 10000 }, { 8, 2000 }, { 9, 1500 }, { 10, 8000 }, { 11, 8000 } } },
        { "RingMod", 13, 1, 18, 32, true, { { 3, -1 }, { 7, 8128 }, { 8, 16256 }, { 12, 8128 }, { 13, 8128 }, { 17, 12288 } } },
        { "BodShift", 14, 1, 12, 32, true, { { 3, -1 }, { 7, 8128 }, { 8, 16256 } } },
        { "Bypass", 22, 1, 7, 0, true, { { 3, -1 } } },
        { "BitCrusher", 23, 1, 12, 0, true, { { 3, -1 }, { 7, 8128 }, { 8, 16256 }, { 9, 7 }, { 10, 2 } } },
        { "Chorus", 24, 1, 16, 0, true, DefaultWords { { 3, -1 }, { 12, 16256 }, { 13, 8128 } } + wordsFromTo (7, 10, 8128) },
        { "Delay", 28, 1, 21, 0, true,
          DefaultWords { { 3, -1 }, { 7, 8128 }, { 8, 16256 }, { 16, 8192 }, { 18, 1 } } + wordsFromTo (9, 12, 8192) },
        { "Reverb", 29, 1, 16, 0, true,
          { { 3, -1 }, { 7, 8128 }, { 8, 16256 }, { 9, 12000 }, { 10, 12000 }, { 11, 14000 }, { 12, 14000 } } },
        { "PlateReverb", 30, 1, 15, 0, true, { { 3, -1 }, { 7, 4064 }, { 11, 16256 }, { 12, 16256 }, { 13, 16256 } } },
        { "Distortion", 32, 1, 18, 0, true, { { 3, -1 }, { 8, 9112 }, { 10, 8128 } } },
        { "Mixer20", 33, 3, 85, 344, true, mixerChannels() },
        { "ParamEQ", 34, 1, 24, 0, true, DefaultWords { { 3, -1 }, { 7, 8128 }, { 8, 16256 } } + wordsFromTo (9, 18, 8128) },
        { "AnalogDualPhaser", 40, 1, 30, 0, true,
          { { 3, -1 }, { 7, 8128 }, { 8, 16256 }, { 12, 8128 }, { 14, 8128 }, { 17, 8128 }, { 19, 8128 }, { 27, 16256 } } },
        { "ProgramHeader", 45, 1, 27, 56, true,
          { { 4, 1 }, { 6, 1 }, { 7, 2 }, { 8, 1 }, { 10, 1 }, { 14, 1 }, { 16, 1 }, { 17, 6000 }, { 18, 8 }, { 26, 127 } } },
        { "ProgInputs", 47, 1, 8, 24, true, { { 3, -1 }, { 7, 2 } } },
        { "Effect", 49, 1, 40, 144, true, effectHoldingBypass() },
        { "Connections", 50, 1, 3, 664, false, {} },
        { "MultiModeFilter", 51, 1, 8, 40, true, {} },
        { "GlobalKernelLevels", 55, 1, 7, 32, true, { { 3, -1 } } },
        { "FakeSource", 58, 1, 7, 16, true, { { 3, -1 } } },
        { "SampleServerSettings", 59, 3, 10, 40, true, { { 3, -1 }, { 7, 1 }, { 8, 1 }, { 9, 1 } } },
        { "FakeDestination", 62, 1, 7, 16, true, { { 3, -1 } } },
        { "Compressor", 63, 1, 14, 0, true, { { 3, -1 }, { 7, 8128 }, { 8, 8128 }, { 9, 16256 }, { 11, 5462 } } },
        { "GlobalKernelSettings", 64, 4, 26, 104, true, { { 3, -1 } } },
        { "FloatingCoords", 69, 1, 3, 16, false, {} },
        { "CVModulator", 73, 2, 10, 32, true, DefaultWords { { 3, -1 } } + wordsFromTo (7, 9, 8128) },
        { "StereoFilter", 74, 1, 14, 40, true, { { 3, -1 }, { 7, 8000 }, { 8, 4000 } } },
        { "SampleOscillator", 75, 2, 15, 56, true, { { 3, -1 }, { 8, 1 } } },
        { "KarplusStrong", 82, 1, 11, 32, true, { { 3, -1 }, { 7, 8128 }, { 9, 8128 }, { 10, 1 } } },
        { "SpringMass", 83, 1, 32, 120, true,
          DefaultWords { { 3, -1 }, { 8, 4 }, { 22, 8128 }, { 24, 8128 }, { 26, 8128 }, { 28, 8128 }, { 30, 8128 } }
              + wordsFromTo (9, 20, 8128) },
        { "QMXProgSpec", 84, 4, 364, 16, true, emptyMacroTargets() },
        { "QMXTopSpec", 85, 2, 25, 24, true, emptyLivePadEntries() },
        { "BeatRepeater", 87, 2, 12, 40, true, { { 3, -1 }, { 7, 8128 } } },
        { "MDADegrade", 88, 1, 13, 0, true,
          { { 3, -1 }, { 7, 16256 }, { 8, 8128 }, { 9, 8128 }, { 10, 16256 }, { 11, 8128 }, { 12, 8128 } } },
        { "MDAFlanger", 89, 1, 11, 0, true, { { 3, -1 } } },
        { "MDARoundPanner", 90, 1, 9, 0, true, { { 3, -1 } } },
        { "MDASubBass", 91, 1, 11, 0, true, { { 3, -1 } } },
        { "MDALimiter", 92, 1, 12, 0, true, { { 3, -1 } } },
    };
    return rows;
}

/** The whole default record of a row at instance 1, level 2. */
std::vector<int16_t> expectedDefaultRecord (const RecordRow& row)
{
    // The shift binds tighter than the bitwise or, so this is level 2 in the low byte and the
    // version above it: version 5 gives 0x0502.
    std::vector<int16_t> record { static_cast<int16_t> (2 | row.version << 8), static_cast<int16_t> (1 | row.code << 8),
                                  static_cast<int16_t> (row.words) };
    record.resize (static_cast<size_t> (row.words), 0);
    // Access through at makes a row that names a word beyond its own length throw, which fails
    // that case instead of writing outside the vector.
    for (const auto& d : row.defaults)
        record.at (static_cast<size_t> (d.word)) = static_cast<int16_t> (d.value);
    return record;
}

// GoogleTest finds this by argument lookup, so it has to stay in the namespace of RecordRow.
// Without it a failing case would print the row as raw bytes.
void PrintTo (const RecordRow& row, std::ostream* out)
{
    *out << row.name;
}

class DefaultRecordRow : public ::testing::TestWithParam<RecordRow>
{
};
} // namespace

TEST_P (DefaultRecordRow, VersionLengthStateSizeAndDefaultWords)
{
    const RecordRow& row = GetParam();
    EXPECT_STREQ (moduleTypeName (row.code), row.name);
    EXPECT_EQ (getCurrentRecordVersion (row.code), row.version);
    EXPECT_EQ (getModuleRecordLength (row.code), row.words);
    EXPECT_EQ (getModuleEngineStateSize (row.code), row.stateBytes);
    EXPECT_EQ (hasDefaultModuleRecord (row.code), row.hasDefault);

    // One word more than the longest record, so each row has at least one untouched word behind it
    // to show an overrun.
    std::vector<int16_t> record (kMaxModuleRecordWords + 1, 0x5a5a);
    // The status packs two values: the low byte is 1 on success and the bits above it hold the
    // length in words. A 40-word record gives 40 * 256 + 1 = 10241.
    const int status = buildDefaultModuleChunk (record.data(), record.size(), row.name, 1, 2);
    if (! row.hasDefault)
    {
        EXPECT_EQ (writeDefaultModuleRecord (row.code, record.data(), record.size(), 1, 2), 0);
        EXPECT_EQ (status & 0xff, 0);
        return;
    }

    const auto expected = expectedDefaultRecord (row);
    ASSERT_EQ (status & 0xff, 1);
    EXPECT_EQ (status >> 8, row.words);
    EXPECT_EQ (std::vector<int16_t> (record.begin(), record.begin() + row.words), expected) << "built by name";
    EXPECT_EQ (record[static_cast<size_t> (row.words)], 0x5a5a) << "nothing written past the record";

    // Wipes the first result, so the second builder has to write the whole record itself to pass.
    std::fill (record.begin(), record.end(), int16_t (0x5a5a));
    ASSERT_EQ (writeDefaultModuleRecord (row.code, record.data(), record.size(), 1, 2), row.words);
    EXPECT_EQ (std::vector<int16_t> (record.begin(), record.begin() + row.words), expected) << "built by type";
}

INSTANTIATE_TEST_SUITE_P (ModuleChunkRecords, DefaultRecordRow, ::testing::ValuesIn (recordRows()),
                          [] (const ::testing::TestParamInfo<RecordRow>& row) { return std::string (row.param.name); });

TEST (ModuleChunkRecords, TypesWithoutARecordHaveNoVersionLengthStateOrDefault)
{
    // A code belongs either here or in recordRows. Adding a record to a type means moving its code
    // out of this list and giving it a row there.
    const int noRecord[] = { 0,  11, 12, 15, 16, 17, 18, 19, 20, 21, 25, 26, 27, 31, 35, 36, 37, 38, 39, 41, 42, 43,
                             44, 46, 48, 52, 53, 54, 56, 57, 60, 61, 65, 66, 67, 68, 72, 76, 86, 93,
                             70, 71, 77, 78, 79, 80, 81 };   // the last seven are reserved codes
    // The two tables hold 47 codes each, which makes up the 94 codes from 0 to 93.
    ASSERT_EQ (std::size (noRecord) + recordRows().size(), 94u) << "every code is in one of the two tables";
    for (int code : noRecord)
    {
        SCOPED_TRACE (code);
        EXPECT_EQ (getCurrentRecordVersion (code), 255);
        EXPECT_EQ (getModuleRecordLength (code), 0);
        EXPECT_EQ (getModuleEngineStateSize (code), 0);
        EXPECT_FALSE (hasDefaultModuleRecord (code));
        int16_t record[8] = {};
        EXPECT_EQ (writeDefaultModuleRecord (code, record, std::size (record), 0, 0), 0);
    }
}
