// The project working copy's chunk and the host state chunk around it, in
// process: round trips, upgrades of older chunks, the instrument copy
// between tracks, and chunks that must be refused.

#include "data/chunks/ModuleChunkWords.h"
#include "data/pattern/PatternRecords.h"
#include "data/preset/QMXPreset.h"
#include "library/QMXPresetFilterManager.h"
#include "library/QMXPresetManager.h"
#include "plugin/HostStateChunk.h"
#include "plugin/QMXParameterHandler.h"
#include "plugin/QMXPresetChunkManager.h"

#include "support/PatternImage.h"
#include "support/TempSettings.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
/** One instance's working copy, with a project manager whose current
    project is a product preset. */
struct WorkingCopy
{
    // The handler reads its preferences from a file inside the test's own folder, and the copy
    // keeps working on this handler, so a value set through `handler` ends up in the chunk that
    // `copy` writes.
    explicit WorkingCopy (const juce::File& folder)
        : handler (1, folder.getChildFile ("plugin.prefs")), copy (&handler)
    {
        // The preset manager singleton must already exist here, so a WorkingCopy can only be built
        // after the fixture's SetUp has run. The project view gets the copy it is to save and
        // restore, then a preset to stand on, which the host chunk needs for its id.
        projects.setup (&copy, QMXPresetManager::getInstance(), 0,
                        QMXPresetManager::getInstance()->getPreferredPreset (&copy));
        // Connected last, once the project view has its copy and its current preset.
        handler.setPresetFilterManager (&projects);
    }

    // Serialises the copy in its present state. Two calls with no change between them are expected
    // to give equal blocks, which lets the tests compare whole states with one ==.
    juce::MemoryBlock chunk()
    {
        juce::MemoryOutputStream out;
        copy.writeChunk (out);
        return out.getMemoryBlock();
    }

    // Returns nothing on purpose: a refused chunk shows itself by the copy staying as it was,
    // which the callers check through values or a second chunk().
    void read (const juce::MemoryBlock& bytes)
    {
        // The stream refers to the caller's bytes without copying them; both live until this
        // function returns.
        juce::MemoryInputStream in (bytes, false);
        copy.readChunk (&in);
    }

    // The order of these three members matters. `copy` is built from the address of `handler`, and
    // `projects` is given the address of `copy`; destruction runs the other way, so nothing
    // outlives what it points to.
    QMXParameterHandler handler;
    QMXPresetChunkManager copy;
    QMXPresetFilterManager projects;
};

// Gives each test a new preset manager and a folder of its own. The working copies are locals of
// the test body, so they are gone before TearDown deletes the manager they were set up with.
class HostStateChunkTest : public testing::Test
{
protected:
    void SetUp() override { QMXPresetManager::createInstance(); }
    void TearDown() override { QMXPresetManager::deleteInstance(); }

    // Must stay above `folder`, whose initialiser calls temp.root().
    TempSettings temp;
    juce::File folder = temp.root();
};

// Relabels a chunk without converting its body: only the version word changes, low byte first, so
// 3 becomes 03 00 and -1 becomes ff ff. The block comes in by value, so the caller's chunk is
// untouched. It must hold at least two bytes.
juce::MemoryBlock withVersion (juce::MemoryBlock chunk, int16_t version)
{
    static_cast<uint8_t*> (chunk.getData())[0] = static_cast<uint8_t> (version & 0xff);
    static_cast<uint8_t*> (chunk.getData())[1] = static_cast<uint8_t> ((version >> 8) & 0xff);
    return chunk;
}

juce::MemoryBlock zlibOf (const juce::MemoryBlock& bytes)
{
    juce::MemoryOutputStream out;
    {
        // The compressor sits in its own scope because its destructor flushes the last compressed
        // bytes into `out`. Taking the block before that would give a stream that ends early.
        juce::GZIPCompressorOutputStream zipper (out, 1);
        zipper.write (bytes.getData(), bytes.getSize());
    }
    return out.getMemoryBlock();
}

juce::MemoryBlock inflate (const juce::MemoryBlock& bytes)
{
    juce::MemoryInputStream in (bytes, false);
    // The false leaves ownership of `in` with this function, since it lives on the stack. The
    // format has to be zlib, matching what zlibOf writes, and not gzip with its different header.
    juce::GZIPDecompressorInputStream unzipper (&in, false, juce::GZIPDecompressorInputStream::zlibFormat);
    juce::MemoryBlock out;
    unzipper.readIntoMemoryBlock (out);
    return out;
}

/** A host chunk of the older layout: the id "any", then the bare project
    chunk from its version word on. */
juce::MemoryBlock oldLayoutHostChunk (const juce::MemoryBlock& projectChunk)
{
    juce::MemoryOutputStream old;
    // The explicit length of 4 writes the terminating zero along with the three letters, so the
    // reader can find where the id ends and the version word begins.
    old.write ("any\0", 4);
    old.write (projectChunk.getData(), projectChunk.getSize());
    return zlibOf (old.getMemoryBlock());
}

/** Macro 0 of the program drives the Oscillator's coarse tune: a pitch macro. */
void makePitchMacro (QMXProgramPreset& program)
{
    // Starts from the stored target and changes only the fields below, so any other field of the
    // record keeps its value.
    MacroTarget target = program.getMacroTarget (0, 0);
    target.type = 1;
    target.moduleLevel = 0;
    target.moduleKind = 3;
    target.moduleInst = 0;
    target.paramId = 10;   // coarse tune
    target.start = 0;
    target.end = 16256;
    target.mode = 0;
    program.setMacroTarget (0, 0, target);
    // Clears the other three targets of the macro, so that target 0 alone decides what kind of
    // macro it is.
    for (int t = 1; t < 4; ++t)
        program.setMacroTarget (0, t, MacroTarget {});
}
} // namespace

