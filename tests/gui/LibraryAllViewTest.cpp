// The screen drawer's library page in process, through the real editor,
// hub, library and engine: its layout, the load requests each gesture sends
// (and that none goes out without a library project), the blink, the
// header edits, the projects list under the Factory and User toggles,
// type-ahead and arrow keys, the export menu, the MIDI, REX and picture
// choosers, and the audio renders a drag or a menu starts.

#include "gui/browser/AlertRenderingAudio.h"
#include "gui/browser/CoverFlowComponent.h"
#include "gui/browser/QMXLibraryAllView.h"
#include "gui/editor/QMXContentComponent.h"
#include "gui/editor/QMXEditorComponent.h"
#include "gui/toolkit/KWSwitchButton.h"
#include "gui/toolkit/QMXLabel.h"

#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "gui/support/BrowserRig.h"
#include "library/KorvaneFindFolder.h"
#include "library/QMXPresetFilterManager.h"
#include "plugin/QMXPresetChunkManager.h"
#include "plugin/QMXProjectServices.h"
#include "plugin/QMXUIEventManager.h"
#include "support/SmallFileLimit.h"

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

// The X headers of the rig name an event KeyPress.
#undef KeyPress

using namespace KORVANE_TAVIK_LOWBREL;
using namespace test_support;
using KORVANE_TAVIK_LOWBREL::testing::TrackAttribute;
using KORVANE_TAVIK_LOWBREL::testing::writeProjectFile;
using Rect = juce::Rectangle<int>;

namespace
{
constexpr int kDragFormat = 2443, kBlock = 512;

/** Two factory and three user projects, one with its pads described. */
void writeProjects (const juce::File& library, const juce::File&)
{
    writeProjectFile (library, "f-beat", "Beatbox", { { "PresetAuthor", "Ann" } }, {}, QMXPreset::kEditionTag, "Factory");
    writeProjectFile (library, "f-zen", "Zen", {}, {}, QMXPreset::kEditionTag, "Factory");
    writeProjectFile (library, "u-bass", "bassline", { { "Kit", "Boom" } },
                      { { 0, "Generator", "Sample" }, { 2, "Generator", "Physical Model" }, { 0, "Drum", "1" },
                        { 0, "Drum_name", "Kick" } });
    writeProjectFile (library, "u-alpha", "Alpha", {}, { { 5, "Generator", "Analog" }, { 5, "Drum", "40" } });
    writeProjectFile (library, "u-cold", "Cold", {}, {});
}

/** Largest difference of the three colour channels. */
int colourDistance (juce::Colour a, juce::Colour b)
{
    return std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()) });
}

/** The file's bytes. */
juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block;
}

/** A 2 x 2 picture file of that format's first bytes. */
juce::File writeImage (const juce::File& file, juce::ImageFileFormat& format)
{
    file.getParentDirectory().createDirectory();
    juce::Image image (juce::Image::RGB, 2, 2, true);
    file.deleteFile();
    juce::FileOutputStream out (file);
    format.writeImageToStream (image, out);
    return file;
}

struct Dialogs : BrowserDialogs
{
    std::deque<juce::File> saveAnswers;
    juce::StringArray saveTitles;
    /** The last menu's items, separators left out. */
    std::vector<juce::PopupMenu::Item> lastItems;

    bool chooseFileToSave (const juce::String& title, const juce::File&, const juce::String&, bool,
                           juce::File& chosen) override
    {
        saveTitles.add (title);
        if (saveAnswers.empty())
            return false;
        chosen = saveAnswers.front();
        saveAnswers.pop_front();
        return true;
    }
    int runMenu (juce::PopupMenu& menu) override
    {
        lastItems.clear();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (! it.getItem().isSeparator)
                lastItems.push_back (it.getItem());
        return BrowserDialogs::runMenu (menu);
    }
};

class LibraryAllView : public ::testing::Test
{
protected:
    void SetUp() override
    {
        rig.processor->prepareToPlay (44100.0, kBlock);
        KORVANE_TAVIK_LOWBREL::QMXDialogs::install (&dialogs);
        for (const int id : { 15, 16, 40, 41 })
            gui().addGuiMessageListener (id, &log);
        ASSERT_NE (view(), nullptr);
        view()->setVisible (true);
        flushMessageLoop();
    }
    void TearDown() override
    {
        for (const int id : { 15, 16, 40, 41 })
            gui().removeGuiMessageListener (id, &log);
        flushMessageLoop();
        KORVANE_TAVIK_LOWBREL::QMXDialogs::install (&rig.dialogs);
    }

    KWGuiInterface& gui() { return rig.gui(); }
    QMXEditorComponent& editor() { return dynamic_cast<QMXEditorComponent&> (*rig.editor); }
    QMXLibraryAllView* view() { return editor().getContent().getLibraryAllView(); }
    QMXLibraryAllView& v() { return *view(); }
    QMXPresetFilterManager& projects() { return *rig.processor->getProjectFilterManager(); }
    QMXPresetListing* listing() { return &rig.processor->getProjectServices()->getProjectListing(); }
    QMXPatternRecallInfoReader* memory()
    {
        return rig.processor->getHub()->getChunkManager()->getPatternRecallInfoReader();
    }
    void setParameter (int id, float value) { gui().setParameter (2, id, value, false, false, false); }

    /** The message loop with the host's blocks going on (which hand the
        engine's parameter changes to the views), until done or the bound. */
    bool playUntil (const std::function<bool()>& done, int boundMs)
    {
        const int channels = juce::jmax (rig.processor->getTotalNumInputChannels(),
                                         rig.processor->getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (channels, kBlock);
        juce::MidiBuffer midi;
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) boundMs;
        while (! done() && juce::Time::getMillisecondCounter() < end)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
            buffer.clear();
            rig.processor->processBlock (buffer, midi);
        }
        return done();
    }

    /** The projects list's row of that name; -1 when it is not listed. */
    int rowOf (const juce::String& name) { return v().getProjectNames().indexOf (name); }
    void selectProject (const juce::String& name)
    {
        const int row = rowOf (name);
        ASSERT_GE (row, 0) << name;
        v().getProjectList().selectRow (row);
    }
    int indexOf (const juce::String& name) { return v().getProjectPresetIndexes()[rowOf (name)]; }
    void clearLog()
    {
        flushMessageLoop();
        log.messages.clear();
    }
    std::vector<std::pair<int, std::vector<int>>> heard (int id)
    {
        std::vector<std::pair<int, std::vector<int>>> out;
        for (const auto& m : log.messages)
            if (m.first == id)
                out.push_back (m);
        return out;
    }
    /** Makes a user project of the library the current project's view. */
    void showAsCurrent (const juce::String& id)
    {
        auto* preset = rig.library().findPreset (id);
        ASSERT_NE (preset, nullptr);
        v().setDisplayedKit (preset);
    }

    BrowserRig rig { writeProjects };
    Dialogs dialogs;
    GuiMessageLog log;
};
} // namespace

