/*
 * Checks with GoogleTest how a project lies in memory, how it is written to a payload or stream,
 * and how it is read back in whole or in part. A typical test edits project(), turns it into bytes
 * with written() or writeToStream, reads them into other(), and compares records or whole
 * snapshots. A payload is the magic, a version byte, the pattern section and then the kit chunks,
 * which start at kChunks. Old, damaged or unusual payloads are put together from payloadStart and
 * storedChunk or by changing bytes of a valid one. Refused input must leave the snapshot as it
 * was.
 */
#include "vocabulary/ModuleChunkHeader.h"
#include "data/chunks/ModuleChunkRecords.h"
#include "data/program/QMXProgramPreset.h"
#include "data/project/QMXProjectPreset.h"
#include "vocabulary/ModuleRegistry.h"
#include "vocabulary/ModuleSlot.h"

#include "data/preset/ZlibStreams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
using Project = QMXProjectPreset;
using Patterns = QMXPatternRecallInfoReader;

// Byte offset of the first chunk in a payload, after the 8 magic bytes, the version byte and the
// pattern section.
constexpr int kChunks = 38535498;

// One chunk as a payload should hold it. The size in bytes takes in the 6-byte header, so it is
// twice the length word.
struct ExpectedChunk
{
    int slot;
    ModuleType type;
    int instance;
    int bytes;
};

// The order is not that of the slots: 73 and 71 come first, and the filters of slots 55 to 62
// follow the effects. Slot 74 is absent because the StereoFilter is not written, and slots 70 and
// 72 have no record.
const std::vector<ExpectedChunk>& writtenOrder()
{
    static const std::vector<ExpectedChunk> order = {
        { 73, ModuleType::GlobalKernelSettings, 0, 52 }, { 71, ModuleType::GlobalKernelLevels, 0, 14 },
        { 63, ModuleType::Mixer20, 0, 170 },            { 64, ModuleType::Mixer20, 1, 170 },
        { 65, ModuleType::Mixer20, 2, 170 },            { 66, ModuleType::Effect, 0, 80 },
        { 67, ModuleType::Effect, 1, 80 },              { 68, ModuleType::Effect, 2, 80 },
        { 69, ModuleType::Effect, 3, 80 },              { 55, ModuleType::DualStereoFilter, 0, 42 },
        { 56, ModuleType::DualStereoFilter, 1, 42 },    { 57, ModuleType::DualStereoFilter, 2, 42 },
        { 58, ModuleType::DualStereoFilter, 3, 42 },    { 59, ModuleType::DualStereoFilter, 4, 42 },
        { 60, ModuleType::DualStereoFilter, 5, 42 },    { 61, ModuleType::DualStereoFilter, 6, 42 },
        { 62, ModuleType::DualStereoFilter, 7, 42 },    { 75, ModuleType::QMXTopSpec, 0, 50 },
        { 76, ModuleType::BeatRepeater, 0, 24 },
    };
    return order;
}

// Takes the low byte first and goes through uint16_t, so that high values come out negative: 0xd8,
// 0xff gives 0xffd8, which is -40.
int16_t wordAt (const uint8_t* p) { return static_cast<int16_t> (static_cast<uint16_t> (p[0] | (p[1] << 8))); }

void putWord (uint8_t* p, int16_t w)
{
    p[0] = static_cast<uint8_t> (w & 0xff);
    p[1] = static_cast<uint8_t> ((static_cast<uint16_t> (w) >> 8) & 0xff);
}

/** Checks the chunk headers of a payload against a chunk order. */
void expectChunks (const uint8_t* payload, int start, const std::vector<ExpectedChunk>& order)
{
    int at = start;
    for (const auto& c : order)
    {
        SCOPED_TRACE (c.slot);
        EXPECT_EQ (payload[at], 2) << "kit level";
        EXPECT_EQ (payload[at + 1], getCurrentRecordVersion (typeCode (c.type)));
        EXPECT_EQ (payload[at + 2], c.instance);
        EXPECT_EQ (payload[at + 3], typeCode (c.type));
        EXPECT_EQ (2 * wordAt (payload + at + 4), c.bytes);
        // Steps by the expected size, not the stored length, so one wrong length word does not
        // shift the checks of the chunks after it.
        at += c.bytes;
    }
}

/** A kit-level chunk as a payload stores it. */
std::vector<uint8_t> storedChunk (int level, int version, int instance, int type, std::vector<int16_t> data)
{
    std::vector<uint8_t> out (6 + 2 * data.size());
    out[0] = static_cast<uint8_t> (level);
    out[1] = static_cast<uint8_t> (version);
    out[2] = static_cast<uint8_t> (instance);
    out[3] = static_cast<uint8_t> (type);
    // The length counts words and includes the three header words: four data words give 7, a chunk
    // of 14 bytes.
    putWord (&out[4], static_cast<int16_t> (3 + data.size()));
    for (size_t i = 0; i < data.size(); ++i)
        putWord (&out[6 + 2 * i], data[i]);
    return out;
}

// Gives the magic and the version byte; the caller appends the pattern section and the chunks.
std::vector<uint8_t> payloadStart (int version)
{
    std::vector<uint8_t> out (Project::kMagic, Project::kMagic + 8);
    out.push_back (static_cast<uint8_t> (version));
    return out;
}

/** Two projects and a pristine image shared by the tests of one process;
    each test starts from the default project (its kit-level part restored
    as raw bytes, the way undo restores it, and its patterns emptied). */
class ProjectPresetTest : public ::testing::Test
{
protected:
    // The pristine image must be taken here, before a test has touched the project, because SetUp
    // restores from it.
    static void SetUpTestSuite()
    {
        sProject = std::make_unique<Project>();
        sOther = std::make_unique<Project>();
        sPristine = snapshot (*sProject);
    }

    static void TearDownTestSuite()
    {
        sProject.reset();
        sOther.reset();
        sPristine.clear();
        // clear keeps the capacity, so this asks for the memory of the image to be given back as
        // well.
        sPristine.shrink_to_fit();
    }

    void SetUp() override
    {
        for (Project* p : { sProject.get(), sOther.get() })
        {
            // Copies the kit-level part of the image alone. The patterns behind it are in the
            // layout that snapshot builds, so they are emptied through their own memory instead.
            std::memcpy (p->getMemoryData(), sPristine.data(), Project::getSoundBytes());
            p->getPatternMemory().initPatternMemory();
        }
    }

    Project& project() { return *sProject; }
    Project& other() { return *sOther; }

