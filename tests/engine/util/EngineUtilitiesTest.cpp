/*
 * Checks the engine's small helpers: signed bytes packed into words, slot lookups, module state
 * headers, bit fields, float rounding, cable keys, parameter targets and aligned memory. Most
 * tests walk a table of inputs with expected results and put the case into the failure trace. Edge
 * values get the most attention: indices one past the end, fields wider than their word, null
 * pointers and numbers outside the integer range. The tests share no state, so they can run in any
 * order.
 */
#include "engine/util/EngineUtilities.h"
#include "engine/util/ParameterTarget.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
/** The 77 slot bytes of one column, four to a little-endian word. */
template <typename Column>
constexpr auto packSlotColumn (Column column)
{
    // 77 slots round up to 20 words, or 80 bytes, which leaves three pad bytes. The zero
    // initializer matters because the loop only ORs bits in.
    struct Packed { uint32_t words[(kModuleSlotCount + 3) / 4]; } packed {};
    // Slot 5 goes to word 5 >> 2 = 1, shifted by 8 * (5 & 3) = 8 bits. Masking with 0xff keeps a
    // negative value from spreading its sign bits over the neighbouring bytes.
    for (int slot = 0; slot < kModuleSlotCount; ++slot)
        packed.words[slot >> 2] |= (static_cast<uint32_t> (column (slot)) & 0xffu) << (8 * (slot & 3));
    return packed;
}
} // namespace

// Byte 0 is the lowest byte of the first word, and bytes are read as signed, so 0x80 gives -128
// and 0xfe gives -2.
TEST (PackedBytes, SignedBytesInLittleEndianWords)
{
    // Bytes 0..7: 01 80 ff 04 7f 00 00 fe
    constexpr uint32_t table[] = { 0x04ff8001u, 0xfe00007fu };

    EXPECT_EQ (packedByteAt (table, 0), 1);
    EXPECT_EQ (packedByteAt (table, 1), -128);
    EXPECT_EQ (packedByteAt (table, 2), -1);   // 0xff is "none", not 255
    EXPECT_EQ (packedByteAt (table, 3), 4);
    EXPECT_EQ (packedByteAt (table, 4), 127);
    EXPECT_EQ (packedByteAt (table, 7), -2);

    // Two words hold eight bytes, so 8 is the first index past the end. Out of range reads as -1,
    // the same value as a stored 0xff.
    for (int i : { -1, 8, 1000 })
        EXPECT_EQ (packedByteAt (table, i), -1) << i;
    // The null check has to come before the read, as index 0 lies within the stated count of 8.
    EXPECT_EQ (packedByteAt (nullptr, 8, 0), -1);
    // Byte 5 of the table is 0, so the -1 can only come from the count of 5.
    EXPECT_EQ (packedByteAt (table, 5, 5), -1);   // a count shorter than the words
}

// Packs three slot columns and reads them back. The comparison also requires each value to fit a
// signed byte, because anything above 127 would come back negative.
TEST (PackedBytes, SlotColumnsReadBackAsTheSlotTable)
{
    // constexpr makes the compiler run the packing, so the slot functions must stay usable in
    // constant expressions.
    constexpr auto types = packSlotColumn ([] (int s) { return moduleTypeOfSlot (s); });
    constexpr auto levels = packSlotColumn ([] (int s) { return moduleKindOfSlot (s); });
    constexpr auto instances = packSlotColumn ([] (int s) { return moduleInstanceOfSlot (s); });

    for (int slot = 0; slot < kModuleSlotCount; ++slot)
    {
        SCOPED_TRACE (slot);
        EXPECT_EQ (packedByteAt (types.words, kModuleSlotCount, slot), moduleTypeOfSlot (slot));
        EXPECT_EQ (packedByteAt (levels.words, kModuleSlotCount, slot), moduleKindOfSlot (slot));
        EXPECT_EQ (packedByteAt (instances.words, kModuleSlotCount, slot), moduleInstanceOfSlot (slot));
    }
    // The pad bytes of the last word are not slots.
    EXPECT_EQ (packedByteAt (types.words, kModuleSlotCount, kModuleSlotCount), -1);
}

