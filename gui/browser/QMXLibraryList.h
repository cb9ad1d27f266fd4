#pragma once

#include "gui/browser/LibraryDragDescriptions.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{


/** What the owner of the library lists hears of them. Message thread;
    nothing by default except the pattern drop, which every owner takes. */
class QMXLibraryListListener
{
public:
    virtual ~QMXLibraryListListener() = default;
    /** The selection changed; row is the last one selected, -1 for none. */
    virtual void rowSelected (int /*row*/, const juce::String& /*dragDescription*/) {}
    /** A row drag has just started from a list of that kind (LibraryDrag::kindOf). */
    virtual void rowDragStarted (int /*kind*/) {}
    /** A library pattern was dropped on the current project's pattern list at row (-1 outside the rows). */
    virtual void patternsDropped (int row) = 0;
    /** A library bank was dropped on the current project's bank list at row. */
    virtual void bankDropped (int /*row*/) {}
    // Double clicks of the library's own lists; the owner reads the selection.
    virtual void projectRowDoubleClicked() {}
    virtual void bankRowDoubleClicked() {}
    virtual void patternRowDoubleClicked() {}
    /** A library pattern or bank is over that row of the matching current-project list. */
    virtual void patternsDraggedOver (int /*row*/) {}
    virtual void bankDraggedOver (int /*row*/) {}
    /** Never called by the lists; the owner's hint while a drag may render. */
    virtual void renderHintChanged (bool /*visible*/) {}
    /** A right click on a row of the current project's pattern or bank list with a row selected. */
    virtual void patternsMenuRequested() {}
    virtual void bankMenuRequested() {}
};

/** One of the library browser's lists: rows of names drawn on pictures,
    one of them the current item, the row under the mouse slightly zoomed,
    all of them dragged with the list's description. The description is
    also the list's key. Its own model. Message thread. */
class QMXLibraryList : public juce::ListBox, public juce::ListBoxModel
{
public:
    /** The row backgrounds; a null last-row picture uses the usual one, a
        null separator draws none. */
    struct Pictures
    {
        juce::Image normal, current, selected;
        juce::Image normalLast, currentLast, selectedLast;
        juce::Image separator;
    };

    /** The text of unselected rows. */
    static inline const juce::Colour textColour { 175, 178, 176 };
    static inline const juce::Colour selectedProjectTextColour { 7, 22, 39 };
    static inline const juce::Colour selectedTextColour { 77, 92, 109 };
    static inline const juce::Colour currentTextColour = juce::Colour (255, 153, 0).withAlpha (0.6f);
    static inline const juce::Colour hoverTextColour = juce::Colour (215, 230, 255).withAlpha (0.9f);
    /** Row height without a background picture. */
    static constexpr int kPlainRowHeight = 40;
    static constexpr int kMarkerRows = 16;

    /** currentProject: the scroll bars of the current project's lists. */
    QMXLibraryList (const juce::String& name, const juce::String& dragDescription, QMXLibraryListListener* listener,
                    Pictures pictures, bool currentProject = false);
    ~QMXLibraryList() override;

    const juce::String& getDragDescription() const noexcept { return mDescription; }

    void setRowNames (const juce::StringArray& names);
    const juce::StringArray& getRowNames() const noexcept { return mNames; }
    /** One picture per row or fewer; invalid ones draw nothing. */
    void setRowIcons (const juce::Array<juce::Image>& icons);
    void setTextIndent (int pixels) noexcept { mTextIndent = pixels; }
    int getTextIndent() const noexcept { return mTextIndent; }
    /** The row of the item loaded now, -1 for none; the owner repaints. */
    void setCurrentRow (int row) noexcept { mCurrentRow = row; }
    int getCurrentRow() const noexcept { return mCurrentRow; }
    /** Half-opaque backgrounds: of every row (row -1) or of that row,
        which is scrolled into view. */
    void setRowHighlight (bool on, int row);
    bool isHighlightOn() const noexcept { return mHighlightOn; }
    int getHighlightRow() const noexcept { return mHighlightRow; }
    /** Rows 0..15 only; drawn in the current project's pattern list. The
        owner repaints. */
    void setRowMarker (int row, bool on);
    bool getRowMarker (int row) const noexcept;
    /** The row drawn as under the mouse, -1 for none. */
    int getHoverRow() const noexcept { return mHoverRow; }
    /** The height every row takes: its background's plus a separator line. */
    int getSettledRowHeight() const noexcept;

    // ListBoxModel.
    int getNumRows() override { return mNames.size(); }
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowIsSelected) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& rows) override;
    void selectedRowsChanged (int lastRow) override;
    void listBoxItemClicked (int row, const juce::MouseEvent& event) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent& event) override;

    // The list hears its rows' mouse events too.
    void mouseMove (const juce::MouseEvent& event) override;
    void mouseEnter (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent&) override {}
    void mouseUp (const juce::MouseEvent&) override {}
    void resized() override;

protected:
    juce::ScaledImage createSnapshotOfRows (const juce::SparseSet<int>& rows, int& x, int& y) override;
    QMXLibraryListListener* getListener() const noexcept { return mListener; }

private:
    const juce::Image& backgroundFor (int row, bool isSelected) const;
    void followMouse (const juce::MouseEvent& event);

    juce::String mDescription;
    QMXLibraryListListener* mListener;
    Pictures mPictures;
    juce::Image mMarker;
    juce::StringArray mNames;
    juce::Array<juce::Image> mIcons;
    int mCurrentRow = -1;
    bool mHighlightOn = false;
    int mHighlightRow = -1;
    int mTextIndent = 0;
    int mHoverRow = -1;
    bool mMarkers[kMarkerRows] {};
    bool mDragStarting = false;

    JUCE_DECLARE_NON_COPYABLE (QMXLibraryList)
};

/** A list of the current project: the other scroll bars. */
class QMXCurrentProjectList : public QMXLibraryList
{
public:
    QMXCurrentProjectList (const juce::String& name, const juce::String& dragDescription,
                           QMXLibraryListListener* listener, Pictures pictures)
        : QMXLibraryList (name, dragDescription, listener, std::move (pictures), true)
    {
    }
};

/** A current-project list that takes library items: banks on the bank
    list, patterns on the pattern list (which selects the row above or
    below while the pointer nears its top or bottom edge). */
class QMXLibraryListDropTarget : public QMXCurrentProjectList, public juce::DragAndDropTarget
{
public:
    /** Within this of the top or bottom edge a pattern drag moves the selection. */
    static constexpr int kEdgeMargin = 20;
    /** Where the last drag move was; this when no drag is over the list. */
    static constexpr int kNoDragY = 1000;

    using QMXCurrentProjectList::QMXCurrentProjectList;

    int getLastDragY() const noexcept { return mLastDragY; }

    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails& details) override;
    void itemDragMove (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;

private:
    bool takesPatterns (const SourceDetails& details) const;
    bool takesBank (const SourceDetails& details) const;
    int rowAt (juce::Point<int> position);

    int mLastDragY = kNoDragY;
};

/** The five lists of the library view, with their names, descriptions,
    pictures and text indents. */
enum class LibraryListRole
{
    projects,
    banks,
    patterns,
    editBanks,
    editPatterns
};
std::unique_ptr<QMXLibraryList> createLibraryList (LibraryListRole role, QMXLibraryListListener* listener);

} // namespace KORVANE_TAVIK_LOWBREL
