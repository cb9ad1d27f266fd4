/*
 * Provides the two kinds of list box used by a library panel: one for results and one for the
 * values of an attribute filter, with a variant that stores drum types as numbers. Each list is
 * its own model, so JUCE's selection callbacks arrive in the list itself. The result list delays a
 * choice and hands the settled row to its owner, while a filter list writes its choice straight to
 * the preset listing. Selections made by code are muted by a flag in each list, so that mirroring
 * outside state is not taken for a user's choice. A result dragged onto a filter value selects
 * that value.
 */
#include "gui/browser/QMXPresetLists.h"

#include "data/preset/QMXPresetNaming.h"
#include "gui/toolkit/QMXLookAndFeel.h"
#include "plugin/QMXProjectServices.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
constexpr const char* kPresetDrag = "QMX_PRESET";
/** Without the main look-and-feel: its list text height. */
constexpr int kListTextHeight = 11;

void paintListFrame (juce::ListBox& list, juce::Graphics& g)
{
    g.setColour (list.findColour (juce::ListBox::backgroundColourId));
    // Inset by one pixel with rounded corners, which leaves the corners unpainted; the lists are
    // therefore set non-opaque.
    g.fillRoundedRectangle (1.0f, 1.0f, (float) (list.getWidth() - 2), (float) (list.getHeight() - 2), 3.0f);
}

void paintListOutline (juce::ListBox& list, juce::Graphics& g)
{
    if (auto* look = getQMXLookAndFeel())
        look->drawRowOutline (g, 0, 0, list.getWidth(), list.getHeight());
}

/** 1.3 list text heights: 14 pixels with the main look. */
void settleRowHeight (juce::ListBox& list)
{
    auto* look = getQMXLookAndFeel();
    // The product is truncated: 11 * 1.3 = 14.3 becomes 14.
    const int height = (int) ((float) (look != nullptr ? look->getTabFontHeight() : kListTextHeight) * 1.3f);
    // setRowHeight refreshes the list's content, so it is skipped when a resize leaves the height
    // as it was.
    if (list.getRowHeight() != height)
        list.setRowHeight (height);
}

void paintRow (const juce::String& text, int row, juce::Graphics& g, int width, int height, bool selected,
               bool available)
{
    if (auto* look = getQMXLookAndFeel())
        look->drawListRow (text, row, g, width, height, selected, available, true);
}
} // namespace

// ---------------------------------------------------------------- results

QMXResultList::QMXResultList (const juce::String& name, QMXPresetPanelInterface* owner)
    : juce::ListBox (name, nullptr), mOwner (owner)
{
    // Its own model, given once the model part is made.
    setModel (this);
    setMultipleSelectionEnabled (false);
    setOpaque (false);
}

QMXResultList::~QMXResultList()
{
    stopTimer();
    // The model part of this object is destroyed before the ListBox part, which must not be left
    // pointing at it.
    setModel (nullptr);
}

void QMXResultList::setItems (const juce::StringArray& items)
{
    mItems = items;
    updateContent();
    // Needed when names change but their number does not, since updateContent looks mainly at the
    // row count.
    repaint();
}

void QMXResultList::selectRowQuietly (int row)
{
    // selectRow calls selectedRowsChanged before it returns, so the flag covers exactly this
    // selection.
    const juce::ScopedValueSetter<bool> quiet (mQuiet, true);
    selectRow (row, false, true);
}

void QMXResultList::paint (juce::Graphics& g) { paintListFrame (*this, g); }
void QMXResultList::paintOverChildren (juce::Graphics& g) { paintListOutline (*this, g); }

void QMXResultList::resized()
{
    juce::ListBox::resized();
    settleRowHeight (*this);
}

void QMXResultList::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    paintRow (mItems[row], row, g, width, height, rowIsSelected, true);
}

