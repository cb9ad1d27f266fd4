/*
 * Draws a label of three texts in separate colours, and turns drags over the project name into
 * calls on a listener. getTextBox alone works out the layout, and paint takes the box of each text
 * that isn't empty from it. The project label keeps a plain pointer to its listener, which has to
 * live as long as drags can reach the label; null is allowed and silences it.
 */
#include "gui/browser/QMXLibraryLabels.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
constexpr const char* kProjectDrag = "QMX_PROJECT";
}

QMX3ColorsColorLabel::QMX3ColorsColorLabel (const juce::String& name, const juce::String& text)
    : juce::Label (name, text)
{
}

void QMX3ColorsColorLabel::setTexts (const juce::String& first, const juce::String& second, const juce::String& third)
{
    mTexts[0] = first;
    mTexts[1] = second;
    mTexts[2] = third;
    repaint();
}

void QMX3ColorsColorLabel::setColours (juce::Colour first, juce::Colour second, juce::Colour third)
{
    mColours[0] = first;
    mColours[1] = second;
    mColours[2] = third;
    repaint();
}

juce::Rectangle<int> QMX3ColorsColorLabel::getTextBox (int index) const
{
    const auto labelFont = getFont();
    const auto borders = getBorderSize();
    int x = borders.getLeft();
    index = juce::jlimit (0, 2, index);
    // Each text starts where the ones before it end: with a left border of 5 and texts 30, 12 and
    // 20 wide, the boxes start at 5, 35 and 47.
    for (int i = 0; i < index; ++i)
        x += labelFont.getStringWidth (mTexts[i]);
    return { x, borders.getTop(), labelFont.getStringWidth (mTexts[index]), getHeight() - 2 * borders.getTop() };
}

void QMX3ColorsColorLabel::paint (juce::Graphics& g)
{
    const auto labelFont = getFont();
    // A label 25 high with a font 10 high allows 2 lines; one lower than its font still gets 1.
    const int lines = juce::jmax (1, (int) ((float) getHeight() / labelFont.getHeight()));
    g.setFont (labelFont);
    for (int i = 0; i < 3; ++i)
    {
        if (mTexts[i].isEmpty())
            continue;
        g.setColour (mColours[i]);
        g.drawFittedText (mTexts[i], getTextBox (i), getJustificationType(), lines, getMinimumHorizontalScale());
    }
}

QMXLabelProject::QMXLabelProject (const juce::String& name, const juce::String& text,
                                  QMXProjectDroppedListener* listener)
    : juce::Label (name, text), mListener (listener)
{
}

bool QMXLabelProject::isInterestedInDragSource (const SourceDetails&)
{
    return true;
}

void QMXLabelProject::itemDragEnter (const SourceDetails& details)
{
    if (details.description.toString() == kProjectDrag && mListener != nullptr)
        mListener->projectDragHover (true);
}

void QMXLabelProject::itemDragExit (const SourceDetails&)
{
    if (mListener != nullptr)
        mListener->projectDragHover (false);
}

void QMXLabelProject::itemDropped (const SourceDetails& details)
{
    if (details.description.toString() == kProjectDrag && mListener != nullptr)
        mListener->projectDropped();
}

} // namespace KORVANE_TAVIK_LOWBREL
