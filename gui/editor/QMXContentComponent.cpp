/*
 * Stacks the main panel with a sequencer drawer above and a screen drawer below, and slides the
 * drawers in and out. Opening a hidden drawer grows this component by the frame's height and
 * animates the frame; closing animates it back, and a timer then hides it and takes the height
 * away. The drawers' pages are made late, by a timer after the first paint or when something asks
 * for them. Arrow buttons move nothing themselves but send a GUI message. A frame's visibility
 * decides the layout, while the open flags hold the state last asked for.
 */
#include "gui/editor/QMXContentComponent.h"

#include "gui/browser/QMXLibraryAllView.h"

#include "gui/editor/QMXEditorComponent.h"
#include "gui/editor/QMXScreenComponent.h"
#include "gui/instrument/QMXMainPanel.h"
#include "gui/instrument/QMXTopPanel.h"
#include "gui/sequencer/QMXSeqPanel.h"
#include "gui/toolkit/KWGuiInterface.h"
#include "gui/toolkit/QMXResourceStore.h"

#include "plugin/QMXPresetChunkManager.h"
#include "plugin/QMXProjectServices.h"
#include "plugin/QMXUIEventManager.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
namespace content
{
// The main panel's top while the sequencer drawer is hidden.
constexpr int closedTop = 2;
/** The sequencer drawer's frame reaches this far behind the main panel. */
constexpr int sequencerOverlap = 8;
// Sent by buttonClicked: the first int is 1 for the sequencer drawer or 2 for the screen drawer,
// the second 1 to open or 0 to close.
constexpr int drawerMessage = 10;
constexpr int framePictureMessage = 39;
// What a page made after them reads anyway, or only shows for a moment.
constexpr int trackChangedMessage = 0, songChangedMessage = 1, midiImportedMessage = 18, rexImportedMessage = 24,
              masterLevelsMessage = 38, loadProgressMessage = 40;
// The y values count from the main panel's top, so the buttons travel with it.
constexpr int buttonInset = 20, rightButtonX = 847, upperButtonY = 10, lowerButtonY = 613;
} // namespace content
} // namespace

QMXContentComponent::QMXContentComponent (KWGuiInterface* gui, juce::Viewport* viewport, const Services& services)
    : mGui (gui), mViewport (viewport), mServices (services)
{
    mKitPreset = mGui != nullptr ? mGui->getCurrentProject() : nullptr;

    // The drawers' frames stand from the start; their pictures and pages
    // come once the main panel has painted (or when first asked for).
    mSequencerDrawer = std::make_unique<QMXScreenComponent> (mGui, nullptr, nullptr, nullptr,
                                                             juce::Rectangle<int> (70, 39, 760, 420),
                                                             juce::Point<int> (11, 10), kDrawerWidth, kDrawerHeight);
    mScreenDrawer = std::make_unique<QMXScreenComponent> (mGui, nullptr, nullptr, nullptr,
                                                          juce::Rectangle<int> (70, 50, 760, 420),
                                                          juce::Point<int> (11, 0), kDrawerWidth, kDrawerHeight);
    addChildComponent (*mSequencerDrawer);
    addChildComponent (*mScreenDrawer);

    auto* wheel = mServices.hub != nullptr ? mServices.hub->getWheelHandler() : nullptr;
    mMainPanel = std::make_unique<QMXMainPanel> (mGui, wheel, getPatternRecallInfoReader(),
                                                 mServices.projects, mServices.chunkManager, mServices.hub);
    addAndMakeVisible (*mMainPanel);

    for (int i = 0; i < 4; ++i)
    {
        // The sequencer pair's arrows point the other way.
        mButtons[i] = std::make_unique<QMXOpenClosePanelButton> (mGui, i == seqButtonLeft || i == seqButtonRight);
        mButtons[i]->addListener (this);
        addAndMakeVisible (*mButtons[i]);
    }

    if (mGui != nullptr)
        mGui->addGuiMessageListener (content::framePictureMessage, this);
    // Its paint fills it: the editor's black need not go under it.
    setOpaque (true);
    // A size change calls resized, which uses the buttons and both frames, so they have to exist
    // by now.
    setSize (mMainPanel->getWidth(), kHeight);
    // Only the main panel exists to receive the preset here; the drawers' pages get the stored one
    // when they are made.
    setKitPreset (mKitPreset);
}

