#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace KORVANE_TAVIK_LOWBREL
{

class QMXPresetListing;

/** The library panel that owns a result list. Message thread. */
class QMXPresetPanelInterface
{
public:
    virtual ~QMXPresetPanelInterface() = default;
    /** The user's choice of a result row, 200 ms after the selection last changed. */
    virtual void resultRowChosen (int row) = 0;
};

/** The names of a library panel's results ("Results:"). A choice reaches
    the owner once, 200 ms after the selection last changed; rows drag as
    "QMX_PRESET". Its own model. Message thread. */
class QMXResultList : public juce::ListBox, public juce::ListBoxModel, private juce::Timer
{
public:
    static constexpr int kReportDelayMs = 200;

    QMXResultList (const juce::String& name, QMXPresetPanelInterface* owner);
    ~QMXResultList() override;

    void setItems (const juce::StringArray& items);
    const juce::StringArray& getItems() const noexcept { return mItems; }
    /** Selects and shows the row without telling the owner. */
    void selectRowQuietly (int row);

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

    int getNumRows() override { return mItems.size(); }
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowIsSelected) override;
    void selectedRowsChanged (int lastRow) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& rows) override;

private:
    void timerCallback() override;

    juce::StringArray mItems;
    QMXPresetPanelInterface* mOwner;
    bool mQuiet = false;
    int mPendingRow = 0;
    juce::uint32 mLastChangeMs = 0;

    JUCE_DECLARE_NON_COPYABLE (QMXResultList)
};

/** The values of one attribute filter of a library list ("See only:"),
    each available or greyed. Choosing an available value sets the filter;
    a result dropped on a value chooses it. Its own model. Message thread. */
class QMXFilterList : public juce::ListBox, public juce::ListBoxModel, public juce::DragAndDropTarget
{
public:
    /** filterId 0 or 1: the panel's first or second attribute filter. */
    QMXFilterList (const juce::String& name, QMXPresetListing* listing, int filterId);
    ~QMXFilterList() override;

    /** Appends an available value; its row. */
    int addValue (const juce::String& text);
    void setValueAvailable (int row, bool available);
    bool isValueAvailable (int row) const;
    /** Empties the list; with notify off the list hears nothing of it. */
    void clearValues (bool notify);
    juce::String getValue (int row) const { return mValues[row]; }
    /** Exact case; -1 when absent. */
    int indexOfValue (const juce::String& text) const { return mValues.indexOf (text); }
    juce::StringArray getSelectedValues() const;
    /** Selects and shows the value's row alone, when the value is there. */
    void selectValue (const juce::String& text);
    /** The selection becomes the list's values of the filter; the
        manager is not told of it again. */
    void syncSelectionWithFilter();
    int getDragOverRow() const noexcept { return mDragOverRow; }
    int getFilterId() const noexcept { return mFilterId; }

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

    int getNumRows() override { return mValues.size(); }
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowIsSelected) override;
    void selectedRowsChanged (int lastRow) override;

    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails& details) override;
    void itemDragMove (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;

protected:
    /** The row text that stands for one of the filter's values. */
    virtual juce::String rowTextOfFilterValue (const juce::String& value) const { return value; }
    bool isNotifying() const noexcept { return mNotify; }
    QMXPresetListing* getListing() const noexcept { return mListing; }

private:
    juce::StringArray mValues;
    juce::Array<bool> mAvailable;
    int mDragOverRow = -1;
    QMXPresetListing* mListing;
    int mFilterId;
    bool mNotify = true;

    JUCE_DECLARE_NON_COPYABLE (QMXFilterList)
};

/** A filter list of drum-type names whose choice is stored as the type's
    number ("1".."17"), as instruments keep their "Drum". */
class QMXDrumFilterList : public QMXFilterList
{
public:
    using QMXFilterList::QMXFilterList;

    /** The drum type of a name, 0 for none. */
    static int drumTypeOfName (const juce::String& name);

    void selectedRowsChanged (int lastRow) override;

protected:
    juce::String rowTextOfFilterValue (const juce::String& value) const override;
};

} // namespace KORVANE_TAVIK_LOWBREL
