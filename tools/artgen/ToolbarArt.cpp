/*
 * Builds the list of toolbar pictures: two backgrounds, the button states, a knob strip, lamps and
 * bars. Each entry carries a painter that runs only when its holder calls it, and many of these
 * painters keep a reference to the fonts, which must outlive the list. The backgrounds take their
 * recesses from the toolbar layout, so that wells and controls share one set of coordinates.
 * Button pictures are numbered from a first enumerator plus a state index, which ties the state
 * tables here to the order of EmbeddedPicture.
 */
#include "ToolbarArt.h"

#include "gui/editor/QMXToolbarLayout.h"
#include "gui/toolkit/QMXColours.h"

namespace artgen
{

namespace
{
using KORVANE_TAVIK_LOWBREL::EmbeddedPicture;
using KORVANE_TAVIK_LOWBREL::QMXColours::colourBlue;
using KORVANE_TAVIK_LOWBREL::QMXColours::colourLightBlue;
using KORVANE_TAVIK_LOWBREL::QMXColours::colourOrange;
namespace layout = KORVANE_TAVIK_LOWBREL::toolbar_layout;
using Rect = juce::Rectangle<float>;

// The offsets move a box that is given relative to a strip to its place on the whole toolbar, or
// apply the standalone shift.
Rect rectOf (const layout::Box& b, int dx = 0, int dy = 0)
{
    return { (float) (b.x + dx), (float) (b.y + dy), (float) b.w, (float) b.h };
}

/** A recess a button sits in; above the strip's top edge it is cut off. */
void slot (juce::Graphics& g, Rect r, const Palette& p)
{
    // The top trim first removes the part above row 0, then one pixel more. A box at y = -2 loses
    // 3 pixels and starts at row 1, so its rounded corners stay visible.
    r = r.reduced (1.0f, 0.0f).withTrimmedTop (std::max (0.0f, -r.getY()) + 1.0f).withTrimmedBottom (1.0f);
    g.setColour (p.wellEdge.withAlpha (0.85f));
    g.fillRoundedRectangle (r, 4.0f);
    g.setColour (juce::Colours::white.withAlpha (0.07f));
    g.drawLine (r.getX() + 3, r.getBottom() + 0.5f, r.getRight() - 3, r.getBottom() + 0.5f, 1.0f);
}

/** A black well under a meter, a lamp or the CPU bar. */
void lampWell (juce::Graphics& g, Rect r, const Palette& p)
{
    // The black reaches one pixel past the lamp and the outline takes the next pixel out, so a
    // control drawn at r itself leaves both visible as a frame.
    g.setColour (juce::Colours::black);
    g.fillRect (r.expanded (1.0f));
    g.setColour (p.wellEdge.brighter (0.4f));
    g.drawRect (r.expanded (2.0f), 1.0f);
}

// Paints one toolbar background, panel first and then the recesses over it. The plugin and
// standalone pictures differ in the place of three buttons and in the tempo area.
void background (juce::Graphics& g, int w, int h, bool standalone, const Fonts& f)
{
    const auto p = paletteFor (2);
    // The gradient ends at row 30; any rows below it take the darker end colour.
    g.setGradientFill (juce::ColourGradient::vertical (p.panel.darker (0.15f), 0.0f, p.panel.darker (0.55f), 30.0f));
    g.fillRect (0, 0, w, h);
    // The editor shows the top 30 rows: its lower edge is drawn there.
    g.setColour (p.panelEdge);
    g.fillRect (0, 29, w, 1);
    g.setColour (juce::Colours::white.withAlpha (0.08f));
    g.fillRect (0, 0, w, 1);

    // Only the Top, Center and Bottom recesses move in the standalone picture; load, save and
    // controller keep their places.
    const int d = standalone ? layout::kStandaloneShift : 0;
    for (const auto& b : { layout::kLoad, layout::kSave, layout::kController })
        slot (g, rectOf (b), p);
    for (const auto& b : { layout::kTop, layout::kCenter, layout::kBottom })
        slot (g, rectOf (b, d), p);
    screenGlass (g, rectOf (layout::kProjectName).expanded (3.0f, 2.0f), p);
    // The standalone picture has a glass for the tempo label where the plugin has recesses for the
    // host and tempo switches. The switch boxes are relative to the host strip, so its x is added.
    if (standalone)
        screenGlass (g, rectOf (layout::kTempoLabel).expanded (2.0f, 2.0f), p);
    else
        for (const auto& b : { layout::kHostSwitch, layout::kTempoSwitch })
            slot (g, rectOf (b, layout::kHostStrip.x), p);

    // The knob and switch boxes are relative to the metronome strip, hence the added x.
    const int mx = layout::kMetronomeStrip.x;
    socketRing (g, rectOf (layout::kClickKnob, mx).expanded (1.0f), p);
    slot (g, rectOf (layout::kMetronomeSwitch, mx), p);

    // The bar is placed inside the CPU level display, so this is the one box that needs both an x
    // and a y offset.
    lampWell (g, rectOf (layout::kCpuBar, layout::kCpuLevel.x, layout::kCpuLevel.y), p);
    for (const auto& b : { layout::kClockInLamp, layout::kClockOutLamp, layout::kTopMeter, layout::kBottomMeter })
        lampWell (g, rectOf (b), p);
    const int sx = layout::kSoftClipStrip.x;
    for (const auto& b : { layout::kUpperClipLamp, layout::kLowerClipLamp })
        lampWell (g, rectOf (b, sx), p);
    slot (g, rectOf (layout::kSoftClipSwitch, sx), p);

    // Small legends beside the lamps, printed on the strip.
    const auto legend = f.legend (7.0f);
    // These positions are plain numbers, not taken from the layout: if the clock lamps move there,
    // the legends must be moved here by hand.
    textIn (g, "IN", { 682.0f, 5.0f, 14.0f, 8.0f }, legend, p.label.withAlpha (0.7f), juce::Justification::centredLeft);
    textIn (g, "OUT", { 682.0f, 16.0f, 18.0f, 8.0f }, legend, p.label.withAlpha (0.7f), juce::Justification::centredLeft);
}

/** The four states the pictures hold: normal, mouse over, pressed (bright), dimmed. */
constexpr ButtonState kStates[] = { ButtonState::normal, ButtonState::over, ButtonState::onDown, ButtonState::disabled };

// Draws a text button through the shared button painter. It uses the same palette number as the
// background, so the two keep matching when that palette changes.
void labelled (juce::Graphics& g, int w, int h, const Fonts& f, const juce::String& label, ButtonState state)
{
    button (g, w, h, paletteFor (2), f, { label, Icon::none, state, colourLightBlue, 5.0f, false, false });
}

// Gives the icon colour for a state: faint when disabled, and dark when onDown, where the label
// colour would be lost on the bright face. Any other state uses the plain label colour.
juce::Colour inkOf (ButtonState state)
{
    const auto p = paletteFor (2);
    if (state == ButtonState::disabled)
        return p.label.withAlpha (0.3f);
    return state == ButtonState::onDown ? juce::Colour (24, 16, 8).withAlpha (0.85f) : p.label;
}

/** A metronome: its body, scale and pendulum. */
void metronomeIcon (juce::Graphics& g, Rect r, juce::Colour ink)
{
    // The body is a trapezium whose top is 0.36 of the bottom width. The pendulum leans from the
    // bottom centre to the top right, with its weight about half way up.
    juce::Path body;
    body.startNewSubPath (r.getCentreX() - r.getWidth() * 0.18f, r.getY());
    body.lineTo (r.getCentreX() + r.getWidth() * 0.18f, r.getY());
    body.lineTo (r.getRight(), r.getBottom());
    body.lineTo (r.getX(), r.getBottom());
    body.closeSubPath();
    g.setColour (ink);
    g.strokePath (body, juce::PathStrokeType (1.4f));
    g.drawLine (r.getCentreX(), r.getBottom() - 1.5f, r.getRight() - 1.0f, r.getY() + 1.0f, 1.4f);
    g.fillEllipse (r.getCentreX() + r.getWidth() * 0.16f - 2.0f, r.getCentreY() - 2.0f, 4.0f, 4.0f);
}

/** The controller: four pads and a wheel. */
void controllerIcon (juce::Graphics& g, Rect r, juce::Colour ink)
{
    g.setColour (ink);
    g.drawRoundedRectangle (r, 2.0f, 1.2f);
    // The pads scale with the height but the margin and gap are fixed. At a height of 14.5 a pad
    // is about 4.4 wide and the second one starts about 8.4 from the edge.
    const float cell = r.getHeight() * 0.3f;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            g.fillRoundedRectangle (r.getX() + 2.5f + (float) i * (cell + 1.5f), r.getY() + 2.5f + (float) j * (cell + 1.5f),
                                    cell, cell, 1.0f);
    const float wheel = r.getHeight() * 0.55f;
    g.drawEllipse (r.getRight() - wheel - 2.5f, r.getCentreY() - wheel * 0.5f, wheel, wheel, 1.2f);
}

// Passes an empty label and no icon to the button painter, then draws its own icon over the face.
// On a 33 x 33 button the inset of 28 percent leaves a square of about 14.5, which moves down one
// pixel when the button is pressed.
void iconButton (juce::Graphics& g, int w, int h, const Fonts& f, ButtonState state,
                 void (*paintIcon) (juce::Graphics&, Rect, juce::Colour))
{
    button (g, w, h, paletteFor (2), f, { {}, Icon::none, state, colourLightBlue, 5.0f, false, false });
    const float lift = state == ButtonState::onDown || state == ButtonState::down ? 1.0f : 0.0f;
    paintIcon (g, Rect ((float) w, (float) h).reduced ((float) w * 0.28f).translated (0.0f, lift), inkOf (state));
}

void clipLamp (juce::Graphics& g, int w, int h)
{
    const Rect r (0, 0, (float) w, (float) h);
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (255, 90, 70), 0.0f, juce::Colour (170, 16, 10), (float) h));
    g.fillRect (r);
    g.setColour (juce::Colour (255, 200, 180));
    g.fillRect (1, 1, 2, 1);
}

