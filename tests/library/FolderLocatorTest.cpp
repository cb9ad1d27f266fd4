/*
 * Checks where the library folder comes from (the default below the settings folder, a stored
 * path, or the environment) and how a missing one is reported: as a text from getLibraryProblem,
 * not as a dialog. The locator is a singleton, so a test simulates a new process by deleting it
 * and asking again, which leaves only what was written to disk. The scripted dialogs record alerts
 * and chooser titles, so empty lists show that nobody was asked. The last tests cover the folders
 * the locator creates and the life of its temporary folder.
 */
#include "library/LibraryTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace KORVANE_TAVIK_LOWBREL::testing;

namespace
{
// The folders are declared before the dialogs, so they are built first and destroyed last.
struct FolderLocator : ::testing::Test
{
    LibraryFolders folders { false };
    ScriptedDialogs dialogs;

    juce::File defaultLibrary() const { return folders.settings.getChildFile ("Tavik Lowbrel Library"); }
    // Fetched anew at each use, because a reference kept across restart() would point to a deleted
    // object.
    static KorvaneFindFolder& locator() { return *KorvaneFindFolder::getInstance(); }
    // Compared for equality, so the wording, the line break and the full path must all match what
    // the locator builds.
    static juce::String expectedMessage (const juce::File& folder)
    {
        return "Can not find Tavik Lowbrel Library folder:\n" + folder.getFullPathName();
    }
    /** A new process's locator. */
    static void restart() { KorvaneFindFolder::deleteInstance(); }
};
} // namespace

TEST_F (FolderLocator, AnExistingDefaultLibraryIsTakenWithoutAskingAndAStoredPathOutlivesTheProcess)
{
    ASSERT_TRUE (defaultLibrary().createDirectory());
    EXPECT_EQ (locator().getLibraryFolder(), defaultLibrary());
    EXPECT_TRUE (dialogs.alerts.empty());

    const auto other = folders.root.getChildFile ("elsewhere");
    ASSERT_TRUE (other.createDirectory());
    locator().setLibraryPath (other.getFullPathName());
    EXPECT_EQ (locator().getLibraryFolder(), other);

    // The path set above is gone from memory now, so finding it again proves it was read from the
    // settings.
    restart();
    EXPECT_EQ (locator().getLibraryFolder(), other);
    const auto stored = juce::parseXML (folders.settings.getChildFile ("library_path.prefs"));
    ASSERT_NE (stored, nullptr);
    EXPECT_TRUE (stored->toString().contains ("LIB_PATH"));
    EXPECT_TRUE (dialogs.alerts.empty());
}

TEST_F (FolderLocator, AMissingLibraryIsEmptyAsksNobodyAndGivesTheEditorItsMessage)
{
    // The missing path is still returned as the library folder; only getLibraryProblem tells that
    // it is not there.
    EXPECT_EQ (locator().getLibraryFolder(), defaultLibrary());
    EXPECT_TRUE (dialogs.alerts.empty()) << "no dialog while the folder is resolved (a host's scan)";
    EXPECT_TRUE (dialogs.chooserTitles.isEmpty());
    EXPECT_EQ (locator().getLibraryProblem(), expectedMessage (defaultLibrary()));

    // The same locator is kept, so the message has to follow the folder's present state and not a
    // result remembered from the call before.
    ASSERT_TRUE (defaultLibrary().createDirectory());
    EXPECT_EQ (locator().getLibraryProblem(), juce::String()) << "the message goes once the folder is there";
}

TEST_F (FolderLocator, LocateWithADismissedChooserStoresNothing)
{
    // An empty File plays the part of a chooser closed without a choice.
    dialogs.chooserAnswers = { juce::File() };
    juce::File chosen;
    EXPECT_FALSE (KorvaneFindFolder::chooseLibraryFolder (chosen));
    EXPECT_EQ (dialogs.chooserTitles, juce::StringArray ("Please select your Tavik Lowbrel Library Folder"));
    EXPECT_TRUE (dialogs.alerts.empty());
    // A file that does not exist loads as an empty string, so this holds whether the settings file
    // is absent or merely lacks the key.
    EXPECT_FALSE (folders.settings.getChildFile ("library_path.prefs").loadFileAsString().contains ("LIB_PATH"));
    EXPECT_EQ (locator().getLibraryProblem(), expectedMessage (defaultLibrary()));
}

TEST_F (FolderLocator, LocateAndAPickedFolderIsStoredAndReturned)
{
    const auto picked = folders.root.getChildFile ("picked");
    ASSERT_TRUE (picked.createDirectory());
    // Resolves the default first, so the later check shows that a newly set path replaces a folder
    // already resolved.
    EXPECT_EQ (locator().getLibraryFolder(), defaultLibrary());
    dialogs.chooserAnswers = { picked };
    juce::File chosen;
    ASSERT_TRUE (KorvaneFindFolder::chooseLibraryFolder (chosen));
    EXPECT_EQ (chosen, picked);
    // The choice comes back through the out parameter, and the test hands it to setLibraryPath
    // itself before looking for it in the settings file.
    locator().setLibraryPath (chosen.getFullPathName());
    EXPECT_EQ (locator().getLibraryFolder(), picked);
    EXPECT_EQ (locator().getLibraryProblem(), juce::String());
    EXPECT_TRUE (folders.settings.getChildFile ("library_path.prefs").loadFileAsString()
                     .contains (picked.getFullPathName()));

    restart();
    EXPECT_EQ (locator().getLibraryFolder(), picked);
    EXPECT_TRUE (dialogs.alerts.empty());
}

