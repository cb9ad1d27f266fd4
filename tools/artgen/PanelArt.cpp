#include "PanelArt.h"

#include "gui/toolkit/QMXColours.h"

namespace artgen
{

using namespace KORVANE_TAVIK_LOWBREL;
namespace L = QMXPanelLayout;
using juce::Rectangle;

namespace
{
/** A zone of the panel sunk into it: shadowed upper edge, lit lower lip. */
void plate (juce::Graphics& g, Rectangle<float> r, float corner, const Palette& p, float depth)
{
    g.setColour (juce::Colours::white.withAlpha (p.light ? 0.5f : 0.09f));
    g.fillRoundedRectangle (r.translated (0, 1), corner);
    const auto floor = p.light ? p.panel.darker (0.08f + 0.5f * depth) : p.panel.darker (0.2f + 0.5f * depth);
    g.setGradientFill (juce::ColourGradient::vertical (floor.darker (0.35f), r.getY(), floor, r.getY() + 8.0f));
    g.fillRoundedRectangle (r, corner);
    g.setColour (juce::Colours::black.withAlpha (0.55f));
    g.drawRoundedRectangle (r.reduced (0.5f), corner, 1.0f);
}

void roundPlate (juce::Graphics& g, juce::Point<float> centre, float radius, const Palette& p)
{
    const auto r = Rectangle<float> (2 * radius, 2 * radius).withCentre (centre);
    g.setColour (juce::Colours::white.withAlpha (p.light ? 0.5f : 0.09f));
    g.fillEllipse (r.translated (0, 1));
    const auto floor = p.light ? p.panel.darker (0.35f) : p.panel.darker (0.42f);
    juce::ColourGradient bowl (floor.brighter (0.12f), centre.x, centre.y - radius * 0.2f, floor.darker (0.3f),
                               centre.x, centre.y + radius, true);
    g.setGradientFill (bowl);
    g.fillEllipse (r);
    g.setColour (juce::Colours::black.withAlpha (0.6f));
    g.drawEllipse (r.reduced (0.5f), 1.0f);
    // The groove the pattern keys stand in.
    g.setColour (juce::Colours::black.withAlpha (0.3f));
    g.drawEllipse (Rectangle<float> (174, 174).withCentre (centre), 1.0f);
}

/** A flat field for text a view draws here: flat, so its ink's contrast is
    the field's and not the grain's. */
void field (juce::Graphics& g, Rectangle<float> r, juce::Colour colour, float corner)
{
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.fillRoundedRectangle (r.expanded (1.0f), corner + 1.0f);
    g.setColour (colour);
    g.fillRoundedRectangle (r, corner);
}

/** The glass of a display, its bezel around it. */
void glass (juce::Graphics& g, Rectangle<float> r, const Palette& p)
{
    g.setColour (juce::Colours::white.withAlpha (p.light ? 0.5f : 0.12f));
    g.fillRoundedRectangle (r.expanded (3.0f).translated (0, 1), 6.0f);
    g.setColour (juce::Colour (6, 7, 8));
    g.fillRoundedRectangle (r.expanded (3.0f), 6.0f);
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (14, 30, 44), r.getY(), juce::Colour (6, 14, 22), r.getBottom()));
    g.fillRoundedRectangle (r, 3.0f);
    // A soft reflection across the upper part, fading out: no seam.
    juce::ColourGradient sheen (juce::Colours::white.withAlpha (0.07f), r.getX(), r.getY(),
                                juce::Colours::white.withAlpha (0.0f), r.getX() + r.getWidth() * 0.35f, r.getBottom(), false);
    g.setGradientFill (sheen);
    g.fillRoundedRectangle (r, 3.0f);
}

void legend (juce::Graphics& g, const Fonts& f, const juce::String& text, Rectangle<float> r, const Palette& p,
             float height = 8.5f)
{
    textIn (g, text, r, f.legend (height), p.light ? QMXColours::colourNavy : p.label.withAlpha (0.72f));
}