/** Five-row segments from the bottom, blue to orange near the top. */
void cpuBar (juce::Graphics& g, int w, int h)
{
    for (int y = 0; y < h; ++y)
    {
        // Counted from the bottom, each third row is a gap. With h = 15 the gaps are rows 12, 9,
        // 6, 3 and 0, so only rows 1 and 2 actually show orange.
        const bool gap = (h - 1 - y) % 3 == 2;
        const auto lit = y < 4 ? colourOrange : colourLightBlue;
        g.setColour (gap ? juce::Colour (10, 14, 20) : lit.darker ((float) (h - y) * 0.01f));
        g.fillRect (0, y, w, 1);
    }
}

/** Segments of three columns, orange over the last fifth. */
void meterStrip (juce::Graphics& g, int w, int h)
{
    for (int x = 0; x < w; ++x)
    {
        // Three lit columns and a gap make a period of four. A width of 147 is 37 periods less the
        // last gap, so the strip ends on a full segment.
        const bool gap = x % 4 == 3;
        // Integer arithmetic: for w = 147 the orange starts at 588 / 5 = column 117.
        const auto lit = x >= w * 4 / 5 ? colourOrange : colourBlue.brighter (0.3f);
        g.setColour (gap ? juce::Colour (8, 10, 14) : lit);
        g.fillRect (x, 0, 1, h);
        if (! gap)
        {
            g.setColour (juce::Colours::white.withAlpha (0.25f));
            g.fillRect (x, 0, 1, 1);
        }
    }
}
} // namespace

