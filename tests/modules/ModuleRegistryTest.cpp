#include "data/chunks/ModuleChunkHeader.h"
#include "data/chunks/ModuleChunkRecords.h"
#include "modules/registry/DefaultModuleChunk.h"
#include "modules/registry/ModuleRegistry.h"
#include "modules/registry/ModuleSlot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
constexpr int16_t kSentinel = 0x5a5a;

bool isReservedCode (int code)
{
    return code == 70 || code == 71 || (code >= 77 && code <= 81);
}
} // namespace

TEST (ModuleRegistry, NamesVersionsAndReservedCodes)
{
    EXPECT_STREQ (moduleTypeName (0), "AudioIN");
    EXPECT_STREQ (moduleTypeName (1), "KeyTrigg");
    EXPECT_STREQ (moduleTypeName (49), "Effect");
    EXPECT_STREQ (moduleTypeName (84), "QMXProgSpec");
    EXPECT_STREQ (moduleTypeName (93), "Scratcher");
    EXPECT_EQ (moduleChunkVersion (typeCode (ModuleType::Keyboard)), 5);
    EXPECT_EQ (moduleChunkVersion (typeCode (ModuleType::QMXProgSpec)), 4);
    EXPECT_EQ (moduleChunkVersion (typeCode (ModuleType::AudioIN)), 255);
    EXPECT_EQ (moduleChunkVersion (typeCode (ModuleType::Scratcher)), 255);

    for (int code = 0; code < kModuleTypeCount; ++code)
    {
        SCOPED_TRACE (code);
        if (isReservedCode (code))
        {
            EXPECT_STREQ (moduleTypeName (code), "");
            EXPECT_EQ (moduleChunkVersion (code), 255);
            EXPECT_EQ (moduleOutputCount (code), 0);
            EXPECT_EQ (modulePool (code), -1);
        }
        else
        {
            EXPECT_NE (std::string (moduleTypeName (code)), "");
        }
    }

    // Out of range: empty, 255, none; never a read outside the table.
    for (int code : { -1, 94, 127, 255, 1000 })
    {
        SCOPED_TRACE (code);
        EXPECT_STREQ (moduleTypeName (code), "");
        EXPECT_EQ (moduleChunkVersion (code), 255);
        EXPECT_EQ (moduleOutputCount (code), 0);
        EXPECT_EQ (modulePortKind (code, 0), 0);
        EXPECT_EQ (modulePool (code), -1);
        EXPECT_EQ (moduleInputCount (code), 0);
    }
}

TEST (ModuleRegistry, OutputPortsAndKinds)
{
    struct Case
    {
        ModuleType type;
        std::vector<int> kinds;
    };
    const Case cases[] = {
        { ModuleType::Keyboard, { 4, 3, 3, 3, 3, 3, 4, 4, 4, 4 } },
        { ModuleType::Oscillator, { 1, 5 } },
        { ModuleType::Envelope, { 0, 4 } },
        { ModuleType::Lfo, { 3 } },
        { ModuleType::ProgInputs, { 3, 3, 3, 3 } },
        { ModuleType::FakeSource, { 1, 1, 1, 1, 1, 1, 1, 1 } },
        { ModuleType::BodShift, { 1, 1, 1 } },
        { ModuleType::DualStereoFilter, { 1, 1, 1, 1 } },
        { ModuleType::FakeDestination, {} },
        { ModuleType::GlobalKernelSettings, {} },
    };
    for (const auto& c : cases)
    {
        const int type = typeCode (c.type);
        SCOPED_TRACE (moduleTypeName (type));
        ASSERT_EQ (moduleOutputCount (type), static_cast<int> (c.kinds.size()));
        for (size_t port = 0; port < c.kinds.size(); ++port)
            EXPECT_EQ (modulePortKind (type, static_cast<int> (port)), c.kinds[port]) << "port " << port;
        EXPECT_EQ (modulePortKind (type, static_cast<int> (c.kinds.size())), 0);
        EXPECT_EQ (modulePortKind (type, -1), 0);
    }
}

