/*
 * Pins the tables that say where an effect's parameters sit in its record, which ids and types a
 * slot has, and how a new effect chunk is filled. The expected numbers are written out by hand, so
 * a changed table entry shows up as a mismatch here. The first two tests belong together: the word
 * index and range from the first are what turn a stored word into a value in the second.
 */
#include "data/chunks/EffectSlotLayout.h"
#include "data/chunks/ModuleChunkRecords.h"

#include <gtest/gtest.h>

#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace KORVANE_TAVIK_LOWBREL::EffectSlotLayout;

TEST (EffectSlotLayout, WordIndexCountAndRangeForEachType)
{
    struct Case
    {
        // wordIndex counts from word 10 of the record, so type 28 n 3 is word 10 + 9 = 19.
        // Negative indexes reach back: -1 is word 9, the dry/wet, and -3 is word 7, the bypass.
        // Numbers past a type's count give -2, as type 28 n 8 does with its count of 8.
        int type, n, wordIndex, range;
        // Not to be derived from range: type 23 n 0 is continuous with a range of 15, while type
        // 24 n 6 is not with 16256.
        bool continuous;
    };
    const Case cases[] = {
        { 28, 0, 19, 1, false },   { 28, 3, 9, 16256, true },  { 28, 7, 12, 16256, true }, { 28, 8, -2, 16256, false },
        { 10, 10, -3, 16256, false }, { 10, 11, -1, 16256, false }, { 10, 7, -2, 16256, false }, { 10, 6, 5, 16256, true },
        { 24, 6, 15, 16256, false }, { 24, 2, 11, 1, false },  { 40, 7, 19, 16256, true },  { 40, 9, 21, 1, false },
        { 23, 0, 9, 15, true },    { 23, 1, 10, 9, true },     { 32, 0, 11, 1, false },     { 34, 9, 22, 1, false },
        { 22, 0, 12, 0, false },   { 22, 10, -3, 0, false },   { 93, 0, -2, 16256, true },  { 93, 2, -2, 16256, false },
        { 50, 0, -2, 16256, false }, { 92, 4, 11, 16256, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("type " + std::to_string (c.type) + " n " + std::to_string (c.n));
        EXPECT_EQ (fxParameterWordIndex (c.type, c.n), c.wordIndex);
        EXPECT_EQ (fxParameterRange (c.type, c.n), c.range);
        EXPECT_EQ (isFxParameterContinuous (c.type, c.n), c.continuous);
    }
    const std::vector<std::pair<int, int>> counts = { { 10, 7 }, { 23, 2 }, { 24, 7 }, { 28, 8 }, { 30, 6 }, { 32, 3 },
                                                      { 34, 10 }, { 40, 10 }, { 63, 6 }, { 88, 6 }, { 89, 4 }, { 90, 2 },
                                                      { 91, 4 }, { 92, 5 }, { 93, 2 }, { 22, 0 }, { 29, 0 } };
    for (const auto& [type, count] : counts)
        EXPECT_EQ (fxParameterCount (type), count) << type;
    EXPECT_STREQ (fxTypeShortName (34), "EQ");
    // A type without parameters still has a printable name, not a null pointer.
    EXPECT_STREQ (fxTypeShortName (29), "-");
    EXPECT_EQ (fxTypeNameBound (40), 30);
    EXPECT_EQ (fxTypeNameBound (22), 0);
}

TEST (EffectSlotLayout, ValuesAreReadFromTheirWords)
{
    int16_t words[40] {};
    // The stored word is divided by the parameter's range: 15 / 15 and 9 / 9 both give 1.0, and
    // the dry/wet gives 8128 / 16256 = 0.5.
    words[10 + 9] = 15;    // Crush n 0
    words[10 + 10] = 9;    // Crush n 1
    words[7] = 1;          // bypass
    words[9] = 8128;       // dry/wet
    EXPECT_FLOAT_EQ (fxParameterValue (words, 23, 0), 1.0f);
    EXPECT_FLOAT_EQ (fxParameterValue (words, 23, 1), 1.0f);
    EXPECT_FLOAT_EQ (fxParameterValue (words, 23, 11), 0.5f);
    // A choice is returned as its own number, not as a fraction, and is held at the last one: 5
    // becomes 2.0, while 1 stays 1.0.
    words[10 + 11] = 5;    // Dist n 0, a choice of 0..2
    EXPECT_FLOAT_EQ (fxParameterValue (words, 32, 0), 2.0f);
    words[10 + 11] = 1;
    EXPECT_FLOAT_EQ (fxParameterValue (words, 32, 0), 1.0f);
    words[10 + 10] = 16256;
    EXPECT_FLOAT_EQ (fxParameterValue (words, 32, 1), 1.0f);
    EXPECT_FLOAT_EQ (fxParameterValue (words, 22, 0), 0.0f);
    EXPECT_FLOAT_EQ (fxParameterValue (words, 93, 0), 0.0f);
    EXPECT_FLOAT_EQ (fxParameterValue (words, 10, 8), 0.0f);
}

TEST (EffectSlotLayout, SlotIdsAndTheTypesEachSlotOffers)
{
    struct Ids
    {
        int slot, effect, parameter, automation;
    };
    // Each effect takes 12 ids, and for slots 0 to 15 all first effects come before the second
    // ones: slot 3 effect 1 is 335 + 12 * (16 + 3) = 563, and its automation id 2801 + 228 = 3029.
    // Slots 16 to 18 have no automation ids, and 0 stands for no id.
    for (const auto& c : { Ids { 0, 0, 335, 2801 }, Ids { 3, 1, 563, 3029 }, Ids { 15, 1, 707, 3173 },
                           Ids { 16, 0, 719, 0 }, Ids { 16, 1, 731, 0 }, Ids { 17, 0, 731, 0 }, Ids { 17, 1, 0, 0 },
                           Ids { 18, 0, 743, 0 }, Ids { 18, 1, 755, 0 }, Ids { 19, 0, 0, 0 }, Ids { -1, 0, 0, 0 } })
    {
        EXPECT_EQ (fxSlotFirstParameterId (c.slot, c.effect), c.parameter) << c.slot << "/" << c.effect;
        EXPECT_EQ (fxSlotFirstAutomationId (c.slot, c.effect), c.automation) << c.slot << "/" << c.effect;
    }
    // Comparing vectors pins the order of the types as well as which ones are offered.
    EXPECT_EQ (fxSlotTypes (7), (std::vector<int> { 22, 23, 24, 63, 28, 32, 34, 40, 88, 89, 90, 91, 92 }));
    EXPECT_EQ (fxSlotTypes (16), (std::vector<int> { 22, 28, 30, 10, 88, 89, 90, 91, 92 }));
    EXPECT_EQ (fxSlotTypes (19), (std::vector<int> { 22, 23, 63, 32, 34, 30, 10, 88, 89, 90, 91, 92 }));
    EXPECT_TRUE (isFxTypeUnavailable (10, 0));
    EXPECT_FALSE (isFxTypeUnavailable (10, 17));
    EXPECT_TRUE (isFxTypeUnavailable (24, 18));
}

TEST (EffectSlotLayout, NewEffectChunksTakeTheirTypesMix)
{
    struct Case
    {
        int type, slot, mix;
    };
    // The mixes are shares of 16256: 8128 is half, and 4876 is three tenths, 4876.8 with the
    // fraction dropped.
    for (const auto& c : { Case { 10, 16, 4876 }, Case { 28, 3, 4876 }, Case { 30, 17, 4876 }, Case { 24, 0, 8128 },
                           Case { 40, 2, 8128 }, Case { 63, 5, 16256 }, Case { 92, 18, 16256 } })
    {
        int16_t chunk[kEffectRecordWords] {};
        int16_t reference[kEffectRecordWords] {};
        const int level = c.slot <= 15 ? 1 : 2;
        EXPECT_EQ (initFxChunk (c.type, c.slot, 1, chunk), initEffectRecord (reference, 1, c.type, level));
        EXPECT_EQ (chunk[9], c.mix) << c.type;
        // Word 9 was checked above, so it is made equal; the memcmp then proves that the mix is
        // the one word in which the chunk may differ from a plain effect record.
        reference[9] = chunk[9];
        EXPECT_EQ (0, memcmp (chunk, reference, sizeof (chunk))) << c.type;
    }
    int16_t eq[kEffectRecordWords] {};
    // Starts non-zero to show that the defaults write a 0 into word 31 and do not just leave it.
    eq[31] = 5;
    applyFxTypeChunkDefaults (34, eq);
    EXPECT_EQ (eq[29], 1);
    EXPECT_EQ (eq[30], 1);
    EXPECT_EQ (eq[31], 0);
    EXPECT_EQ (eq[32], 1);
    int16_t other[kEffectRecordWords] {};
    applyFxTypeChunkDefaults (28, other);
    EXPECT_EQ (other[29], 0);
}
