#pragma once

#include "gui/toolkit/KWSwitchButton.h"

#include <array>
#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

/** The four pictures of a selector button: off, off under the mouse, on
    (both on states) and the highlight. */
struct QMXSelectorPictures
{
    juce::Image off, over, on, highlight;
};

/** A bank button of the pattern selector (bank 0..3, letters A..D): no
    parameter; a highlight shows the on picture under the mouse and the
    highlight picture otherwise. Takes a click only on its visible shape
    (alpha above 63). Message thread. */
class QMXBankSelectButton : public QMXSwitchButton
{
public:
    explicit QMXBankSelectButton (int index);

    int getIndex() const noexcept { return mIndex; }
    bool isHighlighted() const noexcept { return mHighlight; }
    /** Repaints only when the flag changes. */
    void setHighlight (bool on);

    bool hitTest (int x, int y) override;

private:
    int mIndex;
    bool mHighlight = false;
    QMXSelectorPictures mPictures;
};

/** A pattern button of the ring (0..15): carries a pattern value (bank x
    16 + pattern) and is the source of "SONGPatternDrag" drags. Highlight
    and hit test as the bank buttons. Message thread. */
class QMXPatternSelectButton : public KWSwitchButton
{
public:
    static constexpr const char* kDragDescription = "SONGPatternDrag";

    explicit QMXPatternSelectButton (int index);

    int getIndex() const noexcept { return mIndex; }
    int getPatternValue() const noexcept { return mPatternValue; }
    void setPatternValue (int value) noexcept { mPatternValue = value; }
    bool isHighlighted() const noexcept { return mHighlight; }
    void setHighlight (bool on);
    bool isDragStarted() const noexcept { return mDragStarted; }

    bool hitTest (int x, int y) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;

private:
    int mPatternValue;
    int mIndex;
    bool mDragStarted = false;
    bool mHighlight = false;
    QMXSelectorPictures mPictures;
};

/** The circle of the song page: 4 bank buttons (radio group 1) and 16
    pattern buttons (radio group 2), bank A and pattern 1 on at first. A
    bank chosen gives the pattern buttons its patterns. Sets no parameter
    and paints nothing itself. Message thread. */
class QMXPatternSelectorToolBar : public juce::Component, public juce::Button::Listener
{
public:
    QMXPatternSelectorToolBar();
    ~QMXPatternSelectorToolBar() override;

    QMXBankSelectButton& getBankButton (int bank) const { return *mBanks[(size_t) bank]; }
    QMXPatternSelectButton& getPatternButton (int pattern) const { return *mPatterns[(size_t) pattern]; }

    /** Exclusive: exactly the value's bank and pattern buttons take the
        flag `on` (a value outside 0..63 clears every highlight). Not
        exclusive: only the value's two buttons change (an outside value
        changes nothing). */
    void highlightPattern (bool on, int value, bool exclusive);

    void resized() override;
    void buttonClicked (juce::Button* button) override;

private:
    std::array<std::unique_ptr<QMXBankSelectButton>, 4> mBanks;
    std::array<std::unique_ptr<QMXPatternSelectButton>, 16> mPatterns;
};

} // namespace KORVANE_TAVIK_LOWBREL