// The table's places at the page's width: lists, buttons, kit rows, and the
// cover flow over the upper band in place of the hidden edit panel; the
// sound-designer tags are hidden at 3250 = 0.
TEST_F (LibraryAllView, LaysItsPartsOutAndStartsInCoverFlowMode)
{
    EXPECT_EQ (v().getWidth(), 744);
    const int third = 744 / 3;
    EXPECT_EQ (v().getEditPanel().getBounds(), Rect (0, 0, 744, 190));
    EXPECT_TRUE (v().isCoverFlowAvailable());
    EXPECT_TRUE (v().isCoverFlowMode());
    EXPECT_FALSE (v().getEditPanel().isVisible());
    EXPECT_TRUE (v().getCoverFlow().isVisible());
    EXPECT_EQ (v().getCoverFlow().getParentComponent(), view());
    EXPECT_EQ (v().getCoverFlow().getBounds(), Rect (4, 4, 736, 189));
    EXPECT_TRUE (v().getButton (QMXLibraryAllView::Command::coverFlow).isEnabled());
    const std::pair<juce::Component*, Rect> places[] = {
        { &v().getProjectList(), { 128, 217, 195, 159 } },
        { &v().getBankList(), { third + 82, 217, 39, 170 } },
        { &v().getPatternList(), { third + 123, 217, 67, 159 } },
        { &v().getEditBankList(), { third + 82, 25, 39, 170 } },
        { &v().getEditPatternList(), { third + 123, 25, 67, 159 } },
        { &v().getAuthorLabel(), { 250, 159, 70, 20 } },
        { &v().getProjectNameLabel(), { 128, 142, 160, 20 } },
        { &v().getExportStatusLabel(), { 30, 248, 86, 27 } },
        { &v().getButton (QMXLibraryAllView::Command::save), { 30, 80, 86, 28 } },
        { &v().getButton (QMXLibraryAllView::Command::deleteProject), { 30, 343, 86, 28 } },
        { &v().getButton (QMXLibraryAllView::Command::picture), { 277, 9, 41, 28 } },
        { &v().getButton (QMXLibraryAllView::Command::user), { 30, 223, 50, 20 } },
        { &v().getBrowseKitIcon(), { 451, 222, 32, 32 } },
        { &v().getBrowseIcon (9), { 451 + 36, 307, 32, 32 } },
        { &v().getEditIcon (7), { 451 + 36 * 7, 79, 32, 32 } },
        { &v().getBrowsePadButton (8), { 450, 335, 34, 14 } },
        { &v().getEditPadButton (15), { 450 + 36 * 7, 143, 34, 14 } },
        { &v().getEditInstrumentLabel(), { 461, 160, 280, 15 } },
        { &v().getRenderAlert(), { 300, 0, 140, 30 } },
    };
    for (const auto& [component, bounds] : places)
        EXPECT_EQ (component->getBounds(), bounds) << component->getName();
    EXPECT_EQ (v().getProjectList().getParentComponent(), view()) << "the drum icons' and lists' owner is the view";
    EXPECT_EQ (v().getBrowseIcon (0).getParentComponent(), view());
    EXPECT_EQ (v().getEditBankList().getParentComponent(), &v().getEditPanel());
    EXPECT_TRUE (v().getBrowsePadButton (0).getToggleState());
    EXPECT_TRUE (v().getEditPadButton (0).getToggleState());
    EXPECT_FALSE (v().getButton (QMXLibraryAllView::Command::factoryTag).isVisible());
    EXPECT_FALSE (v().getFactoryTagLabel().isVisible());
}

// The tags show only when sound-designer mode was on as the view was made;
// switching the mode later shows or hides nothing.
TEST_F (LibraryAllView, ShowsTheSoundDesignerTagsOnlyIfTheModeWasOnAtConstruction)
{
    rig.setSoundDesignerMode (true);
    QMXLibraryAllView designer (&gui(), listing(), memory());
    EXPECT_TRUE (designer.getButton (QMXLibraryAllView::Command::factoryTag).isVisible());
    EXPECT_TRUE (designer.getEditionTagLabel().isVisible());
    rig.setSoundDesignerMode (false);
    EXPECT_TRUE (designer.getButton (QMXLibraryAllView::Command::editionTag).isVisible());
    EXPECT_FALSE (v().getButton (QMXLibraryAllView::Command::editionTag).isVisible());
}

// Every gesture sends its request with the selected project's index, the
// selected library rows and the target; a bank and an instrument are
// posted. Each starts the blink of where the item lands.
TEST_F (LibraryAllView, EachGestureSendsItsRequestForTheSelectedProject)
{
    selectProject ("bassline");
    const int index = indexOf ("bassline");
    v().getBankList().selectRow (2);
    v().getPatternList().selectRow (5);
    v().getEditBankList().selectRow (1);
    v().getEditPatternList().selectRow (9);
    v().getEditPadButton (3).setToggleState (true, juce::sendNotification);
    ASSERT_EQ (v().getEditPad(), 3);

    struct Case
    {
        const char* name;
        std::function<void()> gesture;
        int id;
        std::vector<int> ints;
        int blinkKind;
        bool posted;
    };
    const Case cases[] = {
        { "project row", [&] { v().projectRowDoubleClicked(); }, 15, { 1, index }, 2, false },
        { "project dropped", [&] { v().projectDropped(); }, 15, { 1, index }, -1, false },
        { "kit icon", [&] { v().kitDoubleClicked(); }, 15, { 2, index, 0 }, 4, false },
        { "kit dropped", [&] { v().kitDropped(); }, 15, { 2, index, 0 }, -1, false },
        { "pattern row", [&] { v().patternRowDoubleClicked(); }, 15, { 5, index, 2, 1, 5, 9 }, 0, false },
        { "pattern dropped", [&] { v().patternsDropped (12); }, 15, { 5, index, 2, 1, 5, 12 }, -1, false },
        { "bank row", [&] { v().bankRowDoubleClicked(); }, 15, { 6, index, 2, 1 }, 3, true },
        { "drum icon", [&] { v().drumDoubleClicked (7); }, 16, { index, 3, 7 }, 1, true },
        { "drum dropped", [&] { v().drumDropped (11, 4, 2); }, 16, { index, 11, 4 }, -1, true },
    };
    // The editor loads what each request asks for, and the current project
    // it makes selects rows of its own: the selection is made again.
    auto select = [&] {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (150);
        selectProject ("bassline");
        v().getBankList().selectRow (2);
        v().getPatternList().selectRow (5);
        v().getEditBankList().selectRow (1);
        v().getEditPatternList().selectRow (9);
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        select();
        v().stopHighlight();
        clearLog();
        c.gesture();
        EXPECT_EQ (heard (c.id).empty(), c.posted) << "handled at once unless posted";
        if (c.blinkKind >= 0)
        {
            EXPECT_TRUE (v().isHighlighting());
            EXPECT_EQ (v().getHighlightKind(), c.blinkKind);
        }
        flushMessageLoop();
        const auto requests = heard (c.id);
        ASSERT_EQ (requests.size(), 1u);
        EXPECT_EQ (requests[0].second, c.ints);
    }
    // A double click of a pattern with a current-project list unselected
    // copies it to the same bank and pattern as its source.
    select();
    v().getEditPatternList().deselectAllRows();
    clearLog();
    v().patternRowDoubleClicked();
    ASSERT_EQ (heard (15).size(), 1u);
    EXPECT_EQ (heard (15)[0].second, (std::vector<int> { 5, index, 2, 2, 5, 5 }));
    EXPECT_EQ (v().getHighlightBankRow(), 2);
    EXPECT_EQ (v().getHighlightPatternRow(), 5);
}

// With no library project, bank or pattern selected nothing goes out: the
// editor would load the first project, or read rows that are not there.
TEST_F (LibraryAllView, SendsNothingWithoutASelectedProjectBankOrPattern)
{
    v().getProjectList().deselectAllRows();
    clearLog();
    v().projectRowDoubleClicked();
    v().projectDropped();
    v().kitDoubleClicked();
    v().drumDoubleClicked (2);
    v().coverClicked (99, true);
    v().coverFlowProjectChosen();
    flushMessageLoop();
    EXPECT_TRUE (heard (15).empty());
    EXPECT_TRUE (heard (16).empty());

    selectProject ("Alpha");
    v().getBankList().deselectAllRows();
    v().getPatternList().deselectAllRows();
    clearLog();
    v().bankDropped (1);
    v().patternsDropped (3);
    flushMessageLoop();
    EXPECT_TRUE (heard (15).empty()) << "no library bank or pattern";
    EXPECT_EQ (v().getSelectedPresetIndex(), indexOf ("Alpha"));
    v().getProjectList().deselectAllRows();
    EXPECT_EQ (v().getSelectedPresetIndex(), -1);
}

