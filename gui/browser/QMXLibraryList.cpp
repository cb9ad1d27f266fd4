/*
 * Shows the library's lists as rows of text on pictures and turns clicks, selection and drags into
 * calls on one listener. The list is its own model, so the framework asks it for rows, and it also
 * listens to its row components to know which row lies under the mouse. A drag carries only the
 * list's description; drop targets compare that text with their own to decide whether they take
 * it. The drag's start is noted while its picture is made and reported from the next mouseDrag,
 * once the drag is really active. createLibraryList builds each list from a table keyed by role.
 */
#include "gui/browser/QMXLibraryList.h"

#include "gui/toolkit/QMXListBoxLookAndFeel.h"
#include "gui/toolkit/QMXLookAndFeel.h"

#include <algorithm>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
constexpr float kRowTextHeight = 10.0f;
constexpr float kHighlightOpacity = 0.5f;
constexpr float kMarkerOpacity = 0.7f;
/** The hovered row's picture loses this much at top and bottom: it looks zoomed. */
constexpr int kHoverCrop = 3;
} // namespace

// ---------------------------------------------------------------- the list

QMXLibraryList::QMXLibraryList (const juce::String& name, const juce::String& dragDescription,
                                QMXLibraryListListener* listener, Pictures pictures, bool currentProject)
    : juce::ListBox (name, nullptr), mDescription (dragDescription), mListener (listener),
      mPictures (std::move (pictures)), mMarker (getEmbeddedImage (EmbeddedPicture::renderedPatternMarker))
{
    // The base got a null model because the model half of this object wasn't built yet; from here
    // on it can be asked for rows.
    setModel (this);
    setMultipleSelectionEnabled (false);
    setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    // Settled here, never while painting: a height set in a row's paint
    // lays the list out again in the middle of drawing it.
    setRowHeight (getSettledRowHeight());
    // The rows are child components that receive the mouse themselves, so the list listens to its
    // children too. Their events come in the child's coordinates, which followMouse converts.
    addMouseListener (this, true);
    if (auto* main = getQMXLookAndFeel())
        setLookAndFeel (currentProject ? main->mListBoxLookAndFeelA.get() : main->mListBoxLookAndFeelB.get());
}

QMXLibraryList::~QMXLibraryList()
{
    // Undone while the whole object still exists: ListBoxModel is destroyed before ListBox, which
    // must not be left with a pointer to it. The look-and-feel belongs to the main one, so it is
    // only detached here.
    removeMouseListener (this);
    setLookAndFeel (nullptr);
    setModel (nullptr);
}

int QMXLibraryList::getSettledRowHeight() const noexcept
{
    // A picture 39 high gives rows of 40, the extra line being where the separator goes.
    return mPictures.normal.isValid() ? mPictures.normal.getHeight() + 1 : kPlainRowHeight;
}

void QMXLibraryList::setRowNames (const juce::StringArray& names)
{
    mNames = names;
    // The names set the number of rows, so the list has to count again. Current, hover, highlight
    // and marker rows are plain indices and are not moved along with the names.
    updateContent();
    repaint();
}

void QMXLibraryList::setRowIcons (const juce::Array<juce::Image>& icons)
{
    mIcons.clear();
    mIcons.addArray (icons);
    updateContent();
    repaint();
}

void QMXLibraryList::setRowHighlight (bool on, int row)
{
    mHighlightOn = on;
    mHighlightRow = row;
    // Row -1 means every row, so there is nothing to scroll to. A real row is scrolled to even
    // when the highlight is being switched off.
    if (row != -1)
        scrollToEnsureRowIsOnscreen (row);
    repaint();
}

void QMXLibraryList::setRowMarker (int row, bool on)
{
    // Rows outside 0..15 are ignored here and read as unmarked by getRowMarker, so callers need
    // not check the range.
    if (juce::isPositiveAndBelow (row, kMarkerRows))
        mMarkers[row] = on;
}

bool QMXLibraryList::getRowMarker (int row) const noexcept
{
    return juce::isPositiveAndBelow (row, kMarkerRows) && mMarkers[row];
}