// Slots 0 and 76 are the two ends of the valid range. An unfilled entry, an index outside the
// range and a missing table all give null, so a caller needs a single test.
TEST (SlotStateTable, EntriesInsideTheSlotRangeOnly)
{
    ModuleEngineState states[2] {};
    ModuleEngineState* table[kModuleSlotCount] {};
    table[0] = &states[0];
    table[76] = &states[1];

    EXPECT_EQ (tableEntry (table, 0), &states[0]);
    EXPECT_EQ (tableEntry (table, 76), &states[1]);
    EXPECT_EQ (tableEntry (table, 1), nullptr);
    EXPECT_EQ (tableEntry (table, 77), nullptr);
    EXPECT_EQ (tableEntry (table, -1), nullptr);
    EXPECT_EQ (tableEntry (nullptr, 0), nullptr);
}

//==============================================================================
TEST (EngineStateHeader, InitTakesTypeLevelAndInstanceFromTheSlot)
{
    // A made-up address that the test compares but never dereferences.
    auto* globals = reinterpret_cast<KernelGlobals*> (std::uintptr_t { 0x1000 });

    struct Case { int slot; int owner; int type; int level; int instance; };
    // Instances count from zero within a type, so Oscillator 9 has instance 8. The second Effect
    // has 49 as both slot and type; the other rows are the ones that tell the two fields apart.
    const Case cases[] = {
        { 41, 5, 75, 0, 0 },    // SampleOscillator of track 5
        { 9, 16, 3, 0, 8 },     // Oscillator 9
        { 49, 1, 49, 1, 1 },    // the program's second Effect
        { 69, 0, 49, 2, 3 },    // the kit's fourth Effect
        { 76, 0, 87, 2, 0 },    // BeatRepeater
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.slot);
        ModuleEngineState state {};
        // Starting from all ones shows both which bits the init clears and which it leaves alone.
        // For the first case the words become 0x004b0fff (type 75, instance 0, low 12 bits kept)
        // and 0x05290000 (owner 5, slot 41, level 0, not loaded).
        state.typeInstance = 0xffffffffu;
        state.placement = 0xffffffffu;

        ASSERT_TRUE (initModuleRecordHeader (&state, c.owner, c.slot, globals));
        EXPECT_EQ (state.globals, globals);
        EXPECT_EQ (engineStateType (state), c.type);
        EXPECT_EQ (engineStateInstance (state), c.instance);
        EXPECT_EQ (engineStateChunkByte (state), 0);
        EXPECT_EQ (state.typeInstance & 0xfffu, 0xfffu);   // the cable counters stay
        EXPECT_EQ (engineStateLevel (state), c.level);
        EXPECT_EQ (engineStateSlot (state), c.slot);
        EXPECT_EQ (engineStateOwner (state), c.owner);
        EXPECT_EQ (engineStateLoadedByte (state), 0);
    }
}

// A refused init must leave the header words as they were. The slots tried are the two just
// outside 0 to 76 and the largest value a slot byte can hold.
TEST (EngineStateHeader, InitRefusesMissingStateAndSlotsOutsideTheTable)
{
    for (int slot : { -1, 77, 255 })
    {
        ModuleEngineState state {};
        state.typeInstance = 0x12345678u;
        state.placement = 0x9abcdef0u;
        EXPECT_FALSE (initModuleRecordHeader (&state, 1, slot, nullptr)) << slot;
        EXPECT_EQ (state.typeInstance, 0x12345678u);
        EXPECT_EQ (state.placement, 0x9abcdef0u);
    }
    EXPECT_FALSE (initModuleRecordHeader (nullptr, 1, 0, nullptr));
}

