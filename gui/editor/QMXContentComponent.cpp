#include "gui/editor/QMXContentComponent.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
constexpr int kClosedTop = 2;
/** The screen drawer's frame overlaps the main panel's lower edge. */
constexpr int kScreenOverlap = 20;
} // namespace

QMXContentComponent::QMXContentComponent (KWGuiInterface* gui, juce::Viewport* viewport)
    : mGui (gui), mViewport (viewport), mMainPanel (std::make_unique<QMXEditorPlaceholder> ("Main panel")),
      mSequencerDrawer (std::make_unique<QMXEditorPlaceholder> ("Sequencer drawer")),
      mScreenDrawer (std::make_unique<QMXEditorPlaceholder> ("Screen drawer"))
{
    addChildComponent (*mSequencerDrawer);
    addChildComponent (*mScreenDrawer);
    addAndMakeVisible (*mMainPanel);
    setSize (kWidth, kHeight);
}

QMXContentComponent::~QMXContentComponent() = default;

int QMXContentComponent::getMainPanelTop() const noexcept
{
    return mSequencerOpen ? kDrawerHeight - 8 : kClosedTop;
}

void QMXContentComponent::resized()
{
    const int top = getMainPanelTop();
    mMainPanel->setBounds (0, top, getWidth(), kMainPanelHeight);
    mSequencerDrawer->setBounds (0, 0, getWidth(), kDrawerHeight);
    mScreenDrawer->setBounds (0, top + kMainPanelHeight - kScreenOverlap, getWidth(), kDrawerHeight);
}

void QMXContentComponent::showSequencerDrawer (bool open, int page)
{
    if (open && page >= 1 && page <= 3)
        mSequencerPage = page;
    if (open == mSequencerOpen)
        return;
    mSequencerOpen = open;
    mSequencerDrawer->setVisible (open);
    setOwnHeight (getHeight() + (open ? kDrawerHeight : -kDrawerHeight));
    resized();
}

void QMXContentComponent::showScreenDrawer (bool open, int page)
{
    mScreenPage = open && page >= 0 && page <= 3 ? page : 3;
    if (open == mScreenOpen)
        return;
    mScreenOpen = open;
    mScreenDrawer->setVisible (open);
    setOwnHeight (getHeight() + (open ? kDrawerHeight : -kDrawerHeight));
    resized();
}

void QMXContentComponent::setKitPreset (KorvanePreset* preset)
{
    mKitPreset = preset;
    ++mKitPresetHandOvers;
}

void QMXContentComponent::toggleAlternateDisplay()
{
    mAlternateDisplay = ! mAlternateDisplay;
    repaint();
}

} // namespace KORVANE_TAVIK_LOWBREL