    /** The whole project memory as it reads: the kit-level bytes, then each
        pattern record as its reader hands it out. */
    static std::vector<uint8_t> snapshot (const Project& p)
    {
        std::vector<uint8_t> image (p.getMemoryData(), p.getMemoryData() + Project::getSoundBytes());
        // Makes room for the records, which go to their own offsets after the kit-level bytes.
        // Going through readRecord makes a pattern that was not built show as the empty pattern it
        // reads as.
        image.resize (Project::getMemoryBytes());
        for (int record = 0; record < Patterns::kRecords; ++record)
            p.getPatternMemory().readRecord (record, image.data() + Project::getSoundBytes() + Patterns::recordOffset (record));
        return image;
    }

    bool unchangedFrom (const Project& p, const std::vector<uint8_t>& image)
    {
        return snapshot (p) == image;
    }

    std::vector<uint8_t> written (Project& p)
    {
        std::vector<uint8_t> out (static_cast<size_t> (Project::kPayloadBytes));
        // EXPECT and not ASSERT, since ASSERT needs a function that returns void.
        EXPECT_EQ (p.writePayload (out.data(), static_cast<int> (out.size())), Project::kPayloadBytes);
        return out;
    }

    /** Gives every non-header word of the kit chunks a value of its own,
        leaving the StereoFilter (never written) and the live-pad entries
        (always forced) at their defaults. */
    void editAllChunks (Project& p, int seed)
    {
        for (int slot = 55; slot < 77; ++slot)
        {
            int16_t* record = p.getSectionRecord (slot);
            // Slots 70 and 72 have no record, and slot 74 is the StereoFilter.
            if (record == nullptr || slot == 74)
                continue;
            // Words 0 to 2 are the header. Values do not repeat between slots because the step of
            // 100 is larger than the longest record, 85 words: with seed 7, slot 63 ends at 6391
            // and slot 64 starts at 6410.
            for (int w = 3; w < Project::getSectionRecordLength (slot); ++w)
            {
                // The three live-pad entries of six words each, 6 to 23.
                if (slot == 75 && w >= 6 && w <= 23)
                    continue;
                p.setSectionWord (slot, w, static_cast<int16_t> (seed + slot * 100 + w));
            }
        }
    }

    static std::unique_ptr<Project> sProject;
    static std::unique_ptr<Project> sOther;
    static std::vector<uint8_t> sPristine;
};

std::unique_ptr<Project> ProjectPresetTest::sProject;
std::unique_ptr<Project> ProjectPresetTest::sOther;
std::vector<uint8_t> ProjectPresetTest::sPristine;
} // namespace

//==============================================================================
TEST_F (ProjectPresetTest, SectionsHaveTheTypesLengthsAndEngineStates)
{
    Project& p = project();
    for (int slot = 55; slot < 77; ++slot)
    {
        SCOPED_TRACE (slot);
        const int type = moduleTypeOfSlot (slot);
        // These two slots lie inside the range but hold nothing, so record and engine state are
        // null and a parameter reads as -1.
        if (slot == 70 || slot == 72)
        {
            EXPECT_EQ (p.getSectionRecord (slot), nullptr);
            EXPECT_EQ (p.getSectionEngineState (slot), nullptr);
            EXPECT_EQ (p.getSectionParameter (slot, 3), -1);
            continue;
        }
        const int16_t* record = p.getSectionRecord (slot);
        ASSERT_NE (record, nullptr);
        ASSERT_NE (p.getSectionEngineState (slot), nullptr);
        EXPECT_EQ (Project::getSectionRecordLength (slot), getModuleRecordLength (type));
        // The project counts engine state in floats and the registry in bytes, hence the factor 4.
        EXPECT_EQ (4 * Project::getSectionEngineStateSize (slot), getModuleEngineStateSize (type));
        EXPECT_EQ (chunkLevel (record), 2);
        EXPECT_EQ (chunkType (record), type);
        EXPECT_EQ (chunkInstance (record), moduleInstanceOfSlot (slot));
        EXPECT_EQ (chunkVersion (record), getCurrentRecordVersion (type));
        EXPECT_EQ (chunkLength (record), getModuleRecordLength (type));
    }
    // 54 and 77 are the nearest slots outside the range 55 to 76.
    for (int slot : { -1, 0, 54, 77, 1000 })
    {
        EXPECT_EQ (p.getSectionRecord (slot), nullptr);
        EXPECT_EQ (p.getSectionParameter (slot, 3), -1);
    }
}

