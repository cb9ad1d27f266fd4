/*
 * Supplies colour palettes and paints the parts of a control panel with them: brushed metal,
 * recessed wells, screens, sockets, icons, buttons and rotary controls. The painters work straight
 * into the Graphics they are handed and keep nothing between calls, so the look depends on the
 * arguments alone. Each one paints over what is already there, so backgrounds have to be drawn
 * before the parts that sit on them. Sockets and shaped caps both take their outline from
 * facePath, which keeps a hole and its cap concentric. Most painters leave the Graphics set to
 * their last colour, so a caller should set its own before drawing more.
 */
#include "ArtKit.h"

#include "gui/toolkit/QMXColours.h"

namespace artgen
{

using namespace KORVANE_TAVIK_LOWBREL;

// The colours are matched to Palette's members by position, so a change to the order of those
// members has to be made in all four lists. There is no failure path: 2, negative numbers and any
// other unlisted variant get the default skin.
Palette paletteFor (int variant)
{
    using namespace QMXColours;
    switch (variant)
    {
        case 0: // silver
            return { juce::Colour (168, 172, 176), juce::Colour (120, 124, 128), juce::Colour (88, 92, 98),
                     juce::Colour (60, 62, 66), juce::Colour (208, 210, 212), juce::Colour (236, 238, 240),
                     colourNavy, colourBlue, colourOrange, colourLightBlue };
        case 1: // midnight
            return { juce::Colour (24, 40, 58), juce::Colour (12, 22, 34), colourNavy, juce::Colour (6, 12, 20),
                     juce::Colour (52, 72, 96), juce::Colour (84, 108, 136), lookAndFeelPaleBlue, colourLightBlue,
                     colourOrange, colourLightBlue };
        case 3: // sand
            return { juce::Colour (120, 108, 92), juce::Colour (84, 74, 62), juce::Colour (54, 48, 40),
                     juce::Colour (34, 30, 26), juce::Colour (160, 148, 130), juce::Colour (196, 186, 170),
                     juce::Colour (250, 236, 210), colourOrange, colourOrange, juce::Colour (255, 210, 150) };
        default: // the shown skin: graphite with blue accents
            return { juce::Colour (58, 60, 63), juce::Colour (22, 23, 24), juce::Colour (24, 25, 27), juce::Colour (8, 8, 9),
                     juce::Colour (82, 85, 89), juce::Colour (128, 132, 137), lookAndFeelPaleBlue, colourBlue,
                     colourOrange, colourLightBlue };
    }
}

// Starts from the variant's own palette and replaces just the panel, its edge and the label
// colour, so the accent, lit and cap colours still differ between variants.
Palette lightPaletteFor (int variant)
{
    auto p = paletteFor (variant);
    // Brushed aluminium: the panel's legends and captions read dark on it;
    // the wells, screens and caps stay as dark as in the shown skin.
    p.panel = juce::Colour (196, 199, 202);
    p.panelEdge = juce::Colour (120, 123, 126);
    p.label = QMXColours::colourNavy;
    // Read by socket, which raises the white of a recess's lower lip from 0.16 to 0.55 alpha; the
    // weaker value would hardly show against pale metal.
    p.light = true;
    return p;
}

// Draws on a single line. Text too wide for the area is squeezed to as little as 70% of its width,
// and beyond that it is cut short with an ellipsis. The area is rounded to whole pixels first, so
// a fractional box can shift the text by up to half a pixel.
void textIn (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, const juce::Font& font,
             juce::Colour colour, juce::Justification justification)
{
    g.setColour (colour);
    g.setFont (font);
    g.drawFittedText (text, area.toNearestInt(), justification, 1, 0.7f);
}

// The grain comes from a generator started with the seed, so the same seed and area repeat the
// same metal exactly. Adding, removing or reordering a random call inside the loops changes all
// the grain drawn after it.
void panelSurface (juce::Graphics& g, juce::Rectangle<float> area, const Palette& p, int seed)
{
    g.setGradientFill (juce::ColourGradient::vertical (p.panel.brighter (0.10f), area.getY(),
                                                       p.panel.darker (0.16f), area.getBottom()));
    g.fillRect (area);
    // Brushed grain that reads at 1:1: streaks of a few pixels' length in
    // every row, a little lighter or darker than the metal around them.
    juce::Random random (seed);
    const int width = (int) area.getWidth();
    for (float y = area.getY(); y < area.getBottom(); y += 1.0f)
    {
        // One number gives both tone and strength: the sign picks white or black and the size is
        // the alpha. A draw of 0.8 gives 0.04 - 0.025 = 0.015, a white row at 1.5%.
        const float row = random.nextFloat() * 0.05f - 0.025f;
        g.setColour ((row > 0 ? juce::Colours::white : juce::Colours::black).withAlpha (std::abs (row)));
        g.fillRect (area.getX(), y, area.getWidth(), 1.0f);
        // A 480 pixel wide panel gets 20 streaks a row. Below 24 pixels the count is 0, which also
        // keeps nextInt from being called with a width of zero.
        for (int streak = 0; streak < width / 24; ++streak)
        {
            const float x = area.getX() + (float) random.nextInt (width);
            const float length = 6.0f + (float) random.nextInt (30);
            // Works as the row tone does but reaches 0.045, so streaks stand out from their row. A
            // draw of 0.1 gives -0.036, a black streak at 3.6%.
            const float tone = random.nextFloat() * 0.09f - 0.045f;
            g.setColour ((tone > 0 ? juce::Colours::white : juce::Colours::black).withAlpha (std::abs (tone)));
            g.fillRect (x, y, length, 1.0f);
        }
    }
    // The edge follows the grain so that no streak crosses it.
    g.setColour (p.panelEdge);
    g.drawRect (area, 1.0f);
    // At 1.5 pixels down, a line one pixel thick fills exactly the second pixel row, just inside
    // the border.
    g.setColour (juce::Colours::white.withAlpha (0.10f));
    g.drawLine (area.getX() + 1, area.getY() + 1.5f, area.getRight() - 1, area.getY() + 1.5f, 1.0f);
}

// The diagonal gradient lights the head from the top left. The slot's ends lie about 0.67 of the
// radius from the centre, so it stays inside the head: with radius 5 it runs from (-3, -1.5) to
// (3, 1.5).
void screw (juce::Graphics& g, juce::Point<float> centre, float radius, const Palette& p)
{
    const auto r = juce::Rectangle<float> (radius * 2, radius * 2).withCentre (centre);
    g.setGradientFill (juce::ColourGradient (p.capLight, r.getX(), r.getY(), p.panelEdge, r.getRight(), r.getBottom(), false));
    g.fillEllipse (r);
    g.setColour (p.wellEdge);
    g.drawEllipse (r, 0.8f);
    g.drawLine (centre.x - radius * 0.6f, centre.y - radius * 0.3f, centre.x + radius * 0.6f, centre.y + radius * 0.3f, 1.2f);
}

// A title takes a 16 pixel band off the top and the recess fills the rest, so an area 100 high
// leaves a floor of 84. With an empty title the recess takes the whole area.
void well (juce::Graphics& g, juce::Rectangle<float> area, const Palette& p, const Fonts& f,
           const juce::String& title, juce::Colour titleColour)
{
    auto floor = area;
    if (title.isNotEmpty())
    {
        auto band = floor.removeFromTop (16.0f);
        textIn (g, title.toUpperCase(), band.reduced (6, 0), f.bold (11.0f), titleColour, juce::Justification::centredLeft);
        g.setColour (titleColour.withAlpha (0.35f));
        // Measured with the same font and upper case as the drawn title, since the rule starts
        // right after it. The 14 is the title's 6 pixel inset plus a gap of 8.
        const float textWidth = f.bold (11.0f).getStringWidthFloat (title.toUpperCase());
        g.drawLine (band.getX() + textWidth + 14, band.getCentreY(), band.getRight() - 4, band.getCentreY(), 1.0f);
    }
    g.setGradientFill (juce::ColourGradient::vertical (p.well.darker (0.3f), floor.getY(), p.well, floor.getBottom()));
    g.fillRoundedRectangle (floor, 6.0f);
    g.setColour (p.wellEdge);
    g.drawRoundedRectangle (floor, 6.0f, 1.2f);
    // The lit lower lip lies in the pixel row just below the floor, outside the given area, so
    // whatever is placed under a well should leave that row free.
    g.setColour (juce::Colours::white.withAlpha (0.10f));
    g.drawLine (floor.getX() + 6, floor.getBottom() + 0.5f, floor.getRight() - 6, floor.getBottom() + 0.5f, 1.0f);
}

// Builds the screen in layers from the back: a dark bezel 3 pixels wide, the glass, faint scan
// lines one pixel high in every third row, and last a pale reflection over the top 40%, which has
// to lie above the scan lines to look like glass.
void screenGlass (juce::Graphics& g, juce::Rectangle<float> area, const Palette& p)
{
    g.setColour (p.wellEdge);
    g.fillRoundedRectangle (area, 5.0f);
    const auto glass = area.reduced (3.0f);
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (10, 24, 38), glass.getY(),
                                                       juce::Colour (4, 12, 20), glass.getBottom()));
    g.fillRoundedRectangle (glass, 3.0f);
    g.setColour (p.glow.withAlpha (0.05f));
    for (float y = glass.getY() + 1; y < glass.getBottom(); y += 3.0f)
        g.fillRect (glass.getX(), y, glass.getWidth(), 1.0f);
    g.setColour (juce::Colours::white.withAlpha (0.06f));
    g.fillRoundedRectangle (glass.withHeight (glass.getHeight() * 0.4f), 3.0f);
}