TEST (ModuleSlots, SlotOfLevelTypeInstance)
{
    struct Case
    {
        int level;
        ModuleType type;
        int instance;
        int slot;
    };
    const Case cases[] = {
        { 0, ModuleType::Keyboard, 0, 0 },
        { 0, ModuleType::Oscillator, 8, 9 },
        { 0, ModuleType::Oscillator, 9, -1 },   // slot 10 is a Filter
        { 2, ModuleType::Effect, 3, 69 },
        { 1, ModuleType::Effect, 1, 49 },
        { 1, ModuleType::Effect, 2, -1 },       // slot 50 is Connections
        { 0, ModuleType::Effect, 0, -1 },
        { 5, ModuleType::Mixer20, 0, 63 },      // any level but 0 and 1 is the kit
        { -1, ModuleType::BeatRepeater, 0, 76 },
        { 3, ModuleType::Effect, 0, 66 },
        { 1, ModuleType::FakeDestination, 0, 52 },
        { 2, ModuleType::FakeDestination, 0, 72 },
        { 0, ModuleType::StereoFilter, 0, 40 },
        { 0, ModuleType::StereoFilter, 1, -1 },
        { 2, ModuleType::StereoFilter, 0, 74 },
        { 2, ModuleType::DualStereoFilter, 7, 62 },
        { 2, ModuleType::DualStereoFilter, 8, -1 },
        { 0, ModuleType::DualStereoFilter, 0, -1 },
        { 2, ModuleType::Mixer20, 2, 65 },
        { 2, ModuleType::MultiModeFilter, 0, 70 },
        { 2, ModuleType::GlobalKernelLevels, 0, 71 },
        { 2, ModuleType::GlobalKernelSettings, 0, 73 },
        { 2, ModuleType::QMXTopSpec, 0, 75 },
        { 1, ModuleType::QMXProgSpec, 0, 54 },
        { 0, ModuleType::SpringMass, 0, 44 },
        { 0, ModuleType::SpringMass, 1, -1 },   // slot 45 is the KeyTrigg
        { 2, ModuleType::KeyTrigg, 0, -1 },
        { 0, ModuleType::Oscillator, -1, -1 },
        { 0, ModuleType::Oscillator, 200, -1 },
        { 0, ModuleType::AudioIN, 0, -1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.level << " " << moduleTypeName (typeCode (c.type)) << " " << c.instance);
        EXPECT_EQ (moduleSlotOf (c.level, typeCode (c.type), c.instance), c.slot);
    }

    EXPECT_EQ (moduleSlotOf (2, 70, 0), -1);
    EXPECT_EQ (moduleSlotOf (0, 94, 0), -1);
    EXPECT_EQ (moduleSlotOf (0, -1, 0), -1);
}

TEST (ModuleSlots, ReverseTablesRoundTrip)
{
    for (int slot = 0; slot < kModuleSlotCount; ++slot)
    {
        SCOPED_TRACE (slot);
        const int level = moduleKindOfSlot (slot);
        EXPECT_EQ (level, slot < 45 ? 0 : slot < 55 ? 1 : 2);
        EXPECT_EQ (moduleSlotOf (level, moduleTypeOfSlot (slot), moduleInstanceOfSlot (slot)), slot);
    }
    for (int slot : { -1, 77, 255 })
    {
        EXPECT_EQ (moduleTypeOfSlot (slot), -1);
        EXPECT_EQ (moduleKindOfSlot (slot), -1);
        EXPECT_EQ (moduleInstanceOfSlot (slot), -1);
        EXPECT_EQ (moduleSlotInputCount (slot), 0);
    }
}

TEST (ModuleSlots, InputCountersCoverEverySlotInput)
{
    int expectedBase = 0;
    for (int slot = 0; slot < kModuleSlotCount; ++slot)
    {
        EXPECT_EQ (moduleInputBase (slot), expectedBase) << slot;
        expectedBase += moduleSlotInputCount (slot);
    }
    EXPECT_EQ (expectedBase, 394);
    EXPECT_EQ (moduleSlotInputCount (0), 0);    // Keyboard
    EXPECT_EQ (moduleSlotInputCount (14), 6);   // Envelope
    EXPECT_EQ (moduleSlotInputCount (48), 10);  // Effect
    EXPECT_EQ (moduleSlotInputCount (63), 40);  // Mixer20
    EXPECT_EQ (moduleSlotInputCount (76), 0);   // BeatRepeater
}