TEST_F (ProjectPresetTest, DefaultProjectHoldsTheBuiltInValues)
{
    Project& p = project();
    EXPECT_EQ (p.getVersion(), 7);

    EXPECT_EQ (p.getSectionParameter (73, 3), 0);
    EXPECT_EQ (p.getSectionParameter (73, 4), 6166) << "120 BPM";
    EXPECT_EQ (p.getSectionParameter (73, 6), 8128) << "440 Hz";
    EXPECT_EQ (p.getSectionParameter (73, 7), 0);
    for (int w : { 4, 5, 6 })
        EXPECT_EQ (p.getSectionParameter (71, w), 14305);
    for (int mixer = 0; mixer < 3; ++mixer)
    {
        EXPECT_EQ (p.getSectionParameter (63 + mixer, 3), 0);
        // A channel takes four words from word 4 on, so channel 19 starts at word 80, and word 84
        // is the flag after the last channel. Mixer 0 differs from the other two in the first word
        // of its channels and in this flag.
        for (int k = 0; k < 20; ++k)
        {
            EXPECT_EQ (p.getSectionParameter (63 + mixer, 4 + 4 * k), mixer == 0 ? 11379 : 0);
            EXPECT_EQ (p.getSectionParameter (63 + mixer, 5 + 4 * k), 0);
            EXPECT_EQ (p.getSectionParameter (63 + mixer, 6 + 4 * k), 0);
        }
        EXPECT_EQ (p.getSectionParameter (63 + mixer, 84), mixer == 0 ? 1 : 0);
    }
    for (int e = 0; e < 4; ++e)
    {
        std::vector<int16_t> expected (40);
        // Instance and level go into the header of the expected record, so the memcmp below covers
        // the header as well as the data words.
        writeDefaultModuleRecord (typeCode (ModuleType::Effect), expected.data(), 40, e, 2);
        EXPECT_EQ (std::memcmp (p.getSectionRecord (66 + e), expected.data(), 80), 0) << "Effect " << e << " holds Bypass";
        EXPECT_EQ (p.getSectionParameter (66 + e, 3), 1);
    }
    EXPECT_EQ (p.getSectionParameter (74, 7), 16256);
    EXPECT_EQ (p.getSectionParameter (74, 8), 0);
    for (int f = 0; f < 8; ++f)
        for (int w : { 7, 14 })
        {
            EXPECT_EQ (p.getSectionParameter (55 + f, w), 16256);
            EXPECT_EQ (p.getSectionParameter (55 + f, w + 1), 0);
            EXPECT_EQ (p.getSectionParameter (55 + f, w + 2), 0);
        }
    EXPECT_EQ (p.getSectionParameter (76, 7), 16256);
    EXPECT_EQ (p.getSectionParameter (76, 11), 1);
    EXPECT_EQ (p.getSectionParameter (76, 8), 0);

    // One row per entry, column w being word 6 + 6 * e + w: row 2, column 2 is word 20. Words read
    // back unsigned, so 0xffff is a stored value and not the -1 of a failed read.
    const int livePads[3][6] = { { 1, 0, 7, 8, 16256, 0 }, { 1, 1, 8, 9, 0, 0 }, { 1, 2, 0xffff, 0xffff, 0, 0 } };
    for (int e = 0; e < 3; ++e)
        for (int w = 0; w < 6; ++w)
            EXPECT_EQ (p.getSectionParameter (75, 6 + 6 * e + w), livePads[e][w]) << e << " " << w;
    EXPECT_TRUE (p.getPatternMemory().isPatternMemoryEmpty());
    EXPECT_EQ (p.getPatternMemory().getChainLength(), 64);

    // Construction gives exactly what loading the built-in default gives.
    p.setSectionWord (73, 4, 1);
    // Together with the kit word changed above, this gives the load something to put back in both
    // parts of the memory.
    p.getPatternMemory().setStepTrig (0, 0, 0, 0, 1);
    // A null stream asks for the built-in default.
    ASSERT_TRUE (p.loadFromStream (nullptr));
    EXPECT_TRUE (unchangedFrom (p, sPristine));
}

TEST_F (ProjectPresetTest, DefaultProjectLayoutCarriesTheStereoFilter)
{
    std::vector<uint8_t> buffer (static_cast<size_t> (Project::kDefaultProjectBytes));
    // One byte too few is refused with -1; the exact size is enough.
    EXPECT_EQ (Project::writeDefaultProject (buffer.data(), static_cast<int> (buffer.size()) - 1), -1);
    ASSERT_EQ (Project::writeDefaultProject (buffer.data(), static_cast<int> (buffer.size())), 38536832);
    EXPECT_EQ (std::memcmp (buffer.data(), "PRJ QMX\0", 8), 0);
    EXPECT_EQ (buffer[8], 7);

    auto order = writtenOrder();
    // Nine entries come before it: two kernel chunks, three mixers and four effects. Its 28 bytes
    // are the difference between the 38536832 here and the 38536804 of a written payload.
    order.insert (order.begin() + 9, ExpectedChunk { 74, ModuleType::StereoFilter, 0, 28 });
    expectChunks (buffer.data(), kChunks, order);

    // Its pattern section is that of an empty memory.
    std::vector<uint8_t> empty (static_cast<size_t> (Patterns::kSerialisedBytes));
    // SetUp has emptied the patterns, so this memory can serve as the reference.
    int position = 0;
    ASSERT_TRUE (project().getPatternMemory().writePatternMemory (empty.data(), static_cast<int> (empty.size()), position));
    EXPECT_EQ (std::memcmp (buffer.data() + 9, empty.data(), empty.size()), 0);

    // Reading it skips its StereoFilter chunk; the reset gives the same words.
    const int before = project().getSectionParameter (74, 7);
    // Spoils the word first, so that the old value afterwards must come from the reset and not
    // from a word that was left alone.
    project().setSectionWord (74, 7, 5);
    // The skipped chunk still counts as consumed, so the result is the full size.
    EXPECT_EQ (project().readProject (buffer.data(), static_cast<int> (buffer.size())), 38536832);
    EXPECT_EQ (project().getSectionParameter (74, 7), before);
    EXPECT_TRUE (unchangedFrom (project(), sPristine));
}

TEST_F (ProjectPresetTest, WrittenPayloadLayoutAndStreamForm)
{
    const auto payload = written (project());
    EXPECT_EQ (std::memcmp (payload.data(), "PRJ QMX\0", 8), 0);
    EXPECT_EQ (payload[8], 7);
    expectChunks (payload.data(), kChunks, writtenOrder());
    // Adds up the chunk sizes by kind: 3 mixers of 170, 4 effects of 80 and 8 filters of 42 bytes
    // give the 510, 320 and 336.
    EXPECT_EQ (kChunks + 52 + 14 + 510 + 320 + 336 + 50 + 24, 38536804);

    juce::MemoryOutputStream stream;
    ASSERT_TRUE (project().writeToStream (stream));
    ASSERT_EQ (stream.getDataSize(), 4u + 38536804u);
    const auto* bytes = static_cast<const uint8_t*> (stream.getData());
    // The stream puts a four-byte count, low byte first, in front of the payload; the count does
    // not include itself.
    EXPECT_EQ (bytes[0] | bytes[1] << 8 | bytes[2] << 16 | bytes[3] << 24, 38536804);
    EXPECT_EQ (std::memcmp (bytes + 4, payload.data(), payload.size()), 0);

    std::vector<uint8_t> small (static_cast<size_t> (Project::kPayloadBytes) - 1);
    EXPECT_EQ (project().writePayload (small.data(), static_cast<int> (small.size())), -1);
}

