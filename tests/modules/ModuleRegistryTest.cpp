/*
 * Checks the static tables that describe module types, the slots they occupy and the default
 * chunks built for them. Type codes lead to names, versions, pools, ports and operations; a level,
 * type and instance lead to a slot and back; a name leads to a chunk in a caller's buffer. The
 * expected tables are written out here on their own, so a change to the registry or the slot
 * layout must be made in both places. Lookups outside the tables must return a fixed "none" value.
 */
#include "vocabulary/ModuleChunkHeader.h"
#include "data/chunks/ModuleChunkRecords.h"
#include "data/chunks/DefaultModuleChunk.h"
#include "vocabulary/ModuleRegistry.h"
#include "vocabulary/ModuleSlot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
// Fills buffers before a build, so a word that still holds it was not written.
constexpr int16_t kSentinel = 0x5a5a;

// These seven codes lie inside the table's range but name no type. They are also the gaps in
// kRegistryRows.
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

    // Reserved codes are valid indices, so they are checked here apart from the out-of-range codes
    // below, though both give the same answers.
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
        // Zero is also the kind of a real port, such as Envelope's first, so a caller must check
        // the output count to know whether a port exists.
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
        // One entry per output in port order: 1 is audio, 5 audio sync, 3 control, 4 gate and 0
        // value. An empty list means no outputs.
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
        // Must stop the test on a mismatch, since the checks below take the list's size as the
        // number of ports.
        ASSERT_EQ (moduleOutputCount (type), static_cast<int> (c.kinds.size()));
        for (size_t port = 0; port < c.kinds.size(); ++port)
            EXPECT_EQ (modulePortKind (type, static_cast<int> (port)), c.kinds[port]) << "port " << port;
        // The first index past the last port and the index before the first one both give 0, for
        // types without outputs too.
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
        // The expected slot, or -1 when the type has no such instance at that level.
        int slot;
    };
    // A slot is the type's first slot at that level plus the instance. Oscillator starts at slot
    // 1, so instance 8 gives 9, and Effect in the kit starts at 66, so instance 3 gives 69. The
    // result must also stay within the type's own run of slots.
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

    // A reserved code, the first code past the table and a negative code belong to no slot.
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
        // The slots are grouped by level: 0 to 44 are level 0, 45 to 54 level 1 and 55 to 76 level
        // 2.
        EXPECT_EQ (level, slot < 45 ? 0 : slot < 55 ? 1 : 2);
        // Feeding the three reverse lookups back in must give the same slot, which also shows that
        // no two slots share a level, type and instance.
        EXPECT_EQ (moduleSlotOf (level, moduleTypeOfSlot (slot), moduleInstanceOfSlot (slot)), slot);
    }
    // 77 is the first slot past the table. An input count of 0 is no sign of a bad slot, since
    // Keyboard's slot has 0 as well; -1 from the other lookups is.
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
    // The base of a slot is the sum of the input counts of the slots before it. Keyboard in slot 0
    // has none, so slots 0 and 1 both start at 0, and the base after Envelope's slot 14 is 6
    // higher than its own.
    int expectedBase = 0;
    for (int slot = 0; slot < kModuleSlotCount; ++slot)
    {
        EXPECT_EQ (moduleInputBase (slot), expectedBase) << slot;
        expectedBase += moduleSlotInputCount (slot);
    }
    // The total after the last slot, so an array with one entry per slot input needs 394 entries.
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
        // Connections and FloatingCoords have a version and a length but no default that can be
        // built by name, so a version other than 255 is not enough.
        const bool builds = version != 255 && type != typeCode (ModuleType::Connections)
                         && type != typeCode (ModuleType::FloatingCoords);
        // A type has a record length exactly when it has a chunk version.
        EXPECT_EQ (version == 255, length == 0);

        // Four words more than the longest record leave sentinels behind even that one, so an
        // overrun shows.
        std::vector<int16_t> chunk (kMaxModuleRecordWords + 4, kSentinel);
        // The last two arguments are instance 3 and level 2. They differ, so swapping them would
        // be noticed in the header checks below.
        const int status = buildDefaultModuleChunk (chunk.data(), chunk.size(), name, 3, 2);
        if (! builds)
        {
            // Only the low byte is the success flag, so a refusal is judged by that byte alone.
            EXPECT_EQ (status & 0xff, 0);
            EXPECT_EQ (chunk, std::vector<int16_t> (kMaxModuleRecordWords + 4, kSentinel)) << "nothing written";
            continue;
        }

        ASSERT_EQ (status & 0xff, 1);
        // On success the bits above the low byte carry the length in words. A 40-word record
        // returns (40 << 8) | 1 = 10241.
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
        // Here the whole status is 0, not just its low byte, and no partial record is left behind.
        std::vector<int16_t> tooShort (static_cast<size_t> (length - 1), kSentinel);
        EXPECT_EQ (buildDefaultModuleChunk (tooShort.data(), tooShort.size(), name, 3, 2), 0);
        EXPECT_EQ (tooShort, std::vector<int16_t> (static_cast<size_t> (length - 1), kSentinel));
    }
}