void QMXResultList::selectedRowsChanged (int lastRow)
{
    // -1 means that nothing is selected any more, which is no choice to report.
    if (mQuiet || lastRow == -1)
        return;
    mPendingRow = lastRow;
    mLastChangeMs = juce::Time::getMillisecondCounter();
    // Each change restarts the delay, so moving quickly through rows reports only the last:
    // changes at 0 and 150 ms give one report at about 350 ms.
    startTimer (kReportDelayMs);
}

juce::var QMXResultList::getDragSourceDescription (const juce::SparseSet<int>&) { return kPresetDrag; }

void QMXResultList::timerCallback()
{
    // The framework's timers may come early after a busy message thread.
    const auto since = juce::Time::getMillisecondCounter() - mLastChangeMs;
    if (since < (juce::uint32) kReportDelayMs)
    {
        // Waits for the remainder only: a call after 120 ms sets 80 more. The remainder is at
        // least 1 here.
        startTimer (kReportDelayMs - (int) since);
        return;
    }
    // JUCE timers repeat until stopped, so without this the same row would be reported again and
    // again.
    stopTimer();
    if (mOwner != nullptr)
        mOwner->resultRowChosen (mPendingRow);
}

// ---------------------------------------------------------------- filter values

QMXFilterList::QMXFilterList (const juce::String& name, QMXPresetListing* listing, int filterId)
    : juce::ListBox (name, nullptr), mListing (listing), mFilterId (filterId)
{
    setModel (this);
    setMultipleSelectionEnabled (false);
    setOpaque (false);
}

QMXFilterList::~QMXFilterList()
{
    // Detaching the model must not clear the filter in the listing, which lives on after this
    // list.
    mNotify = false;
    setModel (nullptr);
}

int QMXFilterList::addValue (const juce::String& text)
{
    mValues.add (text);
    // mAvailable runs parallel to mValues; both grow and are cleared together, so one row index
    // fits both.
    mAvailable.add (true);
    updateContent();
    return mValues.size() - 1;
}

void QMXFilterList::setValueAvailable (int row, bool available)
{
    if (juce::isPositiveAndBelow (row, mAvailable.size()))
        mAvailable.set (row, available);
    updateContent();
    repaint();
}

bool QMXFilterList::isValueAvailable (int row) const
{
    return juce::isPositiveAndBelow (row, mAvailable.size()) && mAvailable[row];
}

void QMXFilterList::clearValues (bool notify)
{
    mNotify = notify;
    mValues.clear();
    mAvailable.clear();
    // Dropping selected rows calls selectedRowsChanged from in here, while mNotify still has the
    // caller's setting. Afterwards it is always on again.
    updateContent();
    mNotify = true;
}

juce::StringArray QMXFilterList::getSelectedValues() const
{
    juce::StringArray values;
    for (int row = 0; row < mValues.size(); ++row)
        if (isRowSelected (row))
            values.add (mValues[row]);
    return values;
}

void QMXFilterList::selectValue (const juce::String& text)
{
    const int row = indexOfValue (text);
    // An unknown value leaves the present selection alone.
    if (row >= 0)
        selectRow (row, false, true);
}

void QMXFilterList::syncSelectionWithFilter()
{
    if (mListing == nullptr)
        return;
    // Passing each step on would clear the filter between the old value's
    // deselection and the new one's selection, and lose a greyed value.
    const juce::ScopedValueSetter<bool> quiet (mNotify, false);
    juce::StringArray wanted;
    for (const auto& value : mListing->getFilterValues (mFilterId))
        wanted.add (rowTextOfFilterValue (value));
    // Rows already selected and still wanted are ticked off and the others deselected, leaving in
    // wanted only what has yet to be selected. With "A" selected and the filter at "B", "A" is
    // deselected here and "B" selected below.
    for (int row = 0; row < mValues.size(); ++row)
    {
        if (! isRowSelected (row))
            continue;
        const int index = wanted.indexOf (mValues[row]);
        if (index >= 0)
            wanted.remove (index);
        else
            deselectRow (row);
    }
    for (const auto& value : wanted)
        if (const int row = indexOfValue (value); row >= 0 && ! isRowSelected (row))
            selectValue (value);
}

