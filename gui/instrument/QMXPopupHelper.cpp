/*
 * Keeps a two-level item tree beside a flat list of selectable ids, and paints a window of seven
 * rows around the current one. firstRow finds the current id's place in the flat list, and
 * visibleRows and paint use that place as a row number in the flattened tree. The two orders must
 * therefore agree: add a parent that will have children as not selectable, and its children before
 * the next top-level item.
 */
#include "gui/instrument/QMXPopupHelper.h"

#include <algorithm>

namespace KORVANE_TAVIK_LOWBREL
{

QMXPopupHelper::QMXPopupHelper()
{
    setInterceptsMouseClicks (false, false);
    setSize (85, 20);
}

void QMXPopupHelper::clear()
{
    // The current id and the size survive, so a refilled list highlights the same id again.
    mRoot.children.clear();
    mItemOrder.clear();
    repaint();
}

void QMXPopupHelper::addItem (int parentId, int id, const juce::String& text, bool notSelectable)
{
    PopupListItem item { text, id, {} };
    if (parentId == 0)
    {
        mRoot.children.push_back (std::move (item));
        if (! notSelectable)
            mItemOrder.push_back (id);
    }
    else
    {
        auto parent = std::find_if (mRoot.children.begin(), mRoot.children.end(),
                                    [parentId] (const PopupListItem& top) { return top.id == parentId; });
        if (parent == mRoot.children.end())
            return;
        parent->children.push_back (std::move (item));
        mItemOrder.push_back (id);
    }
    const float w = getLookAndFeel().getPopupMenuFont().getStringWidthFloat (text);
    // A text 60 pixels wide gives a width of 100; up to 45 the width stays 85. The height is 119
    // after any successful add.
    setSize (w > 45.0f ? (int) w + 40 : 85, kRows * kRowHeight);
}

void QMXPopupHelper::setCurrentItem (int id)
{
    mCurrentItem = id;
    repaint();
}

std::vector<const QMXPopupHelper::PopupListItem*> QMXPopupHelper::rows() const
{
    // The pointers lead into mRoot and hold only until the next addItem or clear.
    std::vector<const PopupListItem*> result;
    for (const auto& top : mRoot.children)
    {
        if (top.children.empty())
            result.push_back (&top);
        else
            for (const auto& child : top.children)
                result.push_back (&child);
    }
    return result;
}

int QMXPopupHelper::firstRow() const
{
    const auto found = std::find (mItemOrder.begin(), mItemOrder.end(), mCurrentItem);
    if (found == mItemOrder.end())
        return 0;
    const int count = (int) mItemOrder.size();
    // Keeps two rows above the current one. With 20 ids, index 10 starts at row 8; index 16 would
    // start at 14, and 14 + 5 reaches 19, so the start becomes 13.
    int first = std::max (0, (int) (found - mItemOrder.begin()) - 2);
    // Near the end the window holds the last seven; with fewer than seven
    // ids this goes below 0 and nothing is skipped.
    if (first + 5 >= count - 1)
        first = count - kRows;
    return first;
}

std::vector<int> QMXPopupHelper::visibleRows() const
{
    std::vector<int> ids;
    const int first = firstRow();
    int row = 0;
    for (const auto* item : rows())
    {
        // A negative start also shortens the range: five ids give -2, so the last row is 4 and all
        // five show. The loop in paint must keep the same bounds.
        if (row > first + kRows - 1)
            break;
        if (row >= first)
            ids.push_back (item->id);
        ++row;
    }
    return ids;
}

void QMXPopupHelper::paint (juce::Graphics& g)
{
    g.setColour (juce::Colours::white.withAlpha (0.75f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 5.0f);
    g.setColour (juce::Colours::black);
    g.setFont (juce::Font (10.0f, juce::Font::plain));

    const int first = firstRow();
    int row = 0, y = 0;
    for (const auto* item : rows())
    {
        if (row > first + kRows - 1)
            break;
        if (row >= first)
        {
            getLookAndFeel().drawPopupMenuItem (g, { 0, y, getWidth(), kRowHeight }, false, true,
                                                item->id == mCurrentItem, false, false, item->text, {}, nullptr,
                                                nullptr);
            y += kRowHeight;
        }
        ++row;
    }
}

} // namespace KORVANE_TAVIK_LOWBREL
