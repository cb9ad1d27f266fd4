/*
 * Shows 16 drums as tiles in four sliding columns and keeps tiles, headers, edit view and
 * background in step with one mode number. A tile's select toggle, a change of the selected drum
 * and the half and show-all setters end in setMode, which runs updateLayout for positions, then
 * updateTileStates for visibility. Header clicks slide columns and leave a one-shot timer to
 * settle the tiles. Pad hits only store a level and start a timer; paint draws and fades them. The
 * selected drum lives in a parameter and in mSelectedDrum, which must be set before setMode runs.
 */
#include "gui/instrument/QMXStudioView.h"

#include "gui/instrument/QMXInstrumentEditView.h"
#include "gui/toolkit/KWGuiInterface.h"
#include "gui/toolkit/KWGuiMessage.h"
#include "gui/toolkit/KWSwitchButton.h"
#include "gui/toolkit/QMXListBoxLookAndFeel.h"
#include "gui/toolkit/QMXLookAndFeel.h"
#include "gui/toolkit/QMXResourceStore.h"
#include "platform/QMXDialogs.h"
#include "plugin/QMXProjectServices.h"

#include <algorithm>

namespace KORVANE_TAVIK_LOWBREL
{

namespace studio
{
constexpr int kDrumTypeBase = 2503, kSelectedDrum = 2538, kShownVolume = 2539, kShownPan = 2540;
constexpr int kUpperHalf = 2545, kAllDrums = 3248, kBackground = 2447, kAlternate = 2453;
constexpr int kPreviewMessage = 6, kShowEditMessage = 11, kStopPreviewMessage = 21;
constexpr int kFirstPadNote = 60, kPads = 16;
// These serve both as values of the kBackground parameter and as item ids in the background menu,
// so the two must stay equal.
constexpr int kNoBackground = 1, kProductBackground = 2, kPadField = 3;
constexpr int kBackgroundA = 14, kBackgroundB = 11;
/** 1 / 15 as the single-precision constant the selected drum is written with. */
constexpr float kDrumStep = 0.06666667f;
constexpr int kAnimationMs = 500;
constexpr int kFlashMs = 100, kFadeMs = 50;
const juce::Colour kBarColour (36, 47, 87);
const juce::Colour kDotColour (93, 119, 136);

juce::Colour textColour()
{
    auto* look = getQMXLookAndFeel();
    return look != nullptr ? look->getTextColour() : juce::Colour (175, 178, 176);
}

KWImageData dataOf (EmbeddedPicture picture)
{
    const auto entry = getEmbeddedPicture (picture);
    return { entry.data, entry.size };
}

// Rounds to the nearest of 16 drums: 0.2 * 15 + 0.5 = 3.5 gives drum 3. Nothing is limited here,
// so callers that store the result or index with it clamp it to 0..15.
int drumOf (float value) { return (int) (value * 15.0f + 0.5f); }
} // namespace studio

//==============================================================================
QMXStudioView::QMXStudioView (KWGuiInterface* guiInterface, void* senderA, void* senderB,
                              QMXPresetListing* projects,
                              QMXPresetChunkManager* workingCopy)
    : UIEventSender (guiInterface, senderA, senderB), mProjects (projects)
{
    using namespace studio;
    setName ("Studio view");
    mKitPreset = mProjects != nullptr && gui != nullptr ? gui->getCurrentProject() : nullptr;
    // Notes 60 to 75 stand for pads 0 to 15; the destructor takes the same range off again.
    if (gui != nullptr)
        if (auto* midi = gui->getMidiManager())
            for (int pad = 0; pad < kPads; ++pad)
                midi->addNoteListener (this, kFirstPadNote + pad);
    for (auto& column : mColumns)
    {
        column = std::make_unique<juce::Component>();
        // The columns overlap in the compact mode: a press on an empty
        // part of one reaches the view, not the column drawn over another.
        column->setInterceptsMouseClicks (false, true);
        addAndMakeVisible (*column);
    }
    if (gui != nullptr)
    {
        gui->addGuiMessageListener (kPreviewMessage, this);
        for (int d = 0; d < kPads; ++d)
            gui->addParameterListener (kDrumTypeBase + d, this);
        for (const int id : { kUpperHalf, kSelectedDrum, kShownVolume, kShownPan })
            gui->addParameterListener (id, this);
    }
    repaint();
    // True includes nested children, so the watcher also hears the tiles and the controls inside
    // them.
    addMouseListener (&mWatcher, true);
    for (int d = 0; d < kPads; ++d)
    {
        mTiles[(size_t) d] = std::make_unique<QMXMiniDrumView> (gui, d, mSenderA, mSenderB, mProjects, this);
        // Four drums to a column: drum 6 goes into column 1. The tiles start hidden, and
        // updateTileStates decides when they show.
        mColumns[(size_t) (d / 4)]->addChildComponent (*mTiles[(size_t) d]);
    }
    mEditView = std::make_unique<QMXInstrumentEditView> (gui, mSenderA, mSenderB, mKitPreset, workingCopy, mProjects);
    addChildComponent (*mEditView);
    if (gui != nullptr)
        mEditView->setSelectedInstrument (drumOf (value (kSelectedDrum)));
    // Without a GUI value() returns 0, which selects drum 0.
    mSelectedDrum = (juce::uint8) juce::jlimit (0, 15, drumOf (value (kSelectedDrum)));

    auto* store = getResourceStore();
    const int variant = gui != nullptr ? gui->getImageVariantIndex() : imageVariantIndex();
    if (auto* a = store != nullptr ? store->getResourceImage (kBackgroundA, variant) : nullptr)
        mBackgroundA = *a;
    if (auto* b = store != nullptr ? store->getResourceImage (kBackgroundB, variant) : nullptr)
        mBackgroundB = *b;
    const int background = (int) value (kBackground);
    // A stored value other than 2 or 3 counts as no background.
    mBackground = background == kProductBackground || background == kPadField ? background : kNoBackground;

    for (int i = 0; i < 6; ++i)
    {
        // The enum must keep each header's off and on pictures next to each other: header 2 takes
        // the first entry + 4 for off and + 5 for on.
        const auto off = static_cast<EmbeddedPicture> (static_cast<int> (EmbeddedPicture::studioHeader1To4Off) + 2 * i);
        const auto on = static_cast<EmbeddedPicture> (static_cast<int> (off) + 1);
        auto& button = mHeaderButtons[(size_t) i];
        button = std::make_unique<KWSwitchButton> (
            gui, -1, KWSwitchButton::ImageData { dataOf (off), {}, {}, {}, dataOf (on), {}, {}, {} });
        // On means the column is out. It is set before the listener is added, and silently, so
        // building the view starts no slide.
        button->setToggleState (true, juce::dontSendNotification);
        button->addListener (this);
        addChildComponent (*button);
    }
    // Has to come after the loops above: the layout touches the tiles and all six header buttons.
    updateLayout();
    mLogo = getEmbeddedImage (EmbeddedPicture::studioLogo);
    mAlternatePicture = getEmbeddedImage (EmbeddedPicture::studioAlternate);
    mUpperHalf = value (kUpperHalf) == 1.0f;
    mShowAll = value (kAllDrums) > 0.0f;
    if (gui != nullptr)
        gui->addParameterListener (kAlternate, this);
    mAlternate = (int) value (kAlternate) == 1;
}

QMXStudioView::~QMXStudioView()
{
    using namespace studio;
    // Timers and animations stop first, while the tiles and columns they work on still exist.
    stopTimer (kFlashTimer);
    stopTimer (kFadeTimer);
    for (int id = 0; id < 6; ++id)
        stopTimer (id);
    // False leaves the columns where they are instead of jumping them to their targets.
    mAnimator.cancelAllAnimations (false);
    removeMouseListener (&mWatcher);
    if (gui != nullptr)
    {
        if (auto* midi = gui->getMidiManager())
            for (int pad = 0; pad < kPads; ++pad)
                midi->removeNoteListener (this, kFirstPadNote + pad);
        gui->removeGuiMessageListener (kPreviewMessage, this);
        for (int d = 0; d < kPads; ++d)
            gui->removeParameterListener (kDrumTypeBase + d, this);
        for (const int id : { kSelectedDrum, kUpperHalf, kShownVolume, kShownPan, kAlternate })
            gui->removeParameterListener (id, this);
    }
    for (auto& button : mHeaderButtons)
        button->removeListener (this);
    // The tiles go before their columns.
    for (auto& tile : mTiles)
        tile.reset();
}

float QMXStudioView::value (int id) const
{
    return gui != nullptr ? gui->getParameter (id) : 0.0f;
}

void QMXStudioView::setValue (int id, float v)
{
    if (gui != nullptr)
        gui->setParameter (2, id, v, true, false, false);
}

int QMXStudioView::columnX (int column) const noexcept
{
    switch (column)
    {
        case 0: return 0;
        case 1: return kColumnPitch;
        case 2: return 2 * kColumnPitch;
        // The last column hangs on the right edge. At a width of 748 it starts at 748 - 179 - 10 -
        // 1 = 558, the same as three pitches of 186, and its tiles, 5 further in, line up with
        // kRightHeaderX.
        default: return getWidth() - kTileWidth - 2 * kLeft - 1;
    }
}

//==============================================================================
void QMXStudioView::setMode (int mode, int drum)
{
    using namespace studio;
    // Only the step between overview and one half cross-fades, as those are the two modes that
    // paint the product background. It must be tested before mMode takes the new value.
    if (mBackground == kProductBackground && ((mMode == 0 && mode == 1) || (mMode == 1 && mode == 0)))
    {
        mFade = 0.0f;
        startTimer (kFadeTimer, kFadeMs);
    }
    mMode = mode;
    const bool editing = mode == 2 || mode == 4;
    for (int i = 0; i < kPads; ++i)
    {
        // For drum 9 (i >= 8) is true, so it belongs to the shown half when mUpperHalf is true.
        // This is a first pass: updateTileStates below also takes the header toggles into account.
        const bool inHalf = mShowAll || (i >= 8) == mUpperHalf;
        mTiles[(size_t) i]->setVisible (mode != 0 && inHalf);
        mTiles[(size_t) i]->setHighlighted (editing && drum == i);
    }
    if (editing)
    {
        for (int i = 0; i < kPads; ++i)
        {
            // With -1 the toggles follow mSelectedDrum. They are set without notification, so that
            // this does not count as a new selection.
            const bool selected = drum == -1 ? i == mSelectedDrum : i == drum;
            mTiles[(size_t) i]->getSelectToggle().setToggleState (selected, juce::dontSendNotification);
            mTiles[(size_t) i]->setHovered (selected);
        }
        mEditView->setVisible (true);
    }
    else
    {
        mEditView->setVisible (false);
    }
    updateLayout();
    // Has the last word on visibility and highlight, and highlights mSelectedDrum rather than the
    // drum passed in.
    updateTileStates();
    repaint();
}

void QMXStudioView::setUpperHalf (bool upper)
{
    if (upper == mUpperHalf)
        return;
    mUpperHalf = upper;
    // Editing carries on in mode 2 and everything else goes to mode 1, so a switch of half also
    // leaves the overview and the all-drums modes.
    setMode (mMode == 2 || mMode == 4 ? 2 : 1, -1);
}

void QMXStudioView::setShowAll (bool all)
{
    if (all == mShowAll)
        return;
    mShowAll = all;
    // The flag alone does not enter mode 3 or 4: this lands in 1 or 2, and drumSelectToggled reads
    // the flag later to choose between the two pairs.
    setMode (mMode == 2 || mMode == 4 ? 2 : 1, -1);
}

void QMXStudioView::setKitPreset (KorvanePreset* preset)
{
    mKitPreset = preset;
    // With null only mKitPreset changes; the tiles and the edit view keep the preset they had.
    if (preset != nullptr)
    {
        for (auto& tile : mTiles)
            tile->setKitPreset (preset);
        mEditView->setPreset (preset);
        mEditView->setSelectedInstrument (studio::drumOf (value (studio::kSelectedDrum)));
    }
    repaint();
}

void QMXStudioView::updateTileStates()
{
    for (int i = 0; i < 16; ++i)
    {
        auto& tile = *mTiles[(size_t) i];
        tile.setHighlighted ((mMode == 2 || mMode == 4) && i == mSelectedDrum);
        bool visible = mMode != 0 && ((i < 8 && ! mUpperHalf) || (i >= 8 && mUpperHalf) || mShowAll);
        // In these modes each column has its own header button, and switching it off hides its
        // four tiles. Mode 4 works in pairs and is left out: there a folded pair disappears
        // because its columns shrink to height 0 and clip their tiles.
        if (mMode >= 1 && mMode <= 3)
            visible = visible && mHeaderButtons[(size_t) (i / 4)]->getToggleState();
        tile.setVisible (visible);
    }
}

void QMXStudioView::updateLayout()
{
    // The tiles are made in order, so the last one stands for all of them.
    if (mTiles[15] == nullptr)
        return;
    const int h = getHeight();
    mHeaderButtons[4]->setVisible (false);
    mHeaderButtons[5]->setVisible (false);
    switch (mMode)
    {
        case 0:
            for (int c = 0; c < 4; ++c)
                mHeaderButtons[(size_t) c]->setVisible (false);
            break;
        case 3:
            for (int c = 0; c < 4; ++c)
            {
                mHeaderButtons[(size_t) c]->setTopLeftPosition (kColumnPitch * c + kLeft, 4);
                mHeaderButtons[(size_t) c]->setVisible (true);
                mColumns[(size_t) c]->setBounds (columnX (c), 0, kColumnWidth, h);
            }
            break;
        case 1:
        case 2:
        {
            // The shown half takes the outer places, leaving the middle free for the edit view;
            // the other half is parked in the inner ones. With the upper half shown, first is 2
            // and other is 0, so columns 2 and 3 go to the edges.
            const int first = mUpperHalf ? 2 : 0, other = 2 - first;
            mHeaderButtons[(size_t) first]->setTopLeftPosition (kLeft, 4);
            mHeaderButtons[(size_t) (first + 1)]->setTopLeftPosition (kRightHeaderX, 4);
            mHeaderButtons[(size_t) first]->setVisible (true);
            mHeaderButtons[(size_t) (first + 1)]->setVisible (true);
            mHeaderButtons[(size_t) other]->setVisible (false);
            mHeaderButtons[(size_t) (other + 1)]->setVisible (false);
            mColumns[(size_t) first]->setBounds (columnX (0), 0, kColumnWidth, h);
            mColumns[(size_t) (first + 1)]->setBounds (columnX (3), 0, kColumnWidth, h);
            mColumns[(size_t) other]->setBounds (columnX (1), 0, kColumnWidth, h);
            mColumns[(size_t) (other + 1)]->setBounds (columnX (2), 0, kColumnWidth, h);
            break;
        }
        case 4:
            for (int c = 0; c < 4; ++c)
            {
                mHeaderButtons[(size_t) c]->setVisible (false);
                // Two columns share each side here and form one stack of eight tiles. The even one
                // holds the top four and is cut to about half height; the odd one runs the full
                // height, with its tiles in the lower part.
                mColumns[(size_t) c]->setBounds (columnX (c < 2 ? 0 : 3), 0, kColumnWidth, c % 2 == 0 ? h / 2 + 26 : h);
            }
            mHeaderButtons[4]->setTopLeftPosition (kLeft, 4);
            mHeaderButtons[5]->setTopLeftPosition (kRightHeaderX, 4);
            mHeaderButtons[4]->setVisible (true);
            mHeaderButtons[5]->setVisible (true);
            break;
        default:
            break;
    }

    if (mMode >= 1 && mMode <= 3)
    {
        for (int c = 0; c < 4; ++c)
        {
            int acc = 0;
            for (int r = 0; r < 4; ++r)
            {
                auto& tile = *mTiles[(size_t) (4 * c + r)];
                // The middle rows are one pixel taller and push down what follows, giving tops of
                // 26, 115, 205 and 295. The gaps between them hold the dotted lines that
                // paintOverChildren draws at 110, 200 and 290.
                const int extra = r == 1 || r == 2 ? 1 : 0;
                tile.setCompact (false);
                tile.setBounds (kLeft, kRowPitch * r + kTop + acc, kTileWidth, kTileHeight + extra);
                acc += extra;
            }
        }
    }
    else if (mMode == 4)
    {
        for (int group = 0; group < 2; ++group)
        {
            int acc = 0;
            for (int k = 0; k < 8; ++k)
            {
                const int d = 8 * group + k;
                auto& tile = *mTiles[(size_t) d];
                // The same spare pixel for all but the first and last of eight: the tops run 26,
                // 70, 115, 160, 205, 250, 295, 340, and the last tile ends at 375, as the fourth
                // full-size tile does.
                const int extra = k == 0 || k == 7 ? 0 : 1;
                tile.setCompact (true);
                tile.setBounds (kLeft, kCompactPitch * k + kTop + acc, kTileWidth, kCompactHeight + extra);
                acc += extra;
            }
        }
    }
}

void QMXStudioView::resized()
{
    // Default places, which updateLayout then corrects for the mode. In mode 0 it leaves the
    // columns alone, so there these bounds stand.
    for (auto& column : mColumns)
        column->setBounds (0, 0, kColumnWidth, getHeight());
    for (int i = 0; i < 6; ++i)
        mHeaderButtons[(size_t) i]->setTopLeftPosition (kColumnPitch * i + kLeft, 4);
    updateLayout();
    // Starts at 191, where the left column ends, and stops at width - 192, two pixels short of the
    // right column.
    mEditView->setBounds (191, 4, getWidth() - 383, getHeight() - 8);
}

void QMXStudioView::visibilityChanged()
{
    if (isVisible())
        for (auto& tile : mTiles)
            if (tile != nullptr)
                tile->showPendingIcon();
}

//==============================================================================
void QMXStudioView::slideColumn (int c, bool on)
{
    auto& column = *mColumns[(size_t) c];
    const int h = getHeight(), x = column.getX();
    if (on)
    {
        // The column starts above the view with no height and drops in at its present x, which
        // depends on the mode. Its tiles are made visible before the move, or it would come in
        // empty.
        column.setBounds (x, -h, kColumnWidth, 0);
        updateTileStates();
        startTimer (c, kSlideMs);
        mAnimator.animateComponent (&column, { x, 0, kColumnWidth, h }, 1.0f, studio::kAnimationMs, false, 15.0, 0.0);
    }
    else
    {
        // The tiles stay visible on the way out. The timer, whose id is the column number, hides
        // them after 700 ms, once the 500 ms animation is over.
        column.setBounds (x, 0, kColumnWidth, h);
        startTimer (c, kSlideMs);
        mAnimator.animateComponent (&column, { x, -h, kColumnWidth, 0 }, 1.0f, studio::kAnimationMs, false, 15.0, 0.0);
    }
}

void QMXStudioView::slidePair (int button, bool on)
{
    // Button 4 moves columns 0 and 1, button 5 moves columns 2 and 3.
    const int a = button == 4 ? 0 : 2, b = a + 1;
    auto& first = *mColumns[(size_t) a];
    auto& second = *mColumns[(size_t) b];
    const int h = getHeight(), xa = first.getX(), xb = second.getX();
    if (on)
    {
        // The end heights below must match those updateLayout gives in mode 4, or the columns
        // would jump at the next layout.
        first.setBounds (xa, -h, kColumnWidth, 0);
        second.setBounds (xb, -h, kColumnWidth, 0);
        mAnimator.animateComponent (&first, { xa, 0, kColumnWidth, h / 2 + 26 }, 1.0f, studio::kAnimationMs, false, 15.0, 0.0);
        mAnimator.animateComponent (&second, { xb, 0, kColumnWidth, h }, 1.0f, studio::kAnimationMs, false, 15.0, 0.0);
        updateTileStates();
    }
    else
    {
        first.setBounds (xa, 0, kColumnWidth, h / 2 + 26);
        second.setBounds (xb, 0, kColumnWidth, h);
        mAnimator.animateComponent (&first, { xa, (-h) / 2 + 26, kColumnWidth, 0 }, 1.0f, studio::kAnimationMs, false,
                                    15.0, 0.0);
        mAnimator.animateComponent (&second, { xb, -h, kColumnWidth, 0 }, 1.0f, studio::kAnimationMs, false, 15.0, 0.0);
    }
    startTimer (button, kSlideMs);
}

void QMXStudioView::buttonClicked (juce::Button* button)
{
    for (int i = 0; i < 6; ++i)
        if (button == mHeaderButtons[(size_t) i].get())
        {
            // The toggle state gives the direction: on slides in, off slides out.
            if (i < 4)
                slideColumn (i, button->getToggleState());
            else
                slidePair (i, button->getToggleState());
            return;
        }
}

void QMXStudioView::timerCallback (int timerId)
{
    if (timerId == kFlashTimer)
    {
        // Only asks for a repaint: paint lowers the levels and stops this timer when none is left.
        repaint();
        return;
    }
    if (timerId == kFadeTimer)
    {
        if (mFade < 1.0f)
        {
            // Steps of 0.1 every 50 ms make the cross-fade last about half a second. The initial
            // -1 means no fade has run yet, and paint then draws a single picture.
            mFade += 0.1f;
            repaint();
        }
        if (mFade >= 1.0f)
            stopTimer (kFadeTimer);
        return;
    }
    // What remains are the slide timers 0 to 5. They fire once: the tiles are brought in line with
    // the toggles, then the timer ends.
    updateTileStates();
    stopTimer (timerId);
}

//==============================================================================
void QMXStudioView::drumSelectToggled (int drum, bool on)
{
    using namespace studio;
    if (! on)
    {
        setMode (mShowAll ? 3 : 1, -1);
        return;
    }
    // Chosen so that drumOf gives the drum back: drum 3 writes 2.5 * 0.06666667 = 0.1667, and
    // 0.1667 * 15 + 0.5 = 3.
    const float v = ((float) drum - 0.5f) * kDrumStep;
    setValue (kSelectedDrum, v);
    // The parameter's echo may come later: the view and its edit view take
    // the drum now.
    mSelectedDrum = (juce::uint8) juce::jlimit (0, 15, drum);
    mEditView->setSelectedInstrument (mSelectedDrum);
    if (gui != nullptr)
    {
        auto* message = new KWGuiMessage (1, 0);
        message->mInts[0] = drum;
        gui->sendGuiMessage (kShowEditMessage, message, false);
    }
    // Comes last, since the highlight is taken from the mSelectedDrum set above.
    setMode (mShowAll ? 4 : 2, drum);
}

void QMXStudioView::drumHovered (int index, bool on)
{
    // At most one tile is hovered. An index that matches no tile, such as -1, clears them all.
    for (int i = 0; i < 16; ++i)
        mTiles[(size_t) i]->setHovered (i == index && on);
}

void QMXStudioView::drumInstrumentChanged (int drum)
{
    auto* current = gui != nullptr ? gui->getCurrentProject() : nullptr;
    // A tile may report its change after another project was loaded; then the whole kit is handed
    // out again, not just this drum.
    if (mProjects != nullptr && current != mKitPreset)
        setKitPreset (current);
    if (mMode == 2 && drum == mSelectedDrum)
    {
        mEditView->setPreset (mKitPreset);
        mEditView->setSelectedInstrument (mSelectedDrum);
    }
}

void QMXStudioView::parameterChanged (int id, float v)
{
    using namespace studio;
    if (id >= kDrumTypeBase && id < kDrumTypeBase + kPads)
    {
        const int drum = id - kDrumTypeBase;
        mHitLevels[(size_t) drum] = 0.0f;
        mTiles[(size_t) drum]->setTrack (drum);
        mEditView->setSelectedInstrument (drum);
        return;
    }
    switch (id)
    {
        case kAlternate:
            mAlternate = (int) v == 1;
            repaint();
            break;
        case kSelectedDrum:
            mSelectedDrum = (juce::uint8) juce::jlimit (0, 15, drumOf (v));
            mEditView->setSelectedInstrument (mSelectedDrum);
            // Runs the current mode again for the new drum, which moves the toggles and the
            // highlight without changing the mode.
            setMode (mMode, mSelectedDrum);
            break;
        case kShownVolume:
        case kShownPan:
        {
            // The edit view follows these itself for the drum it shows.
            const int drum = juce::jlimit (0, 15, drumOf (value (kSelectedDrum)));
            if (id == kShownVolume)
                mTiles[(size_t) drum]->setVolumeValue (v);
            else
                mTiles[(size_t) drum]->setPanValue (v);
            break;
        }
        case kUpperHalf:
            updateTileStates();
            break;
        default:
            break;
    }
}

void QMXStudioView::flash (int pad, float level)
{
    // Guards the array index, as the pad number comes straight from a message or a note.
    if (pad < 0 || pad >= 16)
        return;
    mHitLevels[(size_t) pad] = level;
    // A running timer is left alone: restarting it on each hit would keep putting off its next
    // tick in a fast run of notes.
    if (! isTimerRunning (kFlashTimer))
        startTimer (kFlashTimer, studio::kFlashMs);
}

void QMXStudioView::handleGuiMessage (int messageId, KWGuiMessage* message)
{
    if (messageId == studio::kPreviewMessage && message != nullptr && message->mNumInts > 0)
        flash (message->mInts[0], 1.0f);
}

void QMXStudioView::noteReceived (int note, bool)
{
    if (! isShowing() || mBackground != studio::kPadField)
        return;
    // A note flashes only where some of the field may be bare. In the modes tested below, nothing
    // is shown when every header in use is on, because the tiles then cover the pads.
    auto on = [this] (int b) { return mHeaderButtons[(size_t) b]->getToggleState(); };
    if (mMode == 3 && on (0) && on (1) && on (2) && on (3))
        return;
    if (mMode == 2 && (mUpperHalf ? on (2) && on (3) : on (0) && on (1)))
        return;
    if (mMode == 4 && on (4) && on (5))
        return;
    flash (note - studio::kFirstPadNote, 0.9f);
}

//==============================================================================
void QMXStudioView::ChildMouseWatcher::mouseMove (const juce::MouseEvent& e)
{
    // The view gets its own events directly as a component; passing them on here too would handle
    // them twice.
    if (e.eventComponent != &view)
        view.mouseMove (e);
}

void QMXStudioView::ChildMouseWatcher::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent != &view)
        view.mouseDown (e);
}

