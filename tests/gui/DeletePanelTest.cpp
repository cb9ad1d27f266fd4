// The confirmation of a user project's deletion, over a real library and
// the project services: its layout and texts, when the samples choice and its
// warning show, what "OK" deletes (the project's file, or its whole folder),
// that the samples choice is off at every use, that "Cancel" keeps
// everything, and that a delete that fails is told.

#include "gui/browser/QMXDeletePanel.h"

#include "gui/support/BrowserRig.h"
#include "library/QMXPresetFilterManager.h"
#include "plugin/QMXProjectServices.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace test_support;
using KORVANE_TAVIK_LOWBREL::testing::TrackAttribute;
using KORVANE_TAVIK_LOWBREL::testing::writeProjectFile;

namespace
{

/** A project whose sample lies packed in its folder, and one without. */
void writeProjects (const juce::File& library, const juce::File&)
{
    writeProjectFile (library, "packed", "Packed", {},
                      { { 0, "Generator", "Sample" }, { 0, "SAMPLE_PACKED_0", "True" },
                        { 0, "SAMPLE_PATH_0", "User\\Packed\\kick.wav" } });
    library.getChildFile ("User/Packed/kick.wav").replaceWithText ("RIFF");
    writeProjectFile (library, "plain", "Plain", {}, {});
    library.getChildFile ("User/Plain/Plain.png").replaceWithText ("png");
}

struct Owner : QMXDeletePanelOwner
{
    int deleted = 0;
    void presetDeleted() override { ++deleted; }
};

/** A user's click on a button of the panel. */
void click (juce::Component& button)
{
    button.mouseDown (mouseOn (button, { 5.0f, 5.0f }, leftButtonDown, 1, { 5.0f, 5.0f }));
    button.mouseUp (mouseOn (button, { 5.0f, 5.0f }, {}, 1, { 5.0f, 5.0f }));
}

struct DeleteRig
{
    BrowserRig rig { writeProjects };
    QMXPresetFilterManager filters;
    Owner owner;
    QMXDeletePanel panel { rig.processor->getProjectServices(), &owner };

    DeleteRig()
    {
        filters.setup (nullptr, &rig.library(), 0, nullptr);
        panel.setBounds (0, 0, 300, 150);
        panel.setVisible (true);
    }
    QMXPreset* project (const char* id) { return rig.project (id); }
    juce::File folderOf (const char* name) { return rig.libraryFolder().getChildFile ("User").getChildFile (name); }
    /** In the library and among the filter manager's results. */
    bool listed (const char* id)
    {
        auto* preset = rig.library().findPreset (id);
        return preset != nullptr && filters.indexOfPreset (preset) >= 0;
    }
    void ask (const char* id)
    {
        auto* preset = project (id);
        ASSERT_NE (preset, nullptr);
        panel.setProjectToDelete (preset->getId(), preset->getName(), preset->usesPackedSamples());
        panel.setVisible (true);
    }
};

/** Makes a file impossible to delete (immutable as root, else its folder
    read-only) until it goes. */
class Undeletable
{
public:
    explicit Undeletable (const juce::File& file) : mFile (file)
    {
        if (::geteuid() != 0)
        {
            mFolderLocked = ::chmod (file.getParentDirectory().getFullPathName().toRawUTF8(), 0555) == 0;
            return;
        }
        mImmutable = setImmutable (true);
    }
    ~Undeletable()
    {
        if (mImmutable)
            setImmutable (false);
        if (mFolderLocked)
            ::chmod (mFile.getParentDirectory().getFullPathName().toRawUTF8(), 0755);
    }
    bool holds() const noexcept { return mImmutable || mFolderLocked; }

private:
    bool setImmutable (bool on)
    {
        const int fd = ::open (mFile.getFullPathName().toRawUTF8(), O_RDONLY);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = done && ::ioctl (fd, FS_IOC_SETFLAGS, &flags) == 0;
        ::close (fd);
        return done;
    }

    juce::File mFile;
    bool mImmutable = false;
    bool mFolderLocked = false;
};
} // namespace

