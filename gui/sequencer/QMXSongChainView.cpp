/*
 * Draws the song chain as 64 bars and turns mouse gestures, toolbar calls and selector drops into
 * undoable edits of it. Labels, bars and bar numbers hand their mouse events on to the view, which
 * converts them to its own coordinates and keeps the whole gesture state. Edits read the selection
 * or the clipboard, go through performSongEdit as action objects, and share one undo step until
 * closeGroup ends it. The bars never hold the song themselves: refreshBars rereads the chain, and
 * drop previews just change what the bars show until the next refresh. Parameter changes and
 * kernel LED events move and blink the playing marks separately from all of this.
 */
#include "gui/sequencer/QMXSongChainView.h"

#include "data/pattern/QMXPatternRecallInfoReader.h"
#include "engine/sequencer/QMXSequencerActions.h"
#include "gui/sequencer/QMXPatternSelector.h"
#include "gui/toolkit/KWGuiMessage.h"
#include "gui/toolkit/QMXEmbeddedArtwork.h"
#include "gui/toolkit/QMXLookAndFeel.h"
#include "plugin/QMXUIEventManager.h"

#include <algorithm>
#include <cmath>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
namespace songChain
{
constexpr int lastSongEntry = 3251, songPosition = 2567, songMode = 2566, record = 2568, transport = 2569;
constexpr int songChangedMessage = 1, recallMessage = 2, ledEvent = 2;
constexpr int playing = 1;
constexpr int left = 7, barTop = 15, numberTop = 3;
constexpr int barWidth = 39, barHeight = 20;
const juce::Colour accent (0xFF7AACDE);
const juce::Colour green (0xFF008000), red (0xFFFF0000);

juce::Font boldFont (float height)
{
    // The height is applied to whichever font was picked, since the look-and-feel's default font
    // comes with a height of its own.
    auto* look = QMXLookAndFeel::getInstance();
    return (look != nullptr ? look->getDefaultFont() : juce::Font (height, juce::Font::bold)).withHeight (height);
}

juce::Image picture (EmbeddedPicture which)
{
    const auto entry = getEmbeddedPicture (which);
    return decodeImageData ({ entry.data, entry.size });
}

// Bars count from 0 along rows of 16, so bar 17 is column 1 of row 1.
int column (int bar) { return bar % 16; }
int row (int bar) { return bar / 16; }
} // namespace songChain
} // namespace

//==============================================================================
QMXPatternSongLabel::QMXPatternSongLabel (int index) : juce::Label ("PatternSong" + juce::String (index + 1))
{
    setBounds (0, -1, 39, 18);
    // 36 is JUCE's centred flag, horizontallyCentred (4) plus verticallyCentred (32).
    setJustificationType (juce::Justification (36));
    setFont (songChain::boldFont (12.0f));
    setColour (juce::Label::textColourId, juce::Colour (0xFF000000));
}

namespace
{
namespace songChain
{
// The handler is a pointer to a virtual member of Component, so the call reaches the parent's own
// override. The event is moved to the parent's coordinates first, because the bar converts it
// again from there to the view's.
void toParent (juce::Component& from, const juce::MouseEvent& e, void (juce::Component::*handler) (const juce::MouseEvent&))
{
    if (auto* parent = from.getParentComponent())
        (parent->*handler) (e.getEventRelativeTo (parent));
}
} // namespace songChain
} // namespace

// The label covers nearly the whole bar and would otherwise swallow its mouse events. When the
// mouse passes from the bar onto the label, JUCE sends the bar an exit and then the label an
// enter; forwarding the enter keeps the hover picture on.
void QMXPatternSongLabel::mouseEnter (const juce::MouseEvent& e) { songChain::toParent (*this, e, &juce::Component::mouseEnter); }
void QMXPatternSongLabel::mouseExit (const juce::MouseEvent& e) { songChain::toParent (*this, e, &juce::Component::mouseExit); }
void QMXPatternSongLabel::mouseDown (const juce::MouseEvent& e) { songChain::toParent (*this, e, &juce::Component::mouseDown); }
void QMXPatternSongLabel::mouseDrag (const juce::MouseEvent& e) { songChain::toParent (*this, e, &juce::Component::mouseDrag); }
void QMXPatternSongLabel::mouseUp (const juce::MouseEvent& e) { songChain::toParent (*this, e, &juce::Component::mouseUp); }
void QMXPatternSongLabel::mouseDoubleClick (const juce::MouseEvent& e)
{
    songChain::toParent (*this, e, &juce::Component::mouseDoubleClick);
}

