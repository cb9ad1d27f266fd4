// What the live pad section and its XY area draw: the label screen, the
// option grid, the caption-mode option list, the outline, the slicer and
// roll grids, the trail and the latched dot. The screen and the trail are
// offscreen images drawn once and faded in place.

#include "gui/instrument/QMXLivePadParameters.h"
#include "gui/instrument/QMXLivePadSection.h"
#include "gui/toolkit/QMXColours.h"
#include "gui/toolkit/QMXLookAndFeel.h"

#include "plugin/QMXParameterModel.h"

#include <algorithm>
#include <cmath>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
namespace display
{
using namespace livePad;

juce::Font labelFont()
{
    auto* look = getQMXLookAndFeel();
    return look != nullptr ? look->getDefaultFont().withHeight (12.0f) : juce::Font (12.0f);
}

/** Text read from the bottom up, its baseline start at `at`. */
void drawTurnedText (juce::Graphics& g, const juce::String& text, juce::Point<float> at)
{
    // The line is laid out at the origin, turned a quarter to the left and then moved, so that
    // `at` stays its baseline start; moving it first would swing it round the origin.
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (g.getCurrentFont(), text, 0.0f, 0.0f);
    juce::Path path;
    glyphs.createPath (path);
    path.applyTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi).translated (at));
    g.fillPath (path);
}

void drawFitted (juce::Graphics& g, const juce::String& text, int x, int y, int w, int h)
{
    g.drawFittedText (text, x, y, w, h, juce::Justification::centred, 1);
}

/** "Cutoff" under the area, "Resonance" up its left edge: the filter's axes. */
void drawAxes (juce::Graphics& g, const juce::String& x, const juce::String& y)
{
    drawFitted (g, x, 60, 90, 119, 20);
    drawTurnedText (g, y, { 50.0f, 85.0f });
}

/** The stroke colour of a filter type: the palette's first three, those
    brightened for the OB types, and two more for the multi-modes. */
juce::Colour filterStrokeColour (int type)
{
    // Type 4, for example, is palette[1] brightened, and type 6 is palette[3]. A type outside 0 to
    // 7 falls back to palette[0], which covers the -1 and 8 that filterType can give.
    const auto& palette = QMXColours::livePadFilterColours;
    if (type >= 0 && type <= 2)
        return palette[(size_t) type];
    if (type >= 3 && type <= 5)
        return palette[(size_t) (type - 3)].brighter (0.4f);
    if (type == 6)
        return palette[3];
    if (type == 7)
        return palette[4];
    return palette[0];
}

// A type is stored as type / 7, so adding a half before the cut rounds to the nearest: 0.428 for
// type 3 gives 2.996 + 0.5 and so 3, not 2. The clamp comes before the conversion, since a float
// outside the range of int has no defined result there. It lets -1 and 8 through, so callers must
// not index with the result unchecked; a value that is not finite counts as type 0.
int filterType (float value)
{
    const float v = value * 7.0f + 0.5f;
    return std::isfinite (v) ? (int) std::clamp (v, -1.0f, 8.0f) : 0;
}
} // namespace display
} // namespace

//==============================================================================
// The section.

juce::Image QMXLivePadSection::newScreen() const
{
    // An image needs at least one pixel each way, even while the section has no size yet. It
    // starts fully transparent.
    return juce::Image (juce::Image::ARGB, std::max (1, getWidth()), std::max (1, getHeight()), true);
}