const juce::Image& QMXLibraryList::backgroundFor (int row, bool isSelected) const
{
    // Being current wins over being selected. The last row then looks for its own variant of the
    // same state and falls back to the usual picture if there is none: in a list of 4 names only
    // row 3 does so.
    const bool current = row == mCurrentRow;
    const auto& usual = current ? mPictures.current : isSelected ? mPictures.selected : mPictures.normal;
    if (row + 1 != mNames.size())
        return usual;
    const auto& last = current ? mPictures.currentLast : isSelected ? mPictures.selectedLast : mPictures.normalLast;
    return last.isValid() ? last : usual;
}

void QMXLibraryList::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    const bool hovered = row == mHoverRow;
    const auto& background = backgroundFor (row, rowIsSelected);
    const bool lastRow = row + 1 == getNumRows();

    if (background.isValid())
    {
        const bool dimmed = mHighlightOn && (mHighlightRow == -1 || mHighlightRow == row);
        g.setOpacity (dimmed ? kHighlightOpacity : 1.0f);
        const int w = background.getWidth(), h = background.getHeight();
        if (hovered && h > 2 * kHoverCrop)
            g.drawImage (background, 0, 0, w, h, 0, kHoverCrop, w, h - 2 * kHoverCrop);
        else
            g.drawImage (background, 0, 0, w, h, 0, 0, w, h);
    }
    // Ends the dimming, so that icon, separator and text stay at full strength on a highlighted
    // row.
    g.setOpacity (1.0f);
    g.setColour (textColour);

    if (juce::isPositiveAndBelow (row, mIcons.size()) && mIcons.getReference (row).isValid())
    {
        const auto& icon = mIcons.getReference (row);
        // Hovering grows the icon by one pixel on each side, so its centre stays put.
        const auto box = hovered ? juce::Rectangle<int> (4, 1, 36, 36) : juce::Rectangle<int> (5, 2, 34, 34);
        g.drawImage (icon, box.getX(), box.getY(), box.getWidth(), box.getHeight(), 0, 0, icon.getWidth(),
                     icon.getHeight());
    }

    // The last argument uses the picture as a mask filled with the current colour, so the
    // separator takes the textColour set above.
    if (mPictures.separator.isValid() && ! lastRow)
        g.drawImageAt (mPictures.separator, 0, height - 1, true);

    if (juce::isPositiveAndBelow (row, mNames.size()))
    {
        // Later choices override earlier ones: hover beats current, current beats selected.
        auto colour = rowIsSelected ? (mDescription == LibraryDrag::project ? selectedProjectTextColour : selectedTextColour)
                                    : textColour;
        if (row == mCurrentRow)
            colour = currentTextColour;
        if (hovered)
            colour = hoverTextColour;
        g.setColour (colour);
        g.setFont (juce::Font (kRowTextHeight, juce::Font::plain));
        g.drawText (mNames[row], mTextIndent, 0, width, height, juce::Justification::centredLeft, true);
    }

    // Drawn last, so the marker lies over the text in the top right corner.
    if (mDescription == LibraryDrag::editPatterns && getRowMarker (row) && mMarker.isValid())
    {
        g.setOpacity (kMarkerOpacity);
        g.drawImageAt (mMarker, width - mMarker.getWidth(), 0);
    }
}

juce::var QMXLibraryList::getDragSourceDescription (const juce::SparseSet<int>&)
{
    return mDescription;
}

juce::ScaledImage QMXLibraryList::createSnapshotOfRows (const juce::SparseSet<int>& rows, int& x, int& y)
{
    // The framework makes the drag's picture just before it starts the drag.
    mDragStarting = true;
    return juce::ListBox::createSnapshotOfRows (rows, x, y);
}

void QMXLibraryList::selectedRowsChanged (int lastRow)
{
    if (mListener != nullptr)
        mListener->rowSelected (lastRow, mDescription);
}

void QMXLibraryList::listBoxItemClicked (int, const juce::MouseEvent& event)
{
    // Only the current project's lists have a menu; a right click in the others falls through both
    // tests.
    if (mListener == nullptr || ! event.mods.isRightButtonDown() || getNumSelectedRows() == 0)
        return;
    if (mDescription == LibraryDrag::editPatterns)
        mListener->patternsMenuRequested();
    else if (mDescription == LibraryDrag::editBank)
        mListener->bankMenuRequested();
}