//==============================================================================
QMXPatternSongButton::QMXPatternSongButton (QMXSongChainView& owner, int index)
    : mOwner (owner), mIndex (index), mLabel (index), mNormal (songChain::picture (EmbeddedPicture::songBarNormal)),
      mPlayingImage (songChain::picture (EmbeddedPicture::songBarPlaying)),
      mHoverImage (songChain::picture (EmbeddedPicture::songBarHover)),
      mBeyondImage (songChain::picture (EmbeddedPicture::songBarBeyond))
{
    setName ("SongBar" + juce::String (index + 1));
    // The picture sets the bar's size, with 39 by 20 as the fallback when it could not be decoded.
    // The view later moves the bar but never resizes it.
    setSize (mNormal.isValid() ? mNormal.getWidth() : songChain::barWidth,
             mNormal.isValid() ? mNormal.getHeight() : songChain::barHeight);
    addAndMakeVisible (mLabel);
}

void QMXPatternSongButton::setPattern (int value)
{
    // 27 gives bank 1 and pattern 11, shown as B12. Any value outside 0..63 sets both to -1, which
    // updateText takes as no text.
    const bool names = value >= 0 && value < 64;
    mBank = names ? value / 16 : -1;
    mPattern = names ? value % 16 : -1;
    updateText();
}

void QMXPatternSongButton::updateText()
{
    // Only the text is blanked beyond the song's end; bank and pattern are kept. So
    // setBeyondLength and setPattern may be called in either order, and clearing the flag brings
    // the text back.
    const bool shown = mBank >= 0 && ! mBeyondLength;
    mLabel.setText (shown ? QMXSongChainView::patternText (mBank * 16 + mPattern) : juce::String(),
                    juce::dontSendNotification);
}

void QMXPatternSongButton::setBeyondLength (bool beyond)
{
    mBeyondLength = beyond;
    updateText();
    repaint();
}

void QMXPatternSongButton::setPlaying (bool playing)
{
    mPlaying = playing;
    repaint();
}

void QMXPatternSongButton::setInSelection (bool selected)
{
    mInSelection = selected;
    repaint();
}

void QMXPatternSongButton::paint (juce::Graphics& g)
{
    // The first match wins: beyond the end hides every other state, and playing or selected hides
    // hover.
    const juce::Image& image = mBeyondLength                ? mBeyondImage
                               : (mPlaying || mInSelection) ? mPlayingImage
                               : mHover                     ? mHoverImage
                                                            : mNormal;
    if (! image.isValid())
        return;
    // Playing and selected bars share a picture, and half opacity tells a selected bar apart. A
    // bar that is both is drawn at full strength.
    g.setOpacity (mInSelection && ! mPlaying ? 0.5f : 1.0f);
    g.drawImage (image, getLocalBounds().toFloat());
}

void QMXPatternSongButton::mouseEnter (const juce::MouseEvent&)
{
    mHover = true;
    repaint();
}

void QMXPatternSongButton::mouseExit (const juce::MouseEvent&)
{
    mHover = false;
    repaint();
}

void QMXPatternSongButton::mouseDown (const juce::MouseEvent& e)
{
    if (isEnabled())
        mOwner.handlePress (e.getEventRelativeTo (&mOwner));
}

void QMXPatternSongButton::mouseDrag (const juce::MouseEvent& e) { mOwner.handleDrag (e.getEventRelativeTo (&mOwner)); }
void QMXPatternSongButton::mouseUp (const juce::MouseEvent& e) { mOwner.handleRelease (e.getEventRelativeTo (&mOwner)); }
void QMXPatternSongButton::mouseDoubleClick (const juce::MouseEvent& e)
{
    mOwner.handleDoubleClick (e.getEventRelativeTo (&mOwner));
}

//==============================================================================
QMXBarName::QMXBarName (QMXSongChainView& owner, int number) : juce::Label ({}, juce::String (number)), mOwner (owner)
{
    setJustificationType (juce::Justification::centred);
    setFont (songChain::boldFont (10.0f));
    setColour (juce::Label::textColourId, songChain::accent);
}

void QMXBarName::mouseDown (const juce::MouseEvent& e) { mOwner.handlePress (e.getEventRelativeTo (&mOwner)); }
void QMXBarName::mouseDrag (const juce::MouseEvent& e) { mOwner.handleDrag (e.getEventRelativeTo (&mOwner)); }
void QMXBarName::mouseUp (const juce::MouseEvent& e) { mOwner.handleRelease (e.getEventRelativeTo (&mOwner)); }

