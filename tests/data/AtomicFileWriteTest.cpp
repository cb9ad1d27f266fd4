/*
 * Checks that a file is replaced whole or not at all, by writing project.dat in a temporary folder
 * and reading back the folder and the error text. Some tests make the single call
 * writeFileAtomically; others hold an AtomicFileWrite, fill its stream and call commit, which puts
 * the new bytes under the target's name. Failures come from a refusing callback, a missing commit,
 * bad target paths and lowered process limits. Those limits have to be lifted again before the
 * checks open files of their own.
 */
#include "data/files/AtomicFileWrite.h"
#include "PresetTestSupport.h"
#include "support/SmallFileLimit.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
struct AtomicFileWriteTest : ::testing::Test
{
    preset_test::TempFolder temp;

    juce::File target() const { return temp.root.getChildFile ("project.dat"); }
    // Subfolders are neither counted nor searched, but dot files are, since findFiles is given
    // without ignoreHiddenFiles. A temporary left beside the target therefore raises the count
    // above 1.
    juce::Array<juce::File> filesInFolder() const
    {
        return temp.root.findChildFiles (juce::File::findFiles, false, "*");
    }
};

} // namespace

TEST_F (AtomicFileWriteTest, TheNewBytesReplaceTheFileAndNothingIsLeftBesideIt)
{
    ASSERT_TRUE (target().replaceWithText ("old contents"));
    const auto written = writeFileAtomically (target(), juce::String ("new contents"));
    ASSERT_TRUE (written.wasOk()) << written.getErrorMessage();
    EXPECT_EQ (target().loadFileAsString(), "new contents");
    EXPECT_EQ (filesInFolder().size(), 1);
}

TEST_F (AtomicFileWriteTest, WhileTheBodyIsWrittenTheOldFileIsWholeAndTheTemporaryIsHiddenAndNoPreset)
{
    ASSERT_TRUE (target().replaceWithText ("old contents"));
    AtomicFileWrite write (target());
    ASSERT_TRUE (write.getStatus().wasOk());
    ASSERT_TRUE (write.stream().writeText ("new", false, false, nullptr));
    // Pushes the text out of the stream, so the target is checked after the new bytes have left
    // the buffer and not just before.
    write.stream().flush();

    EXPECT_EQ (target().loadFileAsString(), "old contents");
    // Kept as a copy, because the path is needed again after commit to show that the temporary is
    // gone.
    const auto temporary = write.getTemporary();
    // A rename cannot cross file systems, so the temporary has to live in the target's own folder.
    EXPECT_EQ (temporary.getParentDirectory(), temp.root);
    EXPECT_TRUE (temporary.getFileName().startsWithChar ('.')) << temporary.getFileName();
    EXPECT_NE (temporary.getFileExtension(), ".dat") << "a library scan never takes it";
    EXPECT_TRUE (AtomicFileWrite::isTemporaryName (temporary.getFileName()));
    EXPECT_FALSE (AtomicFileWrite::isTemporaryName (target().getFileName()));

    ASSERT_TRUE (write.commit().wasOk());
    EXPECT_EQ (target().loadFileAsString(), "new");
    EXPECT_FALSE (temporary.exists());
}

TEST_F (AtomicFileWriteTest, AFailedOrAbandonedWriteKeepsTheOldFileAndRemovesItsTemporary)
{
    ASSERT_TRUE (target().replaceWithText ("old contents"));
    // The write itself succeeds here; returning false from the callback is what refuses the
    // commit.
    const auto refused = writeFileAtomically (target(), [] (juce::OutputStream& out) {
        out.writeText ("half", false, false, nullptr);
        return false;
    });
    EXPECT_TRUE (refused.failed());
    {
        // The inner scope makes the destructor run without a commit before the folder is counted.
        AtomicFileWrite abandoned (target());
        abandoned.stream().writeText ("never committed", false, false, nullptr);
    }
    EXPECT_EQ (target().loadFileAsString(), "old contents");
    EXPECT_EQ (filesInFolder().size(), 1);
}

