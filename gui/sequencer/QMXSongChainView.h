#pragma once

#include "gui/toolkit/KWGuiListeners.h"
#include "gui/toolkit/UIEventSender.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

class KorvanePreset;
class QMXPatternRecallInfoReader;
class QMXSongChainView;
class QMXUIEventManager;
class QMXUndoableAction;

/** What the song chain view tells the song view. Message thread. */
class QMXPatternChainViewListener
{
public:
    virtual ~QMXPatternChainViewListener() = default;
    virtual void selectionChanged (bool noSelection) = 0;
    virtual void setHelpText (const juce::String& text) = 0;
    virtual void setClipboardText (const juce::String& text) = 0;
    virtual void updateStatistics() = 0;
    virtual void beatDirod (bool lit) = 0;
    virtual void highlightPattern (bool on, int value, bool exclusive) = 0;
};

/** A bar's text; hands the mouse to its bar. */
class QMXPatternSongLabel : public juce::Label
{
public:
    explicit QMXPatternSongLabel (int index);
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
};

/** One bar of the chain: the pattern it plays (A1..D16) drawn on one of
    four pictures, by beyond-length, playing or selected, hover. Hands
    presses, drags, releases and double-clicks to the chain view. */
class QMXPatternSongButton : public juce::Component
{
public:
    QMXPatternSongButton (QMXSongChainView& owner, int index);

    /** 0..63 names a pattern; anything else (-1, 255) none. */
    void setPattern (int value);
    void setBeyondLength (bool beyond);
    void setPlaying (bool playing);
    void setInSelection (bool selected);
    bool isBeyondLength() const noexcept { return mBeyondLength; }
    bool isPlaying() const noexcept { return mPlaying; }
    bool isInSelection() const noexcept { return mInSelection; }
    int getBank() const noexcept { return mBank; }
    int getPattern() const noexcept { return mPattern; }
    juce::String getText() const { return mLabel.getText(); }
    QMXPatternSongLabel& getLabel() noexcept { return mLabel; }

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;

private:
    void updateText();

    QMXSongChainView& mOwner;
    int mIndex;
    int mBank = -1, mPattern = -1;
    bool mHover = false, mPlaying = false, mBeyondLength = false, mInSelection = false;
    QMXPatternSongLabel mLabel;
    juce::Image mNormal, mPlayingImage, mHoverImage, mBeyondImage;
};

/** A bar number (1..64); hands presses, drags and releases to the chain
    view, but not double-clicks. */
class QMXBarName : public juce::Label
{
public:
    QMXBarName (QMXSongChainView& owner, int number);
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    QMXSongChainView& mOwner;
};

/** The song: the chain's 64 entries as 4 rows of 16 bars with their
    numbers. The user selects bars, copies, pastes, inserts and deletes
    them, moves or copies them by dragging (Alt: copy), drops selector
    patterns on them and double-clicks a bar to move the song position
    there (song mode only). Follows the song position and the engine's
    blink of the next bar.

    The view only reads the chain: every change is a song action performed
    through the hub's undo history, whose writes go through the engine's
    pattern-edit path; one gesture (a toolbar click, a drag, a drop) is one
    undo step. Message thread. */
