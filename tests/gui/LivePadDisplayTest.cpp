// What the live pad section and its XY area draw, read back from their
// images at the section's coordinates: the label screen of each mode and
// effect, the option grid while a button is held, the caption-mode option
// list and its bracket, the grids' cells, the trail's strokes and the
// latched dot, and the screen's fade after a touch.

#include "gui/support/LivePadRig.h"

#include "gui/toolkit/QMXColours.h"
#include "gui/toolkit/QMXLookAndFeel.h"
#include "plugin/QMXParameterModel.h"

using namespace KORVANE_TAVIK_LOWBREL;
using namespace test_support;

namespace
{
using Rect = juce::Rectangle<int>;
constexpr int kShownRollLabels = 2456, kShownCaptions = 3252;

class LivePadDisplay : public LivePad
{
protected:
    /** What the section itself paints (its children left out). */
    juce::Image sectionPaint() const
    {
        juce::Image image (juce::Image::ARGB, pad().getWidth(), pad().getHeight(), true);
        juce::Graphics g (image);
        pad().paint (g);
        return image;
    }
    juce::Image areaShot() const { return snapshotOf (area()); }

    static juce::Font labelFont() { return getQMXLookAndFeel()->getDefaultFont().withHeight (12.0f); }

    /** The ink of a centred one-line label as a cleared image of the size would hold it. */
    static juce::Image label (const juce::Image& like, const juce::String& text, Rect box, const juce::Font* font)
    {
        juce::Image image (juce::Image::ARGB, like.getWidth(), like.getHeight(), true);
        juce::Graphics g (image);
        if (font != nullptr)
            g.setFont (*font);
        g.setColour (juce::Colours::white);
        g.drawFittedText (text, box, juce::Justification::centred, 1);
        return image;
    }

    /** Pixels of the box whose alpha in the two images differs by more than 40. */
    static int alphaDifferences (const juce::Image& a, const juce::Image& b, Rect box)
    {
        int count = 0;
        for (int y = box.getY(); y < box.getBottom(); ++y)
            for (int x = box.getX(); x < box.getRight(); ++x)
                count += std::abs ((int) a.getPixelAt (x, y).getAlpha() - (int) b.getPixelAt (x, y).getAlpha()) > 40;
        return count;
    }

    /** Sum of alpha differences over the box, at the best of the shifts
        of one pixel or none (glyphs land a fraction of a pixel apart). */
    static long distance (const juce::Image& shown, const juce::Image& drawn, Rect box)
    {
        long best = -1;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
            {
                long sum = 0;
                for (int y = box.getY(); y < box.getBottom(); ++y)
                    for (int x = box.getX(); x < box.getRight(); ++x)
                        sum += std::abs ((int) shown.getPixelAt (x, y).getAlpha()
                                         - (int) drawn.getPixelAt (x + dx, y + dy).getAlpha());
                best = best < 0 ? sum : std::min (best, sum);
            }
        return best;
    }

    /** Which of the texts the box shows: the one whose drawing is nearest. */
    static juce::String shownText (const juce::Image& shown, Rect box, const juce::StringArray& texts,
                                   const juce::Font* font)
    {
        juce::String found;
        long best = -1;
        for (const auto& text : texts)
        {
            const long d = distance (shown, label (shown, text, box, font), box.expanded (4));
            if (best < 0 || d < best)
            {
                best = d;
                found = text;
            }
        }
        return found;
    }

    static int inked (const juce::Image& image, Rect box)
    {
        return alphaDifferences (image, juce::Image (juce::Image::ARGB, image.getWidth(), image.getHeight(), true), box);
    }

    /** The bounds of the pixels above the alpha in the region. */
    static Rect inkBounds (const juce::Image& image, Rect region, int above = 64)
    {
        Rect bounds;
        for (int y = region.getY(); y < region.getBottom(); ++y)
            for (int x = region.getX(); x < region.getRight(); ++x)
                if (image.getPixelAt (x, y).getAlpha() > above)
                    bounds = bounds.isEmpty() ? Rect (x, y, 1, 1) : bounds.getUnion (Rect (x, y, 1, 1));
        return bounds;
    }

