// The project save-as panel over the real editor, hub, working copy and a
// library in temporary folders: what it proposes, the names it refuses and
// why, the question before it replaces a user project, the style it
// writes, and a save that fails: the system's reason shown, the old file
// left as it was.

#include "gui/editor/QMXSaveAsPanel.h"
#include "plugin/QMXProjectServices.h"

#include "gui/support/ToolbarRig.h"
#include "support/SmallFileLimit.h"

using namespace KORVANE_TAVIK_LOWBREL;
using namespace test_support;

namespace
{
juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

/** A header attribute of a preset file on disk ("" when absent). */
juce::String storedAttribute (const juce::File& file, const juce::String& name)
{
    const auto header = KorvanePreset::readHeaderOf (file);
    if (header == nullptr)
        return "<no header>";
    for (auto* child : header->getChildWithTagNameIterator ("PresetAttributes"))
        if (child->hasAttribute (name))
            return child->getStringAttribute (name);
    return {};
}

int countNamed (QMXPresetManager& library, const juce::String& name)
{
    int n = 0;
    for (const auto& id : library.getPresetIds())
        if (auto* p = library.findPreset (id); p != nullptr && p->getName() == name)
            ++n;
    return n;
}

class SaveAsPanelTest : public ToolbarRig
{
protected:
    void fillLibrary (const juce::File& library) override
    {
        using KORVANE_TAVIK_LOWBREL::testing::writeProjectFile;
        writeProjectFile (library, "taken", "Taken", { { "Style", "Pop" } });
        writeProjectFile (library, "zulu", "Zulu", { { "Style", "Jazz" } }, {}, QMXPreset::kEditionTag, "Factory");
    }

    /** "Save as" from the toolbar's Save menu. */
    QMXSaveAsPanel& openPanel()
    {
        dialogs->menuAnswers = { 2 };
        click (toolbar().getSaveButton());
        auto* panel = toolbar().getSaveAsPanel();
        EXPECT_NE (panel, nullptr);
        return *panel;
    }

    /** The name typed into the field, then OK. */
    void saveAs (QMXSaveAsPanel& panel, const juce::String& name)
    {
        panel.getNameField().setText (name, true);
        click (panel.getOkButton());
    }

    /** Until the saver has written the file and gone. */
    bool saved (const juce::File& file)
    {
        return runWithAudioUntil ([&] { return file.existsAsFile(); }, 10000) && waitForHub() && flushMessageLoop();
    }

    std::vector<juce::File> userFiles() const
    {
        auto found = libraryFolder().getChildFile ("User").findChildFiles (juce::File::findFiles, true, "*.dat");
        std::sort (found.begin(), found.end());
        return std::vector<juce::File> (found.begin(), found.end());
    }
};
} // namespace

// The title names the current project, the field proposes a free form of
// its name, the style button shows its style when the library offers it
// and "Style" otherwise; the pieces stand where the panel lays them out.
TEST_F (SaveAsPanelTest, ProposesAFreeNameAndTheProjectsStyle)
{
    auto* current = projects()->getCurrentPreset();
    ASSERT_NE (current, nullptr);
    current->setAttribute ("Style", "Jazz", false);
    auto& panel = openPanel();
    EXPECT_EQ (panel.getTitle().getText(), "Project: " + current->getName());
    EXPECT_EQ (panel.getNameField().getText(), projects()->makeUniqueName (current->getName()));
    EXPECT_NE (panel.getNameField().getText(), current->getName());
    EXPECT_EQ (panel.getStyleButton().getButtonText(), "Jazz");
    EXPECT_EQ (panel.getTitle().getBounds(), juce::Rectangle<int> (0, 5, 180, 20));
    EXPECT_EQ (panel.getNameField().getBounds(), juce::Rectangle<int> (50, 30, 100, 20));
    EXPECT_EQ (panel.getStyleButton().getBounds(), juce::Rectangle<int> (50, 55, 100, 20));
    EXPECT_EQ (panel.getOkButton().getBounds(), juce::Rectangle<int> (50, 80, 50, 30));
    EXPECT_EQ (panel.getCancelButton().getBounds(), juce::Rectangle<int> (100, 80, 50, 30));

    current->setAttribute ("Style", "Polka", false);
    EXPECT_EQ (openPanel().getStyleButton().getButtonText(), "Style");

    // The style menu lists the library's styles; dismissing it keeps the text.
    auto& again = *toolbar().getSaveAsPanel();
    dialogs->menuAnswers = { 0 };
    click (again.getStyleButton());
    juce::StringArray styles;
    projects()->getAttributeValueList ("Style", styles);
    ASSERT_EQ ((int) dialogs->items.size(), styles.size());
    for (int i = 0; i < styles.size(); ++i)
        EXPECT_EQ (dialogs->items[(size_t) i].text, styles[i]);
    EXPECT_EQ (again.getStyleButton().getButtonText(), "Style");

    click (again.getCancelButton());
    EXPECT_FALSE (again.isVisible());
}

