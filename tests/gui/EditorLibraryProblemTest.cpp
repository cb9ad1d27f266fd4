// The editor opened without a usable library, in process over the real
// processor, hub and library: the problem pop-up over the window, its
// "Locate" through the dialog seam (answered by script), the chosen library
// then scanned and listed, and "Cancel" until the next opening.

#include "gui/editor/QMXEditorComponent.h"
#include "gui/editor/QMXEditorPopUps.h"
#include "plugin/QMXAudioProcessor.h"

#include "gui/support/MessageLoop.h"
#include "library/KorvaneFindFolder.h"
#include "library/LibraryTestSupport.h"
#include "library/QMXPresetFilterManager.h"
#include "plugin/QMXProjectServices.h"
#include "plugin/QMXUIEventManager.h"
#include "support/TempSettings.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

using namespace KORVANE_TAVIK_LOWBREL;
using test_support::flushMessageLoop;

class EditorLibraryProblem : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // No folder named by the environment: the stored or default one is looked for.
        ::unsetenv ("QMX_LIBRARY_DIR");
        processor.reset (createQMXAudioProcessor (true));
        ASSERT_NE (processor, nullptr);
        // After the processor, whose shared objects install the framework's dialogs.
        dialogs = std::make_unique<KORVANE_TAVIK_LOWBREL::testing::ScriptedDialogs>();
    }

    void TearDown() override
    {
        editor.reset();
        dialogs.reset();
        processor.reset();
    }

    void openEditor()
    {
        editor.reset();
        editor.reset (dynamic_cast<QMXEditorComponent*> (processor->createEditor()));
        ASSERT_NE (editor, nullptr);
        ASSERT_TRUE (flushMessageLoop());
    }

    LibraryProblemPopUp& popUp() { return editor->getLibraryProblemPopUp(); }

    void press (juce::Button& button)
    {
        button.triggerClick();
        ASSERT_TRUE (flushMessageLoop());
    }

    juce::File defaultLibrary() const { return temp.settings().getChildFile ("Tavik Lowbrel Library"); }

    TempSettings temp;
    std::unique_ptr<QMXAudioProcessor> processor;
    std::unique_ptr<QMXEditorComponent> editor;
    std::unique_ptr<KORVANE_TAVIK_LOWBREL::testing::ScriptedDialogs> dialogs;
};

TEST_F (EditorLibraryProblem, WithoutALibraryTheWindowShowsTheReasonWithLocateAndCancelAndAsksNothing)
{
    openEditor();
    ASSERT_TRUE (popUp().isVisible());
    EXPECT_EQ (popUp().getProblem(), "Can not find Tavik Lowbrel Library folder:\n" + defaultLibrary().getFullPathName());
    EXPECT_EQ (popUp().getBounds(), editor->getLocalBounds()) << "over the whole window";
    EXPECT_TRUE (dialogs->alerts.empty() && dialogs->chooserTitles.isEmpty())
        << "no modal loop while the editor opens";

    const auto plate = popUp().getPlateBounds();
    EXPECT_EQ (plate.getCentre(), editor->getLocalBounds().getCentre());
    EXPECT_EQ (popUp().getLocateButton().getButtonText(), "Locate");
    EXPECT_EQ (popUp().getCancelButton().getButtonText(), "Cancel");
    for (auto* button : { &popUp().getLocateButton(), &popUp().getCancelButton() })
    {
        EXPECT_TRUE (button->isVisible());
        EXPECT_TRUE (plate.contains (button->getBounds())) << button->getButtonText();
    }
    EXPECT_LT (popUp().getLocateButton().getX(), popUp().getCancelButton().getX()) << "Locate, then Cancel";
    // The editor behind takes no click while the message is up.
    EXPECT_EQ (editor->getComponentAt (20, 60), &popUp());

    // The window as painted: the frame and the plate at their places, the
    // title and the reason's text on the plate.
    const auto shot = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    EXPECT_EQ (shot.getPixelAt (plate.getX(), plate.getCentreY()).getARGB(), LibraryProblemPopUp::kFrameArgb);
    EXPECT_EQ (shot.getPixelAt (plate.getX() + 6, plate.getBottom() - 6).getARGB(), LibraryProblemPopUp::kPlateArgb);
    int lit = 0;
    for (int y = plate.getY() + 16; y < plate.getY() + 100; ++y)
        for (int x = plate.getX() + 16; x < plate.getRight() - 16; ++x)
            lit += shot.getPixelAt (x, y).getBrightness() > 0.6f ? 1 : 0;
    EXPECT_GT (lit, 200) << "the title and the reason are written";
}