    /** The colour is the expected one, unpremultiplied, at the expected alpha. */
    static void expectColour (juce::Colour shown, juce::Colour expected, int tolerance = 3)
    {
        EXPECT_LE (colourDistance (shown, expected), tolerance) << shown.toDisplayString (true).toStdString() << " for "
                                                                << expected.toDisplayString (true).toStdString();
        EXPECT_NEAR (shown.getAlpha(), expected.getAlpha(), tolerance);
    }
};
} // namespace

// The label screen by mode and effect: the axis names under the area and
// up its left edge, the slicer's six sizes of its effect on the cells
// (upper row 0, 1, 2, lower row 5, 4, 3) with the effect's name below, the
// roll's divisions for triplets or dotted notes with its turned captions.
TEST_F (LivePadDisplay, TheScreenTellsWhatTheAxesDoInEachModeAndEffect)
{
    struct Text
    {
        const char* text;
        Rect box;
        bool labelFace;   // the look's font at 12; else the context's default font
    };
    const Rect upper[3] = { { 63, 20, 30, 20 }, { 106, 20, 30, 20 }, { 150, 20, 30, 20 } };
    const Rect lower[3] = { { 63, 56, 30, 20 }, { 106, 56, 30, 20 }, { 150, 56, 30, 20 } };
    const Rect rollUpper[4] = { { 57, 20, 30, 20 }, { 90, 20, 30, 20 }, { 122, 20, 30, 20 }, { 154, 20, 30, 20 } };
    const Rect rollLower[4] = { { 57, 56, 30, 20 }, { 90, 56, 30, 20 }, { 122, 56, 30, 20 }, { 154, 56, 30, 20 } };
    const Rect axisX { 60, 90, 119, 20 }, name { 58, 87, 120, 19 };
    const struct { const char* what; int mode; int effectId; float effect; float triplet; std::vector<Text> texts; } cases[] = {
        { "filter", 0, kFilterType, 0.0f, 0.0f, { { "Cutoff", axisX, false } } },
        { "repeat", 1, kSlicerEffect, 0.0f, 0.0f,
          { { "1/4", upper[0], true }, { "3/16", upper[1], true }, { "1/8", upper[2], true },
            { "1/64", lower[0], true }, { "1/32", lower[1], true }, { "1/16", lower[2], true },
            { "Repeat", name, true } } },
        { "bit crusher", 1, kSlicerEffect, 1.0f, 0.0f,
          { { "2bits", upper[0], true }, { "4bits", upper[2], true }, { "7bits", lower[0], true },
            { "5bits", lower[2], true }, { "Bit Crusher", name, true } } },
        { "repeat mixed", 1, kSlicerEffect, 0.5f, 0.0f,
          { { "1/2 ", upper[0], true }, { "3/16", lower[2], true }, { "Repeat mixed", name, true } } },
        { "roll dotted", 2, kRollerEffect, 0.0f, 0.0f,
          { { "1/4.", rollUpper[0], true }, { "1/32.", rollUpper[3], true }, { "1/4", rollLower[0], true },
            { "1/16", rollLower[2], true } } },
        { "roll triplet", 2, kRollerEffect, 0.0f, 1.0f,
          { { "1/4T", rollUpper[0], true }, { "1/16T", rollUpper[2], true }, { "1/32", rollLower[3], true } } },
        { "cut/res", 2, kRollerEffect, 1.0f / 3.0f, 0.0f, { { "Cutoff", axisX, false } } },
        { "aux", 2, kRollerEffect, 2.0f / 3.0f, 0.0f, { { "Aux1", axisX, false } } },
        { "vol/pan", 2, kRollerEffect, 1.0f, 0.0f, { { "Pan", axisX, false } } },
    };
    // Every text the screen might show in either face, as candidates for each box.
    juce::StringArray labelTexts, nameTexts;
    for (int effect = 0; effect < 7; ++effect)
        for (int j = 0; j < 6; ++j)
            labelTexts.addIfNotAlreadyThere (livePadFxOptionText (effect, j));
    labelTexts.addArray ({ "1/4T", "1/8T", "1/16T", "1/32T", "1/4.", "1/8.", "1/16.", "1/32.", "1/4", "1/8", "1/16" });
    labelTexts.addArray ({ "Repeat", "Tape", "Reverse", "Strobe", "Pan", "Repeat mixed", "Bit Crusher", "" });
    nameTexts.addArray ({ "Cutoff", "Aux1", "Pan", "Volume", "Resonance", "Aux2", "" });
    const auto font = labelFont();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        report (c.effectId, c.effect);
        report (kShownRollLabels, c.triplet);
        select (c.mode);
        const auto& screen = pad().getScreenImage();
        ASSERT_EQ (screen.getBounds(), pad().getLocalBounds());
        for (const auto& t : c.texts)
        {
            SCOPED_TRACE (t.text);
            EXPECT_EQ (shownText (screen, t.box, t.labelFace ? labelTexts : nameTexts, t.labelFace ? &font : nullptr)
                           .trimEnd(),
                       juce::String (t.text).trimEnd());
            // In the look's text colour, but the names in black.
            const bool black = ! t.labelFace || t.box == name;
            int inkPixels = 0;
            for (int y = t.box.getY(); y < t.box.getBottom(); ++y)
                for (int x = t.box.getX(); x < t.box.getRight(); ++x)
                    if (screen.getPixelAt (x, y).getAlpha() > 200)
                    {
                        ++inkPixels;
                        ASSERT_LE (colourDistance (screen.getPixelAt (x, y),
                                                   black ? juce::Colours::black : juce::Colour (175, 178, 176)),
                                   3);
                    }
            EXPECT_GT (inkPixels, 3);
        }
    }
    // An effect chosen elsewhere (the controller, the host) relabels the cells.
    report (kSlicerEffect, 0.0f);
    select (1);
    report (kSlicerEffect, 1.0f);
    EXPECT_EQ (shownText (pad().getScreenImage(), upper[0], labelTexts, &font), "2bits");
    EXPECT_EQ (shownText (pad().getScreenImage(), name, labelTexts, &font), "Bit Crusher");

    // The filter's "Resonance", the roll's "Triplet", "On" and "Off" read
    // upwards at the area's left, each ending at its baseline's start.
    const struct { const char* what; int mode; float triplet; Rect region; int bottom; bool tall; } turned[] = {
        { "Resonance", 0, 0.0f, { 30, 10, 22, 80 }, 85, true },
        { "Triplet", 2, 1.0f, { 20, 10, 18, 75 }, 70, true },
        { "On", 2, 1.0f, { 40, 20, 12, 30 }, 42, false },
        { "Off", 2, 1.0f, { 40, 55, 12, 35 }, 82, false },
    };
    for (const auto& t : turned)
    {
        SCOPED_TRACE (t.what);
        report (t.mode == 0 ? kFilterType : kRollerEffect, 0.0f);
        report (kShownRollLabels, t.triplet);
        select (t.mode);
        const auto ink = inkBounds (pad().getScreenImage(), t.region);
        ASSERT_FALSE (ink.isEmpty());
        if (t.tall)
        {
            EXPECT_GT (ink.getHeight(), 3 * ink.getWidth());
        }
        EXPECT_LE (ink.getBottom(), t.bottom + 2);
        EXPECT_GE (ink.getBottom(), t.bottom - 3);
    }
}