TEST_F (ProjectPresetTest, TheCompressedStreamFormIsTheSameWhateverPatternsAreBuilt)
{
    // Equal patterns are compressed once; what inflates is the plain form.
    // Unbuilt patterns are written as the empty patterns they read as: built
    // or not, the stream is the same to the byte.
    const auto compressedForm = [] (Project& p) {
        juce::MemoryOutputStream out;
        {
            // The inner block ends the deflater before the compressed bytes are read back.
            ZlibDeflateStream deflater (out, 9);
            EXPECT_TRUE (p.writeToStream (deflater));
            EXPECT_TRUE (deflater.finish());
        }
        juce::MemoryInputStream in (out.getData(), out.getDataSize(), false);
        juce::MemoryBlock inflated;
        EXPECT_TRUE (inflateZlibStream (in, inflated, 64 << 20).wasOk());
        return std::pair { inflated, out.getMemoryBlock() };
    };
    const auto plainForm = [] (Project& p) {
        juce::MemoryOutputStream out;
        EXPECT_TRUE (p.writeToStream (out));
        return out.getMemoryBlock();
    };

    Patterns& m = project().getPatternMemory();
    m.setStepTrig (1, 3, 5, 7, 90);
    m.setStepTrig (3, 15, 63, 15, 20);
    // Setting a trig builds the pattern it falls in and no other, so two bits are set here.
    ASSERT_EQ (m.builtPatterns(), Patterns::patternBit (1, 3) | Patterns::patternBit (3, 15));
    const auto plain = plainForm (project());
    const auto [edited, editedCompressed] = compressedForm (project());
    EXPECT_TRUE (edited == plain);
    // Building the other 62 patterns must change neither the plain nor the compressed form.
    m.buildPatterns (Patterns::kEveryPattern);
    EXPECT_TRUE (plainForm (project()) == plain);
    EXPECT_TRUE (compressedForm (project()).second == editedCompressed);

    const auto emptyPlain = plainForm (other());
    const auto [empty, emptyCompressed] = compressedForm (other());
    EXPECT_EQ (other().getPatternMemory().builtPatterns(), 0u) << "writing builds nothing";
    EXPECT_TRUE (empty == emptyPlain);
    // The bound is 4096 bytes for each of the 64 patterns, 262144 in all, against more than 38
    // million in the plain form.
    EXPECT_LT (emptyCompressed.getSize(), 64u * 4096u) << "one empty pattern compressed, repeated";
    EXPECT_GT (editedCompressed.getSize(), emptyCompressed.getSize());
    // Two built but empty patterns among unbuilt ones must give the same bytes as none built.
    other().getPatternMemory().buildPattern (0, 0);
    other().getPatternMemory().buildPattern (2, 7);
    EXPECT_TRUE (plainForm (other()) == emptyPlain);
    EXPECT_TRUE (compressedForm (other()).second == emptyCompressed);
}

TEST_F (ProjectPresetTest, WriteReadWriteRestoresChunksAndPatterns)
{
    Project& p = project();
    editAllChunks (p, 7);
    Patterns& m = p.getPatternMemory();
    // Walks all 64 patterns with i / 16 as bank and i % 16 as pattern. For i = 37 that is bank 2,
    // pattern 5, with a trig of 38 at step 37 on track 5, a pattern length of 27, and chain entry
    // 37 set to 26.
    for (int i = 0; i < 64; ++i)
    {
        m.setStepTrig (i / 16, i % 16, i, i % 16, 1 + i);
        m.setFxAutomationValue (i / 16, i % 16, 15 - i % 16, 1, 11, 63 - i, 3, 0.5f);
        m.updateStepLaneMask (i / 16, i % 16, 15 - i % 16, 63 - i, uint64_t (1) << 35, 0.5f);
        m.setPatternLength (i / 16, i % 16, 64 - i);
        m.setChainEntry (i, 63 - i);
    }
    m.setChainLength (5);
    // Lets the isPatternModified checks below show that reading sets the flag for every pattern,
    // whatever the source had.
    m.clearPatternModifiedFlag (2, 2);
    const auto first = written (p);

    // Read through the stream form into another project.
    juce::MemoryOutputStream out;
    ASSERT_TRUE (p.writeToStream (out));
    juce::MemoryInputStream in (out.getData(), out.getDataSize(), false);
    other().setSectionWord (74, 8, 99);   // the StereoFilter is not carried: the reset restores it
    ASSERT_TRUE (other().loadFromStream (&in));
    // The loader must stop exactly at the end of the payload, as other data may follow it in a
    // stream.
    EXPECT_EQ (in.getNumBytesRemaining(), 0);

    EXPECT_EQ (other().getVersion(), 7);
    for (int slot = 55; slot < 77; ++slot)
    {
        if (other().getSectionRecord (slot) == nullptr)
            continue;
        const int words = Project::getSectionRecordLength (slot);
        EXPECT_EQ (std::memcmp (other().getSectionRecord (slot), p.getSectionRecord (slot), 2 * static_cast<size_t> (words)), 0)
            << slot;
    }
    for (int b = 0; b < 4; ++b)
        for (int pp = 0; pp < 16; ++pp)
            EXPECT_TRUE (other().getPatternMemory().isPatternModified (b, pp));
    // Sets the flag cleared above again, so that a difference in it cannot fail the comparison of
    // the records.
    m.markPatternModified (2, 2);
    for (int record = 0; record < Patterns::kRecords; ++record)
        EXPECT_TRUE (other().getPatternMemory().recordEquals (m, record)) << record;

    // The first payload was written with that flag cleared, and this project has all flags set, so
    // equal bytes also show that the flag does not reach the payload.
    EXPECT_EQ (written (other()), first);
}

TEST_F (ProjectPresetTest, FullReadForcesTheLivePadEntries)
{
    Project& p = project();
    // Writes through the record pointer and includes the live-pad words, which editAllChunks
    // leaves out.
    for (int w = 3; w < 25; ++w)
        p.getSectionRecord (75)[w] = static_cast<int16_t> (1000 + w);
    auto payload = written (p);

    ASSERT_GT (other().readProject (payload.data(), static_cast<int> (payload.size())), 0);
    EXPECT_EQ (other().getSectionParameter (75, 3), 1003);
    EXPECT_EQ (other().getSectionParameter (75, 4), 1004) << "ShuffleAmount";
    EXPECT_EQ (other().getSectionParameter (75, 5), 1005) << "LivePadFXNum";
    EXPECT_EQ (other().getSectionParameter (75, 24), 1024) << "SoftClip";
    // Words 6 to 23 come back as the defaults: word 6 was set to 1006 in the source and reads 1,
    // word 10 was set to 1010 and reads 16256.
    EXPECT_EQ (other().getSectionParameter (75, 6), 1);
    EXPECT_EQ (other().getSectionParameter (75, 10), 16256);
    EXPECT_EQ (other().getSectionParameter (75, 20), 0xffff);
    EXPECT_EQ (other().getSectionParameter (75, 23), 0);
}

