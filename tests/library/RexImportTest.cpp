/*
 * Runs sliced loops through the whole REX import and checks what is left in the pattern memory, in
 * the messages posted to the host and in the slice folder. Tests build a loop byte by byte, write
 * it to a fresh temporary root and call importLoop, which drops the earlier messages first, so an
 * index into posted refers to the latest import. Once the decoder is usable, an import posts three
 * messages: 26 with the slice paths, 24 with the result code, then 0. Without a usable decoder,
 * message 24 comes alone, and the code is then read from posted[0].
 */
#include "library/LibraryTestSupport.h"
#include "library/MidiFileTestSupport.h"

#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "library/QMXRexImporter.h"
#include "support/CapturedLog.h"
#include "support/SmallFileLimit.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <set>
#include <dlfcn.h>
#include <unistd.h>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace KORVANE_TAVIK_LOWBREL::testing;

namespace
{
// One slice as the test decoder reads it. The samples alternate between a and b from frame to
// frame, and the second channel of a stereo loop starts with b, as the 16-bit wave test below
// expects.
struct TestSlice
{
    int position;
    int frames;
    float a = 0.25f;
    float b = -0.25f;
};

/** A loop in the test decoder's format. */
std::vector<uint8_t> loopBytes (int channels, int loopTicks, const std::vector<TestSlice>& slices, const char* magic = "QRX1")
{
    // The layout is the four magic bytes, then channels, slice count and loop length, then 16
    // bytes for each slice. Four slices therefore make a file of 16 + 64 = 80 bytes, however many
    // frames the slices claim.
    std::vector<uint8_t> out (magic, magic + 4);
    // Copies four raw bytes in the machine's own byte order, so a field passed here must be
    // exactly four bytes wide.
    auto put = [&out] (const void* value) {
        const auto* p = static_cast<const uint8_t*> (value);
        out.insert (out.end(), p, p + 4);
    };
    const int count = static_cast<int> (slices.size());
    put (&channels);
    put (&count);
    put (&loopTicks);
    for (const auto& s : slices)
    {
        put (&s.position);
        put (&s.frames);
        put (&s.a);
        put (&s.b);
    }
    return out;
}

// Slice m starts at loopTicks * m / count, rounded down; twelve slices over 122880 ticks lie 10240
// apart. The product is taken in 64 bits so that a long loop cannot overflow it. The frame count
// is independent of the spacing.
std::vector<TestSlice> evenSlices (int count, int loopTicks, int frames = 64)
{
    std::vector<TestSlice> slices;
    for (int m = 0; m < count; ++m)
        slices.push_back ({ static_cast<int> (static_cast<int64_t> (loopTicks) * m / count), frames });
    return slices;
}

// Ticks in one beat. At four steps a beat, a step is 3840 ticks.
constexpr int kBeat = 15360;

class RexImportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root.createDirectory();
        host.resourcesFolder = root.getChildFile ("Resources");
        host.sliceFolder = root.getChildFile ("private").getChildFile ("QMX_Temp");
        // These two parameters carry the same numbers as bank and pattern below, which is where
        // the tests look for the imported trigs. Change them together.
        host.parameters[2555] = 2.0f;
        host.parameters[2556] = 5.0f;
        loopFolder.createDirectory();
        installDecoder (QMX_TEST_REX_DECODER);
    }
    void TearDown() override { root.deleteRecursively(); }

    // The target path comes from host.resourcesFolder, so SetUp must set that first. A failed
    // assertion returns from this helper alone; a test calling it from its own body carries on,
    // marked as failed.
    void installDecoder (const char* built)
    {
        const juce::File target = QMXRexImporter::getLibraryFile (host.resourcesFolder);
        target.getParentDirectory().createDirectory();
        ASSERT_TRUE (juce::File (built).copyFileTo (target));
    }

    juce::File writeLoop (const std::vector<uint8_t>& bytes, const juce::String& name = "Loop.rx2")
    {
        return writeBytes (loopFolder.getChildFile (name), bytes);
    }

    // Clearing the messages matters to tests that import more than once, since they read fixed
    // indices. A path needed after the next import must be copied out before it.
    void importLoop (const juce::File& loop)
    {
        host.posted.clear();
        QMXMidiFileHandler (&host, &memory).importRexFile (loop.getFullPathName());
    }

    // Looks at all 16 tracks and 64 steps, not just the pattern's length, so a stray trig beyond
    // the expected ones changes the count.
    int trigCount()
    {
        int count = 0;
        for (int track = 0; track < 16; ++track)
            for (int step = 0; step < 64; ++step)
                count += memory.getStepTrig (bank, pattern, step, track) != 0 ? 1 : 0;
        return count;
    }

    // RTLD_NOLOAD gives a handle only when the library is already in the process, so asking does
    // not load it. A handle that is returned adds a reference, which dlclose gives back.
    bool decoderResident()
    {
        void* handle = ::dlopen (QMXRexImporter::getLibraryFile (host.resourcesFolder).getFullPathName().toRawUTF8(),
                                 RTLD_NOW | RTLD_NOLOAD);
        if (handle != nullptr)
            ::dlclose (handle);
        return handle != nullptr;
    }

    // Declared before loopFolder, whose initialiser uses it. createTempFile only chooses a path;
    // SetUp makes the directory.
    juce::File root { juce::File::createTempFile ("qmx-rex") };
    juce::File loopFolder { root.getChildFile ("loops") };
    QMXPatternRecallInfoReader memory;
    RecordingFileHost host;
    const int bank = 2, pattern = 5;
};