// A project dropped on the page itself loads only inside the picture area
// and the space to its right (134 < x < 291, 10 < y < 147); dropped anywhere
// on the name label it loads; the page takes no kit or drum. On screen, a
// row dragged there through the framework's container lands the same way.
TEST_F (LibraryAllView, AProjectLoadsOnlyWhenDroppedOnThePictureAreaOrTheNameLabel)
{
    v().setCoverFlowMode (false);
    struct Case
    {
        const char* description;
        int x, y;
        bool loads;
    };
    const Case cases[] = {
        { "QMX_PROJECT", 135, 11, true },   { "QMX_PROJECT", 290, 146, true }, { "QMX_PROJECT", 200, 80, true },
        { "QMX_PROJECT", 134, 80, false },  { "QMX_PROJECT", 291, 80, false }, { "QMX_PROJECT", 200, 10, false },
        { "QMX_PROJECT", 200, 147, false }, { "QMX_PROJECT", 60, 80, false },  { "QMX_PROJECT", 200, 300, false },
        { "QMX_KIT", 200, 80, false },      { "QMX_DRUMS", 200, 80, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.description) + " at " + juce::String (c.x) + ", " + juce::String (c.y));
        selectProject ("Zen");
        clearLog();
        const juce::DragAndDropTarget::SourceDetails details (c.description, &v().getProjectList(), { c.x, c.y });
        EXPECT_EQ (v().isInterestedInDragSource (details), juce::String (c.description) == "QMX_PROJECT");
        v().itemDropped (details);
        flushMessageLoop();
        const auto requests = heard (15);
        ASSERT_EQ (requests.size(), c.loads ? 1u : 0u);
        if (c.loads)
        {
            EXPECT_EQ (requests[0].second, (std::vector<int> { 1, indexOf ("Zen") }));
        }
    }
    auto& label = v().getProjectNameLabel();
    for (const juce::Point<int> at : { juce::Point<int> (1, 1), juce::Point<int> (label.getWidth() - 2, label.getHeight() - 2) })
    {
        SCOPED_TRACE ("label at " + at.toString());
        selectProject ("Cold");
        clearLog();
        label.itemDropped ({ "QMX_PROJECT", &v().getProjectList(), at });
        flushMessageLoop();
        ASSERT_EQ (heard (15).size(), 1u);
        EXPECT_EQ (heard (15)[0].second, (std::vector<int> { 1, indexOf ("Cold") }));
    }

    QMXLibraryAllView page (&gui(), listing(), memory());
    page.addToDesktop (0);
    page.setTopLeftPosition (30, 30);
    page.setVisible (true);
    page.setCoverFlowMode (false);
    flushMessageLoop();
    auto rowOnScreen = [&] (const juce::String& name) {
        auto& list = page.getProjectList();
        return list.localPointToGlobal (list.getRowPosition (page.getProjectNames().indexOf (name), true).getCentre());
    };
    ASSERT_GE (page.getProjectNames().indexOf ("Beatbox"), 0);
    const int beatbox = page.getProjectPresetIndexes()[page.getProjectNames().indexOf ("Beatbox")];
    clearLog();
    dragOnScreen (rowOnScreen ("Beatbox"), page.localPointToGlobal (juce::Point<int> (200, 80)), false);
    flushMessageLoop();
    ASSERT_EQ (heard (15).size(), 1u) << "dropped on the picture area";
    EXPECT_EQ (heard (15)[0].second, (std::vector<int> { 1, beatbox }));
    clearLog();
    dragOnScreen (rowOnScreen ("Beatbox"), page.localPointToGlobal (juce::Point<int> (330, 80)), false);
    flushMessageLoop();
    EXPECT_TRUE (heard (15).empty()) << "dropped beside it";
    page.removeFromDesktop();
}

// The blink toggles 15 times at 200 ms steps and ends itself at the 16th,
// clearing what it lit; a new hover restarts it.
TEST_F (LibraryAllView, TheBlinkTogglesFifteenTimesAndStopsByItself)
{
    v().projectDragHover (true);
    ASSERT_TRUE (v().isHighlighting());
    ASSERT_EQ (v().getHighlightKind(), 2);
    int toggles = 0;
    bool last = v().isPictureDimmed();
    for (int step = 0; step < 20 && v().isHighlighting(); ++step)
    {
        v().highlightStep();
        if (v().isPictureDimmed() != last)
            ++toggles;
        last = v().isPictureDimmed();
    }
    EXPECT_FALSE (v().isHighlighting());
    EXPECT_EQ (toggles, 15 + 1) << "15 toggles, then the stop clears the dimmed picture";
    EXPECT_FALSE (v().isPictureDimmed());

    v().drumDragEntered (true, 6);
    EXPECT_EQ (v().getHighlightKind(), 1);
    EXPECT_EQ (v().getHighlightPad(), 6);
    v().patternsDraggedOver (4);
    EXPECT_EQ (v().getHighlightKind(), 0);
    v().highlightStep();
    const bool first = v().getEditPatternList().isHighlightOn();
    v().highlightStep();
    EXPECT_NE (v().getEditPatternList().isHighlightOn(), first) << "the row blinks";
    EXPECT_EQ (v().getEditPatternList().getHighlightRow(), 4);
    v().stopHighlight();
    EXPECT_FALSE (v().getEditPatternList().isHighlightOn());
}

// The projects list holds the classes the toggles let through, never the
// default project, with the current project's row marked; each row keeps
// its own project's picture.
TEST_F (LibraryAllView, ListsTheProjectsTheTogglesLetThroughWithTheCurrentOneMarked)
{
    auto& factory = v().getButton (QMXLibraryAllView::Command::factory);
    auto& user = v().getButton (QMXLibraryAllView::Command::user);
    const auto sorted = [] (juce::StringArray names) {
        names.sort (true);
        return names.joinIntoString (",");
    };
    EXPECT_EQ (sorted (v().getProjectNames()), "Alpha,bassline,Beatbox,Cold,Zen");
    auto* fresh = projects().getDefaultPreset();
    ASSERT_NE (fresh, nullptr);
    EXPECT_EQ (rowOf (fresh->getName()), -1) << "the default project is not listed";

    user.setToggleState (false, juce::sendNotification);
    EXPECT_EQ (sorted (v().getProjectNames()), "Beatbox,Zen");
    factory.setToggleState (false, juce::sendNotification);
    EXPECT_TRUE (v().getProjectNames().isEmpty());
    EXPECT_EQ (v().getProjectList().getNumRows(), 0);
    user.setToggleState (true, juce::sendNotification);
    EXPECT_EQ (sorted (v().getProjectNames()), "Alpha,bassline,Cold");
    factory.setToggleState (true, juce::sendNotification);

    showAsCurrent ("u-cold");
    EXPECT_EQ (v().getProjectList().getCurrentRow(), rowOf ("Cold"));
    EXPECT_EQ (v().getProjectList().getSelectedRow(), rowOf ("Cold"));
    EXPECT_EQ (v().getBrowsePreset(), rig.library().findPreset ("u-cold"));
    for (int row = 0; row < v().getProjectPresetIndexes().size(); ++row)
        EXPECT_EQ (projects().getResult (v().getProjectPresetIndexes()[row])->getName(), v().getProjectNames()[row]);
}