TEST_F (ProjectPresetTest, SoundsOnlyReadTakesMixersEffectsAndFilters)
{
    Project& source = project();
    editAllChunks (source, 3);
    source.getPatternMemory().setStepTrig (1, 1, 1, 1, 100);
    source.getPatternMemory().setChainEntry (0, 9);
    const auto payload = written (source);

    Project& target = other();
    const auto before = snapshot (target);
    // Returns the whole payload size although part of it is not used, as chunks passed over count
    // too.
    ASSERT_EQ (target.readProjectSounds (payload.data(), static_cast<int> (payload.size())), Project::kPayloadBytes);

    for (int slot = 55; slot < 77; ++slot)
    {
        const int16_t* record = target.getSectionRecord (slot);
        if (record == nullptr)
            continue;
        const int type = moduleTypeOfSlot (slot);
        // These are module type codes, not slots: 55 is the type of the levels in slot 71. Records
        // of other types must keep their pristine words.
        const bool sound = type == 33 || type == 55 || type == 49 || type == 5;
        // Records lie inside the block that getMemoryData gives, so the byte distance from its
        // start finds the same record in the image.
        const auto* was = reinterpret_cast<const int16_t*> (sPristine.data() + (reinterpret_cast<const uint8_t*> (record) - target.getMemoryData()));
        const size_t bytes = 2 * static_cast<size_t> (Project::getSectionRecordLength (slot));
        EXPECT_EQ (std::memcmp (record, sound ? source.getSectionRecord (slot) : was, bytes), 0) << slot;
    }
    EXPECT_EQ (target.getSectionParameter (73, 4), 6166) << "the tempo stays";
    EXPECT_TRUE (target.getPatternMemory().isPatternMemoryEmpty());
    EXPECT_EQ (target.getPatternMemory().getChainEntry (0), 0);
    // Behind the kit-level bytes the two images hold the patterns, so this compares the pattern
    // part byte by byte.
    EXPECT_EQ (std::memcmp (snapshot (target).data() + Project::getSoundBytes(), before.data() + Project::getSoundBytes(),
                            Patterns::kMemoryBytes),
               0);
}

TEST_F (ProjectPresetTest, PatternBankAndPatternReadsLeaveTheChunks)
{
    Project& source = project();
    editAllChunks (source, 11);
    Patterns& m = source.getPatternMemory();
    m.setStepTrig (2, 5, 3, 4, 111);
    m.setStepTrig (2, 6, 3, 4, 66);
    m.setChainEntry (0, 44);
    juce::MemoryOutputStream out;
    ASSERT_TRUE (source.writeToStream (out));

    Project& target = other();
    // Makes a new stream for each load, so that reading starts at the count again. The temporary
    // owner lives until the end of the full expression, which keeps the raw pointer valid during
    // the call.
    auto load = [&out] { return std::make_unique<juce::MemoryInputStream> (out.getData(), out.getDataSize(), false); };
    auto chunksUnchanged = [&target, this] {
        return std::memcmp (target.getMemoryData(), sPristine.data(), Project::getSoundBytes()) == 0;
    };

    // Takes bank 2, pattern 5 of the payload into bank 0, pattern 15: the banks come first, source
    // before target.
    ASSERT_TRUE (target.loadPatternFromStream (load().get(), 2, 0, 5, 15));
    EXPECT_EQ (target.getPatternMemory().getStepTrig (0, 15, 3, 4), 111);
    EXPECT_EQ (target.getPatternMemory().getChainEntry (0), 0);
    EXPECT_TRUE (chunksUnchanged());

    // Bank 2 goes to bank 3 as a whole, which brings pattern 6 with its 66. The pattern loaded
    // before lies in bank 0 and must stay.
    ASSERT_TRUE (target.loadBankFromStream (load().get(), 2, 3));
    EXPECT_EQ (target.getPatternMemory().getStepTrig (3, 6, 3, 4), 66);
    EXPECT_EQ (target.getPatternMemory().getStepTrig (0, 15, 3, 4), 111);
    EXPECT_EQ (target.getPatternMemory().getChainEntry (0), 0);
    EXPECT_TRUE (chunksUnchanged());

    // Replaces all patterns and the chain, so the trig put into bank 0, pattern 15 disappears.
    ASSERT_TRUE (target.loadPatternsFromStream (load().get()));
    EXPECT_EQ (target.getPatternMemory().getStepTrig (2, 5, 3, 4), 111);
    EXPECT_EQ (target.getPatternMemory().getStepTrig (0, 15, 3, 4), 0);
    EXPECT_EQ (target.getPatternMemory().getChainEntry (0), 44);
    EXPECT_TRUE (chunksUnchanged());

    // Banks run from 0 to 3 and patterns from 0 to 15; 4 and 16 are the first values outside.
    EXPECT_FALSE (target.loadBankFromStream (load().get(), 4, 0));
    EXPECT_FALSE (target.loadPatternFromStream (load().get(), 0, 0, 16, 0));
}