//==============================================================================
TEST_F (RexImportTest, TwelveSlicesOverTwoBarsGoOneATrackIntoPrivateSliceFiles)
{
    importLoop (writeLoop (loopBytes (1, 8 * kBeat, evenSlices (12, 8 * kBeat))));

    ASSERT_EQ (host.posted.size(), 3u);
    EXPECT_EQ (host.posted[0].id, 26);
    EXPECT_EQ (host.posted[1].id, 24);
    EXPECT_EQ (host.posted[1].ints, std::vector<int> { 0 });
    EXPECT_EQ (host.posted[2].id, 0);
    EXPECT_EQ (host.posted[2].ints, std::vector<int> { 16 });

    // Eight beats at four steps a beat fill 32 steps.
    EXPECT_EQ (memory.getPatternResolution (bank, pattern), 5);
    EXPECT_EQ (memory.getPatternLength (bank, pattern), 32);
    for (int track = 0; track < 16; ++track)
    {
        int trigs = 0;
        for (int step = 0; step < 64; ++step)
            if (const int velocity = memory.getStepTrig (bank, pattern, step, track))
            {
                ++trigs;
                EXPECT_EQ (velocity, 127);
            }
        EXPECT_EQ (trigs, track < 12 ? 1 : 0) << track;
    }

    const juce::StringArray& files = host.posted[0].files;
    ASSERT_EQ (files.size(), 96);
    for (int i = 0; i < 96; ++i)
    {
        // The list has 16 tracks of six layers, at index track * 6 + layer. With one layer in use,
        // slice 11 sits at index 66, and index 72, the first layer of track 12, is already empty.
        const bool used = i % 6 == 0 && i / 6 < 12;
        if (! used)
        {
            EXPECT_TRUE (files[i].isEmpty()) << i;
            continue;
        }
        const juce::File expected = host.sliceFolder.getChildFile ("Loop_Slice_" + juce::String (i / 6) + ".wav");
        EXPECT_EQ (files[i], expected.getFullPathName());
        EXPECT_TRUE (expected.existsAsFile());
    }
    EXPECT_EQ (host.sliceFolder.getNumberOfChildFiles (juce::File::findFiles), 12);
    // Nothing beside the loop.
    EXPECT_EQ (loopFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
    EXPECT_FALSE (decoderResident()) << "released when the import ends";
}

TEST_F (RexImportTest, SlicesLiveInTheLibraryAfterTheTemporaryFolderIsGoneAndALaterLoopOfTheSameNameReplacesNone)
{
    LibraryFolders folders;
    KorvaneFindFolder::createInstance();
    host.sliceFolder = juce::File();   // the product's own folder
    const juce::File loop = writeLoop (loopBytes (1, 4 * kBeat, evenSlices (4, 4 * kBeat)));

    importLoop (loop);
    ASSERT_FALSE (host.posted.empty());
    const juce::File first (host.posted[0].files[0]);
    ASSERT_TRUE (first.existsAsFile());
    EXPECT_TRUE (first.isAChildOf (folders.library.getChildFile (MidiFileHandlerHost::kSliceFolderName)));
    juce::MemoryBlock firstBytes;
    ASSERT_TRUE (first.loadFileAsData (firstBytes));

    // Another loop under the same name: slices of their own.
    auto louder = evenSlices (4, 4 * kBeat);
    // The changed level gives the second loop other audio, so overwriting the first loop's slices
    // would show in the byte comparison at the end.
    for (auto& slice : louder)
        slice.a = 0.75f;
    importLoop (writeLoop (loopBytes (1, 4 * kBeat, louder), "Loop.rx2"));
    const juce::File second (host.posted[0].files[0]);
    EXPECT_NE (second, first);
    EXPECT_TRUE (second.existsAsFile());

    // The last instance closes: the temporary folder goes, the slices stay.
    KorvaneFindFolder::deleteInstance();
    // Passes when the folder is gone or when it is merely empty.
    ASSERT_FALSE (folders.temp.exists() && folders.temp.getNumberOfChildFiles (juce::File::findFilesAndDirectories) > 0);
    juce::MemoryBlock after;
    ASSERT_TRUE (first.loadFileAsData (after));
    EXPECT_EQ (after, firstBytes);
}

// Where loops of one name share a slice folder, a slice whose file cannot be
// written (a full disk) leaves the earlier loop's file whole, which a project
// may still play; the log says the system's reason.
TEST_F (RexImportTest, ASliceThatCannotBeWrittenLeavesTheEarlierFileOfItsNameWholeAndSaysWhy)
{
    importLoop (writeLoop (loopBytes (1, 4 * kBeat, evenSlices (4, 4 * kBeat))));
    const juce::File first (host.posted[0].files[0]);
    juce::MemoryBlock firstBytes;
    ASSERT_TRUE (first.loadFileAsData (firstBytes));

    // The first slices take 44 + 128 = 172 bytes each. These take 44 + 8192 = 8236, which goes
    // past the limit of 1024, while the loop file itself is still 80 bytes.
    const juce::File longer = writeLoop (loopBytes (1, 4 * kBeat, evenSlices (4, 4 * kBeat, 4096)));
    CapturedLog log;
    {
        // The inner block ends the limit's lifetime before the checks begin.
        const SmallFileLimit limit (1024);
        importLoop (longer);
    }

    juce::MemoryBlock after;
    ASSERT_TRUE (first.loadFileAsData (after));
    EXPECT_EQ (after, firstBytes) << "the earlier slice is kept whole";
    EXPECT_TRUE (host.posted[0].files.joinIntoString ("").isEmpty()) << "no slice file was written";
    // The first import had set four trigs. They are gone as well, because the second import
    // rewrites the pattern and a slice without a file sets no trig.
    EXPECT_EQ (trigCount(), 0);
    EXPECT_EQ (host.sliceFolder.getNumberOfChildFiles (juce::File::findFiles, "*"), 4) << "no temporary stays";
    const auto logged = log.text();
    // EFBIG is the system's error for a file that grows past the allowed size.
    EXPECT_TRUE (logged.contains (std::strerror (EFBIG))) << logged;
}

TEST_F (RexImportTest, TwentySlicesFillASecondLayerWithItsOwnVelocity)
{
    importLoop (writeLoop (loopBytes (2, 8 * kBeat, evenSlices (20, 5 * kBeat))));   // slice m on step m
    for (int m = 0; m < 20; ++m)
    {
        // Slices go across the 16 tracks first and then start the next layer: slice 17 lands on
        // track 1, layer 1, at index 7 of the file list.
        const int track = m % 16, layer = m / 16;
        // The velocity depends on how many layers the whole loop uses. Tracks 4 to 15 hold a
        // single slice here and still get 1, whereas in the twelve-slice loop the sole layer gets
        // 127.
        EXPECT_EQ (memory.getStepTrig (bank, pattern, m, track), layer == 0 ? 1 : 127) << m;
        EXPECT_EQ (host.posted[0].files[track * 6 + layer],
                   host.sliceFolder.getChildFile ("Loop_Slice_" + juce::String (m) + ".wav").getFullPathName());
    }
    EXPECT_EQ (trigCount(), 20);
}

TEST_F (RexImportTest, LoopLengthChoosesResolutionAndLength)
{
    struct Case
    {
        int beats, resolution, length, result;
    };
    // The steps a beat follow from length / beats: 8 beats give 32 steps at four, 20 give 60 at
    // three, 36 give 54 at one and a half, and 64 give 64 at one. Seventy beats fit none of these
    // and report 4 with the pattern at its full 64 steps. The case before it left resolution 1, so
    // the 5 is newly written.
    for (const Case& c : { Case { 8, 5, 32, 0 }, Case { 36, 2, 54, 0 }, Case { 20, 4, 60, 0 }, Case { 64, 1, 64, 0 },
                           Case { 70, 5, 64, 4 } })
    {
        importLoop (writeLoop (loopBytes (1, c.beats * kBeat, evenSlices (4, c.beats * kBeat))));
        EXPECT_EQ (memory.getPatternResolution (bank, pattern), c.resolution) << c.beats;
        EXPECT_EQ (memory.getPatternLength (bank, pattern), c.length) << c.beats;
        EXPECT_EQ (host.posted[1].ints, std::vector<int> { c.result }) << c.beats;
    }
}

TEST_F (RexImportTest, SliceOffsetsFromTheirStepBecomeFinePositions)
{
    // 4 steps a beat: a step is 3840 ticks.
    importLoop (writeLoop (loopBytes (1, 8 * kBeat, { { 3840, 16 }, { 2 * 3840 + 960, 16 }, { 6 * 3840 - 960, 16 } })));
    // 128 means exactly on the step. A slice 960 ticks late, a quarter of a step, gets 191, and
    // one equally early gets 64. The early one starts at 5.75 steps and goes to step 6, so the
    // nearest step is taken, not the one before.
    EXPECT_EQ (memory.getStepPosition (bank, pattern, 1, 0), 128);
    EXPECT_EQ (memory.getStepPosition (bank, pattern, 2, 1), 191);
    EXPECT_EQ (memory.getStepPosition (bank, pattern, 6, 2), 64);
}

TEST_F (RexImportTest, SliceFilesAreSixteenBitWavesWithClippedSamples)
{
    for (int channels : { 1, 2 })
    {
        importLoop (writeLoop (loopBytes (channels, 8 * kBeat, { { 0, 3, 1.5f, -0.5f } })));
        juce::MemoryBlock data;
        ASSERT_TRUE (juce::File (host.posted[0].files[0]).loadFileAsData (data));
        const auto* b = static_cast<const uint8_t*> (data.getData());
        // Puts the value together from single bytes, lowest first, as a WAV file stores it, so the
        // check does not depend on the machine's byte order.
        auto u32 = [b] (int o) { return uint32_t (b[o]) | uint32_t (b[o + 1]) << 8 | uint32_t (b[o + 2]) << 16 | uint32_t (b[o + 3]) << 24; };
        auto u16 = [b] (int o) { return static_cast<uint16_t> (b[o] | b[o + 1] << 8); };
        const uint32_t dataBytes = static_cast<uint32_t> (3 * channels * 2);
        // Three frames make 50 bytes in mono and 56 in stereo. This one is an assertion because
        // the reads below use fixed offsets into the block.
        ASSERT_EQ (data.getSize(), 44u + dataBytes);
        EXPECT_EQ (std::memcmp (b, "RIFF", 4), 0);
        EXPECT_EQ (u32 (4), 36 + dataBytes);
        EXPECT_EQ (std::memcmp (b + 8, "WAVEfmt ", 8), 0);
        EXPECT_EQ (u32 (16), 16u);
        EXPECT_EQ (u16 (20), 1);
        EXPECT_EQ (u16 (22), channels);
        EXPECT_EQ (u32 (24), 44100u);
        EXPECT_EQ (u32 (28), static_cast<uint32_t> (channels * 44100 * 2));
        EXPECT_EQ (u16 (32), channels * 2) << "block align";
        EXPECT_EQ (u16 (34), 16);
        EXPECT_EQ (std::memcmp (b + 36, "data", 4), 0);
        EXPECT_EQ (u32 (40), dataBytes);
        std::vector<int16_t> samples;
        for (uint32_t o = 44; o < 44 + dataBytes; o += 2)
            samples.push_back (static_cast<int16_t> (u16 (static_cast<int> (o))));
        const std::vector<int16_t> expected = channels == 1 ? std::vector<int16_t> { 32767, -16383, 32767 }
                                                            : std::vector<int16_t> { 32767, -16383, -16383, 32767, 32767, -16383 };
        EXPECT_EQ (samples, expected);
    }
    // Full negative scale reaches -32768, although -0.5 above gives -16383 and not -16384, so the
    // conversion is no plain product with 32768.
    EXPECT_EQ (RexLoopImport::toPcm16 (-1.0f), -32768);
    // A NaN fails every ordered comparison, so clipping alone would let it through, and converting
    // it to an integer is undefined in C++.
    EXPECT_EQ (RexLoopImport::toPcm16 (std::nanf ("")), 0);
}

TEST_F (RexImportTest, LoopsTheDecoderRefusesOrThatCannotBeReadLeaveThePatternAlone)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        int result;
    };
    // Result 1 stands for content the decoder refuses, 5 for a file that yields nothing to read;
    // the missing file below also gives 5.
    const std::vector<Case> cases {
        { "not a loop", loopBytes (1, 8 * kBeat, evenSlices (4, 8 * kBeat), "XXXX"), 1 },
        { "three channels", loopBytes (3, 8 * kBeat, evenSlices (4, 8 * kBeat)), 1 },
        { "negative length", loopBytes (1, -kBeat, evenSlices (4, 8 * kBeat)), 1 },
        { "empty file", {}, 5 },
    };
    for (const auto& c : cases)
    {
        // A successful import replaces the pattern, so this planted trig survives only if the
        // refusal comes before anything is cleared.
        memory.setStepTrig (bank, pattern, 9, 9, 77);
        importLoop (writeLoop (c.bytes));
        ASSERT_EQ (host.posted.size(), 3u) << c.name;
        EXPECT_EQ (host.posted[1].ints, std::vector<int> { c.result }) << c.name;
        EXPECT_EQ (host.posted[0].files.size(), 96);
        EXPECT_TRUE (host.posted[0].files.joinIntoString ("").isEmpty()) << c.name;
        EXPECT_EQ (memory.getStepTrig (bank, pattern, 9, 9), 77) << c.name;
    }
    importLoop (loopFolder.getChildFile ("missing.rex"));
    EXPECT_EQ (host.posted[1].ints, std::vector<int> { 5 });
}

