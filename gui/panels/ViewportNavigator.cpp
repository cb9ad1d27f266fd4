/*
 * Keeps a scaled-down picture of a viewport's content and a draggable rectangle in step with that
 * viewport. The viewport passes its own change callbacks on to its listeners; the navigator is one
 * of them, and also a component listener on both the viewport and its content. The rectangle is
 * held as fractions of the content size, so it fits the navigator at any size. Content changes
 * restart a one-shot timer that ends in a new snapshot, while scrolling only moves the rectangle.
 * A drag never writes the rectangle itself: it scrolls the viewport, whose callback then updates
 * the fractions.
 */
#include "gui/panels/ViewportNavigator.h"

#include <algorithm>

namespace KORVANE_TAVIK_LOWBREL
{

void NavigableViewport::addViewportListener (ViewportListener* l)
{
    // Each listener is held once at most, so it hears a change once and a single removal is
    // enough.
    if (l != nullptr && std::find (mListeners.begin(), mListeners.end(), l) == mListeners.end())
        mListeners.push_back (l);
}

void NavigableViewport::removeViewportListener (ViewportListener* l)
{
    mListeners.erase (std::remove (mListeners.begin(), mListeners.end(), l), mListeners.end());
}

// The loop runs over a copy because a removal would invalidate iterators of the live list. Looking
// each entry up again skips one that was removed earlier in the same round; one added during the
// round first hears the next change.
template <typename Call>
void NavigableViewport::callListeners (Call call)
{
    // A listener may remove itself (or another) while being told.
    const auto listeners = mListeners;
    for (auto* l : listeners)
        if (std::find (mListeners.begin(), mListeners.end(), l) != mListeners.end())
            call (*l);
}

// Sends the same component pointer again. ViewportNavigator then keeps its registration and only
// restarts the snapshot delay.
void NavigableViewport::notifyContentChanged()
{
    auto* viewed = getViewedComponent();
    callListeners ([this, viewed] (ViewportListener& l) { l.onViewedComponentChanged (*this, viewed); });
}

void NavigableViewport::visibleAreaChanged (const juce::Rectangle<int>& area)
{
    callListeners ([this, area] (ViewportListener& l) {
        l.onVisibleAreaChanged (*this, area.getX(), area.getY(), area.getWidth(), area.getHeight());
    });
}

void NavigableViewport::viewedComponentChanged (juce::Component* viewed)
{
    callListeners ([this, viewed] (ViewportListener& l) { l.onViewedComponentChanged (*this, viewed); });
}

//==============================================================================
ViewportNavigator::ViewportNavigator (NavigableViewport* viewport)
{
    setOpaque (true);
    setWantsKeyboardFocus (false);
    setViewport (viewport);
}

ViewportNavigator::~ViewportNavigator()
{
    stopTimer();
    // Takes this object off the lists of the viewport and its content, which hold plain pointers
    // to it.
    setViewport (nullptr);
    mSnapshot = {};
}

void ViewportNavigator::setViewport (NavigableViewport* viewport)
{
    const bool hadOne = mViewport != nullptr;
    // Both pointers turn null when their component is deleted, so only components that still exist
    // are unregistered.
    if (auto* old = mViewport.getComponent())
    {
        if (auto* viewed = mViewed.getComponent())
            viewed->removeComponentListener (this);
        old->removeComponentListener (this);
        old->removeViewportListener (this);
    }
    mViewport = viewport;
    mViewed = nullptr;
    if (viewport != nullptr)
    {
        mViewed = viewport->getViewedComponent();
        if (auto* viewed = mViewed.getComponent())
            viewed->addComponentListener (this);
        viewport->addViewportListener (this);
        viewport->addComponentListener (this);
        readViewProportions();   // the rectangle is right before the first snapshot
    }
    // Going from no viewport to no viewport schedules nothing.
    if (viewport != nullptr || hadOne)
        resized();
}

void ViewportNavigator::readViewProportions()
{
    auto* viewed = mViewport != nullptr ? mViewport->getViewedComponent() : nullptr;
    // An empty content would mean dividing by zero; the last fractions are kept instead.
    // Otherwise, a view 250 wide at x 500 of a content 1000 wide gives mX 0.5 and mW 0.25.
    if (viewed == nullptr || viewed->getWidth() <= 0 || viewed->getHeight() <= 0)
        return;
    const auto area = mViewport->getViewArea().toFloat();
    const auto w = static_cast<float> (viewed->getWidth()), h = static_cast<float> (viewed->getHeight());
    mX = area.getX() / w;
    mY = area.getY() / h;
    mW = area.getWidth() / w;
    mH = area.getHeight() / h;
}

void ViewportNavigator::takeSnapshot()
{
    auto* viewed = mViewport != nullptr ? mViewport->getViewedComponent() : nullptr;
    if (viewed == nullptr || getWidth() <= 0 || getHeight() <= 0 || viewed->getWidth() <= 0
        || viewed->getHeight() <= 0)
        return;
    // The content is drawn at full size and then stretched to the navigator without keeping its
    // aspect ratio, so the fractions apply to each axis on its own.
    const auto full = viewed->createComponentSnapshot (viewed->getLocalBounds(), false);
    mSnapshot = full.rescaled (getWidth(), getHeight(), juce::Graphics::mediumResamplingQuality);
    ++mSnapshotsTaken;
}

bool ViewportNavigator::isOverViewRectangle (float x, float y) const
{
    // The test is in navigator pixels with the edges included: at width 200, mX 0.5 and mW 0.25
    // cover x from 100 to 150.
    const auto w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
    return x >= mX * w && x <= mX * w + mW * w && y >= mY * h && y <= mY * h + mH * h;
}

void ViewportNavigator::resized()
{
    // Starting a running timer resets its countdown, so a burst of changes ends in one snapshot.
    startTimer (kSnapshotDelayMs);
}

void ViewportNavigator::timerCallback()
{
    stopTimer();
    takeSnapshot();
    readViewProportions();
    repaint();
}

void ViewportNavigator::onViewedComponentChanged (NavigableViewport&, juce::Component* viewed)
{
    // The listener registration moves only when the component really differs; a rebuilt content
    // arrives here with the same pointer.
    if (viewed != mViewed.getComponent())
    {
        if (auto* old = mViewed.getComponent())
            old->removeComponentListener (this);
        mViewed = viewed;
        if (viewed != nullptr)
            viewed->addComponentListener (this);
    }
    resized();
}

void ViewportNavigator::onVisibleAreaChanged (NavigableViewport&, int, int, int, int)
{
    readViewProportions();
    repaint();
}

void ViewportNavigator::componentMovedOrResized (juce::Component& c, bool, bool wasResized)
{
    // Plain moves are ignored: scrolling moves the content too, and that arrives through
    // onVisibleAreaChanged. A resized viewport changes only the share it shows, while a resized
    // content also needs a new picture.
    if (! wasResized || mViewport == nullptr)
        return;
    if (&c == mViewport.getComponent())
        readViewProportions();
    else if (&c == mViewport->getViewedComponent())
    {
        takeSnapshot();
        readViewProportions();
    }
    else
        return;
    repaint();
}

void ViewportNavigator::paint (juce::Graphics& g)
{
    if (mSnapshot.isValid())
        g.drawImage (mSnapshot, 0, 0, getWidth(), getHeight(), 0, 0, mSnapshot.getWidth(), mSnapshot.getHeight());
    else
        g.fillAll (juce::Colours::black);
    if (mViewport == nullptr)
        return;
    const auto w = static_cast<float> (getWidth()), h = static_cast<float> (getHeight());
    g.setColour (juce::Colours::red.withAlpha (0.55f));
    g.drawRect (juce::Rectangle<float> (mX * w, mY * h, mW * w, mH * h), 2.0f);
}

void ViewportNavigator::updateCursor (juce::Point<float> p)
{
    setMouseCursor (isOverViewRectangle (p.x, p.y) ? juce::MouseCursor::DraggingHandCursor
                                                   : juce::MouseCursor::NormalCursor);
}

void ViewportNavigator::mouseMove (const juce::MouseEvent& e)
{
    updateCursor (e.position);
}

void ViewportNavigator::mouseDown (const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown() || ! isOverViewRectangle (e.position.x, e.position.y))
        return;
    // A start of zero or more marks a running drag; mouseUp puts back -1, which makes mouseDrag
    // ignore presses that began outside the rectangle.
    mStartX = mX;
    mStartY = mY;
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
}