bool shownOn (const L::Control& c, bool captions)
{
    return c.skin == L::Skin::both || (c.skin == L::Skin::captions) == captions;
}

const L::Control* find (const char* name, bool captions)
{
    for (const auto& c : L::controls())
        if (juce::String (c.name) == name && shownOn (c, captions))
            return &c;
    return nullptr;
}

Rectangle<float> boxOf (const L::Control& c)
{
    const auto at = L::pictureOnPanel (c);
    return { at.x, at.y, at.w, at.h };
}
} // namespace

void mainPanelArt (juce::Graphics& g, int w, int h, int variant, const Fonts& f, bool captions)
{
    const auto p = captions ? lightPaletteFor (variant) : paletteFor (variant);
    panelSurface (g, { 0, 0, (float) w, (float) h }, p, captions ? 2 : 1);
    g.addTransform (juce::AffineTransform::translation ((float) -L::backgroundX, (float) -L::backgroundY));

    // Zones. The pads' bed and the pattern dial sink deepest; the keys and
    // the transport sit in shallow trays.
    plate (g, { 78, 35, 642, 53 }, 6, p, 0.15f);   // steps
    plate (g, { 714, 35, 118, 70 }, 6, p, 0.1f);   // shuffle and volume
    plate (g, { 80, 95, 270, 63 }, 6, p, 0.1f);    // transport and tempo
    plate (g, { 355, 89, 90, 65 }, 6, p, 0.1f);    // page, accent and erase keys
    plate (g, { 446, 95, 144, 63 }, 6, p, 0.1f);   // loop
    plate (g, { 70, 168, 222, 112 }, 7, p, 0.2f);  // live pad
    plate (g, { 276, 286, 378, 64 }, 6, p, 0.1f);  // selected drum's encoders
    plate (g, { 82, 288, 180, 60 }, 6, p, 0.1f);   // pad modes
    for (int r = 0; r < 8; ++r)
        plate (g, { 68.0f + 96.0f * (float) r, 349, 92, 146 }, 6, p, 0.12f);
    plate (g, { 62, 510, 784, 117 }, 9, p, 0.45f);  // the pads' bed
    const juce::Point<float> dialCentre (732, 219);
    roundPlate (g, dialCentre, 105, p);

    // The screens.
    if (const auto* screen = find ("screen", captions))
        glass (g, boxOf (*screen), p);
    if (const auto* area = find ("touch area", captions))
    {
        // The touch area: dark glass in a pale bezel that carries its black axis names.
        const auto r = boxOf (*area);
        g.setColour (juce::Colours::black.withAlpha (0.5f));
        g.fillRoundedRectangle ({ 75, 178, 154, 101 }, 6);
        g.setColour (juce::Colour (178, 182, 186));
        g.fillRoundedRectangle ({ 76, 179, 152, 99 }, 5);
        glass (g, r.reduced (3.0f).expanded (0.0f), p);
        g.setColour (juce::Colours::black.withAlpha (0.35f));
        for (int i = 1; i < 4; ++i)
            g.fillRect (r.getX() + r.getWidth() * (float) i / 4.0f, r.getY() + 2, 1.0f, r.getHeight() - 4);
    }

    // A socket under every picture the panel shows.
    for (const auto& c : L::controls())
        if (c.kind == L::Kind::picture && shownOn (c, captions))
            socket (g, L::faces()[(size_t) c.face], L::pictureOnPanel (c), p);

    // The jog wheel's two lamp rings, dark until a view lights them.
    for (const char* ring : { "instr", "kit" })
        if (const auto* c = find (ring, captions))
        {
            const auto& face = L::faces()[(size_t) c->face];
            const auto at = L::pictureOnPanel (*c);
            const auto centre = juce::Point<float> (at.x + face.x + face.w * 0.5f, at.y + face.y + face.h * 0.5f);
            const float outer = face.w * 0.5f, inner = face.innerRadius;
            g.setColour (juce::Colours::black.withAlpha (0.55f));
            juce::Path arc;
            arc.addCentredArc (centre.x, centre.y, (outer + inner) * 0.5f, (outer + inner) * 0.5f, 0.0f, 0.55f,
                               juce::MathConstants<float>::twoPi - 0.55f, true);
            g.strokePath (arc, juce::PathStrokeType ((outer - inner) * 0.55f));
            const auto name = juce::String (ring).toUpperCase();
            textIn (g, name, Rectangle<float> (40, 9).withCentre ({ centre.x, centre.y - (outer + inner) * 0.5f }),
                    f.legend (8.0f), p.glow.withAlpha (0.8f)); // the dial is dark on either skin
        }

    // Fields for the texts views draw on the panel, each in its ink's contrast.
    for (const auto& c : L::controls())
    {
        if (c.kind != L::Kind::text || ! shownOn (c, captions))
            continue;
        const auto box = boxOf (c);
        const auto name = juce::String (c.name);
        if (name == "info")
        {
            // Black when off, white when on: a mid grey both read on.
            g.setColour (juce::Colours::black.withAlpha (0.6f));
            g.fillRoundedRectangle (box.expanded (1.5f), 4.5f);
            g.setColour (juce::Colour (118, 118, 118));
            g.fillRoundedRectangle (box, 3.0f);
        }
        else if (name.startsWith ("parameter name"))
            field (g, box.reduced (2, 0), juce::Colour (178, 182, 186), 3);
        else if (name.startsWith ("select"))
            field (g, box, juce::Colour (12, 13, 14), 3);
        else if (name.startsWith ("name") || name.startsWith ("second name"))
            g.setColour (juce::Colour (12, 13, 14)), g.fillRect (box);
    }

    // Legends of the controls whose caps carry none.
    const struct { const char* control; const char* text; } legends[] = {
        { "shuffle", "SHUFFLE" }, { "main volume", "VOLUME" }, { "loop divide", "DIVIDE" },
        { "loop position", "POSITION" }, { "tempo", "TEMPO" },
        { "edit 1", "CUTOFF" }, { "edit 2", "RESO" }, { "edit 3", "SEND 1" }, { "edit 4", "SEND 2" },
        { "edit 5", "PAN" }, { "edit 6", "VOLUME" },
    };
    for (const auto& l : legends)
        if (const auto* c = find (l.control, captions))
        {
            const auto box = boxOf (*c);
            legend (g, f, l.text, { box.getX() - 6, box.getBottom() + 1, box.getWidth() + 12, 9 }, p);
        }
    textIn (g, "LIVE PAD", { 96, 169, 129, 10 }, f.title (8.5f), p.light ? QMXColours::colourNavy : p.glow.withAlpha (0.75f),
            juce::Justification::centredLeft);
}

