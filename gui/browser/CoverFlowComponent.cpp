/*
 * Wires the cover view to its owner: clicks in the view come in as listener calls, go on to the
 * owner, and then update the labels and buttons at the left. The owner is told when the view can
 * take covers, fills it through addCover, and picks one with selectIndex. The view's target is the
 * selection; comparing it with the loaded index decides which button shows. The view exists from
 * the constructor to the destructor, so the methods use it without a null check.
 */
#include "gui/browser/CoverFlowComponent.h"

#include "gui/toolkit/QMXListBoxLookAndFeel.h"
#include "gui/toolkit/QMXLookAndFeel.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
    // Reads three images in a row from the pointer: normal, over and down. The same three serve
    // both switch states, so the button looks alike whichever state it is in.
    std::unique_ptr<QMXSwitchButton> makeButton (const juce::Image* images)
    {
        const KWSwitchButton::Images set { &images[0], &images[1], &images[2], nullptr,
                                           &images[0], &images[1], &images[2], nullptr };
        auto button = std::make_unique<QMXSwitchButton> (nullptr, -1, set);
        // A command, not a switch.
        button->setClickingTogglesState (false);
        return button;
    }
}

CoverFlowComponent::CoverFlowComponent (QMXCoverFlowListener* owner) : mOwner (owner)
{
    // Edit normal, over, down, then Load the same.
    for (int i = 0; i < 6; ++i)
        mButtonImages[i] = getEmbeddedImage (static_cast<EmbeddedPicture> ((int) EmbeddedPicture::coverFlowEditNormal + i));
    mCoverView = std::make_unique<CoverFlowContext> (this);
    addAndMakeVisible (*mCoverView);
    mCoverView->startAnimation();
    mCoverView->addComponentListener (this);

    mEditButton = makeButton (&mButtonImages[0]);
    mEditButton->setName ("Edit");
    addAndMakeVisible (*mEditButton);
    mEditButton->addListener (this);
    mLoadButton = makeButton (&mButtonImages[3]);
    mLoadButton->setName ("Load");
    // Load starts hidden because both buttons are placed on the same spot; updatePanel() swaps
    // them.
    addChildComponent (*mLoadButton);
    mLoadButton->addListener (this);

    auto* look = getQMXLookAndFeel();
    const auto font = (look != nullptr ? look->getDefaultFont() : juce::Font()).withHeight (14.0f);
    const auto captionColour = look != nullptr ? look->getTextColour() : juce::Colours::lightgrey;
    for (auto* label : { &mAuthorValue, &mProjectValue })
    {
        label->setColour (juce::Label::textColourId, juce::Colour (255, 153, 0));
        label->setFont (font);
        addAndMakeVisible (*label);
    }
    for (auto* label : { &mAuthorCaption, &mProjectCaption })
    {
        label->setColour (juce::Label::textColourId, captionColour);
        label->setFont (font);
        addAndMakeVisible (*label);
    }
}

CoverFlowComponent::~CoverFlowComponent()
{
    stopTimer();
    mCoverView->removeComponentListener (this);
    // With the listener gone, nothing the view does while it is torn down can call back into this
    // half-destroyed panel.
    mCoverView->setListener (nullptr);
    mEditButton->removeListener (this);
    mLoadButton->removeListener (this);
    // The view goes first: its thread is stopped and its GL context detached.
    mCoverView.reset();
}

void CoverFlowComponent::setLoadedIndex (int index)
{
    mLoadedIndex = index;
    updatePanel();
}

// The view limits its target to the list, but the labels are looked up with the index as given.
// With 5 covers, index 9 sets target 4 and leaves both labels empty; updatePanel() then fills them
// from cover 4.
void CoverFlowComponent::selectIndex (int index)
{
    mCoverView->setTarget (index);
    mProjectValue.setText (mCoverView->getCoverName (index), juce::dontSendNotification);
    mAuthorValue.setText (mCoverView->getCoverAuthor (index), juce::dontSendNotification);
    updatePanel();
}

void CoverFlowComponent::clearCovers()
{
    mCoverView->clearCovers();
    updatePanel();
}