// Writes, reads into a second copy and writes again. Comparing the values finds what was read
// wrongly; comparing the two chunks also finds what was read but would be written differently.
TEST_F (HostStateChunkTest, ProjectChunkRoundTripsByteForByteWithEveryStoredValue)
{
    WorkingCopy a (folder);
    // These values need the full precision of the text form. Nine significant digits are enough to
    // bring any float back exactly, while fewer would make 0.123456789f or 1.0e-7f return as a
    // neighbouring float, and the == below would fail.
    a.handler.setValue (0, 0.123456789f);
    a.handler.setValue (1000, 1.0e-7f);
    a.handler.setValue (2406, 0.3f);
    a.copy.getPatternRecallInfoReader()->setStepTrig (2, 7, 13, 4, 99);
    const auto first = a.chunk();

    WorkingCopy b (folder);
    b.read (first);
    // Compares with exact equality, not a tolerance. ASSERT stops at the first wrong id, where
    // EXPECT would print one failure for each of them.
    for (int id = 0; id < QMXPresetChunkManager::kStoredParameters; ++id)
        ASSERT_EQ (b.handler.getValue (id), a.handler.getValue (id)) << "id " << id;
    EXPECT_EQ (b.copy.getPatternRecallInfoReader()->getStepTrig (2, 7, 13, 4), 99);
    EXPECT_TRUE (b.chunk() == first);

    const auto xml = a.copy.createParameterXml();
    EXPECT_TRUE (xml.startsWith ("<VstParams>")) << xml.substring (0, 40);
    EXPECT_TRUE (xml.contains ("value=\"0.123456791\"")) << "%.9g of the stored float";
    // Every stored id once, in ascending order, then the pad and song modes.
    const auto parsed = juce::parseXML (xml);
    ASSERT_NE (parsed, nullptr);
    // The count is checked before the loop, so the loop's id rule only has to cover two entries
    // past the numbered run.
    ASSERT_EQ (parsed->getNumChildElements(), QMXPresetChunkManager::kStoredParameters + 2);
    int expectedId = 0;
    for (auto* param : parsed->getChildIterator())
    {
        const int stored = QMXPresetChunkManager::kStoredParameters;
        // Below kStoredParameters the id equals the position. The entry at position
        // kStoredParameters must be 2546 and the one after it 2566. A missing id attribute gives
        // -1, which matches none of these.
        ASSERT_EQ (param->getIntAttribute ("id", -1), expectedId < stored ? expectedId : expectedId == stored ? 2546 : 2566);
        ++expectedId;
    }
}

namespace
{
// Ids of the two entries that the list carries after its numbered run. The loops up to
// kStoredParameters do not reach them by position, so they have tests of their own.
constexpr int kPadMode = 2546;
constexpr int kSongMode = 2566;

/** The chunk with the entry of `id` taken out of its list, as files written
    before the list held it are. */
juce::MemoryBlock withoutEntry (const juce::MemoryBlock& chunk, int id)
{
    // Built with an explicit size because the chunk has binary data with zero bytes ahead of the
    // text; a plain C string would stop at the first one.
    const std::string bytes (static_cast<const char*> (chunk.getData()), chunk.getSize());
    // The closing quote belongs to the search text, so asking for id 254 cannot match the entry of
    // id 2546.
    const auto start = bytes.find ("<VstParam id=\"" + std::to_string (id) + "\"");
    const auto end = start != std::string::npos ? bytes.find ("/>", start) : std::string::npos;
    // An empty block means the entry was not found. Callers check the size, so a change in the
    // written form fails the test instead of leaving it to run on an uncut chunk.
    if (end == std::string::npos)
        return {};
    auto cut = bytes;
    // The + 2 takes the closing "/>" out as well, leaving the entries on both sides intact.
    cut.erase (start, end + 2 - start);
    return juce::MemoryBlock (cut.data(), cut.size());
}
} // namespace

namespace
{
/** The chunk with its parameter list (from "<VstParams>" to the terminator)
    put through `change`. */
juce::MemoryBlock withParameterText (const juce::MemoryBlock& chunk, const std::function<std::string (std::string)>& change)
{
    const std::string bytes (static_cast<const char*> (chunk.getData()), chunk.getSize());
    // Takes the last occurrence, since the text follows the binary sections of the chunk.
    const auto start = bytes.rfind ("<VstParams>");
    // `end` is the position of the zero that closes the text. `change` sees only the text before
    // it, and the zero goes back with the remainder, so an edit may lengthen or shorten the list
    // without losing its terminator.
    const auto end = start != std::string::npos ? bytes.find ('\0', start) : std::string::npos;
    if (end == std::string::npos)
        return {};
    const auto changed = bytes.substr (0, start) + change (bytes.substr (start, end - start)) + bytes.substr (end);
    return juce::MemoryBlock (changed.data(), changed.size());
}

// Changes the first occurrence only, and returns an empty string when `from` does not occur at
// all.
std::string replaced (std::string text, const std::string& from, const std::string& to)
{
    const auto at = text.find (from);
    return at == std::string::npos ? std::string() : text.replace (at, from.size(), to);
}
} // namespace