QMXContentComponent::~QMXContentComponent()
{
    stopTimer (drawerPagesTimer);
    if (mGui != nullptr)
        mGui->removeGuiMessageListener (content::framePictureMessage, this);
    // Unregistered before cancelling, so a change message from the cancelled moves finds no
    // listener here. The false leaves the frames where they are.
    mAnimator.removeChangeListener (this);
    mAnimator.cancelAllAnimations (false);
}

void QMXContentComponent::paint (juce::Graphics& g)
{
    // The black goes only where the main panel's opaque background will not
    // cover it: a whole-window paint need not fill that area twice.
    if (mMainPanel != nullptr && mMainPanel->isVisible())
        g.excludeClipRegion (mMainPanel->getOpaqueArea() + mMainPanel->getPosition());
    // The component is declared opaque, so this has to fill whatever the main panel does not
    // cover.
    g.fillAll (juce::Colours::black);
    // The drawers' pages decode most of the editor's pictures: they are
    // made after the first paint, one drawer's at each tick of a timer.
    if (! hasDrawerPages() && ! isTimerRunning (drawerPagesTimer))
        startTimer (drawerPagesTimer, kDrawerPagesDelayMs);
}

// Makes both drawers' pages at once, unless the message is one they can do without: 38 returns
// with nothing made, 10 makes them.
void QMXContentComponent::makeDrawerPagesFor (int messageId)
{
    using namespace content;
    if (hasDrawerPages())
        return;
    for (const int rereadOnly : { trackChangedMessage, songChangedMessage, midiImportedMessage, rexImportedMessage,
                                  masterLevelsMessage, loadProgressMessage })
        if (messageId == rereadOnly)
            return;
    makeDrawerPages();
}

void QMXContentComponent::makeDrawerPages()
{
    makeSequencerPages();
    makeScreenPages();
}

// Does nothing once the panel exists, so callers may ask as often as they like.
void QMXContentComponent::makeSequencerPages()
{
    if (mSeqPanel != nullptr || mMakingPages)
        return;
    // One flag serves both drawers: while either one's pages are being made, a nested request
    // returns instead of starting a second panel.
    const juce::ScopedValueSetter<bool> making (mMakingPages, true);
    auto panel = makeSeqPanel();
    // The plain pointer is taken before the panel is moved into the drawer.
    mSeqPanel = panel.get();
    const int variant = mGui != nullptr ? mGui->getImageVariantIndex() : imageVariantIndex();
    mSequencerDrawer->setPictures (getResourceStore()->getResourceImage (7, variant), nullptr);
    mSequencerDrawer->setContent (std::move (panel));
    // setKitPreset skips a panel that does not exist yet, so the stored preset is handed over
    // here.
    mSeqPanel->setKitPreset (mKitPreset);
}

void QMXContentComponent::makeScreenPages()
{
    if (mTopPanel != nullptr || mMakingPages)
        return;
    const juce::ScopedValueSetter<bool> making (mMakingPages, true);
    auto panel = makeTopPanel();
    mTopPanel = panel.get();
    // The view belongs to the top panel, so this pointer is good only as long as that panel is.
    mLibraryAllView = &mTopPanel->getLibraryView();
    auto* store = getResourceStore();
    const int variant = mGui != nullptr ? mGui->getImageVariantIndex() : imageVariantIndex();
    mScreenDrawer->setPictures (store->getResourceImage (8, variant), store->getResourceImage (9, variant));
    mScreenDrawer->setContent (std::move (panel));
    mTopPanel->setKitPreset (mKitPreset);
}

// The cast lets a const getter make the pages on first use. It must not be called while pages are
// being made: the nested request is refused, and mSeqPanel may still be null.
QMXSeqPanel& QMXContentComponent::getSeqPanel() const
{
    const_cast<QMXContentComponent*> (this)->makeSequencerPages();
    return *mSeqPanel;
}

QMXTopPanel& QMXContentComponent::getTopPanel() const
{
    const_cast<QMXContentComponent*> (this)->makeScreenPages();
    return *mTopPanel;
}

QMXLibraryAllView* QMXContentComponent::getLibraryAllView() const
{
    const_cast<QMXContentComponent*> (this)->makeScreenPages();
    return mLibraryAllView;
}

