// MIDI and REX imports into the pattern the engine plays: the pattern is
// built aside and taken whole between two blocks, so every block plays the
// pattern as it was or as imported, never one half built.

#include "engine/sequencer/PatternTearingSupport.h"
#include "library/MidiFileTestSupport.h"

#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "library/MidiPatternFile.h"
#include "library/QMXMidiFileHandler.h"
#include "library/QMXRexImporter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace KORVANE_TAVIK_LOWBREL::testing;
using namespace pattern_tearing;

namespace
{
using Reader = QMXPatternRecallInfoReader;
constexpr int kRexVelocity = 127;

/** A loop in the test decoder's format: every slice at the loop's start. */
std::vector<uint8_t> loopOfSlicesAtTheStart (int slices, int loopTicks)
{
    std::vector<uint8_t> out { 'Q', 'R', 'X', '1' };
    const auto put = [&out] (const void* value) {
        const auto* p = static_cast<const uint8_t*> (value);
        out.insert (out.end(), p, p + 4);
    };
    const int channels = 1, position = 0, frames = 64;
    const float a = 0.25f, b = -0.25f;
    put (&channels);
    put (&slices);
    put (&loopTicks);
    for (int m = 0; m < slices; ++m)
    {
        put (&position);
        put (&frames);
        put (&a);
        put (&b);
    }
    return out;
}

/** The steps of pattern A1, without its header. */
std::vector<uint8_t> stepsOfA1 (const Reader& memory)
{
    std::vector<uint8_t> record (PatternOffset::kPatternBytes);
    memory.readRecord (0, record.data());
    return { record.begin() + PatternOffset::kHeaderBytes, record.end() };
}

struct ImportWhilePlaying : ::testing::Test
{
    juce::File root { juce::File::createTempFile ("qmx-import-playing") };
    RecordingFileHost host;
    std::unique_ptr<Reader> memory = std::make_unique<Reader>();

    void SetUp() override
    {
        root.createDirectory();
        host.resourcesFolder = root.getChildFile ("Resources");
        host.sliceFolder = root.getChildFile ("Slices");
        host.parameters[2555] = 0.0f;
        host.parameters[2556] = 0.0f;
        const juce::File decoder = QMXRexImporter::getLibraryFile (host.resourcesFolder);
        decoder.getParentDirectory().createDirectory();
        ASSERT_TRUE (juce::File (QMX_TEST_REX_DECODER).copyFileTo (decoder));
    }
    void TearDown() override { root.deleteRecursively(); }

    /** Our own export of pattern A1 filled with one version. */
    juce::File exportOf (const Version& version, const char* name)
    {
        auto scratch = std::make_unique<Reader>();
        fill (*scratch, 0, 0, version);
        return writeBytes (root.getChildFile (name),
                           MidiPatternFile::writePattern (*scratch, 0, 0, -1, [] (int) { return -1; }));
    }
};
} // namespace

// While the kernel plays A1, it is imported again and again: our exports of
// an old and a new version (every step a trig and a lane value), and a loop
// whose sixteen slices all start on its first step. Every block plays all
// sixteen hits of one version, and each version played.
TEST_F (ImportWhilePlaying, MidiAndRexImportsIntoThePlayingPatternPlayEveryStepOldOrNewNeverAMix)
{
    fill (*memory, 0, 0, kOld);
    const auto oldFile = exportOf (kOld, "old.mid"), newFile = exportOf (kNew, "new.mid");
    const auto loop = writeBytes (root.getChildFile ("Loop.rx2"), loopOfSlicesAtTheStart (16, 4 * 15360));

    PlayingKernel playing (*memory);
    ASSERT_NE (playing.kernel, nullptr);
    host.writer = &playing.edits();
    playing.start();
    QMXMidiFileHandler handler (&host, memory.get());
    const struct
    {
        const juce::File& file;
        int velocity;
    } imports[] = { { newFile, kNew.velocity }, { oldFile, kOld.velocity }, { loop, kRexVelocity },
                    { oldFile, kOld.velocity }, { newFile, kNew.velocity }, { loop, kRexVelocity },
                    { oldFile, kOld.velocity } };
    constexpr int kRounds = 3;
    for (int round = 0; round < kRounds; ++round)
        for (const auto& import : imports)
        {
            if (import.file.hasFileExtension ("rx2"))
                handler.importRexFile (import.file.getFullPathName());
            else
                ASSERT_TRUE (handler.importMidiFile (import.file.getFullPathName()));
            ASSERT_EQ (memory->getStepTrig (0, 0, 0, 4), import.velocity) << import.file.getFileName();
            ASSERT_TRUE (playing.waitForHit (import.velocity)) << import.file.getFileName() << " never played";
        }
    playing.stop();

    EXPECT_EQ (playing.piecesApplied(), 7u * kRounds) << "each import one record";
    EXPECT_GT (playing.edits().piecesAppliedByRenderer(), 0u);
    Versions versions;
    versions.ofHit = [] (float v) {
        return v == kOld.velocity ? 0 : v == kNew.velocity ? 1 : v == kRexVelocity ? 2 : -1;
    };
    versions.hitVersions = { 0, 1, 2 };
    versions.hitsPerBlock = 16;
    expectEveryBlockOfOneVersion (playing.log, versions);

    // The same import with no engine gives the same pattern.
    auto alone = std::make_unique<Reader>();
    host.writer = nullptr;
    ASSERT_TRUE (QMXMidiFileHandler (&host, alone.get()).importMidiFile (oldFile.getFullPathName()));
    EXPECT_TRUE (stepsOfA1 (*alone) == stepsOfA1 (*memory));
}
