#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

class NavigableViewport;

/** Hears a viewport's viewed component change (also when its content was
    rebuilt) and every move or resize of its visible area. */
class ViewportListener
{
public:
    virtual ~ViewportListener() = default;
    virtual void onViewedComponentChanged (NavigableViewport& viewport, juce::Component* viewed) = 0;
    virtual void onVisibleAreaChanged (NavigableViewport& viewport, int x, int y, int width, int height) = 0;
};

/** A viewport that tells its listeners about its viewed component and its
    visible area. Message thread. */
class NavigableViewport : public juce::Viewport
{
public:
    explicit NavigableViewport (const juce::String& name = {}) : juce::Viewport (name) {}

    void addViewportListener (ViewportListener* l);
    void removeViewportListener (ViewportListener* l);
    /** The viewed component's children changed: listeners hear it as a new
        viewed component. */
    void notifyContentChanged();

    void visibleAreaChanged (const juce::Rectangle<int>& area) override;
    void viewedComponentChanged (juce::Component* viewed) override;

private:
    template <typename Call>
    void callListeners (Call call);

    std::vector<ViewportListener*> mListeners;
};

/** A small overview of a viewport's whole content with a red rectangle over
    the part it shows; dragging the rectangle scrolls the viewport. The
    snapshot is retaken 500 ms after the content last changed, and at once
    when it is resized. Message thread. */
class ViewportNavigator : public juce::Component,
                          public ViewportListener,
                          public juce::ComponentListener,
                          private juce::Timer
{
public:
    static constexpr int kSnapshotDelayMs = 500;

    explicit ViewportNavigator (NavigableViewport* viewport);
    ~ViewportNavigator() override;

    void setViewport (NavigableViewport* viewport);
    void readViewProportions();
    void takeSnapshot();
    bool isOverViewRectangle (float x, float y) const;

    juce::Rectangle<float> getViewProportions() const noexcept { return { mX, mY, mW, mH }; }
    const juce::Image& getSnapshot() const noexcept { return mSnapshot; }
    int getSnapshotsTaken() const noexcept { return mSnapshotsTaken; }
    bool isSnapshotPending() const { return isTimerRunning(); }

    void mouseMove (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    void onViewedComponentChanged (NavigableViewport&, juce::Component*) override;
    void onVisibleAreaChanged (NavigableViewport&, int, int, int, int) override;
    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

private:
    void timerCallback() override;
    void updateCursor (juce::Point<float> p);

    juce::Component::SafePointer<NavigableViewport> mViewport;
    juce::Component::SafePointer<juce::Component> mViewed;
    juce::Image mSnapshot;
    float mX = 0.0f, mY = 0.0f, mW = 0.0f, mH = 0.0f;
    float mStartX = -1.0f, mStartY = -1.0f;
    int mSnapshotsTaken = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ViewportNavigator)
};

} // namespace KORVANE_TAVIK_LOWBREL
