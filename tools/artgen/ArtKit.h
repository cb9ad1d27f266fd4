#pragma once

#include <juce_graphics/juce_graphics.h>

#include "gui/toolkit/QMXPanelLayout.h"

// The artwork generator's drawing kit: one palette per skin variant and the
// parts every picture is made of (panels, wells, buttons, knobs, icons).
namespace artgen
{

/** The typefaces labels are drawn with, read from the font files given to
    the generator, so the pictures never depend on what a machine has
    installed. */
struct Fonts
{
    juce::Typeface::Ptr sans, sansBold, condensedBold, mono, display;
    juce::Font bold (float height) const { return juce::Font (sansBold).withHeight (height); }
    juce::Font plain (float height) const { return juce::Font (sans).withHeight (height); }
    juce::Font screen (float height) const { return juce::Font (mono).withHeight (height); }
    /** Legends on caps and on the panel. */
    juce::Font legend (float height) const { return juce::Font (condensedBold).withHeight (height); }
    /** The logo and the titles. */
    juce::Font title (float height) const { return juce::Font (display).withHeight (height); }
};

/** Colours of one skin. Variant 2 is the one the editor shows; the others
    are registered alternatives. */
struct Palette
{
    juce::Colour panel, panelEdge, well, wellEdge, cap, capLight, label, accent, lit, glow;
    /** The light skin of the captions background (resource 2). */
    bool light = false;
};
Palette paletteFor (int variant);
/** The same variant's light skin: the panel the captions (navy) are read on. */
Palette lightPaletteFor (int variant);

enum class Icon
{
    none, play, pause, playPause, record, stop, arrowUp, arrowDown, arrowLeft, arrowRight,
    plus, minus, cross, tick, motion, folder, document, goUp, dot
};

enum class ButtonState { normal, over, down, on, onDown, disabled, accent, playing, playingOn };

struct ButtonLook
{
    juce::String label;
    Icon icon = Icon::none;
    ButtonState state = ButtonState::normal;
    juce::Colour litColour;
    float corner = 5.0f;
    bool round = false;
    bool led = true;
    /** Where the cap sits in the picture; null for the default of its shape. */
    const KORVANE_TAVIK_LOWBREL::QMXPanelLayout::Face* face = nullptr;
};

/** The cap's shape in a picture of (w, h): the look's face, or the default. */
juce::Path capShape (int w, int h, const ButtonLook& look);

/** A hardware-like panel surface with a faint brushed grain. */
void panelSurface (juce::Graphics& g, juce::Rectangle<float> area, const Palette& p, int seed);
void screw (juce::Graphics& g, juce::Point<float> centre, float radius, const Palette& p);
/** A recessed section with its title printed on the panel above the floor. */
void well (juce::Graphics& g, juce::Rectangle<float> area, const Palette& p, const Fonts& f,
           const juce::String& title, juce::Colour titleColour);
/** The dark glass of a display. */
void screenGlass (juce::Graphics& g, juce::Rectangle<float> area, const Palette& p);
/** A socket a knob or button of a view sits in. */
void socketRing (juce::Graphics& g, juce::Rectangle<float> area, const Palette& p);
/** The recess of a face placed on a panel, its rim socketRim wide. */
void socket (juce::Graphics& g, const KORVANE_TAVIK_LOWBREL::QMXPanelLayout::Face& face,
             const KORVANE_TAVIK_LOWBREL::QMXPanelLayout::Placement& at, const Palette& p);
/** The face's outline at a placement, grown by grow pixels. */
juce::Path facePath (const KORVANE_TAVIK_LOWBREL::QMXPanelLayout::Face& face,
                     const KORVANE_TAVIK_LOWBREL::QMXPanelLayout::Placement& at, float grow);
/** The light from above: a soft shadow under a shape, below the alpha that takes clicks. */
void dropShadow (juce::Graphics& g, const juce::Path& shape, float lift);

/** A pressable cap filling (w, h) with transparent corners: the alpha is the
    control's shape. */
void button (juce::Graphics& g, int w, int h, const Palette& p, const Fonts& f, const ButtonLook& look);
void icon (juce::Graphics& g, Icon kind, juce::Rectangle<float> area, juce::Colour colour);

/** One frame of a rotary knob at position 0..1 (pointer from -135 to +135
    degrees), centred in area. */
void knobFrame (juce::Graphics& g, juce::Rectangle<float> area, float position, const Palette& p,
                juce::Colour arcColour);
/** One frame of the endless encoder: a lit dot ring around a turned cap. */
void encoderFrame (juce::Graphics& g, juce::Rectangle<float> area, float position, const Palette& p);
/** One frame of the jog wheel turned by fraction of a full turn. */
void jogFrame (juce::Graphics& g, juce::Rectangle<float> area, float turn, const Palette& p);

void textIn (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, const juce::Font& font,
             juce::Colour colour, juce::Justification justification = juce::Justification::centred);

} // namespace artgen