TEST (DeletePanel, LaysOutItsPartsAndNamesTheProjectOnTwoLines)
{
    DeleteRig d;
    d.ask ("plain");
    EXPECT_EQ (d.panel.getTitleLabel().getText(), "Delete\n \"Plain\" project?");
    EXPECT_EQ (d.panel.getWarningLabel().getName(), "Be Careful");
    EXPECT_EQ (d.panel.getWarningLabel().getText(),
               "Be careful! You are about to delete samples that may be used by other projects.\n");
    EXPECT_EQ (d.panel.getSamplesToggle().getButtonText(), "Delete audio samples");
    struct Case
    {
        juce::Component* part;
        juce::Rectangle<int> bounds;
    };
    for (const auto& c : { Case { &d.panel.getTitleLabel(), { 5, 10, 290, 25 } },
                           Case { &d.panel.getSamplesToggle(), { 10, 39, 290, 19 } },
                           Case { &d.panel.getWarningLabel(), { 5, 38, 290, 76 } },
                           Case { &d.panel.getCancelButton(), { 230, 115, 60, 20 } },
                           Case { &d.panel.getOkButton(), { 170, 115, 60, 20 } } })
        EXPECT_EQ (c.part->getBounds(), c.bounds) << c.part->getName();

    // Its plate: the frame, the white ground, grey at the top left, blue at the bottom right.
    juce::Image image (juce::Image::ARGB, 300, 150, true);
    {
        juce::Graphics g (image);
        d.panel.paint (g);
    }
    EXPECT_NEAR (image.getPixelAt (0, 75).getAlpha(), 166, 2);
    EXPECT_GT (image.getPixelAt (2, 75).getRed(), 250);
    const auto blue = image.getPixelAt (292, 142);
    EXPECT_GT (blue.getBlue(), blue.getRed() + 60);
}

TEST (DeletePanel, OffersTheSamplesOnlyWithPackedSamplesAndWarnsWhileTicked)
{
    DeleteRig d;
    auto& toggle = d.panel.getSamplesToggle();
    auto& warning = d.panel.getWarningLabel();
    EXPECT_FALSE (d.panel.deletesAudioSamples()) << "a fresh panel";
    d.ask ("plain");
    EXPECT_FALSE (toggle.isVisible());
    EXPECT_FALSE (warning.isVisible());
    // Ticked while not offered (a project without packed samples) is no choice.
    toggle.setToggleState (true, juce::dontSendNotification);
    EXPECT_FALSE (d.panel.deletesAudioSamples());

    d.ask ("packed");
    EXPECT_TRUE (toggle.isVisible());
    EXPECT_FALSE (toggle.getToggleState());
    EXPECT_FALSE (warning.isVisible());
    EXPECT_FALSE (d.panel.deletesAudioSamples());
    click (toggle);
    EXPECT_TRUE (toggle.getToggleState());
    EXPECT_TRUE (d.panel.deletesAudioSamples());
    EXPECT_TRUE (warning.isVisible());
    click (toggle);
    EXPECT_FALSE (warning.isVisible());
    EXPECT_FALSE (d.panel.deletesAudioSamples());

    // Ticked, then the panel closes: the next use starts unticked.
    click (toggle);
    click (d.panel.getCancelButton());
    EXPECT_FALSE (d.panel.isVisible());
    d.ask ("packed");
    EXPECT_FALSE (toggle.getToggleState());
    EXPECT_FALSE (d.panel.deletesAudioSamples());
    EXPECT_FALSE (warning.isVisible());
}

