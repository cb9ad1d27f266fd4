/*
 * Builds the list of pictures for the studio page, where each entry pairs an embedded picture
 * value, a name and a pixel size with a painter. Nothing is drawn while the list is built; the
 * painters run later, when the holder of an entry calls them with a graphics context and a size.
 * The logo and header painters also need the fonts, which their lambdas hold by reference, so the
 * Fonts object must outlive the list. Header and tile entries are computed from a first
 * enumerator, so they depend on the order of the values in EmbeddedPicture.
 */
#include "StudioArt.h"

#include "gui/toolkit/QMXColours.h"

namespace artgen
{

namespace
{
using KORVANE_TAVIK_LOWBREL::EmbeddedPicture;
using Rect = juce::Rectangle<float>;

// Both are opaque here; tile() thins them by alpha for the body, rim, line and dots, so one change
// recolours all of these together.
const juce::Colour kTileBlue (150, 196, 236);
const juce::Colour kTileOrange (255, 160, 40);

/** The product's name over a soft glow, on transparent ground. */
void logo (juce::Graphics& g, int w, int h, const Fonts& f)
{
    const Rect area (0, 0, (float) w, (float) h);
    // The radial gradient ends at the top edge, so its radius is half the height: 81 pixels for a
    // picture 162 high. The glow is therefore a circle that has faded out well before the sides of
    // the wide ellipse.
    g.setGradientFill (juce::ColourGradient (juce::Colour (122, 172, 222).withAlpha (0.35f), area.getCentreX(),
                                             area.getCentreY(), juce::Colours::transparentBlack, area.getCentreX(),
                                             0.0f, true));
    g.fillEllipse (area.reduced (20.0f, 10.0f));
    // The two text boxes overlap slightly around the rule. At a height of 162 the first ends at
    // about 100, the second starts at about 97, and the rule is drawn last over 97 to 99.
    textIn (g, "TAVIK", area.withHeight ((float) h * 0.62f), f.title ((float) h * 0.5f), juce::Colours::white);
    textIn (g, "LOWBREL", area.withTrimmedTop ((float) h * 0.6f).withTrimmedBottom (8.0f), f.legend ((float) h * 0.26f),
            KORVANE_TAVIK_LOWBREL::QMXColours::colourLightBlue);
    g.setColour (juce::Colours::white.withAlpha (0.6f));
    g.fillRect (60.0f, (float) h * 0.6f, (float) w - 120.0f, 2.0f);
}

/** A stage-lit picture: dark room, a spot light and drum shapes. */
void alternate (juce::Graphics& g, int w, int h)
{
    const Rect area (0, 0, (float) w, (float) h);
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (24, 20, 30), 0.0f, juce::Colour (8, 8, 12), (float) h));
    g.fillRect (area);
    // The light fades to transparent, so the dark room has to be painted first to show through it.
    g.setGradientFill (juce::ColourGradient (juce::Colour (255, 220, 160).withAlpha (0.45f), (float) w * 0.5f, 30.0f,
                                             juce::Colours::transparentBlack, (float) w * 0.5f, (float) h * 0.9f, true));
    g.fillRect (area);
    // A fixed seed gives the same sequence of numbers on each run, so the drum colours don't
    // change between builds.
    juce::Random random (7);
    for (int i = 0; i < 5; ++i)
    {
        // Positions and sizes are in fixed pixels, not scaled from w and h. Drum 2, for example,
        // has its centre at (180, 200) and r = 48, which gives an ellipse 96 wide and 48 high.
        const float cx = 50.0f + (float) i * 65.0f, cy = 200.0f + (float) (i % 2) * 60.0f, r = 28.0f + (float) (i % 3) * 10.0f;
        g.setColour (juce::Colour (150 + random.nextInt (60), 40 + random.nextInt (40), 40).withAlpha (0.9f));
        g.fillEllipse (cx - r, cy - r * 0.5f, r * 2, r);
        g.setColour (juce::Colours::white.withAlpha (0.5f));
        g.drawEllipse (cx - r, cy - r * 0.5f, r * 2, r, 1.5f);
    }
    g.setColour (juce::Colour (200, 190, 120).withAlpha (0.8f));
    // The two cymbals and their stands come after the drums and so lie over them wherever they
    // cross.
    for (const float x : { 60.0f, 300.0f })
    {
        g.fillEllipse (x - 40.0f, 110.0f, 80.0f, 12.0f);
        g.fillRect (x - 1.0f, 120.0f, 2.0f, 120.0f);
    }
}

/** A dark bar with its caption at the left and an arrow box at the right. */
void headerBar (juce::Graphics& g, int w, int h, const Fonts& f, const juce::String& caption, bool on)
{
    const Rect r (0, 0, (float) w, (float) h);
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (44, 56, 86), 0.0f, juce::Colour (22, 28, 48), (float) h));
    g.fillRoundedRectangle (r, 4.0f);
    g.setColour (juce::Colour (93, 119, 136));
    // The half-pixel inset keeps the whole one-pixel stroke inside the picture, since a stroke is
    // centred on its path.
    g.drawRoundedRectangle (r.reduced (0.5f), 4.0f, 1.0f);
    // The right trim of 22 clears the arrow box, which starts 18 pixels from the edge, and leaves
    // a gap of 4. For a bar 179 wide the caption may use 6 to 157 and the box covers 161 to 176.
    textIn (g, caption, r.withTrimmedLeft (6.0f).withTrimmedRight (22.0f), f.legend (11.0f),
            on ? juce::Colours::white : juce::Colour (175, 178, 176), juce::Justification::centredLeft);
    const Rect box (r.getRight() - 18.0f, 2.0f, 15.0f, r.getHeight() - 4.0f);
    g.setColour (on ? KORVANE_TAVIK_LOWBREL::QMXColours::colourBlue : juce::Colour (60, 66, 78));
    g.fillRoundedRectangle (box, 2.0f);
    icon (g, on ? Icon::arrowUp : Icon::arrowDown, box.reduced (2.0f), juce::Colours::white);
}

