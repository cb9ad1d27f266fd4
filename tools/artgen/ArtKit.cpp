#include "ArtKit.h"

#include "gui/toolkit/QMXColours.h"

namespace artgen
{

using namespace KORVANE_TAVIK_LOWBREL;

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
            return { juce::Colour (52, 54, 56), lookAndFeelDark, juce::Colour (26, 27, 28), juce::Colour (12, 12, 12),
                     juce::Colour (74, 77, 80), juce::Colour (112, 116, 120), lookAndFeelPaleBlue, colourBlue,
                     colourOrange, colourLightBlue };
    }
}

void textIn (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, const juce::Font& font,
             juce::Colour colour, juce::Justification justification)
{
    g.setColour (colour);
    g.setFont (font);
    g.drawFittedText (text, area.toNearestInt(), justification, 1, 0.7f);
}

void panelSurface (juce::Graphics& g, juce::Rectangle<float> area, const Palette& p, int seed)
{
    g.setGradientFill (juce::ColourGradient::vertical (p.panel.brighter (0.12f), area.getY(),
                                                       p.panel.darker (0.18f), area.getBottom()));
    g.fillRect (area);
    // Brushed grain: fine horizontal lines of slightly varying tone.
    juce::Random random (seed);
    for (float y = area.getY(); y < area.getBottom(); y += 1.0f)
    {
        const float tone = random.nextFloat() * 0.06f - 0.03f;
        g.setColour ((tone > 0 ? juce::Colours::white : juce::Colours::black).withAlpha (std::abs (tone)));
        g.fillRect (area.getX(), y, area.getWidth(), 1.0f);
    }
    g.setColour (p.panelEdge);
    g.drawRect (area, 1.0f);
    g.setColour (juce::Colours::white.withAlpha (0.08f));
    g.drawLine (area.getX() + 1, area.getY() + 1, area.getRight() - 1, area.getY() + 1, 1.0f);
}

void screw (juce::Graphics& g, juce::Point<float> centre, float radius, const Palette& p)
{
    const auto r = juce::Rectangle<float> (radius * 2, radius * 2).withCentre (centre);
    g.setGradientFill (juce::ColourGradient (p.capLight, r.getX(), r.getY(), p.panelEdge, r.getRight(), r.getBottom(), false));
    g.fillEllipse (r);
    g.setColour (p.wellEdge);
    g.drawEllipse (r, 0.8f);
    g.drawLine (centre.x - radius * 0.6f, centre.y - radius * 0.3f, centre.x + radius * 0.6f, centre.y + radius * 0.3f, 1.2f);
}

void well (juce::Graphics& g, juce::Rectangle<float> area, const Palette& p, const Fonts& f,
           const juce::String& title, juce::Colour titleColour)
{
    auto floor = area;
    if (title.isNotEmpty())
    {
        auto band = floor.removeFromTop (16.0f);
        textIn (g, title.toUpperCase(), band.reduced (6, 0), f.bold (11.0f), titleColour, juce::Justification::centredLeft);
        g.setColour (titleColour.withAlpha (0.35f));
        const float textWidth = f.bold (11.0f).getStringWidthFloat (title.toUpperCase());
        g.drawLine (band.getX() + textWidth + 14, band.getCentreY(), band.getRight() - 4, band.getCentreY(), 1.0f);
    }
    g.setGradientFill (juce::ColourGradient::vertical (p.well.darker (0.3f), floor.getY(), p.well, floor.getBottom()));
    g.fillRoundedRectangle (floor, 6.0f);
    g.setColour (p.wellEdge);
    g.drawRoundedRectangle (floor, 6.0f, 1.2f);
    g.setColour (juce::Colours::white.withAlpha (0.10f));
    g.drawLine (floor.getX() + 6, floor.getBottom() + 0.5f, floor.getRight() - 6, floor.getBottom() + 0.5f, 1.0f);
}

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

void socketRing (juce::Graphics& g, juce::Rectangle<float> area, const Palette& p)
{
    g.setColour (p.wellEdge.withAlpha (0.9f));
    g.fillEllipse (area);
    g.setColour (p.accent.withAlpha (0.25f));
    g.drawEllipse (area.reduced (1.0f), 1.0f);
}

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
            bar.addRectangle (-s * 0.09f, -s * 0.4f, s * 0.18f, s * 0.8f);
            path.addPath (bar, juce::AffineTransform::rotation (juce::MathConstants<float>::pi / 4).translated (c));
            path.addPath (bar, juce::AffineTransform::rotation (-juce::MathConstants<float>::pi / 4).translated (c));
            path.setUsingNonZeroWinding (true);
            break;
        }
        case Icon::tick:
        {
            juce::Path t;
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
            path.addRoundedRectangle (a.getX(), a.getY() + a.getHeight() * 0.08f, a.getWidth() * 0.45f, a.getHeight() * 0.3f, 1.5f);
            break;
        case Icon::document:
        {
            path.startNewSubPath (a.getX(), a.getY());
            path.lineTo (a.getRight() - a.getWidth() * 0.35f, a.getY());
            path.lineTo (a.getRight(), a.getY() + a.getWidth() * 0.35f);
            path.lineTo (a.getRight(), a.getBottom());
            path.lineTo (a.getX(), a.getBottom());
            path.closeSubPath();
            g.fillPath (path);
            g.setColour (juce::Colours::black.withAlpha (0.35f));
            for (float y = a.getY() + a.getHeight() * 0.4f; y < a.getBottom() - 2; y += 3.0f)
                g.fillRect (a.getX() + 2, y, a.getWidth() - 4, 1.0f);
            return;
        }
        case Icon::goUp:
            icon (g, Icon::folder, a.reduced (a.getWidth() * 0.12f, a.getHeight() * 0.18f), colour);
            icon (g, Icon::arrowUp, a.reduced (a.getWidth() * 0.25f, a.getHeight() * 0.1f).translated (0, 1), juce::Colours::black.withAlpha (0.75f));
            return;
        case Icon::dot: path.addEllipse (sq.reduced (s * 0.3f)); break;
    }
    g.fillPath (path);
}