QMXScreenComponent& QMXContentComponent::getSequencerDrawer() const
{
    const_cast<QMXContentComponent*> (this)->makeSequencerPages();
    return *mSequencerDrawer;
}

QMXScreenComponent& QMXContentComponent::getScreenDrawer() const
{
    const_cast<QMXContentComponent*> (this)->makeScreenPages();
    return *mScreenDrawer;
}

std::unique_ptr<QMXSeqPanel> QMXContentComponent::makeSeqPanel()
{
    return std::make_unique<QMXSeqPanel> (mGui, nullptr, nullptr, getPatternRecallInfoReader(),
                                          mServices.projects, mServices.hub);
}

std::unique_ptr<QMXTopPanel> QMXContentComponent::makeTopPanel()
{
    return std::make_unique<QMXTopPanel> (mGui, mServices.projects, mServices.chunkManager,
                                          getPatternRecallInfoReader());
}

QMXPatternRecallInfoReader* QMXContentComponent::getPatternRecallInfoReader() const
{
    if (mGui == nullptr || mGui->getProjectServices() == nullptr || mServices.chunkManager == nullptr)
        return nullptr;
    return mServices.chunkManager->getPatternRecallInfoReader();
}

//==============================================================================
int QMXContentComponent::getMainPanelTop() const noexcept
{
    // Visibility is tested, not mSequencerOpen: a closing drawer still holds the main panel down
    // until the timer hides it. A frame 400 high gives 400 - 8 = 392, a hidden one 2.
    if (mSequencerDrawer == nullptr || ! mSequencerDrawer->isVisible())
        return content::closedTop;
    return mSequencerDrawer->getHeight() - content::sequencerOverlap;
}

int QMXContentComponent::screenDrawerTop() const noexcept
{
    // The drawer starts a little above the main panel's lower edge, so that its frame reaches
    // behind the panel.
    return getMainPanelTop() + kMainPanelHeight - kScreenOverlap;
}

void QMXContentComponent::resized()
{
    using namespace content;
    if (mMainPanel == nullptr)
        return;
    const int top = getMainPanelTop();
    mMainPanel->setTopLeftPosition (0, top);
    mButtons[seqButtonLeft]->setTopLeftPosition (buttonInset, top + upperButtonY);
    mButtons[seqButtonRight]->setTopLeftPosition (rightButtonX, top + upperButtonY);
    mButtons[screenButtonLeft]->setTopLeftPosition (buttonInset, top + lowerButtonY);
    mButtons[screenButtonRight]->setTopLeftPosition (rightButtonX, top + lowerButtonY);
    // A moving frame is left to the animator; changeListenerCallback calls this method again once
    // the move has ended.
    if (mScreenDrawer->isVisible() && ! mAnimator.isAnimating (mScreenDrawer.get()))
        mScreenDrawer->setTopLeftPosition (0, screenDrawerTop());
}

void QMXContentComponent::animate (juce::Component& frame, juce::Rectangle<int> target)
{
    // The frame itself is moved, not a proxy image, and it ends fully opaque.
    mAnimator.animateComponent (&frame, target, 1.0f, mMoveMs, false, 1.0, 1.0);
}

void QMXContentComponent::setPair (bool sequencer, bool open)
{
    const int first = sequencer ? seqButtonLeft : screenButtonLeft;
    // Relies on each pair's right button having the index after its left one. No notification is
    // sent, or setting the state would count as a click and send another drawer message.
    for (int which = first; which < first + 2; ++which)
        mButtons[which]->setToggleState (open, juce::dontSendNotification);
}

void QMXContentComponent::selectSequencerPage (int page)
{
    makeSequencerPages();
    if (page == QMXSeqPanel::sequencerPage)
        mSeqPanel->showSequencerPage();
    else if (page == QMXSeqPanel::songPage)
        mSeqPanel->showSongPage();
    else if (page == QMXSeqPanel::preferencesPage)
        mSeqPanel->showPreferencesPage();
    else
        return;
    // Reached only for a known page; any other value leaves both the panel and the remembered page
    // alone.
    mSequencerPage = page;
}

// A value outside 0 to 3 matches no branch and leaves the current tab showing.
void QMXContentComponent::selectScreenPage (int page)
{
    makeScreenPages();
    if (page == 0)
        mTopPanel->showInstrumentEditTab();
    else if (page == 1)
        mTopPanel->showMixerTab();
    else if (page == 2)
        mTopPanel->showLibraryTab();
    else if (page == 3)
        mTopPanel->showStudioTab();
}

