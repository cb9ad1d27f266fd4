/*
 * Checks how module parameters travel from 16-bit chunk words into 32-bit engine state words, both
 * by loading a whole chunk and by editing one id at a time. Most tests build a default chunk,
 * overwrite some words, call the registry's load or set-parameter function on a fresh state
 * buffer, then compare state words or raw bytes with the expected result. Buffers prefilled with a
 * byte pattern reveal writes where none are allowed. The load and edit paths are also compared
 * with each other, so a change to one scaling rule has to be made in both. The last tests cover
 * the kit's own block of module states, addressed by slot number.
 */
#include "vocabulary/ModuleChunkHeader.h"
#include "data/chunks/ModuleChunkRecords.h"
#include "modules/effects/Compressor.h"
#include "vocabulary/ModuleEngineState.h"
#include "modules/generators/Envelope.h"
#include "modules/generators/SampleOscillator.h"
#include "modules/kit/KitModuleStates.h"
#include "modules/kit/KitSettingsUnits.h"
#include "modules/parameters/ModuleParameters.h"
#include "modules/program/ProgramHeader.h"
#include "data/chunks/DefaultModuleChunk.h"
#include "modules/registry/ModuleOps.h"
#include "vocabulary/ModuleRegistry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
// Larger than the blocks under test, so the bytes after a module's block act as a guard area for
// detecting overruns.
constexpr int kStateBytes = 256;
using State = EngineStateStorage<kStateBytes>;

/** A held effect's state starts at word 8 of its slot's 144-byte state. */
constexpr int kHeldEffectStateBytes = 144 - 32;

// Gives the number of state bytes a type may write. A type for which the registry reports no
// positive size gets the held-effect size, 144 - 32 = 112 bytes.
int stateBytesOf (int type)
{
    const int size = getModuleEngineStateSize (type);
    return size > 0 ? size : kHeldEffectStateBytes;
}

// Builds into a buffer of the maximum record size, then trims it to the length the builder
// reports. The returned status packs two values: the low byte is 1 on success and the bits above
// it are the word count. The trim matters because tests use the vector's size as the full chunk
// length.
std::vector<int16_t> defaultChunk (ModuleType type)
{
    std::vector<int16_t> chunk (static_cast<size_t> (kMaxModuleRecordWords), 0);
    const int status = buildDefaultModuleChunk (chunk.data(), chunk.size(), moduleTypeName (typeCode (type)), 0, 2);
    EXPECT_EQ (status & 0xff, 1);
    chunk.resize (static_cast<size_t> (status >> 8));
    return chunk;
}

// Passes the data span and the length as separate arguments. A negative lengthWords means the
// whole vector; an explicit value lets a test claim fewer or more words than the data holds.
void load (ModuleType type, const std::vector<int16_t>& chunk, ModuleEngineState& state, int lengthWords = -1)
{
    callModuleLoad (typeCode (type), StoredWords (chunk.data(), chunk.size()),
                    lengthWords < 0 ? static_cast<int> (chunk.size()) : lengthWords, &state, nullptr);
}

// Applies one raw value to one id and returns a new report, so changes from an earlier call cannot
// be counted again.
ModuleParameterReport set (ModuleType type, int raw, int id, ModuleEngineState& state)
{
    ModuleParameterReport report;
    callModuleSetParameter (typeCode (type), raw, id, report, &state, nullptr);
    return report;
}

/** The types whose loads this build has, with the ids their set parameter knows. */
struct ParameterSet
{
    ModuleType type;
    std::vector<int> ids;
};

// Both ends are included: range (8, 13) gives six ids, 8 to 13.
std::vector<int> range (int first, int last)
{
    std::vector<int> ids;
    for (int id = first; id <= last; ++id)
        ids.push_back (id);
    return ids;
}

// Each id is also the index of its word in the chunk, which the comparison of load and edit
// depends on. Envelope id 3, the mode, is not listed: an edit of it changes one word, while a load
// also scales the times by the mode it finds in the chunk, so the two need not agree. The list is
// built on the first call and shared by reference afterwards.
const std::vector<ParameterSet>& parameterSets()
{
    static const std::vector<ParameterSet> sets = {
        { ModuleType::GlobalKernelSettings, [] { auto ids = range (6, 25); ids.insert (ids.begin(), 4); return ids; }() },
        { ModuleType::GlobalKernelLevels, { 4, 5, 6 } },
        { ModuleType::QMXTopSpec, { 4, 24 } },
        { ModuleType::Envelope, range (8, 19) },
        { ModuleType::SampleOscillator, { 7, 10, 11, 12, 13, 14 } },
        { ModuleType::Compressor, range (8, 13) },
    };
    return sets;
}
} // namespace