// The cover of the current project is framed and marked; the others are the
// picture alone, each showing its project's picture as that changes.
TEST_F (LibraryAllView, MarksTheCurrentProjectsCoverAndShowsEachProjectsPicture)
{
    juce::Image blue (juce::Image::ARGB, 40, 40, true);
    blue.clear (blue.getBounds(), juce::Colours::blue);
    const auto plain = QMXLibraryAllView::makeCoverImage (blue, false);
    const auto current = QMXLibraryAllView::makeCoverImage (blue, true);
    EXPECT_EQ (plain.getWidth(), 128);
    EXPECT_EQ (plain.getPixelAt (2, 64), juce::Colours::blue);
    EXPECT_LT (colourDistance (current.getPixelAt (2, 64), juce::Colour (255, 153, 0).interpolatedWith (juce::Colours::blue, 0.2f)), 12);
    EXPECT_EQ (current.getPixelAt (64, 64), juce::Colours::blue);
    bool white = false;
    for (int x = 46; x < 90; ++x)
        for (int y = 1; y < 7; ++y)
            white = white || current.getPixelAt (x, y).getBrightness() > 0.9f;
    EXPECT_TRUE (white) << "CURRENT written in white";

    showAsCurrent ("u-alpha");
    v().coverFlowReady();
    const auto& covers = v().getCovers();
    ASSERT_EQ ((int) covers.size(), v().getProjectList().getNumRows());
    const int row = rowOf ("Alpha");
    for (int i = 0; i < (int) covers.size(); ++i)
        EXPECT_EQ (covers[(size_t) i].loaded, i == row);
    EXPECT_EQ (v().getFrontCover(), row);

    // Projects showing one picture share its cover; one whose picture changes
    // shows the new one from the next rebuild on, the others keep theirs.
    auto cover = [&] (const juce::String& name) { return v().getCovers()[(size_t) rowOf (name)].image; };
    EXPECT_EQ (cover ("Cold").getPixelData(), cover ("Zen").getPixelData()) << "one picture, one cover";
    const auto zenBefore = cover ("Zen").getPixelAt (64, 64);
    auto* cold = rig.project ("u-cold");
    ASSERT_NE (cold, nullptr);
    for (const auto colour : { juce::Colours::red, juce::Colours::blue })
    {
        SCOPED_TRACE (colour.toDisplayString (false));
        const auto name = colour.toDisplayString (false) + ".png";
        writePicture (cold->getFolder().getChildFile (name), 8, 8, colour);
        cold->setAttribute (QMXPreset::kAuthorImageAttribute, name, false);
        rig.library().getPresetImage (cold, true);
        v().rebuildCovers (false);
        EXPECT_EQ (cover ("Cold").getPixelAt (64, 64), colour);
        EXPECT_EQ (cover ("Zen").getPixelAt (64, 64), zenBefore);
    }
}

// Once its GL view is up the cover flow holds a cover for every listed
// project, in the list's order with their names and authors, the current
// project's marked loaded and in front (Edit offered); the list's selection
// moves the target (Load offered) and a picked cover selects its row; Edit
// goes to the edit panel and the Cover Flow button back, filled again.
TEST_F (LibraryAllView, TheCoverFlowHoldsTheListedProjectsAndFollowsTheList)
{
    showAsCurrent ("u-alpha");
    v().coverFlowReady();
    auto& flow = v().getCoverFlow();
    auto& covers = flow.getCoverView();
    const int rows = v().getProjectList().getNumRows();
    ASSERT_EQ (covers.getCount(), rows);
    for (int i = 0; i < rows; ++i)
        EXPECT_EQ (covers.getCoverName (i), v().getProjectNames()[i]) << i;
    EXPECT_EQ (covers.getCoverAuthor (rowOf ("Beatbox")), "Ann");
    const int alpha = rowOf ("Alpha");
    EXPECT_EQ (flow.getLoadedIndex(), alpha);
    EXPECT_EQ (covers.getTarget(), alpha);
    EXPECT_EQ (flow.getProjectLabel().getText(), "Alpha");
    EXPECT_TRUE (flow.getEditButton().isVisible());
    EXPECT_FALSE (flow.getLoadButton().isVisible());

    selectProject ("Cold");
    EXPECT_EQ (covers.getTarget(), rowOf ("Cold"));
    EXPECT_EQ (flow.getProjectLabel().getText(), "Cold");
    EXPECT_TRUE (flow.getLoadButton().isVisible());
    EXPECT_FALSE (flow.getEditButton().isVisible());

    // As a press on a side cover does: the target first, then the report.
    const int zen = rowOf ("Zen");
    covers.setTarget (zen);
    flow.coverPicked (zen, "Zen", "");
    EXPECT_EQ (v().getProjectList().getSelectedRow(), zen);
    EXPECT_EQ (v().getBrowsePreset(), rig.library().findPreset ("f-zen"));

    // Edit, on the loaded cover, leaves for the edit panel and empties the view.
    selectProject ("Alpha");
    ASSERT_TRUE (flow.getEditButton().isVisible());
    flow.getEditButton().triggerClick();
    flushMessageLoop();
    EXPECT_FALSE (v().isCoverFlowMode());
    EXPECT_TRUE (v().getEditPanel().isVisible());
    EXPECT_EQ (flow.getParentComponent(), nullptr);
    EXPECT_EQ (covers.getCount(), 0);

    v().getButton (QMXLibraryAllView::Command::coverFlow).triggerClick();
    flushMessageLoop();
    EXPECT_TRUE (v().isCoverFlowMode());
    EXPECT_FALSE (v().getEditPanel().isVisible());
    EXPECT_EQ (flow.getParentComponent(), view());
    EXPECT_EQ (covers.getCount(), rows);
    EXPECT_EQ (flow.getLoadedIndex(), alpha);
    EXPECT_EQ (covers.getTarget(), alpha);
}

namespace
{
/** A view pixel whose nearest cover is that one, found as the view's own
    picker finds covers under the mouse; (-1, -1) when none is. */
juce::Point<int> pointOnCover (CoverFlowContext& covers, int index)
{
    for (int y = covers.getHeight() / 4; y < covers.getHeight() * 3 / 4; y += 8)
        for (int x = 0; x < covers.getWidth(); x += 4)
        {
            covers.mouseMove (mouseOn (covers, juce::Point<int> (x, y).toFloat(), {}, 1,
                                       juce::Point<int> (x, y).toFloat()));
            if (! covers.getHits().empty() && covers.getHits().back().index == index)
                return { x, y };
        }
    return { -1, -1 };
}
} // namespace

// On screen the page's own GL view comes up by itself and reports ready:
// the covers are the listed projects; a press on the cover beside the front
// one selects its row, and a double click on the front cover, once the flow
// has moved there, loads that project; the page stays on its cover flow.
TEST_F (LibraryAllView, OnScreenAPressedCoverSelectsItsRowAndADoubleClickedOneLoads)
{
    QMXLibraryAllView page (&gui(), listing(), memory());
    page.addToDesktop (0);
    page.setTopLeftPosition (30, 30);
    page.setVisible (true);
    auto& covers = page.getCoverFlow().getCoverView();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return covers.isContextReady() && covers.getCount() > 0; }, 15000))
        << "no GL context on the display";
    ASSERT_EQ (covers.getCount(), page.getProjectList().getNumRows());
    page.getProjectList().selectRow (0);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return covers.getPosition() == 0.0f; }, 5000));

    const auto side = pointOnCover (covers, 1);
    ASSERT_GE (side.x, 0) << "no point of cover 1 found";
    covers.mouseDown (mouseOn (covers, side.toFloat(), leftButtonDown, 1, side.toFloat()));
    EXPECT_EQ (covers.getTarget(), 1);
    EXPECT_EQ (page.getProjectList().getSelectedRow(), 1);
    EXPECT_EQ (page.getCoverFlow().getProjectLabel().getText(), page.getProjectNames()[1]);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return covers.getPosition() == 1.0f; }, 5000));

    const auto front = pointOnCover (covers, 1);
    ASSERT_GE (front.x, 0);
    const int index = page.getProjectPresetIndexes()[1];
    clearLog();
    covers.mouseDoubleClick (mouseOn (covers, front.toFloat(), leftButtonDown, 2, front.toFloat()));
    flushMessageLoop();
    ASSERT_EQ (heard (15).size(), 1u);
    EXPECT_EQ (heard (15)[0].second, (std::vector<int> { 1, index }));
    EXPECT_TRUE (page.isCoverFlowMode());
    page.removeFromDesktop();
}

