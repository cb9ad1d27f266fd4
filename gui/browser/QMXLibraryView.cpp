/*
 * Lets the user narrow a preset listing by two attributes and load, create or save presets from
 * the result. A pick in a filter combo or value list is written to the shared listing, and the
 * widgets follow from the changes that projectChanged receives, so the listing holds the filter
 * state and the panel mirrors it. bindListing has to come first, since the refreshes return early
 * without a listing. The base panel handles filters and notifications; the derived view fills the
 * results, sends a chosen row to the editor and passes New and Save to the project services.
 */
#include "gui/browser/QMXLibraryView.h"

#include "data/preset/KorvanePreset.h"
#include "gui/editor/QMXSaveAsPanel.h"
#include "gui/toolkit/KWGuiInterface.h"
#include "gui/toolkit/KWGuiMessage.h"
#include "gui/toolkit/QMXLookAndFeel.h"
#include "plugin/QMXProjectServices.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
namespace libraryPanel
{
// These serve both as combo item ids and as the listing's display modes, which comboBoxChanged
// compares directly. None may be 0, the id JUCE keeps for a combo with nothing selected.
constexpr int typeProject = 1, typeKit = 2, typeSeq = 4;
// A step of 39 with buttons 24 wide leaves 15 pixels between neighbours.
constexpr int buttonSize = 24, buttonStep = 39;
/** Where the save panel lies over the view. */
const juce::Rectangle<int> saveAsBounds { 20, 25, 180, 120 };
} // namespace libraryPanel
} // namespace

// ---------------------------------------------------------------- the panel

QMXLibraryPanel::QMXLibraryPanel()
{
    for (int j = 0; j < 2; ++j)
    {
        mClearButtons[j] = std::make_unique<QMXLcdTextButton> ("All", false);
        mClearButtons[j]->setButtonText ("All");
        mClearButtons[j]->addListener (this);
        addAndMakeVisible (*mClearButtons[j]);
    }
    // Added hidden, without items or a listener; a derived panel that wants it supplies all three,
    // as QMXLibraryView does.
    addChildComponent (mTypeCombo);
    for (int j = 0; j < 2; ++j)
    {
        mFilterLabels[j].setJustificationType (juce::Justification::centredLeft);
        addAndMakeVisible (mFilterLabels[j]);
        mFilterCombos[j].addItem (kNoFilter, kNoFilterId);
        // Selected silently and before the listener is attached, so construction never reaches
        // comboBoxChanged.
        mFilterCombos[j].setSelectedId (kNoFilterId, juce::dontSendNotification);
        mFilterCombos[j].addListener (this);
        addAndMakeVisible (mFilterCombos[j]);
    }
    addAndMakeVisible (mResults);
    setLookAndFeel (getQMXLookAndFeel());
}

QMXLibraryPanel::~QMXLibraryPanel()
{
    // The listing is a raw pointer and is called here, so it has to outlive a panel bound to it.
    if (mListing != nullptr)
        mListing->removeListener (this);
    for (auto& combo : mFilterCombos)
        combo.removeListener (this);
    mTypeCombo.removeListener (this);
    setLookAndFeel (nullptr);
}

juce::String QMXLibraryPanel::comboAttribute (int filter)
{
    const auto text = getFilterCombo (filter).getText();
    return text == kNoFilter ? juce::String() : text;
}

void QMXLibraryPanel::bindListing (KWGuiInterface* gui, QMXPresetListing* listing)
{
    // Once: a second list would leave the first one calling a listener it no longer knows.
    if (mListing != nullptr || listing == nullptr)
        return;
    mGui = gui;
    mListing = listing;
    const auto names = mListing->getAttributeNames();
    const auto present = mListing->getLibraryAttributeNames();

    // 0 stands for "no preferred attribute offered"; it cannot clash with an item, whose ids start
    // at 2.
    int preferred[2] = { 0, 0 };
    for (int k = 0; k < names.size(); ++k)
    {
        const auto& name = names[k];
        if (! mListing->isFilterAttribute (name) || ! present.contains (name))
            continue;
        for (int j = 0; j < 2; ++j)
        {
            // The id is the name's index plus 2, as "No Filter" holds id 1: the name at index 3
            // gets id 5. Skipped names leave gaps, so an id does not give an item's position.
            mFilterCombos[j].addItem (name, k + 2);
            if (name == mListing->getPreferredName (j))
                preferred[j] = k + 2;
        }
    }

    for (int j = 0; j < 2; ++j)
    {
        mFilterLists[j] = std::make_unique<QMXFilterList> ("See only:", mListing, j);
        addAndMakeVisible (*mFilterLists[j]);
    }
    rebuildFilterList (0);
    rebuildFilterList (1);
    refreshResults();
    // Registered before the combos are set below: those selections can change the listing, and its
    // reports must reach projectChanged for the value lists to be filled.
    mListing->addListener (this);

    for (int j = 0; j < 2; ++j)
    {
        // The synchronous notification runs comboBoxChanged at once, which writes the preferred
        // attribute to the listing. Otherwise the combo takes over the attribute the listing
        // already has.
        if (mayChangeFilters() && preferred[j] != 0)
            mFilterCombos[j].setSelectedId (preferred[j], juce::sendNotificationSync);
        else
            syncFilterCombo (j);
    }
    // The filter lists were null at any earlier layout and were skipped there, so they get their
    // bounds now.
    resized();
}