void QMXLibraryList::listBoxItemDoubleClicked (int, const juce::MouseEvent&)
{
    if (mListener == nullptr)
        return;
    // The current project's lists match none of these, so a double click there does nothing.
    if (mDescription == LibraryDrag::project)
        mListener->projectRowDoubleClicked();
    else if (mDescription == LibraryDrag::bank)
        mListener->bankRowDoubleClicked();
    else if (mDescription == LibraryDrag::patterns)
        mListener->patternRowDoubleClicked();
}

void QMXLibraryList::followMouse (const juce::MouseEvent& event)
{
    // Moving from one row to the next also sends an exit, but its position is still inside the
    // list, so the hover goes straight to the new row. Only a position outside the list gives -1.
    const auto at = event.getEventRelativeTo (this).getPosition();
    const int row = getLocalBounds().contains (at) ? getRowContainingPosition (at.x, at.y) : -1;
    if (row != mHoverRow)
    {
        mHoverRow = row;
        repaint();
    }
}

void QMXLibraryList::mouseMove (const juce::MouseEvent& event)
{
    followMouse (event);
    repaint();
}

void QMXLibraryList::mouseEnter (const juce::MouseEvent& event) { followMouse (event); }
void QMXLibraryList::mouseExit (const juce::MouseEvent& event) { followMouse (event); }

void QMXLibraryList::mouseDrag (const juce::MouseEvent& event)
{
    followMouse (event);
    // Heard after the row's own handling, which may have just started the drag.
    if (! mDragStarting)
        return;
    // Cleared before the checks, so each start is reported at most once, and a drag that didn't
    // become active isn't reported by a later move.
    mDragStarting = false;
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);
    const int kind = LibraryDrag::kindOf (mDescription);
    if (container != nullptr && container->isDragAndDropActive() && kind >= 0 && mListener != nullptr)
        mListener->rowDragStarted (kind);
}

void QMXLibraryList::resized()
{
    juce::ListBox::resized();
    // Compared first because setting the height lays the rows out again.
    if (getRowHeight() != getSettledRowHeight())
        setRowHeight (getSettledRowHeight());
}

// ---------------------------------------------------------------- drop targets

bool QMXLibraryListDropTarget::takesPatterns (const SourceDetails& details) const
{
    return details.description.toString() == LibraryDrag::patterns && getDragDescription() == LibraryDrag::editPatterns;
}

bool QMXLibraryListDropTarget::takesBank (const SourceDetails& details) const
{
    return details.description.toString() == LibraryDrag::bank && getDragDescription() == LibraryDrag::editBank;
}

int QMXLibraryListDropTarget::rowAt (juce::Point<int> position)
{
    return getRowContainingPosition (position.x, position.y);
}

bool QMXLibraryListDropTarget::isInterestedInDragSource (const SourceDetails& details)
{
    // Wider than what is acted on: a pattern drag is accepted over the bank list too, but
    // takesPatterns then fails and the handlers ignore it.
    const auto description = details.description.toString();
    return description == LibraryDrag::patterns
        || (description == LibraryDrag::bank && getDragDescription() == LibraryDrag::editBank);
}

void QMXLibraryListDropTarget::itemDragEnter (const SourceDetails& details)
{
    auto* listener = getListener();
    if (listener == nullptr)
        return;
    if (takesPatterns (details))
        listener->patternsDraggedOver (rowAt (details.localPosition));
    else if (takesBank (details))
        listener->bankDraggedOver (rowAt (details.localPosition));
}

void QMXLibraryListDropTarget::itemDragMove (const SourceDetails& details)
{
    auto* listener = getListener();
    const int x = details.localPosition.x, y = details.localPosition.y;
    if (takesBank (details))
    {
        const int row = rowAt (details.localPosition);
        // The selection follows a bank drag. If it changes, the listener hears rowSelected before
        // bankDraggedOver.
        selectRow (row, false, true);
        if (listener != nullptr)
            listener->bankDraggedOver (row);
        return;
    }
    if (! takesPatterns (details))
        return;
    const int row = getRowContainingPosition (x, y);
    // Measured from the previous move, not from the drag's start, so a slow drag in steps of 5
    // pixels or fewer doesn't move the selection.
    const int moved = std::abs (mLastDragY - y);
    if (y < getHeight() - 3)
    {
        // Below the rows (row -1) there is no row after the one under the pointer.
        if (mLastDragY < y && moved > 5 && y >= getHeight() - kEdgeMargin && row >= 0 && row < getNumRows() - 1)
        {
            // In a list 200 high, a move from y 170 to 182 is 12 pixels down and past 180, so the
            // row after the pointer's is selected. The false lets the list scroll to it, which
            // brings hidden rows into view during the drag.
            selectRow (row + 1, false, true);
            if (listener != nullptr)
                listener->patternsDraggedOver (row + 1);
        }
        else if (moved > 5 && y <= kEdgeMargin && row > 0)
        {
            // Needs no downward or upward test: a first move at y 10 counts as 990 pixels from
            // kNoDragY and steps up at once. Testing row > 0 leaves out both the first row and -1.
            selectRow (row - 1, false, true);
            if (listener != nullptr)
                listener->patternsDraggedOver (row - 1);
        }
    }
    mLastDragY = y;
}