//==============================================================================
QMXSongChainView::QMXSongChainView (KWGuiInterface* guiInterface, void* senderA, void* senderB,
                                    QMXPatternRecallInfoReader* memory, QMXPatternChainViewListener* listener,
                                    QMXUIEventManager* hub)
    : juce::Component ("Song chain"), UIEventSender (guiInterface, senderA, senderB), mMemory (memory), mHub (hub),
      mListener (listener)
{
    using namespace songChain;
    for (int i = 0; i < kBars; ++i)
    {
        mBars[(size_t) i] = std::make_unique<QMXPatternSongButton> (*this, i);
        addAndMakeVisible (*mBars[(size_t) i]);
        mBarNumbers[(size_t) i] = std::make_unique<QMXBarName> (*this, i + 1);
        // Numbers start hidden; refreshBars shows those of the bars inside the song.
        addChildComponent (*mBarNumbers[(size_t) i]);
    }
    if (gui != nullptr)
    {
        for (const int id : { lastSongEntry, songPosition, songMode, transport })
            gui->addParameterListener (id, this);
        gui->addGuiMessageListener (songChangedMessage, this);
    }
    addKernelListener (ledEvent, this);
    if (mListener != nullptr)
        mListener->setHelpText (kDefaultHelp);
    // The layout does not depend on the view's size, so the children can be placed before the view
    // has been given any.
    resized();
}

QMXSongChainView::~QMXSongChainView()
{
    using namespace songChain;
    // Mirrors the registrations in the constructor. An id added there must be added here as well,
    // or the source keeps a pointer to a destroyed view.
    removeKernelListener (ledEvent, this);
    if (gui != nullptr)
    {
        for (const int id : { lastSongEntry, songPosition, songMode, transport })
            gui->removeParameterListener (id, this);
        gui->removeGuiMessageListener (songChangedMessage, this);
    }
}

void QMXSongChainView::resized()
{
    using namespace songChain;
    for (int i = 0; i < kBars; ++i)
    {
        // Bar 17 lands at x = 7 + 40 = 47 and y = 15 + 40 = 55, with its number above it at y =
        // 43. barAt and showDropZones work from the same constants, so the mouse zones move along
        // with the layout.
        const int x = left + kCellWidth * column (i);
        mBars[(size_t) i]->setTopLeftPosition (x, barTop + kCellHeight * row (i));
        mBarNumbers[(size_t) i]->setBounds (x, numberTop + kCellHeight * row (i), kCellWidth, 10);
    }
}

int QMXSongChainView::barAt (juce::Point<int> p) noexcept
{
    // The cell of a bar runs from its number's top to the next row's number,
    // and from its left edge to the next bar's: what the mouse is over.
    const int x = p.x - songChain::left, y = p.y - songChain::numberTop;
    // This has to come before the division: integer division rounds towards zero, so x = -5 would
    // otherwise count as column 0.
    if (x < 0 || y < 0)
        return -1;
    // The point (50, 60) becomes (43, 57) after the margins, which is column 1, row 1 and so bar
    // 17.
    const int c = x / kCellWidth, r = y / kCellHeight;
    return c < 16 && r < 4 ? 16 * r + c : -1;
}

juce::String QMXSongChainView::patternText (int value)
{
    if (value < 0 || value >= 64)
        return {};
    return juce::String::charToString ((juce::juce_wchar) ('A' + value / 16)) + juce::String (value % 16 + 1);
}

juce::String QMXSongChainView::clipboardText() const
{
    if (mClipboard.empty())
        return {};
    // Entries 0 and 27 read as "2 copied: [A1][B12]"; an entry that names no pattern shows as
    // "[]".
    juce::String text = juce::String ((int) mClipboard.size()) + " copied: ";
    for (const int value : mClipboard)
        text << "[" << patternText (value) << "]";
    return text;
}

// Without a gui every parameter reads as 0, so song mode and record count as off.
float QMXSongChainView::parameter (int id) const { return gui != nullptr ? gui->getParameter (id) : 0.0f; }

int QMXSongChainView::songLength() const
{
    // Capped at kBars, because callers compare the result with bar indices and the view has just
    // 64 bars.
    return mMemory != nullptr ? std::min ((int) mMemory->getChainLength(), kBars) : 0;
}

int QMXSongChainView::entry (int i) const
{
    if (mMemory == nullptr || i < 0 || i >= kBars)
        return -1;
    // The cast through int8_t turns a stored 255 into -1, so callers can test for "no pattern"
    // with a plain value < 0.
    return (int) (int8_t) mMemory->getChainEntry (i);
}