bool QMXLibraryPanel::fillFilterList (int filter)
{
    auto* list = getFilterList (filter);
    if (list == nullptr || mListing == nullptr)
        return false;
    const auto attribute = comboAttribute (filter);
    juce::StringArray values, present;
    if (attribute.isNotEmpty())
    {
        values = mListing->getAttributeValues (attribute);
        present = mListing->getLibraryAttributeValues (attribute);
    }
    // Rows are replaced only when the values or their order differ. Identical rows stay, and with
    // them the selection and scroll position.
    bool same = list->getNumRows() == values.size();
    for (int row = 0; same && row < values.size(); ++row)
        same = list->getValue (row) == values[row];
    if (! same)
    {
        // Silent, because emptying a list with a selected row would otherwise report a deselection
        // and clear the listing's filter.
        list->clearValues (false);
        for (const auto& value : values)
            list->addValue (value);
    }
    // Runs even when the rows were kept, since a value can gain or lose its last preset without
    // the set of values changing. The match ignores case, unlike the row comparison above.
    for (int row = 0; row < values.size(); ++row)
        list->setValueAvailable (row, present.contains (values[row], true));
    return ! same;
}

void QMXLibraryPanel::rebuildFilterList (int filter)
{
    auto* list = getFilterList (filter);
    if (list == nullptr)
        return;
    fillFilterList (filter);
    // The list is told of its own selection only when the user makes it.
    list->syncSelectionWithFilter();
}

void QMXLibraryPanel::refreshFilterAvailability()
{
    // Kept rows still carry their selection, so only a refilled list needs it restored.
    for (int j = 0; j < 2; ++j)
        if (fillFilterList (j))
            getFilterList (j)->syncSelectionWithFilter();
}

void QMXLibraryPanel::syncFilterCombo (int filter)
{
    if (mListing == nullptr || ! isValidFilter (filter))
        return;
    auto& combo = getFilterCombo (filter);
    const auto attribute = mListing->getFilterAttribute (filter);
    if (attribute.isEmpty())
    {
        combo.setSelectedId (kNoFilterId, juce::sendNotificationSync);
        return;
    }
    for (int i = 0; i < combo.getNumItems(); ++i)
        if (combo.getItemText (i) == attribute)
        {
            // This calls back into comboBoxChanged, which finds the text equal to the listing's
            // attribute and writes nothing, so the exchange ends there.
            combo.setSelectedId (combo.getItemId (i), juce::sendNotificationSync);
            return;
        }
    // Id 0 blanks the combo. comboBoxChanged ignores an empty text, so an attribute that is not
    // among the items survives in the listing.
    combo.setSelectedId (0, juce::sendNotificationSync);
}

void QMXLibraryPanel::showCurrentPreset()
{
    if (mListing == nullptr)
        return;
    auto* current = mGui != nullptr ? mGui->getCurrentProject() : nullptr;
    // A preset that already passes the filters needs no widening, and the filters stay untouched.
    if (current == nullptr || mListing->indexOf (current) >= 0)
        return;
    if (mayChangeFilters())
        for (int j = 0; j < 2; ++j)
            if (comboAttribute (j).isNotEmpty())
                clearFilter (j);
    // Looked up again because clearing the filters may have brought the preset in. A hidden panel
    // cleared nothing, so there the row is normally still negative and the selection is dropped.
    const int row = mListing->indexOf (current);
    if (row >= 0)
        refreshResults();
    else
        mResults.deselectAllRows();
}

// Clears the chosen values but keeps the attribute, so the combo does not change. The listing is
// used unchecked: the caller must have ruled out null.
void QMXLibraryPanel::clearFilter (int filter)
{
    if (auto* list = getFilterList (filter))
    {
        // The rows follow the filter below; the list need not tell it twice.
        list->clearValues (false);
        // The list is empty at this point, so the values are added afresh and none is selected.
        fillFilterList (filter);
    }
    if (! mListing->getFilterValues (filter).isEmpty())
        mListing->setFilterValues (filter, {});
}

