/*
 * Places and draws call-out bubbles with an arrow, and builds the text shown in them. In the
 * hosting bubble, setTargetComponent turns a component into a rectangle, setPosition stores what
 * placeBubble returns, and paint and resized both derive the content box from that stored result,
 * so they agree. The value and text bubbles leave shape and placement to juce::BubbleComponent and
 * share BubbleText for layout and drawing.
 */
#include "gui/toolkit/KWBubbles.h"

#include "gui/toolkit/KWGuiInterface.h"

namespace KORVANE_TAVIK_LOWBREL
{

// With an 800 by 600 area, a 40 by 40 target at (100, 200), 180 by 100 content and allowed 12,
// left has 100 free and right 660. The bubble goes right: bounds (140, 155, 210, 130), content
// area (10, 0, 200, 130), arrow tip (2, 65), side 1.
BubblePlacement placeBubble (juce::Rectangle<int> area, juce::Rectangle<int> target, int contentWidth,
                             int contentHeight, int allowed)
{
    const int w = contentWidth + 30, h = contentHeight + 30;
    const int arrow = juce::jmin (10, h / 3, w / 3);
    // A disallowed side gets -1, so it loses even to an allowed side without room, which gets 0.
    int above = (allowed & 1) != 0 ? juce::jmax (0, target.getY() - area.getY()) : -1;
    int below = (allowed & 2) != 0 ? juce::jmax (0, area.getBottom() - target.getBottom()) : -1;
    int left = (allowed & 4) != 0 ? juce::jmax (0, target.getX() - area.getX()) : -1;
    int right = (allowed & 8) != 0 ? juce::jmax (0, area.getRight() - target.getRight()) : -1;
    // A wide, flat target prefers above or below and a tall, narrow one left or right, provided
    // the bubble fits there with more than 20 to spare. The zeroed pair then loses the comparison
    // below.
    if (target.getWidth() > target.getHeight() * 2 && (above > h + 20 || below > h + 20))
        left = right = 0;
    else if (target.getWidth() < target.getHeight() / 2 && (left > w + 20 || right > w + 20))
        above = below = 0;

    BubblePlacement p;
    int x, y;
    // Equal room favours the vertical pair, then above over below and right over left.
    if (juce::jmax (above, below) >= juce::jmax (left, right))
    {
        x = target.getX() + (target.getWidth() - w) / 2;
        p.arrowTip.x = (float) w * 0.5f;
        if (above >= below)
        {
            y = target.getY() - h;
            p.contentArea = { 0, 0, w, h - arrow };
            p.arrowTip.y = (float) (h - 2);
            p.side = 2;
        }
        else
        {
            y = target.getBottom();
            p.contentArea = { 0, arrow, w, h - arrow };
            p.arrowTip.y = 2.0f;
            p.side = 0;
        }
    }
    else
    {
        y = target.getY() + (target.getHeight() - h) / 2;
        p.arrowTip.y = (float) h * 0.5f;
        if (left > right)
        {
            x = target.getX() - w;
            p.contentArea = { 0, 0, w - arrow, h };
            p.arrowTip.x = (float) (w - 2);
            p.side = 3;
        }
        else
        {
            x = target.getRight();
            p.contentArea = { arrow, 0, w - arrow, h };
            p.arrowTip.x = 2.0f;
            p.side = 1;
        }
    }
    p.bounds = { x, y, w, h };
    return p;
}

juce::String formatBubbleValue (float value, int format)
{
    const int whole = (int) value;
    switch (format)
    {
        case 0: return juce::String (whole) + " db";
        case 1: case 4: case 8: case 9: case 15:
        {
            char text[32];
            // Nine significant digits tell any two floats apart: 0.5 prints as 0.5, but 0.1f as
            // 0.100000001.
            std::snprintf (text, sizeof (text), "%.9g", (double) value);
            return text;
        }
        case 2: return juce::String (whole) + " bpm";
        // Positive values multiply and negative ones divide: 4 gives "Tempo * 4" and -4 gives
        // "Tempo / 4".
        case 3:
            if (value == 0.0f)
                return "Stopped";
            if (value == 1.0f)
                return "Tempo";
            if (value > 0.0f)
                return "Tempo * " + juce::String (whole);
            return "Tempo / " + juce::String ((int) -value);
        case 5: return juce::String (whole) + " ms";
        case 6: return (whole >= 0 ? "+" : "") + juce::String (whole) + " semitone";
        case 11: return juce::String (whole) + "%";
        case 12: return juce::String (whole) + " deg";
        default: return "  ";
    }
}

void BubbleText::set (const juce::String& text)
{
    mText = text;
    // Dropped first, so empty text leaves no old lines and a content size of just the 26 by 16
    // margins.
    mLayout = {};
    if (text.isEmpty())
        return;
    juce::AttributedString attributed;
    attributed.setJustification (juce::Justification::centredLeft);
    attributed.append (text, juce::Font (12.0f, juce::Font::plain));
    mLayout.createLayout (attributed, 256.0f);
}

void BubbleText::getContentSize (int& width, int& height) const
{
    width = (int) mLayout.getWidth() + 26;
    height = (int) mLayout.getHeight() + 16;
}

void BubbleText::paint (juce::Graphics& g, juce::Colour colour, int width, int height) const
{
    g.setColour (colour);
    mLayout.draw (g, juce::Rectangle<int> (0, 0, width, height).toFloat().withSizeKeepingCentre (mLayout.getWidth(),
                                                                                                 mLayout.getHeight()));
}

KWBubbleComponent::KWBubbleComponent()
{
    mShadow.setShadowProperties (juce::DropShadow (juce::Colours::black.withAlpha (0.35f), 5, {}));
    setComponentEffect (&mShadow);
    setInterceptsMouseClicks (false, true);
}

KWBubbleComponent::~KWBubbleComponent()
{
    deleteAllChildren();
}

// Leaves both values untouched without content, which is why callers set 150 by 30 first.
void KWBubbleComponent::getContentSize (int& width, int& height)
{
    if (mContent != nullptr)
    {
        width = mContent->getWidth();
        height = mContent->getHeight();
    }
}

// The old content is detached but not deleted, so it is the caller's again; the new content is
// deleted with the bubble.
void KWBubbleComponent::setContentComponent (juce::Component* content)
{
    removeAllChildren();
    mContent = content;
    if (mContent != nullptr)
        addAndMakeVisible (mContent);
}

void KWBubbleComponent::setTargetComponent (juce::Component* target)
{
    if (target == nullptr)
        return;
    // The target may have another parent, so its corner goes through screen coordinates into the
    // space of the bubble's parent, where setPosition measures.
    auto corner = target->getScreenPosition();
    if (auto* parent = getParentComponent())
        corner = parent->getLocalPoint (nullptr, corner);
    setPosition ({ corner.x, corner.y, target->getWidth(), target->getHeight() });
}

void KWBubbleComponent::setPosition (juce::Rectangle<int> target)
{
    juce::Rectangle<int> area;
    if (auto* parent = getParentComponent())
        area = { 0, 0, parent->getWidth(), parent->getHeight() };
    else
        area = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds()) != nullptr
                   ? juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds())->userArea
                   : juce::Rectangle<int> (0, 0, 1024, 768);
    int cw = 150, ch = 30;
    getContentSize (cw, ch);
    const auto placed = placeBubble (area, target, cw, ch, mAllowedPlacements);
    // Stored before setBounds, which can run resized at once, and that reads them through
    // contentBox.
    mContentArea = placed.contentArea;
    mSide = placed.side;
    mArrowTipX = placed.arrowTip.x;
    mArrowTipY = placed.arrowTip.y;
    setBounds (placed.bounds);
    // setBounds runs resized only when the size changes. A same-size move from the right to the
    // left of a target shifts 180 wide content from x 10 to 20, which needs this call.
    resized();
}