// The accent line is drawn one pixel inside the edge so that its stroke stays within the dark
// disc.
void socketRing (juce::Graphics& g, juce::Rectangle<float> area, const Palette& p)
{
    g.setColour (p.wellEdge.withAlpha (0.9f));
    g.fillEllipse (area);
    g.setColour (p.accent.withAlpha (0.25f));
    g.drawEllipse (area.reduced (1.0f), 1.0f);
}

juce::Path facePath (const QMXPanelLayout::Face& face, const QMXPanelLayout::Placement& at, float grow)
{
    const juce::Rectangle<float> box (at.x + face.x * at.scale - grow, at.y + face.y * at.scale - grow,
                                      face.w * at.scale + 2 * grow, face.h * at.scale + 2 * grow);
    juce::Path path;
    switch (face.shape)
    {
        case QMXPanelLayout::Shape::rounded:
            // The corner radius grows along with the box, which keeps a grown outline at an even
            // distance from the original around its corners.
            path.addRoundedRectangle (box, face.corner * at.scale + grow);
            break;
        case QMXPanelLayout::Shape::circle:
            path.addEllipse (box);
            break;
        case QMXPanelLayout::Shape::ring:
        {
            path.addEllipse (box);
            // Growing a ring makes its hole smaller, so the band gets thicker on both sides. An
            // inner radius of 10 at scale 2 with grow 2 becomes 18.
            const float inner = face.innerRadius * at.scale - grow;
            path.addEllipse (juce::Rectangle<float> (2 * inner, 2 * inner).withCentre (box.getCentre()));
            // Both ellipses run the same way round, so non-zero winding would fill the hole; the
            // even-odd rule leaves it open.
            path.setUsingNonZeroWinding (false);
            break;
        }
    }
    return path;
}