// The header packs seven fields into two words. Each setter is run against words of all ones, so a
// stray write shows up either beside the field or in the other word.
TEST (EngineStateHeader, EachSetterWritesItsFieldOnly)
{
    using Setter = void (*) (ModuleEngineState&, int);
    // The flag picks the word that holds the field; mask and shift give its place there.
    struct Case { const char* name; Setter set; bool placement; uint32_t mask; int shift; };
    const Case cases[] = {
        { "chunk byte", &setChunkByte, false, 0xff000000u, 24 },
        { "type", &setModuleTypeField, false, 0x00ff0000u, 16 },
        { "instance", &setInstanceField, false, 0x0000f000u, 12 },
        { "loaded", &setLoadedField, true, 0x000000ffu, 0 },
        { "level", &setLevelField, true, 0x0000ff00u, 8 },
        { "slot", &setSlotField, true, 0x00ff0000u, 16 },
        { "owner", &setOwnerField, true, 0xff000000u, 24 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ModuleEngineState state {};
        state.typeInstance = 0xffffffffu;
        state.placement = 0xffffffffu;

        // Writing 0 must clear exactly the masked bits and nothing else.
        c.set (state, 0);
        const uint32_t written = c.placement ? state.placement : state.typeInstance;
        const uint32_t other = c.placement ? state.typeInstance : state.placement;
        EXPECT_EQ (written, ~c.mask);
        EXPECT_EQ (other, 0xffffffffu);

        // A value wider than the field is cut to it.
        c.set (state, 0x1a5);
        const uint32_t cut = c.placement ? state.placement : state.typeInstance;
        EXPECT_EQ (cut, ~c.mask | ((0x1a5u << c.shift) & c.mask));
    }

    ModuleEngineState state {};
    // The loaded field is a byte, not a flag: 2 is stored as it is and still counts as loaded.
    setLoadedField (state, 2);
    EXPECT_EQ (engineStateLoadedByte (state), 2);
    EXPECT_TRUE (isEngineStateLoaded (state));
}

//==============================================================================
TEST (BitFields, ExtractSignedAndInsert)
{
    // Each row gives the same field read unsigned and signed.
    struct Case { uint32_t word; int offset; int width; uint32_t bits; int32_t signedBits; };
    const Case cases[] = {
        { 0x12345678u, 8, 8, 0x56u, 0x56 },            // byte 1
        { 0x0000f000u, 12, 4, 15u, -1 },               // all four bits set
        { 0x00007000u, 12, 4, 7u, 7 },                 // top bit clear: positive
        { 0x00008000u, 12, 4, 8u, -8 },                // only the sign bit
        { 0x80000000u, 31, 1, 1u, -1 },                // the word's top bit
        { 0xdeadbeefu, 0, 32, 0xdeadbeefu, static_cast<int32_t> (0xdeadbeefu) },
        { 0xdeadbeefu, 0, 40, 0xdeadbeefu, static_cast<int32_t> (0xdeadbeefu) },   // wider than a word
        { 0xdeadbeefu, 4, 0, 0u, 0 },                  // width 0
        { 0xa0000000u, 28, 8, 0xau, 0xa },             // field runs past bit 31
        { 0x000000abu, 32, 8, 0xabu, static_cast<int8_t> (0xab) },   // offset modulo 32
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << std::hex << c.word << " offset " << std::dec << c.offset << " width " << c.width);
        // The descriptor carries offset and width in one word. Four bits at offset 12 of 0xf000
        // read as 15, or 15 - 16 = -1 when signed. Eight bits at offset 28 of 0xa0000000 find only
        // four, so the field's sign bit is absent and the signed result stays 10.
        const uint32_t d = bitFieldDescriptor (c.offset, c.width);
        EXPECT_EQ (extractBits (c.word, d), c.bits);
        EXPECT_EQ (extractBitsSigned (c.word, d), c.signedBits);
    }

    EXPECT_EQ (bitFieldDescriptor (8, 8), (8u << 8) | 8u);
}