// Pushes the box against the arrow's side and centres it on the other axis: content of 180 by 100
// in area (10, 0, 200, 130) with side 1 gives (10, 15, 180, 100).
juce::Rectangle<int> KWBubbleComponent::contentBox()
{
    int cw = 150, ch = 30;
    getContentSize (cw, ch);
    const auto& a = mContentArea;
    const int x = mSide == 3 ? a.getX() + (a.getWidth() - cw) : mSide == 1 ? a.getX() : a.getX() + (a.getWidth() - cw) / 2;
    const int y = mSide == 2 ? a.getY() + (a.getHeight() - ch) : mSide == 0 ? a.getY() : a.getY() + (a.getHeight() - ch) / 2;
    return { x, y, cw, ch };
}

void KWBubbleComponent::paint (juce::Graphics& g)
{
    // The framework's bubble shape and colours; its drawing hook takes only its own bubble class.
    const auto body = contentBox().toFloat();
    const juce::Point<float> tip { mArrowTipX, mArrowTipY };
    juce::Path shape;
    // The half-unit inset keeps the 1 wide outline within the box. For 180 by 100 content the
    // arrow's base is the least of 15, 36 and 20, so 15.
    shape.addBubble (body.reduced (0.5f), body.getUnion ({ tip.x, tip.y, 1.0f, 1.0f }), tip, 5.0f,
                     juce::jmin (15.0f, body.getWidth() * 0.2f, body.getHeight() * 0.2f));
    g.setColour (findColour (juce::BubbleComponent::backgroundColourId));
    g.fillPath (shape);
    g.setColour (findColour (juce::BubbleComponent::outlineColourId));
    g.strokePath (shape, juce::PathStrokeType (1.0f));
}