//==============================================================================
TEST (ShapeCurve, PointsAndInverse)
{
    // The curve maps 0..1 onto 0..1 through points spaced 1/14 apart, so 0.5 falls exactly on
    // point 7. Input outside the range is clamped and NaN gives 0, which keeps a bad input from
    // spreading into the state.
    EXPECT_EQ (curve15 (0.0f), 0.0f);
    EXPECT_FLOAT_EQ (curve15 (0.5f), 0.0585277f);
    EXPECT_EQ (curve15 (1.0f), 1.0f);
    EXPECT_EQ (curve15 (-3.0f), 0.0f);
    EXPECT_EQ (curve15 (7.0f), 1.0f);
    EXPECT_EQ (curve15 (std::nanf ("")), 0.0f);
    // Half a step above zero must give half of the first point's value: 0.5 * 0.0051382 =
    // 0.0025691.
    EXPECT_NEAR (curve15 (0.5f / 14.0f), 0.5f * 0.0051382f, 1e-7f) << "linear between points";

    // At the points themselves the inverse has to return the original position closely.
    for (int i = 0; i < kShapeCurvePoints; ++i)
    {
        const float x = static_cast<float> (i) / 14.0f;
        EXPECT_NEAR (shapeCurvePosition (curve15 (x)), x, 1e-6f) << i;
    }
    // Between the points rounding weighs more, so the tolerance is wider here. The assertion ends
    // the test at the first miss instead of reporting up to 1001 of them.
    for (int step = 0; step <= 1000; ++step)
    {
        const float x = static_cast<float> (step) / 1000.0f;
        ASSERT_NEAR (shapeCurvePosition (curve15 (x)), x, 2e-5f) << x;
    }
    // The inverse clamps its input as well, so a value outside 0..1 still gives a valid position.
    EXPECT_EQ (shapeCurvePosition (-1.0f), 0.0f);
    EXPECT_EQ (shapeCurvePosition (2.0f), 1.0f);
}