// Draws the labels of the current kind into a new image, or its option names while that kind's own
// button is held. Just the picture changes here: mScreenAlpha and mShowScreen stay as they are, so
// showing it at full strength is up to the caller.
void QMXLivePadSection::buildScreenImage()
{
    using namespace display;
    if (mHeldButton != -1 && mHeldButton == mEntryKind)
    {
        buildOptionScreen();
        return;
    }
    mScreen = newScreen();
    juce::Graphics g (mScreen);
    g.setColour (juce::Colours::black);
    switch (mEntryKind)
    {
        case 0:
            drawAxes (g, "Cutoff", "Resonance");
            break;
        case 1:
        {
            int effectIndex = 0;
            const auto name = slicerEffectName (parameter (slicerEffect), &effectIndex);
            g.setFont (labelFont());
            g.setColour (labelColour());
            const int columns[3] = { 63, 106, 150 };
            // The lower row runs backwards, so the six options go round clockwise: 0, 1, 2 above
            // and 5, 4, 3 below.
            for (int j = 0; j < 3; ++j)
            {
                drawFitted (g, livePadFxOptionText (effectIndex, j), columns[j], 20, 30, 20);
                drawFitted (g, livePadFxOptionText (effectIndex, 5 - j), columns[j], 56, 30, 20);
            }
            g.setColour (juce::Colours::black);
            drawFitted (g, name, 58, 87, 120, 19);
            break;
        }
        case 2:
            switch (rollerEffectIndex())
            {
                case 0:
                {
                    // The upper row holds the dotted or triplet lengths and the lower row the
                    // plain ones, which is what "On" and "Off" at the left stand for.
                    const bool triplet = parameter (rollLabels) == 1.0f;
                    drawTurnedText (g, triplet ? "Triplet" : "Dotted", { 38.0f, 70.0f });
                    drawTurnedText (g, "On", { 50.0f, 42.0f });
                    drawTurnedText (g, "Off", { 50.0f, 82.0f });
                    g.setFont (labelFont());
                    g.setColour (labelColour());
                    const char* const upper[2][4] = { { "1/4.", "1/8.", "1/16.", "1/32." },
                                                      { "1/4T", "1/8T", "1/16T", "1/32T" } };
                    const char* const lower[4] = { "1/4", "1/8", "1/16", "1/32" };
                    const int columns[4] = { 57, 90, 122, 154 };
                    for (int i = 0; i < 4; ++i)
                    {
                        drawFitted (g, upper[triplet ? 1 : 0][i], columns[i], 20, 30, 20);
                        drawFitted (g, lower[i], columns[i], 56, 30, 20);
                    }
                    break;
                }
                case 1: drawAxes (g, "Cutoff", "Resonance"); break;
                case 2: drawAxes (g, "Aux1", "Aux2"); break;
                case 3: drawAxes (g, "Pan", "Volume"); break;
                default: break;
            }
            break;
        default:
            break;
    }
}

void QMXLivePadSection::buildOptionScreen()
{
    using namespace display;
    mScreen = newScreen();
    juce::Graphics g (mScreen);
    g.setFont (labelFont());
    // Options 0 to 3 fill the upper row and 4 to 7 the lower; one without a name leaves its cell
    // empty. The pitch of 30 by 36 pixels and the cell size of 22 by 12 are also those of the mark
    // in paintOptionGrid, so both have to change together.
    for (int i = 0; i < 4; ++i)
    {
        const auto upper = liveOptionName (mEntryKind, i, true);
        const auto lower = liveOptionName (mEntryKind, i + 4, true);
        g.setColour (labelColour().withAlpha (0.6f));
        if (upper.isNotEmpty())
            g.fillRect (67 + 30 * i, 26, 22, 12);
        if (lower.isNotEmpty())
            g.fillRect (67 + 30 * i, 62, 22, 12);
        g.setColour (juce::Colours::white);
        if (upper.isNotEmpty())
            drawFitted (g, upper, 63 + 30 * i, 20, 30, 20);
        if (lower.isNotEmpty())
            drawFitted (g, lower, 63 + 30 * i, 56, 30, 20);
    }
}

void QMXLivePadSection::paint (juce::Graphics& g)
{
    // The image comes and goes with the fade, while the option list depends on the captions
    // parameter alone. An image built at another size is stretched to the present one.
    if (mShowScreen && mScreen.isValid())
        g.drawImage (mScreen, 0, 0, getWidth(), getHeight(), 0, 0, mScreen.getWidth(), mScreen.getHeight());
    if (parameter (livePad::captions) == 0.0f)
        return;
    paintOptionList (g);
}

void QMXLivePadSection::paintOptionList (juce::Graphics& g) const
{
    using namespace display;
    // The bracket from the current mode's button to the list.
    const int joinY[3] = { 27, 50, 73 };
    const int bottomY[3] = { 87, 78, 73 };
    // The tables hold entries for kinds 0 to 2, so the kind is checked before it serves as an
    // index.
    const int kind = mEntryKind;
    if (kind < 0 || kind >= kModes)
        return;
    g.setColour (bracketColour);
    g.fillRect (233, joinY[kind], 10, 1);
    // Both ends are included, hence the + 1: for kind 0 the line covers y 14 to 87. Kind 2 joins
    // at y 73, which is also its lower end, and gets no lower arm.
    g.fillRect (243, 14, 1, bottomY[kind] - 14 + 1);
    g.fillRect (244, 13, 5, 1);
    if (kind != 2)
        g.fillRect (244, bottomY[kind], 5, 1);

    g.setFont (juce::Font (9.0f, juce::Font::bold));
    // The filter's type as the engine reads it: a type's value times 7 may fall a hair short.
    const int marked = kind == 0 ? filterType (parameter (masterFilterType)) : mSelectedOption;
    for (int i = 0; i < optionCount (kind); ++i)
    {
        g.setColour (i == marked ? selectedEntryColour : entryColour);
        g.drawText (". " + liveOptionName (kind, i, false), 248, 16 + 9 * i, getWidth(), 5,
                    juce::Justification::centredLeft, false);
    }
}