// While the current mode's button is held the screen shows the options'
// short names over the area's cells, filled where a name stands, and the
// area lights the option a click would step to (the one under the finger
// while it touches), back to the first after the last.
TEST_F (LivePadDisplay, HoldingTheButtonShowsTheOptionGridWithTheNextOptionLit)
{
    const auto fill = juce::Colour (175, 178, 176).withAlpha (0.6f);
    const auto lit = QMXColours::livePadFxColours[0].withAlpha (0.5f);
    const auto font = labelFont();
    const struct { int mode; int id; float value; bool touching; int litCell; std::vector<const char*> names; } cases[] = {
        { 0, kFilterType, 2.0f / 7.0f, false, 3, { "LPF", "BPF", "HPF", "OB-L", "OB-B", "OB-H", "MMF1", "MMF2" } },
        { 0, kFilterType, 1.0f, false, 0, { "LPF", "BPF", "HPF", "OB-L", "OB-B", "OB-H", "MMF1", "MMF2" } },
        { 0, kFilterType, 2.0f / 7.0f, true, 2, { "LPF", "BPF", "HPF", "OB-L", "OB-B", "OB-H", "MMF1", "MMF2" } },
        { 1, kSlicerEffect, 1.0f, false, 0, { "Rpeat", "Tape", "Rev", "Strb", "Pan", "Mix", "Bit", "" } },
        { 2, kRollerEffect, 2.0f / 3.0f, false, 3, { "Roll", "MP1", "MP2", "MP3", "", "", "", "" } },
        { 2, kRollerEffect, 1.0f, false, 0, { "Roll", "MP1", "MP2", "MP3", "", "", "", "" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.mode) + " at " + juce::String (c.value) + (c.touching ? " touching" : ""));
        select (c.mode);
        report (c.id, c.value);
        report (kHeld, (float) c.mode);
        pad().setTouching (c.touching);
        const auto& screen = pad().getScreenImage();
        for (int i = 0; i < 8; ++i)
        {
            SCOPED_TRACE (i);
            const Rect cell { 67 + 30 * (i % 4), i < 4 ? 26 : 62, 22, 12 };
            const Rect box { 63 + 30 * (i % 4), i < 4 ? 20 : 56, 30, 20 };
            const auto text = label (screen, c.names[(size_t) i], box, &font);
            const bool named = juce::String (c.names[(size_t) i]).isNotEmpty();
            // Where the name leaves it, the cell shows its fill, or nothing.
            for (const auto at : { cell.getTopLeft(), cell.getBottomRight() - juce::Point<int> (1, 1),
                                   cell.getCentre().withX (cell.getX()) })
                if (text.getPixelAt (at.x, at.y).getAlpha() == 0)
                    expectColour (screen.getPixelAt (at.x, at.y), named ? fill : juce::Colours::transparentBlack);
            // The name in white.
            for (int y = box.getY(); y < box.getBottom(); ++y)
                for (int x = box.getX(); x < box.getRight(); ++x)
                    if (text.getPixelAt (x, y).getAlpha() == 255)
                    {
                        ASSERT_EQ (screen.getPixelAt (x, y), juce::Colours::white) << x << ", " << y;
                    }

            const auto shot = areaShot();
            const auto inCell = juce::Point<int> (11 + 30 * (i % 4) + 11, (i < 4 ? 12 : 48) + 6);
            if (i == c.litCell)
                expectColour (shot.getPixelAt (inCell.x, inCell.y), lit);
            else
                EXPECT_EQ (shot.getPixelAt (inCell.x, inCell.y).getAlpha(), 0);
        }
        pad().setTouching (false);
        report (kHeld, -1.0f);
        EXPECT_NE (pad().getScreenImage().getPixelAt (67, 37).getAlpha(), fill.getAlpha()) << "the labels again";
    }
}

