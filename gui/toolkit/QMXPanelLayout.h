#pragma once

#include <cstdint>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

/** Where the main panel's controls stand, once for the pictures and the
    views: the artwork generator paints each control's socket into the
    panel's backgrounds and each cap into its pictures from these numbers,
    and the panel's sections place their children by them. So a socket
    cannot disagree with the control put in it. */
namespace QMXPanelLayout
{
    struct Box
    {
        int x = 0, y = 0, w = 0, h = 0;
        constexpr int right() const noexcept { return x + w; }
        constexpr int bottom() const noexcept { return y + h; }
    };

    constexpr int panelWidth = 890, panelHeight = 665;
    /** The background pictures (resource ids 1 and 2) are drawn here at their own size. */
    constexpr int backgroundX = 11, backgroundY = 8;

    enum class Section : int
    {
        panel, sequencer, stepRow, main, transport, patternRecall, livePad, instrumentSelect, instrumentEdit
    };
    /** A section's bounds in its parent's coordinates (the panel's own: 0, 0, 890, 665). */
    Box sectionBounds (Section section) noexcept;
    /** The same in panel coordinates. */
    Box sectionOnPanel (Section section) noexcept;

    enum class Shape : std::uint8_t
    {
        rounded, // a key: rounded rectangle of the face's box
        circle,  // a round cap inscribed in the face's box
        ring     // a lamp ring around the box's centre, from innerRadius to the box's half width
    };

    /** How the cap of a picture sits in it. Everything outside the face is
        shadow and glow, painted below the alpha that takes clicks. */
    struct Face
    {
        int firstId;        // resource ids firstId .. firstId + idCount - 1, or -1 (an embedded picture)
        int idCount;
        int pictureW, pictureH; // one frame of a strip
        Shape shape;
        float x, y, w, h;   // the face's box in the picture
        float corner;       // rounded keys
        float innerRadius;  // rings
    };

    /** What the panel shows under a control. */
    enum class Kind : std::uint8_t
    {
        picture, // a button, knob or wheel drawn from its pictures: a socket
        text,    // text the view draws straight on the panel: a legend field in its ink's contrast
        screen,  // a display the view writes on: glass
        pad      // the live pad's touch area: a dark pad in a light bezel
    };

    /** Which background carries it: resource 1 (captions off), 2 (captions on) or both. */
    enum class Skin : std::uint8_t { both, normal, captions };

    struct Control
    {
        const char* name;
        Section section;
        Box bounds;           // in its section, as the view sets it; w and h 0 for the picture's own size
        Kind kind;
        int face;             // index in faces() for pictures, else -1
        Skin skin;
        std::uint32_t ink;    // text: the ARGB colour the view draws in
        std::uint32_t inkOn;  // text: its second colour (lit, selected), or 0
        bool fitted;          // the picture is scaled into the bounds keeping its proportions, centred
    };

    const std::vector<Face>& faces();
    const std::vector<Control>& controls();

    /** The face of a resource id, or nullptr for ids no main-panel control shows. */
    const Face* faceOfResource (int id) noexcept;

    /** Faces of the embedded pictures of the main panel. */
    enum class EmbeddedFace : int { jogWheel, wheelModeInstrument, wheelModeKit };
    const Face& faceOf (EmbeddedFace which) noexcept;

    /** The first control of that name in the section (either skin), or nullptr. */
    const Control* controlNamed (Section section, const char* name) noexcept;
    /** Its bounds in its section, or an empty box at (0, 0) when there is none. */
    Box boundsNamed (Section section, const char* name) noexcept;

    /** A control's bounds in panel coordinates (w and h as in the table). */
    Box onPanel (const Control& control) noexcept;

    /** Where a control's picture lands on the panel: at its top-left at its
        own size, or scaled into its bounds; the other kinds give their bounds. */
    struct Placement
    {
        float x, y, w, h, scale;
    };
    Placement pictureOnPanel (const Control& control) noexcept;

    /** Rim of a socket around its face, in pixels. */
    constexpr float socketRim = 2.0f;

    /** The logo in caption mode: the button's bounds, the picture scaled into them keeping its proportions. */
    constexpr Box logoCaptionBounds { 325, 234, 255, 64 };
} // namespace QMXPanelLayout

} // namespace KORVANE_TAVIK_LOWBREL
