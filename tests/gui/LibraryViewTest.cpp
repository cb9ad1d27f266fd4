// The attribute-filter library view over the processor's project filter
// manager and its real library: what binding offers (flagged attributes the
// library holds), the values greyed that the library lacks, "No Filter",
// the clear buttons, the results and the load request; that a view the user
// sees widens its filters to show the current project, while a hidden one
// leaves the project's filters (which the host's saved state and the
// visible views rely on) exactly as they are; the layout.

#include "gui/browser/QMXLibraryView.h"

#include "gui/editor/QMXSaveAsPanel.h"
#include "gui/toolkit/KWGuiMessage.h"
#include "library/QMXPresetLoader.h"
#include "library/QMXPresetFilterManager.h"
#include "plugin/QMXProjectServices.h"
#include "plugin/QMXPresetChunkManager.h"
#include "plugin/QMXUIEventManager.h"

#include "gui/support/BrowserRig.h"

#include <gtest/gtest.h>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace test_support;
using KORVANE_TAVIK_LOWBREL::testing::writeProjectFile;

namespace
{
/** The preferred-preset store of the library: records of a little-endian
    position and a zero-terminated name. */
void writePreferredNames (const juce::File& library, const juce::StringArray& names)
{
    juce::MemoryOutputStream out;
    for (int i = 0; i < names.size(); ++i)
    {
        out.writeInt (i);
        out.writeString (names[i]);
    }
    library.createDirectory();
    library.getChildFile ("prefered_preset_0.prefs").replaceWithData (out.getData(), out.getDataSize());
}

/** Rock and Dub projects with a few characteristics; nothing carries a
    generator, so that flagged attribute is missing from the library. */
void writeLibrary (const juce::File& library, const juce::File&)
{
    writeProjectFile (library, "rock1", "Rock One", { { "Style", "Rock" }, { "Characteristics", "Dark" } });
    writeProjectFile (library, "rock2", "Rock Two", { { "Style", "Rock" } });
    writeProjectFile (library, "dub", "Dub Tape", { { "Style", "Dub" }, { "Characteristics", "Soft" } });
}

void writeLibraryPreferringStyle (const juce::File& library, const juce::File& icons)
{
    writeLibrary (library, icons);
    writePreferredNames (library, { "Style", "Characteristics" });
}

juce::StringArray itemsOf (juce::ComboBox& combo)
{
    juce::StringArray items;
    for (int i = 0; i < combo.getNumItems(); ++i)
        items.add (combo.getItemText (i));
    return items;
}

juce::StringArray rowsOf (QMXFilterList& list)
{
    juce::StringArray rows;
    for (int row = 0; row < list.getNumRows(); ++row)
        rows.add (list.getValue (row) + (list.isValueAvailable (row) ? "" : " (off)"));
    return rows;
}

void choose (juce::ComboBox& combo, const juce::String& text)
{
    for (int i = 0; i < combo.getNumItems(); ++i)
        if (combo.getItemText (i) == text)
            combo.setSelectedId (combo.getItemId (i), juce::sendNotificationSync);
}

/** A window on the display, so the view in it is one the user sees. */
struct ShownWindow : juce::Component
{
    explicit ShownWindow (juce::Component& content)
    {
        setBounds (50, 50, 440, 300);
        content.setBounds (getLocalBounds());
        addAndMakeVisible (content);
        addToDesktop (0);
        setVisible (true);
    }
    ~ShownWindow() override { removeFromDesktop(); }
};

/** Library requests with their integers and the list each names. */
struct RequestLog : KWGuiMessageListener
{
    std::vector<std::vector<int>> ints;
    std::vector<QMXPresetListing*> listings;
    void handleGuiMessage (int, KWGuiMessage* message) override
    {
        ints.emplace_back (message->mInts, message->mInts + message->mNumInts);
        auto* withListing = dynamic_cast<KWGuiMessageWithListing*> (message);
        listings.push_back (withListing != nullptr ? withListing->mListing : nullptr);
    }
};

class LibraryViewRig : public BrowserRig
{
public:
    using BrowserRig::BrowserRig;
    QMXPresetFilterManager& projects() { return *processor->getProjectFilterManager(); }
    QMXPresetListing* listing() { return &processor->getProjectServices()->getProjectListing(); }
    juce::StringArray results()
    {
        juce::StringArray names;
        projects().getResultNames (names);
        return names;
    }
    /** The working project saved as a user project of that style, with a
        payload a load reads. */
    KORVANE_TAVIK_LOWBREL::QMXPreset* saveProject (const juce::String& name, const juce::String& style)
    {
        auto* hub = processor->getHub();
        auto* chunks = hub->getChunkManager()->getChunkInterface();
        auto* preset = dynamic_cast<KORVANE_TAVIK_LOWBREL::QMXPreset*> (
            library().duplicatePreset (chunks, hub->getCurrentProjectPreset(), false, name));
        if (preset == nullptr)
            return nullptr;
        preset->setAttribute ("Style", style, false);
        preset->setAttribute (KorvanePreset::kFactUser, "User", false);
        EXPECT_TRUE (preset->setFileAndSave (chunks, preset->getFile()).wasOk());
        library().rescanLibrary();
        EXPECT_TRUE (flushMessageLoop());
        return dynamic_cast<KORVANE_TAVIK_LOWBREL::QMXPreset*> (library().findPreset (preset->getId()));
    }
    /** The current project changed, as the manager tells its listeners. */
    void announceCurrentProject()
    {
        projects().postEvent (4, projects().getPresetKind(), 0, projects().getCurrentPreset());
        ASSERT_TRUE (flushMessageLoop());
    }
};

} // namespace