// In caption mode the section lists the current mode's options beside the
// buttons, the marked one in the selected colour (the filter's type, or
// the option last chosen), and joins them to the button by a bracket: at
// y 27, 50 or 73, with a lower tick at 87 or 78 and none for the roller.
TEST_F (LivePadDisplay, CaptionModeListsTheOptionsJoinedToTheButtonByABracket)
{
    const auto bracket = juce::Colour (191, 223, 255).withAlpha (0.5f);
    const juce::Colour selected (255, 232, 176), entry (162, 217, 255);
    const struct { int mode; int id; float value; int marked; int join; int bottom; bool lowerTick; int count; } cases[] = {
        { 0, kFilterType, 4.0f / 7.0f, 4, 27, 87, true, 8 },
        { 1, kSlicerEffect, 8.0f / 32.0f, 4, 50, 78, true, 7 },
        { 2, kRollerEffect, 2.0f / 3.0f, 2, 73, 73, false, 4 },
    };
    report (kShownCaptions, 0.0f);
    select (0);
    EXPECT_EQ (inked (sectionPaint(), { 230, 0, 70, 132 }), 0) << "nothing beside the buttons without captions";
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        select (c.mode);
        report (c.id, c.value);
        report (kShownCaptions, 1.0f);
        const auto image = sectionPaint();
        expectColour (image.getPixelAt (238, c.join), bracket);
        expectColour (image.getPixelAt (243, 20), bracket);
        expectColour (image.getPixelAt (243, c.bottom), bracket);
        EXPECT_EQ (image.getPixelAt (243, c.bottom + 2).getAlpha(), 0) << "the bracket ends there";
        expectColour (image.getPixelAt (246, 13), bracket);
        if (c.lowerTick)
            expectColour (image.getPixelAt (246, c.bottom), bracket);
        else
            EXPECT_EQ (image.getPixelAt (246, c.bottom).getAlpha(), 0);

        // Each entry's ink by its row: the marked row in the selected colour alone.
        std::vector<int> selectedRows, entryRows;
        for (int y = 10; y < 90; ++y)
            for (int x = 248; x < image.getWidth(); ++x)
            {
                const auto p = image.getPixelAt (x, y);
                if (p.getAlpha() < 200)
                    continue;
                if (colourDistance (p, selected) < 20)
                    selectedRows.push_back (y);
                else if (colourDistance (p, entry) < 20)
                    entryRows.push_back (y);
            }
        ASSERT_FALSE (selectedRows.empty());
        const int centre = 16 + 9 * c.marked + 2;
        for (const int y : selectedRows)
            EXPECT_NEAR (y, centre, 5);
        ASSERT_FALSE (entryRows.empty());
        EXPECT_NEAR (*std::max_element (entryRows.begin(), entryRows.end()), 16 + 9 * (c.count - 1) + 2, 5)
            << "the last entry's row";
        report (kShownCaptions, 0.0f);
    }
}