void KWBubbleComponent::resized()
{
    if (mContent != nullptr)
        mContent->setBounds (contentBox().reduced (3));
}

KWBubbleParamComponent::KWBubbleParamComponent (KWGuiInterface* gui) : mGui (gui)
{
    setAllowedPlacement (12);
}

KWBubbleParamComponent::~KWBubbleParamComponent()
{
    if (mParameterId >= 0 && mGui != nullptr)
        mGui->removeParameterListener (mParameterId, this);
}

void KWBubbleParamComponent::setText (const juce::String& text)
{
    mText.set (text);
    repaint();
}

// The old id is unregistered before it is overwritten, as removal needs it. A parameter that is
// not valid gets its name over a blank value, which showValue can fill in.
void KWBubbleParamComponent::setParameterId (int parameterId)
{
    if (mParameterId >= 0 && mGui != nullptr)
        mGui->removeParameterListener (mParameterId, this);
    mParameterId = parameterId;
    mValid = false;
    if (parameterId < 0 || mGui == nullptr)
        return;
    mValid = mGui->isParameterValid (parameterId);
    if (mValid)
    {
        mGui->addParameterListener (parameterId, this);
        setText (mGui->getParameterName (parameterId) + " \n" + mGui->getParameterText (parameterId));
    }
    else
    {
        setText (mGui->getParameterName (parameterId) + " \n  ");
    }
}

void KWBubbleParamComponent::parameterChanged (int parameterId, float)
{
    if (parameterId != mParameterId || mGui == nullptr)
        return;
    setText (mGui->getParameterName (parameterId) + " \n" + mGui->getParameterText (parameterId));
}

// Valid parameters refresh through parameterChanged, so this serves only the others. Value 120 in
// format 2 puts "120 bpm" under the name.
void KWBubbleParamComponent::showValue (float value, int format)
{
    if (mValid)
        return;
    if (mParameterId < 0 || mGui == nullptr)
    {
        setText ({});
        return;
    }
    setText (mGui->getParameterName (mParameterId) + " \n" + formatBubbleValue (value, format));
}

void KWBubbleParamComponent::paintContent (juce::Graphics& g, int width, int height)
{
    mText.paint (g, findColour (juce::TooltipWindow::textColourId), width, height);
}

KWBubbleStringComponent::KWBubbleStringComponent()
{
    setAllowedPlacement (12);
}

void KWBubbleStringComponent::setText (const juce::String& text)
{
    mText.set (text);
    repaint();
}

// The colour is looked up at each paint, so a changed colour shows at the next repaint.
void KWBubbleStringComponent::paintContent (juce::Graphics& g, int width, int height)
{
    mText.paint (g, findColour (juce::TooltipWindow::textColourId), width, height);
}

} // namespace KORVANE_TAVIK_LOWBREL
