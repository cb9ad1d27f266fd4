// Copies and moves of files and folders that a crash or a failed write
// never leaves half made: the target is whole or absent, the source whole
// until its copy is, and nothing is ever copied or moved over a name that
// is taken. Failures are injected with a small file-size limit.

#include "data/files/AtomicFileWrite.h"
#include "PresetTestSupport.h"
#include "support/SmallFileLimit.h"

#include <gtest/gtest.h>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
struct AtomicFileMoves : ::testing::Test
{
    preset_test::TempFolder temp;

    juce::File at (const juce::String& relative) const { return temp.root.getChildFile (relative); }
    juce::File write (const juce::String& relative, const juce::MemoryBlock& bytes) const
    {
        return preset_test::writeFileAt (at (relative), bytes);
    }
    static juce::MemoryBlock bytes (size_t size, int seed) { return preset_test::randomBytes (size, seed); }
    static juce::MemoryBlock contents (const juce::File& file)
    {
        juce::MemoryBlock block;
        file.loadFileAsData (block);
        return block;
    }
    /** Every file and folder below folder, hidden ones too. */
    static int entriesBelow (const juce::File& folder)
    {
        return folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*");
    }
};
} // namespace

TEST_F (AtomicFileMoves, AFileCopyThatFailsLeavesTheOldTargetWholeAndNoTemporary)
{
    const auto source = write ("source.dat", bytes (200 * 1024, 1));
    const auto target = write ("copy/target.dat", bytes (100, 2));
    {
        const SmallFileLimit limit;
        const auto copied = copyFileAtomically (source, target);
        ASSERT_TRUE (copied.failed());
        EXPECT_TRUE (copied.getErrorMessage().contains ("too large")) << copied.getErrorMessage();
    }
    EXPECT_EQ (contents (target), bytes (100, 2));
    EXPECT_EQ (entriesBelow (at ("copy")), 1) << "no temporary left beside it";
    EXPECT_EQ (contents (source), bytes (200 * 1024, 1));

    ASSERT_TRUE (copyFileAtomically (source, target).wasOk());
    EXPECT_EQ (contents (target), bytes (200 * 1024, 1));
}

// Moves never replace what is at the target: the file or folder there and
// the source both stay as they were.
TEST_F (AtomicFileMoves, AMoveOntoANameThatIsTakenIsRefusedAndChangesNothing)
{
    const auto file = write ("a/file.dat", bytes (50, 3));
    const auto taken = write ("b/file.dat", bytes (60, 4));
    const auto moved = moveFileAtomically (file, taken);
    EXPECT_TRUE (moved.failed());
    EXPECT_TRUE (moved.getErrorMessage().contains (taken.getFullPathName())) << moved.getErrorMessage();
    EXPECT_EQ (contents (file), bytes (50, 3));
    EXPECT_EQ (contents (taken), bytes (60, 4));

    const auto folder = at ("a");
    const auto takenFolder = at ("b");
    for (const auto& result : { moveFolderAtomically (folder, takenFolder), copyFolderAtomically (folder, takenFolder) })
        EXPECT_TRUE (result.failed());
    EXPECT_EQ (contents (file), bytes (50, 3));
    EXPECT_EQ (contents (taken), bytes (60, 4));
    EXPECT_EQ (entriesBelow (takenFolder), 1) << "nothing merged into the folder that is there";

    ASSERT_TRUE (moveFileAtomically (file, at ("c/file.dat")).failed()) << "no folder c to move into";
    ASSERT_TRUE (at ("c").createDirectory());
    ASSERT_TRUE (moveFileAtomically (file, at ("c/file.dat")).wasOk());
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (contents (at ("c/file.dat")), bytes (50, 3));
    ASSERT_TRUE (moveFolderAtomically (at ("c"), at ("d")).wasOk());
    EXPECT_FALSE (at ("c").exists());
    EXPECT_EQ (contents (at ("d/file.dat")), bytes (50, 3));
}