// OK saves the working project into the user library under the name
// trimmed and without the characters a file name cannot hold, with the
// chosen style as its style and background; the panel hides and the saved
// project becomes the current one.
TEST_F (SaveAsPanelTest, SavesTheTrimmedLegalNameIntoTheUserLibraryWithTheChosenStyle)
{
    auto& panel = openPanel();
    juce::StringArray styles;
    projects()->getAttributeValueList ("Style", styles);
    ASSERT_TRUE (styles.contains ("House"));
    dialogs->menuAnswers = { styles.indexOf ("House") + 1 };
    click (panel.getStyleButton());
    EXPECT_EQ (panel.getStyleButton().getButtonText(), "House");

    saveAs (panel, "  My:Kit?<1>  ");
    EXPECT_FALSE (panel.isVisible());
    const auto file = userProjectFile ("MyKit1");
    ASSERT_TRUE (saved (file));
    EXPECT_TRUE (dialogs->alerts.empty()) << dialogs->alerts.front().message;
    EXPECT_EQ (storedAttribute (file, "Style"), "House");
    EXPECT_EQ (storedAttribute (file, "Background"), "House");
    EXPECT_EQ (storedAttribute (file, "Fact_User"), "User");
    auto* saved = library().findPreset (panel.getSavedProjectId());
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getName(), "MyKit1");
    EXPECT_EQ (saved->getFile(), file);
    EXPECT_EQ (countNamed (library(), "MyKit1"), 1);
    EXPECT_TRUE (runWithAudioUntil ([this] { return projects()->getCurrentPreset()->getName() == "MyKit1"; }))
        << "the saved project is the current one";
}

// A name that cannot be saved leaves the panel open with the reason in its
// title and writes nothing: empty once trimmed or cleaned, only points,
// more than 128 characters, or more bytes than a file name takes.
TEST_F (SaveAsPanelTest, RefusesNamesThatCannotBeSavedAndSaysWhy)
{
    const auto filesBefore = userFiles();
    const int presetsBefore = library().getNumPresets();
    struct Case
    {
        juce::String typed;
        const char* reason;
    };
    const Case cases[] = {
        { "", QMXSaveAsPanel::kInvalidNameText },
        { "   \t ", QMXSaveAsPanel::kInvalidNameText },
        { " ?*:<> ", QMXSaveAsPanel::kInvalidNameText },
        { "..", QMXSaveAsPanel::kInvalidNameText },
        { juce::String::repeatedString ("a", 129), QMXSaveAsPanel::kNameTooLongText },
        { juce::String::repeatedString (juce::String::fromUTF8 ("\xe2\x82\xac"), 100), QMXSaveAsPanel::kNameTooLongText },
    };
    auto& panel = openPanel();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.typed.substring (0, 12));
        saveAs (panel, c.typed);
        EXPECT_TRUE (panel.isVisible());
        EXPECT_EQ (panel.getTitle().getText(), juce::String (c.reason));
        EXPECT_TRUE (panel.getSavedProjectId().isEmpty());
    }
    ASSERT_TRUE (waitForHub());
    EXPECT_EQ (userFiles(), filesBefore);
    EXPECT_EQ (library().getNumPresets(), presetsBefore);

    // The reason goes once the name changes; 128 characters are taken.
    panel.getNameField().setText ("b", true);
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_TRUE (panel.getTitle().getText().startsWith ("Project: "));
    const auto longest = juce::String::repeatedString ("b", 128);
    saveAs (panel, longest);
    EXPECT_FALSE (panel.isVisible());
    EXPECT_TRUE (saved (userProjectFile (longest)));

}

