/*
 * Draws a picture frame around one hosted component, and an arrow button that picks among four
 * pictures. The frame keeps its own image handles, so painting only chooses between the two and,
 * when highlighted, uses the chosen picture as a stencil for a gradient. It registers with the GUI
 * interface in its constructor and leaves in its destructor, so that interface must outlive it.
 */
#include "gui/editor/QMXScreenComponent.h"

#include "gui/toolkit/KWGuiInterface.h"
#include "gui/toolkit/QMXResourceStore.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
constexpr int kFrameDisplayStyleId = 2453;
constexpr int kFirstOpenCloseId = 3;

juce::Image openClosePicture (KWGuiInterface* gui, int id)
{
    // Without a GUI interface the global variant index decides. A missing picture becomes an
    // invalid image, which the button skips when it sizes and paints itself.
    const int variant = gui != nullptr ? gui->getImageVariantIndex() : imageVariantIndex();
    auto* image = getResourceStore()->getResourceImage (id, variant);
    return image != nullptr ? *image : juce::Image();
}
} // namespace

QMXScreenComponent::QMXScreenComponent (KWGuiInterface* gui, std::unique_ptr<juce::Component> content,
                                        const juce::Image* primary, const juce::Image* secondary,
                                        juce::Rectangle<int> childBounds, juce::Point<int> imageOffset, int width,
                                        int height)
    : mContent (std::move (content)), mImageOffset (imageOffset), mChildBounds (childBounds), mGui (gui),
      mPrimary (primary != nullptr ? *primary : juce::Image()),
      mSecondary (secondary != nullptr ? *secondary : juce::Image())
{
    if (mContent != nullptr)
        addAndMakeVisible (*mContent);
    if (mGui != nullptr)
        mGui->addParameterListener (kFrameDisplayStyleId, this);
    // Comes after the content is added, because the size change calls resized, which gives the
    // content its bounds.
    setSize (width, height);
}

QMXScreenComponent::~QMXScreenComponent()
{
    if (mGui != nullptr)
        mGui->removeParameterListener (kFrameDisplayStyleId, this);
}

void QMXScreenComponent::setContent (std::unique_ptr<juce::Component> content)
{
    if (mContent != nullptr)
        removeChildComponent (mContent.get());
    mContent = std::move (content);
    if (mContent == nullptr)
        return;
    addAndMakeVisible (*mContent);
    // The frame's own size has not changed, so the new content would get no bounds without this
    // call.
    resized();
}

void QMXScreenComponent::setPictures (const juce::Image* primary, const juce::Image* secondary)
{
    mPrimary = primary != nullptr ? *primary : juce::Image();
    mSecondary = secondary != nullptr ? *secondary : juce::Image();
    repaint();
}

void QMXScreenComponent::setShowPrimaryImage (bool showPrimary)
{
    mShowPrimaryImage = showPrimary;
    repaint();
}

bool QMXScreenComponent::isShowingPrimaryImage() const noexcept
{
    return mShowPrimaryImage || ! mSecondary.isValid();
}

void QMXScreenComponent::toggleAlternateDisplay()
{
    mHighlight = ! mHighlight;
    repaint();
}

void QMXScreenComponent::paint (juce::Graphics& g)
{
    const auto& image = isShowingPrimaryImage() ? mPrimary : mSecondary;
    if (! image.isValid())
        return;
    if (mHighlight)
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (255, 255, 255), 0.0f, 0.0f, juce::Colour (245, 245, 245),
                                                 (float) getWidth(), (float) getHeight(), false));
        // The last argument fills the picture's alpha channel with the current brush, here the
        // gradient, instead of drawing its own colours.
        g.drawImageAt (image, mImageOffset.x, mImageOffset.y, true);
        return;
    }
    g.drawImageAt (image, mImageOffset.x, mImageOffset.y);
}

void QMXScreenComponent::resized()
{
    if (mContent != nullptr)
        mContent->setBounds (mChildBounds);
}

void QMXScreenComponent::parameterChanged (int parameterId, float)
{
    if (parameterId == kFrameDisplayStyleId)
        repaint();
}

//==============================================================================
QMXOpenClosePanelButton::QMXOpenClosePanelButton (KWGuiInterface* gui, bool inverted)
    : juce::Button ("open_panel"), mInverted (inverted)
{
    // Slot i holds resource id 3 + i; paintButton subtracts the same base to get from an id back
    // to its slot.
    for (int i = 0; i < 4; ++i)
        mImages[i] = openClosePicture (gui, kFirstOpenCloseId + i);
    if (mImages[0].isValid())
        setSize (mImages[0].getWidth(), mImages[0].getHeight());
}

int QMXOpenClosePanelButton::pictureFor (bool mouseOverOrDown) const noexcept
{
    // Inversion swaps the two states: a button that is toggled on and inverted counts as off, so
    // it shows id 4 under the mouse and id 6 otherwise.
    const bool on = getToggleState() != mInverted;
    if (mouseOverOrDown)
        return on ? 3 : 4;
    return on ? 5 : 6;
}

void QMXOpenClosePanelButton::paintButton (juce::Graphics& g, bool mouseOver, bool down)
{
    const auto& image = mImages[pictureFor (mouseOver || down) - kFirstOpenCloseId];
    if (image.isValid())
        g.drawImageAt (image, 0, 0);
}

} // namespace KORVANE_TAVIK_LOWBREL