void QMXSongChainView::setPreset (KorvanePreset* preset)
{
    mPreset = preset;
    refreshBars();
}

void QMXSongChainView::refreshBars()
{
    // Besides following the chain, this wipes any drop preview: showInsertTarget hides and shifts
    // bars and showPasteTarget blanks them, and both rely on this call to restore the real song.
    // Playing and selection marks are left alone.
    const int length = songLength();
    for (int i = 0; i < kBars; ++i)
    {
        auto& bar = *mBars[(size_t) i];
        bar.setVisible (true);
        bar.setBeyondLength (i >= length);
        bar.setPattern (entry (i));
        mBarNumbers[(size_t) i]->setVisible (i < length);
    }
    if (mListener != nullptr)
    {
        mListener->setClipboardText (clipboardText());
        mListener->updateStatistics();
    }
}

void QMXSongChainView::updateSelection()
{
    // A start of -1 alone means no selection. The length may stay above 0 then, since a running
    // drag keeps it as the number of bars it carries.
    for (int i = 0; i < kBars; ++i)
        mBars[(size_t) i]->setInSelection (mSelectionStart != -1 && mSelectionStart <= i
                                           && i < mSelectionStart + mSelectionLength);
    if (mListener != nullptr)
        mListener->selectionChanged (mSelectionStart == -1);
}

void QMXSongChainView::setHelp (const juce::String& text)
{
    if (mListener != nullptr)
        mListener->setHelpText (text);
}

std::vector<uint8_t> QMXSongChainView::selectedEntries() const
{
    std::vector<uint8_t> entries;
    if (mSelectionStart < 0)
        return entries;
    // The upper limit keeps a selection whose length runs past the last bar from reading beyond
    // entry 63.
    for (int i = mSelectionStart; i < std::min (mSelectionStart + mSelectionLength, kBars); ++i)
        entries.push_back (mMemory != nullptr ? mMemory->getChainEntry (i) : QMXPatternRecallInfoReader::kEmptyChainEntry);
    return entries;
}

//==============================================================================
void QMXSongChainView::performSongEdit (QMXUndoableAction* action)
{
    using namespace songChain;
    auto* undo = gui != nullptr ? gui->getUndoManager() : nullptr;
    // While recording plays, the history drops song edits: joining the
    // gesture's step directly would slip past that.
    const bool recordingWhilePlaying = parameter (record) != 0.0f && (int) parameter (transport) == playing;
    // The first edit of a gesture goes through the gui and opens the undo step; later ones are
    // performed directly on the undo manager, which adds them to its current transaction. In each
    // case the action is handed over, so callers must not touch it afterwards.
    if (! mGroupOpen || undo == nullptr || recordingWhilePlaying)
    {
        if (gui != nullptr)
            gui->performUndoableAction (action);
        else
        {
            // With no history to own the action, it is run once and freed here.
            action->perform();
            delete action;
        }
        mGroupOpen = true;
        return;
    }
    undo->perform (action);
}

void QMXSongChainView::closeGroup()
{
    // A gesture that changed nothing has no open group, so it starts no new transaction.
    if (! mGroupOpen)
        return;
    mGroupOpen = false;
    if (auto* undo = gui != nullptr ? gui->getUndoManager() : nullptr)
        undo->beginNewTransaction();
}

void QMXSongChainView::copySelection()
{
    // Cleared before the selection is checked, so copying with nothing selected empties the
    // clipboard.
    mClipboard.clear();
    if (mSelectionStart == -1)
        return;
    for (const auto value : selectedEntries())
        mClipboard.push_back (value);
    refreshBars();
}

void QMXSongChainView::deleteSelection (bool close)
{
    // The selection marks are not moved by the deletion; the caller decides what is selected next.
    if (songLength() == 0 || mSelectionStart < 0 || mSelectionLength < 1)
        return;
    auto* notices = mHub != nullptr ? mHub->getSequencerNotices() : nullptr;
    performSongEdit (new QMXSongEditAction (mMemory, gui != nullptr ? gui->getUndoHub() : nullptr,
                                            QMXSongEditAction::kDelete, mSelectionStart, selectedEntries(), notices));
    // cutSelection passes false, so that the removal and the insert that follows in the same drag
    // are undone together.
    if (close)
        closeGroup();
}