// The slicer's three columns and the roll's four: the lines, the outline
// (green while the mode is latched) and the cell under the point in the
// effect's colour, nothing lit after a mode change until the point is set.
TEST_F (LivePadDisplay, TheGridsLightTheCellUnderThePoint)
{
    report (kSlicerEffect, 4.0f / 32.0f);
    select (1);
    auto shot = areaShot();
    expectColour (shot.getPixelAt (1, 30), juce::Colour (181, 224, 255));
    expectColour (shot.getPixelAt (43, 10), juce::Colour (181, 224, 255).withAlpha (0.2f));
    expectColour (shot.getPixelAt (85, 60), juce::Colour (181, 224, 255).withAlpha (0.2f));
    expectColour (shot.getPixelAt (20, 37), juce::Colour (181, 224, 255).withAlpha (0.2f));
    for (const auto at : { juce::Point<int> (20, 20), juce::Point<int> (60, 20), juce::Point<int> (100, 60) })
        EXPECT_EQ (shot.getPixelAt (at.x, at.y).getAlpha(), 0) << "no point, no cell";

    const auto strobe = QMXColours::livePadFxColours[3].withAlpha (0.5f);
    const struct { float size; juce::Point<int> lit; juce::Point<int> dark; } cells[] = {
        { 0.2f, { 60, 20 }, { 20, 20 } }, { 0.0f, { 20, 20 }, { 60, 20 } }, { 0.6f, { 110, 60 }, { 110, 20 } },
        { 1.0f, { 20, 60 }, { 60, 60 } },
    };
    for (const auto& c : cells)
    {
        SCOPED_TRACE (c.size);
        report (kSlicerSize, c.size);
        shot = areaShot();
        expectColour (shot.getPixelAt (c.lit.x, c.lit.y), strobe);
        EXPECT_EQ (shot.getPixelAt (c.dark.x, c.dark.y).getAlpha(), 0);
    }
    report (kLatch + 1, 1.0f);
    expectColour (areaShot().getPixelAt (1, 30), juce::Colour (181, 224, 181));
    report (kLatch + 1, 0.0f);

    // The roll: four columns, division 4 is the third, Y below the middle the lower row.
    report (kRollerEffect, 0.0f);
    select (2);
    report (kRollY, 0.8f);
    report (kRollDivision, 4.0f);
    shot = areaShot();
    expectColour (shot.getPixelAt (80, 60), QMXColours::livePadFxColours[0].withAlpha (0.5f));
    EXPECT_EQ (shot.getPixelAt (80, 20).getAlpha(), 0);
    EXPECT_EQ (shot.getPixelAt (50, 60).getAlpha(), 0);
}