// Binding offers, in both filter combos after "No Filter", the flagged
// attributes the library holds (ids by schema position + 2), makes the two
// value lists, shows the results with the current project selected, and
// listens: results follow the library.
TEST (LibraryView, BindingOffersTheLibrarysFlaggedAttributesAndShowsTheResults)
{
    LibraryViewRig rig ([] (const juce::File& library, const juce::File&) {
        writeProjectFile (library, "rock1", "Rock One", { { "Style", "Rock" } });
        writeProjectFile (library, "dub", "Dub Tape", { { "Style", "Dub" } });
    });
    QMXLibraryView view;
    view.setSize (440, 300);
    EXPECT_EQ (view.getFilterList (0), nullptr);
    view.bindListing (&rig.gui(), rig.listing());
    ASSERT_TRUE (flushMessageLoop());

    juce::StringArray schema;
    rig.projects().getAttributeNames (schema);
    for (int j = 0; j < 2; ++j)
    {
        auto& combo = view.getFilterCombo (j);
        // Characteristics is flagged, but no preset of this library has one;
        // the instruments' Drum is no project filter.
        EXPECT_EQ (itemsOf (combo), juce::StringArray ("No Filter", "Demo", "Fact_User", "Generator", "Style"));
        EXPECT_EQ (combo.getSelectedId(), 1);
        for (int i = 1; i < combo.getNumItems(); ++i)
            EXPECT_EQ (combo.getItemId (i), schema.indexOf (combo.getItemText (i)) + 2) << combo.getItemText (i);
        ASSERT_NE (view.getFilterList (j), nullptr);
        EXPECT_EQ (view.getFilterList (j)->getNumRows(), 0) << "no attribute, no values";
        EXPECT_EQ (view.getFilterList (j)->getParentComponent(), &view);
    }
    EXPECT_EQ (itemsOf (view.getTypeCombo()), juce::StringArray ("Project", "Kit", "Seq"));
    EXPECT_EQ (view.getTypeCombo().getSelectedId(), 1);
    EXPECT_TRUE (view.getTypeCombo().isVisible());

    EXPECT_EQ (view.getResultList().getItems(), rig.results());
    EXPECT_EQ (view.getResultList().getItems(), juce::StringArray ("Dub Tape", "Rock One"));
    // The start project is the default one, which is no result.
    EXPECT_EQ (view.getResultList().getSelectedRow(), -1);

    // A project added to the library shows among the results.
    writeProjectFile (rig.libraryFolder(), "house", "House Party", { { "Style", "House" } });
    rig.library().rescanLibrary();
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_TRUE (view.getResultList().getItems().contains ("House Party"))
        << view.getResultList().getItems().joinIntoString (",");
}