TEST (DefaultModuleChunk, KeyTriggIsWrittenInline)
{
    std::vector<int16_t> chunk (6, kSentinel);
    // The result is 6 * 256 + 1 = 1537: six words and success.
    EXPECT_EQ (buildDefaultModuleChunk (chunk.data(), chunk.size(), "KeyTrigg", 0, 1), (6 << 8) | 1);
    // The first word holds the version in its high byte and the level in its low byte. The second
    // holds the type and the instance, so 0x0100 is type 1, instance 0. The third is the length,
    // which counts the three header words too.
    EXPECT_EQ (chunk, (std::vector<int16_t> { 0x0101, 0x0100, 6, -1, 0, -1 }));
}

TEST (DefaultModuleChunk, EffectCarriesBypass)
{
    std::vector<int16_t> chunk (40, kSentinel);
    ASSERT_EQ (buildDefaultModuleChunk (chunk.data(), chunk.size(), "Effect", 1, 2) & 0xff, 1);

    std::vector<int16_t> expected (40, 0);
    // The outer header reads level 2, version 1, type 0x31 = 49, instance 1 and length 40. A
    // second header begins at word 10: 0x1601 is type 22, Bypass, with the same instance 1, and
    // its 7 words end at word 16. The remaining words up to 39 are zero.
    const int16_t head[] = { 0x0102, 0x3101, 40, 1, 0, 0, 0, 0, -1, 0, 0x0103, 0x1601, 7, -1, 0, 0, 0 };
    std::copy (std::begin (head), std::end (head), expected.begin());
    EXPECT_EQ (chunk, expected);
}

TEST (DefaultModuleChunk, NamesMustMatchExactly)
{
    // Covers a difference in case, a trailing space, types whose chunk cannot be built by name,
    // types without a chunk version and a name that is no type at all. All must leave the buffer
    // as it was.
    for (const char* name : { "keyboard", "Keyboard ", "", "Connections", "FloatingCoords", "AudioIN", "Scratcher", "Nope" })
    {
        SCOPED_TRACE (name);
        std::vector<int16_t> chunk (64, kSentinel);
        EXPECT_EQ (buildDefaultModuleChunk (chunk.data(), chunk.size(), name, 0, 0) & 0xff, 0);
        EXPECT_EQ (chunk, std::vector<int16_t> (64, kSentinel));
    }
    int16_t word = kSentinel;
    // A null name and, below, a null buffer are refused with status 0. The buffer case passes a
    // valid name and enough capacity, so the pointer is the only reason to refuse.
    EXPECT_EQ (buildDefaultModuleChunk (&word, 1, nullptr, 0, 0), 0);
    EXPECT_EQ (buildDefaultModuleChunk (nullptr, 64, "Keyboard", 0, 0), 0);
}