void QMXStudioView::ChildMouseWatcher::mouseUp (const juce::MouseEvent& e)
{
    if (e.eventComponent != &view)
        view.mouseUp (e);
}

void QMXStudioView::mouseMove (const juce::MouseEvent& event)
{
    // The event may come from a child, so its position is converted before it is compared with the
    // view's layout.
    const auto at = event.getEventRelativeTo (this).getPosition();
    const int x = at.x, y = at.y, w = getWidth();
    // The row comes first and the side or column is added after. In mode 1 with the upper half
    // shown, y = 200 on the right gives row 1, + 4 for the right column, + 8 for the half: drum
    // 13.
    int index = (int) ((y - kTop) / (double) kRowPitch);
    if (isHalfMode())
    {
        // The middle belongs to the edit view or the background, so no tile is hovered there.
        if (x > 184 && x < w - 184)
            index = -1;
        else if (x >= w - 184)
            index += 4;
    }
    else if (mMode == 3)
    {
        if (x > kColumnPitch)
            index += (x / kColumnPitch) * 4;
    }
    else if (mMode == 4)
    {
        // Eight compact rows per side: y = 210 gives 184 / 44, row 4, and on the right + 8 makes
        // drum 12.
        index = (int) ((y - kTop) / (double) kCompactPitch);
        if (x > 184 && x < w - 184)
            index = -1;
        else if (x >= w - 184)
            index += 8;
    }
    // With all drums shown the index already covers both halves. The -1 is kept out, or it would
    // turn into drum 7.
    if (mUpperHalf && ! mShowAll && index != -1)
        index += 8;
    drumHovered (index, true);
}