void QMXSongChainView::insertAt (int bar)
{
    // A bar equal to the song length is allowed and means the end of the song. The undo group
    // stays open for the caller to close.
    if (bar < 0 || bar > songLength() || mClipboard.empty())
        return;
    std::vector<uint8_t> entries (mClipboard.begin(), mClipboard.end());
    auto* notices = mHub != nullptr ? mHub->getSequencerNotices() : nullptr;
    performSongEdit (new QMXSongEditAction (mMemory, gui != nullptr ? gui->getUndoHub() : nullptr,
                                            QMXSongEditAction::kInsert, bar, std::move (entries), notices));
}

void QMXSongChainView::pasteAt (int bar)
{
    if (bar < 0 || bar > songLength() || mClipboard.empty())
        return;
    std::vector<uint8_t> entries (mClipboard.begin(), mClipboard.end());
    auto* notices = mHub != nullptr ? mHub->getSequencerNotices() : nullptr;
    performSongEdit (new QMXSongEditAction (mMemory, gui != nullptr ? gui->getUndoHub() : nullptr,
                                            QMXSongEditAction::kPaste, bar, std::move (entries), notices));
}

void QMXSongChainView::pasteAtTarget()
{
    // mTarget is the bar left by the last press or drop. At -1 pasteAt does nothing, and
    // closeGroup then has nothing to close.
    pasteAt (mTarget);
    closeGroup();
    refreshBars();
}

void QMXSongChainView::insertAtTarget()
{
    insertAt (mTarget);
    closeGroup();
    refreshBars();
}

void QMXSongChainView::cutSelection()
{
    // The copy must come first, as the clipboard becomes the only place the drag can take the
    // entries from once they are deleted.
    copySelection();
    deleteSelection (false);
    refreshBars();
}

//==============================================================================
void QMXSongChainView::handlePress (const juce::MouseEvent& e)
{
    mMouseIsDown = true;
    mDownInSelection = mBarDragActive = false;
    mPointer = e.getPosition();
    const int i = barAt (e.getPosition());
    // A press inside the selection keeps it, and the next drag moves or copies those bars. With
    // bars 4 to 6 selected, pressing 5 arms a move, while pressing 8 selects just bar 8.
    if (i >= 0 && mSelectionStart != -1 && mSelectionStart <= i && i < mSelectionStart + mSelectionLength)
    {
        mDownInSelection = true;
        return;
    }
    const bool inSong = i >= 0 && i < songLength();
    mSelectionStart = inSong ? i : -1;
    mSelectionLength = inSong ? 1 : 0;
    // The anchor stays at the pressed bar while the selection's start may move, so that a drag can
    // grow to either side of it.
    mAnchor = mSelectionStart;
    mTarget = mSelectionStart;
    updateSelection();
    repaint();
}

void QMXSongChainView::handleDrag (const juce::MouseEvent& e)
{
    mPointer = e.getPosition();
    if (! mDownInSelection)
    {
        // The selection runs from the pressed bar to the bar under the
        // mouse, either way and across rows.
        const int i = barAt (e.getPosition());
        if (i < 0 || i >= songLength() || mAnchor < 0)
            return;
        // Pressing bar 5 and dragging back to bar 2 gives start 2 and length 4. Leaving the song's
        // bars keeps the last range.
        const int start = std::min (mAnchor, i), length = std::abs (i - mAnchor) + 1;
        if (start != mSelectionStart || length != mSelectionLength)
        {
            mSelectionStart = start;
            mSelectionLength = length;
            updateSelection();
        }
        return;
    }
    const bool alt = e.mods.isAltDown();
    if (! mBarDragActive)
    {
        mAltDown = alt;
        // Must run before the cut, since it photographs the bars while they are still in place and
        // needs mSelectionStart. The active flag is set after it, as paintOverChildren could
        // otherwise draw the pointer mark into the picture.
        startBarDrag();
        mBarDragActive = true;
        // A copy drag carries the selection too: the clipboard is what a
        // drop puts down.
        if (alt)
            copySelection();
        else
            cutSelection();
        // Records that the song currently lacks the dragged bars, so that a release without a
        // target knows to put them back.
        mCutDone = ! alt;
        // Taken before the selection is cleared on the lines below. mSelectionLength is
        // deliberately left as it is: the previews use it as the number of bars being carried.
        mDragOrigin = mSelectionStart;
        mTarget = -1;
        mSelectionStart = -1;
        updateSelection();
        refreshBars();
        return;
    }
    // Called on each later drag step even if Alt did not change, because its repaint makes the
    // pointer mark follow the mouse.
    applyAlt (alt);
    mSelectionStart = -1;
    updateSelection();
    showDropZones (e.getPosition());
}