// Runs single edits against a table and checks the displayed value, its format code, the one
// reported change and the state word itself.
TEST (ModuleParameters, SetParameterValuesFormatsAndChangedWords)
{
    struct Case
    {
        ModuleType type;
        int id;
        int raw;
        // The edit reads the mode from the state, and it changes the result: id 8 at full raw
        // gives 20000 in mode 3 but 13800 in mode 0, and id 13 at raw 0 gives -1 in mode 2 but 0
        // in mode 0.
        int mode;               // Envelope mode preset in word 4
        // What is shown can differ from what is stored. Compressor id 12 at full raw shows 1000
        // and stores 1, and SampleOscillator id 13 at raw 2 shows 3 and stores 2.
        float display;
        int format;
        int word;               // changed word, 0 for none
        // Selects how the reported 32 bits are read: as a signed integer, or as the bit pattern of
        // a float.
        bool integer;
        float value;            // the word's new contents
    };
    // About 6.02. GlobalKernelLevels id 5 shows this at full raw although its word then holds 1.0;
    // at raw 0 the display stops at -90 instead of going to minus infinity.
    const float sixDb = 20.0f * std::log10 (2.0f);
    // Continuous parameters reach full scale at raw 16256, so 8128 is one half.
    // GlobalKernelSettings id 4 runs from 10 at raw 0 to 300 at full, and Envelope id 12 gives 10
    // for both 16256 and 32000, which shows the clamp. Some follow the shape curve instead:
    // Envelope id 10 at half raw in mode 0 gives 13800 * 0.0585277, about 807.7, not 6900. Choices
    // take the raw number directly: id 7 maps 0, 1 and 2 to 44100, 48000 and 96000, and -4 also
    // gives 96000.
    const Case cases[] = {
        { ModuleType::GlobalKernelSettings, 4, 16256, 0, 300.0f, 2, 4, false, 300.0f },
        { ModuleType::GlobalKernelSettings, 4, 0, 0, 10.0f, 2, 4, false, 10.0f },
        { ModuleType::GlobalKernelSettings, 6, 8128, 0, 440.0f, 1, 6, false, 440.0f },
        { ModuleType::GlobalKernelSettings, 7, 2, 0, 96000.0f, 15, 7, false, 96000.0f },
        { ModuleType::GlobalKernelSettings, 7, 0, 0, 44100.0f, 15, 7, false, 44100.0f },
        { ModuleType::GlobalKernelSettings, 7, 1, 0, 48000.0f, 15, 7, false, 48000.0f },
        { ModuleType::GlobalKernelSettings, 7, -4, 0, 96000.0f, 15, 7, false, 96000.0f },
        { ModuleType::GlobalKernelSettings, 8, 1, 0, 1.0f, 8, 8, true, 1.0f },
        { ModuleType::GlobalKernelSettings, 9, 2, 0, 2.0f, 8, 9, true, 2.0f },
        { ModuleType::GlobalKernelSettings, 10, 0x0005, 0, 5.0f, 13, 10, true, 5.0f },
        { ModuleType::GlobalKernelSettings, 25, 0x4000, 0, 16384.0f, 13, 25, true, 16384.0f },
        { ModuleType::GlobalKernelLevels, 5, 0, 0, -90.0f, 0, 5, false, 0.0f },
        { ModuleType::GlobalKernelLevels, 5, 16256, 0, sixDb, 0, 5, false, 1.0f },
        { ModuleType::GlobalKernelLevels, 4, 8128, 0, 0.0585277f, 4, 4, false, 0.0585277f },
        { ModuleType::GlobalKernelLevels, 6, 16256, 0, 1.0f, 4, 6, false, 1.0f },
        { ModuleType::QMXTopSpec, 4, 8128, 0, 0.5f, 4, 4, false, 0.5f },
        { ModuleType::QMXTopSpec, 24, 1, 0, 1.0f, 9, 5, true, 1.0f },
        { ModuleType::Envelope, 8, 16256, 3, 20000.0f, 5, 5, false, 20000.0f },
        { ModuleType::Envelope, 8, 16256, 0, 13800.0f, 5, 5, false, 13800.0f },
        { ModuleType::Envelope, 9, 16256, 3, 41000.0f, 5, 6, false, 41000.0f },
        { ModuleType::Envelope, 9, 16256, 1, 13800.0f, 5, 6, false, 13800.0f },
        { ModuleType::Envelope, 10, 16256, 3, 20500.0f, 5, 7, false, 20500.0f },
        { ModuleType::Envelope, 10, 8128, 0, 13800.0f * 0.0585277f, 5, 7, false, 13800.0f * 0.0585277f },
        { ModuleType::Envelope, 11, 8128, 0, 0.5f, 4, 8, false, 0.5f },
        { ModuleType::Envelope, 12, 0, 0, 0.1f, 5, 9, false, 0.1f },
        { ModuleType::Envelope, 12, 16256, 0, 10.0f, 5, 9, false, 10.0f },
        { ModuleType::Envelope, 12, 32000, 0, 10.0f, 5, 9, false, 10.0f },
        { ModuleType::Envelope, 13, 0, 2, -1.0f, 4, 10, false, -1.0f },
        { ModuleType::Envelope, 13, 0, 0, 0.0f, 4, 10, false, 0.0f },
        { ModuleType::Envelope, 14, 16256, 2, 1.0f, 4, 11, false, 1.0f },
        { ModuleType::Envelope, 14, 16256, 0, 13800.0f, 5, 11, false, 13800.0f },
        { ModuleType::Envelope, 14, 16256, 3, 13800.0f, 5, 11, false, 13800.0f },
        { ModuleType::Envelope, 15, 1, 0, 1.0f, 9, 12, true, 1.0f },
        { ModuleType::Envelope, 16, 8128, 0, 5.0f, 5, 13, false, 5.0f },
        { ModuleType::Envelope, 17, 16256, 0, 1500.0f, 5, 14, false, 1500.0f },
        { ModuleType::Envelope, 18, 1, 0, 1.0f, 14, 15, true, 1.0f },
        { ModuleType::Envelope, 19, 16256, 0, 10.0f, 5, 16, false, 10.0f },
        { ModuleType::Envelope, 3, 3, 0, 3.0f, 8, 4, true, 3.0f },
        { ModuleType::SampleOscillator, 7, 0, 0, -24.0f, 6, 5, false, -24.0f },
        { ModuleType::SampleOscillator, 7, 8128, 0, 0.0f, 6, 5, false, 0.0f },
        { ModuleType::SampleOscillator, 7, 16256, 0, 24.0f, 6, 5, false, 24.0f },
        { ModuleType::SampleOscillator, 10, 2, 0, 2.0f, 8, 8, true, 2.0f },
        { ModuleType::SampleOscillator, 11, 0, 0, 1.0f, 8, 9, true, 0.0f },
        { ModuleType::SampleOscillator, 13, 2, 0, 3.0f, 8, 11, true, 2.0f },
        { ModuleType::SampleOscillator, 14, 5, 0, 6.0f, 8, 12, true, 5.0f },
        { ModuleType::Compressor, 8, 8128, 0, 0.0f, 0, 8, false, 1.0f },
        { ModuleType::Compressor, 8, 0, 0, -12.0f, 0, 8, false, std::pow (10.0f, -12.0f / 20.0f) },
        { ModuleType::Compressor, 9, 16256, 0, 0.0f, 0, 4, false, 0.0f },
        { ModuleType::Compressor, 9, 0, 0, -50.0f, 0, 4, false, -50.0f },
        { ModuleType::Compressor, 10, 0, 0, 1.0f, 8, 7, false, 1.0f },
        { ModuleType::Compressor, 10, 16256, 0, 20.0f, 8, 7, false, 20.0f },
        { ModuleType::Compressor, 11, 16256, 0, 48.0f, 0, 9, false, std::pow (10.0f, 2.4f) },
        { ModuleType::Compressor, 12, 0, 0, 0.1f, 5, 5, false, 0.0001f },
        { ModuleType::Compressor, 12, 16256, 0, 1000.0f, 5, 5, false, 1.0f },
        { ModuleType::Compressor, 13, 16256, 0, 2000.0f, 5, 6, false, 2.0f },
        { ModuleType::Compressor, 13, 0, 0, 5.0f, 5, 6, false, 0.005f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << moduleTypeName (typeCode (c.type)) << " id " << c.id << " raw " << c.raw
                                         << " mode " << c.mode);
        State state;
        // The mode has to be in place before the edit below, since the time and level scaling
        // depends on it.
        if (c.type == ModuleType::Envelope)
            setEngineStateInt (state.state(), EnvelopeState::Mode, c.mode);

        const ModuleParameterReport report = set (c.type, c.raw, c.id, state.state());
        // The tolerance is relative plus a small absolute part: 20000 may be off by about 0.2,
        // while an expected 0 still allows 1e-6.
        EXPECT_NEAR (report.displayValue, c.display, std::abs (c.display) * 1e-5f + 1e-6f);
        EXPECT_EQ (report.displayFormat, c.format);
        // Asserted rather than expected, because the lines below read entry 0 of the change list.
        ASSERT_EQ (report.changeCount(), 1);
        EXPECT_EQ (report.changedIds[0], c.word);
        if (c.integer)
        {
            EXPECT_EQ (static_cast<int32_t> (report.changedValues[0]), static_cast<int32_t> (c.value));
            EXPECT_EQ (engineStateInt (state.state(), c.word), static_cast<int32_t> (c.value));
        }
        else
        {
            EXPECT_NEAR (floatFromBits (report.changedValues[0]), c.value, std::abs (c.value) * 1e-5f + 1e-7f);
            // The comparison is exact, unlike the one above: whoever applies the reported change
            // must end up with the same value as the edited state.
            EXPECT_EQ (engineStateFloat (state.state(), c.word), floatFromBits (report.changedValues[0]));
        }
    }
}