// The labels stay empty until the target's own cover is there: with target 3, the first three
// covers added give no name and the fourth fills them in.
void CoverFlowComponent::addCover (const juce::String& author, const juce::String& name, const juce::Image& image)
{
    mCoverView->addCover (author, name, image);
    updatePanel();
}

// Hiding also drops the covers, so the owner has to add them again before the next show has
// something to draw.
void CoverFlowComponent::setVisible (bool shouldBeVisible)
{
    mCoverView->setVisible (shouldBeVisible);
    juce::Component::setVisible (shouldBeVisible);
    if (! shouldBeVisible)
        clearCovers();
}

void CoverFlowComponent::resized()
{
    mCoverView->setBounds (kViewX, 0, juce::jmax (0, getWidth() - kViewX), juce::jmax (0, getHeight() - 4));
    mEditButton->setTopLeftPosition (26, 147);
    mLoadButton->setTopLeftPosition (26, 147);
    mProjectCaption.setBounds (2, 2, 50, 20);
    mAuthorCaption.setBounds (2, 30, 25, 20);
    mProjectValue.setBounds (45, 2, 115, 20);
    mAuthorValue.setBounds (22, 30, 100, 20);
}

void CoverFlowComponent::buttonClicked (juce::Button* button)
{
    if (mOwner == nullptr)
        return;
    if (button == mEditButton.get())
        mOwner->coverFlowClosed();
    else if (button == mLoadButton.get())
        mOwner->coverFlowProjectChosen();
}

// The start of the bar's range is read as a cover index, rounded to the nearest: 2.6 becomes
// target 3.
void CoverFlowComponent::scrollBarMoved (juce::ScrollBar*, double newRangeStart)
{
    mCoverView->setTarget (juce::roundToInt (newRangeStart));
    mCoverView->repaint();
}

// Until the first layout has settled, each resize restarts the 500 ms timer, so the repaint comes
// half a second after the last one. Later resizes repaint at once.
void CoverFlowComponent::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
{
    if (component.getName() != "CoverFlow" || ! wasResized)
        return;
    if (mFirstResize)
        startTimer (500);
    else
        component.repaint();
}

void CoverFlowComponent::timerCallback()
{
    stopTimer();
    mFirstResize = false;
    mCoverView->repaint();
}

void CoverFlowComponent::contextCreated()
{
    if (mOwner != nullptr)
        mOwner->coverFlowReady();
}

// The view has moved its target before it calls this, so updatePanel() compares the new target
// with the loaded index.
void CoverFlowComponent::coverPicked (int index, const juce::String& name, const juce::String& author)
{
    if (mOwner != nullptr)
        mOwner->coverClicked (index, false);
    mProjectValue.setText (name, juce::dontSendNotification);
    mAuthorValue.setText (author, juce::dontSendNotification);
    updatePanel();
}

void CoverFlowComponent::coverActivated (int index, const juce::String&, const juce::String&)
{
    if (mOwner != nullptr)
        mOwner->coverClicked (index, true);
}

void CoverFlowComponent::contextUnavailable()
{
    if (mOwner != nullptr)
        mOwner->coverFlowUnavailable();
}

// Labels are filled here only while the project text is empty, so names set by a pick or by
// selectIndex() are kept. An empty list hides both buttons and clears the texts, which lets the
// next list fill them again.
void CoverFlowComponent::updatePanel()
{
    if (mCoverView->getCount() > 0)
    {
        const int target = mCoverView->getTarget();
        const bool loaded = target == mLoadedIndex;
        mEditButton->setVisible (loaded);
        mLoadButton->setVisible (! loaded);
        if (mProjectValue.getText().isEmpty())
        {
            mProjectValue.setText (mCoverView->getCoverName (target), juce::dontSendNotification);
            mAuthorValue.setText (mCoverView->getCoverAuthor (target), juce::dontSendNotification);
        }
    }
    else
    {
        mEditButton->setVisible (false);
        mLoadButton->setVisible (false);
        mProjectValue.setText ({}, juce::dontSendNotification);
        mAuthorValue.setText ({}, juce::dontSendNotification);
    }
}

} // namespace KORVANE_TAVIK_LOWBREL