// A name another user project has (also once it is cleaned) asks before
// replacing it: Cancel keeps the panel and the file; OK writes the working
// project over that file, and the library still lists one project of the
// name, under its id.
TEST_F (SaveAsPanelTest, ANameOfAnotherUserProjectAsksBeforeReplacingIt)
{
    const auto taken = userProjectFile ("Taken");
    ASSERT_TRUE (taken.existsAsFile());
    const auto old = bytesOf (taken);
    auto& panel = openPanel();

    for (const char* typed : { "Taken", " Ta:ken " })
    {
        SCOPED_TRACE (typed);
        dialogs->alerts.clear();
        dialogs->alertAnswers = { 0 };
        saveAs (panel, typed);
        ASSERT_EQ (dialogs->alerts.size(), 1u);
        EXPECT_EQ (dialogs->alerts.front().message, "Are you sure you want to replace the project \"Taken\"?");
        EXPECT_EQ (dialogs->alerts.front().buttons, juce::StringArray ({ "Ok", "Cancel" }));
        EXPECT_TRUE (panel.isVisible());
        ASSERT_TRUE (waitForHub());
        EXPECT_EQ (bytesOf (taken), old);
    }

    dialogs->alerts.clear();
    dialogs->alertAnswers = { 1 };
    saveAs (panel, "Taken");
    EXPECT_FALSE (panel.isVisible());
    ASSERT_TRUE (runWithAudioUntil ([&] { return bytesOf (taken) != old; }, 10000));
    ASSERT_TRUE (waitForHub() && flushMessageLoop());
    EXPECT_EQ (dialogs->alerts.size(), 1u) << "only the question";
    EXPECT_EQ (countNamed (library(), "Taken"), 1);
    auto* replaced = library().findPreset (panel.getSavedProjectId());
    ASSERT_NE (replaced, nullptr);
    EXPECT_EQ (replaced->getId(), "taken");
    EXPECT_EQ (replaced->getFile(), taken);
    EXPECT_EQ (storedAttribute (taken, "Fact_User"), "User");
    // What was written is a whole project the library reads back.
    KorvanePreset::Container container;
    EXPECT_TRUE (KorvanePreset::readContainer (taken, container, true).wasOk());
    EXPECT_TRUE (container.hasPayload);
}

// With the style button still reading "Style" nothing is chosen: the saved
// project keeps its own style, and "Style" is written nowhere.
TEST_F (SaveAsPanelTest, WithoutAChosenStyleTheProjectKeepsItsOwn)
{
    projects()->getCurrentPreset()->setAttribute ("Style", "Polka", false);
    auto& panel = openPanel();
    ASSERT_EQ (panel.getStyleButton().getButtonText(), "Style");
    saveAs (panel, "Plain");
    const auto file = userProjectFile ("Plain");
    ASSERT_TRUE (saved (file));
    EXPECT_EQ (storedAttribute (file, "Style"), "Polka");
    EXPECT_NE (storedAttribute (file, "Background"), "Style");
}

// A save the file system refuses (here: no file may grow past 2 KiB) is
// reported with the system's reason, and the project it would have
// replaced keeps its file byte for byte.
TEST_F (SaveAsPanelTest, ASaveThatFailsSaysWhyAndLeavesTheOldFile)
{
    const auto taken = userProjectFile ("Taken");
    const auto old = bytesOf (taken);
    auto& panel = openPanel();
    dialogs->alertAnswers = { 1 };
    {
        SmallFileLimit limit (2048);
        saveAs (panel, "Taken");
        ASSERT_TRUE (waitForHub());
    }
    ASSERT_TRUE (runMessageLoopUntil ([this] { return dialogs->alerts.size() >= 2; }, 5000));
    const auto& report = dialogs->alerts.back();
    EXPECT_EQ (report.title, "Error");
    EXPECT_TRUE (report.message.contains ("\"Taken\" could not be saved; the file it had is unchanged")) << report.message;
    EXPECT_TRUE (report.message.contains ("File too large")) << "the system's reason: " << report.message;
    EXPECT_EQ (bytesOf (taken), old);
    for (const auto& f : taken.getParentDirectory().findChildFiles (juce::File::findFiles, false, "*"))
        EXPECT_EQ (f, taken) << "no temporary left";
}

// A save asked while a job runs (here: a project load through the views'
// interface) would be dropped: the panel stays up and says to wait, and the
// same OK once the job has ended saves.
TEST_F (SaveAsPanelTest, ASaveAskedWhileAJobRunsWaitsWithThePanelUpAndSavesOnceItEnds)
{
    auto& panel = openPanel();
    auto* services = editor->getProjectServices();
    ASSERT_NE (services, nullptr);
    ASSERT_TRUE (services->loadProject ("zulu"));
    ASSERT_TRUE (services->isJobRunning());
    saveAs (panel, "During");
    EXPECT_TRUE (panel.isVisible());
    EXPECT_EQ (panel.getTitle().getText(), QMXSaveAsPanel::kBusyText);
    EXPECT_FALSE (userProjectFile ("During").exists());

    ASSERT_TRUE (runWithAudioUntil ([&] { return ! services->isJobRunning(); }, 10000));
    ASSERT_TRUE (panel.isVisible());
    saveAs (panel, "During");
    EXPECT_TRUE (saved (userProjectFile ("During")));
}