// An id that a type does not handle must leave both the caller's report and the state as they
// were.
TEST (ModuleParameters, UnknownIdsAndTheReportOnlyTransposeWriteNothing)
{
    struct Case
    {
        ModuleType type;
        std::vector<int> ids;
    };
    const Case cases[] = {
        { ModuleType::GlobalKernelSettings, { -1, 0, 2, 3, 26, 300 } },
        { ModuleType::GlobalKernelLevels, { 3, 7, 8 } },
        { ModuleType::QMXTopSpec, { 3, 5, 6, 23, 25 } },
        { ModuleType::Envelope, { 2, 4, 5, 6, 7, 20 } },
        { ModuleType::SampleOscillator, { 3, 6, 8, 9, 15 } },
        { ModuleType::Compressor, { 3, 7, 14 } },
        { ModuleType::ProgramHeader, { 4, 12, 25 } },  // no set parameter at all
    };
    for (const auto& c : cases)
    {
        for (int id : c.ids)
        {
            SCOPED_TRACE (testing::Message() << moduleTypeName (typeCode (c.type)) << " id " << id);
            State state;
            // A nonzero pattern makes a stray write of zero visible too.
            std::memset (state.mBytes, 0x33, sizeof state.mBytes);
            const State before = state;
            ModuleParameterReport report;
            // Marker values that no handler should replace. The registry is called directly below
            // because the set helper creates its own report, which would hide whether the caller's
            // one was touched.
            report.displayValue = 42.0f;
            report.displayFormat = 77;
            callModuleSetParameter (typeCode (c.type), 1000, id, report, &state.state(), nullptr);
            EXPECT_EQ (report.displayValue, 42.0f);
            EXPECT_EQ (report.displayFormat, 77);
            EXPECT_EQ (report.changeCount(), 0);
            // Compares the whole buffer, so the header and the bytes after the module's block are
            // covered as well.
            EXPECT_EQ (std::memcmp (state.mBytes, before.mBytes, sizeof state.mBytes), 0);
        }
    }

    // The transpose of the kit settings is taken by a load only: an edit
    // reports the held value and changes no word.
    State state;
    setEngineStateInt (state.state(), GlobalKernelSettingsState::Transpose, -7);
    // The raw value 5 has no influence here: the display comes from the -7 already held in the
    // state.
    const ModuleParameterReport report = set (ModuleType::GlobalKernelSettings, 3, 5, state.state());
    EXPECT_EQ (report.displayValue, -7.0f);
    EXPECT_EQ (report.displayFormat, 6);
    EXPECT_EQ (report.changeCount(), 0);
    EXPECT_EQ (engineStateInt (state.state(), GlobalKernelSettingsState::Transpose), -7);
}

// Loading a chunk with one changed word must give the same state as loading the default chunk and
// then editing that id. Otherwise a sound would change when it is saved and loaded again.
TEST (ModuleParameters, LoadGivesWhatSetParameterGivesForEveryId)
{
    for (const auto& entry : parameterSets())
    {
        for (int id : entry.ids)
        {
            // Covers both ends of the range, its midpoint, small numbers that matter for switches
            // and choices, and values that do not divide evenly.
            for (int raw : { 0, 1, 3, 4000, 8128, 12345, 16256 })
            {
                SCOPED_TRACE (testing::Message() << moduleTypeName (typeCode (entry.type)) << " id " << id << " raw " << raw);
                auto chunk = defaultChunk (entry.type);
                State fromSet;
                // The load fills the words that the single edit leaves alone; without it the
                // comparison would fail on all of those.
                load (entry.type, chunk, fromSet.state());
                set (entry.type, raw, id, fromSet.state());

                // The id indexes the chunk, not the state. For QMXTopSpec, id 24 is chunk word 24
                // but ends up in state word 5.
                chunk[static_cast<size_t> (id)] = static_cast<int16_t> (raw);
                State fromLoad;
                load (entry.type, chunk, fromLoad.state());

                const int words = stateBytesOf (typeCode (entry.type)) / 4;
                // Header words are skipped because they do not hold parameters. Comparing raw
                // words checks integers and floats alike, down to the last bit.
                for (int word = EngineStateWord::FirstValue; word < words; ++word)
                    ASSERT_EQ (engineStateWord (fromLoad.state(), word), engineStateWord (fromSet.state(), word)) << "word " << word;
            }
        }
    }
}