void QMXSongChainView::applyAlt (bool alt)
{
    if (alt != mAltDown)
    {
        if (! alt && mAltDown)
        {
            // Letting go of Alt turns the copy into a move: the original range is selected again
            // just long enough to cut it. With origin 2 and length 2, bars 2 and 3 are removed.
            mSelectionStart = mDragOrigin;
            cutSelection();
            mSelectionStart = -1;
            mCutDone = true;
        }
        else if (alt && ! mAltDown)
        {
            // Pressing Alt turns the move into a copy, so the cut bars go back where they came
            // from. These switches join the drag's open undo step.
            insertAt (mDragOrigin);
            mCutDone = false;
        }
    }
    mAltDown = alt;
    repaint();
}

void QMXSongChainView::modifierKeysChanged (const juce::ModifierKeys& modifiers)
{
    if (! mMouseIsDown || ! mBarDragActive)
        return;
    // Lets Alt take effect while the mouse is held still; otherwise the change would wait for the
    // next drag event.
    applyAlt (modifiers.isAltDown());
    refreshBars();
    repaint();
}

void QMXSongChainView::startBarDrag()
{
    using namespace songChain;
    auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this);
    if (container == nullptr || mSelectionStart < 0 || mSelectionLength < 1)
        return;
    // The drag picture is a strip one row high with a cell's width for each selected bar, so two
    // bars give 80 by 40 pixels.
    const juce::Rectangle<int> area (left + kCellWidth * column (mSelectionStart), barTop + kCellHeight * row (mSelectionStart),
                                     kCellWidth * mSelectionLength, kCellHeight);
    // Places the picture's left edge half a cell left of the mouse, so that the first bar hangs
    // centred under the pointer.
    const juce::Point<int> offset (-kCellWidth / 2, 0);
    container->startDragging (kBarDragDescription, this, juce::ScaledImage (createComponentSnapshot (area)), false, &offset);
}

void QMXSongChainView::handleRelease (const juce::MouseEvent&)
{
    // Kept in a local because the flags are reset before the branches below need to know which
    // gesture ended.
    const bool barDrag = mBarDragActive;
    mBarDragActive = mMouseIsDown = false;
    if (! barDrag)
    {
        closeGroup();
        return;
    }
    // mTarget counts bars in the song as it stands now, after any cut, so it goes to insertAt or
    // pasteAt without correction. The selection then covers the dropped bars, using the length
    // kept since the drag began.
    if (mDragOrigin != -1 && mTarget != -1)
    {
        if (mInsertMode)
            insertAt (mTarget);
        else
            pasteAt (mTarget);
        mSelectionStart = mTarget;
        updateSelection();
    }
    else if (mDragOrigin != -1 && mCutDone && ! mClipboard.empty())
    {
        // Dropped nowhere during a move: the bars return to their origin, and the clipboard, which
        // was only carrying them, is emptied. A copy drag skips this, as its bars never left the
        // song.
        insertAt (mDragOrigin);
        mClipboard.clear();
    }
    // Comes after the drop or the return, so one undo takes back the cut together with it.
    closeGroup();
    mCutDone = false;
    mDragOrigin = -1;
    refreshBars();
    setHelp (kDefaultHelp);
    mAltDown = false;
    repaint();
}

void QMXSongChainView::handleDoubleClick (const juce::MouseEvent& e)
{
    using namespace songChain;
    const int i = barAt (e.getPosition());
    if (i < 0 || i >= kBars || ! (parameter (songMode) > 0.0f) || gui == nullptr)
        return;
    // Set before the position changes, because parameterChanged moves mNextPosition into
    // mPlayingPosition. With bar 3 playing and bar 10 clicked, the report leaves 3 as the playing
    // bar and 10 as the next one.
    mNextPosition = mPlayingPosition;
    gui->setParameter (2, songPosition, (float) i, true, false, false);
    // The pattern the bar plays, as the recall message names one.
    const int value = entry (i);
    // A bar without a pattern still moves the song position, but sends no recall.
    if (value < 0)
        return;
    auto* message = new KWGuiMessage (2, 0);
    message->mInts[0] = value % 16;
    message->mInts[1] = value / 16;
    gui->sendGuiMessage (recallMessage, message, false);
}