// Insert replaces the bits of the field and returns the rest of the word unchanged; surplus value
// bits are dropped, as are field bits beyond bit 31.
TEST (BitFields, InsertTouchesTheFieldOnly)
{
    struct Case { uint32_t word; uint32_t value; int offset; int width; uint32_t result; };
    const Case cases[] = {
        { 0xffffffffu, 0u, 4, 4, 0xffffff0fu },        // clears bits 4-7 and nothing else
        { 0x00000000u, 0xffu, 4, 4, 0x000000f0u },     // a value wider than the field is cut
        { 0x12345678u, 0xabu, 8, 8, 0x1234ab78u },
        { 0x00000000u, 1u, 31, 1, 0x80000000u },
        { 0x0fffffffu, 0xffu, 28, 8, 0xffffffffu },    // only the bits that exist
        { 0x12345678u, 0xcafef00du, 0, 32, 0xcafef00du },
        { 0x12345678u, 0xffu, 4, 0, 0x12345678u },     // width 0 writes nothing
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message() << "offset " << c.offset << " width " << c.width);
        const uint32_t d = bitFieldDescriptor (c.offset, c.width);
        const uint32_t result = insertBits (c.word, c.value, d);
        EXPECT_EQ (result, c.result);
        // Reading the value back works only for a field that lies wholly inside the word: width 0
        // stores nothing, and a field past bit 31 loses its upper bits.
        if (c.width > 0 && c.offset + c.width <= 32)
        {
            // Width 32 needs its own mask, since shifting a 32-bit value by 32 is undefined.
            EXPECT_EQ (extractBits (result, d), c.value & (c.width >= 32 ? 0xffffffffu : (1u << c.width) - 1u));
        }
    }
}

TEST (BitFields, PopCount)
{
    EXPECT_EQ (popCount32 (0u), 0);
    EXPECT_EQ (popCount32 (0xffffffffu), 32);
    EXPECT_EQ (popCount32 (0x80000001u), 2);
    EXPECT_EQ (popCount32 (0x0000ffffu), 16);
}

//==============================================================================
TEST (RoundUpFloat, CeilingInsideTheIntegerRangeOnly)
{
    // From 2^23 = 8388608 upward every float is whole, so 8388607.5 is the last value below it
    // with a fraction. 1e-30 must still round up to 1, although it vanishes when added to any
    // ordinary number. The -0.5 case accepts either sign of zero, because the two compare equal.
    struct Case { float x; float expected; };
    const Case cases[] = {
        { 2.0f, 2.0f },
        { 2.25f, 3.0f },
        { -2.25f, -2.0f },
        { 0.5f, 1.0f },
        { -0.5f, 0.0f },
        { 1e-30f, 1.0f },
        { 0.0f, 0.0f },
        { 8388607.5f, 8388608.0f },
        { -8388607.5f, -8388607.0f },
        { 2147483520.0f, 2147483520.0f },       // the largest float below 2^31
        { -2147483648.0f, -2147483648.0f },
        { 2147483648.0f, 2147483648.0f },       // outside: unchanged
        { 3.0e9f, 3.0e9f },
        { -3.0e9f, -3.0e9f },
        { 1.0e20f, 1.0e20f },
    };

    for (const auto& c : cases)
        EXPECT_EQ (roundUpFloat (c.x), c.expected) << c.x;

    constexpr float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ (roundUpFloat (inf), inf);
    EXPECT_EQ (roundUpFloat (-inf), -inf);
    // NaN is unequal even to itself, so it needs isnan in place of a comparison.
    EXPECT_TRUE (std::isnan (roundUpFloat (std::numeric_limits<float>::quiet_NaN())));
}