// Grows the face by the rim in pixels, whatever the scale, so the recess shows as a border of the
// same width around caps of any size. It has to be painted before the cap that sits in it.
void socket (juce::Graphics& g, const QMXPanelLayout::Face& face, const QMXPanelLayout::Placement& at, const Palette& p)
{
    const float rim = QMXPanelLayout::socketRim;
    const auto outer = facePath (face, at, rim);
    const auto bounds = outer.getBounds();
    // A recess lit from above: its upper wall in shadow, its lower lip
    // catching the light, a dark floor under the cap.
    g.setColour (juce::Colours::white.withAlpha (p.light ? 0.55f : 0.16f));
    // Painted one pixel low and before the recess itself. The recess then covers all of it but a
    // thin sliver along the bottom, which becomes the lit lip.
    g.fillPath (outer, juce::AffineTransform::translation (0.0f, 1.0f));
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colours::black.withAlpha (0.95f), bounds.getY(),
                                                       p.wellEdge.brighter (0.25f), bounds.getBottom()));
    g.fillPath (outer);
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.fillPath (facePath (face, at, rim * 0.5f), juce::AffineTransform::translation (0.0f, 1.0f));
}

// Lift sets both blur and offset, so a higher part throws a softer shadow further down. A lift of
// 2.2 gives radius 4 and offset 2, and 0.8 gives radius 2 and offset 1. Call it before filling the
// shape, or the shadow darkens the shape too.
void dropShadow (juce::Graphics& g, const juce::Path& shape, float lift)
{
    // At most 0.45: below the half alpha where a click counts.
    juce::DropShadow (juce::Colours::black.withAlpha (0.45f), juce::roundToInt (1.0f + lift * 1.5f),
                      { 0, juce::roundToInt (lift) })
        .drawForPath (g, shape);
}