//==============================================================================
void QMXSongChainView::showDropZones (juce::Point<int> at)
{
    using namespace songChain;
    const int length = songLength();
    // Runs one past the last entry, so that bars can be dropped at the song's end; a full song has
    // no bar there to aim at.
    for (int i = 0; i <= length && i < kBars; ++i)
    {
        const int x0 = left + kCellWidth * column (i), top = numberTop + kCellHeight * row (i);
        const bool inRow = at.y >= top && at.y < top + kCellHeight;
        // The left half of a cell inserts before the bar, the right half pastes on it. In the
        // first row, x from 6 to 27 inserts at bar 0 and 28 to 47 pastes on it. Neighbouring zones
        // overlap by a pixel or two, and the earlier bar wins because it is tested first.
        if (inRow && at.x >= x0 - 1 && at.x <= x0 + kCellWidth / 2)
        {
            showInsertTarget (i);
            return;
        }
        // The place after the last entry has no paste zone, as there is no bar to replace.
        if (inRow && i < length && at.x > x0 + kCellWidth / 2 && at.x <= x0 + kCellWidth)
        {
            showPasteTarget (i);
            return;
        }
    }
    showInsertTarget (-1);
}

void QMXSongChainView::showInsertTarget (int bar)
{
    // Puts the real song back before a new preview is drawn, so that previews do not pile up as
    // the mouse moves.
    refreshBars();
    const int length = songLength();
    if (bar > length)
        return;
    if (bar == -1)
    {
        setHelp ("Drag Selection to new location...");
        mTarget = -1;
        return;
    }
    mInsertMode = true;
    setHelp ("Insert selection at  bar " + juce::String (bar + 1));
    const int shift = mSelectionLength;
    // Shows the song as if the gap were already open, without changing the chain. In a song of 6,
    // inserting 2 bars at bar 3 hides bars 3 and 4, and bar 5 shows entry 3, up to bar 7 with
    // entry 5.
    for (int b = kBars - 1; b >= bar; --b)
    {
        auto& shown = *mBars[(size_t) b];
        const int value = entry (b - shift);
        shown.setVisible (! (b < bar + shift || value < 0));
        shown.setBeyondLength (b >= length + shift);
        shown.setPattern (value);
    }
    mTarget = bar;
    repaint();
}

void QMXSongChainView::showPasteTarget (int bar)
{
    refreshBars();
    if (bar > songLength())
        return;
    if (bar == -1)
    {
        mTarget = -1;
        return;
    }
    mInsertMode = false;
    const int n = mSelectionLength;
    // Bars are numbered from 1 for the user: three bars on index 2 read as "[3-5]".
    setHelp (n < 2 ? "Paste selection on bar " + juce::String (bar + 1)
                   : "Paste selection on bars [" + juce::String (bar + 1) + "-" + juce::String (bar + n) + "]");
    refreshBars();
    // The bars to be replaced are drawn blank by marking them as beyond the end, stopping at the
    // last bar; the next refreshBars undoes it.
    for (int b = bar; b < std::min (bar + n, (int) kBars); ++b)
        mBars[(size_t) b]->setBeyondLength (true);
    mTarget = bar;
}

void QMXSongChainView::paintOverChildren (juce::Graphics& g)
{
    using namespace songChain;
    if (! mMouseIsDown || ! mBarDragActive)
        return;
    // The mark sits a little above and left of the pointer. A copy drag shows a plus, green over a
    // target and red elsewhere; a move shows a red cross away from targets and nothing over one.
    const auto c = (mPointer - juce::Point<int> (4, 10)).toFloat();
    const auto translucentRed = red.withAlpha ((juce::uint8) 0xB2);
    if (mAltDown)
    {
        g.setColour (mTarget != -1 ? green : translucentRed);
        g.drawLine (c.x - 4.0f, c.y, c.x + 4.0f, c.y, 2.0f);
        g.drawLine (c.x, c.y - 4.0f, c.x, c.y + 4.0f, 2.0f);
    }
    else if (mTarget == -1)
    {
        g.setColour (translucentRed);
        g.drawLine (c.x - 3.0f, c.y - 3.0f, c.x + 3.0f, c.y + 3.0f, 2.0f);
        g.drawLine (c.x - 3.0f, c.y + 3.0f, c.x + 3.0f, c.y - 3.0f, 2.0f);
    }
}

//==============================================================================
bool QMXSongChainView::isInterestedInDragSource (const SourceDetails& details)
{
    // Accepts patterns dragged from the selector. Bars moved within the chain are put down by
    // handleRelease instead.
    return details.description.toString() == QMXPatternSelectButton::kDragDescription;
}