//==============================================================================
namespace
{
/** The registry as the engine's documentation lists it, one row per named
    code: code, name, chunk version (255 none), pool (-1 none), output ports
    (A audio, S audio sync, C control, G gate, V value) and operations. */
struct RegistryRow
{
    int code;
    const char* name;
    int version;
    // Independent of the version: AudioIN has pool 2 without a chunk, ProgramHeader has a chunk
    // without a pool.
    int pool;
    // One letter per output in port order, so the string's length is the output count.
    const char* ports;
    // Words separated by a comma and exactly one space, as operationMaskOf splits them; an empty
    // string means no operations.
    const char* operations;
};

// Codes 70, 71 and 77 to 81 are left out on purpose of the check: a code without a row is tested
// as reserved. A new type therefore needs a row here and, if it takes one of those codes, a change
// in isReservedCode.
const RegistryRow kRegistryRows[] = {
    { 0, "AudioIN", 255, 2, "", "" },
    { 1, "KeyTrigg", 1, 1, "G", "init, process(none), release+" },
    { 2, "Keyboard", 5, 3, "GCCCCCGGGG", "load, set, init, process, release+" },
    { 3, "Oscillator", 3, 0, "AS", "load, set, init, process" },
    { 4, "Filter", 2, 3, "A", "load, set, init, process" },
    { 5, "DualStereoFilter", 1, 3, "AAAA", "load, set, init" },
    { 6, "Envelope", 4, 2, "VG", "load, set, init, process" },
    { 7, "Vca", 4, 3, "AA", "load, set, init, process" },
    { 8, "Lfo", 1, 3, "C", "load, set, init, process" },
    { 9, "MiniMixer", 2, 2, "A", "load, set, init, process" },
    { 10, "Reverb2", 1, 4, "AA", "load, set, init, release+, effect" },
    { 11, "RingModFx", 255, 0, "", "" },
    { 12, "Formant", 255, 4, "", "" },
    { 13, "RingMod", 1, 2, "A", "load, set, init, process" },
    { 14, "BodShift", 1, 3, "AAA", "load, set, init, process" },
    { 15, "Sample", 255, 3, "", "" },
    { 16, "JoyMixer", 255, 3, "", "" },
    { 17, "TrigDelays", 255, 3, "", "" },
    { 18, "EnvFollower", 255, 3, "", "" },
    { 19, "ElecSwitch", 255, 1, "", "" },
    { 20, "Trigger", 255, 1, "", "" },
    { 21, "VoltProc", 255, 1, "", "" },
    { 22, "Bypass", 1, 4, "AA", "init(plain), process, effect" },
    { 23, "BitCrusher", 1, 4, "AA", "load, set, init, process(none), effect" },
    { 24, "Chorus", 1, 4, "AA", "load, set, init, process, release+, effect" },
    { 25, "Flanger", 255, 0, "", "" },
    { 26, "Phaser", 255, 0, "", "" },
    { 27, "DualFx", 255, 2, "", "" },
    { 28, "Delay", 1, 4, "AA", "load, set, init, process, release+, effect" },
    { 29, "Reverb", 1, 4, "AA", "load, set, init, process, release+, effect" },
    { 30, "PlateReverb", 1, 5, "AA", "load, set, init, process(none), effect" },
    { 31, "AutoPan", 255, 1, "", "" },
    { 32, "Distortion", 1, 4, "AA", "load, set, init, process, effect" },
    { 33, "Mixer20", 3, 2, "AA", "load, set, init, process" },
    { 34, "ParamEQ", 1, 4, "AA", "load, set, init, process(none), effect" },
    { 35, "PingPongDelay", 255, 0, "", "" },
    { 36, "AnalogChorus", 255, 0, "", "" },
    { 37, "AnalogFlanger", 255, 0, "", "" },
    { 38, "AnalogPhaser", 255, 0, "", "" },
    { 39, "AnalogDelay", 255, 0, "", "" },
    { 40, "AnalogDualPhaser", 1, 4, "AA", "load, set, init, process, effect" },
    { 41, "Sequencer", 255, 4, "", "" },
    { 42, "Galaxy", 255, 4, "", "" },
    { 43, "Noise", 255, 3, "", "" },
    { 44, "AmbientNoise", 255, 2, "", "" },
    { 45, "ProgramHeader", 1, -1, "", "load" },
    { 46, "Multi", 255, 1, "", "" },
    { 47, "ProgInputs", 1, 2, "CCCC", "init" },
    { 48, "FXMixer", 255, 3, "", "" },
    { 49, "Effect", 1, 1, "AA", "load, set, init, release+, process(held)" },
    { 50, "Connections", 1, -1, "", "" },
    { 51, "MultiModeFilter", 1, 3, "AA", "load, set, init, process" },
    { 52, "ProgramMacro", 255, -1, "", "" },
    { 53, "AdvJoystick", 255, 2, "", "" },
    { 54, "FixedFilterBank", 255, 0, "", "" },
    { 55, "GlobalKernelLevels", 1, -1, "", "load, set" },
    { 56, "Coords", 255, -1, "", "" },
    { 57, "AdvancedPan", 255, 1, "", "" },
    { 58, "FakeSource", 1, 1, "AAAAAAAA", "init(plain)" },
    { 59, "SampleServerSettings", 3, -1, "", "load, set" },
    { 60, "Switcher", 255, 1, "", "" },
    { 61, "Arpeggio", 255, -1, "", "" },
    { 62, "FakeDestination", 1, 1, "", "init(plain), process(none)" },
    { 63, "Compressor", 1, 4, "AA", "load, set, init, process(none), effect" },
    { 64, "GlobalKernelSettings", 4, -1, "", "load, set" },
    { 65, "AdvDualLfo", 255, 3, "", "" },
    { 66, "Env2D", 255, 3, "", "" },
    { 67, "WaveTableOsc", 255, 0, "", "" },
    { 68, "Sequence", 255, -1, "", "" },
    { 69, "FloatingCoords", 1, -1, "", "" },
    { 72, "ToneWheels", 255, 0, "", "" },
    { 73, "CVModulator", 2, 1, "C", "load, set, init(plain), process" },
    { 74, "StereoFilter", 1, 3, "AA", "load, set, init, process" },
    { 75, "SampleOscillator", 2, 0, "AA", "load, set, init, process, release+" },
    { 76, "Leslie", 255, 0, "", "" },
    { 82, "KarplusStrong", 1, 0, "A", "load, set, init, process, release+" },
    { 83, "SpringMass", 1, 0, "A", "load, set, init, process" },
    { 84, "QMXProgSpec", 4, -1, "", "" },
    { 85, "QMXTopSpec", 2, -1, "", "load, set" },
    { 86, "MultiOscOutputs", 255, -1, "", "" },
    { 87, "BeatRepeater", 2, 6, "AA", "load, set, init, effect" },
    { 88, "MDADegrade", 1, 4, "AA", "load, set, init, effect" },
    { 89, "MDAFlanger", 1, 4, "AA", "load, set, init, effect" },
    { 90, "MDARoundPanner", 1, 4, "AA", "load, set, init, effect" },
    { 91, "MDASubBass", 1, 4, "AA", "load, set, init, effect" },
    { 92, "MDALimiter", 1, 4, "AA", "load, set, init, effect" },
    { 93, "Scratcher", 255, 6, "", "" },
};

// Maps a letter of the ports column to the number modulePortKind returns. An unknown letter gives
// -1, which is not one of the five kinds, while V has to give 0.
int portKindOfLetter (char letter)
{
    switch (letter)
    {
        case 'A': return 1;
        case 'S': return 5;
        case 'C': return 3;
        case 'G': return 4;
        case 'V': return 0;
        default: return -1;
    }
}

/** The operation words of a row, read independently of the registry's own
    parser. */
uint16_t operationMaskOf (const std::string& list)
{
    // Each variant in brackets is a word with a bit of its own. Words are compared whole, so
    // "init(plain)" sets kOpInitPlain and leaves kOpInit clear.
    const std::pair<const char*, uint16_t> words[] = {
        { "load", kOpLoad }, { "set", kOpSetParameter }, { "init", kOpInit }, { "init(plain)", kOpInitPlain },
        { "process", kOpProcess }, { "process(none)", kOpProcessNone }, { "process(held)", kOpProcessHeld },
        { "release+", kOpReleaseStep }, { "effect", kOpEffectKernel }
    };
    uint16_t mask = 0;
    size_t start = 0;
    // For "load, set" the separator is found at 4, giving "load", and start moves to 6. No further
    // separator is found, so end becomes 9, giving "set", and start moves to 11, which ends the
    // loop. An empty list never enters it and yields 0.
    while (start < list.size())
    {
        size_t end = list.find (", ", start);
        if (end == std::string::npos)
            end = list.size();
        const std::string word = list.substr (start, end - start);
        bool known = false;
        for (const auto& [text, bit] : words)
        {
            if (word == text)
            {
                // The cast is needed because the OR of two 16-bit values is computed as int.
                mask = static_cast<uint16_t> (mask | bit);
                known = true;
            }
        }
        // A misspelt word fails the test by name here, instead of only showing up later as a mask
        // that differs.
        EXPECT_TRUE (known) << word;
        start = end + 2;
    }
    return mask;
}
} // namespace