std::vector<ToolbarPicture> toolbarPictures (const Fonts& f)
{
    using E = EmbeddedPicture;
    std::vector<ToolbarPicture> out;
    // Steps from a group's first value to a later one, which works only while the group's values
    // stay consecutive in EmbeddedPicture.
    auto at = [] (E first, int offset) { return static_cast<E> (static_cast<int> (first) + offset); };

    out.push_back ({ E::toolbarBackgroundPlugin, "toolbar-plugin", layout::kWidth, layout::kBackgroundHeight,
                     [&f] (auto& g, int w, int h) { background (g, w, h, false, f); } });
    out.push_back ({ E::toolbarBackgroundStandalone, "toolbar-standalone", layout::kWidth, layout::kBackgroundHeight,
                     [&f] (auto& g, int w, int h) { background (g, w, h, true, f); } });

    struct Labelled
    {
        E first;
        const char* name;
        const char* label;
    };
    // Each row yields four pictures, offset k going with kStates[k]: toolbarLoadNormal + 2 is the
    // pressed Load button. The painter copies row, because this temporary list is gone by the time
    // it runs.
    for (const auto& row : { Labelled { E::toolbarLoadNormal, "toolbar-load", "Load" },
                             Labelled { E::toolbarSaveNormal, "toolbar-save", "Save" },
                             Labelled { E::toolbarTopNormal, "toolbar-top", "Top" },
                             Labelled { E::toolbarCenterNormal, "toolbar-center", "Center" },
                             Labelled { E::toolbarBottomNormal, "toolbar-bottom", "Bottom" },
                             Labelled { E::toolbarHostNormal, "toolbar-host", "Host" },
                             Labelled { E::toolbarTempoNormal, "toolbar-tempo", "Tempo" } })
        for (int k = 0; k < 4; ++k)
            out.push_back ({ at (row.first, k), row.name, 50, 33, [&f, row, k] (auto& g, int w, int h) {
                                labelled (g, w, h, f, row.label, kStates[k]);
                            } });
    for (int k = 0; k < 4; ++k)
    {
        out.push_back ({ at (E::toolbarMetronomeNormal, k), "toolbar-metronome", 33, 33,
                         [&f, k] (auto& g, int w, int h) { iconButton (g, w, h, f, kStates[k], metronomeIcon); } });
        out.push_back ({ at (E::toolbarSoftClipNormal, k), "toolbar-soft-clip", 33, 33,
                         [&f, k] (auto& g, int w, int h) { labelled (g, w, h, f, "Soft Clip", kStates[k]); } });
    }
    // The controller: dark, lighter under the mouse, bright.
    const ButtonState controllerStates[] = { ButtonState::normal, ButtonState::over, ButtonState::onDown };
    // The controller has three pictures and no dimmed one, so it uses its own state table; a
    // fourth step would run into the values of another picture.
    for (int k = 0; k < 3; ++k)
        out.push_back ({ at (E::toolbarControllerDark, k), "toolbar-controller", 33, 33,
                         [&f, state = controllerStates[k]] (auto& g, int w, int h) {
                             iconButton (g, w, h, f, state, controllerIcon);
                         } });
    // 65 square frames of 29 pixels stacked downwards make the height of 1885. Frame 0 stands for
    // 0.0, frame 32 for 0.5 and frame 64 for 1.0, hence the division by 64 and not 65.
    out.push_back ({ E::toolbarClickKnobStrip, "toolbar-click-knob", 29, 1885, [] (auto& g, int w, int) {
                        for (int frame = 0; frame < 65; ++frame)
                            knobFrame (g, Rect (0, (float) frame * 29, (float) w, 29).reduced (0.5f), (float) frame / 64.0f,
                                       paletteFor (2), colourOrange);
                    } });
    out.push_back ({ E::toolbarClipLamp, "toolbar-clip-lamp", 5, 6, [] (auto& g, int w, int h) { clipLamp (g, w, h); } });
    out.push_back ({ E::toolbarCpuBar, "toolbar-cpu-bar", 6, 15, [] (auto& g, int w, int h) { cpuBar (g, w, h); } });
    out.push_back ({ E::toolbarMeterStrip, "toolbar-meter", 147, 6, [] (auto& g, int w, int h) { meterStrip (g, w, h); } });
    return out;
}

} // namespace artgen