// The trail: a stroke from corner to corner is 3 pixels thick at alpha
// 1/3, one of length 0 a dot 5 wide at alpha 1; strokes take the filter
// type's colour (type 6 rgb 161, 105, 161, type 7 rgb 161, 34, 33, the OB
// types the first three brightened) and each 200 ms tick fades the trail
// by 0.98. A latched mode's dot follows its parameters: type 6 in rgb 33,
// 162, 161, type 7 transparent, the roller's Cut/Res in its palette's green.
TEST_F (LivePadDisplay, TheTrailStrokesFadeAndTheLatchedDotFollowsTheParameters)
{
    report (kFilterType, 0.0f);
    select (0);
    auto& a = area();
    const float w = (float) a.getWidth(), h = (float) a.getHeight();
    a.setKind (0);
    a.setPosition (0.001f, 0.001f, false);
    a.setPosition (1.0f, 1.0f, false);
    {
        const auto& trail = a.getTrail();
        const juce::Point<float> middle { w / 2.0f, h / 2.0f };
        const auto across = juce::Point<float> (-h, w) / std::hypot (w, h);
        const auto on = trail.getPixelAt ((int) middle.x, (int) middle.y);
        EXPECT_NEAR (on.getAlpha(), 255.0f / 3.0f, 6.0f);
        EXPECT_LE (colourDistance (on, QMXColours::livePadFilterColours[0]), 4);
        const auto edge = middle + across * 1.0f, outside = middle + across * 3.0f;
        EXPECT_GT (trail.getPixelAt ((int) std::round (edge.x), (int) std::round (edge.y)).getAlpha(), 30) << "3 wide";
        EXPECT_EQ (trail.getPixelAt ((int) std::round (outside.x), (int) std::round (outside.y)).getAlpha(), 0);
        // Across a row the stroke holds its thickness times its alpha, stretched by the slope.
        double inRow = 0.0;
        for (int x = (int) middle.x - 20; x <= (int) middle.x + 20; ++x)
            inRow += trail.getPixelAt (x, (int) middle.y).getAlpha();
        const double thickness = 5.0 - 2.0 * 0.999 * 0.999, alpha = 1.0 - 2.0 * 0.999 * 0.999 / 3.0;
        EXPECT_NEAR (inRow, thickness * std::hypot ((double) w, (double) h) / (double) h * alpha * 255.0, 0.1 * inRow);
    }

    const struct { float type; juce::Colour stroke; } strokes[] = {
        { 0.0f, QMXColours::livePadFilterColours[0] },
        { 3.0f / 7.0f, QMXColours::livePadFilterColours[0].brighter (0.4f) },
        { 5.0f / 7.0f, QMXColours::livePadFilterColours[2].brighter (0.4f) },
        { 6.0f / 7.0f, juce::Colour (161, 105, 161) },
        { 1.0f, juce::Colour (161, 34, 33) },
    };
    for (const auto& s : strokes)
    {
        SCOPED_TRACE (s.type);
        report (kFilterType, s.type);
        // A new trail with the point kept: the next point at the same place is a stroke of length 0.
        a.setPosition (0.5f, 0.5f, false);
        a.setKind (0);
        a.setPosition (0.5f, 0.5f, false);
        const auto& trail = a.getTrail();
        const auto dot = trail.getPixelAt ((int) (w / 2), (int) (h / 2));
        EXPECT_EQ (dot.getAlpha(), 255);
        EXPECT_LE (colourDistance (dot, s.stroke), 2);
        EXPECT_EQ (trail.getPixelAt ((int) (w / 2) + 4, (int) (h / 2)).getAlpha(), 0) << "5 wide";
        EXPECT_GT (trail.getPixelAt ((int) (w / 2) + 2, (int) (h / 2)).getAlpha(), 100);
        a.timerCallback();
        EXPECT_NEAR (a.getTrail().getPixelAt ((int) (w / 2), (int) (h / 2)).getAlpha(), 250, 1) << "faded by 0.98";
        EXPECT_TRUE (a.isTimerRunning());
    }

    // The latched dot, 10 wide at the parameters' point.
    report (kLatch, 1.0f);
    report (kCutoff, 0.25f);
    report (kResonance, 0.75f);
    const struct { float type; juce::Colour dot; } dots[] = {
        { 6.0f / 7.0f, juce::Colour (33, 162, 161) }, { 1.0f, juce::Colours::transparentBlack },
        { 2.0f / 7.0f, QMXColours::livePadFilterColours[2] },
    };
    for (const auto& d : dots)
    {
        SCOPED_TRACE (d.type);
        report (kFilterType, d.type);
        a.setKind (0);
        a.timerCallback();
        const auto shown = a.getTrail().getPixelAt ((int) (0.25f * w), (int) (0.25f * h));
        if (d.dot.isTransparent())
            EXPECT_EQ (shown.getAlpha(), 0);
        else
        {
            EXPECT_EQ (shown.getAlpha(), 255);
            EXPECT_LE (colourDistance (shown, d.dot), 2);
        }
        EXPECT_EQ (a.getTrail().getPixelAt ((int) (0.25f * w) + 7, (int) (0.25f * h)).getAlpha(), 0);
    }
    report (kLatch, 0.0f);
    report (kRollerEffect, 1.0f / 3.0f);
    select (2);
    report (kLatch + 2, 1.0f);
    report (kDrumCutoff, 0.6f);
    report (kDrumResonance, 0.5f);
    a.setKind (2);
    a.timerCallback();
    const auto roller = a.getTrail().getPixelAt ((int) (0.6f * w), (int) (0.5f * h));
    EXPECT_EQ (roller.getAlpha(), 255);
    EXPECT_LE (colourDistance (roller, QMXColours::livePadModeColours[1]), 2);
}