// A load may write only the value words of its own block. Anything beyond would damage the
// neighbouring module when blocks lie next to each other, as they do in the kit.
TEST (ModuleParameters, LoadsStayInsideTheirStateBlock)
{
    std::vector<ModuleType> types;
    for (const auto& s : parameterSets())
        types.push_back (s.type);
    // Added by hand because it can be loaded but has no ids to edit, so it is absent from the
    // parameter sets.
    types.push_back (ModuleType::ProgramHeader);

    for (ModuleType type : types)
    {
        SCOPED_TRACE (moduleTypeName (typeCode (type)));
        State state;
        std::memset (state.mBytes, 0x77, sizeof state.mBytes);
        auto chunk = defaultChunk (type);
        // Gives each word from here on a different, mostly out-of-range number, so that clamping
        // and masking are exercised while the words before it stay valid.
        for (size_t word = ChunkWord::SynthType; word < chunk.size(); ++word)
            chunk[word] = static_cast<int16_t> (9000 + word);
        load (type, chunk, state.state());

        const int bytes = stateBytesOf (typeCode (type));
        for (int i = bytes; i < kStateBytes; ++i)
            ASSERT_EQ (state.mBytes[i], 0x77) << "byte " << i << " beyond the " << bytes << "-byte block";
        // The header belongs to the caller; only SampleOscillator keeps its
        // chunk version in the top byte of the type/instance word.
        const int versionByte = static_cast<int> (offsetof (ModuleEngineState, typeInstance)) + 3;
        // The header must keep its fill pattern, with one exception. The version is looked for at
        // offset 3 of the 32-bit word, which is its top byte only on a little-endian machine.
        for (int i = 0; i < static_cast<int> (sizeof (ModuleEngineState)); ++i)
        {
            if (type == ModuleType::SampleOscillator && i == versionByte)
                EXPECT_EQ (state.mBytes[i], moduleChunkVersion (typeCode (type)));
            else
                ASSERT_EQ (state.mBytes[i], 0x77) << "header byte " << i;
        }
    }
}

// A shortened chunk must load as if its missing words held the defaults. The limit is the smaller
// of the length passed in and the number of words present in the data.
TEST (ModuleParameters, LoadsReadNoWordBeyondTheLengthOrTheData)
{
    for (const auto& s : parameterSets())
    {
        const ModuleType type = s.type;
        const auto pristine = defaultChunk (type);
        const int fullLength = static_cast<int> (pristine.size());

        // Tries each cut-off point, from a bare header up to the complete chunk.
        for (int length = ChunkWord::HeaderWords; length <= fullLength; ++length)
        {
            SCOPED_TRACE (testing::Message() << moduleTypeName (typeCode (type)) << " length " << length);
            // The words below the length carry values; the words past it
            // carry garbage that must not be read.
            auto chunk = pristine;
            // The step of 37 gives neighbouring words different values, so reading the wrong index
            // shows up: word 10 holds 1370 and word 11 holds 1407.
            for (int word = ChunkWord::SynthType; word < length; ++word)
                chunk[static_cast<size_t> (word)] = static_cast<int16_t> (1000 + 37 * word);
            // Copied before the garbage goes in, so its words past the cut still hold the
            // defaults. Loaded at full length, it produces the expected state.
            auto expectedChunk = chunk;
            for (int word = length; word < fullLength; ++word)
                chunk[static_cast<size_t> (word)] = static_cast<int16_t> (-12345);
            chunk[ChunkWord::Length] = static_cast<int16_t> (length);

            State expected;
            load (type, expectedChunk, expected.state());

            // Bounded by the length word the caller passes ...
            State byLength;
            load (type, chunk, byLength.state(), length);
            // The whole buffer is compared, so this relies on new State objects starting out with
            // equal bytes.
            EXPECT_EQ (std::memcmp (byLength.mBytes, expected.mBytes, sizeof expected.mBytes), 0);

            // ... and by the data when the length word claims more.
            State byData;
            // This copy really ends at the cut, while both its length word and the length argument
            // claim the full size. The loader has to stop at the end of the data.
            std::vector<int16_t> shortData (chunk.begin(), chunk.begin() + length);
            shortData[ChunkWord::Length] = static_cast<int16_t> (fullLength);
            load (type, shortData, byData.state(), fullLength);
            EXPECT_EQ (std::memcmp (byData.mBytes, expected.mBytes, sizeof expected.mBytes), 0);
        }

        // Without a whole header nothing is written.
        State untouched;
        std::memset (untouched.mBytes, 0x44, sizeof untouched.mBytes);
        const State before = untouched;
        // Three ways of lacking a header: a length of 2 over full data, two words of data with a
        // full length, and no data at all.
        load (type, pristine, untouched.state(), 2);
        callModuleLoad (typeCode (type), StoredWords (pristine.data(), 2), fullLength, &untouched.state(), nullptr);
        callModuleLoad (typeCode (type), StoredWords(), fullLength, &untouched.state(), nullptr);
        EXPECT_EQ (std::memcmp (untouched.mBytes, before.mBytes, sizeof before.mBytes), 0)
            << moduleTypeName (typeCode (type));
    }
}