TEST (DeletePanel, OkDeletesThroughTheServicesTheFileOrTheWholeFolder)
{
    struct Case
    {
        const char* what;
        const char* id;
        const char* name;
        bool tick;
        bool folderStays;
        const char* keptFile;   // relative to the folder; empty for none
    };
    const Case cases[] = {
        { "no packed samples: the folder goes", "plain", "Plain", false, false, "" },
        { "packed samples kept", "packed", "Packed", false, true, "kick.wav" },
        { "packed samples deleted too", "packed", "Packed", true, false, "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        DeleteRig d;
        d.ask (c.id);
        if (c.tick)
            click (d.panel.getSamplesToggle());
        click (d.panel.getOkButton());
        EXPECT_TRUE (d.panel.isConfirmed());
        EXPECT_FALSE (d.panel.isVisible());
        EXPECT_TRUE (d.panel.getProjectToDelete().isEmpty());
        EXPECT_FALSE (d.listed (c.id));
        EXPECT_EQ (d.owner.deleted, 1);
        const auto folder = d.folderOf (c.name);
        EXPECT_FALSE (folder.getChildFile (juce::String (c.name) + ".dat").exists());
        EXPECT_EQ (folder.isDirectory(), c.folderStays);
        if (*c.keptFile != 0)
        {
            EXPECT_TRUE (folder.getChildFile (c.keptFile).existsAsFile());
        }
        EXPECT_TRUE (d.rig.dialogs.alerts.empty());
        // The other project is untouched.
        const char* other = juce::String (c.id) == "plain" ? "packed" : "plain";
        EXPECT_TRUE (d.listed (other));
    }
}

TEST (DeletePanel, CancelAndOkWithoutAProjectDeleteNothing)
{
    DeleteRig d;
    d.ask ("packed");
    click (d.panel.getSamplesToggle());
    click (d.panel.getCancelButton());
    EXPECT_FALSE (d.panel.isVisible());
    EXPECT_FALSE (d.panel.isConfirmed());
    // Once closed, a later "OK" has no project to delete.
    d.panel.setVisible (true);
    click (d.panel.getOkButton());
    EXPECT_FALSE (d.panel.isVisible());
    EXPECT_TRUE (d.listed ("packed"));
    EXPECT_TRUE (d.folderOf ("Packed").getChildFile ("Packed.dat").existsAsFile());
    EXPECT_TRUE (d.folderOf ("Packed").getChildFile ("kick.wav").existsAsFile());
    EXPECT_EQ (d.owner.deleted, 0);
}

TEST (DeletePanel, ADeleteThatFailsIsToldAndNotTakenForDone)
{
    DeleteRig d;
    const auto file = d.folderOf ("Packed").getChildFile ("Packed.dat");
    Undeletable lock (file);
    if (! lock.holds())
        GTEST_SKIP() << "this file system cannot keep a file from being deleted";
    d.ask ("packed");
    click (d.panel.getOkButton());
    EXPECT_TRUE (file.existsAsFile());
    ASSERT_EQ (d.rig.dialogs.alerts.size(), 1u);
    EXPECT_EQ (d.rig.dialogs.alerts[0].title, "Error");
    EXPECT_TRUE (d.rig.dialogs.alerts[0].message.contains (file.getFullPathName()));
}

// A delete asked while a job runs (here: a load of the project itself, whose
// loader reads it) is refused and says why; the same OK once the load has
// ended deletes it.
TEST (DeletePanel, ADeleteAskedWhileAJobRunsIsRefusedAndSaysWhy)
{
    DeleteRig d;
    auto* services = d.rig.processor->getProjectServices();
    ASSERT_NE (services, nullptr);
    constexpr int kBlock = 512;
    d.rig.processor->prepareToPlay (44100.0, kBlock);
    const auto file = d.folderOf ("Packed").getChildFile ("Packed.dat");

    ASSERT_TRUE (services->loadProject ("packed"));
    ASSERT_TRUE (services->isJobRunning());
    d.ask ("packed");
    click (d.panel.getOkButton());
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_TRUE (d.listed ("packed"));
    ASSERT_EQ (d.rig.dialogs.alerts.size(), 1u);
    EXPECT_EQ (d.rig.dialogs.alerts[0].title, "Error");
    EXPECT_TRUE (d.rig.dialogs.alerts[0].message.contains ("loaded or saved")) << d.rig.dialogs.alerts[0].message;

    // The host's blocks take the load's push to its end.
    juce::AudioBuffer<float> buffer (juce::jmax (d.rig.processor->getTotalNumInputChannels(),
                                                 d.rig.processor->getTotalNumOutputChannels()),
                                     kBlock);
    juce::MidiBuffer midi;
    const auto end = juce::Time::getMillisecondCounter() + 10000u;
    while (services->isJobRunning() && juce::Time::getMillisecondCounter() < end)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        buffer.clear();
        d.rig.processor->processBlock (buffer, midi);
    }
    ASSERT_FALSE (services->isJobRunning());
    flushMessageLoop();
    const auto alerts = d.rig.dialogs.alerts.size();
    d.ask ("packed");
    click (d.panel.getOkButton());
    EXPECT_FALSE (file.existsAsFile());
    EXPECT_FALSE (d.listed ("packed"));
    EXPECT_EQ (d.rig.dialogs.alerts.size(), alerts) << d.rig.dialogs.alerts.back().message;
}