// On a view the user sees: an attribute chosen becomes the filter's and
// lists its values, those the library lacks greyed; a value chosen filters
// the results; "All" clears the values, "No Filter" the attribute and the
// values; the type combo sets the display mode.
TEST (LibraryView, AShownViewsCombosAndListsSetTheFilters)
{
    LibraryViewRig rig (writeLibrary);
    QMXLibraryView view;
    ShownWindow window (view);
    view.bindListing (&rig.gui(), rig.listing());
    ASSERT_TRUE (flushMessageLoop());
    ASSERT_TRUE (view.isShowing());
    auto& projects = rig.projects();

    choose (view.getFilterCombo (0), "Style");
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (projects.getFilterAttribute (0), "Style");
    auto& styles = *view.getFilterList (0);
    const auto rows = rowsOf (styles);
    EXPECT_TRUE (rows.contains ("Rock") && rows.contains ("Dub")) << rows.joinIntoString (",");
    EXPECT_TRUE (rows.contains ("Pop (off)") && rows.contains ("Jazz (off)")) << rows.joinIntoString (",");

    styles.selectRow (styles.indexOfValue ("Rock"));
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (projects.getFilterValues (0), juce::StringArray ("Rock"));
    EXPECT_EQ (view.getResultList().getItems(), juce::StringArray ("Rock One", "Rock Two"));
    // A greyed value is no choice.
    styles.selectRow (styles.indexOfValue ("Pop"));
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (projects.getFilterValues (0), juce::StringArray ("Rock"));

    choose (view.getFilterCombo (1), "Characteristics");
    ASSERT_TRUE (flushMessageLoop());
    auto& characters = *view.getFilterList (1);
    characters.selectRow (characters.indexOfValue ("Dark"));
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (view.getResultList().getItems(), juce::StringArray ("Rock One"));

    // "All" below the second list: its values go, its attribute stays.
    view.getClearButton (1).triggerClick();
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_TRUE (projects.getFilterValues (1).isEmpty());
    EXPECT_EQ (projects.getFilterAttribute (1), "Characteristics");
    EXPECT_EQ (view.getResultList().getItems(), juce::StringArray ("Rock One", "Rock Two"));

    // "No Filter": attribute and values go, the list empties.
    choose (view.getFilterCombo (0), "No Filter");
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_TRUE (projects.getFilterAttribute (0).isEmpty());
    EXPECT_TRUE (projects.getFilterValues (0).isEmpty());
    EXPECT_EQ (styles.getNumRows(), 0);
    EXPECT_TRUE (view.getResultList().getItems().contains ("Dub Tape"));

    view.getTypeCombo().setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (projects.getDisplayMode(), 4);
    view.getTypeCombo().setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (projects.getDisplayMode(), 1);
}

// A shown view whose current project the filters leave out widens them:
// the active filters lose their values and the project's row is selected.
TEST (LibraryView, AShownViewWidensItsFiltersToShowTheCurrentProject)
{
    LibraryViewRig rig (writeLibrary);
    auto& projects = rig.projects();
    auto* mine = rig.saveProject ("Rock Three", "Rock");
    ASSERT_NE (mine, nullptr);
    projects.setCurrentPreset (mine);
    ASSERT_TRUE (flushMessageLoop());
    ASSERT_EQ (projects.getCurrentPreset()->getId(), mine->getId());
    QMXLibraryView view;
    ShownWindow window (view);
    view.bindListing (&rig.gui(), rig.listing());
    ASSERT_EQ (view.getResultList().getSelectedRow(), projects.indexOfPreset (mine));
    choose (view.getFilterCombo (0), "Style");
    ASSERT_TRUE (flushMessageLoop());
    auto& styles = *view.getFilterList (0);
    styles.selectRow (styles.indexOfValue ("Dub"));
    ASSERT_TRUE (flushMessageLoop());
    ASSERT_EQ (view.getResultList().getItems(), juce::StringArray ("Dub Tape"));
    ASSERT_LT (projects.indexOfPreset (projects.getCurrentPreset()), 0) << "Rock Three is filtered out";

    rig.announceCurrentProject();
    EXPECT_TRUE (projects.getFilterValues (0).isEmpty());
    EXPECT_EQ (projects.getFilterAttribute (0), "Style") << "the attribute stays";
    EXPECT_TRUE (styles.getSelectedValues().isEmpty());
    const int row = projects.indexOfPreset (projects.getCurrentPreset());
    ASSERT_GE (row, 0);
    EXPECT_EQ (view.getResultList().getSelectedRow(), row);
}