TEST_F (ProjectPresetTest, VersionSixPayloadReadsOldStepsAndConvertsOldChunks)
{
    // Version-6 pattern section: 200-byte steps, one trig on bank 1 pattern 2.
    auto payload = payloadStart (6);
    for (int p = 0; p < 64; ++p)
    {
        const uint8_t header[4] = { 5, 16, 4, 4 };
        payload.insert (payload.end(), header, header + 4);
        for (int step = 0; step < 1024; ++step)
        {
            uint8_t st[200] = { 0, 0, 0x80, 0 };
            const float none = -2.0f, half = 0.5f;
            // Bytes 8 to 199 hold 48 floats; the step with the trig gives the first of them
            // another value.
            for (int i = 8; i < 200; i += 4)
                std::memcpy (st + i, &none, 4);
            // Steps are stored track by track, 64 to a track, so entry 5 * 64 + 7 = 327 is the one
            // meant. Pattern 18 is 1 * 16 + 2, which is bank 1, pattern 2.
            if (p == 18 && step == 5 * 64 + 7)   // track 5, step 7
            {
                // These three fields are read back below as the trig of 90, the lane mask of 1 and
                // the cutoff automation of 0.5.
                st[0] = 90;
                st[4] = 1;
                std::memcpy (st + 8, &half, 4);
            }
            payload.insert (payload.end(), st, st + 200);
        }
    }
    // These 64 bytes and the one after them close the pattern section. The chunks follow at once,
    // so a missing byte would shift the chunk headers.
    for (int i = 0; i < 64; ++i)
        payload.push_back (static_cast<uint8_t> (i));
    payload.push_back (64);

    // A version-2 Mixer20 (three words per channel, peak flag at word 64).
    std::vector<int16_t> mixer (62, 0);
    // Data index 0 is record word 3, so channel k sits at old word 4 + 3 * k and must move to 4 +
    // 4 * k: channel 19 goes from word 61 to word 80, and the flag from word 64 to word 84.
    for (int k = 0; k < 20; ++k)
        mixer[static_cast<size_t> (1 + 3 * k)] = static_cast<int16_t> (100 + k);
    mixer[61] = 1;
    const auto chunks = {
        storedChunk (2, 2, 1, typeCode (ModuleType::Mixer20), mixer),
        // A program-level module: no kit slot, skipped by its length.
        storedChunk (0, getCurrentRecordVersion (3), 0, typeCode (ModuleType::Oscillator), std::vector<int16_t> (20, 7)),
        // The StereoFilter is never read from a payload.
        storedChunk (2, getCurrentRecordVersion (74), 0, 74, std::vector<int16_t> (11, 3)),
        // An Effect stored at the program level fills the kit Effect of its instance.
        storedChunk (1, getCurrentRecordVersion (49), 2, 49, std::vector<int16_t> (37, 5)),
    };
    for (const auto& c : chunks)
        payload.insert (payload.end(), c.begin(), c.end());

    Project& p = project();
    // All bytes count as consumed, including those of the chunks that are skipped.
    ASSERT_EQ (p.readProject (payload.data(), static_cast<int> (payload.size())), static_cast<int> (payload.size()));
    EXPECT_EQ (p.getVersion(), 6);
    // The trig reader takes step before track, while the automation and lane mask readers below
    // take track before step.
    EXPECT_EQ (p.getPatternMemory().getStepTrig (1, 2, 7, 5), 90);
    EXPECT_EQ (p.getPatternMemory().getCutoffAutomation (1, 2, 5, 7, 0), 0.5f);
    EXPECT_EQ (p.getPatternMemory().getStepLaneMask (1, 2, 5, 7), 1u);

    const int16_t* m = p.getSectionRecord (64);
    EXPECT_EQ (chunkVersion (m), getCurrentRecordVersion (33));
    EXPECT_EQ (chunkLength (m), 85);
    for (int k = 0; k < 20; ++k)
        EXPECT_EQ (p.getSectionParameter (64, 4 + 4 * k), 100 + k) << "channel " << k;
    EXPECT_EQ (p.getSectionParameter (64, 84), 1);

    EXPECT_EQ (p.getSectionParameter (74, 7), 16256);
    // Slot 68 is the Effect of instance 2. The chunk was stored with level 1, but the record must
    // keep the kit level 2.
    const int16_t* effect = p.getSectionRecord (68);
    EXPECT_EQ (chunkLevel (effect), 2);
    EXPECT_EQ (chunkInstance (effect), 2);
    EXPECT_EQ (p.getSectionParameter (68, 3), 5);
    // Word 39 is the last of the record's 40 words, so all 37 data words of the chunk have
    // arrived.
    EXPECT_EQ (p.getSectionParameter (68, 39), 5);
    EXPECT_EQ (p.getSectionParameter (67, 3), 1) << "the other effects keep their default";
}

TEST_F (ProjectPresetTest, BadPayloadsAreRefusedWithTheProjectUnchanged)
{
    Project& p = project();
    // Moves the project away from the defaults, so that a refused read which had already reset
    // something would show.
    editAllChunks (p, 5);
    p.getPatternMemory().setStepTrig (0, 0, 0, 0, 9);
    auto valid = written (p);
    const auto before = snapshot (p);

    struct Case
    {
        const char* what;
        std::vector<uint8_t> payload;
    };
    std::vector<Case> cases;
    // Changes a copy, so that the damage of one case does not carry over into the next.
    auto edited = [&valid] (size_t at, uint8_t value) { auto c = valid; c[at] = value; return c; };
    cases.push_back ({ "PRJ QMX without its zero", edited (7, '!') });
    cases.push_back ({ "program magic", [&] { auto c = valid; std::memcpy (c.data(), "PGM QMX", 7); return c; }() });
    // One above the current version 7. Higher versions are refused, while the older version 6 is
    // still read.
    cases.push_back ({ "version 8", edited (8, 8) });
    cases.push_back ({ "version 255", edited (8, 255) });
    cases.push_back ({ "empty", {} });
    cases.push_back ({ "magic only", std::vector<uint8_t> (valid.begin(), valid.begin() + 8) });
    // One byte less than the magic, the version and the pattern section need together.
    cases.push_back ({ "pattern section cut short",
                       std::vector<uint8_t> (valid.begin(), valid.begin() + Project::kChunksOffset - 1) });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Exactly sized copies, so any read past the end is caught.
        std::unique_ptr<uint8_t[]> bytes (new uint8_t[c.payload.size() + 1]);
        // An empty vector may give a null data pointer, which memcpy must not get even for zero
        // bytes.
        if (! c.payload.empty())
            std::memcpy (bytes.get(), c.payload.data(), c.payload.size());
        const int n = static_cast<int> (c.payload.size());
        EXPECT_EQ (p.readProject (bytes.get(), n), -1);
        EXPECT_EQ (p.readProjectSounds (bytes.get(), n), -1);
        EXPECT_EQ (p.readProjectPatterns (bytes.get(), n), -1);
        // Banks and patterns are in range here, so the refusal must come from the payload.
        EXPECT_EQ (p.readProjectBank (bytes.get(), n, 3, 3), -1);
        EXPECT_EQ (p.readProjectPattern (bytes.get(), n, 3, 3, 15, 15), -1);
        EXPECT_TRUE (unchangedFrom (p, before));
    }
    EXPECT_EQ (p.readProject (nullptr, 100), -1);

    // The stream loaders refuse before anything changes.
    auto streamOf = [] (int count, const std::vector<uint8_t>& bytes, size_t take) {
        // The count is what the stream claims and take is how many bytes it really holds, so the
        // two can be made to disagree.
        juce::MemoryOutputStream out;
        out.writeInt (count);
        out.write (bytes.data(), take);
        return out.getMemoryBlock();
    };
    const juce::MemoryBlock streams[] = {
        streamOf (-1, valid, valid.size()),
        streamOf (Project::kMaxStreamPayloadBytes + 1, valid, valid.size()),
        streamOf (static_cast<int> (valid.size()) + 1, valid, valid.size()),   // beyond what the stream holds
        streamOf (static_cast<int> (valid.size()), valid, 1000),               // truncated
        streamOf (static_cast<int> (valid.size()), edited (7, '!'), valid.size()),
        juce::MemoryBlock (2),                                                  // not even a count
    };
    for (const auto& block : streams)
    {
        juce::MemoryInputStream in (block, false);
        EXPECT_FALSE (p.loadFromStream (&in));
        // A refused load may have moved the stream, so it is rewound for the next loader to meet
        // the same count.
        in.setPosition (0);
        EXPECT_FALSE (p.loadSoundsFromStream (&in));
        in.setPosition (0);
        EXPECT_FALSE (p.loadPatternsFromStream (&in));
        EXPECT_TRUE (unchangedFrom (p, before));
    }
}