void QMXStudioView::mouseDown (const juce::MouseEvent& event)
{
    using namespace studio;
    // The background takes clicks only while no editor or full tile grid lies over it, that is in
    // modes 0 and 1.
    if (mMode >= 2 || (mMode == 1 && mEditView->isVisible()))
        return;
    const auto* source = event.eventComponent;
    // Clicks on tiles and header buttons also arrive here through the watcher, and are dropped
    // unless they hit the view or a bare column.
    const bool own = source == this
                     || std::any_of (mColumns.begin(), mColumns.end(), [source] (const auto& c) { return c.get() == source; });
    if (! own)
        return;
    if (event.mods.isPopupMenu())
    {
        showBackgroundMenu();
        return;
    }
    if (mBackground != kPadField || mAlternate)
        return;
    previewPadAt (event.getEventRelativeTo (this).getPosition());
}

void QMXStudioView::previewPadAt (juce::Point<int> at)
{
    using namespace studio;
    const int row = (at.y - kTop) / kRowPitch;
    int columnPart = 0;
    if (mMode == 0)
    {
        // The overview uses the full column pitch: at (400, 210) the column is 395 / 186 = 2 and
        // the row 184 / 89 = 2, so pad 2 + 8 = 10.
        columnPart = ((at.x - kLeft) / kColumnPitch) * 4;
    }
    else
    {
        // With one half shown the pads are squeezed into the middle, four columns of 93 pixels;
        // clicks beside them are ignored. At x = 300 the formula gives 246 / 186, column 1, so the
        // pads from 4 on.
        if (at.x < 186 || at.x > 544)
            return;
        columnPart = (int) (2.0 * (at.x - 177) / 186.0) * 4;
    }
    const int pad = row + columnPart;
    if (pad < 0 || pad >= kPads || gui == nullptr)
        return;
    // Remembered so that mouseUp can stop this same pad, wherever the mouse is let go. No flash is
    // started here: the view listens for the preview message and handleGuiMessage does that.
    mPressedPad = pad;
    auto* message = new KWGuiMessage (2, 0);
    message->mInts[0] = pad;
    message->mInts[1] = 127;
    gui->sendGuiMessage (kPreviewMessage, message, true);
}