// Opens or closes the upper drawer. With content 700 high and a frame of 400, opening sets the
// height to 1100 and slides the frame from y = 400 to 0. Closing slides it back to 400, and
// timerCallback restores 700 when the move is over.
void QMXContentComponent::showSequencerDrawer (bool open, int page)
{
    makeSequencerPages();
    auto& frame = *mSequencerDrawer;
    const int w = getWidth(), h = getHeight(), d = frame.getHeight();
    if (! open && ! frame.isVisible())
    {
        // Closed already: a second close must not shrink the content again.
        mSequencerOpen = false;
        setPair (true, false);
        return;
    }
    if (open)
    {
        // Reopened while closing: the pending close must not hide it later.
        stopTimer (sequencerCloseTimer);
        // A frame that is still visible already has its share of the height, so only a hidden one
        // adds to it.
        int height = h;
        if (! frame.isVisible())
        {
            frame.setTopLeftPosition (0, d);
            height = h + d;
        }
        // Has to come before the layout below, since getMainPanelTop goes by visibility.
        frame.setVisible (true);
        mSequencerOpen = true;
        selectSequencerPage (page);
        setSize (w, height);
        // When a closing drawer is reopened the size stays the same, and JUCE then does not call
        // this by itself.
        resized();
        animate (frame, { 0, 0, w, d });
    }
    else
    {
        mSequencerOpen = false;
        startTimer (sequencerCloseTimer, mCloseCheckMs);
        animate (frame, { 0, d, w, d });
    }
    setPair (true, open);
}

void QMXContentComponent::showScreenDrawer (bool open, int page)
{
    makeScreenPages();
    auto& frame = *mScreenDrawer;
    const int w = getWidth(), h = getHeight(), e = frame.getHeight();
    // Where the frame hides when closed: just below the sequencer drawer's frame, or at the top
    // without one.
    const int behind = mSequencerDrawer->isVisible() ? mSequencerDrawer->getHeight() : 0;
    // Visible with its close timer running means on the way back; this is read before the timer is
    // stopped below.
    const bool closing = isTimerRunning (screenCloseTimer);
    // instrumentEditAsShown is remembered as page 0, though selectScreenPage later receives the
    // value as given.
    if (page >= 0 && page <= instrumentEditAsShown && open)
        mScreenPage = page == instrumentEditAsShown ? 0 : page;
    if (open && frame.isVisible() && ! closing)
    {
        // Still moving out, the latest page waits for the end.
        if (mPendingScreenPage >= 0)
            mPendingScreenPage = page;
        else
            selectScreenPage (page);
        return;
    }
    if (! open)
    {
        mScreenOpen = false;
        // Drops a page still waiting for the opening to finish, so it cannot replace the studio
        // tab chosen next.
        mPendingScreenPage = -1;
        mTopPanel->showStudioTab();
        mScreenPage = 3;
        setPair (false, false);
        if (! frame.isVisible())
            return;
        // The frame stays visible during the move; the timer hides it and shrinks the content
        // afterwards.
        startTimer (screenCloseTimer, mCloseCheckMs);
        animate (frame, { 0, behind, w, e });
        return;
    }
    // Reopened while closing: the pending close must not hide it later.
    stopTimer (screenCloseTimer);
    int height = h;
    if (! frame.isVisible())
    {
        // From behind the main panel, under the sequencer drawer's frame.
        frame.setTopLeftPosition (0, behind);
        height = h + e;
    }
    frame.setVisible (true);
    mScreenOpen = true;
    // The page is chosen only when the move ends, in changeListenerCallback.
    mPendingScreenPage = page;
    // Moving before the content grows: the layout leaves a moving frame where it is.
    animate (frame, { 0, screenDrawerTop(), w, e });
    // On a reopening this may be registered already; JUCE ignores the duplicate, so one removal is
    // enough.
    mAnimator.addChangeListener (this);
    setSize (w, height);
    setPair (false, true);
}

void QMXContentComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // The animator is shared by both frames and also reports moves that begin, so a change alone
    // does not mean that the screen drawer has arrived.
    if (source != &mAnimator || mAnimator.isAnimating (mScreenDrawer.get()))
        return;
    mAnimator.removeChangeListener (this);
    const int page = mPendingScreenPage;
    // Cleared before the page is selected, so later requests on the open drawer select their page
    // directly.
    mPendingScreenPage = -1;
    // Closed in the meantime: the waiting page is dropped.
    if (! mScreenOpen)
        return;
    // The main panel may have moved with the sequencer drawer meanwhile.
    resized();
    selectScreenPage (page);
}

// Serves three timers: one makes the pages, the other two each finish one drawer's close.
void QMXContentComponent::timerCallback (int timerId)
{
    if (timerId == drawerPagesTimer)
    {
        // The first tick makes the sequencer's pages, the next the screen's, and the timer then
        // stops. If one was made on demand, a single tick is enough.
        if (mSeqPanel == nullptr)
            makeSequencerPages();
        else
            makeScreenPages();
        if (hasDrawerPages())
            stopTimer (drawerPagesTimer);
        return;
    }
    auto& frame = timerId == sequencerCloseTimer ? *mSequencerDrawer : *mScreenDrawer;
    // Still moving: the test repeats at the next period.
    if (! mAnimator.isAnimating (&frame))
    {
        stopTimer (timerId);
        if (frame.isVisible())
        {
            frame.setVisible (false);
            // Gives back exactly the height that opening added. The visibility test above keeps it
            // from being taken twice.
            setSize (getWidth(), getHeight() - frame.getHeight());
            resized();
        }
        if (timerId == screenCloseTimer && mViewport != nullptr)
        {
            mViewport->setViewPosition (0, 0);
            // Brings the main panel to the top of the view, past a sequencer drawer that is still
            // open, as far as the content's height allows.
            mViewport->setViewPosition (0, getMainPanelTop());
        }
    }
    // Runs on each tick of a close timer, including those that find the frame still moving.
    tellEditorTheSize();
}

void QMXContentComponent::tellEditorTheSize()
{
    if (auto* editor = findParentComponentOfClass<QMXEditorComponent>())
        editor->updateSizeLimits();
}

void QMXContentComponent::buttonClicked (juce::Button* button)
{
    const bool sequencer = button == mButtons[seqButtonLeft].get() || button == mButtons[seqButtonRight].get();
    // Both arrows take the opposite of the clicked one's state, so the pair stays alike.
    setPair (sequencer, ! button->getToggleState());
    if (mGui == nullptr)
        return;
    // Open unless it is open: a drawer on its way back opens again.
    auto* message = new KWGuiMessage (2, 0);
    message->mInts[0] = sequencer ? 1 : 2;
    // Goes by the open flag, which turns false as soon as a close begins, while the frame is still
    // visible. A click on a closed sequencer drawer's arrow sends 1 and 1.
    message->mInts[1] = (sequencer ? mSequencerOpen : mScreenOpen) ? 0 : 1;
    mGui->sendGuiMessage (content::drawerMessage, message, true);
}

void QMXContentComponent::handleGuiMessage (int messageId, KWGuiMessage* message)
{
    // The int count is checked before the first int is read; 0 shows the primary picture, any
    // other value does not.
    if (messageId == content::framePictureMessage && message != nullptr && message->mNumInts > 0)
        mScreenDrawer->setShowPrimaryImage (message->mInts[0] == 0);
}

//==============================================================================
void QMXContentComponent::setKitPreset (KorvanePreset* preset)
{
    // Kept for pages made later, which take it from here.
    mKitPreset = preset;
    // Counts each call, including the constructor's and those with an unchanged or null preset.
    ++mKitPresetHandOvers;
    mMainPanel->setKitPreset (preset);
    if (mSeqPanel != nullptr)
        mSeqPanel->setKitPreset (preset);
    if (mTopPanel != nullptr)
        mTopPanel->setKitPreset (preset);
}

// The three parts each flip their own state, so they have to be toggled together to stay in step.
void QMXContentComponent::toggleAlternateDisplay()
{
    mMainPanel->toggleLcdColourScheme();
    mScreenDrawer->toggleAlternateDisplay();
    mSequencerDrawer->toggleAlternateDisplay();
}

bool QMXContentComponent::isAlternateDisplay() const noexcept
{
    // The main panel answers for the drawers too, which holds as long as they are toggled through
    // the method above.
    return mMainPanel->isAlternateColours();
}

} // namespace KORVANE_TAVIK_LOWBREL