TEST_F (ProjectPresetTest, ChunkRunStopsAtBadLengthsWithoutWritingPastASlot)
{
    Project& p = project();
    const int levels = 71, mixer = 63;
    // Reads from a copy without spare bytes and returns the position reached, which tells how many
    // bytes of chunks were taken or passed over.
    auto run = [&p] (const std::vector<uint8_t>& bytes) {
        std::unique_ptr<uint8_t[]> exact (new uint8_t[bytes.size()]);
        std::memcpy (exact.get(), bytes.data(), bytes.size());
        int position = 0;
        p.readSectionRecords (exact.get(), position, static_cast<int> (bytes.size()), false);
        return position;
    };
    // A chunk of 14 bytes: the header, a zero in word 3, and the value in words 4 to 6. Reading
    // word 4 afterwards tells which of several such chunks was read last.
    auto levelsChunk = [] (int16_t value) {
        return storedChunk (2, getCurrentRecordVersion (55), 0, 55, { 0, value, value, value });
    };
    auto join = [] (std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> out;
        for (const auto& part : parts)
            out.insert (out.end(), part.begin(), part.end());
        return out;
    };

    // A length below the header ends the run; nothing after it is read.
    auto shortLength = storedChunk (2, getCurrentRecordVersion (33), 0, 33, { 1, 2 });
    shortLength[4] = 2;   // length word 2
    shortLength[5] = 0;
    // The position stays at 14, the end of the first chunk, and the level of 1 shows that the
    // third chunk was not reached.
    EXPECT_EQ (run (join ({ levelsChunk (1), shortLength, levelsChunk (2) })), 14);
    EXPECT_EQ (p.getSectionParameter (levels, 4), 1);

    // The length must be taken as a signed word: read as unsigned, the same two bytes would be
    // 65496.
    const std::vector<uint8_t> negative = { 2, static_cast<uint8_t> (getCurrentRecordVersion (33)), 0, 33, 0xd8, 0xff };   // length -40
    EXPECT_EQ (run (join ({ negative, levelsChunk (3) })), 0);
    EXPECT_EQ (p.getSectionParameter (levels, 4), 1);

    // A chunk running past the end is not read at all.
    auto cut = levelsChunk (4);
    // Leaves 13 of 14 bytes: the header is complete and the data is one byte short.
    cut.pop_back();
    EXPECT_EQ (run (join ({ levelsChunk (5), cut })), 14);
    EXPECT_EQ (p.getSectionParameter (levels, 4), 5);

    // A trailing partial header ends the run too.
    EXPECT_EQ (run (join ({ levelsChunk (6), { 2, 1, 0 } })), 14);

    // A current-version chunk longer than its slot fills the slot only; the
    // next section's words stay.
    const auto neighbour = snapshot (p);
    // With its header this makes 203 words, 406 bytes, for a slot of 85 words. The reader must
    // still pass over all 406 bytes to find the levels chunk behind it.
    std::vector<int16_t> tooLong (200, 77);
    const auto longMixer = storedChunk (2, getCurrentRecordVersion (33), 0, 33, tooLong);
    EXPECT_EQ (run (join ({ longMixer, levelsChunk (8) })), static_cast<int> (longMixer.size()) + 14);
    EXPECT_EQ (p.getSectionParameter (mixer, 84), 77);
    EXPECT_EQ (p.getSectionParameter (mixer, 2), 85) << "the slot keeps its own length";
    EXPECT_EQ (p.getSectionParameter (64, 3), 0);
    EXPECT_EQ (std::memcmp (p.getSectionRecord (64), neighbour.data() + (reinterpret_cast<uint8_t*> (p.getSectionRecord (64)) - p.getMemoryData()), 170), 0);
    EXPECT_EQ (p.getSectionParameter (levels, 4), 8);

    // A shorter current chunk replaces the words it holds only.
    p.resetSectionsToDefaults();
    // The chunk holds just words 3 and 4. Word 8 shows its default because of the reset above; the
    // long chunk had filled it with 77.
    run (storedChunk (2, getCurrentRecordVersion (33), 0, 33, { 0, 500 }));
    EXPECT_EQ (p.getSectionParameter (mixer, 4), 500);
    EXPECT_EQ (p.getSectionParameter (mixer, 8), 11379);

    // Through a full read: a truncated last chunk is dropped, the rest is read.
    auto payload = written (p);
    // The last chunk is the BeatRepeater of 24 bytes. One byte short, it is dropped whole, so the
    // result is 24 less than the full size and not 1 less.
    payload.resize (payload.size() - 1);
    std::unique_ptr<uint8_t[]> exact (new uint8_t[payload.size()]);
    std::memcpy (exact.get(), payload.data(), payload.size());
    EXPECT_EQ (other().readProject (exact.get(), static_cast<int> (payload.size())), Project::kPayloadBytes - 24);
    EXPECT_EQ (other().getSectionParameter (mixer, 4), 500);
}