/** A tile: plain light blue or orange; the compact one a frame round a dark bar. */
void tile (juce::Graphics& g, int w, int h, bool highlighted, bool compact)
{
    const auto colour = highlighted ? kTileOrange : kTileBlue;
    const Rect r (0, 0, (float) w, (float) h);
    // The plain tile is finished inside this branch; what follows it is for the compact tile only.
    if (! compact)
    {
        g.setColour (colour.withAlpha (0.18f));
        g.fillRoundedRectangle (r.reduced (0.5f), 5.0f);
        g.setColour (colour.withAlpha (0.9f));
        g.drawRoundedRectangle (r.reduced (1.0f), 5.0f, 1.5f);
        g.setColour (colour.withAlpha (0.45f));
        g.fillRect (4.0f, 10.0f, (float) w - 8.0f, 1.0f);
        return;
    }
    g.setColour (colour.withAlpha (0.9f));
    g.drawRoundedRectangle (r.reduced (1.0f), 4.0f, 1.5f);
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (30, 34, 44), 0.0f, juce::Colour (12, 14, 20), (float) h));
    g.fillRoundedRectangle (r.reduced (3.0f), 3.0f);
    g.setColour (colour.withAlpha (0.35f));
    // A row of 2 x 2 dots along the foot of the dark bar. With w = 179 they start at 6, 10 and so
    // on up to 170, so the last ends at 172, inside the bar's right edge at 176.
    for (int x = 6; x < w - 6; x += 4)
        g.fillRect ((float) x, (float) h - 6.0f, 2.0f, 2.0f);
}

/** A square with a plus sign: grey off, brighter under the mouse, blue on. */
void selectToggle (juce::Graphics& g, int w, int h, bool over, bool on)
{
    const Rect r (0, 0, (float) w, (float) h);
    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (r.reduced (0.5f), 3.0f);
    const auto face = r.reduced (1.5f);
    // The on state is tested first, so it wins over the mouse being over the square; the list
    // below asks for no picture with both set.
    const auto fill = on ? KORVANE_TAVIK_LOWBREL::QMXColours::colourOrange
                         : over ? juce::Colour (110, 118, 130) : juce::Colour (70, 76, 86);
    g.setGradientFill (juce::ColourGradient::vertical (fill.brighter (0.25f), face.getY(), fill.darker (0.3f), face.getBottom()));
    g.fillRoundedRectangle (face, 2.5f);
    icon (g, Icon::plus, face.reduced (2.5f), on ? juce::Colours::black : juce::Colours::white);
}
} // namespace

std::vector<StudioPicture> studioPictures (const Fonts& f)
{
    using E = EmbeddedPicture;
    std::vector<StudioPicture> out;
    out.push_back ({ E::studioLogo, "studio-logo", 542, 162, [&f] (auto& g, int w, int h) { logo (g, w, h, f); } });
    out.push_back ({ E::studioAlternate, "studio-alternate", 369, 379, [] (auto& g, int w, int h) { alternate (g, w, h); } });
    // The order must match the header values in EmbeddedPicture, because the index i goes into the
    // computed value: groups of four first, then groups of eight.
    const char* captions[] = { "INSTRUMENTS 1-4", "INSTRUMENTS 5-8", "INSTRUMENTS 9-12",
                               "INSTRUMENTS 13-16", "INSTRUMENTS 1-8", "INSTRUMENTS 9-16" };
    // Each caption takes two consecutive values, off then on. Caption 2 ("INSTRUMENTS 9-12") when
    // on gets studioHeader1To4Off + 2 * 2 + 1, which is offset 5.
    for (int i = 0; i < 6; ++i)
        for (const bool on : { false, true })
            out.push_back ({ static_cast<E> (static_cast<int> (E::studioHeader1To4Off) + 2 * i + (on ? 1 : 0)), "studio-header",
                             179, 17, [&f, caption = juce::String (captions[i]), on] (auto& g, int w, int h) {
                                 headerBar (g, w, h, f, caption, on);
                             } });
    // k counts through the tile values in loop order: normal, lit, compact normal, compact lit.
    // Swapping the loops would put pictures under the wrong values.
    int k = 0;
    for (const bool compact : { false, true })
        for (const bool lit : { false, true })
            out.push_back ({ static_cast<E> (static_cast<int> (E::studioTileNormal) + k++), "studio-tile", 179,
                             compact ? 35 : 79, [lit, compact] (auto& g, int w, int h) { tile (g, w, h, lit, compact); } });
    out.push_back ({ E::studioSelectOffNormal, "studio-select", 17, 17, [] (auto& g, int w, int h) { selectToggle (g, w, h, false, false); } });
    out.push_back ({ E::studioSelectOffOver, "studio-select-over", 17, 17, [] (auto& g, int w, int h) { selectToggle (g, w, h, true, false); } });
    out.push_back ({ E::studioSelectOn, "studio-select-on", 17, 17, [] (auto& g, int w, int h) { selectToggle (g, w, h, false, true); } });
    return out;
}

} // namespace artgen