//==============================================================================
TEST (EnvelopeLoad, OlderVersionsFillTheMissingSlopes)
{
    // One chunk with all fields set serves every version. An older version must ignore fields it
    // did not have, even though usable values sit in those words.
    auto current = defaultChunk (ModuleType::Envelope);
    current[EnvelopeWord::Mode] = 3;
    current[EnvelopeWord::Attack] = 16256;
    current[EnvelopeWord::Decay] = 16256;
    current[EnvelopeWord::Release] = 16256;
    current[EnvelopeWord::AttackSlope] = 2032;      // slope 1.25
    current[EnvelopeWord::ReleaseSlope] = 4064;     // 2.5
    current[EnvelopeWord::DelayTime] = 16256;
    current[EnvelopeWord::NoSustain] = 1;
    current[EnvelopeWord::DecaySlope] = 8128;       // 5

    struct Case
    {
        int version;
        int length;
        float releaseSlope;
        float delay;
        int oneShot;
        float decaySlope;
    };
    // Version 1 takes both missing slopes from the attack slope, 1.25, and leaves delay and
    // one-shot at 0. Versions 2 and 3 read their own release slope, 2.5, and reuse it for the
    // decay. Version 4 reads the decay slope itself: 8128 / 16256 * 10 = 5.
    const Case cases[] = {
        { 1, 16, 1.25f, 0.0f, 0, 1.25f },
        { 2, 19, 2.5f, 1500.0f, 1, 2.5f },
        { 3, 19, 2.5f, 1500.0f, 1, 2.5f },
        { 4, 20, 2.5f, 1500.0f, 1, 5.0f },
        { 1, 20, 1.25f, 0.0f, 0, 1.25f },   // a version-1 header rules, whatever its length
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "version " << c.version << " length " << c.length);
        auto chunk = current;
        chunk[ChunkWord::LevelVersion] = chunkWord (0, c.version);
        chunk[ChunkWord::Length] = static_cast<int16_t> (c.length);
        State state;
        // The vector keeps its full size and only the length argument shrinks, so a loader that
        // ignored the length would still find the later words.
        load (ModuleType::Envelope, chunk, state.state(), c.length);

        using namespace EnvelopeState;
        EXPECT_EQ (engineStateInt (state.state(), Mode), 3);
        EXPECT_FLOAT_EQ (engineStateFloat (state.state(), AttackSlope), 1.25f);
        EXPECT_FLOAT_EQ (engineStateFloat (state.state(), ReleaseSlope), c.releaseSlope);
        EXPECT_FLOAT_EQ (engineStateFloat (state.state(), Delay), c.delay);
        EXPECT_EQ (engineStateInt (state.state(), OneShot), c.oneShot);
        EXPECT_FLOAT_EQ (engineStateFloat (state.state(), DecaySlope), c.decaySlope);
        // The times take the mode read from the same chunk.
        EXPECT_FLOAT_EQ (engineStateFloat (state.state(), Attack), 20000.0f);
        EXPECT_FLOAT_EQ (engineStateFloat (state.state(), Decay), 41000.0f);
        EXPECT_FLOAT_EQ (engineStateFloat (state.state(), Release), 20500.0f);
    }
}

// The version shares a word with the type, so storing it must not disturb the type bits.
TEST (SampleOscillatorLoad, KeepsTheChunkVersionInTheTypeWord)
{
    auto chunk = defaultChunk (ModuleType::SampleOscillator);
    chunk[SampleOscillatorWord::PitchFactor] = 16256;
    chunk[SampleOscillatorWord::SampleIdParam1] = 4;

    // Version 7 is kept as given, which shows that the number is stored without being limited to 1
    // or 2.
    for (int version : { 1, 2, 7 })
    {
        chunk[ChunkWord::LevelVersion] = chunkWord (0, version);
        State state;
        // The load leaves type and owner to its caller, so they are set first; the checks below
        // then prove that they survive.
        initEngineStateHeader (state.state(), nullptr, typeCode (ModuleType::SampleOscillator), 0, 0, 41, 3);
        load (ModuleType::SampleOscillator, chunk, state.state());
        EXPECT_EQ (engineStateChunkByte (state.state()), version);
        EXPECT_EQ (engineStateType (state.state()), typeCode (ModuleType::SampleOscillator));
        EXPECT_EQ (engineStateOwner (state.state()), 3);
        EXPECT_EQ (engineStateFloat (state.state(), SampleOscillatorState::Transpose), 24.0f);
        EXPECT_EQ (engineStateInt (state.state(), SampleOscillatorState::Zone), 4);
    }
}