TEST_F (ProjectPresetTest, WordAccessStaysInsideItsSlot)
{
    Project& p = project();
    const auto before = snapshot (p);
    p.setSectionWord (70, 3, 5);
    p.setSectionWord (72, 3, 5);
    p.setSectionWord (63, 2, 5);     // header words are not for parameters
    p.setSectionWord (63, 85, 5);    // past the chunk
    p.setSectionWord (63, -1, 5);
    // Indexes and values go in pairs, each pair naming a float of the engine state. Index 0 ends
    // the list, so the 9.0f values must not arrive.
    const uint8_t indexes[4] = { 1, 2, 0, 3 };
    const float values[4] = { 0.5f, 0.25f, 9.0f, 9.0f };
    p.setSectionParameter (72, 4, 5, indexes, values);
    // Slot 71 has seven words, 0 to 6, so word 7 is the first one outside.
    p.setSectionParameter (71, 7, 5, indexes, values);
    EXPECT_TRUE (unchangedFrom (p, before));
    EXPECT_EQ (p.getSectionParameter (72, 0), -1);
    EXPECT_EQ (p.getSectionParameter (63, 85), -1);
    EXPECT_EQ (p.getSectionParameter (63, -1), -1);

    p.setSectionWord (63, 4, -1);
    // Parameters read as unsigned words. A stored -1 gives 65535 and so stays distinct from the -1
    // that marks a failed read.
    EXPECT_EQ (p.getSectionParameter (63, 4), 65535);
    p.setSectionParameter (71, 6, 123, indexes, values);
    EXPECT_EQ (p.getSectionParameter (71, 6), 123);
    const float* state = p.getSectionEngineState (71);
    EXPECT_EQ (state[1], 0.5f);
    EXPECT_EQ (state[2], 0.25f);
    EXPECT_EQ (state[3], 0.0f) << "the list ends at the first 0";

    // Index 7 is the last float and takes 0.5f; 8 and 200 lie outside the block and are dropped.
    const uint8_t beyond[4] = { 7, 8, 200, 0 };   // GlobalKernelLevels holds 8 floats
    p.setSectionParameter (71, 6, 124, beyond, values);
    EXPECT_EQ (state[7], 0.5f);
    EXPECT_EQ (p.getSectionEngineState (73)[0], 0.0f) << "the next block is untouched";

    // Engine states do not travel in the payload and survive a full read.
    const auto payload = written (other());
    // The payload comes from the other project and replaces the kit words here, while the float
    // set above must stay.
    ASSERT_GT (p.readProject (payload.data(), static_cast<int> (payload.size())), 0);
    EXPECT_EQ (state[7], 0.5f);
}

TEST_F (ProjectPresetTest, RawKitBytesAndTheCompactPatternFormRestoreTheWholeProject)
{
    Project& p = project();
    // Takes both parts of the project: the kit-level bytes as they lie in memory, and the patterns
    // through writeCompact. The callback appends what it is given, so the output may come in any
    // number of pieces.
    const auto image = [&p] {
        std::pair<std::vector<uint8_t>, std::vector<uint8_t>> taken;
        taken.first.assign (p.getMemoryData(), p.getMemoryData() + Project::getSoundBytes());
        EXPECT_TRUE (p.getPatternMemory().writeCompact ([&taken] (const void* data, size_t bytes) {
            const auto* b = static_cast<const uint8_t*> (data);
            taken.second.insert (taken.second.end(), b, b + bytes);
            return true;
        }));
        return taken;
    };
    const auto restore = [&p] (const std::pair<std::vector<uint8_t>, std::vector<uint8_t>>& taken) {
        std::memcpy (p.getMemoryData(), taken.first.data(), taken.first.size());
        size_t at = 0;
        EXPECT_TRUE (p.getPatternMemory().readCompact ([&taken, &at] (void* data, size_t bytes) {
            // Returns false when more is asked for than was taken, instead of reading past the end
            // of the vector.
            if (at + bytes > taken.second.size())
                return false;
            std::memcpy (data, taken.second.data() + at, bytes);
            at += bytes;
            return true;
        }));
    };
    const auto before = image();
    const auto pristine = snapshot (p);
    editAllChunks (p, 1);
    p.getPatternMemory().setStepTrig (3, 15, 63, 15, 127);
    // Both states are kept twice, as an image to restore from and as a snapshot to compare with,
    // so that going back and then forward again can be checked in full.
    const auto after = image();
    const auto edited = snapshot (p);
    restore (before);
    EXPECT_EQ (p.getPatternMemory().getStepTrig (3, 15, 63, 15), 0);
    EXPECT_EQ (p.getSectionParameter (73, 4), 6166);
    EXPECT_TRUE (unchangedFrom (p, pristine));
    restore (after);
    EXPECT_EQ (p.getPatternMemory().getStepTrig (3, 15, 63, 15), 127);
    EXPECT_TRUE (unchangedFrom (p, edited));
}

TEST_F (ProjectPresetTest, RefusedStreamCountSkipsItsBytesSoTheProgramsAfterItReadRight)
{
    // The owner's stream: a project, then a program. The project's count is
    // above what a loader accepts; its bytes are still in the stream.
    QMXProgramPreset stored;
    ASSERT_EQ (stored.removeModule (15), 0);   // Envelope 2: not the default program
    juce::MemoryOutputStream programStream;
    ASSERT_TRUE (stored.writeToStream (programStream));

    // The project's bytes begin like a program stream (the default program),
    // which a reader left at the wrong place would take.
    QMXProgramPreset lookalike;
    juce::MemoryOutputStream projectBytes;
    ASSERT_TRUE (lookalike.writeToStream (projectBytes));

    // One more than a loader accepts, which is the smallest count refused for its size.
    const int tooLong = Project::kMaxStreamPayloadBytes + 1;
    juce::MemoryOutputStream out;
    out.writeInt (tooLong);
    out.write (projectBytes.getData(), projectBytes.getDataSize());
    // Zeros fill the rest, so that the count is true: tooLong bytes follow it, and the program
    // starts at byte 4 + tooLong.
    out.writeRepeatedByte (0, static_cast<size_t> (tooLong) - projectBytes.getDataSize());
    out.write (programStream.getData(), programStream.getDataSize());

    const auto before = snapshot (project());
    juce::MemoryInputStream in (out.getData(), out.getDataSize(), false);
    EXPECT_FALSE (project().loadFromStream (&in));
    EXPECT_TRUE (unchangedFrom (project(), before));
    // The project is refused and yet passed over: 4 bytes of count, then all the bytes it
    // announced.
    EXPECT_EQ (in.getPosition(), 4 + static_cast<juce::int64> (tooLong));

    QMXProgramPreset loaded;
    EXPECT_EQ (loaded.loadFromStream (&in), 0);
    // The count of 13 belongs to the program with a module removed, not to the lookalike at the
    // start of the project's bytes.
    EXPECT_EQ (loaded.getModuleCount(), 13);
    EXPECT_TRUE (in.isExhausted());

    // A count beyond the stream's end passes over what is left.
    juce::MemoryOutputStream shortStream;
    shortStream.writeInt (1000);
    // The count says 1000 but 10 bytes follow, so the skip must stop at the end of the stream.
    shortStream.writeRepeatedByte (7, 10);
    juce::MemoryInputStream shortIn (shortStream.getData(), shortStream.getDataSize(), false);
    EXPECT_FALSE (project().loadSoundsFromStream (&shortIn));
    EXPECT_TRUE (shortIn.isExhausted());
}