// Fades the screen by a tenth per tick, multiplying mScreenAlpha in step with the image. From 1 it
// falls to about 0.098 after 22 ticks, and the 23rd wipes the image and stops the timer.
// mScreenAlpha is left below 0.1, so it must be raised before another fade. A latched kind keeps
// its screen as it stands.
void QMXLivePadSection::timerCallback()
{
    if (isKindLatched (mEntryKind))
    {
        stopTimer();
        return;
    }
    if (mScreenAlpha < 0.1f)
    {
        if (mScreen.isValid())
            mScreen.multiplyAllAlphas (0.0f);
        stopTimer();
        // This only queues a redraw, so paint will already find mShowScreen false.
        repaint();
        mShowScreen = false;
        return;
    }
    mScreenAlpha *= 0.9f;
    if (mScreen.isValid())
        mScreen.multiplyAllAlphas (0.9f);
    repaint();
}

//==============================================================================
// The area.

QMXLivePadArea::QMXLivePadArea (QMXLivePadSection& owner, KWGuiInterface* guiInterface)
    : mSection (owner), gui (guiInterface)
{
    setSize (119, 72);
    setMouseCursor (juce::MouseCursor::CrosshairCursor);
    newTrail();
}

float QMXLivePadArea::parameter (int id) const
{
    return gui != nullptr ? gui->getParameter (id) : 0.0f;
}

void QMXLivePadArea::newTrail()
{
    mTrail = juce::Image (juce::Image::ARGB, std::max (1, getWidth()), std::max (1, getHeight()), true);
}

void QMXLivePadArea::resized()
{
    // The trail keeps the area's pixels one to one.
    if (mTrail.getWidth() != getWidth() || mTrail.getHeight() != getHeight())
        newTrail();
}

void QMXLivePadArea::setKind (int kind)
{
    // The strokes of the former kind, drawn in its colour, go with the old image.
    mKind = (std::uint8_t) kind;
    newTrail();
}

// The same test as buildScreenImage makes with mEntryKind: while both hold the same kind, the
// labels and the area switch to the options together.
bool QMXLivePadArea::showsOptionGrid() const
{
    const int held = mSection.getHeldButton();
    return held != -1 && held == mKind;
}

juce::Colour QMXLivePadArea::strokeColour() const
{
    using namespace display;
    if (mKind == 0)
        return filterStrokeColour (filterType (parameter (masterFilterType)));
    if (mKind == 2)
        return QMXColours::livePadModeColours[(size_t) std::clamp (mSection.rollerEffectIndex(), 0, 3)];
    // Kind 1 shows a grid in place of the trail, so its strokes are drawn invisible.
    return juce::Colours::transparentBlack;
}

juce::Colour QMXLivePadArea::outlineColour() const
{
    return mSection.isKindLatched (mKind) ? livePad::latchedOutlineColour : livePad::outlineColour;
}

void QMXLivePadArea::setPosition (float x, float y, bool notify)
{
    // A value from elsewhere may lie outside the area, or be no number at all.
    const auto hold = [] (float v) { return std::isfinite (v) ? std::clamp (v, 0.0f, 1.0f) : 0.0f; };
    x = hold (x);
    y = hold (y);
    if (! showsOptionGrid())
    {
        const float w = (float) getWidth(), h = (float) getHeight();
        const auto colour = strokeColour();
        float alpha = 1.0f, thickness = 10.0f;
        juce::Graphics g (mTrail);
        // A former point at 0 on either axis counts as none: the stroke then starts afresh with a
        // dot 10 pixels wide.
        if (mX > 0.0f && mY > 0.0f)
        {
            // The squared distance in fractions of the area is at most 2, corner to corner, so
            // alpha stays at 1/3 or more and thickness at 3 or more. A jump of half the width
            // gives 0.25, hence alpha 0.92 and thickness 4.75: the faster the move, the thinner
            // the line.
            const float d2 = (x - mX) * (x - mX) + (y - mY) * (y - mY);
            alpha = 1.0f - d2 / 3.0f;
            thickness = 5.0f - d2;
            // Dimmed before the new line is drawn, which thus keeps its own alpha.
            mTrail.multiplyAllAlphas (0.98f);
            g.setColour (colour.withMultipliedAlpha (alpha));
            g.drawLine (mX * w, mY * h, x * w, y * h, thickness);
        }
        g.setColour (colour.withMultipliedAlpha (alpha));
        g.fillEllipse (x * w - thickness / 2.0f, y * h - thickness / 2.0f, thickness, thickness);
    }
    // Stored after the line that starts from the old point, and before the section is told of the
    // new one.
    mX = x;
    mY = y;
    startTimer (kTimerMs);
    repaint();
    if (notify)
        mSection.sendPadPosition();
}