void wheelModeRing (juce::Graphics& g, const L::Face& face, bool selected, const Palette& p)
{
    const auto centre = juce::Point<float> (face.x + face.w * 0.5f, face.y + face.h * 0.5f);
    const float outer = face.w * 0.5f - 1.0f, inner = face.innerRadius + 1.0f;
    const float mid = (outer + inner) * 0.5f, width = outer - inner;
    juce::Path arc;
    arc.addCentredArc (centre.x, centre.y, mid, mid, 0.0f, 0.55f, juce::MathConstants<float>::twoPi - 0.55f, true);
    juce::Path band;
    juce::PathStrokeType (width * 0.55f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded).createStrokedPath (band, arc);
    const auto lit = selected ? p.lit : p.glow;
    // Its glow around the band, under the click alpha; then the lit band.
    g.setColour (lit.withAlpha (0.3f));
    g.strokePath (band, juce::PathStrokeType (3.0f));
    juce::ColourGradient light (lit.interpolatedWith (juce::Colours::white, selected ? 0.55f : 0.2f), centre.x, centre.y - outer,
                                lit.darker (selected ? 0.2f : 0.6f), centre.x, centre.y + outer, false);
    g.setGradientFill (light);
    g.setOpacity (selected ? 1.0f : 0.8f);
    g.fillPath (band);
}

} // namespace artgen