// The hidden view changes no filter: binding leaves the library's preferred
// attributes unapplied, the current project's change leaves values that
// hide it, an attribute the view does not offer stays the filter's; its
// combos and lists follow the manager instead.
TEST (LibraryView, AHiddenViewFollowsTheFiltersAndNeverChangesThem)
{
    LibraryViewRig rig (writeLibraryPreferringStyle);
    auto& projects = rig.projects();
    // Filters as the host's saved state or another view left them.
    projects.setFilterAttribute (0, "Characteristics");
    projects.setFilterValues (0, { "Soft" });
    projects.setFilterAttribute (1, "Drum_name");
    ASSERT_TRUE (flushMessageLoop());

    QMXLibraryView view;
    view.setSize (440, 300);
    view.bindListing (&rig.gui(), rig.listing());
    ASSERT_TRUE (flushMessageLoop());
    rig.announceCurrentProject();
    projects.postEvent (11, 0, 0, nullptr);
    projects.postEvent (11, 1, 0, nullptr);
    projects.postEvent (0, 0, 0, nullptr);
    projects.postEvent (2, 0, 0, nullptr);
    ASSERT_TRUE (flushMessageLoop());

    EXPECT_EQ (projects.getFilterAttribute (0), "Characteristics") << "not the preferred Style";
    EXPECT_EQ (projects.getFilterValues (0), juce::StringArray ("Soft"));
    EXPECT_EQ (projects.getFilterAttribute (1), "Drum_name");
    EXPECT_EQ (projects.getDisplayMode(), 0);
    EXPECT_EQ (view.getFilterCombo (0).getText(), "Characteristics");
    EXPECT_EQ (view.getFilterCombo (1).getSelectedId(), 0) << "an attribute it does not offer shows as none";
    EXPECT_EQ (view.getFilterList (0)->getSelectedValues(), juce::StringArray ("Soft"));
    EXPECT_EQ (view.getResultList().getItems(), juce::StringArray ("Dub Tape"));
    EXPECT_EQ (view.getResultList().getSelectedRow(), -1);

    // Shown, the same view applies the library's preferred attributes when bound.
    QMXLibraryView shown;
    ShownWindow window (shown);
    shown.bindListing (&rig.gui(), rig.listing());
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (projects.getFilterAttribute (0), "Style");
    EXPECT_EQ (projects.getFilterAttribute (1), "Characteristics");
}

// A chosen result asks the editor to load it with the view's preset kind,
// the row, a flag and the view's manager, so that the handler has all it
// reads; save and delete are enabled for user projects or a sound designer.
TEST (LibraryView, AChosenResultIsALoadRequestAndTheCommandsFollowTheProject)
{
    LibraryViewRig rig (writeLibrary);
    RequestLog requests;
    rig.gui().addGuiMessageListener (15, &requests);
    QMXLibraryView view;
    view.setSize (440, 300);
    view.bindListing (&rig.gui(), rig.listing());
    ASSERT_TRUE (flushMessageLoop());

    view.resultRowChosen (2);
    view.getTypeCombo().setSelectedId (2, juce::dontSendNotification);
    view.resultRowChosen (0);
    ASSERT_EQ (requests.ints.size(), 2u);
    EXPECT_EQ (requests.ints[0], (std::vector<int> { 1, 2, 0 }));
    EXPECT_EQ (requests.ints[1], (std::vector<int> { 2, 0, 0 }));
    EXPECT_EQ (requests.listings[1], rig.listing());

    // The start project is no user project; in sound-designer mode anything may be saved.
    const int kind = rig.projects().getPresetKind();
    view.updateCommandButtons (kind);
    EXPECT_FALSE (view.getSaveButton().isEnabled());
    EXPECT_FALSE (view.getDeleteButton().isEnabled());
    rig.setSoundDesignerMode (true);
    view.updateCommandButtons (kind + 1);
    EXPECT_FALSE (view.getSaveButton().isEnabled()) << "another kind's change is not this view's";
    view.updateCommandButtons (kind);
    EXPECT_TRUE (view.getSaveButton().isEnabled());
    EXPECT_TRUE (view.getDeleteButton().isEnabled());
    for (auto* button : { &view.getNewButton(), &view.getSaveButton(), &view.getSaveAsButton(), &view.getDeleteButton() })
        EXPECT_FALSE (button->isVisible()) << button->getName();
    // Without the hub's services the commands change nothing.
    const auto before = rig.results();
    view.getNewButton().triggerClick();
    view.getSaveButton().triggerClick();
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (rig.results(), before);
    rig.gui().removeGuiMessageListener (15, &requests);
}