// Several small settings share one word and three note bytes share another, so a value wider than
// its field must be masked before it is shifted, or it would spill into the next setting.
TEST (ProgramHeaderLoad, PacksTheSettingsWordAndTheNoteBytes)
{
    auto chunk = defaultChunk (ModuleType::ProgramHeader);
    // Each value wider than its field, so masking shows.
    chunk[ProgramHeaderWord::PlayMode] = 0x0d;          // 3 bits -> 5
    // All its low bits are set, so any use of it would show up in the packed word. Reading the
    // setting back must give 0.
    chunk[ProgramHeaderWord::Retrig] = 0x7fff;          // not loaded
    chunk[ProgramHeaderWord::EnableBend] = 3;           // 1 bit -> 1
    chunk[ProgramHeaderWord::BendRange] = 0x3c;         // 5 bits -> 28
    chunk[ProgramHeaderWord::EnableVelocity] = 0;
    chunk[ProgramHeaderWord::EnableLegato] = 1;
    chunk[ProgramHeaderWord::EnableAftertouch] = 1;
    chunk[ProgramHeaderWord::EnablePortamento] = 6;     // 2 bits -> 2
    chunk[ProgramHeaderWord::PortamentoValue] = 8128;
    chunk[ProgramHeaderWord::EnableDecay] = 0;
    chunk[ProgramHeaderWord::EnableExpression] = 1;
    chunk[ProgramHeaderWord::VoiceDetuneValue] = 16256;
    chunk[ProgramHeaderWord::Unison] = 0x0b;            // 3 bits -> 3
    chunk[ProgramHeaderWord::UnisonDetune] = 4064;
    chunk[ProgramHeaderWord::Polyphony] = 0x108;        // low byte 8
    chunk[ProgramHeaderWord::LoNote] = 0x224;           // 0x24
    chunk[ProgramHeaderWord::HiNote] = 127;

    State state;
    // Marks a word that the load must leave alone; it is checked at the end.
    setEngineStateWord (state.state(), 6, 0xdeadbeefu);
    load (ModuleType::ProgramHeader, chunk, state.state());

    // Lowest bit first: play mode in bits 0-2, bend 3, bend range 4-8, velocity 9, legato 10,
    // aftertouch 11, portamento 12-13, decay 14, expression 15 and unison 16-18. The bend range
    // 0x3c is 60, and 60 & 31 = 28. The complete word is 0x3adcd.
    const uint32_t expected = 5u | (1u << 3) | (28u << 4) | (0u << 9) | (1u << 10) | (1u << 11) | (2u << 12) | (0u << 14)
                            | (1u << 15) | (3u << 16);
    const uint32_t settings = engineStateWord (state.state(), ProgramHeaderState::Settings);
    EXPECT_EQ (settings, expected);
    // The reader takes the chunk word's index and unpacks the matching field, so it has to follow
    // the same bit layout as the load.
    EXPECT_EQ (programHeaderSetting (settings, ProgramHeaderWord::PlayMode), 5);
    EXPECT_EQ (programHeaderSetting (settings, ProgramHeaderWord::EnableLegato), 1);
    EXPECT_EQ (programHeaderSetting (settings, ProgramHeaderWord::Unison), 3);
    EXPECT_EQ (programHeaderSetting (settings, ProgramHeaderWord::Retrig), 0);
    EXPECT_FLOAT_EQ (engineStateFloat (state.state(), ProgramHeaderState::PortamentoValue), 0.5f);
    EXPECT_FLOAT_EQ (engineStateFloat (state.state(), ProgramHeaderState::VoiceDetuneValue), 1.0f);
    EXPECT_FLOAT_EQ (engineStateFloat (state.state(), ProgramHeaderState::UnisonDetune), 0.25f);
    // Low note in bits 0-7, high note in 8-15 and polyphony in 16-23, which gives 0x087f24. Each
    // is cut to its low byte, so 0x224 becomes 0x24.
    EXPECT_EQ (engineStateWord (state.state(), ProgramHeaderState::Notes), 0x24u | (127u << 8) | (8u << 16));
    EXPECT_EQ (engineStateWord (state.state(), 6), 0xdeadbeefu) << "word 6 is not the header's";
}

