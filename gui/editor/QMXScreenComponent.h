#pragma once

#include "gui/toolkit/KWGuiListeners.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

class KWGuiInterface;

/** A drawer's frame: its picture at a fixed offset behind the panel it
    holds, which sits at fixed bounds inside. A frame with a second picture
    shows it until told to show the first; the alternate display fills the
    picture's shape with a white-to-light-grey gradient. Repaints when the
    display style (2453) changes. Message thread. */
class QMXScreenComponent : public juce::Component, public KWParameterListener
{
public:
    /** Takes the content; the pictures belong to the resource store (the
        secondary may be null). */
    QMXScreenComponent (KWGuiInterface* gui, std::unique_ptr<juce::Component> content, const juce::Image* primary,
                        const juce::Image* secondary, juce::Rectangle<int> childBounds, juce::Point<int> imageOffset,
                        int width, int height);
    ~QMXScreenComponent() override;

    /** The content and the pictures for a frame made without them. */
    void setContent (std::unique_ptr<juce::Component> content);
    void setPictures (const juce::Image* primary, const juce::Image* secondary);

    void setShowPrimaryImage (bool showPrimary);
    bool isShowingPrimaryImage() const noexcept;
    void toggleAlternateDisplay();
    bool isHighlighted() const noexcept { return mHighlight; }
    juce::Component& getContent() const noexcept { return *mContent; }

    void paint (juce::Graphics& g) override;
    void resized() override;
    void parameterChanged (int parameterId, float value) override;

private:
    std::unique_ptr<juce::Component> mContent;
    juce::Point<int> mImageOffset;
    juce::Rectangle<int> mChildBounds;
    bool mShowPrimaryImage = false;
    KWGuiInterface* mGui;
    juce::Image mPrimary, mSecondary;
    bool mHighlight = false;
};

/** One of the 33 x 33 arrow buttons on the main panel's corners that open
    and close a drawer. It does not toggle itself: the content sets both
    buttons of a pair. An inverted button shows the opposite state's
    pictures. Message thread. */
class QMXOpenClosePanelButton : public juce::Button
{
public:
    QMXOpenClosePanelButton (KWGuiInterface* gui, bool inverted);

    bool isInverted() const noexcept { return mInverted; }
    /** The resource id of the picture shown with this toggle state and mouse state. */
    int pictureFor (bool mouseOverOrDown) const noexcept;

    void paintButton (juce::Graphics& g, bool mouseOver, bool down) override;

private:
    bool mInverted;
    /** Resource ids 3 to 6. */
    juce::Image mImages[4];
};

} // namespace KORVANE_TAVIK_LOWBREL