TEST_F (AtomicFileWriteTest, EveryFailureSaysTheSystemsReason)
{
    // A write the file-size limit stops, a folder that is not there, a
    // folder that may not be written, and a target that is a folder.
    ASSERT_TRUE (target().replaceWithText ("old contents"));
    const auto readOnly = temp.root.getChildFile ("read-only");
    ASSERT_TRUE (readOnly.createDirectory());
    // Mode 0500 lets the owner list and enter the folder but not create a file in it.
    ASSERT_EQ (::chmod (readOnly.getFullPathName().toRawUTF8(), 0500), 0);
    const auto folderTarget = temp.root.getChildFile ("a-folder");
    ASSERT_TRUE (folderTarget.getChildFile ("inside").create().wasOk());

    juce::MemoryBlock large (1 << 20);
    juce::Random (7).fillBitsRandomly (large.getData(), large.getSize());
    // Declared outside the block so that the result outlives the limit; the remaining cases then
    // run with the normal limit back.
    juce::Result tooLarge = juce::Result::ok();
    {
        SmallFileLimit limit;
        tooLarge = writeFileAtomically (target(), large.getData(), large.getSize());
    }
    struct Case
    {
        const char* what;
        juce::Result result;
        const char* reason;
    };
    // Root is not held by permission bits, so that write would succeed; a null reason makes the
    // loop skip the case.
    const bool root = ::geteuid() == 0;
    const Case cases[] = {
        { "past the size limit", tooLarge, "File too large" },
        { "missing folder", writeFileAtomically (temp.root.getChildFile ("none/x.dat"), juce::String ("x")),
          "No such file or directory" },
        { "read-only folder", writeFileAtomically (readOnly.getChildFile ("x.dat"), juce::String ("x")),
          root ? nullptr : "Permission denied" },
        { "target is a folder", writeFileAtomically (folderTarget, juce::String ("x")), "Is a directory" },
    };
    for (const auto& c : cases)
    {
        if (c.reason == nullptr)
            continue;
        EXPECT_TRUE (c.result.failed()) << c.what;
        EXPECT_TRUE (c.result.getErrorMessage().contains (c.reason)) << c.what << ": " << c.result.getErrorMessage();
    }
    EXPECT_TRUE (tooLarge.getErrorMessage().contains (target().getFullPathName())) << "the message names the file";
    EXPECT_EQ (target().loadFileAsString(), "old contents");
    // The folders read-only and a-folder are not counted, so 1 means project.dat alone.
    EXPECT_EQ (filesInFolder().size(), 1) << "no temporary is left";
    ::chmod (readOnly.getFullPathName().toRawUTF8(), 0700);
}

TEST_F (AtomicFileWriteTest, ATargetNameNearTheFileSystemsBoundStillGetsATemporary)
{
    // 83 three-byte characters and ".dat": 253 bytes of 255.
    juce::String name;
    for (int i = 0; i < 83; ++i)
        name += juce::String::charToString (static_cast<juce::juce_wchar> (0x6F22));
    const auto file = temp.root.getChildFile (name + ".dat");
    // Guards the sum 83 * 3 + 4 = 253. Two bytes remain, so a temporary named by adding more than
    // that to the target's name could not be created.
    ASSERT_EQ (file.getFileName().getNumBytesAsUTF8(), 253u);
    const auto written = writeFileAtomically (file, juce::String ("x"));
    ASSERT_TRUE (written.wasOk()) << written.getErrorMessage();
    EXPECT_EQ (file.loadFileAsString(), "x");
}

TEST_F (AtomicFileWriteTest, ALentStreamSeeksBackIntoTheTemporaryAsAnAudioWriterDoes)
{
    AtomicFileWrite write (target());
    {
        // The lent stream is destroyed at the end of this scope, before commit is called.
        auto lent = write.lendStream();
        ASSERT_TRUE (lent->writeText ("xxxx-body", false, false, nullptr));
        // Going back to 0 overwrites the four x characters in place: the body after them stays,
        // and the position ends at 4, not 9.
        ASSERT_TRUE (lent->setPosition (0));
        ASSERT_TRUE (lent->writeText ("head", false, false, nullptr));
        EXPECT_EQ (lent->getPosition(), 4);
    }
    ASSERT_TRUE (write.commit().wasOk());
    EXPECT_EQ (target().loadFileAsString(), "head-body");
}

TEST_F (AtomicFileWriteTest, AFolderThatCannotBeSyncedLeavesTheNewFileInPlaceAndSaysSo)
{
    ASSERT_TRUE (target().replaceWithText ("old contents"));
    // Opened before the limit drops, since its own temporary needs a descriptor.
    AtomicFileWrite write (target());
    ASSERT_TRUE (write.stream().writeText ("new contents", false, false, nullptr));
    // No file may be opened now: the temporary is closed and renamed, but the
    // folder cannot be opened to be synced.
    rlimit old {};
    ASSERT_EQ (getrlimit (RLIMIT_NOFILE, &old), 0);
    rlimit none = old;
    // Lowers the soft limit alone: descriptors already open keep working, and the untouched hard
    // limit allows the old value to be set again.
    none.rlim_cur = 0;
    ASSERT_EQ (setrlimit (RLIMIT_NOFILE, &none), 0);
    const auto committed = write.commit();
    // Restored before any check, because reading the target back has to open it.
    setrlimit (RLIMIT_NOFILE, &old);

    EXPECT_TRUE (committed.failed());
    // A failed result does not tell whether the target changed; replacedTarget separates a failure
    // after the rename from one before it.
    EXPECT_TRUE (AtomicFileWrite::replacedTarget (committed)) << committed.getErrorMessage();
    EXPECT_TRUE (committed.getErrorMessage().contains ("Too many open files")) << committed.getErrorMessage();
    EXPECT_EQ (target().loadFileAsString(), "new contents");
    EXPECT_EQ (filesInFolder().size(), 1);
    // A write that failed before the rename replaced nothing.
    juce::MemoryBlock large (1 << 20);
    juce::Result tooLarge = juce::Result::ok();
    {
        SmallFileLimit limit;
        tooLarge = writeFileAtomically (target(), large.getData(), large.getSize());
    }
    EXPECT_TRUE (tooLarge.failed());
    EXPECT_FALSE (AtomicFileWrite::replacedTarget (tooLarge));
    EXPECT_FALSE (AtomicFileWrite::replacedTarget (juce::Result::ok()));
}