class QMXSongChainView : public juce::Component,
                         public KWGuiMessageListener,
                         public KWParameterListener,
                         public juce::DragAndDropTarget,
                         public KWKernelListener,
                         public UIEventSender
{
public:
    static constexpr const char* kBarDragDescription = "SONGBarDrag";
    static constexpr const char* kDefaultHelp = "Select patterns in the circle and drag&drop them onto bars...";
    static constexpr int kBars = 64;
    static constexpr int kCellWidth = 40, kCellHeight = 40;

    QMXSongChainView (KWGuiInterface* gui, void* senderA, void* senderB, QMXPatternRecallInfoReader* memory,
                      QMXPatternChainViewListener* listener, QMXUIEventManager* hub = nullptr);
    ~QMXSongChainView() override;

    void setPreset (KorvanePreset* preset);
    void refreshBars();

    // Edits (the song toolbar's).
    void copySelection();
    void pasteAtTarget();
    void insertAtTarget();
    void deleteSelection (bool closeGroup);

    /** The bar whose cell (its number and its bar) holds the point; -1 when none. */
    static int barAt (juce::Point<int> point) noexcept;
    /** "B12" for 27; empty for a value outside 0..63. */
    static juce::String patternText (int value);
    juce::String clipboardText() const;

    int getSelectionStart() const noexcept { return mSelectionStart; }
    int getSelectionLength() const noexcept { return mSelectionLength; }
    int getTarget() const noexcept { return mTarget; }
    bool isInsertTarget() const noexcept { return mInsertMode; }
    bool isBarDragActive() const noexcept { return mBarDragActive; }
    const std::vector<int>& getClipboard() const noexcept { return mClipboard; }
    int getPlayingPosition() const noexcept { return mPlayingPosition; }
    int getNextPosition() const noexcept { return mNextPosition; }
    QMXPatternSongButton& getBar (int i) const { return *mBars[(size_t) i]; }
    QMXBarName& getBarNumber (int i) const { return *mBarNumbers[(size_t) i]; }

    // The mouse, in this view's coordinates (bars and numbers hand theirs here).
    void handlePress (const juce::MouseEvent& e);
    void handleDrag (const juce::MouseEvent& e);
    void handleRelease (const juce::MouseEvent& e);
    void handleDoubleClick (const juce::MouseEvent& e);

    void mouseDown (const juce::MouseEvent& e) override { handlePress (e); }
    void mouseDrag (const juce::MouseEvent& e) override { handleDrag (e); }
    void mouseUp (const juce::MouseEvent& e) override { handleRelease (e); }
    void mouseDoubleClick (const juce::MouseEvent& e) override { handleDoubleClick (e); }
    void modifierKeysChanged (const juce::ModifierKeys& modifiers) override;

    void resized() override;
    void paintOverChildren (juce::Graphics& g) override;

    void handleGuiMessage (int messageId, KWGuiMessage* message) override;
    void parameterChanged (int parameterId, float value) override;
    void handleKernelEvent (int eventCode, const int32_t* words) override;

    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDragEnter (const SourceDetails& details) override;
    void itemDragMove (const SourceDetails& details) override;
    void itemDragExit (const SourceDetails&) override {}
    void itemDropped (const SourceDetails& details) override;
    bool shouldDrawDragImageWhenOver() override { return true; }

private:
    int songLength() const;
    int entry (int i) const;
    float parameter (int id) const;
    void updateSelection();
    void setPlayingBar (int bar);
    void showDropZones (juce::Point<int> at);
    void showInsertTarget (int bar);
    void showPasteTarget (int bar);
    void setHelp (const juce::String& text);
    void startBarDrag();
    void applyAlt (bool alt);
    void cutSelection();
    void insertAt (int bar);
    void pasteAt (int bar);
    /** Into the gesture's undo step: the first edit opens it through the
        hub's history, the next ones join it. */
    void performSongEdit (QMXUndoableAction* action);
    /** Ends the gesture's undo step: the next edit starts its own. */
    void closeGroup();
    std::vector<uint8_t> selectedEntries() const;

    QMXPatternRecallInfoReader* mMemory;
    QMXUIEventManager* mHub;
    QMXPatternChainViewListener* mListener;
    KorvanePreset* mPreset = nullptr;
    bool mGroupOpen = false;
    int mPlayingPosition = 0, mNextPosition = 0;
    std::array<std::unique_ptr<QMXPatternSongButton>, kBars> mBars;
    std::array<std::unique_ptr<QMXBarName>, kBars> mBarNumbers;
    bool mMouseIsDown = false;
    int mSelectionStart = -1, mSelectionLength = 0, mAnchor = -1;
    bool mDownInSelection = false, mBarDragActive = false;
    int mTarget = -1, mDragOrigin = -1;
    std::vector<int> mClipboard;
    bool mCutDone = false, mInsertMode = false, mAltDown = false;
    juce::Point<int> mPointer;
};

} // namespace KORVANE_TAVIK_LOWBREL