//==============================================================================
TEST (DefaultModuleChunk, EveryTypeWritesExactlyItsLength)
{
    for (int type = 0; type < kModuleTypeCount; ++type)
    {
        const char* name = moduleTypeName (type);
        SCOPED_TRACE (testing::Message() << type << " " << name);
        const int version = getCurrentRecordVersion (type);
        const int length = getModuleRecordLength (type);
        const bool builds = version != 255 && type != typeCode (ModuleType::Connections)
                         && type != typeCode (ModuleType::FloatingCoords);
        EXPECT_EQ (version == 255, length == 0);

        std::vector<int16_t> chunk (kMaxModuleRecordWords + 4, kSentinel);
        const int status = buildDefaultModuleChunk (chunk.data(), chunk.size(), name, 3, 2);
        if (! builds)
        {
            EXPECT_EQ (status & 0xff, 0);
            EXPECT_EQ (chunk, std::vector<int16_t> (kMaxModuleRecordWords + 4, kSentinel)) << "nothing written";
            continue;
        }

        ASSERT_EQ (status & 0xff, 1);
        EXPECT_EQ (status >> 8, length);
        EXPECT_EQ (chunkLevel (chunk.data()), 2);
        EXPECT_EQ (chunkVersion (chunk.data()), version);
        EXPECT_EQ (chunkInstance (chunk.data()), 3);
        EXPECT_EQ (chunkType (chunk.data()), type);
        EXPECT_EQ (chunkLength (chunk.data()), length);
        for (size_t word = static_cast<size_t> (length); word < chunk.size(); ++word)
            ASSERT_EQ (chunk[word], kSentinel) << "written past the record at word " << word;

        // An exactly sized heap record is enough; one word less is refused
        // and left alone.
        std::vector<int16_t> exact (static_cast<size_t> (length), kSentinel);
        EXPECT_EQ (buildDefaultModuleChunk (exact.data(), exact.size(), name, 3, 2) & 0xff, 1);
        EXPECT_TRUE (std::equal (exact.begin(), exact.end(), chunk.begin()));
        std::vector<int16_t> tooShort (static_cast<size_t> (length - 1), kSentinel);
        EXPECT_EQ (buildDefaultModuleChunk (tooShort.data(), tooShort.size(), name, 3, 2), 0);
        EXPECT_EQ (tooShort, std::vector<int16_t> (static_cast<size_t> (length - 1), kSentinel));
    }
}

TEST (DefaultModuleChunk, KeyTriggIsWrittenInline)
{
    std::vector<int16_t> chunk (6, kSentinel);
    EXPECT_EQ (buildDefaultModuleChunk (chunk.data(), chunk.size(), "KeyTrigg", 0, 1), (6 << 8) | 1);
    EXPECT_EQ (chunk, (std::vector<int16_t> { 0x0101, 0x0100, 6, -1, 0, -1 }));
}

TEST (DefaultModuleChunk, EffectCarriesBypass)
{
    std::vector<int16_t> chunk (40, kSentinel);
    ASSERT_EQ (buildDefaultModuleChunk (chunk.data(), chunk.size(), "Effect", 1, 2) & 0xff, 1);

    std::vector<int16_t> expected (40, 0);
    const int16_t head[] = { 0x0102, 0x3101, 40, 1, 0, 0, 0, 0, -1, 0, 0x0103, 0x1601, 7, -1, 0, 0, 0 };
    std::copy (std::begin (head), std::end (head), expected.begin());
    EXPECT_EQ (chunk, expected);
}

TEST (DefaultModuleChunk, NamesMustMatchExactly)
{
    for (const char* name : { "keyboard", "Keyboard ", "", "Connections", "FloatingCoords", "AudioIN", "Scratcher", "Nope" })
    {
        SCOPED_TRACE (name);
        std::vector<int16_t> chunk (64, kSentinel);
        EXPECT_EQ (buildDefaultModuleChunk (chunk.data(), chunk.size(), name, 0, 0) & 0xff, 0);
        EXPECT_EQ (chunk, std::vector<int16_t> (64, kSentinel));
    }
    int16_t word = kSentinel;
    EXPECT_EQ (buildDefaultModuleChunk (&word, 1, nullptr, 0, 0), 0);
    EXPECT_EQ (buildDefaultModuleChunk (nullptr, 64, "Keyboard", 0, 0), 0);
}