TEST (ModuleRegistry, EveryRowMatchesTheTable)
{
    // Marks the codes that have a row, so the second loop can find the ones that do not.
    std::vector<bool> seen (kModuleTypeCount, false);
    for (const auto& row : kRegistryRows)
    {
        SCOPED_TRACE (testing::Message() << row.code << " " << row.name);
        seen[static_cast<size_t> (row.code)] = true;
        EXPECT_STREQ (moduleTypeName (row.code), row.name);
        EXPECT_EQ (moduleChunkVersion (row.code), row.version);
        EXPECT_EQ (modulePool (row.code), row.pool);
        // The masks must be equal, so an operation the registry has beyond the row fails as well
        // as a missing one.
        EXPECT_EQ (moduleOperations (row.code), operationMaskOf (row.operations));

        const std::string ports = row.ports;
        // Ends the whole test on the first mismatch, so later rows are not checked until this one
        // agrees.
        ASSERT_EQ (moduleOutputCount (row.code), static_cast<int> (ports.size()));
        for (size_t port = 0; port < ports.size(); ++port)
            EXPECT_EQ (modulePortKind (row.code, static_cast<int> (port)), portKindOfLetter (ports[port])) << "port " << port;
    }

    // Every code the table does not name is reserved: no name, no chunk, no
    // outputs, no pool, no operations.
    for (int code = 0; code < kModuleTypeCount; ++code)
    {
        if (seen[static_cast<size_t> (code)])
            continue;
        SCOPED_TRACE (code);
        // Ties the two lists together: a row deleted by mistake fails here, because its code is
        // not one of the reserved ones.
        EXPECT_TRUE (isReservedCode (code));
        EXPECT_EQ (moduleOutputCount (code), 0);
        EXPECT_EQ (moduleChunkVersion (code), 255);
        EXPECT_EQ (moduleOperations (code), 0);
    }
}