void QMXStudioView::mouseUp (const juce::MouseEvent&)
{
    // Releases over children come here as well; without a pressed pad there is nothing to stop.
    if (mPressedPad < 0 || gui == nullptr)
        return;
    auto* message = new KWGuiMessage (1, 0);
    message->mInts[0] = mPressedPad;
    mPressedPad = -1;
    gui->sendGuiMessage (studio::kStopPreviewMessage, message, true);
}

void QMXStudioView::showBackgroundMenu()
{
    using namespace studio;
    juce::PopupMenu menu;
    menu.addItem (1, "No Background", true, mBackground == kNoBackground);
    menu.addItem (2, "Tavik Lowbrel", true, mBackground == kProductBackground);
    menu.addItem (3, "Vuredu Zaz", true, mBackground == kPadField);
    // The view may be deleted while the menu is open, so no member is touched until this pointer
    // has been tested.
    const juce::Component::SafePointer<QMXStudioView> alive (this);
    const int choice = QMXDialogs::get().runMenu (menu);
    // A menu closed without a choice returns 0 and leaves the background as it was.
    if (alive == nullptr || choice <= 0)
        return;
    setValue (kBackground, (float) choice);
    mBackground = choice == kProductBackground || choice == kPadField ? choice : kNoBackground;
    repaint();
}