void QMXLibraryListDropTarget::itemDragExit (const SourceDetails&)
{
    // Makes the next drag start afresh; from 1000, a first move near the bottom of a lower list
    // doesn't count as moving down.
    mLastDragY = kNoDragY;
}

void QMXLibraryListDropTarget::itemDropped (const SourceDetails& details)
{
    auto* listener = getListener();
    if (listener == nullptr)
        return;
    // The row reported is the one under the pointer, which near an edge can differ from the row
    // itemDragMove selected.
    if (takesPatterns (details))
        listener->patternsDropped (rowAt (details.localPosition));
    else if (takesBank (details))
        listener->bankDropped (rowAt (details.localPosition));
}

// ---------------------------------------------------------------- the five lists

std::unique_ptr<QMXLibraryList> createLibraryList (LibraryListRole role, QMXLibraryListListener* listener)
{
    using E = EmbeddedPicture;
    struct Row
    {
        LibraryListRole role;
        const char* name;
        const char* description;
        E firstPicture;
        bool lastRows;
        E separator;
        bool dropTarget;
        int indent;
    };
    // The projects' indent leaves room for their pictures.
    static const Row rows[] = {
        { LibraryListRole::projects, "Projects", LibraryDrag::project, E::libraryProjectRowNormal, false,
          E::libraryProjectSeparator, false, 44 },
        { LibraryListRole::banks, "Kits And Bank", LibraryDrag::bank, E::libraryBankRowNormal, true,
          E::libraryBankSeparator, false, 12 },
        { LibraryListRole::patterns, "Pattern", LibraryDrag::patterns, E::libraryPatternRowNormal, false,
          E::libraryPatternSeparator, false, 12 },
        { LibraryListRole::editBanks, "Kits And Bank", LibraryDrag::editBank, E::editBankRowNormal, true,
          E::editBankSeparator, true, 12 },
        { LibraryListRole::editPatterns, "Pattern", LibraryDrag::editPatterns, E::editPatternRowNormal, false,
          E::editPatternSeparator, true, 12 },
    };
    // The result is used without a check for a miss, so every LibraryListRole needs its line in
    // the table.
    const auto& row = *std::find_if (std::begin (rows), std::end (rows), [role] (const Row& r) { return r.role == role; });
    // Counts on from the first picture, so the EmbeddedPicture values must stay consecutive and in
    // this order: normal, current, selected, then the same three for the last row where lastRows
    // is true.
    const auto at = [&row] (int i) { return getEmbeddedImage (static_cast<E> (static_cast<int> (row.firstPicture) + i)); };
    QMXLibraryList::Pictures pictures;
    pictures.normal = at (0);
    pictures.current = at (1);
    pictures.selected = at (2);
    // Without these the three pictures stay null, and backgroundFor uses the usual ones for the
    // last row.
    if (row.lastRows)
    {
        pictures.normalLast = at (3);
        pictures.currentLast = at (4);
        pictures.selectedLast = at (5);
    }
    pictures.separator = getEmbeddedImage (row.separator);
    std::unique_ptr<QMXLibraryList> list;
    // Drop targets are built as current-project lists, which also gives them the other scroll
    // bars.
    if (row.dropTarget)
        list = std::make_unique<QMXLibraryListDropTarget> (row.name, row.description, listener, std::move (pictures));
    else
        list = std::make_unique<QMXLibraryList> (row.name, row.description, listener, std::move (pictures));
    list->setTextIndent (row.indent);
    return list;
}

} // namespace KORVANE_TAVIK_LOWBREL
