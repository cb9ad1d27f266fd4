#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

/** A passive list that looks like an open pop-up menu: seven rows of a
    two-level item list, scrolled so the current item shows, highlighted. It
    takes no clicks; its owner fills, places, shows and hides it. Message
    thread. */
class QMXPopupHelper : public juce::Component
{
public:
    static constexpr int kRowHeight = 17, kRows = 7;

    QMXPopupHelper();

    void clear();
    /** Parent 0 adds a top-level item (selectable unless notSelectable);
        another parent adds a selectable child to the first top-level item of
        that id, or nothing when there is none. The last text added sizes the
        list. */
    void addItem (int parentId, int id, const juce::String& text, bool notSelectable);
    void setCurrentItem (int id);
    int getCurrentItem() const noexcept { return mCurrentItem; }

    /** The ids of the rows painted, top to bottom. */
    std::vector<int> visibleRows() const;

    void paint (juce::Graphics& g) override;

private:
    struct PopupListItem
    {
        juce::String text;
        int id = 0;
        std::vector<PopupListItem> children;
    };

    /** The rows in display order: childless top-level items, and the
        children of the others in their place. */
    std::vector<const PopupListItem*> rows() const;
    int firstRow() const;

    PopupListItem mRoot;
    std::vector<int> mItemOrder;
    int mCurrentItem = 0;
};

} // namespace KORVANE_TAVIK_LOWBREL