void QMXFilterList::paint (juce::Graphics& g) { paintListFrame (*this, g); }
void QMXFilterList::paintOverChildren (juce::Graphics& g) { paintListOutline (*this, g); }

void QMXFilterList::resized()
{
    juce::ListBox::resized();
    settleRowHeight (*this);
}

void QMXFilterList::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    // The row under a drag is drawn as selected to show where a drop would land; the real
    // selection does not change until then.
    paintRow (mValues[row], row, g, width, height, rowIsSelected || row == mDragOverRow, isValueAvailable (row));
}

void QMXFilterList::selectedRowsChanged (int lastRow)
{
    if (! mNotify || mListing == nullptr)
        return;
    if (lastRow == -1)
        mListing->setFilterValues (mFilterId, {});
    else if (isValueAvailable (lastRow))
        mListing->setFilterValues (mFilterId, getSelectedValues());
}

bool QMXFilterList::isInterestedInDragSource (const SourceDetails& details)
{
    return details.description.toString() == kPresetDrag;
}

void QMXFilterList::itemDragEnter (const SourceDetails& details)
{
    // Beyond the last row this yields -1, so no row is highlighted.
    mDragOverRow = getRowContainingPosition (details.localPosition.x, details.localPosition.y);
    repaint();
}

void QMXFilterList::itemDragMove (const SourceDetails& details)
{
    mDragOverRow = getRowContainingPosition (details.localPosition.x, details.localPosition.y);
}

void QMXFilterList::itemDragExit (const SourceDetails&)
{
    mDragOverRow = -1;
    repaint();
}

void QMXFilterList::itemDropped (const SourceDetails& details)
{
    const int row = getRowContainingPosition (details.localPosition.x, details.localPosition.y);
    // The chosen row shows itself as selected from here on.
    mDragOverRow = -1;
    // An ordinary selection, so it reaches selectedRowsChanged and sets the filter like a click.
    // The dragged preset itself is not consulted.
    if (row >= 0)
        selectRow (row, false, true);
    repaint();
}

// ---------------------------------------------------------------- drum types

int QMXDrumFilterList::drumTypeOfName (const juce::String& name)
{
    if (name.isEmpty())
        return 0;
    // Starts at 1 because 0 is the answer for "no type". The comparison is exact, including case.
    for (int type = 1; type < QMXPresetNaming::kDrumTypes; ++type)
        if (QMXPresetNaming::getDrumTypeName (type) == name)
            return type;
    return 0;
}

void QMXDrumFilterList::selectedRowsChanged (int lastRow)
{
    if (! isNotifying() || getListing() == nullptr)
        return;
    if (lastRow == -1)
    {
        getListing()->setFilterValues (getFilterId(), {});
        return;
    }
    // The row shows a name but the filter keeps a number: the name of type 3 is stored as "3". A
    // name without a type gives 0 and leaves the filter unchanged.
    const int type = drumTypeOfName (getValue (lastRow));
    if (type > 0 && isValueAvailable (lastRow))
        getListing()->setFilterValues (getFilterId(), juce::StringArray (juce::String (type)));
}

juce::String QMXDrumFilterList::rowTextOfFilterValue (const juce::String& value) const
{
    // The reverse of selectedRowsChanged, used when the selection is matched to the filter: "3"
    // becomes the name of type 3. The emptiness test is needed because containsOnly is also true
    // for an empty string.
    const auto name = value.containsOnly ("0123456789") && value.isNotEmpty()
                          ? QMXPresetNaming::getDrumTypeName (value.getIntValue())
                          : juce::String();
    // A value that is not a number, or whose number has no name, is looked up among the rows as it
    // stands.
    return name.isNotEmpty() ? name : value;
}

} // namespace KORVANE_TAVIK_LOWBREL