TEST_F (EditorLibraryProblem, LocateAsksForTheFolderUntilOneIsChosenThenTheLibraryIsScannedAndListed)
{
    openEditor();
    const auto chosen = temp.root().getChildFile ("found library");
    KORVANE_TAVIK_LOWBREL::testing::writeProjectFile (chosen, "found-id", "Found");
    dialogs->chooserAnswers = { juce::File(), chosen };

    press (popUp().getLocateButton());
    EXPECT_EQ (dialogs->chooserTitles, juce::StringArray ({ "Please select your Tavik Lowbrel Library Folder" }));
    EXPECT_TRUE (popUp().isVisible()) << "a dismissed chooser leaves the message up";
    EXPECT_EQ (KorvaneFindFolder::getInstance()->getLibraryFolder(), defaultLibrary());

    press (popUp().getLocateButton());
    EXPECT_EQ (dialogs->chooserTitles.size(), 2);
    EXPECT_FALSE (popUp().isVisible()) << "the message goes once the library is there";
    EXPECT_EQ (KorvaneFindFolder::getInstance()->getLibraryFolder(), chosen);
    auto* services = processor->getProjectServices();
    ASSERT_NE (services, nullptr);
    EXPECT_TRUE (services->getProjectIds().contains ("found-id")) << "the chosen library is scanned";
    // The library views list what their filter view finds.
    auto* projects = processor->getProjectFilterManager();
    ASSERT_TRUE (test_support::runMessageLoopUntil ([&] { return projects->getResultCount() > 0; }));
    EXPECT_TRUE (dialogs->alerts.empty()) << "nothing went wrong to tell about";

    // The next opening has nothing to say.
    openEditor();
    EXPECT_FALSE (popUp().isVisible());
}

TEST_F (EditorLibraryProblem, CancelPutsTheMessageAwayUntilTheEditorOpensAgain)
{
    openEditor();
    press (popUp().getCancelButton());
    EXPECT_FALSE (popUp().isVisible());
    EXPECT_TRUE (dialogs->alerts.empty() && dialogs->chooserTitles.isEmpty());
    EXPECT_NE (editor->getComponentAt (20, 60), &popUp()) << "the editor takes its clicks again";

    openEditor();
    EXPECT_TRUE (popUp().isVisible()) << "said again at each opening while the library is missing";
}

TEST_F (EditorLibraryProblem, ALibraryFolderThatIsThereIsNoProblem)
{
    ASSERT_TRUE (defaultLibrary().createDirectory());
    openEditor();
    EXPECT_FALSE (popUp().isVisible());
    EXPECT_EQ (popUp().getProblem(), juce::String());
}

TEST_F (EditorLibraryProblem, AFolderThatCannotBeListedIsNamedWithTheSystemsReason)
{
    ASSERT_TRUE (defaultLibrary().createDirectory());
    ASSERT_EQ (::chmod (defaultLibrary().getFullPathName().toRawUTF8(), 0), 0);
    struct Restore
    {
        juce::File folder;
        ~Restore() { ::chmod (folder.getFullPathName().toRawUTF8(), 0755); }
    } restore { defaultLibrary() };
    if (::geteuid() == 0)
        GTEST_SKIP() << "root lists any folder";
    openEditor();
    ASSERT_TRUE (popUp().isVisible());
    EXPECT_EQ (popUp().getProblem(), "Can not read Tavik Lowbrel Library folder:\n"
                                         + defaultLibrary().getFullPathName() + "\nPermission denied");
}

// While a job runs the chosen folder could not be scanned: Locate asks for
// no folder and an alert says why.
TEST_F (EditorLibraryProblem, LocateWhileAJobRunsAsksForNoFolderAndSaysWhy)
{
    processor->prepareToPlay (44100.0, 512);
    openEditor();
    const auto chosen = temp.root().getChildFile ("found library");
    KORVANE_TAVIK_LOWBREL::testing::writeProjectFile (chosen, "found-id", "Found");
    dialogs->chooserAnswers = { chosen };
    press (popUp().getLocateButton());
    ASSERT_FALSE (popUp().isVisible());

    auto* services = processor->getProjectServices();
    ASSERT_TRUE (services->loadProject ("found-id"));
    ASSERT_TRUE (services->isJobRunning());
    editor->locateLibrary();
    EXPECT_EQ (dialogs->chooserTitles.size(), 1) << "no second chooser";
    ASSERT_EQ (dialogs->alerts.size(), 1u);
    EXPECT_EQ (dialogs->alerts[0].title, "Error");
    EXPECT_TRUE (dialogs->alerts[0].message.contains ("while a project is loaded or saved")) << dialogs->alerts[0].message;

    // The load ends once the engine has taken it.
    juce::AudioBuffer<float> buffer (34, 512);
    juce::MidiBuffer midi;
    ASSERT_TRUE (test_support::runMessageLoopUntil ([&] {
        processor->processBlock (buffer, midi);
        return ! services->isJobRunning();
    }, 10000));
}

// The library found elsewhere while the message is up (another instance's
// Locate moves the one shared library): the message goes by itself.
TEST_F (EditorLibraryProblem, ALibraryFoundElsewhereTakesTheMessageAway)
{
    openEditor();
    ASSERT_TRUE (popUp().isVisible());
    const auto chosen = temp.root().getChildFile ("found library");
    KORVANE_TAVIK_LOWBREL::testing::writeProjectFile (chosen, "found-id", "Found");
    ASSERT_TRUE (processor->getHub()->moveLibrary (chosen));
    ASSERT_TRUE (test_support::runMessageLoopUntil ([&] { return ! popUp().isVisible(); }));
    EXPECT_TRUE (dialogs->chooserTitles.isEmpty());
}