// The list as this system writes it is read without the XML tree; any other
// form the XML reader takes (which the written form's reader must leave to
// it) reads the same values.
TEST_F (HostStateChunkTest, AParameterListReadsTheSameInEveryFormTheXmlReaderTakes)
{
    // The source holds distinct values at the ids the cases edit, so an entry that is skipped or
    // read wrongly shows up as a different number in the target.
    WorkingCopy source (folder);
    // 0.25 is exact in binary and is written as plain "0.25". Id 0 comes first in the list, so the
    // entity case below finds its value first; there &#46; is the character reference for the
    // decimal point.
    source.handler.setValue (0, 0.25f);
    source.handler.setValue (5, 0.75f);
    source.handler.setValue (1000, 1.0e-7f);
    source.handler.setValue (2406, 0.3f);
    source.handler.setValue (kSongMode, 1.0f);
    const auto chunk = source.chunk();
    const std::string first = "<VstParam id=\"0\" name=\"";
    const struct
    {
        const char* what;
        std::function<std::string (std::string)> change;
    } cases[] = {
        { "as written", [] (std::string t) { return t; } },
        { "with an XML header", [] (std::string t) { return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + t; } },
        { "with a comment", [] (std::string t) { return replaced (t, "<VstParam ", "<!-- kept --><VstParam "); } },
        { "an attribute in single quotes", [] (std::string t) { return replaced (t, "id=\"5\"", "id='5'"); } },
        { "an entity in a value", [] (std::string t) { return replaced (t, "value=\"0.25\"", "value=\"0&#46;25\""); } },
        { "space around an equals sign", [] (std::string t) { return replaced (t, "id=\"1000\"", "id = \"1000\""); } },
        { "the value before the id", [] (std::string t) {
              // Rewrites the whole entry with its attributes turned round. 0.300000012 is 0.3f in
              // nine significant digits, so it must read back as the same float. The name is
              // changed to "x" too, so the value has to be found by its id.
              const auto at = t.find ("<VstParam id=\"2406\"");
              const auto end = at != std::string::npos ? t.find ("/>", at) : std::string::npos;
              return end == std::string::npos ? std::string()
                                              : t.replace (at, end + 2 - at, "<VstParam value=\"0.300000012\" name=\"x\" id=\"2406\"/>");
          } },
    };
    for (const auto& c : cases)
    {
        const auto changed = withParameterText (chunk, c.change);
        ASSERT_GT (changed.getSize(), 0u) << c.what;
        // A new target for each case, so no value can be left over from a form that was read
        // before.
        WorkingCopy target (folder);
        target.read (changed);
        // Covers each edited entry and the song mode at the end of the list, which shows that
        // reading went on past the edit. Id 1, checked after this, stands for the entries nobody
        // set.
        for (int id : { 0, 5, 1000, 2406, kSongMode })
            EXPECT_EQ (target.handler.getValue (id), source.handler.getValue (id)) << c.what << ", id " << id;
        EXPECT_EQ (target.handler.getValue (1), source.handler.getValue (1)) << c.what;
    }
}

TEST_F (HostStateChunkTest, ThePadModeComesBackWithTheProjectAndAFileWithoutItStartsInPlayMode)
{
    // `stored` is set in the source, `entryKept` tells whether its entry stays in the list,
    // `version` relabels the chunk, and `expected` is what the target must show after reading.
    struct Case
    {
        const char* what;
        float stored;
        bool entryKept;
        int16_t version;
        float expected;
    };
    // A missing entry gives 0 under the current version as well as under 3, so the default depends
    // on the entry being absent and not on the version word. A stored 7 is read but not accepted,
    // and also ends as 0.
    const Case cases[] = {
        { "select mode", 1.0f, true, QMXPresetChunkManager::kChunkVersion, 1.0f },
        { "solo mode", 2.0f, true, QMXPresetChunkManager::kChunkVersion, 2.0f },
        { "mute mode", 3.0f, true, QMXPresetChunkManager::kChunkVersion, 3.0f },
        { "an older version's file with the entry", 2.0f, true, 4, 2.0f },
        { "a file written before the list held it", 2.0f, false, QMXPresetChunkManager::kChunkVersion, 0.0f },
        { "an older file without it", 3.0f, false, 3, 0.0f },
        { "a mode no pad knows", 7.0f, true, QMXPresetChunkManager::kChunkVersion, 0.0f },
    };
    for (const auto& c : cases)
    {
        WorkingCopy source (folder);
        source.handler.setValue (kPadMode, c.stored);
        auto chunk = source.chunk();
        if (! c.entryKept)
            chunk = withoutEntry (chunk, kPadMode);
        // Has to come before withVersion, which writes two bytes without looking at the size and
        // so must not be given the empty block of a failed cut.
        ASSERT_GT (chunk.getSize(), 0u) << c.what;
        chunk = withVersion (chunk, c.version);

        WorkingCopy target (folder);
        // The target starts at 1, so an expected 0 can only come from the read resetting the mode.
        // Were it left at its default, a reader that ignored a missing entry would pass unnoticed.
        target.handler.setValue (kPadMode, 1.0f);
        target.read (chunk);
        EXPECT_EQ (target.handler.getValue (kPadMode), c.expected) << c.what;
        EXPECT_EQ (target.handler.getValue (0), source.handler.getValue (0)) << c.what << ": the rest of the list reads";
    }
}

