/*
 * Supplies default tab drawing, tab and folder outlines, and the state frame used by the knobs.
 * Tab drawing passes through one text helper that handles top and bottom bars, and the two path
 * builders read orientation and mirroring from the bar. The methods are virtual, so a derived look
 * can replace single steps.
 */
#include "gui/toolkit/KWLookAndFeel.h"

namespace KORVANE_TAVIK_LOWBREL
{

KWLookAndFeel::KWLookAndFeel() = default;
KWLookAndFeel::~KWLookAndFeel() = default;

void KWLookAndFeel::getTabMetrics (int& a, int& b, int& c, int& d, int& e)
{
    a = 3;
    b = 100;
    c = 18;
    d = 20;
    e = 22;
}

void KWLookAndFeel::fillRoundedBackground (juce::Graphics& g, int x, int y, int w, int h)
{
    g.setColour (mPrimaryColour);
    g.fillRoundedRectangle ((float) x, (float) y, (float) w, (float) h, 4.0f);
}

void KWLookAndFeel::drawTabText (juce::Graphics& g, const juce::String& text, int x, int y, int w, int h,
                                 juce::Colour colour, bool bold, const KWTabBar& bar)
{
    const int orientation = bar.getTabOrientation();
    if (orientation != KWTabBar::tabsAtTop && orientation != KWTabBar::tabsAtBottom)
        return;
    // Flips y to count from the bottom edge: in a bar 30 high, y = 2 and h = 18 give a top of 10.
    if (orientation == KWTabBar::tabsAtBottom)
        y = bar.getHeight() - y - h;
    g.setColour (colour);
    g.setFont (juce::Font ((float) getTabFontHeight(), bold ? juce::Font::bold : juce::Font::plain));
    g.drawText (text, x, y, w, h, juce::Justification::centred, true);
}

void KWLookAndFeel::drawTab (juce::Graphics& g, const juce::Path&, const juce::String& text, int x, int y, int w,
                             int h, bool isSelected, bool isHighlighted, const KWTabBar& bar)
{
    auto fill = isSelected ? mSecondaryColour : mSecondaryColour.withAlpha (0.5f);
    if (isHighlighted)
        fill = fill.brighter (0.4f);
    // The base fills no shape: only the text shows.
    g.setColour (fill);
    drawTabText (g, text, x, y, w, h, mPrimaryColour, false, bar);
}

void KWLookAndFeel::drawFrontTab (juce::Graphics& g, const juce::Path&, const juce::Path&, const juce::String& text,
                                  int x, int y, int w, int h, bool, const KWTabBar& bar)
{
    drawTabText (g, text, x, y, w, h, mSecondaryColour, false, bar);
}

// Builds a tab from its near edge, the wide side, to its far edge, narrowed by slope. With y = 0
// and h = 18, a top tab has far 0 and near 18; in a bottom bar 30 high they are 12 and 30. A
// square left side keeps that edge vertical.
juce::Path KWLookAndFeel::createTabPath (float x, float y, float w, float h, float slope, bool squareLeft,
                                         const KWTabBar& bar)
{
    float far = y, near = y + h;
    if (bar.getTabOrientation() == KWTabBar::tabsAtBottom)
    {
        // A fixed depth: the bar's height decides where bottom tabs sit.
        far = (float) bar.getHeight() - 18.0f - y;
        near = (float) bar.getHeight() - y;
    }
    // Swapping the two edges turns the tab to point the other way while its x positions stay the
    // same.
    if (bar.isMirrored())
        std::swap (far, near);

    juce::Path path;
    path.startNewSubPath (x, near);
    if (squareLeft)
        path.lineTo (x, far);
    else
        path.lineTo (x + slope, far);
    path.lineTo (x + w - slope, far);
    path.lineTo (x + w, near);
    path.closeSubPath();
    return path.createPathWithRoundedCorners (4.0f);
}

// Traces the tab and the body as one closed outline, so no line separates them. For top tabs with
// y = 0, h = 200 and a depth of 20, the tab runs from 0 to 20 and the body from 20 to 200.
juce::Path KWLookAndFeel::createFolderPath (float x, float y, float w, float h, float tabX, float tabW,
                                            float tabDepth, float slope, bool squareLeft, const KWTabBar& bar)
{
    float tabTop = y, tabLine = y + tabDepth, bottom = y + h;
    if (bar.getTabOrientation() == KWTabBar::tabsAtBottom)
    {
        tabTop = y + h - tabDepth;
        tabLine = y + h;
        bottom = y;
    }
    if (bar.isMirrored())
        std::swap (tabTop, tabLine);

    juce::Path path;
    if (squareLeft)
    {
        // Here the tab starts at the body's left edge and tabX is not used; closing the path draws
        // one straight left side from the bottom to the tab's top.
        path.startNewSubPath (x, tabTop);
        path.lineTo (x + tabW - slope, tabTop);
        path.lineTo (x + tabW, tabLine);
    }
    else
    {
        path.startNewSubPath (x, tabLine);
        path.lineTo (tabX, tabLine);
        path.lineTo (tabX + slope, tabTop);
        path.lineTo (tabX + tabW - slope, tabTop);
        path.lineTo (tabX + tabW, tabLine);
    }
    path.lineTo (x + w, tabLine);
    path.lineTo (x + w, bottom);
    path.lineTo (x, bottom);
    path.closeSubPath();
    // Rounds the corners of the finished outline with a radius of 4, so the points above can stay
    // plain corners.
    return path.createPathWithRoundedCorners (4.0f);
}

int KWLookAndFeel::getTabFontHeight() { return 11; }
int KWLookAndFeel::getCornerSize() { return 4; }

juce::Colour parameterStateColour (int state)
{
    switch (state)
    {
        case 1: return juce::Colours::yellow;
        case 2: return juce::Colours::green;
        case 3: return juce::Colours::blue;
        default: return juce::Colours::red;
    }
}

void drawParameterStateFrame (juce::Graphics& g, int state, int x, int y, int w, int h)
{
    g.setColour (parameterStateColour (state));
    // The inset keeps the one-pixel line inside the component. A 40-pixel knob passes 39, giving a
    // rectangle from 1 to 39 whose line covers 0.5 to 39.5.
    g.drawRoundedRectangle ((float) (x + 1), (float) (y + 1), (float) (w - 1), (float) (h - 1), 4.0f, 1.0f);
}

} // namespace KORVANE_TAVIK_LOWBREL
