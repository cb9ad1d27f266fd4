#pragma once

#include "gui/browser/QMXPresetLists.h"
#include "gui/toolkit/KWPanel.h"
#include "gui/toolkit/QMXLabel.h"
#include "plugin/QMXProjectServices.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

class KWGuiInterface;
class QMXProjectServices;
class QMXPresetListing;
class QMXSaveAsPanel;

/** Two attribute filters over a library list (each a combo of the
    attribute names the library holds and a list of that attribute's
    values), the results that pass them and a "Filter type" combo.

    Only a panel the user can see changes its list's filters or
    display mode: a hidden one (the editor keeps one bound and never shows
    it) follows the list and leaves the filters, which the visible
    library views and the host's saved state rely on, as they are. Message
    thread. */
class QMXLibraryPanel : public KWPanel,
                        public QMXPresetPanelInterface,
                        public juce::ComboBox::Listener,
                        public juce::Button::Listener,
                        public QMXProjectListener
{
public:
    static constexpr const char* kNoFilter = "No Filter";
    static constexpr int kNoFilterId = 1;

    QMXLibraryPanel();
    ~QMXLibraryPanel() override;

    virtual void refreshResults() = 0;
    /** The values of filter j's attribute, those missing from the library
        greyed, the list's first chosen value selected. */
    virtual void rebuildFilterList (int filter);
    /** The combo of filter j shows the list's attribute of it ("No Filter"
        for none, nothing for one it does not offer). */
    virtual void syncFilterCombo (int filter);
    /** Once: offers the flagged attributes the library holds, makes the
        filter lists, shows the results and listens to the list. A panel
        the user sees applies the library's preferred attributes. */
    virtual void bindListing (KWGuiInterface* gui, QMXPresetListing* listing);
    /** Widens the filters until the current preset is among the results
        (a panel the user sees); then selects its row, or none. */
    virtual void showCurrentPreset();
    /** The lists' values again, each enabled when the library holds it. */
    virtual void refreshFilterAvailability();
    virtual void updateCommandButtons (int presetKind) = 0;

    QMXPresetListing* getListing() const noexcept { return mListing; }
    juce::ComboBox& getFilterCombo (int filter) noexcept { return mFilterCombos[filter != 0 ? 1 : 0]; }
    juce::ComboBox& getTypeCombo() noexcept { return mTypeCombo; }
    juce::Label& getFilterLabel (int filter) noexcept { return mFilterLabels[filter != 0 ? 1 : 0]; }
    QMXLcdTextButton& getClearButton (int filter) noexcept { return *mClearButtons[filter != 0 ? 1 : 0]; }
    /** Null until bound. */
    QMXFilterList* getFilterList (int filter) const noexcept { return mFilterLists[filter != 0 ? 1 : 0].get(); }
    QMXResultList& getResultList() noexcept { return mResults; }

    void resized() override;
    void comboBoxChanged (juce::ComboBox* combo) override;
    void buttonClicked (juce::Button* button) override;
    void projectChanged (Change change, int a, int b, KorvanePreset* preset) override;

protected:
    /** Whether the user can see the panel, and so may change the filters. */
    bool mayChangeFilters() const { return isShowing(); }
    /** The attribute the combo of filter j shows; empty for "No Filter" or none. */
    juce::String comboAttribute (int filter);
    /** Fills list j with the values of its combo's attribute; true when its rows changed. */
    bool fillFilterList (int filter);

    KWGuiInterface* mGui = nullptr;
    QMXPresetListing* mListing = nullptr;
    juce::ComboBox mTypeCombo { "Filter type" };

private:
    void clearFilter (int filter);
    static bool isValidFilter (int filter) noexcept { return filter == 0 || filter == 1; }

    std::unique_ptr<QMXLcdTextButton> mClearButtons[2];
    juce::Label mFilterLabels[2] { { "Filter 1 Label", "Filter 1:" }, { "Filter 2 Label", "Filter 2:" } };
    juce::ComboBox mFilterCombos[2] { juce::ComboBox ("Filter 1"), juce::ComboBox ("Filter 2") };
    std::unique_ptr<QMXFilterList> mFilterLists[2];
    QMXResultList mResults { "Results:", this };

    JUCE_DECLARE_NON_COPYABLE (QMXLibraryPanel)
};

/** The library panel with its preset kinds ("Project", "Kit", "Seq") and
    four hidden command buttons; a chosen result asks the editor to load it
    (GUI message 15 with the kind, the result, the flag 0 and this view's
    list). */
class QMXLibraryView : public QMXLibraryPanel
{
public:
    static constexpr int kLibraryRequestMessage = 15;
    static constexpr int kSoundDesignerMode = 3250;

    QMXLibraryView();
    ~QMXLibraryView() override;

    /** What saves and creates projects (the project view's); without them
        those buttons do nothing. */
    void setProjectServices (QMXProjectServices* services) noexcept { mServices = services; }

    void refreshResults() override;
    void updateCommandButtons (int presetKind) override;
    void resultRowChosen (int row) override;

    virtual void newClicked();
    virtual void saveClicked();
    /** A new save panel over the view, proposing a free form of the current
        preset's name, with Cancel. */
    virtual void saveAsClicked();
    virtual void deleteClicked() {}

    /** Null until "Save as" first made one. */
    QMXSaveAsPanel* getSaveAsPanel() const noexcept { return mSaveAsPanel.get(); }

    QMXLcdTextButton& getNewButton() noexcept { return *mButtons[0]; }
    QMXLcdTextButton& getSaveButton() noexcept { return *mButtons[1]; }
    QMXLcdTextButton& getSaveAsButton() noexcept { return *mButtons[2]; }
    QMXLcdTextButton& getDeleteButton() noexcept { return *mButtons[3]; }

    void resized() override;
    void buttonClicked (juce::Button* button) override;

private:
    std::unique_ptr<QMXLcdTextButton> mButtons[4];
    QMXProjectServices* mServices = nullptr;
    /** A child of the view; replaced by each "Save as". */
    std::unique_ptr<QMXSaveAsPanel> mSaveAsPanel;

    JUCE_DECLARE_NON_COPYABLE (QMXLibraryView)
};

} // namespace KORVANE_TAVIK_LOWBREL