TEST_F (HostStateChunkTest, TheSongModeComesBackWithTheProjectAndAFileWithoutItStartsWithItOff)
{
    // Unlike the pad mode's cases, each one also gives the target's value `before` the read,
    // because both directions matter: switching on from off, and off from on.
    struct Case
    {
        const char* what;
        float stored;
        bool entryKept;
        float before;
        float expected;
    };
    // In the last two cases the target starts at 1 and must end at 0, once because the entry says
    // so and once because there is no entry.
    const Case cases[] = {
        { "song mode on", 1.0f, true, 0.0f, 1.0f },
        { "song mode off over a song-mode instance", 0.0f, true, 1.0f, 0.0f },
        { "a file written before the list held it", 1.0f, false, 1.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        WorkingCopy source (folder);
        source.handler.setValue (kSongMode, c.stored);
        // A second mode with a value of its own shows that cutting out the song mode's entry does
        // not disturb the one beside it.
        source.handler.setValue (kPadMode, 2.0f);
        auto chunk = source.chunk();
        if (! c.entryKept)
            chunk = withoutEntry (chunk, kSongMode);
        ASSERT_GT (chunk.getSize(), 0u) << c.what;

        WorkingCopy target (folder);
        target.handler.setValue (kSongMode, c.before);
        target.read (chunk);
        EXPECT_EQ (target.handler.getValue (kSongMode), c.expected) << c.what;
        EXPECT_EQ (target.handler.getValue (kPadMode), 2.0f) << c.what << ": the pad mode beside it";
    }
}

TEST_F (HostStateChunkTest, AFreshWorkingCopyReadingItsOwnChunkStaysAsItWasBuilt)
{
    // An instance that starts on the built-in default keeps the working copy
    // it built instead of reading back the default file written from it.
    WorkingCopy built (folder);
    const auto chunk = built.chunk();

    WorkingCopy reread (folder);
    // `reread` is itself a fresh copy, so this read should change nothing. Equal results mean that
    // skipping the read at start leaves an instance in the same state as doing it.
    reread.read (chunk);
    EXPECT_TRUE (reread.chunk() == chunk);
    for (int id = 0; id < QMXPresetChunkManager::kStoredParameters; ++id)
        ASSERT_EQ (reread.handler.getValue (id), built.handler.getValue (id)) << "id " << id;
    EXPECT_TRUE (samePatterns (*reread.copy.getPatternRecallInfoReader(), *built.copy.getPatternRecallInfoReader()))
        << "the pattern memory, unstored flags included";
    // Programs are numbered from 1, while parameter ids count tracks from 0.
    for (int track = 1; track <= QMXPresetChunkManager::kTracks; ++track)
    {
        // Compares the programs in written form, so each field that writeToStream puts out takes
        // part.
        juce::MemoryOutputStream a, b;
        built.copy.getTrackProgramPreset (track)->writeToStream (a);
        reread.copy.getTrackProgramPreset (track)->writeToStream (b);
        EXPECT_TRUE (a.getMemoryBlock() == b.getMemoryBlock()) << "track " << track;
    }
}

TEST_F (HostStateChunkTest, VersionThreeChunkPairsDrumTypesThreeAndFourIntoChokeGroupOne)
{
    WorkingCopy source (folder);
    // Only the version word is old. The body is what the current writer produces, so any
    // difference after reading comes from the upgrade step.
    const auto chunk = withVersion (source.chunk(), 3);
    WorkingCopy target (folder);
    // The default project gives every track a drum type: only these three count.
    for (int track = 0; track < 16; ++track)
        target.handler.setValue (2503 + track, 0.0f);
    // The drum types are set on the target and not on the source, so the pairing has to work from
    // what the handler holds while the chunk is read. Track 2 has type 3, tracks 6 and 9 have type
    // 4.
    target.handler.setValue (2503 + 2, 3.0f);
    target.handler.setValue (2503 + 6, 4.0f);
    target.handler.setValue (2503 + 9, 4.0f);
    target.read (chunk);
    // One type 3 and one type 4 make a pair: tracks 2 and 6 go to group 1. Track 9 would need a
    // second type 3 and stays at 0.
    EXPECT_EQ (target.handler.getValue (2375 + 2), 1.0f);
    EXPECT_EQ (target.handler.getValue (2375 + 6), 1.0f);
    EXPECT_EQ (target.handler.getValue (2375 + 9), 0.0f) << "the second type 4 finds no partner";
    auto& project = target.copy.getProjectPreset();
    // The group must be in the project's own section as well as in the parameter; otherwise the
    // two would disagree about the same track.
    EXPECT_EQ (project.getSectionParameter (73, GlobalKernelSettingsWord::FirstChokeMask + 2), 1);
    EXPECT_EQ (project.getSectionParameter (73, GlobalKernelSettingsWord::FirstChokeMask + 6), 1);

    // The counterpart: the same drum types under the current version must not be paired, or
    // reading a new project would overwrite groups the user had cleared.
    WorkingCopy current (folder);
    current.handler.setValue (2503 + 2, 3.0f);
    current.handler.setValue (2503 + 6, 4.0f);
    current.read (source.chunk());
    EXPECT_EQ (current.handler.getValue (2375 + 2), 0.0f) << "a current chunk keeps its choke groups";
}

TEST_F (HostStateChunkTest, VersionThreePitchLanesMoveToSemitoneStepsAndNoValueSurvives)
{
    WorkingCopy source (folder);
    // Program 4, counted from 1, belongs to track index 3, which is why the parameter below is 143
    // + 3.
    auto& program = *source.copy.getTrackProgramPreset (4);
    makePitchMacro (program);
    // Checks the set-up: the conversion under test concerns pitch macros, so with another kind of
    // macro the values below would prove nothing.
    ASSERT_EQ (program.getPitchMacroKind (0), 1);
    auto* patterns = source.copy.getPatternRecallInfoReader();
    patterns->setLaneValue (1, 3, 3, 5, kLaneFirstParam, 0, 0.6f);
    // The marker for "no value" lies beside a real value in the same lane. An upgrade that put it
    // through the formula would turn an empty slot into a pitch.
    patterns->setLaneValue (1, 3, 3, 5, kLaneFirstParam, 1, kNoLaneValue);
    // The 1 is widened to 64 bits before the shift, so the mask can reach lanes beyond the width
    // of an int.
    patterns->updateStepLaneMask (1, 3, 3, 5, uint64_t (1) << kLaneFirstParam, 0.6f);
    source.handler.setValue (143 + 3, 0.6f);

    WorkingCopy target (folder);
    target.read (withVersion (source.chunk(), 3));
    const auto* read = target.copy.getPatternRecallInfoReader();
    // trunc((trunc(0.6 * 16256) / 16256 - 0.5) * 48) + 24 = 28 of 48 steps.
    EXPECT_FLOAT_EQ (read->getLaneValue (1, 3, 3, 5, kLaneFirstParam, 0), 28.0f / 48.0f);
    EXPECT_EQ (read->getLaneValue (1, 3, 3, 5, kLaneFirstParam, 1), kNoLaneValue);
    // The macro parameter goes through the same conversion as the lane, giving 28 / 48, or about
    // 0.583. If only one of them moved, the knob and the pattern would mean different pitches.
    EXPECT_FLOAT_EQ (target.handler.getValue (143 + 3), 28.0f / 48.0f);

    // The same bytes under the current version word must keep 0.6: converting twice would shift
    // the pitch again.
    WorkingCopy current (folder);
    current.read (source.chunk());
    EXPECT_FLOAT_EQ (current.copy.getPatternRecallInfoReader()->getLaneValue (1, 3, 3, 5, kLaneFirstParam, 0), 0.6f);
}

TEST_F (HostStateChunkTest, InstrumentCopyTakesTheSourceTracksProgramAndParameters)
{
    WorkingCopy source (folder);
    // Moves the source program away from its default kind, so that finding it in the target shows
    // it was copied.
    source.copy.getTrackProgramPreset (3)->resetToInstrumentKind (1);
    // The ids follow the track index 2: 145 is 143 + 2, 1506 + 12 is 1506 plus two strides of 6,
    // and 359 is 335 plus two strides of 12.
    source.handler.setValue (145, 0.25f);
    source.handler.setValue (1506 + 12 + 4, 0.5f);
    source.handler.setValue (359 + 7, 0.75f);
    source.handler.setValue (146, 0.9f);   // track 3's: not copied
    const auto chunk = source.chunk();

    WorkingCopy target (folder);
    juce::MemoryInputStream in (chunk, false);
    // The two track arguments count from 0, so 2 and 5 are programs 3 and 6.
    target.copy.loadInstrumentFromProject (in, 2, 5);
    // The same ids at index 5: 143 + 5 = 148, 1506 + 5 * 6 = 1536 and 335 + 5 * 12 = 395, each
    // with the offset inside its block unchanged.
    EXPECT_EQ (target.handler.getValue (148), 0.25f);
    EXPECT_EQ (target.handler.getValue (1506 + 30 + 4), 0.5f);
    EXPECT_EQ (target.handler.getValue (395 + 7), 0.75f);
    // The source's next track sits at 146. Finding its 0.9 at 149 would mean that the copy ran one
    // track too far.
    EXPECT_NE (target.handler.getValue (149), 0.9f);
    int a = 0, b = 0;
    EXPECT_EQ (std::memcmp (target.copy.getTrackProgramPreset (6)->getRecord (1, a),
                            source.copy.getTrackProgramPreset (3)->getRecord (1, b), 2 * static_cast<size_t> (a)),
               0);
}

TEST_F (HostStateChunkTest, DamagedProjectChunksChangeNothing)
{
    WorkingCopy source (folder);
    const auto good = source.chunk();
    auto* bytes = static_cast<const uint8_t*> (good.getData());
    // Overwrites bytes in a new copy of the intact chunk, so each case holds exactly one kind of
    // damage.
    auto patched = [&] (size_t at, std::initializer_list<uint8_t> values) {
        juce::MemoryBlock copy (good);
        size_t i = at;
        for (uint8_t v : values)
            static_cast<uint8_t*> (copy.getData())[i++] = v;
        return copy;
    };
    // Offset of the program count: the version word (2), the project count (4) and the project
    // payload. So the project begins at byte 6 and the first program at `programs` + 4, the places
    // the cases below overwrite.
    const size_t programs = 2 + 4 + QMXProjectPreset::kPayloadBytes;
    // Counts are stored low byte first: ff ff ff 7f is 2147483647, far past the data, and four ff
    // bytes are -1. Reading must check both limits before it uses a count as a size.
    const struct { const char* what; juce::MemoryBlock bytes; } cases[] = {
        { "cut inside the project", juce::MemoryBlock (bytes, 1000) },
        { "cut inside a program", juce::MemoryBlock (bytes, programs + 100) },
        { "cut before the list's end", juce::MemoryBlock (bytes, good.getSize() - 1) },
        { "project count past the data", patched (2, { 0xff, 0xff, 0xff, 0x7f }) },
        { "negative program count", patched (programs, { 0xff, 0xff, 0xff, 0xff }) },
        { "program that is none", patched (programs + 4, { 'X' }) },
        { "project that is none", patched (6, { 'X' }) },
        { "unknown version", withVersion (good, 9) },
        { "negative version", withVersion (good, -1) },
        { "version 0 with data", withVersion (good, 0) },
        { "version 0 alone", juce::MemoryBlock (withVersion (good, 0).getData(), 2) },
    };
    // One target serves all the cases. Its two marks, a parameter and a step, lie in different
    // parts of the state, so a reader that applies one part before refusing another is noticed.
    WorkingCopy target (folder);
    target.handler.setValue (500, 0.77f);
    target.copy.getPatternRecallInfoReader()->setStepTrig (0, 0, 0, 0, 55);
    for (const auto& c : cases)
    {
        // The check and the read must agree: a chunk that isReadableChunk turns down must also
        // leave the copy alone when it is read anyway.
        EXPECT_FALSE (target.copy.isReadableChunk (c.bytes.getData(), c.bytes.getSize())) << c.what;
        target.read (c.bytes);
        EXPECT_EQ (target.handler.getValue (500), 0.77f) << c.what;
        EXPECT_EQ (target.copy.getPatternRecallInfoReader()->getStepTrig (0, 0, 0, 0), 55) << c.what;
    }
}

TEST_F (HostStateChunkTest, HostChunkOpensWithIdFormatAndContainerAndKeepsTheFilters)
{
    WorkingCopy a (folder);
    a.projects.setFilterAttribute (0, "Genre");
    // One of the values has a character outside ASCII, so the names must survive as UTF-8. The
    // second filter gets an attribute but no values, which has to come back as an empty list and
    // not be dropped.
    a.projects.setFilterValues (0, juce::StringArray (juce::String ("Dub"), juce::String::fromUTF8 ("Gr\xc3\xbc" "n")));
    a.projects.setFilterAttribute (1, "Author");
    const auto chunk = HostStateChunk::write (a.projects, a.copy);
    const auto content = inflate (chunk);
    const juce::String id (QMXPresetManager::kDefaultProjectId);
    const auto* c = static_cast<const char*> (content.getData());
    // The id, its terminating zero and six bytes of format and container name come to id length +
    // 7. This guards the comparisons below against reading past the content.
    ASSERT_GT (content.getSize(), static_cast<size_t> (id.length() + 7));
    EXPECT_EQ (juce::String (c), id);
    // The six bytes are the format number 4 as a 16-bit word, low byte first, then "XML" with its
    // terminating zero.
    EXPECT_EQ (std::memcmp (c + id.length() + 1, "\x04\x00XML\x00", 6), 0);

    WorkingCopy b (folder);
    // A filter that is not in the chunk must be gone afterwards: the stored list replaces the live
    // one and is not merged into it.
    b.projects.setFilterAttribute (7, "Stale");
    ASSERT_EQ (HostStateChunk::read (b.projects, b.copy, chunk.getData(), chunk.getSize(), folder),
               HostStateChunk::Outcome::loaded);
    const auto& filters = b.projects.getFilters();
    ASSERT_EQ (filters.size(), 2u);
    EXPECT_EQ (filters[0].attribute, "Genre");
    EXPECT_EQ (filters[0].values, juce::StringArray (juce::String ("Dub"), juce::String::fromUTF8 ("Gr\xc3\xbc" "n")));
    EXPECT_EQ (filters[1].attribute, "Author");
    EXPECT_TRUE (filters[1].values.isEmpty());
    EXPECT_TRUE (HostStateChunk::write (b.projects, b.copy) == chunk);
}

TEST_F (HostStateChunkTest, AHostChunkIntoALiveWorkingCopyRestoresEveryPatternAndADamagedOneChangesNothing)
{
    // Over a live copy with many patterns built, the patterns are checked
    // without being resident beside the live ones and read again as they
    // are taken: every pattern must come back.
    WorkingCopy a (folder);
    auto* patterns = a.copy.getPatternRecallInfoReader();
    // All 64 patterns get a first, a middle and a last step. The value 1 + (...) % 120 stays
    // between 1 and 120, so no step is written as 0, which would look like an empty one.
    for (int p = 0; p < 64; ++p)
        for (int step : { 0, 31, 63 })
            patterns->setStepTrig (p / 16, p % 16, step, (p + step) % 16, 1 + (p * 7 + step) % 120);
    const auto chunk = HostStateChunk::write (a.projects, a.copy);

    WorkingCopy b (folder);
    // Setting one step builds a pattern, so this brings the live copy exactly to the count at
    // which reading defers the patterns. Step 5 is never used by the source, so these marks must
    // disappear on loading.
    for (int p = 0; p < QMXPresetChunkManager::kDeferFromBuiltPatterns; ++p)
        b.copy.getPatternRecallInfoReader()->setStepTrig (p / 16, p % 16, 5, 5, 33);
    const auto before = b.chunk();

    // Damage in the middle of the state lands in the project's compressed
    // patterns: refused, and the live copy stays as it was.
    auto content = inflate (chunk);
    // An exclusive or with a non-zero value changes the byte whatever it held, which writing a
    // fixed value could not promise.
    static_cast<uint8_t*> (content.getData())[content.getSize() / 2] ^= 0x24;
    // Packed again after the damage, so the outer zlib stream and its checksum are intact and the
    // fault can only be found further in.
    const auto damaged = zlibOf (content);
    EXPECT_EQ (HostStateChunk::read (b.projects, b.copy, damaged.getData(), damaged.getSize(), folder),
               HostStateChunk::Outcome::refused);
    EXPECT_TRUE (b.chunk() == before);

    ASSERT_EQ (HostStateChunk::read (b.projects, b.copy, chunk.getData(), chunk.getSize(), folder),
               HostStateChunk::Outcome::loaded);
    EXPECT_TRUE (b.chunk() == a.chunk());
    EXPECT_EQ (b.copy.getPatternRecallInfoReader()->getStepTrig (0, 0, 5, 5), 0);
    // The last pattern at its last step: (63 + 63) % 16 = 14, and 1 + 504 % 120 = 25.
    EXPECT_EQ (b.copy.getPatternRecallInfoReader()->getStepTrig (3, 15, 63, (63 + 63) % 16), 1 + (63 * 7 + 63) % 120);
}

// A state with a few patterns holding steps builds only those, whatever the
// live copy had built, and gives the rest back.
TEST_F (HostStateChunkTest, AStateWithAFewPatternsBuildsOnlyThose)
{
    using Reader = QMXPatternRecallInfoReader;
    WorkingCopy a (folder);
    auto* source = a.copy.getPatternRecallInfoReader();
    // Each of the three kinds of step content, a trig, an accent and a lane value, must by itself
    // be enough to have its pattern built on reading.
    source->setStepTrig (0, 2, 1, 1, 90);
    source->setStepAccent (1, 7, 63, 15, 1);
    source->setLaneValue (3, 15, 4, 4, 12, 2, 0.5f);
    source->updateStepLaneMask (3, 15, 4, 4, uint64_t (1) << 12, 0.5f);
    source->setPatternLength (2, 2, 32);   // a header alone builds nothing
    const auto chunk = a.chunk();

    // Starts from nothing built, from two patterns and from all of them. The result must be the
    // same each time, so reading has to release patterns as well as build them.
    for (const Reader::PatternSet live : { Reader::PatternSet (0), Reader::PatternSet (0x3), Reader::kEveryPattern })
    {
        WorkingCopy b (folder);
        auto* patterns = b.copy.getPatternRecallInfoReader();
        patterns->buildPatterns (live);
        b.read (chunk);
        EXPECT_EQ (patterns->builtPatterns(),
                   Reader::patternBit (0, 2) | Reader::patternBit (1, 7) | Reader::patternBit (3, 15));
        // The limit is three patterns' worth plus 1 MiB for everything else. Checking the set of
        // built patterns alone would not show whether the memory of the others was given back.
        EXPECT_LT (patterns->residentBytes(), 3 * Reader::kPatternStride + (size_t (1) << 20));
        EXPECT_TRUE (samePatterns (*patterns, *source));
        EXPECT_TRUE (b.chunk() == chunk);
    }
}

TEST_F (HostStateChunkTest, EmptyHostChunkResetsTheProjectValuesOnly)
{
    WorkingCopy a (folder);
    // With no current preset, the project view writes no content, and the host chunk is a valid
    // zlib stream around zero bytes.
    a.projects.setCurrentPreset (nullptr);
    const auto empty = HostStateChunk::write (a.projects, a.copy);
    EXPECT_EQ (inflate (empty).getSize(), 0u);

    WorkingCopy b (folder);
    b.handler.setValue (500, 0.77f);
    b.copy.getPatternRecallInfoReader()->setStepTrig (0, 0, 0, 0, 55);
    b.projects.setFilterAttribute (0, "Genre");
    EXPECT_EQ (HostStateChunk::read (b.projects, b.copy, empty.getData(), empty.getSize(), folder),
               HostStateChunk::Outcome::loaded);
    // Loading an empty state still counts as loaded: the parameter returns to its project default,
    // while the pattern step and the filter set above stay, since the state says nothing about
    // them.
    EXPECT_EQ (b.handler.getValue (500), QMXParameterHandler::projectDefault (500));
    EXPECT_EQ (b.copy.getPatternRecallInfoReader()->getStepTrig (0, 0, 0, 0), 55);
    EXPECT_EQ (b.projects.getFilters().size(), 1u);
}

TEST_F (HostStateChunkTest, OldLayoutRestoresTheProjectAndKeepsPresetAndFilters)
{
    WorkingCopy a (folder);
    a.handler.setValue (500, 0.25f);
    a.copy.getPatternRecallInfoReader()->setStepTrig (3, 1, 2, 3, 40);
    const auto fixture = oldLayoutHostChunk (withVersion (a.chunk(), 3));

    WorkingCopy b (folder);
    b.projects.setFilterAttribute (0, "Genre");
    // Kept as a pointer so that the check below asks for the same preset object, not merely one
    // with equal contents.
    auto* before = b.projects.getCurrentPreset();
    ASSERT_EQ (HostStateChunk::read (b.projects, b.copy, fixture.getData(), fixture.getSize(), folder),
               HostStateChunk::Outcome::loaded);
    EXPECT_EQ (b.handler.getValue (500), 0.25f);
    EXPECT_EQ (b.copy.getPatternRecallInfoReader()->getStepTrig (3, 1, 2, 3), 40);
    EXPECT_EQ (b.projects.getCurrentPreset(), before);
    EXPECT_EQ (b.projects.getFilters().size(), 1u);
}

TEST_F (HostStateChunkTest, UnknownIdRestoresOnACopyOfTheDefaultSavedUnderASafeTemporaryName)
{
    WorkingCopy a (folder);
    auto own = std::make_unique<QMXPreset> (nullptr, juce::File(), QMXPresetManager::kTypeTag);
    // An id the new preset manager does not hold, so the second copy has to build a project for
    // it.
    own->setIds ("U_gone");
    // The name has path separators and parent steps in it. The preset must show it unchanged,
    // while the file saved for it has to stay inside the temporary folder.
    own->setName ("../../Lost Project");
    own->setAttribute ("Genre", "Dub", false);
    a.projects.setCurrentPreset (own.get());
    a.handler.setValue (500, 0.5f);
    const auto chunk = HostStateChunk::write (a.projects, a.copy);

    WorkingCopy b (folder);
    // A folder apart from the one that holds the preferences, so the check on the file's parent is
    // about the path handed to read.
    const auto temporary = folder.getChildFile ("restored");
    temporary.createDirectory();
    ASSERT_EQ (HostStateChunk::read (b.projects, b.copy, chunk.getData(), chunk.getSize(), temporary),
               HostStateChunk::Outcome::loaded);
    auto* current = b.projects.getCurrentPreset();
    ASSERT_NE (current, nullptr);
    EXPECT_EQ (current->getId(), "U_gone");
    EXPECT_EQ (current->getName(), "../../Lost Project");
    EXPECT_EQ (current->getAttribute ("Genre"), "Dub");
    EXPECT_EQ (b.handler.getValue (500), 0.5f);
    EXPECT_TRUE (current->getFile().isAChildOf (temporary)) << current->getFile().getFullPathName();
    EXPECT_TRUE (current->getFile().existsAsFile());

    // The saved file reads back as the project.
    WorkingCopy c (folder);
    EXPECT_TRUE (current->clone()->loadData (&c.copy).wasOk());
    EXPECT_EQ (c.handler.getValue (500), 0.5f);
}

TEST_F (HostStateChunkTest, RestoredValuesStayWhenNoTemporaryFileCanBeWritten)
{
    // The current project's file holds the older payload: restoring must not
    // read it over the state the host gave back.
    WorkingCopy a (folder);
    ASSERT_NE (a.projects.getCurrentPreset(), nullptr);
    a.handler.setValue (500, 0.9f);
    // Checks the set-up: if 0.9 were the default, the check at the end could not tell a restored
    // value from one read out of the project's file.
    ASSERT_NE (QMXParameterHandler::projectDefault (500), 0.9f);
    const auto chunk = HostStateChunk::write (a.projects, a.copy);

    WorkingCopy b (folder);
    // Never created, so saving the temporary file cannot succeed, yet the outcome must still be
    // loaded.
    const auto missing = folder.getChildFile ("no such folder");
    ASSERT_EQ (HostStateChunk::read (b.projects, b.copy, chunk.getData(), chunk.getSize(), missing),
               HostStateChunk::Outcome::loaded);
    EXPECT_EQ (b.handler.getValue (500), 0.9f);
    EXPECT_EQ (b.projects.getCurrentPreset()->getId(), a.projects.getCurrentPreset()->getId());
}

TEST_F (HostStateChunkTest, AnOldLayoutChunkOfVersionZeroIsRefusedAndChangesNothing)
{
    // Once read as "nothing more": the project values reset and the rest
    // left, a project half applied.
    WorkingCopy a (folder);
    // The body is complete and only the version word says 0, so the refusal must come from the
    // version and not from missing data.
    const auto fixture = oldLayoutHostChunk (withVersion (a.chunk(), 0));

    WorkingCopy b (folder);
    b.handler.setValue (500, 0.77f);
    b.copy.getPatternRecallInfoReader()->setStepTrig (0, 0, 0, 0, 55);
    const auto before = b.chunk();
    EXPECT_EQ (HostStateChunk::read (b.projects, b.copy, fixture.getData(), fixture.getSize(), folder),
               HostStateChunk::Outcome::refused);
    // Comparing whole chunks covers the parts that the two marks do not touch.
    EXPECT_TRUE (b.chunk() == before);
    EXPECT_EQ (b.handler.getValue (500), 0.77f);
}

TEST_F (HostStateChunkTest, HostChunksWithLengthsPastTheirDataAreRefused)
{
    WorkingCopy a (folder);
    const auto content = inflate (HostStateChunk::write (a.projects, a.copy));
    const juce::String id (QMXPresetManager::kDefaultProjectId);
    // The offset at which the header's length is stored: the id with its zero, the format word (2)
    // and "XML" with its zero (4).
    const size_t headerLength = static_cast<size_t> (id.length()) + 1 + 2 + 4;
    // Cuts the content to `keep` bytes, then overwrites four bytes at `at`. An `at` of 0 means cut
    // only, and a patch that would not fit in what is left is skipped.
    auto damaged = [&] (size_t at, int32_t value, size_t keep) {
        juce::MemoryBlock copy (content.getData(), std::min (keep, content.getSize()));
        if (at > 0 && at + 4 <= copy.getSize())
            std::memcpy (static_cast<char*> (copy.getData()) + at, &value, 4);
        // Compressed again, so each case unpacks without error and the lengths inside are what has
        // to be refused.
        return zlibOf (copy);
    };
    const struct { const char* what; juce::MemoryBlock chunk; } cases[] = {
        { "header length past the data", damaged (headerLength, 0x7fffffff, content.getSize()) },
        { "negative header length", damaged (headerLength, -5, content.getSize()) },
        { "cut inside the inner stream", damaged (0, 0, content.getSize() / 2) },
        { "cut inside the id", damaged (0, 0, 3) },
    };
    WorkingCopy b (folder);
    b.handler.setValue (500, 0.77f);
    for (const auto& c : cases)
    {
        EXPECT_EQ (HostStateChunk::read (b.projects, b.copy, c.chunk.getData(), c.chunk.getSize(), folder),
                   HostStateChunk::Outcome::refused)
            << c.what;
        EXPECT_EQ (b.handler.getValue (500), 0.77f) << c.what;
    }
}

// The host chunk's content is the project view's own state stream: the cases
// above (older layout, empty state, unknown id, damaged counts) run through
// QMXPresetFilterManager::readState. This one streams it without the chunk.
TEST_F (HostStateChunkTest, TheProjectViewsStateStreamRestoresPayloadHeaderAndFilters)
{
    WorkingCopy a (folder);
    a.handler.setValue (500, 0.3f);
    a.projects.setFilterAttribute (0, "Genre");
    a.projects.setFilterValues (0, juce::StringArray (juce::String::fromUTF8 ("Gr\xc3\xbc" "n")));
    a.projects.setFilterAttribute (1, "Author");
    // The stream is used as the project view writes it, with no compression around it, so a
    // failure here points to the view and not to the host chunk.
    juce::MemoryOutputStream state;
    a.projects.writeState (state);
    const auto written = state.getMemoryBlock();
    ASSERT_GT (written.getSize(), 0u);

    WorkingCopy b (folder);
    juce::MemoryInputStream in (written, false);
    ASSERT_EQ (b.projects.readState (in), QMXPresetFilterManager::StateOutcome::loaded);
    EXPECT_EQ (b.handler.getValue (500), 0.3f);
    EXPECT_EQ (b.projects.getCurrentPreset()->getName(), a.projects.getCurrentPreset()->getName());
    const auto& filters = b.projects.getFilters();
    ASSERT_EQ (filters.size(), 2u);
    EXPECT_EQ (filters[0].values, juce::StringArray (juce::String::fromUTF8 ("Gr\xc3\xbc" "n")));
    EXPECT_EQ (filters[1].attribute, "Author");
    EXPECT_TRUE (filters[1].values.isEmpty());

    // A state cut inside its container is refused with nothing changed.
    WorkingCopy c (folder);
    c.handler.setValue (500, 0.9f);
    // Half of the state ends in the middle of its container. The value 0.9 set on this copy must
    // outlast the refusal, so the view may not apply anything before it knows the state is whole.
    juce::MemoryInputStream cut (written.getData(), written.getSize() / 2, false);
    EXPECT_EQ (c.projects.readState (cut), QMXPresetFilterManager::StateOutcome::refused);
    EXPECT_EQ (c.handler.getValue (500), 0.9f);
}