void ViewportNavigator::mouseDrag (const juce::MouseEvent& e)
{
    auto* viewed = mViewport != nullptr ? mViewport->getViewedComponent() : nullptr;
    if (! e.mods.isLeftButtonDown() || mStartX < 0.0f || viewed == nullptr || getWidth() <= 0 || getHeight() <= 0)
        return;
    // The whole offset since the press is added to the start position, so rounding does not build
    // up. With mStartX 0.25, mW 0.25 and width 200, 50 pixels give 0.5, which is 500 in a content
    // 1000 wide; 150 pixels stop at 0.75. Taking the maximum last gives 0 when the view is larger
    // than the content.
    const auto offset = e.getOffsetFromDragStart().toFloat();
    const float x = std::max (0.0f, std::min (1.0f - mW, mStartX + offset.x / static_cast<float> (getWidth())));
    const float y = std::max (0.0f, std::min (1.0f - mH, mStartY + offset.y / static_cast<float> (getHeight())));
    mViewport->setViewPosition (static_cast<int> (x * static_cast<float> (viewed->getWidth())),
                                static_cast<int> (y * static_cast<float> (viewed->getHeight())));
}

void ViewportNavigator::mouseUp (const juce::MouseEvent& e)
{
    mStartX = mStartY = -1.0f;
    updateCursor (e.position);
}

} // namespace KORVANE_TAVIK_LOWBREL