void QMXLibraryPanel::comboBoxChanged (juce::ComboBox* combo)
{
    if (mListing == nullptr || ! mayChangeFilters())
        return;
    if (combo == &mTypeCombo)
    {
        // Writing only a differing mode keeps a selection that merely mirrors the listing from
        // being sent back to it.
        if (mTypeCombo.getSelectedId() != mListing->getDisplayMode())
            mListing->setDisplayMode (mTypeCombo.getSelectedId());
        return;
    }
    for (int j = 0; j < 2; ++j)
    {
        if (combo != &mFilterCombos[j])
            continue;
        const auto text = combo->getText();
        if (text == kNoFilter)
        {
            if (mListing->getFilterAttribute (j).isNotEmpty())
                mListing->setFilterAttribute (j, {});
            // Asked after the attribute was reset, so values that are already gone are not cleared
            // a second time.
            if (! mListing->getFilterValues (j).isEmpty())
                mListing->setFilterValues (j, {});
        }
        // No item shown (an attribute the panel does not offer): the filter stays.
        else if (text.isNotEmpty() && text != mListing->getFilterAttribute (j))
        {
            mListing->setFilterAttribute (j, text);
        }
    }
}

void QMXLibraryPanel::buttonClicked (juce::Button* button)
{
    for (int j = 0; j < 2; ++j)
        if (button == mClearButtons[j].get())
            if (auto* list = getFilterList (j))
                list->deselectAllRows();
}

void QMXLibraryPanel::projectChanged (Change change, int a, int, KorvanePreset*)
{
    // The meaning of a depends on the change: a filter index for the two list filter cases, a
    // preset kind for currentProjectChanged.
    switch (change)
    {
        case listSelectionChanged:
            if (isValidFilter (a) && getFilterList (a) != nullptr)
                getFilterList (a)->syncSelectionWithFilter();
            refreshResults();
            break;
        case projectRenamed:
        case projectsAdded:
        case projectModifiedChanged:
        case projectSaved:
        case projectLoaded:
        case listDisplayModeChanged:
            refreshResults();
            break;
        case projectAttributesChanged:
            refreshFilterAvailability();
            break;
        case currentProjectChanged:
            updateCommandButtons (a);
            showCurrentPreset();
            break;
        case projectRemoved:
            refreshResults();
            // A removed preset may have been the last one with some value, so both lists are
            // filled again and their selections matched to the listing.
            rebuildFilterList (0);
            rebuildFilterList (1);
            break;
        case listFilterChanged:
            if (isValidFilter (a))
            {
                // The combo goes first: rebuildFilterList takes the attribute from the combo's
                // text and would otherwise fill the list with the old attribute's values.
                syncFilterCombo (a);
                rebuildFilterList (a);
            }
            break;
        default:
            break;
    }
}

void QMXLibraryPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    // The width is split into 22 units: margins of 1 around columns of 5, 5 and 8. At width 440 a
    // unit is 20, so the columns start at 20, 140 and 260, and the last ends at 420.
    const int u = w / 22, m = u, c = (int) (5 * u), r = (int) (8 * u);
    mFilterLabels[0].setBounds (m, 10, c, 14);
    mFilterLabels[1].setBounds (c + 2 * m, 10, c, 14);
    mFilterCombos[0].setBounds (m, 24, c, 14);
    mFilterCombos[1].setBounds (c + 2 * m, 24, c, 14);
    if (mFilterLists[0] != nullptr)
        mFilterLists[0]->setBounds (m, 48, c, h - 67);
    if (mFilterLists[1] != nullptr)
        mFilterLists[1]->setBounds (c + 2 * m, 48, c, h - 67);
    mClearButtons[0]->setBounds (m, h - 19, c, 14);
    mClearButtons[1]->setBounds (c + 2 * m, h - 19, c, 14);
    mTypeCombo.setBounds (3 * m + 2 * c, 10, c, 14);
    mResults.setBounds (3 * m + 2 * c, 44, r, h - 54);
}

// ---------------------------------------------------------------- the view

QMXLibraryView::QMXLibraryView()
{
    using namespace libraryPanel;
    const char* const names[] = { "NewButton", "SaveButton", "SaveAsButton", "DeleteButton" };
    for (int i = 0; i < 4; ++i)
    {
        mButtons[i] = std::make_unique<QMXLcdTextButton> (names[i], false);
        mButtons[i]->addListener (this);
        addChildComponent (*mButtons[i]);
    }
    mTypeCombo.addItem ("Project", typeProject);
    mTypeCombo.addItem ("Kit", typeKit);
    mTypeCombo.addItem ("Seq", typeSeq);
    mTypeCombo.setSelectedId (typeProject, juce::dontSendNotification);
    mTypeCombo.addListener (this);
    mTypeCombo.setVisible (true);
}