TEST_F (AtomicFileMoves, AFolderCopyTakesItsNameOnlyWholeAndAFailedOneLeavesNothingButTheSource)
{
    write ("project/project.dat", bytes (1000, 5));
    write ("project/Audio/Layer1/kick.wav", bytes (200 * 1024, 6));
    write ("project/.hidden", bytes (10, 7));
    const auto source = at ("project");
    const auto target = at ("User/project");
    ASSERT_TRUE (at ("User").createDirectory());
    {
        const SmallFileLimit limit;
        const auto copied = copyFolderAtomically (source, target);
        ASSERT_TRUE (copied.failed());
        EXPECT_TRUE (copied.getErrorMessage().contains ("kick.wav")) << copied.getErrorMessage();
    }
    EXPECT_FALSE (target.exists());
    EXPECT_EQ (entriesBelow (at ("User")), 0) << "no part of the copy is left, under any name";
    EXPECT_EQ (contents (at ("project/Audio/Layer1/kick.wav")), bytes (200 * 1024, 6));

    EXPECT_TRUE (copyFolderAtomically (source, source.getChildFile ("Audio/inside")).failed())
        << "never into itself";
    EXPECT_FALSE (source.getChildFile ("Audio/inside").exists());

    ASSERT_TRUE (copyFolderAtomically (source, target).wasOk());
    EXPECT_EQ (contents (at ("User/project/Audio/Layer1/kick.wav")), bytes (200 * 1024, 6));
    EXPECT_EQ (contents (at ("User/project/project.dat")), bytes (1000, 5));
    EXPECT_TRUE (at ("User/project/.hidden").existsAsFile());
    EXPECT_EQ (entriesBelow (at ("User")), 1) << "the staging folder went with its rename";
    EXPECT_TRUE (source.isDirectory()) << "a copy leaves its source";
}

// A folder replaced by a copy of another ends as that copy, with nothing of
// the old one mixed in; a failed copy leaves the old one whole; and neither
// of two folders that hold one another replaces the other.
TEST_F (AtomicFileMoves, AReplacedFolderIsTheNewCopyAloneOrTheOldOneWhole)
{
    write ("set/a.wav", bytes (100, 8));
    write ("set/b.wav", bytes (100, 9));
    write ("project/Audio/Drum1/a.wav", bytes (100, 10));
    write ("project/Audio/Drum1/stale.wav", bytes (100, 11));
    const auto target = at ("project/Audio/Drum1");
    write ("big/a.wav", bytes (200 * 1024, 12));
    {
        const SmallFileLimit limit;
        EXPECT_TRUE (replaceFolderAtomically (at ("big"), target).failed());
    }
    EXPECT_EQ (contents (at ("project/Audio/Drum1/a.wav")), bytes (100, 10));
    EXPECT_TRUE (at ("project/Audio/Drum1/stale.wav").existsAsFile());
    EXPECT_EQ (entriesBelow (at ("project/Audio")), 1) << "no staging folder left";

    ASSERT_TRUE (replaceFolderAtomically (at ("set"), target).wasOk());
    EXPECT_EQ (contents (at ("project/Audio/Drum1/a.wav")), bytes (100, 8));
    EXPECT_EQ (contents (at ("project/Audio/Drum1/b.wav")), bytes (100, 9));
    EXPECT_FALSE (at ("project/Audio/Drum1/stale.wav").exists()) << "nothing of the old set stays";
    EXPECT_EQ (entriesBelow (at ("project/Audio")), 1) << "the old folder is gone";
    EXPECT_TRUE (at ("set/a.wav").existsAsFile());

    EXPECT_TRUE (replaceFolderAtomically (at ("project"), target).failed());
    EXPECT_TRUE (replaceFolderAtomically (target, at ("project")).failed());
    EXPECT_EQ (contents (at ("project/Audio/Drum1/a.wav")), bytes (100, 8));
}