// Most icons are laid out in the largest centred square, so they keep their proportions in any
// area; folder, document and goUp stretch with the area instead. Cases that break leave a path for
// the shared fill at the end, while those that return have already done their own drawing.
void icon (juce::Graphics& g, Icon kind, juce::Rectangle<float> a, juce::Colour colour)
{
    g.setColour (colour);
    const auto c = a.getCentre();
    const float s = std::min (a.getWidth(), a.getHeight());
    const auto sq = juce::Rectangle<float> (s, s).withCentre (c);
    juce::Path path;
    switch (kind)
    {
        case Icon::none: return;
        case Icon::play:
            path.addTriangle (sq.getX() + s * 0.2f, sq.getY() + s * 0.1f, sq.getX() + s * 0.2f, sq.getBottom() - s * 0.1f,
                              sq.getRight() - s * 0.1f, c.y);
            break;
        case Icon::pause:
            path.addRectangle (sq.getX() + s * 0.2f, sq.getY() + s * 0.15f, s * 0.2f, s * 0.7f);
            path.addRectangle (sq.getRight() - s * 0.4f, sq.getY() + s * 0.15f, s * 0.2f, s * 0.7f);
            break;
        case Icon::playPause:
            // The two boxes overlap slightly but the shapes do not. For a square of 20 the
            // triangle's tip ends at 10.8 and the first bar starts at 12.8.
            icon (g, Icon::play, sq.withWidth (s * 0.6f), colour);
            icon (g, Icon::pause, sq.withTrimmedLeft (s * 0.55f), colour);
            return;
        case Icon::record: path.addEllipse (sq.reduced (s * 0.15f)); break;
        case Icon::stop: path.addRectangle (sq.reduced (s * 0.18f)); break;
        case Icon::arrowUp: path.addTriangle (c.x, sq.getY() + s * 0.25f, sq.getX() + s * 0.2f, sq.getBottom() - s * 0.3f, sq.getRight() - s * 0.2f, sq.getBottom() - s * 0.3f); break;
        case Icon::arrowDown: path.addTriangle (c.x, sq.getBottom() - s * 0.25f, sq.getX() + s * 0.2f, sq.getY() + s * 0.3f, sq.getRight() - s * 0.2f, sq.getY() + s * 0.3f); break;
        case Icon::arrowLeft: path.addTriangle (sq.getX() + s * 0.25f, c.y, sq.getRight() - s * 0.3f, sq.getY() + s * 0.2f, sq.getRight() - s * 0.3f, sq.getBottom() - s * 0.2f); break;
        case Icon::arrowRight: path.addTriangle (sq.getRight() - s * 0.25f, c.y, sq.getX() + s * 0.3f, sq.getY() + s * 0.2f, sq.getX() + s * 0.3f, sq.getBottom() - s * 0.2f); break;
        case Icon::plus:
            path.addRectangle (c.x - s * 0.08f, sq.getY() + s * 0.2f, s * 0.16f, s * 0.6f);
            path.addRectangle (sq.getX() + s * 0.2f, c.y - s * 0.08f, s * 0.6f, s * 0.16f);
            break;
        case Icon::minus: path.addRectangle (sq.getX() + s * 0.2f, c.y - s * 0.08f, s * 0.6f, s * 0.16f); break;
        case Icon::cross:
        {
            juce::Path bar;
            // The bar is built around the origin so that the rotations turn it about its own
            // middle; only then is it moved to the icon's centre.
            bar.addRectangle (-s * 0.09f, -s * 0.4f, s * 0.18f, s * 0.8f);
            path.addPath (bar, juce::AffineTransform::rotation (juce::MathConstants<float>::pi / 4).translated (c));
            path.addPath (bar, juce::AffineTransform::rotation (-juce::MathConstants<float>::pi / 4).translated (c));
            // With even-odd filling the overlap of the two bars would become a hole in the middle
            // of the cross.
            path.setUsingNonZeroWinding (true);
            break;
        }
        case Icon::tick:
        {
            juce::Path t;
            // The tick is an open line, so it is stroked here; the fill at the end would close it
            // into a triangle.
            t.startNewSubPath (sq.getX() + s * 0.2f, c.y);
            t.lineTo (sq.getX() + s * 0.42f, sq.getBottom() - s * 0.22f);
            t.lineTo (sq.getRight() - s * 0.18f, sq.getY() + s * 0.2f);
            g.strokePath (t, juce::PathStrokeType (s * 0.14f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            return;
        }
        case Icon::motion:
        {
            juce::Path w;
            w.startNewSubPath (sq.getX() + s * 0.1f, c.y);
            w.cubicTo (sq.getX() + s * 0.3f, sq.getY(), sq.getX() + s * 0.45f, sq.getY(), c.x, c.y);
            w.cubicTo (sq.getRight() - s * 0.45f, sq.getBottom(), sq.getRight() - s * 0.3f, sq.getBottom(), sq.getRight() - s * 0.1f, c.y);
            g.strokePath (w, juce::PathStrokeType (s * 0.12f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
            return;
        }
        case Icon::folder:
            path.addRoundedRectangle (a.getX(), a.getY() + a.getHeight() * 0.25f, a.getWidth(), a.getHeight() * 0.75f, 1.5f);
            // The tab spans 8% to 38% of the height and the body starts at 25%, so they overlap
            // and no seam shows between them.
            path.addRoundedRectangle (a.getX(), a.getY() + a.getHeight() * 0.08f, a.getWidth() * 0.45f, a.getHeight() * 0.3f, 1.5f);
            break;
        case Icon::document:
        {
            path.startNewSubPath (a.getX(), a.getY());
            path.lineTo (a.getRight() - a.getWidth() * 0.35f, a.getY());
            // The width sets both legs of the cut corner, which keeps it at 45 degrees however
            // tall the page is.
            path.lineTo (a.getRight(), a.getY() + a.getWidth() * 0.35f);
            path.lineTo (a.getRight(), a.getBottom());
            path.lineTo (a.getX(), a.getBottom());
            path.closeSubPath();
            // Filled here rather than at the end because the text lines have to go on top in
            // another colour. On a page 20 high they fall at 8, 11, 14 and 17 below its top.
            g.fillPath (path);
            g.setColour (juce::Colours::black.withAlpha (0.35f));
            for (float y = a.getY() + a.getHeight() * 0.4f; y < a.getBottom() - 2; y += 3.0f)
                g.fillRect (a.getX() + 2, y, a.getWidth() - 4, 1.0f);
            return;
        }
        case Icon::goUp:
            icon (g, Icon::folder, a.reduced (a.getWidth() * 0.12f, a.getHeight() * 0.18f), colour);
            // The arrow ignores the caller's colour and is near black, since in the folder's own
            // colour it would vanish into it.
            icon (g, Icon::arrowUp, a.reduced (a.getWidth() * 0.25f, a.getHeight() * 0.1f).translated (0, 1), juce::Colours::black.withAlpha (0.75f));
            return;
        case Icon::dot: path.addEllipse (sq.reduced (s * 0.3f)); break;
    }
    g.fillPath (path);
}

// Gives the cap's outline in the button's own pixels. A given face takes precedence over round and
// corner, and is used at scale 1 with no growth, so its measurements must already be in the
// picture's pixels.
juce::Path capShape (int w, int h, const ButtonLook& look)
{
    if (look.face != nullptr)
        return facePath (*look.face, { 0.0f, 0.0f, (float) w, (float) h, 1.0f }, 0.0f);
    juce::Path path;
    // Leaves 2 pixels at the sides, 1 above and 3 below. The deeper margin at the bottom makes
    // room for the shadow and for a pressed cap's drop of one pixel.
    const auto r = juce::Rectangle<float> (2.0f, 1.0f, (float) w - 4.0f, (float) h - 4.0f);
    if (look.round)
    {
        const float d = std::min (r.getWidth(), r.getHeight());
        path.addEllipse (juce::Rectangle<float> (d, d).withCentre (r.getCentre()));
    }
    else
        path.addRoundedRectangle (r, std::min (look.corner, std::min (r.getWidth(), r.getHeight()) * 0.3f));
    return path;
}

namespace
{
// Moves a colour 62% of the way to white, for the bright middle of a lamp: a channel at 100
// becomes about 196.
juce::Colour hotCore (juce::Colour lit) { return lit.interpolatedWith (juce::Colours::white, 0.62f); }
} // namespace

// Reduces the state to a few flags and then paints from the back: shadow, skirt, plate, outline,
// rings, LED, icon and label. The flags can combine: onDown is both pressed and lit, and playingOn
// gets the lit lens as well as the playing ring.
void button (juce::Graphics& g, int w, int h, const Palette& p, const Fonts& f, const ButtonLook& look)
{
    using S = ButtonState;
    const auto state = look.state;
    const bool pressed = state == S::down || state == S::onDown;
    const bool lit = state == S::on || state == S::onDown || state == S::accent || state == S::playingOn;
    const bool playing = state == S::playing || state == S::playingOn;
    const bool disabled = state == S::disabled;
    // A transparent litColour in the look means none was chosen, and the palette's is used. The
    // accent state overrides both.
    auto litColour = look.litColour.isTransparent() ? p.lit : look.litColour;
    if (state == S::accent)
        litColour = juce::Colour (255, 52, 64); // accent: its own hue, never a shade of the lit one

    auto shape = capShape (w, h, look);
    const auto outline = shape.getBounds();
    const float size = std::min (outline.getWidth(), outline.getHeight());

    // Light from above: a soft shadow under the cap, less when it is pressed
    // in, and the cap itself a pixel lower.
    if (! disabled)
        dropShadow (g, shape, pressed ? 0.8f : 2.2f);
    // The shape moves after its shadow is drawn, so the cap sinks while the shadow stays in place.
    // The bounds are read again below because the gradients and the plate have to follow the moved
    // shape.
    if (pressed)
        shape.applyTransform (juce::AffineTransform::translation (0.0f, 1.0f));
    const auto body = shape.getBounds();

    // The body: a darker skirt, then the top plate with the light on it.
    auto top = p.capLight, bottom = p.cap.darker (0.55f);
    if (pressed)
        top = p.cap.darker (0.1f);
    if (disabled)
        top = bottom = p.cap.darker (0.55f);
    g.setGradientFill (juce::ColourGradient::vertical (top, body.getY(), bottom, body.getBottom()));
    g.fillPath (shape);

    // For a cap 40 across this is 2.8; below about 21 the minimum of 1.5 applies, so small caps
    // still show a skirt.
    const float inset = std::max (1.5f, size * 0.07f);
    auto plate = shape;
    // Scaling the path gives a smaller plate for any cap shape, rings included. It is scaled about
    // the top centre and then moved down by 0.6 of the inset, leaving 0.6 above and 1.8 below; at
    // inset 2.8 that is about 1.7 and 5 pixels, so the front of the skirt shows. The shape must
    // have a width and height above zero, as both are divided by.
    plate.applyTransform (juce::AffineTransform::scale ((body.getWidth() - 2 * inset) / body.getWidth(),
                                                        (body.getHeight() - 2.4f * inset) / body.getHeight(),
                                                        body.getCentreX(), body.getY()));
    plate.applyTransform (juce::AffineTransform::translation (0.0f, inset * 0.6f));
    const auto plateBox = plate.getBounds();
    if (lit)
    {
        // Backlit: a saturated lens with a hot core, its light spilling
        // past the cap's edge (the spill stays below the click alpha).
        g.setColour (litColour.withAlpha (0.4f));
        g.strokePath (shape, juce::PathStrokeType (3.0f));
        // A radial gradient, whose second point sets the radius: from 42% of the plate's height to
        // 25% below its bottom, or 0.83 of the height. On a plate 40 high that is about 33 pixels,
        // with the middle colour reached at about 15.
        juce::ColourGradient glow (hotCore (litColour), plateBox.getCentreX(), plateBox.getY() + plateBox.getHeight() * 0.42f,
                                   litColour.darker (0.3f), plateBox.getCentreX(), plateBox.getBottom() + plateBox.getHeight() * 0.25f,
                                   true);
        glow.addColour (0.45, litColour.brighter (0.1f));
        g.setGradientFill (glow);
        g.fillPath (plate);
    }
    else
    {
        auto plateTop = p.cap.brighter (pressed ? 0.02f : 0.22f), plateBottom = p.cap.darker (pressed ? 0.3f : 0.12f);
        if (state == S::over)
        {
            plateTop = plateTop.brighter (0.25f);
            plateBottom = plateBottom.brighter (0.2f);
        }
        // Comes after the pressed and hover shades so that it replaces them: a disabled plate is
        // flat, with no gradient to suggest a raised cap.
        if (disabled)
            plateTop = plateBottom = p.cap.darker (0.45f);
        g.setGradientFill (juce::ColourGradient::vertical (plateTop, plateBox.getY(), plateBottom, plateBox.getBottom()));
        g.fillPath (plate);
    }
    if (! disabled && ! pressed)
    {
        // The top highlight: the plate's upper edge catches the light.
        g.saveState();
        // The whole outline is stroked, but the clip lets through just the top 30%. The state has
        // to be restored before the steps below, or they would be clipped to that strip too.
        g.reduceClipRegion (plateBox.withHeight (plateBox.getHeight() * 0.3f).toNearestInt());
        g.setColour (juce::Colours::white.withAlpha (lit ? 0.5f : 0.28f));
        g.strokePath (plate, juce::PathStrokeType (1.0f));
        g.restoreState();
    }
    g.setColour (juce::Colours::black.withAlpha (0.85f));
    g.strokePath (shape, juce::PathStrokeType (1.0f));
    if (state == S::over)
    {
        g.setColour (p.glow);
        g.strokePath (plate, juce::PathStrokeType (1.2f));
    }
    if (playing)
    {
        // The playing step: a cold white ring inside the edge.
        g.setColour (juce::Colour (220, 240, 255));
        g.strokePath (plate, juce::PathStrokeType (2.0f));
    }

    auto content = plateBox.reduced (1.5f);
    // Caps with less than 18 pixels of room either way go without the LED, which would crowd out
    // the legend; the plate alone then shows the state.
    if (look.led && content.getHeight() >= 18.0f && content.getWidth() >= 18.0f)
    {
        const float ledW = std::min (12.0f, content.getWidth() * 0.32f);
        auto ledArea = juce::Rectangle<float> (ledW, 3.0f).withCentre ({ content.getCentreX(), content.getY() + 2.5f });
        if (lit)
        {
            g.setColour (litColour.withAlpha (0.45f));
            g.fillRoundedRectangle (ledArea.expanded (1.5f), 2.0f);
            g.setColour (hotCore (litColour));
        }
        else
            g.setColour (juce::Colours::black.withAlpha (0.6f));
        g.fillRoundedRectangle (ledArea, 1.2f);
        // The LED covers 1 to 4 pixels below the content's top, so taking off 5 leaves one clear
        // pixel above the icon or label.
        content = content.withTrimmedTop (5.0f);
    }
    // Legends read dark on a lit lens and pale on a dark cap.
    const auto ink = disabled ? p.label.withAlpha (0.3f) : (lit ? juce::Colour (24, 16, 8).withAlpha (0.85f) : p.label);
    if (look.icon != Icon::none)
    {
        // removeFromTop also shrinks content, so the label below gets what is left: of 40 pixels
        // the icon takes 24 and the label 16. Without a label the icon has all of it.
        auto iconArea = look.label.isNotEmpty() ? content.removeFromTop (content.getHeight() * 0.6f) : content;
        icon (g, look.icon, iconArea.reduced (iconArea.getHeight() * 0.18f), ink);
    }
    if (look.label.isNotEmpty())
    {
        float height = juce::jlimit (7.0f, 15.0f, content.getHeight() * 0.66f);
        const float textWidth = f.legend (height).getStringWidthFloat (look.label);
        // Width goes roughly with font height, so one proportional step makes the label fit: at
        // height 12, a text 60 wide in a content 42 wide gives 12 * 40 / 60 = 8. Where the 6.5
        // minimum stops this, the squeeze in textIn takes up the rest.
        if (textWidth > content.getWidth() - 2.0f)
            height = std::max (6.5f, height * (content.getWidth() - 2.0f) / textWidth);
        textIn (g, look.label, content, f.legend (height), ink);
    }
}

// Position runs from 0 to 1 over a turn of 270 degrees, from -135 to +135 with 0.5 pointing
// straight up; it is not clamped here. Angles count clockwise from the top, which is why points
// are found with +sin for x and -cos for y.
void encoderFrame (juce::Graphics& g, juce::Rectangle<float> area, float position, const Palette& p)
{
    // Each frame of a strip clips to itself: the shadow's mask then spans
    // one frame, not the strip.
    juce::Graphics::ScopedSaveState frameOnly (g);
    g.reduceClipRegion (area.getSmallestIntegerContainer());
    const auto c = area.getCentre();
    const float r = std::min (area.getWidth(), area.getHeight()) * 0.5f;
    const float start = -0.75f * juce::MathConstants<float>::pi;
    const float angle = start + position * 1.5f * juce::MathConstants<float>::pi;

    // The dot ring: 15 dots over the turn, lit up to the value.
    const float dotRing = r * 0.8f, dotRadius = std::max (1.2f, r * 0.068f);
    for (int i = 0; i < 15; ++i)
    {
        // Fifteen dots have 14 gaps between them, so the first and last fall exactly on the ends
        // of the turn.
        const float a = start + (float) i / 14.0f * 1.5f * juce::MathConstants<float>::pi;
        const auto dot = juce::Rectangle<float> (2 * dotRadius, 2 * dotRadius)
                             .withCentre ({ c.x + dotRing * std::sin (a), c.y - dotRing * std::cos (a) });
        // The 0.01 radian allowance keeps rounding from leaving a dot dark when the value lies
        // right on it; the dots are about 0.34 apart, so it cannot light the next one early. At
        // position 0 the first dot is lit, and at 0.5 the first eight are.
        const bool on = a <= angle + 0.01f;
        g.setColour (juce::Colours::black.withAlpha (0.9f));
        g.fillEllipse (dot.expanded (0.8f));
        if (on)
        {
            g.setColour (p.accent.withAlpha (0.35f));
            g.fillEllipse (dot.expanded (1.6f));
        }
        g.setColour (on ? hotCore (p.accent) : p.cap.darker (0.4f));
        g.fillEllipse (dot);
    }

    // The cap: shadow, knurled skirt, lit top with its pointer.
    juce::Path cap;
    const float capRadius = r * 0.7f;
    cap.addEllipse (juce::Rectangle<float> (2 * capRadius, 2 * capRadius).withCentre (c));
    dropShadow (g, cap, 2.0f);
    g.setGradientFill (juce::ColourGradient::vertical (p.capLight, c.y - capRadius, p.cap.darker (0.6f), c.y + capRadius));
    g.fillPath (cap);
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    for (int i = 0; i < 36; ++i)
    {
        // The ridges start from the pointer's angle so that they turn with it. They are 10 degrees
        // apart, so two frames that differ by a multiple of 10 show the same ridges and just the
        // dots and pointer tell them apart.
        const float a = angle + (float) i * juce::MathConstants<float>::twoPi / 36.0f;
        g.drawLine (c.x + capRadius * 0.86f * std::sin (a), c.y - capRadius * 0.86f * std::cos (a),
                    c.x + capRadius * 0.99f * std::sin (a), c.y - capRadius * 0.99f * std::cos (a), 1.0f);
    }
    const float topRadius = capRadius * 0.8f;
    const auto topBox = juce::Rectangle<float> (2 * topRadius, 2 * topRadius).withCentre (c);
    // The highlight is placed relative to the centre and not to the angle, so the light stays at
    // the upper left while the knob turns.
    juce::ColourGradient topLight (p.cap.brighter (0.45f), c.x - topRadius * 0.4f, c.y - topRadius * 0.6f,
                                   p.cap.darker (0.25f), c.x + topRadius * 0.5f, c.y + topRadius, true);
    g.setGradientFill (topLight);
    g.fillEllipse (topBox);
    g.setColour (juce::Colours::white.withAlpha (0.18f));
    g.drawEllipse (topBox.reduced (0.5f), 1.0f);
    g.setColour (juce::Colours::black.withAlpha (0.8f));
    g.drawEllipse (juce::Rectangle<float> (2 * capRadius, 2 * capRadius).withCentre (c), 1.0f);
    const float inner = topRadius * 0.25f, tip = topRadius * 0.88f;
    g.setColour (p.glow);
    g.drawLine (c.x + inner * std::sin (angle), c.y - inner * std::cos (angle), c.x + tip * std::sin (angle),
                c.y - tip * std::cos (angle), std::max (1.6f, r * 0.09f));
}

// Uses the same 270 degree turn as encoderFrame but shows the value as an arc, and draws no shadow
// and sets no clip. The arc's band lies between 0.80 and 0.92 of the radius and the body ends at
// 0.76, so a dark gap separates them.
void knobFrame (juce::Graphics& g, juce::Rectangle<float> area, float position, const Palette& p, juce::Colour arcColour)
{
    const float size = std::min (area.getWidth(), area.getHeight());
    const auto outer = juce::Rectangle<float> (size, size).withCentre (area.getCentre()).reduced (0.5f);
    const auto c = outer.getCentre();
    const float r = outer.getWidth() * 0.5f;
    const float start = -0.75f * juce::MathConstants<float>::pi;
    const float angle = start + position * 1.5f * juce::MathConstants<float>::pi;

    // Scale ring with its value arc.
    g.setColour (juce::Colours::black.withAlpha (0.9f));
    g.fillEllipse (outer);
    juce::Path track, value;
    track.addCentredArc (c.x, c.y, r * 0.86f, r * 0.86f, 0, start, -start, true);
    g.setColour (p.capLight.withAlpha (0.25f));
    g.strokePath (track, juce::PathStrokeType (r * 0.12f));
    // At zero there is no arc to stroke, so just the dim track shows.
    if (position > 0.0f)
    {
        value.addCentredArc (c.x, c.y, r * 0.86f, r * 0.86f, 0, start, angle, true);
        g.setColour (arcColour);
        g.strokePath (value, juce::PathStrokeType (r * 0.12f));
    }
    // Body.
    const auto body = outer.reduced (r * 0.24f);
    g.setGradientFill (juce::ColourGradient (p.capLight, body.getX(), body.getY(), p.cap.darker (0.6f),
                                             body.getRight(), body.getBottom(), false));
    g.fillEllipse (body);
    g.setGradientFill (juce::ColourGradient (p.cap.brighter (0.15f), c.x, body.getY(), p.cap.darker (0.3f),
                                             c.x, body.getBottom(), false));
    g.fillEllipse (body.reduced (r * 0.08f));
    // Pointer.
    const float inner = r * 0.2f, tip = r * 0.66f;
    g.setColour (p.glow);
    g.drawLine (c.x + inner * std::sin (angle), c.y - inner * std::cos (angle),
                c.x + tip * std::sin (angle), c.y - tip * std::cos (angle), std::max (1.5f, r * 0.12f));
}

// Turn counts whole revolutions, so 0 and 1 give the same picture and a seamless strip of n frames
// steps by 1/n. Only the ridges and the dimple move; the gradients stay put so that the light does
// not turn with the wheel.
void jogFrame (juce::Graphics& g, juce::Rectangle<float> area, float turn, const Palette& p)
{
    juce::Graphics::ScopedSaveState frameOnly (g);
    // The shadow may spread outside the area, unlike in encoderFrame. At lift 3 its blur and
    // offset reach at most 9 pixels, within the 10 allowed here; a larger lift would need a wider
    // clip.
    g.reduceClipRegion (area.expanded (10.0f).getSmallestIntegerContainer());
    const float size = std::min (area.getWidth(), area.getHeight());
    const auto outer = juce::Rectangle<float> (size, size).withCentre (area.getCentre()).reduced (1.0f);
    const auto c = outer.getCentre();
    const float r = outer.getWidth() * 0.5f;
    const float angle = turn * juce::MathConstants<float>::twoPi;

    juce::Path rim;
    rim.addEllipse (outer);
    dropShadow (g, rim, 3.0f);
    g.setColour (juce::Colours::black);
    g.fillEllipse (outer);
    g.setGradientFill (juce::ColourGradient (p.capLight, outer.getX(), outer.getY(), p.cap.darker (0.7f),
                                             outer.getRight(), outer.getBottom(), false));
    g.fillEllipse (outer.reduced (2.0f));
    // Grip ridges turn with the wheel.
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    for (int i = 0; i < 48; ++i)
    {
        // The ridges are 7.5 degrees apart, so a turn of 1/48 lands them on each other and the
        // dimple alone shows the movement.
        const float a = angle + (float) i * juce::MathConstants<float>::twoPi / 48.0f;
        g.drawLine (c.x + r * 0.86f * std::sin (a), c.y - r * 0.86f * std::cos (a),
                    c.x + r * 0.97f * std::sin (a), c.y - r * 0.97f * std::cos (a), 1.2f);
    }
    const auto plate = outer.reduced (r * 0.2f);
    g.setGradientFill (juce::ColourGradient (p.cap.brighter (0.2f), c.x, plate.getY(), p.cap.darker (0.4f), c.x,
                                             plate.getBottom(), false));
    g.fillEllipse (plate);
    // The finger dimple.
    const auto dimple = juce::Rectangle<float> (r * 0.34f, r * 0.34f)
                            .withCentre ({ c.x + r * 0.5f * std::sin (angle), c.y - r * 0.5f * std::cos (angle) });
    // Dark at the top left and light at the bottom right, the reverse of the wheel's own gradient,
    // which makes the dimple look hollow instead of raised.
    g.setGradientFill (juce::ColourGradient (p.cap.darker (0.8f), dimple.getX(), dimple.getY(), p.capLight,
                                             dimple.getRight(), dimple.getBottom(), false));
    g.fillEllipse (dimple);
    g.setColour (p.accent.withAlpha (0.6f));
    g.drawEllipse (plate, 1.0f);
}

} // namespace artgen
