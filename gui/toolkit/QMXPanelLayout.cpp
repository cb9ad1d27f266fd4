/*
 * Holds the main panel's geometry as constant tables and answers lookups and coordinate questions
 * from them. The Tables constructor registers picture faces first, then adds controls that refer
 * to those faces by index, so a face has to exist before its control. The first call that reaches
 * tables() runs the constructor, and the result then stays unchanged for the rest of the process.
 * Control bounds are relative to their section; onPanel and pictureOnPanel turn them into panel
 * coordinates by adding the offsets of the section and its parents. Returned references and
 * pointers lead into the shared tables, so callers must not free them.
 */
#include "gui/toolkit/QMXPanelLayout.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace KORVANE_TAVIK_LOWBREL
{

namespace QMXPanelLayout
{

namespace
{
// One row per Section value, found by casting the enum to an index, so a new section needs its row
// at the matching position. The panel names itself as parent, which marks the end of the walk in
// sectionOnPanel.
struct SectionEntry
{
    Section parent;
    // Relative to the parent's top-left corner. The live pad's height is forced even: 0.2 * 665
    // gives 133, integer halving gives 66, and doubling gives 132.
    Box bounds;
};

// In Section order.
constexpr std::array<SectionEntry, 9> sectionTable { {
    { Section::panel, { 0, 0, panelWidth, panelHeight } },
    { Section::panel, { 0, 0, panelWidth - 80, 147 } },      // sequencer
    { Section::sequencer, { 80, 28, 650, 70 } },            // its step row
    { Section::panel, { 24, 87, 350, 62 } },                 // main section
    { Section::main, { 0, 0, 220, 95 } },                    // transport
    { Section::panel, { 586, 102, 275, 230 } },              // pattern recall
    { Section::panel, { 40, 167, 300, 2 * ((int) (0.2 * panelHeight) / 2) } }, // live pad
    { Section::panel, { 0, 267, panelWidth, 370 } },         // instrument select
    { Section::panel, { 275, 267, 375, 70 } },               // instrument edit
} };

constexpr std::uint32_t black = 0xff000000u, white = 0xffffffffu;

/** The ring of pattern buttons and the arc of bank and song buttons stand
    around the jog wheel's centre; each picture's size is chosen so its cap
    sits on the ring (radius 87) near the picture's middle. */
struct PatternCap
{
    // base is the first of five consecutive resource ids for the button; w and h are the size of
    // one picture.
    int base, w, h;
    // Centre of the round cap, measured from the picture's top-left corner.
    float cx, cy;
};
constexpr std::array<PatternCap, 16> patternCaps { {
    { 114, 46, 46, 23.0f, 22.0f }, { 119, 45, 51, 22.3f, 25.6f }, { 124, 49, 53, 24.5f, 28.5f },
    { 129, 47, 53, 23.4f, 27.7f }, { 134, 42, 46, 20.0f, 23.0f }, { 139, 47, 46, 23.4f, 22.3f },
    { 144, 49, 49, 24.5f, 24.5f }, { 149, 45, 47, 22.3f, 23.4f }, { 154, 48, 46, 24.0f, 20.0f },
    { 79, 53, 47, 27.7f, 23.4f },  { 84, 53, 49, 28.5f, 24.5f },  { 89, 51, 46, 25.6f, 22.3f },
    { 94, 44, 48, 22.0f, 24.0f },  { 99, 51, 53, 25.6f, 27.7f },  { 104, 53, 53, 28.5f, 28.5f },
    { 109, 53, 51, 27.7f, 25.6f },
} };
// Picture corners inside pattern recall, clockwise from the top; the constructor adds 2 to each y.
// Corner plus cap centre lands on the ring around (146, 117): button 1 gives 123 + 23 = 146 across
// and 6 + 2 + 22 = 30 down, 87 above the centre. A picture whose size or cap centre changes
// therefore needs a new corner too.
constexpr int patternX[16] = { 123, 157, 183, 203, 213, 203, 183, 157, 122, 85, 56, 40, 37, 40, 56, 85 };
constexpr int patternY[16] = { 6, 9, 25, 54, 92, 126, 152, 172, 182, 172, 152, 126, 91, 54, 25, 9 };
constexpr float patternCapRadius = 13.5f;

// Places the cap 3 pixels from the left and 2 from the top of its picture. For the step key, a 32
// by 40 cap in a 38 by 47 picture leaves 3 pixels on the right and 5 below.
Face key (int firstId, int count, int w, int h, float fw, float fh, float corner)
{
    return { firstId, count, w, h, Shape::rounded, 3.0f, 2.0f, fw, fh, corner, 0.0f };
}

// Converts centre and radius to the enclosing box that Face stores. The encoder, centre 23.5 and
// radius 21.5, gets a box at (2, 2) that is 43 wide and high.
Face roundCap (int firstId, int count, int w, int h, float cx, float cy, float radius)
{
    return { firstId, count, w, h, Shape::circle, cx - radius, cy - radius, 2 * radius, 2 * radius, 0.0f, 0.0f };
}

// Controls keep bare pointers to their names, and the generated ones point into this object's
// names vector. A copy would still point at the strings of the original, so the single instance is
// built in place.
struct Tables
{
    std::vector<Face> faces;
    std::vector<Control> controls;
    // Indices into faces, in the order of EmbeddedFace, because faceOf casts that enum to the
    // subscript.
    int embedded[3] {};
    std::vector<std::string> names; // keeps the generated names alive

    // Returns an index rather than a pointer, since later additions can reallocate the vector and
    // move the faces.
    int add (Face face)
    {
        faces.push_back (face);
        return (int) faces.size() - 1;
    }
    // Stores the name pointer without copying the text, so pass a literal or a string kept in
    // names. The order of calls matters when a section holds two controls of the same name, as
    // controlNamed returns the earlier one.
    void put (const char* name, Section section, Box bounds, Kind kind, int face, Skin skin = Skin::both,
              std::uint32_t ink = 0, std::uint32_t inkOn = 0, bool fitted = false)
    {
        controls.push_back ({ name, section, bounds, kind, face, skin, ink, inkOn, fitted });
    }
    Tables()
    {
        // The capacity must cover every generated name. Growing the vector would move the strings,
        // and short ones hold their characters inside the object, so pointers already given to
        // controls would dangle. The loops below make 130 names: 16 steps, 4 banks, 16 patterns, 6
        // edit encoders and 11 for each of 8 columns.
        names.reserve (200);
        auto name = [this] (std::string text) {
            names.push_back (std::move (text));
            return names.back().c_str();
        };

        const int step = add (key (18, 8, 38, 47, 32, 40, 4));
        const int loopMode = add (key (219, 5, 38, 28, 32, 21, 3));
        const int accent = add (key (189, 5, 39, 28, 33, 21, 3));
        const int erase = add (key (194, 5, 39, 28, 33, 21, 3));
        const int pageRight = add (key (199, 5, 39, 28, 33, 21, 3));
        const int pageLeft = add (key (239, 5, 39, 28, 33, 21, 3));
        const int encoder = add (roundCap (26, 1, 47, 47, 23.5f, 23.5f, 21.5f));
        const int record = add (key (234, 5, 47, 47, 41, 40, 6));
        const int stop = add (key (274, 5, 47, 47, 41, 40, 6));
        const int play = add (key (229, 5, 54, 47, 48, 40, 6));
        const int tap = add (key (279, 5, 47, 47, 41, 40, 6));
        const int selectMode = add (key (254, 5, 38, 47, 32, 40, 4));
        const int half = add (key (184, 5, 38, 47, 32, 40, 4));
        const int muteMode = add (key (224, 5, 38, 47, 32, 40, 4));
        const int soloMode = add (key (269, 5, 38, 47, 32, 40, 4));
        const int lamp = add (roundCap (77, 2, 16, 16, 8.0f, 7.5f, 6.0f));
        // Pressed a pixel lower, the pad still ends above its name below.
        const int pad = add ({ 27, 5, 88, 88, Shape::rounded, 6.0f, 2.0f, 76.0f, 76.0f, 9.0f, 0.0f });
        const int song = add (roundCap (179, 5, 41, 41, 20.5f, 19.5f, 15.0f));
        const int bankLarge[2] = { add (roundCap (159, 5, 49, 48, 24.5f, 23.5f, 13.5f)),
                                   add (roundCap (174, 5, 49, 48, 24.5f, 23.5f, 13.5f)) };
        const int bankSmall[2] = { add (roundCap (164, 5, 45, 43, 22.5f, 21.0f, 13.5f)),
                                   add (roundCap (169, 5, 45, 43, 22.5f, 21.0f, 13.5f)) };
        int pattern[16];
        for (int j = 0; j < 16; ++j)
        {
            const auto& c = patternCaps[(size_t) j];
            pattern[j] = add (roundCap (c.base, 5, c.w, c.h, c.cx, c.cy, patternCapRadius));
        }
        const int liveFilter = add (key (204, 5, 45, 33, 39, 26, 5));
        const int liveSlicer = add (key (259, 5, 43, 30, 37, 23, 5));
        const int liveRoller = add (key (244, 5, 47, 34, 41, 27, 5));
        const int liveCaption[3] = { add (key (209, 5, 41, 28, 35, 21, 4)), add (key (264, 5, 41, 28, 35, 21, 4)),
                                     add (key (249, 5, 41, 28, 35, 21, 4)) };
        const int logo = add ({ 0, 1, 302, 82, Shape::rounded, 6.0f, 26.0f, 290.0f, 42.0f, 7.0f, 0.0f });
        embedded[0] = add ({ -1, 0, 90, 90, Shape::circle, 11.0f, 11.0f, 68.0f, 68.0f, 0.0f, 0.0f });
        // The two wheel-mode rings stand around the jog wheel's centre.
        embedded[1] = add ({ -1, 0, 122, 130, Shape::ring, 3.0f, 11.0f, 116.0f, 116.0f, 0.0f, 49.0f });
        embedded[2] = add ({ -1, 0, 94, 102, Shape::ring, 1.0f, 2.0f, 90.0f, 90.0f, 0.0f, 38.0f });

        using S = Section;
        using K = Kind;
        // The panel's own children.
        put ("info", S::panel, { 25, 40, 20, 20 }, K::text, -1, Skin::both, black, white);
        put ("shuffle", S::panel, { 721, 42, 0, 0 }, K::picture, encoder);
        put ("main volume", S::panel, { 776, 42, 0, 0 }, K::picture, encoder);
        // The wheel and both rings below share the centre (732, 219): across, 687 + 11 + 34, 671 +
        // 3 + 58 and 686 + 1 + 45 all give 732. The pattern ring has the same centre, 586 + 146
        // and 102 + 117, so these positions have to move together.
        put ("jog wheel", S::panel, { 687, 174, 0, 0 }, K::picture, embedded[0]);
        put ("instr", S::panel, { 671, 150, 0, 0 }, K::picture, embedded[1]);
        put ("kit", S::panel, { 686, 172, 0, 0 }, K::picture, embedded[2]);
        put ("logo", S::panel, { 288, 215, 302, 82 }, K::picture, logo, Skin::normal);
        // Comes after the normal logo, so a lookup of "logo" by name yields the unscaled one.
        put ("logo", S::panel, logoCaptionBounds, K::picture, logo, Skin::captions, 0, 0, true);
        put ("screen", S::panel, { 363, 194, 170, 41 }, K::screen, -1, Skin::both, 0xccffffffu);

        // Sequencer section: loop controls, page, accent and erase keys, the step row.
        put ("loop divide", S::sequencer, { 450, 99, 0, 0 }, K::picture, encoder);
        put ("loop mode", S::sequencer, { 499, 115, 0, 0 }, K::picture, loopMode);
        put ("loop position", S::sequencer, { 538, 99, 0, 0 }, K::picture, encoder);
        put ("page left", S::sequencer, { 360, 91, 0, 0 }, K::picture, pageLeft);
        put ("page right", S::sequencer, { 400, 91, 0, 0 }, K::picture, pageRight);
        put ("accent", S::sequencer, { 360, 122, 0, 0 }, K::picture, accent);
        put ("erase", S::sequencer, { 400, 122, 0, 0 }, K::picture, erase);
        for (int i = 0; i < 16; ++i)
            put (name ("step " + std::to_string (i + 1)), S::stepRow, { 8 + 39 * i, 14, 47, 54 }, K::picture, step);

        // Main section and its transport.
        put ("record", S::transport, { 64, 12, 0, 0 }, K::picture, record);
        put ("stop", S::transport, { 113, 12, 0, 0 }, K::picture, stop);
        put ("play", S::transport, { 162, 12, 0, 0 }, K::picture, play);
        put ("tap", S::main, { 220, 12, 53, 66 }, K::picture, tap);
        put ("tempo", S::main, { 275, 12, 0, 0 }, K::picture, encoder);

        // Pattern recall: the song key, the bank arc and the pattern ring.
        put ("song", S::patternRecall, { 36, 7, 44, 45 }, K::picture, song);
        const Box banks[4] = { { 4, 43, 0, 0 }, { -2, 77, 0, 0 }, { -2, 114, 0, 0 }, { 4, 143, 0, 0 } };
        // Pairs the faces with banks A to D: the outer two use the larger pictures, and the first
        // ids run 159, 164, 169, 174.
        const int bankFaces[4] = { bankLarge[0], bankSmall[0], bankSmall[1], bankLarge[1] };
        for (int i = 0; i < 4; ++i)
            put (name (std::string ("bank ") + (char) ('A' + i)), S::patternRecall, banks[i], K::picture, bankFaces[i]);
        for (int j = 0; j < 16; ++j)
            put (name ("pattern " + std::to_string (j + 1)), S::patternRecall, { patternX[j], patternY[j] + 2, 0, 0 },
                 K::picture, pattern[j]);

        // Live pad: three mode keys in two skins and the touch area.
        put ("filter", S::livePad, { 205, 6, 0, 0 }, K::picture, liveFilter, Skin::normal);
        put ("slicer", S::livePad, { 206, 37, 0, 0 }, K::picture, liveSlicer, Skin::normal);
        put ("roller", S::livePad, { 204, 64, 0, 0 }, K::picture, liveRoller, Skin::normal);
        // The caption variants reuse the names above, so controlNamed finds only the normal ones;
        // reach these by going through controls() and checking skin.
        put ("filter", S::livePad, { 198, 14, 0, 0 }, K::picture, liveCaption[0], Skin::captions);
        put ("slicer", S::livePad, { 198, 39, 0, 0 }, K::picture, liveCaption[1], Skin::captions);
        put ("roller", S::livePad, { 198, 65, 0, 0 }, K::picture, liveCaption[2], Skin::captions);
        put ("touch area", S::livePad, { 56, 14, 129, 76 }, K::pad, -1, Skin::both, 0xffafb2b0u);
        // Its axis names, in the screen's black, below and left of the area.
        put ("axis x", S::livePad, { 60, 90, 119, 20 }, K::text, -1, Skin::both, black);
        put ("axis y", S::livePad, { 38, 16, 14, 70 }, K::text, -1, Skin::both, black);

        // Instrument edit: six encoders for the selected drum.
        for (int k = 0; k < 6; ++k)
            put (name ("edit " + std::to_string (k + 1)), S::instrumentEdit, { 6 + 64 * k, 23, 0, 0 }, K::picture, encoder);

        // Instrument select: mode keys, then eight columns.
        put ("select mode", S::instrumentSelect, { 88, 27, 47, 54 }, K::picture, selectMode);
        put ("half", S::instrumentSelect, { 140, 27, 47, 54 }, K::picture, half);
        put ("mute mode", S::instrumentSelect, { 179, 27, 47, 54 }, K::picture, muteMode);
        put ("solo mode", S::instrumentSelect, { 218, 27, 47, 54 }, K::picture, soloMode);
        for (int r = 0; r < 8; ++r)
        {
            // Left edge of the column's encoders, 96 pixels apart: 90 for the first column, 762
            // for the last. The other positions in the column follow from it, except the lamp's,
            // which repeats the spacing in its own formula.
            const int x = 90 + 96 * r;
            const auto column = " " + std::to_string (r + 1);
            put (name ("lamp" + column), S::instrumentSelect, { 143 + 96 * r, 85, 21, 21 }, K::picture, lamp);
            for (int s = 0; s < 3; ++s)
            {
                // Generated names count from 1, column before row, as in "encoder 3.2" for the
                // second encoder of the third column.
                const auto slot = column + "." + std::to_string (s + 1);
                put (name ("encoder" + slot), S::instrumentSelect, { x, 84 + 54 * s, 0, 0 }, K::picture, encoder);
                // The name button's text: black (white at 0.8 when selected,
                // which no field reads well in beside black).
                put (name ("parameter name" + slot), S::instrumentSelect, { x - 18, 125 + 54 * s, 83, 15 }, K::text, -1,
                     Skin::normal, black);
            }
            put (name ("select" + column), S::instrumentSelect, { x + 50, 202, 20, 20 }, K::text, -1, Skin::both,
                 0xff7aacdeu, 0xffff9900u);
            put (name ("pad" + column), S::instrumentSelect, { x - 20, 250, 0, 0 }, K::picture, pad);
            // 15 high, not 20: the second name starts 15 below it.
            put (name ("name" + column), S::instrumentSelect, { x - 20, 330, 91, 15 }, K::text, -1, Skin::both,
                 0xff6d96c5u, white);
            put (name ("second name" + column), S::instrumentSelect, { x - 20, 345, 91, 10 }, K::text, -1, Skin::both,
                 white);
        }
    }
};

const Tables& tables()
{
    // A function-local static is built on first use, and the language makes that initialisation
    // run once even if several threads arrive together.
    static const Tables t;
    return t;
}
} // namespace

Box sectionBounds (Section section) noexcept { return sectionTable[(size_t) section].bounds; }

Box sectionOnPanel (Section section) noexcept
{
    auto box = sectionBounds (section);
    // Adds each ancestor's offset and stops at the panel, whose origin is (0, 0). Transport starts
    // at (0, 0) inside main, so it ends up at (24, 87); width and height stay as they were.
    for (auto s = sectionTable[(size_t) section].parent; s != Section::panel; s = sectionTable[(size_t) s].parent)
    {
        box.x += sectionBounds (s).x;
        box.y += sectionBounds (s).y;
    }
    return box;
}

const std::vector<Face>& faces() { return tables().faces; }
const std::vector<Control>& controls() { return tables().controls; }

const Face* faceOfResource (int id) noexcept
{
    // Embedded faces carry firstId -1 and are passed over. Id 20 falls in the step key's range 18
    // to 25, while id 1, a background, matches nothing.
    for (const auto& face : faces())
        if (face.firstId >= 0 && id >= face.firstId && id < face.firstId + face.idCount)
            return &face;
    return nullptr;
}

const Face& faceOf (EmbeddedFace which) noexcept { return faces()[(size_t) tables().embedded[(int) which]]; }

const Control* controlNamed (Section section, const char* name) noexcept
{
    // Compares the text exactly, including case, and the name must not be null.
    for (const auto& control : controls())
        if (control.section == section && std::strcmp (control.name, name) == 0)
            return &control;
    return nullptr;
}

Box boundsNamed (Section section, const char* name) noexcept
{
    const auto* control = controlNamed (section, name);
    return control != nullptr ? control->bounds : Box();
}

Box onPanel (const Control& control) noexcept
{
    const auto section = sectionOnPanel (control.section);
    return { section.x + control.bounds.x, section.y + control.bounds.y, control.bounds.w, control.bounds.h };
}

Placement pictureOnPanel (const Control& control) noexcept
{
    const auto box = onPanel (control);
    // Only pictures have a valid face index; the other kinds store -1, so they must leave before
    // the lookup below.
    if (control.kind != Kind::picture)
        return { (float) box.x, (float) box.y, (float) box.w, (float) box.h, 1.0f };
    const auto& face = faces()[(size_t) control.face];
    const float w = (float) face.pictureW, h = (float) face.pictureH;
    // Unfitted pictures ignore the width and height in their bounds: a step has bounds of 47 by 54
    // but is placed at 38 by 47.
    if (! control.fitted)
        return { (float) box.x, (float) box.y, w, h, 1.0f };
    // Scaled into the bounds keeping its proportions, centred.
    const float scale = std::min ((float) box.w / w, (float) box.h / h);
    // For the caption logo, 302 by 82 in a box of 255 by 64, the height limits the scale to about
    // 0.78. The width becomes about 235.7, and half the spare 19.3 moves x from 325 to about
    // 334.6.
    return { (float) box.x + ((float) box.w - w * scale) * 0.5f, (float) box.y + ((float) box.h - h * scale) * 0.5f,
             w * scale, h * scale, scale };
}

} // namespace QMXPanelLayout

} // namespace KORVANE_TAVIK_LOWBREL