TEST (ModuleSlots, SlotOfMatchesTheSlotTableAtEveryLevel)
{
    struct SlotRange
    {
        int level;
        int firstSlot;
        ModuleType type;
        // The number of consecutive slots from firstSlot on, holding instances 0 to instances - 1.
        int instances;
    };
    // Lists the slots in ascending order without gaps: each range starts where the one before it
    // ends, such as Oscillator's 1 + 9 = 10 for Filter.
    const SlotRange ranges[] = {
        { 0, 0, ModuleType::Keyboard, 1 },
        { 0, 1, ModuleType::Oscillator, 9 },
        { 0, 10, ModuleType::Filter, 4 },
        { 0, 14, ModuleType::Envelope, 6 },
        { 0, 20, ModuleType::Vca, 2 },
        { 0, 22, ModuleType::Lfo, 2 },
        { 0, 24, ModuleType::MiniMixer, 4 },
        { 0, 28, ModuleType::RingMod, 2 },
        { 0, 30, ModuleType::BodShift, 2 },
        { 0, 32, ModuleType::SampleServerSettings, 6 },
        { 0, 38, ModuleType::CVModulator, 2 },
        { 0, 40, ModuleType::StereoFilter, 1 },
        { 0, 41, ModuleType::SampleOscillator, 1 },
        { 0, 42, ModuleType::KarplusStrong, 2 },
        { 0, 44, ModuleType::SpringMass, 1 },
        { 1, 45, ModuleType::KeyTrigg, 1 },
        { 1, 46, ModuleType::ProgramHeader, 1 },
        { 1, 47, ModuleType::ProgInputs, 1 },
        { 1, 48, ModuleType::Effect, 2 },
        { 1, 50, ModuleType::Connections, 1 },
        { 1, 51, ModuleType::FakeSource, 1 },
        { 1, 52, ModuleType::FakeDestination, 1 },
        { 1, 53, ModuleType::FloatingCoords, 1 },
        { 1, 54, ModuleType::QMXProgSpec, 1 },
        { 2, 55, ModuleType::DualStereoFilter, 8 },
        { 2, 63, ModuleType::Mixer20, 3 },
        { 2, 66, ModuleType::Effect, 4 },
        { 2, 70, ModuleType::MultiModeFilter, 1 },
        { 2, 71, ModuleType::GlobalKernelLevels, 1 },
        { 2, 72, ModuleType::FakeDestination, 1 },
        { 2, 73, ModuleType::GlobalKernelSettings, 1 },
        { 2, 74, ModuleType::StereoFilter, 1 },
        { 2, 75, ModuleType::QMXTopSpec, 1 },
        { 2, 76, ModuleType::BeatRepeater, 1 },
    };

    int covered = 0;
    for (const auto& range : ranges)
    {
        const int type = typeCode (range.type);
        SCOPED_TRACE (testing::Message() << "level " << range.level << " " << moduleTypeName (type));
        // Any level other than 0 and 1 names the kit.
        const std::vector<int> levels = range.level == 2 ? std::vector<int> { 2, 3, 5, 255, -1 }
                                                         : std::vector<int> { range.level };
        for (int level : levels)
        {
            for (int instance = 0; instance < range.instances; ++instance)
                EXPECT_EQ (moduleSlotOf (level, type, instance), range.firstSlot + instance) << level << " " << instance;
            // For Oscillator this is instance 9. Adding it to the first slot would give 10, which
            // belongs to Filter, so the lookup must check the count and not just add.
            EXPECT_EQ (moduleSlotOf (level, type, range.instances), -1) << "one instance past the type's slots";
        }
        for (int instance = 0; instance < range.instances; ++instance)
        {
            const int slot = range.firstSlot + instance;
            EXPECT_EQ (moduleTypeOfSlot (slot), type);
            EXPECT_EQ (moduleKindOfSlot (slot), range.level);
            EXPECT_EQ (moduleInstanceOfSlot (slot), instance);
        }
        covered += range.instances;

        // The same type is not found at a level where the table has none of it.
        for (int other = 0; other <= 2; ++other)
        {
            bool typeAtLevel = false;
            // Scans the whole table because a type can occur at two levels: Effect is at 1 and 2,
            // StereoFilter at 0 and 2. Only a level without any range of the type must give -1.
            for (const auto& r : ranges)
                typeAtLevel = typeAtLevel || (r.level == other && r.type == range.type);
            if (! typeAtLevel)
            {
                EXPECT_EQ (moduleSlotOf (other, type, 0), -1) << "level " << other;
            }
        }
    }
    // The reverse lookups above give one answer per slot, so overlapping ranges would already have
    // failed. A total of 45 + 10 + 22 = 77 then means that no slot is left out.
    EXPECT_EQ (covered, kModuleSlotCount);
}