//==============================================================================
TEST (KitModuleStates, BlocksInTheirOrderWithHeadersAndDefaults)
{
    // Construction alone must fill in headers and default values, before any chunk is loaded.
    KitModuleStates kit;

    // Running sum of the block sizes. The blocks follow one another without gaps in kSlotOrder, so
    // each offset equals the total size of the blocks before it.
    size_t offset = 0;
    for (int slot : KitModuleStates::kSlotOrder)
    {
        SCOPED_TRACE (slot);
        EXPECT_EQ (KitModuleStates::blockOffset (slot), static_cast<int> (offset));
        const ModuleEngineState* state = kit.moduleRecord (slot);
        ASSERT_NE (state, nullptr);
        EXPECT_EQ (engineStateType (*state), moduleTypeOfSlot (slot));
        EXPECT_EQ (engineStateInstance (*state), moduleInstanceOfSlot (slot));
        EXPECT_EQ (engineStateLevel (*state), 2);
        EXPECT_EQ (engineStateSlot (*state), slot);
        EXPECT_EQ (engineStateOwner (*state), 0);
        // Default values do not count as a load; the flag is set only once a chunk has been
        // accepted.
        EXPECT_FALSE (isEngineStateLoaded (*state));
        offset += static_cast<size_t> (getModuleEngineStateSize (moduleTypeOfSlot (slot)));
    }
    // The total has to match the storage exactly. Adding a slot or changing a state size means
    // updating both the order and the byte count.
    EXPECT_EQ (offset, KitModuleStates::kBytes);
    // Slots without a block here give a null pointer, so callers must check before using the
    // result.
    for (int slot : { 72, 54, 0, 77, -1 })
        EXPECT_EQ (kit.moduleRecord (slot), nullptr) << slot;

    const auto& levels = *kit.moduleRecord (71);
    const auto& settings = *kit.moduleRecord (73);
    EXPECT_EQ (engineStateFloat (levels, GlobalKernelLevelsState::Master), 1.0f);
    EXPECT_EQ (engineStateFloat (settings, GlobalKernelSettingsState::Tempo), 120.0f);
    EXPECT_EQ (engineStateFloat (settings, GlobalKernelSettingsState::Tuning), 440.0f);
    EXPECT_EQ (engineStateFloat (settings, GlobalKernelSettingsState::SampleRate), 44100.0f);

    // Clearing zeroes the values instead of restoring defaults, so the tempo becomes 0 and not
    // 120. The header is kept or rewritten, so the type is still right afterwards.
    kit.clear (nullptr);
    EXPECT_EQ (engineStateFloat (*kit.moduleRecord (73), GlobalKernelSettingsState::Tempo), 0.0f);
    EXPECT_EQ (engineStateType (*kit.moduleRecord (73)), typeCode (ModuleType::GlobalKernelSettings));
}

// A load returns 0 when the chunk is accepted and -1 when it is refused, and a refusal must not
// alter any block.
TEST (KitModuleStates, LoadSlotTakesOnlyChunksOfTheSlotsType)
{
    KitModuleStates kit;
    auto settings = defaultChunk (ModuleType::GlobalKernelSettings);
    settings[GlobalKernelSettingsWord::Tempo] = 16256;
    settings[GlobalKernelSettingsWord::Rate] = 1;
    // The choke masks are consecutive words in both the chunk and the state, so the same offset of
    // 3 finds this mask on either side. It is stored unscaled.
    settings[GlobalKernelSettingsWord::FirstChokeMask + 3] = 0x0018;

    EXPECT_EQ (kit.loadSlot (73, StoredWords (settings.data(), settings.size()), nullptr), 0);
    const auto& state = *kit.moduleRecord (73);
    EXPECT_TRUE (isEngineStateLoaded (state));
    EXPECT_EQ (engineStateSlot (state), 73);
    EXPECT_EQ (engineStateFloat (state, GlobalKernelSettingsState::Tempo), 300.0f);
    EXPECT_EQ (engineStateFloat (state, GlobalKernelSettingsState::SampleRate), 48000.0f);
    EXPECT_EQ (engineStateInt (state, GlobalKernelSettingsState::FirstChokeMask + 3), 0x18);

    auto levels = defaultChunk (ModuleType::GlobalKernelLevels);
    levels[GlobalKernelLevelsWord::Master] = 8128;
    EXPECT_EQ (kit.loadSlot (71, StoredWords (levels.data(), levels.size()), nullptr), 0);
    // Half raw goes through the shape curve, giving 0.0585277 instead of 0.5.
    EXPECT_FLOAT_EQ (engineStateFloat (*kit.moduleRecord (71), GlobalKernelLevelsState::Master), 0.0585277f);

    auto top = defaultChunk (ModuleType::QMXTopSpec);
    top[QMXTopSpecWord::SoftClip] = 1;
    EXPECT_EQ (kit.loadSlot (75, StoredWords (top.data(), top.size()), nullptr), 0);
    EXPECT_EQ (engineStateInt (*kit.moduleRecord (75), QMXTopSpecState::SoftClip), 1);

    // Wrong type, no state, no header: refused, the state unchanged.
    const KitModuleStates before = kit;
    // In turn: a settings chunk for the levels slot, a slot without a block, data too short for a
    // header, and an unknown slot number.
    EXPECT_EQ (kit.loadSlot (71, StoredWords (settings.data(), settings.size()), nullptr), -1);
    EXPECT_EQ (kit.loadSlot (72, StoredWords (settings.data(), settings.size()), nullptr), -1);
    EXPECT_EQ (kit.loadSlot (73, StoredWords (settings.data(), 2), nullptr), -1);
    EXPECT_EQ (kit.loadSlot (99, StoredWords (settings.data(), settings.size()), nullptr), -1);
    // Comparing the whole object also catches a change to a slot other than the one addressed.
    EXPECT_EQ (std::memcmp (&before, &kit, sizeof kit), 0);
}