// Load asks for the project under the target cover, even when the list's
// selection is elsewhere (the target moved by the scroll bar); a double
// click on the front cover loads it. Both stay in the cover flow.
TEST_F (LibraryAllView, LoadAndADoubleClickOnACoverLoadTheTargetsProject)
{
    showAsCurrent ("u-alpha");
    v().coverFlowReady();
    auto& flow = v().getCoverFlow();
    auto& covers = flow.getCoverView();
    selectProject ("Cold");
    flow.scrollBarMoved (nullptr, rowOf ("bassline"));
    clearLog();
    flow.getLoadButton().triggerClick();
    flushMessageLoop();
    ASSERT_EQ (heard (15).size(), 1u);
    EXPECT_EQ (heard (15)[0].second, (std::vector<int> { 1, indexOf ("bassline") }));
    EXPECT_EQ (v().getProjectList().getSelectedRow(), rowOf ("bassline"));
    EXPECT_TRUE (v().isCoverFlowMode());

    // The load above changes the current project: the covers are made again.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    const int zen = rowOf ("Zen");
    covers.setTarget (zen);
    clearLog();
    flow.coverActivated (zen, "Zen", "");
    flushMessageLoop();
    ASSERT_EQ (heard (15).size(), 1u);
    EXPECT_EQ (heard (15)[0].second, (std::vector<int> { 1, indexOf ("Zen") }));
    EXPECT_TRUE (v().isHighlighting());
    EXPECT_EQ (v().getHighlightKind(), 2);
    EXPECT_TRUE (v().isCoverFlowMode());
}

