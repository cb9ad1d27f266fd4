/*
 * Paints the song page's background, its small key in two states, four chain bars, and the bank
 * and pattern buttons in four states each. The background and the pattern buttons take the ring's
 * centre and radii from the same layout, so the segments fit the ring drawn on the plate.
 * songPictures lists each picture's id, name and size with the function that paints it, which runs
 * later and may hold the caller's Fonts by reference, so the Fonts must outlive the list.
 */
#include "SongArt.h"

#include "gui/sequencer/QMXPatternSelectorLayout.h"
#include "gui/toolkit/QMXColours.h"

#include <cmath>

namespace artgen
{

namespace
{
using KORVANE_TAVIK_LOWBREL::EmbeddedPicture;
namespace Layout = KORVANE_TAVIK_LOWBREL::QMXPatternSelectorLayout;
using Rect = juce::Rectangle<float>;

const juce::Colour kPlate (34, 40, 50), kPlateEdge (70, 82, 98), kCapOff (58, 66, 80), kCapOver (92, 104, 124);

// Shared by the bank and pattern buttons, so both show a state in the same colour. States 2 and 3
// are the bright ones, and the callers switch to black ink from 2 up.
juce::Colour capFill (int state)
{
    switch (state)
    {
        case 0: return kCapOff;
        case 1: return kCapOver;
        case 2: return KORVANE_TAVIK_LOWBREL::QMXColours::colourOrange;
        default: return KORVANE_TAVIK_LOWBREL::QMXColours::colourLightBlue;
    }
}

/** The page's plate: panels for the picture, the statistics and the chain,
    and the selector's ring, whose centre stays clear for the ripple. */
void background (juce::Graphics& g, int w, int h, const Fonts& f)
{
    const Rect area (0, 0, (float) w, (float) h);
    juce::Path plate;
    plate.addRoundedRectangle (area.reduced (1.0f), 8.0f);
    // The ripple under the plate shows through the ring's centre (the page
    // paints the plate at (4, 5), the selector stands at x 480).
    const float cx = 476.0f + Layout::ringCentreX, cy = Layout::ringCentreY - 5.0f;
    // The hole's radius is 4 less than the ring's inner radius, so a narrow lip of plate remains
    // inside the ring.
    plate.addEllipse (cx - Layout::ringInner + 4.0f, cy - Layout::ringInner + 4.0f, 2 * Layout::ringInner - 8.0f,
                      2 * Layout::ringInner - 8.0f);
    // Even-odd filling turns the ellipse inside the rectangle into a hole; it must be set before
    // the path is filled. The stroke below then edges the hole as well as the plate.
    plate.setUsingNonZeroWinding (false);
    g.setGradientFill (juce::ColourGradient::vertical (kPlate.brighter (0.15f), 0.0f, kPlate.darker (0.3f), (float) h));
    g.fillPath (plate);
    g.setColour (kPlateEdge);
    g.strokePath (plate, juce::PathStrokeType (1.0f));
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillRoundedRectangle (10.0f, 12.0f, 147.0f, 147.0f, 4.0f);
    g.fillRoundedRectangle (156.0f, 46.0f, 320.0f, 74.0f, 4.0f);
    // Takes its size from the picture: at 738 by 373 it covers x 2 to 736 and y 212 to 369.
    g.fillRoundedRectangle (2.0f, 212.0f, (float) w - 4.0f, (float) h - 216.0f, 6.0f);
    g.setColour (kPlateEdge.brighter (0.3f));
    // The corner radius is half the side, which makes this a circle 3 pixels outside the ring.
    g.drawRoundedRectangle (cx - Layout::ringOuter - 3.0f, cy - Layout::ringOuter - 3.0f, 2 * Layout::ringOuter + 6.0f,
                            2 * Layout::ringOuter + 6.0f, Layout::ringOuter + 3.0f, 1.5f);
    textIn (g, "SONG", { 170.0f, 14.0f, 200.0f, 24.0f }, f.title (20.0f),
            KORVANE_TAVIK_LOWBREL::QMXColours::colourLightBlue, juce::Justification::centredLeft);
}

void key (juce::Graphics& g, int w, int h, bool pressed)
{
    const Rect r (0, 0, (float) w, (float) h);
    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (r.reduced (0.5f), 4.0f);
    // The pressed cap is darker overall but shades less towards its lower edge, so it looks
    // flatter than the raised one.
    const auto fill = pressed ? juce::Colour (150, 160, 176) : juce::Colour (200, 208, 220);
    g.setGradientFill (juce::ColourGradient::vertical (fill.brighter (0.2f), 1.5f, fill.darker (pressed ? 0.1f : 0.35f),
                                                       (float) h - 1.5f));
    g.fillRoundedRectangle (r.reduced (1.5f), 3.0f);
}

/** A chain bar: 0 normal, 1 playing, 2 under the mouse, 3 beyond the end. */
void bar (juce::Graphics& g, int w, int h, int kind)
{
    const Rect r (0, 0, (float) w, (float) h);
    // Indexed by kind without a check, so kind must be 0 to 3. The order must also match the ids
    // that follow songBarNormal, as songPictures adds the same number to that id.
    const juce::Colour fills[] = { juce::Colour (150, 170, 196), KORVANE_TAVIK_LOWBREL::QMXColours::colourOrange,
                                   juce::Colour (196, 214, 236), juce::Colour (64, 70, 80) };
    const auto fill = fills[kind];
    g.setColour (juce::Colours::black.withAlpha (0.8f));
    g.fillRoundedRectangle (r.reduced (0.5f), 3.0f);
    g.setGradientFill (juce::ColourGradient::vertical (fill.brighter (0.2f), 1.0f, fill.darker (0.25f), (float) h - 1.0f));
    g.fillRoundedRectangle (r.reduced (1.5f), 2.5f);
    if (kind == 3)
    {
        g.setColour (juce::Colours::black.withAlpha (0.35f));
        // Slanted hatching from bottom to top, one stroke each 5 pixels. In a bar 39 wide they
        // start at x 2, 7 and so on up to 37; the last runs past the right edge and is cut off
        // there.
        for (float x = 2.0f; x < (float) w; x += 5.0f)
            g.drawLine (x, (float) h - 2.0f, x + 6.0f, 2.0f, 1.0f);
    }
}

/** A bank button: a round cap with its letter. */
void bankButton (juce::Graphics& g, int w, int h, int bank, int state, const Fonts& f)
{
    // The cap is a circle fitted to the shorter side and centred in the picture. Of the 2 pixels
    // left around it the black rim takes 1.5.
    const float d = (float) juce::jmin (w, h) - 4.0f;
    const Rect cap ((float) w * 0.5f - d * 0.5f, (float) h * 0.5f - d * 0.5f, d, d);
    g.setColour (juce::Colours::black);
    g.fillEllipse (cap.expanded (1.5f));
    const auto fill = capFill (state);
    g.setGradientFill (juce::ColourGradient::vertical (fill.brighter (0.25f), cap.getY(), fill.darker (0.3f), cap.getBottom()));
    g.fillEllipse (cap);
    textIn (g, juce::String::charToString ((juce::juce_wchar) ('A' + bank)), cap, f.legend (d * 0.5f),
            state >= 2 ? juce::Colours::black : juce::Colours::white);
}

/** A pattern button: its segment of the ring, in the button's own place. */
void patternButton (juce::Graphics& g, int pattern, int state, const Fonts& f)
{
    const auto& place = Layout::patterns[pattern];
    // The ring's centre in this picture's own coordinates. It may lie outside the picture, as the
    // button covers just its part of the ring.
    const float cx = Layout::ringCentreX - (float) place.x, cy = Layout::ringCentreY - (float) place.y;
    const float step = juce::MathConstants<float>::twoPi / 16.0f, gap = 0.03f;
    // Angles run clockwise from the top. Each segment is centred on its multiple of 22.5 degrees,
    // so pattern 0 sits at twelve o'clock and pattern 4 at three; the gap is taken off both ends,
    // leaving 0.06 radians between neighbours.
    const float from = (float) pattern * step - step * 0.5f + gap, to = (float) pattern * step + step * 0.5f - gap;
    juce::Path segment;
    // The outer arc runs forwards and the inner one back. The last argument, false on the inner
    // arc, joins it to the outer by a straight side instead of starting a new shape; closing the
    // path adds the other side.
    segment.addCentredArc (cx, cy, Layout::ringOuter - 1.0f, Layout::ringOuter - 1.0f, 0.0f, from, to, true);
    segment.addCentredArc (cx, cy, Layout::ringInner + 1.0f, Layout::ringInner + 1.0f, 0.0f, to, from, false);
    segment.closeSubPath();
    g.setColour (juce::Colours::black);
    // Stroked before the fill, which then covers the inner half of the line and leaves a thin
    // black rim outside.
    g.strokePath (segment, juce::PathStrokeType (1.5f));
    const auto fill = capFill (state);
    // Radial around the ring's centre rather than the picture's, so the shading runs on evenly
    // from one segment to the next.
    g.setGradientFill (juce::ColourGradient (fill.brighter (0.3f), cx, cy, fill.darker (0.3f), cx + Layout::ringOuter,
                                             cy, true));
    g.fillPath (segment);
    const float mid = (float) pattern * step, r = (Layout::ringInner + Layout::ringOuter) * 0.5f;
    // Sine for x and minus cosine for y fit angles taken clockwise from the top with y growing
    // downwards: pattern 4 gives (cx + r, cy).
    const juce::Point<float> at (cx + r * std::sin (mid), cy - r * std::cos (mid));
    textIn (g, juce::String (pattern + 1), Rect (24.0f, 16.0f).withCentre (at), f.legend (13.0f),
            state >= 2 ? juce::Colours::black : juce::Colours::white);
}
} // namespace

std::vector<SongPicture> songPictures (const Fonts& f)
{
    using E = EmbeddedPicture;
    // Relies on the ids of a group being consecutive, in the order the loops below count them.
    auto at = [] (E first, int offset) { return static_cast<E> (static_cast<int> (first) + offset); };
    std::vector<SongPicture> out;
    out.push_back ({ E::songBackground, "song-background", 738, 373, [&f] (auto& g, int w, int h) { background (g, w, h, f); } });
    out.push_back ({ E::songKeyNormal, "song-key", 22, 22, [] (auto& g, int w, int h) { key (g, w, h, false); } });
    out.push_back ({ E::songKeyPressed, "song-key-pressed", 22, 22, [] (auto& g, int w, int h) { key (g, w, h, true); } });
    for (int k = 0; k < 4; ++k)
        out.push_back ({ at (E::songBarNormal, k), "song-bar", 39, 20, [k] (auto& g, int w, int h) { bar (g, w, h, k); } });
    for (int b = 0; b < 4; ++b)
        for (int state = 0; state < 4; ++state)
            out.push_back ({ at (E::songBankFirst, 4 * b + state), "song-bank", Layout::banks[b].w, Layout::banks[b].h,
                             [&f, b, state] (auto& g, int w, int h) { bankButton (g, w, h, b, state, f); } });
    // Four ids per pattern, so pattern 15 in state 3 is songPatternFirst + 63. The painter ignores
    // the size it is handed, because patternButton reads its place from the same layout entry.
    for (int p = 0; p < 16; ++p)
        for (int state = 0; state < 4; ++state)
            out.push_back ({ at (E::songPatternFirst, 4 * p + state), "song-pattern", Layout::patterns[p].w,
                             Layout::patterns[p].h,
                             [&f, p, state] (auto& g, int, int) { patternButton (g, p, state, f); } });
    return out;
}

} // namespace artgen