// "Save as" lays a new save panel over the view at (20, 25, 180, 120),
// proposing a free form of the current project's name, with Cancel; its OK
// saves the working project into the user library as the current project.
TEST (LibraryView, SaveAsOpensASavePanelWhoseOkSavesTheProject)
{
    LibraryViewRig rig (writeLibrary);
    rig.processor->prepareToPlay (44100.0, 512);
    QMXLibraryView view;
    view.setSize (440, 300);
    view.getSaveAsButton().triggerClick();
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (view.getSaveAsPanel(), nullptr) << "nothing to save through before binding";

    view.bindListing (&rig.gui(), rig.listing());
    ASSERT_TRUE (flushMessageLoop());
    const auto currentName = rig.projects().getCurrentPreset()->getName();
    view.getSaveAsButton().triggerClick();
    ASSERT_TRUE (flushMessageLoop());
    auto* first = view.getSaveAsPanel();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->getParentComponent(), &view);
    EXPECT_EQ (first->getBounds(), juce::Rectangle<int> (20, 25, 180, 120));
    EXPECT_TRUE (first->isVisible());
    EXPECT_TRUE (first->getCancelButton().isVisible());
    EXPECT_EQ (first->getTitle().getText(), "Project: " + currentName);
    EXPECT_EQ (first->getNameField().getText(), rig.projects().makeUniqueName (currentName));
    EXPECT_NE (first->getNameField().getText(), currentName);

    const juce::Component::SafePointer<juce::Component> old (first);
    view.getSaveAsButton().triggerClick();
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_EQ (old.getComponent(), nullptr) << "the one before is gone";
    auto& panel = *view.getSaveAsPanel();
    panel.getNameField().setText ("From The Library", true);
    panel.getOkButton().triggerClick();
    ASSERT_TRUE (flushMessageLoop());
    EXPECT_FALSE (panel.isVisible());

    const auto file = rig.libraryFolder().getChildFile ("User").getChildFile ("From The Library").getChildFile (
        "From The Library.dat");
    juce::AudioBuffer<float> buffer (34, 512);
    juce::MidiBuffer midi;
    auto* hub = rig.processor->getHub();
    const bool ended = runMessageLoopUntil (
        [&] {
            rig.processor->processBlock (buffer, midi);
            auto* loader = hub->getLoader();
            return file.existsAsFile() && (loader == nullptr || ! loader->isThreadRunning()) && ! hub->isLoadBusy();
        },
        10000);
    EXPECT_TRUE (ended);
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (rig.projects().getCurrentPreset()->getName(), "From The Library");
}

// Layout at 440 x 300: u = 20, columns of 100, the results 160 wide; the
// four buttons 24 square from x 360, 39 apart.
TEST (LibraryView, LaysOutItsFiltersResultsAndButtons)
{
    LibraryViewRig rig (writeLibrary);
    QMXLibraryView view;
    view.bindListing (&rig.gui(), rig.listing());
    view.setSize (440, 300);
    using R = juce::Rectangle<int>;
    struct Case
    {
        juce::Component* component;
        R bounds;
    };
    for (const auto& c : { Case { &view.getFilterLabel (0), R (20, 10, 100, 14) },
                           Case { &view.getFilterLabel (1), R (140, 10, 100, 14) },
                           Case { &view.getFilterCombo (0), R (20, 24, 100, 14) },
                           Case { &view.getFilterCombo (1), R (140, 24, 100, 14) },
                           Case { view.getFilterList (0), R (20, 48, 100, 233) },
                           Case { view.getFilterList (1), R (140, 48, 100, 233) },
                           Case { &view.getClearButton (0), R (20, 281, 100, 14) },
                           Case { &view.getClearButton (1), R (140, 281, 100, 14) },
                           Case { &view.getTypeCombo(), R (260, 10, 100, 14) },
                           Case { &view.getResultList(), R (260, 44, 160, 246) },
                           Case { &view.getNewButton(), R (360, 10, 24, 24) },
                           Case { &view.getDeleteButton(), R (477, 10, 24, 24) } })
        EXPECT_EQ (c.component->getBounds(), c.bounds) << c.component->getName();
    EXPECT_EQ (view.getFilterLabel (0).getText(), "Filter 1:");
    EXPECT_EQ (view.getFilterLabel (1).getText(), "Filter 2:");
    EXPECT_EQ (view.getClearButton (0).getButtonText(), "All");
    EXPECT_EQ (view.getResultList().getName(), "Results:");
    EXPECT_EQ (view.getFilterList (0)->getName(), "See only:");
}