// Every drag from a list or an icon, every double click that loads from the
// lists or icons, and Edit leave the cover flow for the edit panel; a cover
// pressed or double-clicked, Load, and a project dropped on the label do not.
TEST_F (LibraryAllView, DragsDoubleClicksAndEditLeaveTheCoverFlowAndItsOwnGesturesDoNot)
{
    showAsCurrent ("u-alpha");
    v().coverFlowReady();
    struct Case
    {
        const char* name;
        std::function<void()> gesture;
        bool leaves;
    };
    const int cold = rowOf ("Cold");
    const Case cases[] = {
        { "project drag", [&] { v().rowDragStarted (0); }, true },
        { "library bank drag", [&] { v().rowDragStarted (1); }, true },
        { "library pattern drag", [&] { v().rowDragStarted (2); }, true },
        { "drum icon drag", [&] { v().dragStarted (true); }, true },
        { "kit icon drag", [&] { v().dragStarted (false); }, true },
        { "project row double click", [&] { v().projectRowDoubleClicked(); }, true },
        { "bank row double click", [&] { v().bankRowDoubleClicked(); }, true },
        { "pattern row double click", [&] { v().patternRowDoubleClicked(); }, true },
        { "kit icon double click", [&] { v().kitDoubleClicked(); }, true },
        { "drum icon double click", [&] { v().drumDoubleClicked (2); }, true },
        { "Edit", [&] { v().coverFlowClosed(); }, true },
        { "cover pressed", [&] { v().coverClicked (cold, false); }, false },
        { "cover double click", [&] { v().coverClicked (cold, true); }, false },
        { "Load", [&] { v().coverFlowProjectChosen(); }, false },
        { "project dropped on the label", [&] { v().projectDropped(); }, false },
        { "project dragged over the label", [&] { v().projectDragHover (true); }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        selectProject ("Cold");
        v().getBankList().selectRow (1);
        v().getPatternList().selectRow (2);
        v().setCoverFlowMode (true);
        ASSERT_TRUE (v().isCoverFlowMode());
        c.gesture();
        v().stopHighlight();
        EXPECT_EQ (v().isCoverFlowMode(), ! c.leaves);
        EXPECT_EQ (v().getEditPanel().isVisible(), c.leaves);
        EXPECT_EQ (v().getCoverFlow().getParentComponent() == view(), ! c.leaves);
    }
}

// Told the cover flow cannot start, the page goes to its edit panel, keeps
// the Cover Flow button disabled and the mode off, and says so once over
// the edit panel until the note's time is up; its gestures still load.
TEST_F (LibraryAllView, WithoutGLThePageStaysInEditModeAndSaysSoOnce)
{
    v().coverFlowUnavailable();
    EXPECT_FALSE (v().isCoverFlowAvailable());
    EXPECT_FALSE (v().isCoverFlowMode());
    EXPECT_TRUE (v().getEditPanel().isVisible());
    EXPECT_EQ (v().getCoverFlow().getParentComponent(), nullptr);
    auto& button = v().getButton (QMXLibraryAllView::Command::coverFlow);
    EXPECT_FALSE (button.isEnabled());
    EXPECT_EQ (v().getCoverFlowNote(), juce::String (CoverFlowContext::kUnavailableText));
    EXPECT_TRUE (v().getRenderAlert().isVisible());
    EXPECT_EQ (v().getRenderAlert().getText(), v().getCoverFlowNote());
    v().resized();
    EXPECT_EQ (v().getRenderAlert().getBounds(), Rect (200, 0, 344, 30)) << "a new layout keeps the note whole";

    v().setCoverFlowMode (true);
    EXPECT_FALSE (v().isCoverFlowMode());
    EXPECT_TRUE (v().getEditPanel().isVisible());

    v().timerCallback (QMXLibraryAllView::kCoverFlowNoteTimer);
    EXPECT_FALSE (v().getRenderAlert().isVisible());
    EXPECT_EQ (v().getRenderAlert().getBounds(), Rect (300, 0, 140, 30));
    v().coverFlowUnavailable();
    EXPECT_FALSE (v().getRenderAlert().isVisible()) << "said once";

    selectProject ("Zen");
    clearLog();
    v().projectRowDoubleClicked();
    flushMessageLoop();
    ASSERT_EQ (heard (15).size(), 1u);
    EXPECT_EQ (heard (15)[0].second, (std::vector<int> { 1, indexOf ("Zen") }));
}

namespace
{
/** The page on a display without GLX (its own ctest run). */
class LibraryAllViewWithoutGL : public LibraryAllView
{
protected:
    void SetUp() override
    {
        if (juce::SystemStats::getEnvironmentVariable ("QMX_EXPECT_NO_GL", {}).isEmpty())
            GTEST_SKIP() << "runs on a display without GLX only";
        LibraryAllView::SetUp();
    }
};
} // namespace

// On a display without GL the page knows it as it is made: it starts in its
// edit panel, says so once, and its gestures load as before.
TEST_F (LibraryAllViewWithoutGL, StartsInEditModeAndSaysOnceThatTheCoverFlowCannotStart)
{
    EXPECT_FALSE (v().isCoverFlowAvailable());
    EXPECT_FALSE (v().isCoverFlowMode());
    EXPECT_TRUE (v().getEditPanel().isVisible());
    EXPECT_FALSE (v().getButton (QMXLibraryAllView::Command::coverFlow).isEnabled());
    ASSERT_TRUE (v().getCoverFlow().getCoverView().isUnavailable());
    EXPECT_EQ (v().getCoverFlowNote(), juce::String (CoverFlowContext::kUnavailableText));
    EXPECT_TRUE (v().getRenderAlert().isVisible());
    EXPECT_EQ (v().getRenderAlert().getText(), v().getCoverFlowNote());

    selectProject ("Zen");
    clearLog();
    v().projectRowDoubleClicked();
    flushMessageLoop();
    ASSERT_EQ (heard (15).size(), 1u);
    EXPECT_EQ (heard (15)[0].second, (std::vector<int> { 1, indexOf ("Zen") }));
}

// Typing a letter selects the first project that begins with it, in either
// case; a letter no name begins with is left to others; the arrow keys move
// the selection one row, staying inside the list.
TEST_F (LibraryAllView, TypeAheadAndArrowKeysMoveTheSelection)
{
    auto& list = v().getProjectList();
    auto press = [&] (const juce::KeyPress& key) { return v().keyPressed (key, &list); };
    const auto& names = v().getProjectNames();
    int firstB = -1;
    for (int row = 0; row < names.size() && firstB < 0; ++row)
        if (names[row].startsWithIgnoreCase ("b"))
            firstB = row;
    ASSERT_GE (firstB, 0);
    EXPECT_TRUE (press (juce::KeyPress ('b', {}, 'b')));
    EXPECT_EQ (list.getSelectedRow(), firstB);
    list.selectRow (0);
    EXPECT_TRUE (press (juce::KeyPress ('B', juce::ModifierKeys::shiftModifier, 'B')));
    EXPECT_EQ (list.getSelectedRow(), firstB);
    EXPECT_FALSE (press (juce::KeyPress ('q', {}, 'q')));
    EXPECT_EQ (list.getSelectedRow(), firstB);

    list.selectRow (1);
    EXPECT_TRUE (press (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_EQ (list.getSelectedRow(), 2);
    EXPECT_TRUE (press (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_TRUE (press (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_TRUE (press (juce::KeyPress (juce::KeyPress::upKey)));
    EXPECT_EQ (list.getSelectedRow(), 0) << "not past the first row";
    EXPECT_TRUE (press (juce::KeyPress (juce::KeyPress::endKey)));
    EXPECT_EQ (list.getSelectedRow(), names.size() - 1);
    EXPECT_TRUE (press (juce::KeyPress (juce::KeyPress::downKey)));
    EXPECT_EQ (list.getSelectedRow(), names.size() - 1);
    EXPECT_FALSE (press (juce::KeyPress (juce::KeyPress::returnKey)));
}

// Header edits reach the current project's attributes; a style is both its
// style and its background.
TEST_F (LibraryAllView, HeaderEditsWriteTheCurrentProjectsAttributes)
{
    showAsCurrent ("u-bass");
    auto* project = v().getEditPreset();
    ASSERT_NE (project, nullptr);
    EXPECT_EQ (v().getEditKitNameLabel().getText(), "Boom");
    v().getAuthorLabel().setText ("Zoe", juce::sendNotificationSync);
    EXPECT_EQ (project->getAttribute ("PresetAuthor"), "Zoe");
    v().getEditKitNameLabel().setText ("Thunder", juce::sendNotificationSync);
    EXPECT_EQ (project->getAttribute ("Kit"), "Thunder");
    EXPECT_EQ (v().getEditKitTitle().getText (0), "Thunder ");
    EXPECT_EQ (v().getEditKitTitle().getText (1), "Kit | ");

    auto& style = v().getStyleCombo();
    if (style.getNumItems() == 0)
        style.addItem ("Techno", 1);
    style.setSelectedItemIndex (0, juce::sendNotificationSync);
    EXPECT_EQ (project->getAttribute ("Style"), style.getText());
    EXPECT_EQ (project->getAttribute ("Background"), style.getText());
}

// The pads' name lines: number, generator in capitals, short type and name;
// the browsed kit's summary lists the kinds in their fixed order.
TEST_F (LibraryAllView, NameLinesAndTheBrowsedKitsSummary)
{
    selectProject ("bassline");
    auto& line = v().getBrowseInstrumentLabel();
    EXPECT_EQ (line.getText (0), "1 ");
    EXPECT_EQ (line.getText (1), " | SAMPLE");
    EXPECT_EQ (line.getText (2), " | BD | Kick");
    EXPECT_EQ (v().getBrowseKitGeneratorSummary(), "Physical / Sample");
    EXPECT_EQ (v().getBrowseKitTitle().getText (0), "Boom Kit | ");

    selectProject ("Alpha");
    v().getBrowsePadButton (5).setToggleState (true, juce::sendNotification);
    EXPECT_EQ (line.getText (1), " | ANALOG");
    EXPECT_EQ (line.getText (2), " |  | Alpha") << "a drum type outside the table, no drum name";
}

// The export menu: "Project" only for a user project (else with its
// suffix, disabled), the pattern items only with both current-project rows
// selected, the drag format ticked and set from it.
TEST_F (LibraryAllView, TheExportMenusItemsAndTheDragFormat)
{
    auto& exportButton = v().getButton (QMXLibraryAllView::Command::exportMenu);
    showAsCurrent ("f-zen");
    v().getEditBankList().selectRow (0);
    v().getEditPatternList().selectRow (0);
    setParameter (kDragFormat, 0.0f);
    dialogs.menuAnswers = { 4 };
    exportButton.triggerClick();
    flushMessageLoop();
    ASSERT_EQ (dialogs.lastItems.size(), 5u);
    EXPECT_EQ (dialogs.lastItems[0].text, "Project (Factory project cannot be exported)");
    EXPECT_FALSE (dialogs.lastItems[0].isEnabled);
    EXPECT_TRUE (dialogs.lastItems[1].isEnabled);
    EXPECT_EQ (dialogs.lastItems[2].text, "Selected Pattern as Audio File");
    EXPECT_FALSE (dialogs.lastItems[3].isTicked);
    EXPECT_TRUE (dialogs.lastItems[4].isTicked);
    EXPECT_EQ (gui().getParameter (kDragFormat), 1.0f);

    showAsCurrent ("u-cold");
    v().getEditPatternList().deselectAllRows();
    dialogs.menuAnswers = { 5 };
    exportButton.triggerClick();
    flushMessageLoop();
    EXPECT_EQ (dialogs.lastItems[0].text, "Project");
    EXPECT_TRUE (dialogs.lastItems[0].isEnabled);
    EXPECT_FALSE (dialogs.lastItems[1].isEnabled);
    EXPECT_TRUE (dialogs.lastItems[3].isTicked);
    EXPECT_EQ (gui().getParameter (kDragFormat), 0.0f);
}

// The MIDI export writes the chosen file; the import takes ".MID" in any
// case and leaves other files alone, remembering the folder either way.
TEST_F (LibraryAllView, MidiExportAndImportGoThroughTheChoosers)
{
    showAsCurrent ("u-cold");
    const auto out = rig.temp.root().getChildFile ("exports/groove");
    out.getParentDirectory().createDirectory();
    dialogs.saveAnswers = { out };
    v().exportPatternAsMidiFile();
    ASSERT_TRUE (out.withFileExtension (".mid").existsAsFile()) << "the chosen path, as a MIDI file";
    EXPECT_EQ (dialogs.saveTitles[0], "Please select a midi file name and location to export the current pattern");

    const auto upper = rig.temp.root().getChildFile ("imports/GROOVE.MID");
    upper.getParentDirectory().createDirectory();
    ASSERT_TRUE (out.withFileExtension (".mid").copyFileTo (upper));
    const auto other = rig.temp.root().getChildFile ("imports/notes.txt");
    other.replaceWithText ("not a pattern");
    GuiMessageLog imports;
    gui().addGuiMessageListener (18, &imports);
    for (const auto& file : { other, upper })
    {
        dialogs.openAnswers = { file };
        dialogs.menuAnswers = { 1 };
        v().getButton (QMXLibraryAllView::Command::import).triggerClick();
        flushMessageLoop();
    }
    gui().removeGuiMessageListener (18, &imports);
    EXPECT_EQ (imports.messages.size(), 1u) << "only the MIDI file was imported";
    EXPECT_EQ (dialogs.openTitles[0], "Please select a midi or rex file (*.mid, *.rex, *.rx2, *.rcy)");
}

// A chosen picture of PNG, JPEG or GIF content is copied beside the
// project and named in its header; BMP content, and a picture named like a
// file that is not a picture, are left alone.
TEST_F (LibraryAllView, ThePictureFlowTakesOnlyPicturesIntoTheProjectsFolder)
{
    showAsCurrent ("u-alpha");
    auto* project = dynamic_cast<QMXPreset*> (v().getEditPreset());
    ASSERT_NE (project, nullptr);
    const auto folder = project->getFolder();
    const auto pictures = rig.temp.root().getChildFile ("pictures");
    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;
    // Called straight, with no message loop between: nothing else makes
    // another project current meanwhile.
    auto choose = [&] (const juce::File& file) {
        dialogs.openAnswers = { file };
        v().chooseProjectPicture();
    };

    const auto bmp = pictures.getChildFile ("old.bmp");
    bmp.getParentDirectory().createDirectory();
    bmp.replaceWithText ("BM not a supported picture");
    choose (bmp);
    EXPECT_FALSE (folder.getChildFile ("old.bmp").exists());
    EXPECT_TRUE (project->getAttribute ("PresetAuthorImage").isEmpty());

    const auto disguised = writeImage (pictures.getChildFile ("Alpha.dat"), png);
    const auto before = bytesOf (project->getFile());
    choose (disguised);
    EXPECT_EQ (bytesOf (project->getFile()), before) << "the project's own file is kept";

    choose (writeImage (pictures.getChildFile ("face.png"), png));
    EXPECT_TRUE (folder.getChildFile ("face.png").existsAsFile());
    EXPECT_EQ (project->getAttribute ("PresetAuthorImage"), "face.png");
    choose (writeImage (pictures.getChildFile ("face2.jpg"), jpeg));
    EXPECT_EQ (project->getAttribute ("PresetAuthorImage"), "face2.jpg");
    // The framework writes no GIF: one pixel, by hand.
    const unsigned char gif[] = { 'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff,
                                  0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 1, 0, 0x3b };
    const auto face3 = pictures.getChildFile ("face3.gif");
    ASSERT_TRUE (face3.replaceWithData (gif, sizeof (gif)));
    choose (face3);
    EXPECT_EQ (project->getAttribute ("PresetAuthorImage"), "face3.gif");
    EXPECT_TRUE (folder.getChildFile ("face3.gif").existsAsFile());
}

// A picture chosen under the name of one the project has already, which
// cannot be copied (a full disk), leaves that one whole and says why.
TEST_F (LibraryAllView, APictureThatCannotBeCopiedLeavesTheOneOfItsNameWholeAndSaysWhy)
{
    showAsCurrent ("u-alpha");
    auto* project = dynamic_cast<QMXPreset*> (v().getEditPreset());
    ASSERT_NE (project, nullptr);
    const auto pictures = rig.temp.root().getChildFile ("pictures");
    dialogs.openAnswers = { writePicture (pictures.getChildFile ("face.png"), 2, 2, juce::Colours::red) };
    v().chooseProjectPicture();
    const auto kept = project->getFolder().getChildFile ("face.png");
    const auto before = bytesOf (kept);
    ASSERT_GT (before.getSize(), 0u);
    ASSERT_EQ (project->getAttribute ("PresetAuthorImage"), "face.png");

    // Noise, so that it does not compress below the limit.
    juce::Image noise (juce::Image::ARGB, 64, 64, false);
    juce::Random random (7);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            noise.setPixelAt (x, y, juce::Colour (static_cast<juce::uint32> (random.nextInt())));
    const auto larger = pictures.getChildFile ("new/face.png");
    larger.getParentDirectory().createDirectory();
    {
        juce::FileOutputStream out (larger);
        ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (noise, out));
    }
    ASSERT_GT (larger.getSize(), 4096);
    const auto alertsBefore = dialogs.alerts.size();
    dialogs.openAnswers = { larger };
    {
        const SmallFileLimit limit (2048);
        v().chooseProjectPicture();
    }
    EXPECT_EQ (bytesOf (kept), before) << "the picture already there is kept whole";
    EXPECT_EQ (project->getAttribute ("PresetAuthorImage"), "face.png");
    ASSERT_EQ (dialogs.alerts.size(), alertsBefore + 1);
    EXPECT_EQ (dialogs.alerts.back().title, "Error");
    EXPECT_TRUE (dialogs.alerts.back().message.contains (std::strerror (EFBIG))) << dialogs.alerts.back().message;
}

// The render targets: the project's name as one file name part in the
// temporary folder, numbered when the file is there already.
TEST_F (LibraryAllView, RenderTargetsStayInTheTemporaryFolderAndAreUnique)
{
    const auto temp = KorvaneFindFolder::getInstance()->getTempFolder();
    const auto evil = v().makeRenderTarget ("../../x/evil", 1, 4);
    EXPECT_EQ (evil.getParentDirectory(), temp);
    EXPECT_TRUE (evil.getFileName().endsWith ("_B5.wav")) << evil.getFullPathName();
    const auto bank = v().makeRenderTarget ("Beat", 3, -1);
    EXPECT_EQ (bank.getFileName(), "Beat_D_1to16.wav");
    ASSERT_TRUE (bank.replaceWithText ("taken"));
    const auto next = v().makeRenderTarget ("Beat", 3, -1);
    EXPECT_NE (next, bank);
    EXPECT_FALSE (next.exists());
    EXPECT_EQ (next.getParentDirectory(), temp);
}

// Progress of any export: 0.5 shows its text and the bar, 1 and -1 empty
// the label.
TEST_F (LibraryAllView, ShowsExportProgressAndEmptiesItAtTheEnd)
{
    auto send = [&] (float value) {
        auto* m = new KWGuiMessageWithMultipleString (0, 1, juce::StringArray ("Exporting Audio ..."));
        m->mFloats[0] = value;
        gui().sendGuiMessage (40, m, true);
    };
    send (0.5f);
    EXPECT_EQ (v().getExportStatusLabel().getText(), "Exporting Audio ...");
    EXPECT_EQ (v().getExportProgress(), 0.5f);
    const auto shot = paintedImage (v());
    const auto status = v().getExportStatusLabel().getBounds();
    EXPECT_NE (shot.getPixelAt (status.getX() + 10, status.getY() + 15), shot.getPixelAt (status.getRight() - 10, status.getY() + 15))
        << "the bar covers half the label";
    for (const float end : { 1.0f, -1.0f })
    {
        send (0.5f);
        send (end);
        EXPECT_TRUE (v().getExportStatusLabel().getText().isEmpty()) << end;
    }
}

// A pattern dragged out as audio renders once through the hub into a file
// that appears only complete; dragged again unchanged it is handed out at
// once; after a step change it renders again. A drag that ends inside the
// window before its render stops the exporter and records nothing.
TEST_F (LibraryAllView, DraggedPatternsRenderOnceUntilChangedAndEarlyEndsStop)
{
    ASSERT_NE (memory(), nullptr);
    playUntil ([] { return false; }, 300);
    showAsCurrent ("u-cold");
    setParameter (kDragFormat, 0.0f);
    v().getEditBankList().selectRow (0);
    v().getEditPatternList().selectRow (2);
    memory()->setStepTrig (0, 2, 0, 0, 100);
    ASSERT_TRUE (memory()->isPatternModified (0, 2));
    clearLog();

    juce::DragAndDropTarget::SourceDetails outside ({}, &v().getEditPatternList(), {});
    v().rowDragStarted (4);
    ASSERT_EQ (heard (41).size(), 1u);
    EXPECT_EQ (heard (41)[0].second, (std::vector<int> { 0, 2, 1 }));
    EXPECT_EQ (v().getPendingPatternExport(), 2);
    ASSERT_EQ (v().getDragFiles().size(), 1);
    const juce::File target (v().getDragFiles()[0]);
    EXPECT_EQ (target.getParentDirectory(), KorvaneFindFolder::getInstance()->getTempFolder());
    EXPECT_TRUE (v().getRenderAlert().isVisible());
    EXPECT_EQ (v().getRenderAlert().getText(), "Keep dragging to render...");
    juce::StringArray files;
    bool movable = true;
    EXPECT_TRUE (v().shouldDropFilesWhenDraggedExternally (outside, files, movable));
    EXPECT_EQ (files, v().getDragFiles());
    v().dragOperationEnded (outside);
    ASSERT_TRUE (playUntil ([&] { return v().getPendingPatternExport() == -1; }, 20000));
    EXPECT_EQ (v().getRenderedPatternFile (2), target.getFullPathName());
    ASSERT_TRUE (target.existsAsFile());
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (target), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_GT (reader->lengthInSamples, 0);
    EXPECT_FALSE (memory()->isPatternModified (0, 2));
    EXPECT_TRUE (v().getEditPatternList().getRowMarker (2));

    clearLog();
    v().rowDragStarted (4);
    EXPECT_TRUE (heard (41).empty()) << "unchanged: the file is reused";
    EXPECT_EQ (v().getDragFiles()[0], target.getFullPathName());
    v().dragOperationEnded (outside);

    memory()->setStepTrig (0, 2, 4, 0, 100);
    clearLog();
    v().rowDragStarted (4);
    ASSERT_EQ (heard (41).size(), 1u) << "changed: rendered again";
    EXPECT_NE (v().getDragFiles()[0], target.getFullPathName()) << "into a file of its own";
    // Dropped inside the window at once: the render is stopped.
    v().dragOperationEnded (juce::DragAndDropTarget::SourceDetails ({}, &v().getEditPatternList(), {}));
    ASSERT_EQ (heard (41).size(), 2u);
    EXPECT_EQ (heard (41)[1].second, (std::vector<int> { -1, -1, 0 }));
    EXPECT_EQ (v().getPendingPatternExport(), -1);
    flushMessageLoop();
    EXPECT_EQ (v().getRenderedPatternFile (2), target.getFullPathName()) << "nothing new recorded";
}

// In MIDI format a pattern dragged out is handed over as one MIDI file of
// it, a bank as the sixteen of its patterns, named after the project, bank
// and pattern in the temporary folder; nothing is rendered.
TEST_F (LibraryAllView, InMidiFormatADraggedPatternOrBankIsHandedOverAsMidiFiles)
{
    showAsCurrent ("u-cold");
    setParameter (kDragFormat, 1.0f);
    v().getEditBankList().selectRow (1);
    v().getEditPatternList().selectRow (3);
    const auto temp = KorvaneFindFolder::getInstance()->getTempFolder();
    clearLog();
    v().rowDragStarted (4);
    ASSERT_EQ (v().getDragFiles().size(), 1);
    EXPECT_EQ (juce::File (v().getDragFiles()[0]), temp.getChildFile ("Cold_B4.mid"));
    EXPECT_TRUE (juce::File (v().getDragFiles()[0]).existsAsFile());
    juce::StringArray files;
    bool movable = false;
    const juce::DragAndDropTarget::SourceDetails fromPatterns ({}, &v().getEditPatternList(), {});
    EXPECT_TRUE (v().shouldDropFilesWhenDraggedExternally (fromPatterns, files, movable));
    EXPECT_EQ (files, v().getDragFiles());
    EXPECT_TRUE (movable) << "the receiver may take the file";
    v().dragOperationEnded (fromPatterns);

    v().rowDragStarted (3);
    ASSERT_EQ (v().getDragFiles().size(), 16);
    for (int pattern = 0; pattern < 16; ++pattern)
        EXPECT_EQ (juce::File (v().getDragFiles()[pattern]), temp.getChildFile ("Cold_B" + juce::String (pattern + 1) + ".mid"));
    v().dragOperationEnded ({ {}, &v().getEditBankList(), {} });
    flushMessageLoop();
    EXPECT_TRUE (heard (41).empty()) << "nothing rendered";
    EXPECT_EQ (v().getPendingPatternExport(), -1);
}

// The render menus: nothing in MIDI format or while a pattern renders;
// "Render Audio" renders the selected pattern, or the selected bank, with
// progress shown; a bank dragged out before any bank render hands out nothing.
TEST_F (LibraryAllView, RenderMenusRenderThePatternOrTheBank)
{
    playUntil ([] { return false; }, 300);
    showAsCurrent ("u-cold");
    v().getEditBankList().selectRow (1);
    v().getEditPatternList().selectRow (3);
    setParameter (kDragFormat, 1.0f);
    dialogs.menus.clear();
    v().patternsMenuRequested();
    v().bankMenuRequested();
    EXPECT_TRUE (dialogs.menus.empty()) << "MIDI format";

    setParameter (kDragFormat, 0.0f);
    v().dragBankOut (1);
    EXPECT_TRUE (v().getDragFiles().isEmpty()) << "no bank rendered yet";

    clearLog();
    dialogs.menuAnswers = { 1 };
    v().bankMenuRequested();
    ASSERT_EQ (heard (41).size(), 1u);
    EXPECT_EQ (heard (41)[0].second, (std::vector<int> { 1, -1, 0 }));
    EXPECT_EQ (v().getPendingBankExport(), 1);
    dialogs.menus.clear();
    ASSERT_TRUE (playUntil ([&] { return v().getPendingBankExport() == -1; }, 30000));
    EXPECT_TRUE (v().getRenderedBankFile (1).endsWith ("Cold_B_1to16.wav"));
    EXPECT_TRUE (juce::File (v().getRenderedBankFile (1)).existsAsFile());
    v().dragBankOut (1);
    ASSERT_EQ (v().getDragFiles().size(), 1);
    EXPECT_EQ (v().getDragFiles()[0], v().getRenderedBankFile (1));
}

// The exporter ends a failed or stopped render with -1: the view lets go of
// it, so the menus offer the next render instead of refusing every one. The
// real render is held midway (the test build's hold), so only the failure
// can end it. Midway its progress shows "Exporting Audio ..." and no file
// is at the target yet; the end empties the status.
TEST_F (LibraryAllView, AFailedRenderLeavesNothingPendingAndTheNextRenderIsOffered)
{
    playUntil ([] { return false; }, 300);
    showAsCurrent ("u-cold");
    v().getEditBankList().selectRow (1);
    v().getEditPatternList().selectRow (3);
    setParameter (kDragFormat, 0.0f);
    const auto hold = [this] (bool held) {
        rig.processor->handleVstManufacturerSpecific (static_cast<juce::int32> (juce::ByteOrder::bigEndianInt ("QMXh")),
                                                      held ? 1 : 0, nullptr, 0.0f);
    };
    const auto target = v().makeRenderTarget ("Cold", 1, 3);
    hold (true);
    dialogs.menuAnswers = { 1 };
    v().patternsMenuRequested();
    ASSERT_EQ (v().getPendingPatternExport(), 16 + 3);
    auto& status = v().getExportStatusLabel();
    ASSERT_TRUE (playUntil ([&] { return status.getText() == "Exporting Audio ..."; }, 10000));
    EXPECT_GE (v().getExportProgress(), 0.0f);
    EXPECT_LT (v().getExportProgress(), 1.0f);
    EXPECT_FALSE (target.exists()) << "a render under way leaves no file at its target";
    // As the exporter reports it: stored, then the views hear it.
    editor().setParameter (QMXLibraryAllView::kExportState, -1.0f, false, false, false, false);
    editor().notifyParameterChanged (QMXLibraryAllView::kExportState, -1.0f, true);
    EXPECT_EQ (v().getPendingPatternExport(), -1);
    EXPECT_TRUE (v().getRenderedPatternFile (16 + 3).isEmpty()) << "no file kept for a failed render";
    flushMessageLoop();
    EXPECT_TRUE (status.getText().isEmpty()) << "-1 empties the status";
    dialogs.menus.clear();
    v().patternsMenuRequested();
    EXPECT_EQ (dialogs.menus.size(), 1u) << "the next render is offered";
    hold (false);
    playUntil ([] { return false; }, 200);
}

// A loader holds the filter manager's lock while it waits for the message
// thread to take its result: the page's heavy work there (the projects list
// and covers rebuilt, another current project, the manager's events, a
// picture read again) must go on without that lock, or both would wait.
TEST_F (LibraryAllView, ItsRebuildsGoOnWhileALoaderHoldsTheFilterManagersLock)
{
    showAsCurrent ("u-alpha");
    v().coverFlowReady();
    const auto picture = writePicture (rig.temp.root().getChildFile ("pictures/face.png"), 8, 8, juce::Colours::red);
    juce::WaitableEvent held, handedOver;
    std::atomic<bool> gaveUp { false };
    std::thread loader ([&] {
        const QMXPresetFilterManager::ScopedHold hold (projects());
        held.signal();
        gaveUp = ! handedOver.wait (5000);
    });
    ASSERT_TRUE (held.wait (5000));
    v().rebuildProjectList();
    v().rebuildCovers (true);
    v().setDisplayedKit (rig.library().findPreset ("u-cold"));
    dialogs.openAnswers = { picture };
    v().chooseProjectPicture();
    for (const int event : { 1, 3, 5, 9, 13 })
        v().projectChanged (static_cast<QMXProjectListener::Change> (event), 0, 0, nullptr);
    v().showProjectAttributes();
    handedOver.signal();
    loader.join();
    EXPECT_FALSE (gaveUp) << "the page waited for the lock the loader held";
    EXPECT_EQ ((int) v().getCovers().size(), v().getProjectList().getNumRows());
}