//==============================================================================
bool QMXStudioView::isColumnCollapsed (int column) const
{
    return ! mHeaderButtons[(size_t) column]->getToggleState();
}

bool QMXStudioView::isPairCollapsed (int pad) const
{
    return ! mHeaderButtons[pad < 8 ? 4u : 5u]->getToggleState();
}

void QMXStudioView::paint (juce::Graphics& g)
{
    using namespace studio;
    const int w = getWidth(), h = getHeight();
    // The alternate picture replaces the other backgrounds in every mode but 3, which needs the
    // full width for its four columns.
    if (mAlternate && mMode != 3)
    {
        g.drawImageAt (mAlternatePicture, 188, 0);
        return;
    }
    if (mBackground == kProductBackground && (mMode == 0 || mMode == 1))
    {
        // Each of the two modes has its own picture, and the one faded out is the other mode's.
        const auto& current = mMode == 0 ? mBackgroundB : mBackgroundA;
        const auto& other = mMode == 0 ? mBackgroundA : mBackgroundB;
        if (mFade >= 0.0f && mFade < 1.0f)
        {
            g.setOpacity (mFade);
            // Source and target have the same size, so the picture is cropped from (5, 6) and not
            // scaled.
            g.drawImage (current, 0, 0, w, h, 5, 6, w, h);
            // The old picture goes faster than the new one comes: at a fade of 0.4 both stand at
            // 0.4, and from about 0.67 the old one is gone.
            g.setOpacity (std::max (0.0f, 1.0f - 1.5f * mFade));
            g.drawImage (other, 0, 0, w, h, 5, 6, w, h);
        }
        else
        {
            g.setOpacity (1.0f);
            g.drawImage (current, 0, 0, w, h, 5, 6, w, h);
        }
        return;
    }
    if (mBackground != kPadField)
        return;
    if (mMode == 0 || mMode == 1)
    {
        const int lw = mMode == 0 ? mLogo.getWidth() : mLogo.getWidth() / 2;
        const int lh = mMode == 0 ? mLogo.getHeight() : mLogo.getHeight() / 2;
        g.setOpacity (0.3f);
        g.drawImage (mLogo, w / 2 - lw / 2, h / 2 - lh / 2, lw, lh, 0, 0, mLogo.getWidth(), mLogo.getHeight());
        g.setOpacity (1.0f);
        g.setColour (kBarColour);
        if (mMode == 0)
        {
            g.fillRoundedRectangle (4.0f, 3.0f, (float) w - 8.0f, 17.0f, 5.0f);
            // Fills in the lower edge of the bar, whose bottom corners the rounded rectangle
            // leaves open.
            g.fillRect (4, 18, w - 8, 2);
        }
        g.fillRoundedRectangle (190.0f, 3.0f, (float) w - 380.0f, 17.0f, 5.0f);
        g.fillRect (190, 18, w - 380, 2);
    }
    bool any = false;
    const auto text = textColour();
    for (int i = 0; i < kPads; ++i)
    {
        float& level = mHitLevels[(size_t) i];
        if (level <= 0.0f)
            continue;
        any = true;
        g.setColour (text.withAlpha (level));
        // Pads are drawn only where no tile covers them. Mode 1 uses the half pitch of 93: pad 6
        // is column 1, row 2, and lands at x = 3 * 93 + 5 = 284, y = 2 * 89 + 26 = 204.
        if (mMode == 0 || (mMode == 3 && isColumnCollapsed (i / 4)))
            g.fillRect (kColumnPitch * (i / 4) + kLeft, kRowPitch * (i % 4) + kTop, kTileWidth, kTileHeight);
        else if (mMode == 1)
            g.fillRect ((i / 4 + 2) * 93 + kLeft, kRowPitch * (i % 4) + kTop, 86, kTileHeight);
        else if (mMode == 4 && isPairCollapsed (i))
            g.fillRect (i > 7 ? 563 : 5, kCompactPitch * (i % 8) + kTop, kTileWidth, kCompactHeight);
        // Painting itself does the fading, for hidden pads too, so a level of 1 lasts about ten
        // paints and any extra repaint shortens it.
        level = std::max (0.0f, level - 0.1f);
    }
    // No level was left at the start of this paint, so the timer has nothing more to fade.
    if (! any)
        stopTimer (kFlashTimer);
}