// Defined here, where QMXSaveAsPanel is a complete type; the header only declares it, and
// unique_ptr needs the full type to delete it.
QMXLibraryView::~QMXLibraryView() = default;

void QMXLibraryView::refreshResults()
{
    if (mListing == nullptr)
        return;
    auto& results = getResultList();
    // The new names go in before the row is looked up and selected, so that the index fits the
    // rows shown.
    results.setItems (mListing->getResultNames());
    const int row = mListing->indexOf (mGui != nullptr ? mGui->getCurrentProject() : nullptr);
    if (row < 0)
        results.deselectAllRows();
    else if (! results.isRowSelected (row))
        results.selectRowQuietly (row);
}

void QMXLibraryView::updateCommandButtons (int presetKind)
{
    // Changes of another kind's current preset do not concern these buttons.
    if (mListing == nullptr || presetKind != mListing->getKind())
        return;
    auto* current = mGui != nullptr ? mGui->getCurrentProject() : nullptr;
    const bool designer = mGui != nullptr && mGui->getParameter (kSoundDesignerMode) != 0.0f;
    // Sound designer mode unlocks Save and Delete for every preset; otherwise only a current user
    // preset does.
    const bool enabled = designer || (current != nullptr && current->isUserPreset());
    getSaveButton().setEnabled (enabled);
    getDeleteButton().setEnabled (enabled);
}

void QMXLibraryView::resultRowChosen (int row)
{
    if (mGui == nullptr)
        return;
    // The handler reads a flag for a kit, and the results the index belongs to.
    auto* message = new KWGuiMessageWithListing (3, 0, mListing);
    // With "Kit" chosen, row 5 travels as 2, 5, 0.
    message->mInts[0] = mTypeCombo.getSelectedId();
    message->mInts[1] = row;
    message->mInts[2] = 0;
    mGui->sendGuiMessage (kLibraryRequestMessage, message, true);
}

void QMXLibraryView::newClicked()
{
    // The services have made it current; it is not set current again, which
    // would read it into the project past the hub.
    if (mServices == nullptr || ! mServices->newProject())
        return;
    for (int j = 0; j < 2; ++j)
    {
        const auto attribute = comboAttribute (j);
        auto* list = getFilterList (j);
        if (attribute.isEmpty() || list == nullptr)
            continue;
        const auto chosen = list->getSelectedValues();
        // The new project receives the value it is being filtered by. The lists are
        // single-selection, so the first chosen value is the only one.
        if (! chosen.isEmpty())
            mServices->setCurrentProjectAttribute (attribute, chosen[0]);
    }
}

void QMXLibraryView::saveClicked()
{
    if (mServices != nullptr)
        mServices->saveCurrentProjectInPlace();
}

void QMXLibraryView::saveAsClicked()
{
    using namespace libraryPanel;
    if (mGui == nullptr || mListing == nullptr)
        return;
    // A new panel each time: it names the project that is current now.
    mSaveAsPanel.reset();
    mSaveAsPanel = std::make_unique<QMXSaveAsPanel> (mGui);
    addChildComponent (*mSaveAsPanel);
    mSaveAsPanel->setBounds (saveAsBounds);
    const auto* current = mGui->getCurrentProject();
    mSaveAsPanel->setProposedName (mListing->makeUniqueName (current != nullptr ? current->getName() : juce::String()),
                                   true);
    // Shown only once its bounds and name are set, then raised with keyboard focus.
    mSaveAsPanel->setVisible (true);
    mSaveAsPanel->toFront (true);
}

void QMXLibraryView::buttonClicked (juce::Button* button)
{
    if (button == mButtons[0].get())
        newClicked();
    else if (button == mButtons[1].get())
        saveClicked();
    else if (button == mButtons[2].get())
        saveAsClicked();
    else if (button == mButtons[3].get())
        deleteClicked();
    else
        QMXLibraryPanel::buttonClicked (button);
}

void QMXLibraryView::resized()
{
    using namespace libraryPanel;
    QMXLibraryPanel::resized();
    const double unit = getWidth() / 22.0;
    // The buttons start right of the type combo. Here 5 units are multiplied before truncation:
    // width 450 gives 3 * 20 + 3 * 102 = 366.
    const int x0 = 3 * (int) unit + 3 * (int) (5 * unit);
    for (int i = 0; i < 4; ++i)
        mButtons[i]->setBounds (x0 + buttonStep * i, 10, buttonSize, buttonSize);
}

} // namespace KORVANE_TAVIK_LOWBREL
