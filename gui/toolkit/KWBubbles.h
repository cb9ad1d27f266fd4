#pragma once

#include "gui/toolkit/KWGuiListeners.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace KORVANE_TAVIK_LOWBREL
{

class KWGuiInterface;

/** The text of the value and text bubbles: height 12, at most 256 wide,
    lines left-justified, the block centred in the content. */
class BubbleText
{
public:
    void set (const juce::String& text);
    const juce::String& get() const noexcept { return mText; }
    void getContentSize (int& width, int& height) const;
    void paint (juce::Graphics& g, juce::Colour colour, int width, int height) const;

private:
    juce::TextLayout mLayout;
    juce::String mText;
};

/** Where a bubble of content size (cw, ch) goes against a target in an area:
    side 0 below, 1 right, 2 above, 3 left; allowed: 1 above, 2 below, 4 left, 8 right. */
struct BubblePlacement
{
    juce::Rectangle<int> bounds;
    juce::Rectangle<int> contentArea;
    juce::Point<float> arrowTip;
    int side = 0;
};
BubblePlacement placeBubble (juce::Rectangle<int> area, juce::Rectangle<int> target, int contentWidth,
                             int contentHeight, int allowedPlacements);

/** The value text of the value bubble for a display-format code. */
juce::String formatBubbleValue (float value, int format);

/** A call-out box with an arrow that hosts one child component, which takes
    the clicks; the bubble itself takes none. */
class KWBubbleComponent : public juce::Component
{
public:
    KWBubbleComponent();
    ~KWBubbleComponent() override;

    virtual void getContentSize (int& width, int& height);
    void setContentComponent (juce::Component* content);
    juce::Component* getContentComponent() const noexcept { return mContent; }
    void setAllowedPlacement (int placements) { mAllowedPlacements = placements; }
    void setTargetComponent (juce::Component* target);
    void setPosition (juce::Rectangle<int> target);
    int getSide() const noexcept { return mSide; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    juce::Rectangle<int> contentBox();

    juce::Component* mContent = nullptr;
    juce::Rectangle<int> mContentArea;
    int mSide = 0;
    int mAllowedPlacements = 15;
    float mArrowTipX = 0.0f, mArrowTipY = 0.0f;
    juce::DropShadowEffect mShadow;
};

/** The value bubble: a parameter's name and value text, following the
    parameter while bound. */
class KWBubbleParamComponent : public juce::BubbleComponent, public KWParameterListener
{
public:
    explicit KWBubbleParamComponent (KWGuiInterface* gui);
    ~KWBubbleParamComponent() override;

    void setParameterId (int parameterId);
    void parameterChanged (int parameterId, float value) override;
    void showValue (float value, int format);
    juce::String getText() const { return mText.get(); }

    void getContentSize (int& width, int& height) override { mText.getContentSize (width, height); }
    void paintContent (juce::Graphics& g, int width, int height) override;

private:
    void setText (const juce::String& text);

    int mParameterId = -1;
    bool mValid = false;
    KWGuiInterface* mGui = nullptr;
    BubbleText mText;
};

/** The text bubble; a new text repaints in the box it was placed with. */
class KWBubbleStringComponent : public juce::BubbleComponent
{
public:
    KWBubbleStringComponent();

    void setText (const juce::String& text);
    juce::String getText() const { return mText.get(); }
    void getContentSize (int& width, int& height) override { mText.getContentSize (width, height); }
    void paintContent (juce::Graphics& g, int width, int height) override;

private:
    BubbleText mText;
};


} // namespace KORVANE_TAVIK_LOWBREL
