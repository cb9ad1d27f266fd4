// The library browser's labels: the three-colour label's texts laid one
// after the other, each in its colour (a transparent one keeping its
// width), and the project label as a drop target that reports only library
// projects. Against a processor's editor (its look-and-feel and fonts).

#include "gui/browser/QMXLibraryLabels.h"

#include "gui/support/BrowserRig.h"

#include <gtest/gtest.h>

using namespace KORVANE_TAVIK_LOWBREL;
using namespace test_support;

namespace
{
const juce::Colour red (220, 30, 30), green (30, 220, 30), blue (30, 30, 220);

/** The columns where a colour shows, nearest match within a tolerance. */
juce::Range<int> columnsOf (const juce::Image& image, juce::Colour colour)
{
    int first = -1, last = -1;
    for (int x = 0; x < image.getWidth(); ++x)
        for (int y = 0; y < image.getHeight(); ++y)
        {
            const auto p = image.getPixelAt (x, y);
            if (p.getAlpha() > 150 && std::abs (p.getRed() - colour.getRed()) < 40
                && std::abs (p.getGreen() - colour.getGreen()) < 40 && std::abs (p.getBlue() - colour.getBlue()) < 40)
            {
                if (first < 0)
                    first = x;
                last = x;
                break;
            }
        }
    return first < 0 ? juce::Range<int>() : juce::Range<int> (first, last + 1);
}

struct ProjectDropLog : QMXProjectDroppedListener
{
    std::vector<std::string> calls;
    void projectDropped() override { calls.push_back ("dropped"); }
    void projectDragHover (bool entered) override { calls.push_back (entered ? "hover on" : "hover off"); }
};
} // namespace

// Each text starts where the one before it ends, from the label's border,
// in its own colour; a transparent text takes its width unseen; three
// empty texts draw nothing, and nothing else is ever drawn (background,
// outline, the label's own text).
TEST (LibraryLabels, TheThreeColourLabelLaysItsTextsOneAfterTheOther)
{
    BrowserRig rig;
    QMX3ColorsColorLabel label ("KitName", "the label's own text");
    label.setFont (juce::Font (13.0f));
    label.setBorderSize ({ 1, 5, 1, 5 });
    label.setColour (juce::Label::backgroundColourId, juce::Colours::white);
    label.setColour (juce::Label::outlineColourId, juce::Colours::white);
    label.setBounds (0, 0, 240, 15);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (label.getColour (i), juce::Colour (175, 178, 176));

    EXPECT_EQ (paintedImage (label).getPixelAt (120, 7).getAlpha(), 0) << "empty texts draw nothing";
    juce::Image blank (juce::Image::ARGB, 240, 15, true);
    EXPECT_EQ (paintedImage (label).getPixelAt (1, 1), blank.getPixelAt (1, 1));

    label.setTexts ("MMMM ", "Kit | ", "Analog / Sample");
    label.setColours (red, green, blue);
    const auto font = label.getFont();
    const int w0 = font.getStringWidth ("MMMM "), w1 = font.getStringWidth ("Kit | ");
    EXPECT_EQ (label.getTextBox (0), juce::Rectangle<int> (5, 1, w0, 13));
    EXPECT_EQ (label.getTextBox (1), juce::Rectangle<int> (5 + w0, 1, w1, 13));
    EXPECT_EQ (label.getTextBox (2).getX(), 5 + w0 + w1);

    const auto image = paintedImage (label);
    const auto reds = columnsOf (image, red), greens = columnsOf (image, green), blues = columnsOf (image, blue);
    ASSERT_FALSE (reds.isEmpty());
    ASSERT_FALSE (greens.isEmpty());
    ASSERT_FALSE (blues.isEmpty());
    EXPECT_GE (reds.getStart(), 5);
    EXPECT_LE (reds.getEnd(), greens.getStart());
    EXPECT_LE (greens.getEnd(), blues.getStart());
    EXPECT_GE (greens.getStart(), 5 + w0 - 1);
    EXPECT_GE (blues.getStart(), 5 + w0 + w1 - 1);
    EXPECT_EQ (image.getPixelAt (239, 0).getAlpha(), 0) << "no outline or background";

    // A transparent first text hides it and keeps its place.
    label.setColours (juce::Colours::transparentBlack, green, blue);
    const auto hidden = paintedImage (label);
    EXPECT_TRUE (columnsOf (hidden, red).isEmpty());
    for (int x = 0; x < 5 + w0 - 1; ++x)
        for (int y = 0; y < 15; ++y)
            ASSERT_EQ (hidden.getPixelAt (x, y).getAlpha(), 0) << x << "," << y;
    EXPECT_EQ (columnsOf (hidden, green), greens);
    EXPECT_EQ (columnsOf (hidden, blue), blues);
}

// Every drag shows the project label as a target; only a library project
// is reported on entering and dropping; leaving is reported whatever left.
TEST (LibraryLabels, TheProjectLabelReportsOnlyLibraryProjects)
{
    BrowserRig rig;
    ProjectDropLog log;
    QMXLabelProject label ("ProjectName", "", &log);
    juce::Label source;
    struct Case
    {
        const char* description;
        std::vector<std::string> calls;
    };
    for (const auto& c : { Case { "QMX_PROJECT", { "hover on", "hover off", "dropped" } },
                           Case { "QMX_KIT", { "hover off" } }, Case { "QMX_PATTERNS", { "hover off" } },
                           Case { "SEQTrackDrag", { "hover off" } } })
    {
        log.calls.clear();
        const juce::DragAndDropTarget::SourceDetails details { c.description, &source, { 5, 5 } };
        EXPECT_TRUE (label.isInterestedInDragSource (details)) << c.description;
        label.itemDragEnter (details);
        label.itemDragMove (details);
        // The framework tells the target the drag left before the drop.
        label.itemDragExit (details);
        label.itemDropped (details);
        EXPECT_EQ (log.calls, c.calls) << c.description;
    }

    QMXLabelProject quiet ("ProjectName", "", nullptr);
    const juce::DragAndDropTarget::SourceDetails project { "QMX_PROJECT", &source, { 5, 5 } };
    quiet.itemDragEnter (project);
    quiet.itemDragExit (project);
    quiet.itemDropped (project);
    QMXLabelEdit status ("Search", "");
    EXPECT_EQ (status.getName(), "Search");
}