//==============================================================================
TEST (ConnectionKeys, PackedKeyIsTheCableKey)
{
    // The fields sit at bits 20, 16, 12, 4 and 0, which lets the hexadecimal digits show them: 1,
    // 2, 3, 04 and 5.
    EXPECT_EQ (packConnectionKey (1, 2, 3, 4, 5), 0x123045);
    EXPECT_EQ (packConnectionKey (0, 0, 0, 0, 0), 0);

    // Widest fields a cable has: slots 0-127, ports and sub-index 0-15.
    EXPECT_EQ (packConnectionKey (127, 15, 15, 127, 15), (127 << 20) | (15 << 16) | (15 << 12) | (127 << 4) | 15);

    // The key the parameter application builds finds the cable from
    // (slot 20, output 0) to (slot 41, input 3).
    Connection cable {};
    makeConnection (cable, 3, 20, 0, 0, 41, 3, 8128, 0, 0, 1);
    // The key names the destination first, while makeConnection takes the source first. Slot 41,
    // input 3, from slot 20, output 0 gives 0x02930140; swapping the ends gives 0x01400293, a
    // different cable.
    EXPECT_EQ (static_cast<uint32_t> (packConnectionKey (41, 3, 0, 20, 0)), connectionKey (cable));
    EXPECT_NE (static_cast<uint32_t> (packConnectionKey (20, 0, 0, 41, 3)), connectionKey (cable));
}

//==============================================================================
TEST (ParameterTarget, ClearedTargetIsEmptyAndWritesAreNot)
{
    // Clearing sets the kind to 0 and every index to -1, because 0 is a usable slot and parameter
    // number. The kind is made non-zero first so that its reset can be seen.
    ParameterTarget target {};
    target.kindField = 0x1234;
    target.clear();
    EXPECT_EQ (target.kind(), 0);
    EXPECT_EQ (target.kindField, 0);
    EXPECT_TRUE (target.isEmpty());
    for (int v : { target.owner(), target.raw(), target.slot(), target.parameter(), target.slot2(), target.parameter2() })
        EXPECT_EQ (v, -1);

    // A module write has kind 0 too; it names a slot, so it is not empty.
    ParameterTarget write {};
    write.clear();
    write.fields[0] = 3;
    write.fields[1] = 16256;
    write.fields[2] = 41;
    write.fields[3] = 7;
    EXPECT_FALSE (write.isEmpty());
    EXPECT_EQ (write.owner(), 3);
    EXPECT_EQ (write.raw(), 16256);
    EXPECT_EQ (write.slot(), 41);
    EXPECT_EQ (write.parameter(), 7);

    ParameterTarget amount {};
    amount.clear();
    // The high byte is set on purpose: kind() must return 1, not 0xff01.
    amount.kindField = 0xff01;   // only the low byte is the kind
    amount.fields[4] = 20;
    amount.fields[5] = 2;
    EXPECT_EQ (amount.kind(), 1);
    EXPECT_FALSE (amount.isEmpty());
    EXPECT_EQ (amount.slot2(), 20);
    EXPECT_EQ (amount.parameter2(), 2);
}

// The second list surrounds the ids of the first with their direct neighbours, such as 5 between 4
// and 6, so a check written as a range would fail.
TEST (EngineUtilities, UnsettledParameters)
{
    for (int id : { 3, 4, 6, 109, 110 })
        EXPECT_TRUE (isUnsettledParameter (id)) << id;
    for (int id : { -1, 0, 2, 5, 7, 108, 111, 2408, 3266 })
        EXPECT_FALSE (isUnsettledParameter (id)) << id;
}

TEST (EngineUtilities, ValuePairAndAlignedAllocation)
{
    ValuePair pair {};
    pair.init (-7, 0.25f);
    EXPECT_EQ (pair.intValue, -7);
    EXPECT_EQ (pair.floatValue, 0.25f);

    // Even a request for 0 bytes returns a block. Size 17 is no multiple of 16, and the result
    // must be aligned all the same. Each block goes back through the matching free function.
    for (size_t bytes : { size_t { 0 }, size_t { 1 }, size_t { 17 }, size_t { 4096 } })
    {
        void* block = alignedAlloc16 (bytes);
        ASSERT_NE (block, nullptr) << bytes;
        EXPECT_EQ (reinterpret_cast<std::uintptr_t> (block) % 16u, 0u) << bytes;
        alignedFree16 (block);
    }
    // Any padding added to the largest size would wrap to a tiny request, so the call has to
    // refuse it and return null.
    EXPECT_EQ (alignedAlloc16 (std::numeric_limits<size_t>::max()), nullptr);
    alignedFree16 (nullptr);
}