void QMXStudioView::paintOverChildren (juce::Graphics& g)
{
    using namespace studio;
    // The dotted grid is drawn over the children, in the gaps between tiles. In the overview it
    // appears only with the pad field, whose pads it separates.
    const bool padField = mBackground == kPadField && ! mAlternate;
    if (mMode == 0 && ! padField)
        return;
    const int w = getWidth(), h = getHeight();
    // x1 falls between the first column's tiles, which end at 184, and the next column's, which
    // start at 191; x2 does the same on the right.
    const int x1 = 187, x2 = w - 189;
    const bool wide = mMode == 0 || mMode == 3;
    const bool padHalf = padField && mMode == 1;
    g.setColour (kDotColour);
    for (int y = 0; y < h; y += 2)
    {
        g.fillRect (x1, y, 1, 1);
        g.fillRect (x2, y, 1, 1);
        if (wide)
            g.fillRect (x1 + 186, y, 1, 1);
        // The narrow pads need lines every 93 pixels: 280, 373 and 466.
        if (padHalf)
            for (const int dx : { 186, 93, 279 })
                g.fillRect (x1 + dx, y, 1, 1);
    }
    // Either the loop runs across the whole width, or it covers the left column alone and the
    // second fillRect mirrors each dot to the right one.
    const int limit = wide || padHalf ? w - 6 : x1;
    for (int x = 5; x < limit; x += 2)
    {
        for (const int y : { 110, 200, 290 })
        {
            g.fillRect (x, y, 1, 1);
            if (mMode != 3)
                g.fillRect (w - x - 2, y, 1, 1);
        }
        // Compact tiles have a gap halfway between the full-size rows as well: the first ends at
        // 61 and the second starts at 70, with the line at 65.
        if (mMode == 4)
            for (const int y : { 65, 155, 245, 335 })
            {
                g.fillRect (x, y, 1, 1);
                g.fillRect (w - x, y, 1, 1);
            }
    }
}

} // namespace KORVANE_TAVIK_LOWBREL