void button (juce::Graphics& g, int w, int h, const Palette& p, const Fonts& f, const ButtonLook& look)
{
    const bool pressed = look.state == ButtonState::down || look.state == ButtonState::onDown;
    const bool lit = look.state == ButtonState::on || look.state == ButtonState::onDown;
    const bool disabled = look.state == ButtonState::disabled;
    const auto lit1 = look.litColour.isTransparent() ? p.lit : look.litColour;

    auto body = juce::Rectangle<float> (0, 0, (float) w, (float) h).reduced (1.0f);
    const float corner = look.round ? std::min (body.getWidth(), body.getHeight()) * 0.5f
                                    : std::min (look.corner, std::min (body.getWidth(), body.getHeight()) * 0.3f);
    // Shadow ring: part of the shape, so the alpha mask reaches the edge.
    g.setColour (juce::Colours::black.withAlpha (0.85f));
    g.fillRoundedRectangle (body, corner);

    auto cap = body.reduced (1.0f);
    if (pressed)
        cap = cap.withTrimmedTop (1.0f);
    juce::Colour top = p.capLight, bottom = p.cap.darker (0.35f);
    if (pressed)
        std::swap (top, bottom);
    if (disabled)
        top = bottom = p.cap.darker (0.5f);
    g.setGradientFill (juce::ColourGradient::vertical (top, cap.getY(), bottom, cap.getBottom()));
    g.fillRoundedRectangle (cap, std::max (1.0f, corner - 1.0f));

    const auto face = cap.reduced (std::max (1.5f, std::min (cap.getWidth(), cap.getHeight()) * 0.08f));
    g.setGradientFill (juce::ColourGradient::vertical (p.cap.brighter (pressed ? 0.0f : 0.1f), face.getY(),
                                                       p.cap.darker (pressed ? 0.25f : 0.1f), face.getBottom()));
    g.fillRoundedRectangle (face, std::max (1.0f, corner - 2.0f));

    if (lit)
    {
        // The lit state glows through the whole face.
        g.setGradientFill (juce::ColourGradient (lit1.withAlpha (0.75f), face.getCentreX(), face.getCentreY(),
                                                 lit1.withAlpha (0.25f), face.getX(), face.getY(), true));
        g.fillRoundedRectangle (face, std::max (1.0f, corner - 2.0f));
    }
    if (look.state == ButtonState::over)
    {
        g.setColour (p.glow.withAlpha (0.85f));
        g.drawRoundedRectangle (cap.reduced (0.5f), std::max (1.0f, corner - 1.0f), 1.4f);
    }

    auto content = face.reduced (2.0f);
    if (look.led && h >= 24 && w >= 24)
    {
        const float ledW = std::min (12.0f, content.getWidth() * 0.3f);
        auto ledArea = juce::Rectangle<float> (ledW, 2.5f).withCentre ({ content.getCentreX(), content.getY() + 2.0f });
        g.setColour (lit ? lit1 : juce::Colours::black.withAlpha (0.55f));
        g.fillRoundedRectangle (ledArea, 1.0f);
        content = content.withTrimmedTop (4.0f);
    }
    const auto ink = disabled ? p.label.withAlpha (0.35f) : (lit ? juce::Colours::white : p.label);
    if (look.icon != Icon::none)
    {
        auto iconArea = look.label.isNotEmpty() ? content.removeFromTop (content.getHeight() * 0.6f) : content;
        icon (g, look.icon, iconArea.reduced (iconArea.getHeight() * 0.15f), ink);
    }
    if (look.label.isNotEmpty())
    {
        // Narrow caps take a smaller size rather than a cut label.
        float height = juce::jlimit (7.0f, 14.0f, content.getHeight() * 0.62f);
        const float textWidth = f.bold (height).getStringWidthFloat (look.label);
        if (textWidth > content.getWidth() - 2.0f)
            height = std::max (6.0f, height * (content.getWidth() - 2.0f) / textWidth);
        textIn (g, look.label, content, f.bold (height), ink);
    }
}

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

void jogFrame (juce::Graphics& g, juce::Rectangle<float> area, float turn, const Palette& p)
{
    const float size = std::min (area.getWidth(), area.getHeight());
    const auto outer = juce::Rectangle<float> (size, size).withCentre (area.getCentre()).reduced (1.0f);
    const auto c = outer.getCentre();
    const float r = outer.getWidth() * 0.5f;
    const float angle = turn * juce::MathConstants<float>::twoPi;

    g.setColour (juce::Colours::black);
    g.fillEllipse (outer);
    g.setGradientFill (juce::ColourGradient (p.capLight, outer.getX(), outer.getY(), p.cap.darker (0.7f),
                                             outer.getRight(), outer.getBottom(), false));
    g.fillEllipse (outer.reduced (2.0f));
    // Grip ridges turn with the wheel.
    g.setColour (juce::Colours::black.withAlpha (0.45f));
    for (int i = 0; i < 48; ++i)
    {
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
    g.setGradientFill (juce::ColourGradient (p.cap.darker (0.8f), dimple.getX(), dimple.getY(), p.capLight,
                                             dimple.getRight(), dimple.getBottom(), false));
    g.fillEllipse (dimple);
    g.setColour (p.accent.withAlpha (0.6f));
    g.drawEllipse (plate, 1.0f);
}

} // namespace artgen