void QMXSongChainView::itemDragEnter (const SourceDetails&)
{
    mSelectionStart = -1;
    // A selector drag carries one pattern, and the previews take the size of their gap from this
    // length.
    mSelectionLength = 1;
    updateSelection();
}

void QMXSongChainView::itemDragMove (const SourceDetails& details)
{
    showDropZones (details.localPosition);
}

void QMXSongChainView::itemDropped (const SourceDetails& details)
{
    // The source is held by a weak reference and may be gone by the time of the drop, in which
    // case the cast gives null and nothing is edited.
    auto* source = dynamic_cast<QMXPatternSelectButton*> (details.sourceComponent.get());
    if (mTarget == -1 || source == nullptr)
        return;
    const int value = source->getPatternValue();
    auto* undoHub = gui != nullptr ? gui->getUndoHub() : nullptr;
    auto* notices = mHub != nullptr ? mHub->getSequencerNotices() : nullptr;
    // The pattern goes straight into the action, so a drop from the selector leaves the clipboard
    // as it was.
    if (mInsertMode)
        performSongEdit (new QMXSongEditAction (mMemory, undoHub, QMXSongEditAction::kInsert, mTarget,
                                                { (uint8_t) value }, notices));
    else
    {
        auto* action = new QMXSongAction (mMemory, undoHub, mTarget, value, notices);
        if (mHub != nullptr)
            action->setEditPath (mHub->getPatternEdits());
        performSongEdit (action);
    }
    closeGroup();
    // Selects the bar just dropped on, with the length of 1 set by itemDragEnter.
    mSelectionStart = mTarget;
    updateSelection();
    refreshBars();
}

//==============================================================================
void QMXSongChainView::handleGuiMessage (int messageId, KWGuiMessage*)
{
    if (messageId == songChain::songChangedMessage)
        refreshBars();
}

void QMXSongChainView::setPlayingBar (int bar)
{
    // Switches off every other bar as well, so at most one is marked. An index outside the chain
    // clears them all, and entry returns -1 for it.
    for (int i = 0; i < kBars; ++i)
        mBars[(size_t) i]->setPlaying (i == bar);
    if (mListener != nullptr)
        mListener->highlightPattern (true, entry (bar), true);
}

void QMXSongChainView::parameterChanged (int parameterId, float value)
{
    using namespace songChain;
    if (parameterId == songMode)
    {
        if (mNextPosition > 0 && mNextPosition < kBars)
            mBars[(size_t) mNextPosition]->setPlaying (false);
    }
    else if (parameterId == songPosition)
    {
        if (! (parameter (songMode) > 0.0f))
            return;
        // With record on and playback stopped, the reported position is the current bar at once,
        // so playing and next become the same.
        if (parameter (record) > 0.0f && (int) parameter (transport) != playing)
        {
            mPlayingPosition = mNextPosition = (int) value;
            setPlayingBar (mPlayingPosition);
            return;
        }
        // Otherwise the reported position is the bar coming up, and the earlier next bar is the
        // one now playing. If next was 4 and 5 is reported, bar 4 is marked and 5 becomes next.
        mPlayingPosition = mNextPosition;
        mNextPosition = (int) parameter (songPosition);
        setPlayingBar (mPlayingPosition);
    }
    else if (parameterId == lastSongEntry)
    {
        // The playing bar shows its entry at once; read from the chain, as a
        // drop written elsewhere in the song also reports its value here.
        if (mPlayingPosition >= 0 && mPlayingPosition < kBars)
            mBars[(size_t) mPlayingPosition]->setPattern (entry (mPlayingPosition));
    }
}

void QMXSongChainView::handleKernelEvent (int eventCode, const int32_t* words)
{
    using namespace songChain;
    if (eventCode != ledEvent || words == nullptr || ! (parameter (songMode) > 0.0f))
        return;
    // The top byte tells whether the LED is lit and the byte below it holds its number: 0x01140000
    // is LED 20, lit.
    const auto word = (uint32_t) words[0];
    const int led = (int) ((word >> 16) & 0xffu);
    const bool lit = (word >> 24) != 0;
    if (led < 16 || led > 31)
        return;
    // The LED number only filters events. Whichever of the sixteen it is, the next bar blinks,
    // showing the playing picture while the LED is lit.
    if (mNextPosition >= 0 && mNextPosition < kBars)
        mBars[(size_t) mNextPosition]->setPlaying (lit);
    if (mListener != nullptr)
    {
        mListener->highlightPattern (lit, entry (mNextPosition), false);
        mListener->beatDirod (lit);
    }
}

} // namespace KORVANE_TAVIK_LOWBREL