TEST_F (RexImportTest, HostileSliceAnswersNeverReachOutsideThePatternAndSlicesWithoutAudioLeaveNoTrig)
{
    // Before the loop, far past it (no step: skipped), no frames and frames
    // beyond any slice (no file), and one slice that is whole.
    importLoop (writeLoop (loopBytes (1, 8 * kBeat, { { -100 * kBeat, 16 }, { 1 << 30, 16 }, { 0, 0 }, { kBeat, 1 << 30 },
                                                      { 2 * kBeat, 16 } })));
    EXPECT_EQ (host.posted[1].ints, std::vector<int> { 0 });
    // A slice without a file would trig nothing, or what the track held.
    EXPECT_EQ (host.posted[0].files[0], "");
    // The two slices without a step take no track, but those without audio still use theirs up:
    // tracks 0 and 1 stay empty and the whole slice lands on track 2, at index 12.
    EXPECT_EQ (host.posted[0].files[6], "");
    EXPECT_EQ (memory.getStepTrig (bank, pattern, 0, 0), 0);
    EXPECT_EQ (memory.getStepTrig (bank, pattern, 4, 1), 0);
    // The whole slice keeps its own track and trig.
    EXPECT_NE (host.posted[0].files[12], "");
    EXPECT_NE (memory.getStepTrig (bank, pattern, 8, 2), 0);
    EXPECT_EQ (trigCount(), 1);
}