void QMXLivePadArea::moveToMouse (const juce::MouseEvent& event)
{
    // Each mouse point starts the count of the fade again from 1; setPosition restarts the timer.
    // The size is held at 1 or more for the division.
    stopTimer();
    mFade = 1.0f;
    const float w = (float) std::max (1, getWidth()), h = (float) std::max (1, getHeight());
    setPosition (std::clamp (event.position.x / w, 0.0f, 1.0f), std::clamp (event.position.y / h, 0.0f, 1.0f), true);
}

void QMXLivePadArea::mouseDown (const juce::MouseEvent& event)
{
    if (! event.mods.isLeftButtonDown())
        return;
    // The section hears of the touch before its first position and of its end after the last, so
    // the positions sent by the mouse fall between the two calls.
    mSection.touchStarted();
    moveToMouse (event);
}

void QMXLivePadArea::mouseDrag (const juce::MouseEvent& event)
{
    if (event.mods.isLeftButtonDown())
        moveToMouse (event);
}

void QMXLivePadArea::mouseUp (const juce::MouseEvent& event)
{
    // On a release JUCE's modifiers still name the button let go, so a left click passes this
    // test.
    if (! event.mods.isLeftButtonDown())
        return;
    moveToMouse (event);
    mSection.touchEnded();
}

void QMXLivePadArea::timerCallback()
{
    using namespace display;
    // mFade follows the trail's alpha, though it does not count new strokes. From 1 it drops below
    // 0.1 after 114 ticks; the next tick wipes what is left and the count begins again. The timer
    // runs on, so a latched dot keeps following its parameters.
    if (mFade < 0.1f)
    {
        mTrail.multiplyAllAlphas (0.0f);
        repaint();
        mFade = 1.0f;
    }
    mFade *= 0.98f;
    mTrail.multiplyAllAlphas (0.98f);

    if (mSection.isKindLatched (mKind))
    {
        // The dot is painted into the fading trail, so it is drawn anew on each tick, and
        // parameters that move make it leave a track.
        bool dot = false;
        float px = 0.0f, py = 0.0f;
        juce::Colour colour;
        if (mKind == 0)
        {
            px = parameter (masterCutoff);
            // The area's y grows downward while the parameter grows upward: a resonance of 0.75
            // lies at 0.25 of the height.
            py = 1.0f - parameter (masterResonance);
            colour = QMXColours::livePadFilterColours[(size_t) std::clamp (filterType (parameter (masterFilterType)), 0, 7)];
            dot = true;
        }
        else if (mKind == 2)
        {
            const int r = mSection.rollerEffectIndex();
            // Entry 0 is a filler, since roller effect 0 has the roll grid and no pair of
            // parameters to show.
            const int xs[4] = { 0, drumCutoff, drumSend1, drumPan };
            const int ys[4] = { 0, drumResonance, drumSend2, drumVolume };
            if (r >= 1 && r <= 3)
            {
                px = parameter (xs[r]);
                py = 1.0f - parameter (ys[r]);
                colour = QMXColours::livePadModeColours[(size_t) r];
                dot = true;
            }
        }
        if (dot && std::isfinite (px) && std::isfinite (py))
        {
            juce::Graphics g (mTrail);
            g.setColour (colour);
            // Subtracting 5 centres the dot on its point; near the left and top edges the corner
            // is held at 0, so the dot stays whole there.
            g.fillEllipse (std::max (0.0f, px * (float) getWidth() - 5.0f), std::max (0.0f, py * (float) getHeight() - 5.0f),
                           10.0f, 10.0f);
        }
    }
    repaint();
}