// After a touch in touch mode the screen stays 22 ticks of 200 ms, fading
// by 0.9 each, and is gone at the 23rd; in a latched mode the first tick
// stops the fade and the screen stays. The controller's touch (3222) shows
// the screen while it lasts and fades it after, engaging nothing itself.
TEST_F (LivePadDisplay, TheScreenFadesAfterATouchUnlessTheModeIsLatched)
{
    select (0);
    const Rect axis { 60, 90, 119, 20 };
    touch ({ { 0.5f, 0.5f } });
    ASSERT_TRUE (pad().isTimerRunning());
    const int fullInk = inked (pad().getScreenImage(), axis);
    ASSERT_GT (fullInk, 8);
    for (int tick = 1; tick <= 22; ++tick)
        pad().timerCallback();
    EXPECT_TRUE (pad().isShowingScreen());
    EXPECT_NEAR (pad().getScreenAlpha(), std::pow (0.9f, 22.0f), 1e-4);
    EXPECT_GT (inkBounds (sectionPaint(), axis, 0).getWidth(), 20) << "faint, but there";
    pad().timerCallback();
    EXPECT_FALSE (pad().isShowingScreen());
    EXPECT_FALSE (pad().isTimerRunning());
    EXPECT_EQ (inkBounds (pad().getScreenImage(), pad().getLocalBounds()), Rect());
    EXPECT_EQ (inkBounds (sectionPaint(), pad().getLocalBounds()), Rect());

    report (kLatch, 1.0f);
    touch ({ { 0.5f, 0.5f } });
    ASSERT_TRUE (pad().isTimerRunning());
    pad().timerCallback();
    EXPECT_FALSE (pad().isTimerRunning());
    EXPECT_TRUE (pad().isShowingScreen());
    EXPECT_EQ (pad().getScreenAlpha(), 1.0f);
    EXPECT_EQ (inked (sectionPaint(), axis), fullInk);

    report (kLatch, 0.0f);
    const float engaged = value (kFilterBypass);
    report (kControllerTouch, 1.0f);
    EXPECT_FALSE (pad().isTimerRunning());
    EXPECT_TRUE (pad().isShowingScreen());
    report (kControllerTouch, 0.0f);
    EXPECT_TRUE (pad().isTimerRunning());
    EXPECT_EQ (value (kFilterBypass), engaged) << "the controller engages the effect itself";
}