TEST_F (FolderLocator, AStoredPathThatIsAFileOrMissingIsNamedInTheMessage)
{
    const auto file = folders.root.getChildFile ("plain-file");
    ASSERT_TRUE (file.replaceWithText ("x"));
    const auto missing = folders.root.getChildFile ("gone");
    // One path exists but is no directory, the other does not exist at all. Both must give the
    // same message, and neither may fall back to the default folder.
    for (const auto& stored : { file, missing })
    {
        locator().setLibraryPath (stored.getFullPathName());
        EXPECT_EQ (locator().getLibraryFolder(), stored);
        EXPECT_EQ (locator().getLibraryProblem(), expectedMessage (stored)) << stored.getFullPathName();
    }
    EXPECT_TRUE (dialogs.alerts.empty());
}

TEST_F (FolderLocator, TheEnvironmentsLibraryIsNeverAskedFor)
{
    // Never created, so the empty problem text below comes from the path's origin: a missing
    // default or stored folder does give a message.
    const auto missing = folders.root.getChildFile ("not-there");
    ::setenv ("QMX_LIBRARY_DIR", missing.getFullPathName().toRawUTF8(), 1);
    EXPECT_EQ (locator().getLibraryFolder(), missing);
    EXPECT_TRUE (dialogs.alerts.empty());
    EXPECT_EQ (locator().getLibraryProblem(), juce::String()) << "no Locate can change the operator's folder";
}

TEST_F (FolderLocator, WithoutAnsweredDialogsTheAlertCancels)
{
    // Takes the scripted answers away: resolving the folder must still work, and an OK/Cancel
    // question must come back false, as if cancelled.
    QMXDialogs::install (nullptr);
    EXPECT_EQ (locator().getLibraryFolder(), defaultLibrary());
    EXPECT_FALSE (showOkCancelBox (0, "t", "m", "OK", "Cancel"));
}

TEST_F (FolderLocator, SettingsAndFxFoldersAreMadeAndTheResourcesFolderIsNot)
{
    auto& l = locator();
    EXPECT_TRUE (folders.settings.isDirectory());
    // The Fx folder must exist once its presets file has been asked for, whereas asking for the
    // resources folder below must not create it.
    EXPECT_TRUE (l.getFxPresetsFile().getParentDirectory().isDirectory());
    EXPECT_EQ (l.getFxPresetsFile(), folders.settings.getChildFile ("Fx").getChildFile ("presets.fx"));
    EXPECT_FALSE (l.getResourcesFolder().exists());
    EXPECT_EQ (l.getLastPresetFile(), folders.settings.getChildFile ("last_preset.prefs"));
    EXPECT_EQ (l.getPresetEditPrefsFile(), folders.settings.getChildFile ("preset_edit.prefs"));
    EXPECT_EQ (KorvaneFindFolder::getLibraryPathRegistryKey(),
               "HKEY_CURRENT_USER\\SOFTWARE\\Korvane\\Tavik Lowbrel\\LIB_PATH");
}

TEST_F (FolderLocator, TheTemporaryFolderIsPrivateFreshAndRemovedWithoutFollowingLinks)
{
    const auto first = locator().getTempFolder();
    ASSERT_TRUE (first.isDirectory());
    EXPECT_TRUE (first.isAChildOf (folders.temp));
    struct stat info {};
    ASSERT_EQ (::stat (first.getFullPathName().toRawUTF8(), &info), 0);
    // The mask drops the file type bits and keeps the permissions: 0700 gives the owner full
    // access and group and others none.
    EXPECT_EQ (info.st_mode & 0777, 0700u);
    EXPECT_EQ (first.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    const auto outside = folders.root.getChildFile ("outside");
    // Creating the file also creates its parent, so the outside folder comes into being here.
    ASSERT_TRUE (outside.getChildFile ("keep.txt").create().wasOk());
    ASSERT_TRUE (first.getChildFile ("left.txt").replaceWithText ("x"));
    // The link sits inside the temporary folder and points to the outside one. A recursive delete
    // that followed it would take keep.txt along, which the check after the restart would catch.
    ASSERT_TRUE (outside.createSymbolicLink (first.getChildFile ("link"), true));

    restart();
    EXPECT_FALSE (first.exists()) << "removed with the locator";
    EXPECT_TRUE (outside.getChildFile ("keep.txt").existsAsFile()) << "a link inside is not followed";

    // The new locator must choose another path, even though the first folder has been removed and
    // its name is free again.
    const auto second = locator().getTempFolder();
    EXPECT_NE (second, first);
    EXPECT_EQ (second.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}