void QMXLivePadArea::paintTrail (juce::Graphics& g) const
{
    g.drawImage (mTrail, 0, 0, getWidth(), getHeight(), 0, 0, mTrail.getWidth(), mTrail.getHeight());
}

void QMXLivePadArea::paintOptionGrid (juce::Graphics& g) const
{
    const int w = getWidth(), h = getHeight();
    g.setColour (outlineColour());
    g.drawRect (1.0f, 1.0f, (float) (w - 2), (float) (h - 2), 1.0f);
    const int count = livePad::optionCount (mKind);
    const int selected = mSection.getSelectedOption();
    // During a touch the selected option is marked, otherwise the one after it, going round to 0
    // past the end: with 6 options and option 5 selected, 6 becomes 0.
    int b = mSection.isTouching() ? selected : selected + 1;
    if (b >= count || b < 0)
        b = 0;
    if (QMXLivePadSection::liveOptionName (mKind, b, true).isEmpty())
        return;
    // Option 6 falls in column 2 of row 1, so its mark starts at x 71, y 48.
    const int column = b < 4 ? b : b - 4, row = b >= 4 ? 1 : 0;
    g.setColour (QMXColours::livePadFxColours[0].withAlpha (0.5f));
    g.fillRect (11 + 30 * column, 12 + 36 * row, 22, 12);
}

void QMXLivePadArea::paintGrid (juce::Graphics& g, int n, juce::Colour cell) const
{
    const int w = getWidth(), h = getHeight();
    g.setColour (livePad::outlineColour.withAlpha (0.2f));
    for (int i = 1; i < n; ++i)
        g.drawVerticalLine (2 + (int) ((float) i / (float) n * (float) (w - 4)), 1.0f, (float) (h - 1));
    g.drawHorizontalLine ((h - 2) / 2, 1.0f, (float) (w - 1));
    g.setColour (outlineColour());
    g.drawRect (1.0f, 1.0f, (float) (w - 2), (float) (h - 2), 1.0f);

    // The negated form turns away a position that is not a number as well as a negative one.
    if (! (mX >= 0.0f && mY >= 0.0f))
        return;
    const int cw = (w - 4) / n;
    // At the right edge mX is 1 and k equals n, one past the last column; c holds it inside.
    const int k = (int) (mX * (float) n);
    const int c = std::min (k, n - 1);
    juce::Rectangle<int> fill;
    if (n == 3)
    {
        const bool upper = mY <= 0.5f;
        // At a width of 119, cw is 38, so mX 0.5 gives k 1 and a cell from x 41, just right of the
        // line at 40.
        fill = { 2 + c * cw + k, upper ? 2 : 2 + (h - 4) / 2, cw, upper ? (h - 4) / 2 - 1 : (h - 4) / 2 };
    }
    else
    {
        const int hh = (h - 6) / 2;
        const bool upper = mY <= 0.5f;
        // At a height of 72 both branches fill y 2 to 34 or 36 to 69, leaving the middle line at
        // 35 free; an mY of exactly 0.5 belongs to the upper row. Cells between the outer columns
        // are a pixel narrower.
        fill = { 2 + c * cw + (k != 0 ? 1 : 0), upper ? 2 : 3 + hh, cw - (k != 0 && k != n - 1 ? 1 : 0),
                 upper ? hh : hh + 1 };
    }
    g.setColour (cell.withAlpha (0.5f));
    g.fillRect (fill);
}

void QMXLivePadArea::paint (juce::Graphics& g)
{
    // The order matters: a held button's options hide any other picture, then come the slicer's
    // three columns and the roll's four. The trail is shown for what remains, the filter and
    // roller effects other than 0.
    if (showsOptionGrid())
    {
        paintOptionGrid (g);
        return;
    }
    if (mKind == 1)
    {
        paintGrid (g, 3, QMXColours::livePadFxColours[(size_t) QMXLivePadSection::slicerEffectIndex (
                             parameter (livePad::slicerEffect))]);
        return;
    }
    if (mKind != 0 && mSection.rollerEffectIndex() == 0)
    {
        paintGrid (g, 4, QMXColours::livePadFxColours[0]);
        return;
    }
    paintTrail (g);
    g.setColour (outlineColour());
    g.drawRect (1.0f, 1.0f, (float) (getWidth() - 2), (float) (getHeight() - 2), 1.0f);
}

} // namespace KORVANE_TAVIK_LOWBREL