TEST_F (RexImportTest, MoreThanNinetySixSlicesImportTheFirstOnSixLayers)
{
    // Sixteen tracks of six layers hold 96 slices, so the last four are left out and the result is
    // 2. Slices that share a track are sixteen apart, about 39321 ticks or two and a half beats,
    // so their trigs do not meet on one step.
    importLoop (writeLoop (loopBytes (1, 16 * kBeat, evenSlices (100, 16 * kBeat, 8))));
    EXPECT_EQ (host.posted[1].ints, std::vector<int> { 2 });
    EXPECT_EQ (trigCount(), 96);
    EXPECT_EQ (host.sliceFolder.getNumberOfChildFiles (juce::File::findFiles), 96);
    // Layers 0..5: velocity 1, then steps of 127 / 5.
    std::set<int> velocities;
    for (int step = 0; step < 64; ++step)
        if (const int v = memory.getStepTrig (bank, pattern, step, 0))
            velocities.insert (v);
    EXPECT_EQ (velocities, (std::set<int> { 1, 25, 50, 75, 100, 125 }));
}

//==============================================================================
TEST_F (RexImportTest, WithoutTheLibraryOnlyTheStatusIsReportedAndNoCodeIsLoaded)
{
    QMXRexImporter::getLibraryFile (host.resourcesFolder).deleteFile();
    // A decoder in the working folder is never taken.
    const juce::File stray = root.getChildFile ("cwd").getChildFile ("REX Shared Library.so");
    stray.getParentDirectory().createDirectory();
    ASSERT_TRUE (juce::File (QMX_TEST_REX_DECODER).copyFileTo (stray));
    const juce::File previous = juce::File::getCurrentWorkingDirectory();
    stray.getParentDirectory().setAsCurrentWorkingDirectory();

    memory.setStepTrig (bank, pattern, 3, 3, 55);
    importLoop (writeLoop (loopBytes (1, 8 * kBeat, evenSlices (4, 8 * kBeat))));
    // The working folder belongs to the whole process, so it is put back before the assertions,
    // which could leave the test early.
    previous.setAsCurrentWorkingDirectory();

    ASSERT_EQ (host.posted.size(), 1u);
    EXPECT_EQ (host.posted[0].id, 24);
    EXPECT_EQ (host.posted[0].ints, std::vector<int> { 7 });
    EXPECT_EQ (memory.getStepTrig (bank, pattern, 3, 3), 55);
    void* handle = ::dlopen (stray.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ (handle, nullptr);
    if (handle != nullptr)
        ::dlclose (handle);

    // Not a library at all.
    writeBytes (QMXRexImporter::getLibraryFile (host.resourcesFolder), { 1, 2, 3, 4 });
    // A file that cannot be loaded gives the same status as a missing one.
    EXPECT_EQ (QMXRexImporter (host.resourcesFolder).getStatus(), 7);
}

TEST_F (RexImportTest, AnIncompatibleLibraryAsksThenTellsAndImportsNothing)
{
    QMXRexImporter::getLibraryFile (host.resourcesFolder).deleteFile();
    installDecoder (QMX_TEST_REX_OLD_DECODER);
    for (int answer : { 0, 1 })
    {
        ScriptedDialogs dialogs;
        // Answer 1 to the first question brings up a second alert, which takes the second entry;
        // with 0 the question is the only alert. The import reports 8 and sets no trig either way.
        dialogs.alertAnswers = { answer, 1 };
        importLoop (writeLoop (loopBytes (1, 8 * kBeat, evenSlices (4, 8 * kBeat))));
        ASSERT_EQ (host.posted.size(), 1u);
        EXPECT_EQ (host.posted[0].ints, std::vector<int> { 8 });
        EXPECT_EQ (trigCount(), 0);
        ASSERT_EQ (dialogs.alerts.size(), answer == 1 ? 2u : 1u);
        EXPECT_EQ (dialogs.alerts[0].title, "Error while loading Rex Library");
        EXPECT_EQ (dialogs.alerts[0].buttons, juce::StringArray ({ "Yes", "No" }));
        if (answer == 1)
        {
            EXPECT_EQ (dialogs.alerts[1].title, "Rex Library Installation");
            EXPECT_EQ (dialogs.alerts[1].message,
                       "Rex Library is now installed.\n You may need to restart Tavik for your change to take effect... ");
        }
    }
}
} // namespace
