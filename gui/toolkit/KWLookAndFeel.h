#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace KORVANE_TAVIK_LOWBREL
{

/** A tab bar as the tab drawing reads it: tabs at top (0) or bottom (1),
    and whether the tabs point the other way. */
class KWTabBar : public juce::Component
{
public:
    enum Orientation { tabsAtTop = 0, tabsAtBottom = 1 };

    int getTabOrientation() const noexcept { return mOrientation; }
    void setTabOrientation (int orientation) noexcept { mOrientation = orientation; }
    bool isMirrored() const noexcept { return mMirrored; }
    void setMirrored (bool mirrored) noexcept { mMirrored = mirrored; }

private:
    int mOrientation = tabsAtTop;
    bool mMirrored = false;
};

/** The toolkit's look-and-feel base: two palette colours and the tab and
    folder shapes. Never installed by itself. */
class KWLookAndFeel : public juce::LookAndFeel_V2
{
public:
    KWLookAndFeel();
    ~KWLookAndFeel() override;

    virtual void getTabMetrics (int& a, int& b, int& c, int& d, int& e);
    virtual void fillRoundedBackground (juce::Graphics& g, int x, int y, int w, int h);
    virtual void drawTab (juce::Graphics& g, const juce::Path& shape, const juce::String& text, int x, int y, int w,
                          int h, bool isSelected, bool isHighlighted, const KWTabBar& bar);
    virtual void drawFrontTab (juce::Graphics& g, const juce::Path& fillShape, const juce::Path& outlineShape,
                               const juce::String& text, int x, int y, int w, int h, bool bold, const KWTabBar& bar);
    virtual juce::Path createTabPath (float x, float y, float w, float h, float slope, bool squareLeft,
                                      const KWTabBar& bar);
    virtual juce::Path createFolderPath (float x, float y, float w, float h, float tabX, float tabW, float tabDepth,
                                         float slope, bool squareLeft, const KWTabBar& bar);
    virtual int getTabFontHeight();
    virtual int getCornerSize();

    juce::Colour mPrimaryColour { 217, 232, 246 };
    juce::Colour mSecondaryColour { 64, 89, 119 };

protected:
    /** A tab's text at the tab font height, centred with an ellipsis; tabs
        at bottom count y from the bar's bottom, other orientations get none. */
    void drawTabText (juce::Graphics& g, const juce::String& text, int x, int y, int w, int h, juce::Colour colour,
                      bool bold, const KWTabBar& bar);
};

/** The colour of a parameter state: 1 yellow, 2 green, 3 blue, else red. */
juce::Colour parameterStateColour (int state);

/** The frame the knobs draw around themselves in their parameter's state colour. */
void drawParameterStateFrame (juce::Graphics& g, int state, int x, int y, int w, int h);

} // namespace KORVANE_TAVIK_LOWBREL
