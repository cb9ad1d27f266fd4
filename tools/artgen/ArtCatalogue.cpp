/*
 * Builds the catalogue of pictures drawn for the interface, as a list of named sizes with a paint
 * function each. One family is numbered by store id: storeArt() gives an id its size and painter,
 * and buildCatalogue() turns it into pictures and registrations, sharing some pictures between
 * entries. The other family is indexed by EmbeddedPicture and comes from namedPictures(), which
 * also takes in the lists of the other art sources. Painting is deferred: the painters run when
 * the catalogue's user calls them, and many hold the fonts by reference, so the fonts must outlive
 * the catalogue.
 */
#include "ArtCatalogue.h"

#include "PanelArt.h"
#include "SequencerToolbarArt.h"
#include "SongArt.h"
#include "StudioArt.h"
#include "ToolbarArt.h"

#include "gui/panels/QMXFxPanelLayouts.h"
#include "gui/toolkit/QMXColours.h"
#include "gui/toolkit/QMXEmbeddedArtwork.h"

#include <map>

namespace artgen
{

using namespace KORVANE_TAVIK_LOWBREL;
using juce::Rectangle;

namespace
{
// Ids run from 0 to 283. The last button group starts at 279 and takes five ids, which ends
// exactly there. buildCatalogue() looks up each id in the range, so raising this number needs a
// matching entry in storeArt().
constexpr int storeIdCount = 284;
constexpr const char* productName = "TAVIK LOWBREL";

using Painter = std::function<void (juce::Graphics&, int w, int h, int variant)>;

//==============================================================================
// Backgrounds. Each carries the sections its view lays its controls in.

struct Section
{
    // In pixels of the finished picture, not relative to its size.
    Rectangle<float> area;
    const char* title;
};

// Paints from back to front: the surface covers the whole picture, the wells with their titles go
// on it, and the four corner screws come last. Another order would let the surface hide what was
// drawn before it.
void sectionsOn (juce::Graphics& g, int w, int h, int variant, const Fonts& f, std::initializer_list<Section> sections,
                 bool alternate, int seed)
{
    const auto p = paletteFor (variant);
    panelSurface (g, { 0, 0, (float) w, (float) h }, p, seed);
    const auto titleColour = alternate ? QMXColours::colourOrange : p.label.withAlpha (0.8f);
    for (const auto& s : sections)
        well (g, s.area, p, f, s.title, titleColour);
    // Each screw is centred 7 pixels in from both edges of its corner, whatever the picture's
    // size.
    for (auto corner : { juce::Point<float> (7, 7), { (float) w - 7, 7 }, { 7, (float) h - 7 }, { (float) w - 7, (float) h - 7 } })
        screw (g, corner, 3.5f, p);
}

// Splits the area into equal cells and centres one ring in each. With 160 x 148 pixels and 2 x 2
// cells, a cell is 80 x 74, so the first centre lies 40 right of and 37 below the area's corner.
// The ring size is not fitted to the cell, so the caller has to choose one that leaves room.
void gridOfSockets (juce::Graphics& g, Rectangle<float> area, int columns, int rows, float size, const Palette& p)
{
    const float dx = area.getWidth() / (float) columns, dy = area.getHeight() / (float) rows;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            socketRing (g, Rectangle<float> (size, size).withCentre ({ area.getX() + dx * ((float) c + 0.5f),
                                                                       area.getY() + dy * ((float) r + 0.5f) }),
                        p);
}

// The parts hang on the bottom edge, so the frame fits drawers of different height. At 878 x 488
// the well ends at 456, the glass inside it at 448, and the pull tab takes 462 to 478 below them.
void drawerFrame (juce::Graphics& g, int w, int h, int variant, const Fonts& f, const char* title, int seed)
{
    const auto p = paletteFor (variant);
    panelSurface (g, { 0, 0, (float) w, (float) h }, p, seed);
    well (g, { 10, 8, (float) w - 20, (float) h - 40 }, p, f, title, p.label.withAlpha (0.8f));
    screenGlass (g, { 18, 30, (float) w - 36, (float) h - 70 }, p);
    // The drawer's pull tab.
    const Rectangle<float> tab ((float) w * 0.5f - 40, (float) h - 26, 80, 16);
    g.setColour (p.cap);
    g.fillRoundedRectangle (tab, 6.0f);
    g.setColour (p.glow.withAlpha (0.6f));
    // Reducing the 80 x 16 tab by 30 and 6 on either side leaves a glowing bar of 20 x 4 in its
    // middle.
    g.fillRoundedRectangle (tab.reduced (30, 6), 2.0f);
}

// The picture is 365 x 371, and the four wells are placed for that size: the right column ends at
// 354 and the lower row at 360.
void instrumentEdit (juce::Graphics& g, int w, int h, int variant, const Fonts& f)
{
    sectionsOn (g, w, h, variant, f,
                { { { 10, 8, 168, 172 }, "Sound" }, { { 186, 8, 168, 172 }, "Filter" },
                  { { 10, 188, 168, 172 }, "Envelope" }, { { 186, 188, 168, 172 }, "Output" } },
                false, 3);
    const auto p = paletteFor (variant);
    // Each area starts 4 pixels right of and 20 below the corner of its well, which keeps the
    // rings clear of the well's title. The upper ones end at 176, inside the wells that end at
    // 180.
    for (auto area : { Rectangle<float> (14, 28, 160, 148), { 190, 28, 160, 148 }, { 14, 208, 160, 148 }, { 190, 208, 160, 148 } })
        gridOfSockets (g, area, 2, 2, 46, p);
}

// Draws both studio pages: 16 strips for the drums, or 18 for the mixer, whose last two are the
// returns. The strips share the width, so the same code serves the 738 and the 758 pixel wide
// pictures.
void studioView (juce::Graphics& g, int w, int h, int variant, const Fonts& f, bool mixer)
{
    const auto p = paletteFor (variant);
    sectionsOn (g, w, h, variant, f, { { { 10, 6, (float) w - 20, (float) h - 14 }, mixer ? "Mixer" : "Drums" } },
                false, mixer ? 5 : 4);
    const int strips = mixer ? 18 : 16;
    // The strips start 14 pixels from the left and leave 14 on the right. At a width of 738, 18
    // strips are about 39.4 pixels wide and 16 are about 44.4.
    const float stripW = ((float) w - 28) / (float) strips;
    for (int i = 0; i < strips; ++i)
    {
        const float x = 14 + stripW * (float) i;
        // One pixel is left free on either side, so neighbouring strips stand two pixels apart.
        const auto strip = Rectangle<float> (x + 1, 26, stripW - 2, (float) h - 38);
        g.setColour (p.panel.withAlpha (0.35f));
        g.fillRoundedRectangle (strip, 3.0f);
        // Strips 0 to 15 show 1 to 16; only the mixer reaches 16 and 17, which show R1 and R2.
        const auto name = i < 16 ? juce::String (i + 1) : juce::String (i == 16 ? "R1" : "R2");
        textIn (g, name, strip.withHeight (14), f.bold (9.0f), p.label.withAlpha (0.7f));
        if (mixer)
        {
            // The fader's groove: the thumb slider draws only its cap.
            const float cx = strip.getCentreX();
            g.setColour (juce::Colours::black);
            g.fillRoundedRectangle (cx - 2, strip.getY() + 150, 4, strip.getHeight() - 160, 2.0f);
            // Eleven marks for the ten steps of the fader. At a height of 371 the groove runs from
            // 176 to 349 and the marks from 186 to 339, so they stop 10 pixels short of both its
            // ends.
            for (int t = 0; t <= 10; ++t)
            {
                const float y = strip.getY() + 160 + (strip.getHeight() - 180) * (float) t / 10.0f;
                g.setColour (p.label.withAlpha (0.3f));
                g.drawLine (cx - 8, y, cx - 4, y, 1.0f);
            }
            // Three cells of 40 pixels hold rings of 30, and the block ends 14 pixels above the
            // fader's groove.
            gridOfSockets (g, { strip.getX(), strip.getY() + 16, strip.getWidth(), 120 }, 1, 3, 30, p);
        }
        else
        {
            // Without a fader the sockets take most of the strip: at a height of 371, four cells
            // of about 78 pixels with rings of 34.
            gridOfSockets (g, { strip.getX(), strip.getY() + 16, strip.getWidth(), (float) h - 60 }, 1, 4, 34, p);
        }
    }
}

void aboutPicture (juce::Graphics& g, int w, int h, int variant, const Fonts& f, const juce::String& version)
{
    // The about panel writes its product line at (10, 50) and its credits
    // from (60, 130) and (310, 130): those stay dark and quiet.
    const auto p = paletteFor (variant);
    g.setGradientFill (juce::ColourGradient (p.panel.darker (0.35f), 0, 0, p.well.darker (0.5f), (float) w, (float) h, false));
    g.fillAll();
    g.setColour (juce::Colours::white.withAlpha (0.025f));
    // A faint light line on every second row gives the surface a fine grain.
    for (int y = 0; y < h; y += 2)
        g.fillRect (0, y, w, 1);
    // A lit groove across four pads in the lower right corner.
    for (int c = 0; c < 6; ++c)
    {
        // The pads are 30 wide and 36 apart, so the six reach from 318 to 528 in a picture 542
        // wide.
        const Rectangle<float> pad (318.0f + (float) c * 36, 300, 30, 30);
        const bool lit = c == 1 || c == 4;
        ButtonLook look;
        look.state = lit ? ButtonState::on : ButtonState::normal;
        look.led = false;
        look.corner = 5.0f;
        // button() draws at the origin, so the origin is moved to the pad. The saved state puts it
        // back at the end of the turn; without it the offsets would add up from pad to pad.
        juce::Graphics::ScopedSaveState save (g);
        g.setOrigin (pad.getPosition().toInt());
        button (g, 30, 30, p, f, look);
    }
    textIn (g, productName, { 12, 8, 400, 34 }, f.title (30.0f), p.glow, juce::Justification::centredLeft);
    g.setColour (p.accent.withAlpha (0.5f));
    g.fillRect (12.0f, 44.0f, (float) w - 24, 1.0f);
    textIn (g, "DRUM MACHINE AND GROOVE INSTRUMENT", { 12, 104, 400, 14 }, f.legend (10.0f), p.label.withAlpha (0.75f),
            juce::Justification::centredLeft);
    // The build's own version, never a number written here.
    textIn (g, "VERSION " + version, { 12, (float) h - 26, 200, 16 }, f.title (10.0f), p.glow.withAlpha (0.85f),
            juce::Justification::centredLeft);
}

void logoButton (juce::Graphics& g, int w, int h, int variant, const Fonts& f)
{
    // A nameplate in its socket: the product name in our display face.
    const auto p = paletteFor (variant);
    // The face is used without a test for null, so the panel layout must have one for resource 0.
    const auto& face = *QMXPanelLayout::faceOfResource (0);
    // The nameplate is painted at two widths, 302 and 200. Insets and outline are multiplied by
    // this factor, so both show the same plate.
    const float scale = (float) w / (float) face.pictureW;
    const QMXPanelLayout::Placement at { 0, 0, (float) w, (float) h, scale };
    const auto plate = facePath (face, at, 0.0f);
    const auto r = plate.getBounds();
    dropShadow (g, plate, 2.0f);
    g.setGradientFill (juce::ColourGradient::vertical (p.cap.darker (0.2f), r.getY(), p.well.darker (0.4f), r.getBottom()));
    g.fillPath (plate);
    g.setColour (juce::Colours::white.withAlpha (0.14f));
    g.fillRect (r.getX() + 6 * scale, r.getY() + 1, r.getWidth() - 12 * scale, 1.0f);
    g.setColour (juce::Colours::black.withAlpha (0.9f));
    g.strokePath (plate, juce::PathStrokeType (1.0f));
    auto text = r.reduced (10 * scale, 5 * scale);
    textIn (g, productName, text.removeFromTop (text.getHeight() * 0.72f), f.title (text.getHeight() * 0.58f), p.glow);
    // The second line takes what the title left of the text area. Its font size stops at 6, so the
    // words do not shrink further on the small plate.
    textIn (g, "DRUM MACHINE", text.translated (0, -1 * scale), f.legend (std::max (6.0f, text.getHeight() * 0.95f)),
            p.label.withAlpha (0.6f));
}

//==============================================================================
// Buttons in groups of five state pictures: base + 0 over, + 1 normal,
// + 2 on, + 3 on and pressed, + 4 pressed. Consumers choose their own order
// among these.

struct ButtonGroup
{
    // The group owns this id and the four after it, so bases must lie at least five apart.
    int base;
    // May be 0 in the list where sizedByLayout() supplies the size.
    int w, h;
    juce::String label;
    Icon icon = Icon::none;
    // The default colour means that the group asks for no lit colour of its own.
    juce::Colour lit {};
    bool round = false;
};

/** Sizes of the groups whose caps the panel layout places. */
void sizedByLayout (ButtonGroup& group)
{
    // A base without a face in the layout keeps the size from the list. Where there is a face, its
    // picture size wins, so changing the number in the list has no effect for that group.
    if (const auto* face = QMXPanelLayout::faceOfResource (group.base))
    {
        group.w = face->pictureW;
        group.h = face->pictureH;
    }
}

ButtonState stateAt (int base, int offset)
{
    using S = ButtonState;
    // What the consumers take each offset for: on, pressed, over, normal,
    // on and pressed; the pattern and bank keys show base + 2 at rest (and
    // never ask for base + 3); the live pad's and the drum modes' keys press
    // in with base + 4 and lit with base + 1; the top panel's tabs and
    // toggles take their five the same way.
    const bool ring = base >= 79 && base <= 178;
    // Covers the five groups at 32, 37, 42, 47 and 52 and the one at 72. The three drawer pages at
    // 57, 62 and 67 are left out and use the common order.
    const bool topPanel = (base >= 32 && base <= 52) || base == 72;
    const bool modes = (base >= 204 && base <= 213) || (base >= 244 && base <= 273) || base == 184 || base == 224
                       || topPanel;

    // The offset indexes these tables and has to be 0 to 4. The common and the mode order differ
    // only in offsets 1 and 4, where down and onDown change places; the ring order instead swaps
    // over and normal.
    static constexpr S common[] = { S::on, S::down, S::over, S::normal, S::onDown };
    static constexpr S ringKeys[] = { S::on, S::down, S::normal, S::over, S::onDown };
    static constexpr S modeKeys[] = { S::on, S::onDown, S::over, S::normal, S::down };
    // The ring range is asked first and shares no base with the others. Offset 2 of base 114 is
    // normal, offset 1 of base 72 is onDown, and offset 1 of base 27 is down.
    return ring ? ringKeys[offset] : modes ? modeKeys[offset] : common[offset];
}

// Lists the groups that fill the ids from 27 to 283, apart from 77 and 78, which storeArt() paints
// itself. Order within the list does not matter, since each group carries its base; a gap would
// leave an id without art.
std::vector<ButtonGroup> buttonGroups()
{
    const juce::Colour red (230, 40, 30), green (60, 200, 90);
    std::vector<ButtonGroup> groups {
        { 27, 88, 88, "", Icon::none, QMXColours::colourOrange },
        { 72, 70, 33, "Studio" },
        { 179, 41, 41, "SONG", Icon::none, {}, true },
        { 184, 38, 47, "9-16" },
        { 189, 39, 28, "ACCENT" }, { 199, 39, 28, "PAGE", Icon::arrowRight }, { 219, 38, 28, "LOOP" },
        { 239, 39, 28, "PAGE", Icon::arrowLeft },
        { 194, 39, 28, "ERASE", Icon::none, red },
        { 204, 45, 33, "FILTER" }, { 244, 47, 34, "ROLLER" }, { 259, 43, 30, "SLICER" },
        { 209, 41, 28, "FILTER" }, { 249, 41, 28, "ROLLER" }, { 264, 41, 28, "SLICER" },
        { 214, 39, 28, "SHIFT" },
        { 224, 38, 47, "MUTE" }, { 254, 38, 47, "SELECT" }, { 269, 38, 47, "SOLO" },
        { 229, 54, 47, "", Icon::playPause, green },
        { 234, 47, 47, "", Icon::record, red },
        { 274, 47, 47, "", Icon::stop },
        { 279, 47, 47, "TAP" },
    };
    // The top panel's drum-range toggles, then its library and mixer tabs.
    const char* pages[] = { "1-8", "9-16", "All", "Library", "Mixer" };
    // Bases 32, 37, 42, 47 and 52, one for each name.
    for (int i = 0; i < 5; ++i)
        groups.push_back ({ 32 + 5 * i, 70, 33, pages[i] });
    // The third opens the preferences page.
    const char* drawerPages[] = { "STEPS", "PREFS", "SONG" };
    for (int i = 0; i < 3; ++i)
        groups.push_back ({ 57 + 5 * i, 70, 33, drawerPages[i] });
    // The numbering is split: patterns 1 to 9 start at 114 and end with base 154, and patterns 10
    // to 16 go back to 79 and end with base 109. The size is left at 0, so these keys depend on
    // their faces in the panel layout.
    for (int n = 1; n <= 16; ++n)
    {
        // From 42 x 46 for pattern 1 to 53 x 53 for pattern 16.
        const int base = n <= 9 ? 114 + 5 * (n - 1) : 79 + 5 * (n - 10);
        groups.push_back ({ base, 0, 0, juce::String (n), Icon::none, {}, true });
    }
    for (int bank = 1; bank <= 4; ++bank)
    {
        // The outer two, A and D, are listed larger than B and C. The bases are 159, 164, 169 and
        // 174.
        const bool large = bank == 1 || bank == 4;
        groups.push_back ({ 159 + 5 * (bank - 1), large ? 49 : 45, large ? 48 : 43,
                            juce::String::charToString ((juce::juce_wchar) ('A' + bank - 1)), Icon::none, {}, true });
    }
    // Runs after the list is complete, so it reaches the groups added by the loops as well.
    for (auto& group : groups)
        sizedByLayout (group);
    return groups;
}

//==============================================================================

enum class Layout { fourDistinct, single, fiveShared, fourShared };

// Tells how many entries an id registers and which of them share a picture; buildCatalogue() acts
// on the answer. The order of the tests matters only for the last line, which takes the ids that
// nothing before it claimed.
Layout layoutOf (int id)
{
    if (id <= 11 || id == 14 || (id >= 17 && id <= 26))
        return Layout::fourDistinct;
    if (id == 12 || id == 13 || id == 15 || id == 16)
        return Layout::single;
    // These ten ids borrow a picture from the id five lower: 249 to 253 from 244 to 248, and 264
    // to 268 from 259 to 263.
    if ((id >= 249 && id <= 253) || (id >= 264 && id <= 268))
        return Layout::fiveShared;
    return Layout::fourShared;
}

// What it takes to paint one store id. buildCatalogue() calls the same painter with different
// sizes and palette variants, so the painter has to work from the width and height it is given.
struct StoreArt
{
    int w = 0, h = 0;           // entry 2
    // A width of 0 means that there is no second size and that the first one serves for the other
    // entries too.
    int otherW = 0, otherH = 0; // entries 0, 1, 3 where they differ
    Painter paint;
};

// Fills the table by id. The version text is copied into the painter that needs it, while the
// fonts are held by reference because the painters run long after this function has returned.
std::map<int, StoreArt> storeArt (const Fonts& f, const juce::String& version)
{
    std::map<int, StoreArt> art;
    // Entry 2 shows the logo at 302 x 82, the other three entries at 200 x 37.
    art[0] = { 302, 82, 200, 37, [&f] (auto& g, int w, int h, int v) { logoButton (g, w, h, v, f); } };
    art[1] = { 878, 649, 0, 0, [&f] (auto& g, int w, int h, int v) { mainPanelArt (g, w, h, v, f, false); } };
    art[2] = { 878, 649, 0, 0, [&f] (auto& g, int w, int h, int v) { mainPanelArt (g, w, h, v, f, true); } };
    // The drawers' arrows: 5 and 3 (under the mouse) point up, 6 and 4 down.
    // The screen drawer's pair shows 6 closed and 5 open, the sequencer
    // drawer's, inverted, 5 closed and 6 open: each points where its drawer goes.
    for (int id = 3; id <= 6; ++id)
    {
        // Ids 3 and 4 are the pictures under the mouse, 5 and 6 the ones at rest; within either
        // pair the odd id points up.
        const auto state = id <= 4 ? ButtonState::over : ButtonState::normal;
        const auto arrow = id == 3 || id == 5 ? Icon::arrowUp : Icon::arrowDown;
        art[id] = { 33, 33, 0, 0, [&f, state, arrow] (auto& g, int w, int h, int v) {
                       button (g, w, h, paletteFor (v), f, { "", arrow, state, {}, 5.0f, false, false });
                   } };
    }
    // The sequencer drawer's frame, and the screen drawer's two: the second
    // shows until the top panel first picks one, whatever its page, so both
    // carry the same title.
    art[7] = { 878, 488, 0, 0, [&f] (auto& g, int w, int h, int v) { drawerFrame (g, w, h, v, f, "Sequencer", 7); } };
    art[8] = { 878, 492, 0, 0, [&f] (auto& g, int w, int h, int v) { drawerFrame (g, w, h, v, f, "Screen", 8); } };
    art[9] = { 878, 492, 0, 0, [&f] (auto& g, int w, int h, int v) { drawerFrame (g, w, h, v, f, "Screen", 9); } };
    art[10] = { 365, 371, 0, 0, [&f] (auto& g, int w, int h, int v) { instrumentEdit (g, w, h, v, f); } };
    art[11] = { 738, 371, 758, 391, [&f] (auto& g, int w, int h, int v) { studioView (g, w, h, v, f, false); } };
    art[14] = { 738, 371, 758, 391, [&f] (auto& g, int w, int h, int v) { studioView (g, w, h, v, f, true); } };
    // These four ids reuse the painters of 11 and 14, so those two must be filled first. Each has
    // one fixed size and a single picture: 12 and 15 are the wide ones, 13 and 16 the narrow ones.
    art[12] = { 758, 391, 0, 0, art[11].paint };
    art[13] = { 738, 371, 0, 0, art[11].paint };
    art[15] = { 758, 391, 0, 0, art[14].paint };
    art[16] = { 738, 371, 0, 0, art[14].paint };
    art[17] = { 542, 360, 0, 0, [&f, version] (auto& g, int w, int h, int v) { aboutPicture (g, w, h, v, f, version); } };

    // Step keys: 18 playing (set or empty), 19 a spare of the empty key, 20
    // set, 21 empty, 22 accented, 23 set and playing, 24 past the pattern's
    // end, 25 under the mouse.
    for (int id = 18; id <= 25; ++id)
    {
        using S = ButtonState;
        static constexpr ButtonState states[] = { S::playing, S::normal, S::on, S::normal, S::accent, S::playingOn,
                                                  S::disabled, S::over };
        // The table starts at id 18: id 22 reads index 4, the accented state.
        const auto state = states[id - 18];
        art[id] = { 38, 47, 0, 0, [&f, state] (auto& g, int w, int h, int v) {
                        ButtonLook look;
                        look.state = state;
                        // The eight step pictures take the face of resource 18, so the key's
                        // outline does not change when its state does.
                        look.face = QMXPanelLayout::faceOfResource (18);
                        button (g, w, h, paletteFor (v), f, look);
                    } };
    }
    // A strip of 65 frames, 47 pixels high each, which gives the height of 3055. Dividing by 64
    // makes the first frame 0 and the last exactly 1. The frame count, the height and the divisor
    // have to change together.
    art[26] = { 47, 3055, 0, 0, [] (auto& g, int w, int, int v) {
                    for (int frame = 0; frame < 65; ++frame)
                        encoderFrame (g, Rectangle<float> (0, (float) frame * 47, (float) w, 47), (float) frame / 64.0f,
                                      paletteFor (v));
                } };
    for (int id : { 77, 78 })
        art[id] = { 16, 16, 0, 0, [&f, id] (auto& g, int w, int h, int v) {
                        ButtonLook look;
                        // 77 is the lit one of the pair, 78 the one at rest.
                        look.state = id == 77 ? ButtonState::on : ButtonState::normal;
                        look.led = false;
                        look.face = QMXPanelLayout::faceOfResource (id);
                        button (g, w, h, paletteFor (v), f, look);
                    } };

    // Gives five ids to each group. The special sizes for id 222 and for the pads 27 to 31 are set
    // after this loop and must stay there, because the loop would write the group's size over
    // them.
    for (const auto& group : buttonGroups())
        for (int offset = 0; offset < 5; ++offset)
        {
            const auto state = stateAt (group.base, offset);
            auto& a = art[group.base + offset];
            a.w = group.w;
            a.h = group.h;
            // The group is copied into the painter, since the list it comes from is gone once the
            // loop ends.
            a.paint = [&f, group, state] (auto& g, int w, int h, int v) {
                ButtonLook look { group.label, group.icon, state, group.lit, 6.0f, group.round, ! group.round };
                // Looked up by the group's base and not by the id, so the five pictures of a
                // button share one outline.
                look.face = QMXPanelLayout::faceOfResource (group.base);
                // Pads and the small round keys carry no lamp strip.
                if (look.face != nullptr && (look.face->shape != QMXPanelLayout::Shape::rounded || look.face->h < 30))
                    look.led = false;
                button (g, w, h, paletteFor (v), f, look);
            };
        }
    // The one button of the sequencer row whose pictures are wider.
    art[222].w = 39;
    // Pads: the large keys of the panel, lit from behind in orange.
    for (int id = 27; id <= 31; ++id)
        art[id].h = art[id].w = 88;
    return art;
}

//==============================================================================
// The look-and-feels' and widgets' own pictures.

struct Named
{
    // Also the picture's place in the catalogue's embedded list.
    EmbeddedPicture which;
    // Only part of the final name. Pictures of one set repeat it, and buildCatalogue() puts the
    // index in front to tell them apart.
    const char* name;
    int w, h;
    // Takes no palette variant, unlike the store painters; the painters below choose palette 2
    // themselves.
    std::function<void (juce::Graphics&, int w, int h)> paint;
};

// The edge colour fills the whole rectangle first, so the rounded corners of the well show it and
// no transparent pixels remain. The faint line down the middle is the only part in the accent
// colour.
void scrollTrack (juce::Graphics& g, int w, int h, juce::Colour accent)
{
    const auto p = paletteFor (2);
    g.setColour (p.wellEdge);
    g.fillRect (0, 0, w, h);
    g.setGradientFill (juce::ColourGradient::horizontal (p.well.darker (0.5f), 0.0f, p.well, (float) w));
    g.fillRoundedRectangle (Rectangle<float> (3, 1, (float) w - 6, (float) h - 2), 4.0f);
    g.setColour (accent.withAlpha (0.2f));
    g.drawLine ((float) w * 0.5f, 4, (float) w * 0.5f, (float) h - 4, 1.0f);
}

// Over turns the outline to the accent colour, down darkens the top colour, and both show the grip
// lines at full strength; normal dims the lines to 45 percent.
void scrollThumb (juce::Graphics& g, int w, int h, ButtonState state, juce::Colour accent)
{
    const auto p = paletteFor (2);
    const auto r = Rectangle<float> (0, 0, (float) w, (float) h).reduced (2, 1);
    const auto top = state == ButtonState::down ? p.cap : p.capLight;
    g.setGradientFill (juce::ColourGradient::horizontal (top, r.getX(), p.cap.darker (0.4f), r.getRight()));
    g.fillRoundedRectangle (r, 5.0f);
    g.setColour (state == ButtonState::over ? accent : juce::Colours::black.withAlpha (0.6f));
    g.drawRoundedRectangle (r, 5.0f, 1.0f);
    g.setColour (state == ButtonState::normal ? accent.withAlpha (0.45f) : accent);
    // Five lines, 3 pixels apart, from 6 above to 6 below the centre.
    for (int i = -2; i <= 2; ++i)
        g.drawLine (r.getX() + 3, r.getCentreY() + (float) i * 3, r.getRight() - 3, r.getCentreY() + (float) i * 3, 1.0f);
}

// Draws one scroll bar button. Pressed sinks the face to the well's colour, and the arrow takes
// the accent colour in both the over and the pressed state.
void arrowButton (juce::Graphics& g, int w, int h, Icon arrow, ButtonState state, juce::Colour accent)
{
    const auto p = paletteFor (2);
    g.setColour (p.wellEdge);
    g.fillRect (0, 0, w, h);
    const auto r = Rectangle<float> (0, 0, (float) w, (float) h).reduced (1);
    g.setColour (state == ButtonState::down ? p.well : p.cap);
    g.fillRoundedRectangle (r, 2.0f);
    icon (g, arrow, r, state == ButtonState::normal ? p.label.withAlpha (0.7f) : accent);
}

// Serves the tree's plus and minus boxes and the tick boxes. An empty box passes Icon::none, a
// tick is orange, and the other marks take the label colour.
void boxPicture (juce::Graphics& g, int w, int h, Icon mark, ButtonState state)
{
    const auto p = paletteFor (2);
    const auto r = Rectangle<float> (0, 0, (float) w, (float) h).reduced (1.5f);
    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (r, 3.0f);
    g.setGradientFill (juce::ColourGradient::vertical (p.cap, r.getY(), p.well, r.getBottom()));
    g.fillRoundedRectangle (r.reduced (1), 2.0f);
    g.setColour (state == ButtonState::over ? p.glow : p.wellEdge);
    g.drawRoundedRectangle (r, 3.0f, 1.0f);
    icon (g, mark, r.reduced (1.5f), mark == Icon::tick ? QMXColours::colourOrange : p.label);
}

// Draws either a section header or a property row. The header leaves a hole of 19 x 19 pixels at
// (3, 3), one pixel wider on each side than the 17 x 17 box that shows through it. The hole has to
// be cut out of the clip region before the first fill.
void headerBar (juce::Graphics& g, int w, int h, bool header, bool tall)
{
    const auto p = paletteFor (2);
    if (header)
    {
        // Drawn over the section's plus or minus box at (4, 4): a window for it.
        g.excludeClipRegion ({ 3, 3, 19, 19 });
        g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (36, 58, 82), 0, QMXColours::colourNavy, (float) h));
        g.fillRoundedRectangle (Rectangle<float> (0, 0, (float) w, (float) h), 4.0f);
        g.setColour (QMXColours::colourLightBlue.withAlpha (0.5f));
        g.drawLine (0, (float) h - 1, (float) w, (float) h - 1, 1.0f);
        return;
    }
    // From here on it is a property row: the tall flag only picks the lighter panel colour over
    // the well's, and the size is the caller's.
    g.setColour (tall ? p.panel : p.well);
    g.fillRect (0, 0, w, h);
    g.setColour (p.wellEdge);
    g.fillRect (0, h - 1, w, 1);
    // The label column and the editor's field.
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    // The field runs from 256 to 712 and leaves 3 pixels at the right end of the 715 pixel
    // picture.
    g.fillRoundedRectangle (256, 3, 456, (float) h - 6, 3.0f);
}

// Used for the mixer, volume and dry/wet thumbs, which differ in size and in the colour of the
// centre line. The under-mouse state replaces that colour with the glow, so the line's own colour
// shows only at rest and when pressed.
void faderCap (juce::Graphics& g, int w, int h, ButtonState state, juce::Colour line)
{
    const auto p = paletteFor (2);
    const auto r = Rectangle<float> (0, 0, (float) w, (float) h).reduced (1);
    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (r, 2.5f);
    const auto top = state == ButtonState::down ? p.cap : p.capLight.brighter (0.2f);
    g.setGradientFill (juce::ColourGradient::vertical (top, r.getY(), p.cap.darker (0.5f), r.getBottom()));
    g.fillRoundedRectangle (r.reduced (1), 2.0f);
    g.setColour (juce::Colours::black.withAlpha (0.4f));
    // Grip lines every 3 pixels, placed by the cap's height. On a 38 pixel cap they start at 5 and
    // the last one is at 32.
    for (float y = r.getY() + 4; y < r.getBottom() - 3; y += 3)
        g.fillRect (r.getX() + 2, y, r.getWidth() - 4, 1.0f);
    g.setColour (state == ButtonState::over ? p.glow : line);
    g.fillRect (r.getX() + 1, r.getCentreY() - 1, r.getWidth() - 2, 2.0f);
}

void dialogSkin (juce::Graphics& g, int w, int h, ButtonState state)
{
    // Columns 10 and 11 repeat across the middle: the middle stays uniform
    // horizontally, the ends carry the rounding.
    const auto p = paletteFor (2);
    // The rounded corners are 6 wide and start at 1, so they end at pixel 7, where the highlight
    // begins. That keeps columns 10 and 11 free of any change along the width; a larger radius or
    // inset could break the stretched middle.
    const auto r = Rectangle<float> (0, 0, (float) w, (float) h).reduced (1, 2);
    const auto top = state == ButtonState::down ? QMXColours::colourNavy : juce::Colour (58, 88, 120);
    g.setGradientFill (juce::ColourGradient::vertical (top, r.getY(), juce::Colour (18, 34, 50), r.getBottom()));
    g.fillRoundedRectangle (r, 6.0f);
    g.setColour (state == ButtonState::over ? QMXColours::colourLightBlue : p.wellEdge);
    g.drawRoundedRectangle (r, 6.0f, 1.2f);
    g.setColour (juce::Colours::white.withAlpha (state == ButtonState::down ? 0.04f : 0.12f));
    g.fillRect (r.getX() + 6, r.getY() + 2, r.getWidth() - 12, r.getHeight() * 0.35f);
}

void closeCross (juce::Graphics& g, int w, int h)
{
    // A rounded square with a cross cut out: the owner's colour fills it.
    juce::Path shape;
    shape.addRoundedRectangle (0.0f, 0.0f, (float) w, (float) h, 2.5f);
    // A plus of arm half-width a and reach l, turned a quarter of a right
    // angle: one outline, so the even-odd fill cuts it out once.
    const float a = (float) w * 0.09f, l = (float) w * 0.36f;
    // The twelve corners of the plus in order round its outline, centred on the origin. At a width
    // of 10 the half-width is 0.9 and the reach is 3.6.
    const float xs[] = { -a, a, a, l, l, a, a, -a, -a, -l, -l, -a };
    const float ys[] = { -l, -l, -a, -a, a, a, l, l, a, a, -a, -a };
    // Turns first and moves afterwards. The rotation is about the origin, so the plus has to be
    // centred there until it has been turned.
    const auto turn = juce::AffineTransform::rotation (juce::MathConstants<float>::pi / 4)
                          .translated ((float) w * 0.5f, (float) h * 0.5f);
    juce::Path cross;
    for (int i = 0; i < 12; ++i)
    {
        auto point = juce::Point<float> (xs[i], ys[i]).transformedBy (turn);
        if (i == 0)
            cross.startNewSubPath (point);
        else
            cross.lineTo (point);
    }
    cross.closeSubPath();
    shape.addPath (cross);
    // With the even-odd rule the area inside both outlines counts as outside, which makes the
    // cross a hole whatever direction it was drawn in.
    shape.setUsingNonZeroWinding (false);
    g.setColour (juce::Colours::white);
    g.fillPath (shape);
}

void connectSpinner (juce::Graphics& g, int w, int h)
{
    // Twelve dots on a ring, fading round it: turned in steps it spins.
    const auto centre = juce::Point<float> ((float) w * 0.5f, (float) h * 0.5f);
    // Both follow the shorter side. At 64 x 56 the ring radius is about 20.2 and the dot radius
    // about 3.9, together less than the 28 pixels from the centre to the edge.
    const float ring = (float) juce::jmin (w, h) * 0.36f, dot = (float) juce::jmin (w, h) * 0.07f;
    for (int i = 0; i < 12; ++i)
    {
        // Dot 0 is at the top and the rest follow clockwise, because y grows downwards and the
        // cosine is negated.
        const float angle = juce::MathConstants<float>::twoPi * (float) i / 12.0f;
        const auto at = centre + juce::Point<float> (std::sin (angle), -std::cos (angle)) * ring;
        // Rises from 0.2 for the first dot to 1.0 for the twelfth, so the brightest one stands
        // next to the faintest and the ring seems to turn.
        g.setColour (juce::Colours::white.withAlpha (0.2f + 0.8f * (float) i / 11.0f));
        g.fillEllipse (at.x - dot, at.y - dot, dot * 2.0f, dot * 2.0f);
    }
}

void popUpPanel (juce::Graphics& g, int w, int h)
{
    // The inset leaves room for the outline, which is 1.5 wide and lies half outside the rectangle
    // it follows.
    const auto r = Rectangle<float> (0, 0, (float) w, (float) h).reduced (1.5f);
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (46, 50, 58), r.getY(), juce::Colour (20, 22, 27),
                                                       r.getBottom()));
    g.fillRoundedRectangle (r, 10.0f);
    g.setColour (QMXColours::lookAndFeelPaleBlue.withAlpha (0.7f));
    g.drawRoundedRectangle (r, 10.0f, 1.5f);
}

// The lit colour is read only when the toggle is on, so callers may pass an empty one for the off
// picture. The mark and the letter are independent, and a letter needs the fonts as well.
void smallToggle (juce::Graphics& g, int w, int h, juce::Colour lit, bool on, bool over, Icon mark,
                  const juce::String& letter = {}, const Fonts* fonts = nullptr)
{
    const auto p = paletteFor (2);
    const auto r = Rectangle<float> (0, 0, (float) w, (float) h).reduced (0.5f);
    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (r, 3.0f);
    const auto face = r.reduced (1.0f);
    g.setGradientFill (juce::ColourGradient::vertical (on ? lit.brighter (0.3f) : p.capLight, face.getY(),
                                                       on ? lit.darker (0.3f) : p.cap.darker (0.3f), face.getBottom()));
    g.fillRoundedRectangle (face, 2.5f);
    if (over)
    {
        g.setColour (p.glow);
        g.drawRoundedRectangle (face, 2.5f, 1.0f);
    }
    icon (g, mark, face.reduced (1.0f), on ? juce::Colours::black.withAlpha (0.8f) : p.label);
    // Both defaults leave the letter out, so toggles that show only an icon can omit the last two
    // arguments.
    if (letter.isNotEmpty() && fonts != nullptr)
        textIn (g, letter, face.translated (0, 0.5f), fonts->legend ((float) h * 0.78f),
                on ? juce::Colour (20, 14, 6) : p.label);
}

/** A switch plate of n positions along the long side, its thumb at one;
    position 0 is the top or left unless first is the far end (the vertical
    two-position switch shows 0 at the bottom). */
void fxSwitch (juce::Graphics& g, int w, int h, int positions, int shown, bool zeroAtFarEnd)
{
    const auto p = paletteFor (2);
    // The direction comes from the size, so a caller turns the switch by swapping width and
    // height.
    const bool vertical = h > w;
    const auto r = Rectangle<float> (0, 0, (float) w, (float) h).reduced (0.5f);
    g.setColour (juce::Colours::black.withAlpha (0.85f));
    g.fillRoundedRectangle (r, 3.0f);
    g.setColour (p.wellEdge);
    g.drawRoundedRectangle (r, 3.0f, 1.0f);
    const float length = vertical ? r.getHeight() : r.getWidth();
    // The plate is half a pixel smaller on each side: a three-way switch 47 high has cells of 46 /
    // 3, about 15.3 pixels.
    const float cell = length / (float) positions;
    // With two positions and zero at the far end, position 0 lands in slot 1, the lower one.
    // Otherwise position and slot are the same.
    const int slot = zeroAtFarEnd ? positions - 1 - shown : shown;
    // The dots of the other positions, the thumb over its own.
    for (int i = 0; i < positions; ++i)
    {
        // The dots are painted for all places, the shown one included; the thumb is drawn
        // afterwards and covers that one.
        const float c = (vertical ? r.getY() : r.getX()) + cell * ((float) i + 0.5f);
        const auto centre = vertical ? juce::Point<float> (r.getCentreX(), c) : juce::Point<float> (c, r.getCentreY());
        g.setColour (QMXColours::colourLightBlue.withAlpha (0.35f));
        g.fillEllipse (centre.x - 1.5f, centre.y - 1.5f, 3.0f, 3.0f);
    }
    // The thumb's position uses the slot and not the shown number, so the reversed switch needs no
    // other special case.
    const float start = (vertical ? r.getY() : r.getX()) + cell * (float) slot;
    auto thumb = vertical ? Rectangle<float> (r.getX() + 2, start + 1.5f, r.getWidth() - 4, cell - 3)
                          : Rectangle<float> (start + 1.5f, r.getY() + 2, cell - 3, r.getHeight() - 4);
    g.setGradientFill (juce::ColourGradient::vertical (p.capLight.brighter (0.2f), thumb.getY(), p.cap.darker (0.4f),
                                                       thumb.getBottom()));
    g.fillRoundedRectangle (thumb, 2.0f);
    g.setColour (QMXColours::colourOrange);
    // The orange line crosses the thumb at right angles to the direction it moves in.
    if (vertical)
        g.fillRect (thumb.getX() + 2, thumb.getCentreY() - 1, thumb.getWidth() - 4, 2.0f);
    else
        g.fillRect (thumb.getCentreX() - 1, thumb.getY() + 2, 2.0f, thumb.getHeight() - 4);
}

/** The Save and Del plate: blue, from half transparent to light and opaque. */
void fxPresetPlate (juce::Graphics& g, int w, int h, float alpha, bool light)
{
    const auto r = Rectangle<float> (0, 0, (float) w, (float) h).reduced (0.5f);
    const auto top = light ? QMXColours::colourLightBlue : QMXColours::colourBlue;
    // The same alpha goes to both ends of the fill and to the outline, so the plate fades as a
    // whole.
    g.setGradientFill (juce::ColourGradient::vertical (top.withAlpha (alpha), r.getY(),
                                                       QMXColours::colourBlue.darker (0.3f).withAlpha (alpha), r.getBottom()));
    g.fillRoundedRectangle (r, 4.0f);
    g.setColour (QMXColours::colourNavy.withAlpha (alpha));
    g.drawRoundedRectangle (r, 4.0f, 1.0f);
}

/** The captions of an effect panel's controls where its layout puts them:
    under a knob, right of a toggle, above a switch with its positions'
    names beside (or, horizontal, under) their places; then the group
    frames and the row marks. */
void fxCaptions (juce::Graphics& g, const Fonts& f, const FxPanelLayouts::Layout& layout)
{
    using FxPanelLayouts::ControlType;
    const auto ink = QMXColours::colourLightBlue.withAlpha (0.85f);
    const auto group = QMXColours::colourLightBlue.withAlpha (0.28f);
    // The frames come first, so the control captions drawn later lie on top where they meet.
    for (const auto& frame : layout.groups)
    {
        const Rectangle<float> r ((float) frame.x, (float) frame.y, (float) frame.width, (float) frame.height);
        g.setColour (group);
        g.drawRoundedRectangle (r.reduced (0.5f), 4.0f, 1.0f);
        textIn (g, frame.caption, { r.getX(), r.getY() + 1, r.getWidth(), 9 }, f.legend (8.0f), QMXColours::colourOrange);
    }
    for (const auto& mark : layout.rowMarks)
        textIn (g, mark.caption, { (float) mark.x, (float) mark.y, (float) mark.width, (float) mark.height }, f.legend (10.0f),
                QMXColours::colourOrange);

    const auto small = f.legend (7.5f);
    for (const auto& c : layout.controls)
    {
        int w = 0, h = 0;
        // Fills in the width and height that place the knob and toggle captions; a switch is
        // measured by its picture below instead.
        FxPanelLayouts::controlSize (c, w, h);
        const float x = (float) c.x, y = (float) c.y;
        switch (c.type)
        {
            case ControlType::knob:
                // A box 60 wide is centred on the knob: with a knob 35 wide it starts 12.5 pixels
                // left of it. The text may therefore be wider than the knob without moving off its
                // centre.
                textIn (g, c.caption, { x + (float) w / 2 - 30, y + (float) h - 1, 60, 9 }, small, ink);
                break;
            case ControlType::toggle:
                textIn (g, c.caption, { x + (float) w + 2, y + 2, 62, 13 }, small, ink, juce::Justification::centredLeft);
                break;
            case ControlType::multiSwitch:
            {
                // The pictures are drawn at the switch's corner in their own size.
                const bool vertical = c.positions > 2 || c.vertical;
                // These sizes have to match the switch pictures listed in namedPictures(): 17 x 32
                // and 32 x 17 for two positions, 17 x 47 for three and 17 x 65 for four. If they
                // drift apart, the names no longer stand beside their places.
                const float pw = vertical ? 17.0f : 32.0f;
                const float ph = c.positions == 2 ? (vertical ? 32.0f : 17.0f) : c.positions == 3 ? 47.0f : 65.0f;
                textIn (g, c.caption, { x + pw / 2 - 30, y - 11, 60, 10 }, small, ink);
                const float cell = (vertical ? ph : pw) / (float) c.positions;
                // Walks the names that exist, which may be fewer than the positions. In a vertical
                // two-way switch name 0 goes to place 1, which is 16 pixels below the top of the
                // 32 pixel picture.
                for (size_t i = 0; i < c.positionCaptions.size(); ++i)
                {
                    // A vertical two-way switch has position 0 at the bottom.
                    const int place = c.positions == 2 && vertical ? 1 - (int) i : (int) i;
                    // Beside a vertical switch a name gets the height of its cell, so it stands
                    // level with its position.
                    if (vertical)
                        textIn (g, c.positionCaptions[i], { x + pw + 3, y + cell * (float) place, 92, cell },
                                f.legend (7.0f), ink, juce::Justification::centredLeft);
                    else
                        // Under the switch, each name leaning to its own end.
                        textIn (g, c.positionCaptions[i], { x + cell * (float) place - (place == 0 ? 8 : 0), y + ph + 1, cell + 8, 9 },
                                f.legend (6.5f), ink, place == 0 ? juce::Justification::centredLeft : juce::Justification::centredRight);
                }
                break;
            }
        }
    }
}

/** An effect panel's background: its printed title over the title area,
    the captions of its controls, the preset row's frame and the dry/wet
    fader's track. */
void fxBackground (juce::Graphics& g, int w, int h, const Fonts& f, int kind, juce::Colour tint)
{
    const auto p = paletteFor (2);
    // The tint is mixed with the panel colour, 55 percent of the way, so the effects differ in hue
    // but keep a common look.
    g.setGradientFill (juce::ColourGradient::vertical (tint.interpolatedWith (p.panel, 0.55f), 0.0f, p.panel.darker (0.4f),
                                                       (float) h));
    g.fillRoundedRectangle (Rectangle<float> (0, 0, (float) w, (float) h), 5.0f);
    g.setColour (p.wellEdge);
    g.drawRoundedRectangle (Rectangle<float> (0, 0, (float) w, (float) h).reduced (0.5f), 5.0f, 1.0f);
    // A kind without a layout gives null and gets the plain background. Kind 22 is excluded by
    // number, so it prints nothing even if a layout exists for it.
    if (const auto* layout = FxPanelLayouts::layoutOf (kind); layout != nullptr && kind != 22)
    {
        const auto titleWidth = (float) layout->titleAreaWidth;
        textIn (g, layout->printedTitle, { 23, 4, titleWidth, 17 }, f.legend (14.0f), QMXColours::colourOrange,
                juce::Justification::centredLeft);
        fxCaptions (g, f, *layout);
    }
    // The preset row's frame covers 238 to 362 across and 4 to 22 down.
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.fillRoundedRectangle (238, 4, 124, 18, 3.0f);
    // At 367 x 126 the fader's track is 5 pixels wide from 351 and runs from 22 to 118, starting
    // where the preset frame ends.
    g.fillRoundedRectangle ((float) w - 16, 22, 5, (float) h - 30, 2.0f);
}

/** A row of a library list: dark navy (the library) or dark slate (the
    current project); the current row edged orange, the selected one pale
    blue for the dark text drawn on it; a last row rounds its bottom. */
void libraryRow (juce::Graphics& g, int w, int h, int state, bool last, bool edit)
{
    const auto r = Rectangle<float> (0, 0, (float) w, (float) h);
    const auto base = edit ? juce::Colour (38, 44, 52) : juce::Colour (20, 34, 52);
    auto top = base.brighter (0.25f), bottom = base.darker (0.3f);
    // State 2 is the selected row and replaces both colours; state 1, the current row, keeps them
    // and gets its orange marks later; state 0 stays plain.
    if (state == 2)
    {
        top = QMXColours::colourLightBlue;
        bottom = QMXColours::colourBlue;
    }
    g.setGradientFill (juce::ColourGradient::vertical (top, r.getY(), bottom, r.getBottom()));
    if (last)
    {
        juce::Path shape;
        // The four flags name the corners in the order top left, top right, bottom left, bottom
        // right, so only the lower two are rounded.
        shape.addRoundedRectangle (r.getX(), r.getY(), r.getWidth(), r.getHeight(), 5.0f, 5.0f, false, false, true, true);
        g.fillPath (shape);
    }
    else
    {
        g.fillRect (r);
    }
    // Drawn after the fill: a solid bar 3 pixels wide on the left, then a light orange wash over
    // the rest of the row.
    if (state == 1)
    {
        g.setColour (QMXColours::colourOrange.withAlpha (0.8f));
        g.fillRect (0.0f, 2.0f, 3.0f, r.getHeight() - 4.0f);
        g.setColour (QMXColours::colourOrange.withAlpha (0.25f));
        g.fillRect (r.reduced (3.0f, 2.0f));
    }
}

/** A separator drawn as a mask: opaque in the middle, fading at both ends
    (the current project's fades sooner). */
void librarySeparator (juce::Graphics& g, int w, int h, bool edit)
{
    // The share of the width that each end uses to fade. In the 195 pixel list the line reaches
    // its full strength, an alpha of 0.6, at pixel 39 and holds it until 156.
    const float fade = edit ? 0.35f : 0.2f;
    juce::ColourGradient ramp (juce::Colours::white.withAlpha (0.0f), 0.0f, 0.0f, juce::Colours::white.withAlpha (0.0f),
                               (float) w, 0.0f, false);
    ramp.addColour (fade, juce::Colours::white.withAlpha (0.6f));
    ramp.addColour (1.0 - (double) fade, juce::Colours::white.withAlpha (0.6f));
    g.setGradientFill (ramp);
    g.fillRect (0, 0, w, h);
}

/** The marker of a pattern rendered to an audio file: a small wave. */
void renderedMarker (juce::Graphics& g, int w, int h)
{
    const float heights[] = { 0.3f, 0.7f, 1.0f, 0.5f };
    // At 12 pixels wide a bar gets 3, of which 2 are painted. At 19 high the tallest bar is 13
    // pixels, and each is centred on the same middle line.
    const float bar = (float) w / 4.0f;
    g.setColour (QMXColours::colourOrange);
    for (int i = 0; i < 4; ++i)
    {
        const float bh = (float) (h - 6) * heights[i];
        g.fillRoundedRectangle ((float) i * bar + 0.5f, ((float) h - bh) * 0.5f, bar - 1.0f, bh, 1.0f);
    }
}

/** A library page background: a dark panel with the wells of its lists
    and kit rows. */
void libraryPageBackground (juce::Graphics& g, int w, int h, bool edit)
{
    const auto p = paletteFor (2);
    const Rectangle<float> r (0, 0, (float) w, (float) h);
    // Only the base colour separates the two pages; the wells have the same columns in both, and
    // their heights follow the picture.
    const auto base = edit ? juce::Colour (30, 36, 44) : juce::Colour (18, 28, 42);
    g.setGradientFill (juce::ColourGradient::vertical (base.brighter (0.15f), 0, base.darker (0.4f), (float) h));
    g.fillRoundedRectangle (r.reduced (0.5f), 6.0f);
    g.setColour (p.wellEdge);
    g.drawRoundedRectangle (r.reduced (0.5f), 6.0f, 1.0f);
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    // The two wells cover 120 to 320 and 440 to 730, so they need a picture at least 730 wide.
    g.fillRoundedRectangle (120, 20, 200, (float) h - 30, 4.0f);
    g.fillRoundedRectangle (440, 26, 290, (float) h - 40, 4.0f);
}

/** A pad selector of the library page: the pad's number on a small cap. */
void libraryPadButton (juce::Graphics& g, int w, int h, const Fonts& f, int pad, int state, bool edit)
{
    const auto r = Rectangle<float> (0, 0, (float) w, (float) h).reduced (0.5f);
    auto fill = edit ? juce::Colour (44, 52, 62) : juce::Colour (28, 44, 64);
    // State 1 lightens the cap and state 2 turns it orange, with navy text to stay readable on it.
    // Other values leave the plain cap.
    if (state == 1)
        fill = fill.brighter (0.4f);
    if (state == 2)
        fill = QMXColours::colourOrange;
    g.setColour (fill);
    g.fillRoundedRectangle (r, 3.0f);
    g.setColour (QMXColours::colourLightBlue.withAlpha (0.5f));
    g.drawRoundedRectangle (r, 3.0f, 1.0f);
    // The pad index starts at 0 while the printed number starts at 1.
    textIn (g, juce::String (pad + 1), r, f.title (9.0f), state == 2 ? QMXColours::colourNavy : QMXColours::colourLightBlue,
            juce::Justification::centred);
}

/** The effect window's strip: a dark bar under the two titles, closed by
    the close picture's well at its right end. */
void fxWindowStrip (juce::Graphics& g, int w, int h)
{
    const auto p = paletteFor (2);
    const Rectangle<float> r (0, 0, (float) w, (float) h);
    g.setGradientFill (juce::ColourGradient::vertical (p.panel.brighter (0.15f), 0, p.panel.darker (0.45f), (float) h));
    g.fillRoundedRectangle (r, 4.0f);
    g.setColour (QMXColours::colourLightBlue.withAlpha (0.35f));
    g.drawRoundedRectangle (r.reduced (0.5f), 4.0f, 1.0f);
    // The seam between the two effects' halves.
    g.fillRect ((float) w / 2 - 0.5f, 4.0f, 1.0f, (float) h - 8);
    g.setColour (juce::Colours::black.withAlpha (0.4f));
    // The well for the close picture: at a width of 738 it covers 710 to 737.
    g.fillRoundedRectangle ((float) w - 28, 1, 27, (float) h - 2, 3.0f);
}

/** The close picture: a round plate with a cross, lit when highlighted. */
void fxWindowClose (juce::Graphics& g, int w, int h, bool highlighted)
{
    const auto r = Rectangle<float> (0, 0, (float) w, (float) h).reduced (2.5f);
    const auto plate = highlighted ? QMXColours::colourOrange : QMXColours::colourBlue.darker (0.5f);
    g.setGradientFill (juce::ColourGradient::vertical (plate.brighter (0.3f), r.getY(), plate.darker (0.3f), r.getBottom()));
    g.fillEllipse (r);
    g.setColour (highlighted ? juce::Colours::white : QMXColours::colourLightBlue.withAlpha (0.7f));
    g.drawEllipse (r, 1.5f);
    const auto c = r.getCentre();
    // Measured from the plate, so the cross keeps its proportion: at 33 pixels the plate is 28
    // wide and the arm about 6.2.
    const float arm = r.getWidth() * 0.22f;
    g.setColour (highlighted ? juce::Colour (20, 14, 6) : QMXColours::colourLightBlue);
    g.drawLine (c.x - arm, c.y - arm, c.x + arm, c.y + arm, 3.0f);
    g.drawLine (c.x - arm, c.y + arm, c.x + arm, c.y - arm, 3.0f);
}

/** The field behind a parameter name: a rounded strip, lighter at the top. */
void parameterNameField (juce::Graphics& g, int w, int h, juce::Colour fill)
{
    // Half a pixel in on each side, so the one pixel outline falls on whole pixels inside the
    // picture.
    const Rectangle<float> area (0.5f, 0.5f, (float) w - 1.0f, (float) h - 1.0f);
    g.setGradientFill (juce::ColourGradient::vertical (fill.brighter (0.3f), 0.0f, fill.darker (0.2f), (float) h));
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (fill.darker (0.6f));
    g.drawRoundedRectangle (area, 4.0f, 1.0f);
}

/** A mixer strip's background, drawn 14 pixels below the strip's top:
    sockets for a track's send and pan knobs, the fader's slot and the two
    meters' wells; the short picture ends above the effect window. */
void mixerStrip (juce::Graphics& g, int w, int h, juce::Colour tint, bool track, bool selected)
{
    const auto p = paletteFor (2);
    const Rectangle<float> r (0, 0, (float) w, (float) h);
    g.setGradientFill (juce::ColourGradient::vertical (tint.brighter (0.1f), 0, tint.darker (0.6f), (float) h));
    g.fillRoundedRectangle (r.reduced (0.5f), 3.0f);
    g.setColour (selected ? QMXColours::colourOrange : QMXColours::colourLightBlue.withAlpha (0.3f));
    g.drawRoundedRectangle (r.reduced (0.5f), 3.0f, selected ? 1.5f : 1.0f);
    // Only track strips have the three knobs. At 35 wide the rings are 31 across and start at 27,
    // 72 and 118, so the last one ends at 149, above the button rows.
    if (track)
        for (const float top : { 25.0f, 70.0f, 116.0f })
            socketRing (g, { 2.0f, top + 2.0f, (float) w - 4, (float) w - 4 }, p);
    // The effect buttons' rows and the mute and solo row.
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.fillRoundedRectangle (0.5f, 160.5f, (float) w - 1, 40.0f, 2.0f);
    // The short picture is 202 high and ends just below the button rows, which close at 200.5. The
    // fader and the meters start at 226, so nothing below this point would fit.
    if (h < 222)
        return;
    g.setColour (juce::Colours::black.withAlpha (0.8f));
    g.fillRoundedRectangle (25.0f, 240.0f, 4.0f, 94.0f, 2.0f);
    // Each meter well is 6 x 117, two pixels more both ways than the 4 x 115 meter picture.
    g.fillRect (1.0f, 226.0f, 6.0f, 117.0f);
    g.fillRect (8.0f, 226.0f, 6.0f, 117.0f);
    g.setColour (QMXColours::colourLightBlue.withAlpha (0.4f));
    // Eleven marks from 242 to 332, which lies 2 pixels inside either end of the slot that runs
    // from 240 to 334.
    for (int mark = 0; mark <= 10; ++mark)
        g.fillRect (31.0f, 242.0f + 9.0f * (float) mark, 3.0f, 1.0f);
}

/** The lit meter: green at the foot, yellow, then red at the top. */
void meterBar (juce::Graphics& g, int w, int h)
{
    // Runs downwards from red at the top to green at the foot. Yellow is placed at a quarter of
    // the way, about pixel 29 of 115, so green blends over the lower three quarters.
    juce::ColourGradient lit (juce::Colour (255, 40, 30), 0, 0, juce::Colour (40, 220, 80), 0, (float) h, false);
    lit.addColour (0.25, juce::Colour (255, 210, 40));
    g.setGradientFill (lit);
    g.fillRect (0, 0, w, h);
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    // One dark row in three splits the bar into segments two pixels high.
    for (int y = 2; y < h; y += 3)
        g.fillRect (0, y, w, 1);
}

// Collects the embedded pictures. Sets are addressed by adding a number to the set's first
// enumerator, so the order of states in a list here has to be the order in which EmbeddedPicture
// declares them. That order differs from set to set: some start with pressed, others with normal.
// A wrong order would still fill every place, so buildCatalogue() could not notice it.
std::vector<Named> namedPictures (const Fonts& f)
{
    using E = EmbeddedPicture;
    using S = ButtonState;
    const auto blue = QMXColours::colourBlue, orange = QMXColours::colourOrange;
    std::vector<Named> n;
    auto add = [&n] (E which, const char* name, int w, int h, std::function<void (juce::Graphics&, int, int)> paint) {
        n.push_back ({ which, name, w, h, std::move (paint) });
    };
    // Adds consecutive pictures that start at the given enumerator, one for each state in the
    // list. The accent and the state are copied into the painter.
    auto arrows = [&] (E first, const char* prefix, Icon arrow, std::initializer_list<S> states, juce::Colour accent) {
        int i = 0;
        for (auto state : states)
            add (static_cast<E> (static_cast<int> (first) + i++), prefix, 18, 14,
                 [arrow, state, accent] (auto& g, int w, int h) { arrowButton (g, w, h, arrow, state, accent); });
    };
    // Works like the arrows above, with the height left to the caller because the scroll bars have
    // thumbs of different length.
    auto thumbs = [&] (E first, const char* prefix, int h, std::initializer_list<S> states, juce::Colour accent) {
        int i = 0;
        for (auto state : states)
            add (static_cast<E> (static_cast<int> (first) + i++), prefix, 18, h,
                 [state, accent] (auto& g, int w, int hh) { scrollThumb (g, w, hh, state, accent); });
    };

    add (E::mainScrollTrack, "main-scroll-track", 18, 287, [blue] (auto& g, int w, int h) { scrollTrack (g, w, h, blue); });
    // The main scroll bar lists over before normal, while the two list scroll bars further down
    // put normal second.
    arrows (E::mainScrollDownPressed, "main-scroll-down", Icon::arrowDown, { S::down, S::over, S::normal }, blue);
    arrows (E::mainScrollUpPressed, "main-scroll-up", Icon::arrowUp, { S::down, S::over, S::normal }, blue);
    thumbs (E::mainScrollThumbPressed, "main-scroll-thumb", 142, { S::down, S::over, S::normal }, blue);
    add (E::propertySectionHeader, "property-section-header", 715, 25, [] (auto& g, int w, int h) { headerBar (g, w, h, true, false); });
    add (E::propertyRow30, "property-row-30", 715, 25, [] (auto& g, int w, int h) { headerBar (g, w, h, false, true); });
    add (E::propertyRowOther, "property-row", 715, 25, [] (auto& g, int w, int h) { headerBar (g, w, h, false, false); });
    add (E::treePlus, "tree-plus", 17, 17, [] (auto& g, int w, int h) { boxPicture (g, w, h, Icon::plus, S::normal); });
    add (E::treeMinusOver, "tree-minus-over", 17, 17, [] (auto& g, int w, int h) { boxPicture (g, w, h, Icon::minus, S::over); });
    add (E::treeMinus, "tree-minus", 17, 17, [] (auto& g, int w, int h) { boxPicture (g, w, h, Icon::minus, S::normal); });
    add (E::tickBoxTicked, "tick-ticked", 17, 17, [] (auto& g, int w, int h) { boxPicture (g, w, h, Icon::tick, S::normal); });
    add (E::tickBoxOver, "tick-over", 17, 17, [] (auto& g, int w, int h) { boxPicture (g, w, h, Icon::none, S::over); });
    add (E::tickBoxNormal, "tick-normal", 17, 17, [] (auto& g, int w, int h) { boxPicture (g, w, h, Icon::none, S::normal); });

    // Both list scroll bars have the same ten places after their base: 0 the track, 1 to 3 the
    // down arrow, 4 to 6 the up arrow and 7 to 9 the thumb. Only the accent and the name differ.
    for (const bool variantA : { true, false })
    {
        const auto accent = variantA ? blue : orange;
        const auto base = variantA ? E::listATrack : E::listBTrack;
        auto at = [base] (int i) { return static_cast<E> (static_cast<int> (base) + i); };
        const char* tag = variantA ? "list-a" : "list-b";
        add (at (0), tag, 18, 128, [accent] (auto& g, int w, int h) { scrollTrack (g, w, h, accent); });
        arrows (at (1), tag, Icon::arrowDown, { S::down, S::normal, S::over }, accent);
        arrows (at (4), tag, Icon::arrowUp, { S::down, S::normal, S::over }, accent);
        thumbs (at (7), tag, 63, { S::down, S::normal, S::over }, accent);
    }

    // This counter is shared by the sets that follow, so it has to be set back to 0 before each;
    // otherwise a set would be written to the enumerators behind its own.
    int i = 0;
    for (auto state : { S::down, S::normal, S::over })
        add (static_cast<E> (static_cast<int> (E::mixerThumbPressed) + i++), "mixer-thumb", 19, 38,
             [state] (auto& g, int w, int h) { faderCap (g, w, h, state, QMXColours::lookAndFeelPaleBlue); });
    i = 0;
    // These start with normal, unlike the mixer thumbs just above, which start with pressed.
    for (auto state : { S::normal, S::over, S::down })
        add (static_cast<E> (static_cast<int> (E::dialogButtonNormal) + i++), "dialog-button", 80, 31,
             [state] (auto& g, int w, int h) { dialogSkin (g, w, h, state); });
    add (E::folderIcon, "folder", 19, 16, [] (auto& g, int w, int h) {
        icon (g, Icon::folder, Rectangle<float> (0, 0, (float) w, (float) h).reduced (0.5f), QMXColours::colourOrange);
    });
    add (E::documentIcon, "document", 14, 18, [] (auto& g, int w, int h) {
        icon (g, Icon::document, Rectangle<float> (0, 0, (float) w, (float) h).reduced (0.5f), QMXColours::colourLightBlue);
    });
    i = 0;
    for (auto state : { S::normal, S::over, S::down })
        add (static_cast<E> (static_cast<int> (E::goUpNormal) + i++), "go-up", 35, 31, [state, &f] (auto& g, int w, int h) {
            auto p = paletteFor (2);
            button (g, w, h, p, f, { "", Icon::goUp, state, {}, 5.0f, false, false });
        });

    add (E::closeButton, "close", 10, 10, [] (auto& g, int w, int h) { closeCross (g, w, h); });
    const juce::Colour soloGreen (90, 210, 120);
    // The off pictures pass an empty colour, which smallToggle() does not read while the toggle is
    // off.
    add (E::muteA, "mute-off", 17, 17, [&f] (auto& g, int w, int h) { smallToggle (g, w, h, {}, false, false, Icon::none, "M", &f); });
    add (E::muteB, "mute-on", 17, 17, [&f, orange] (auto& g, int w, int h) { smallToggle (g, w, h, orange, true, false, Icon::none, "M", &f); });
    add (E::soloC, "solo-off", 17, 17, [&f] (auto& g, int w, int h) { smallToggle (g, w, h, {}, false, false, Icon::none, "S", &f); });
    add (E::soloD, "solo-on", 17, 17, [&f, soloGreen] (auto& g, int w, int h) { smallToggle (g, w, h, soloGreen, true, false, Icon::none, "S", &f); });
    i = 0;
    for (auto state : { S::down, S::normal, S::over })
        add (static_cast<E> (static_cast<int> (E::volumeThumbPressed) + i++), "volume-thumb", 19, 38,
             [state, blue] (auto& g, int w, int h) { faderCap (g, w, h, state, blue); });
    i = 0;
    for (auto state : { S::down, S::normal, S::over })
        add (static_cast<E> (static_cast<int> (E::dryWetThumbPressed) + i++), "drywet-thumb", 15, 23,
             [state, orange] (auto& g, int w, int h) { faderCap (g, w, h, state, orange); });
    // 24 frames of 90 pixels make 2160. The fraction is divided by the number of frames and ends
    // at 23/24, because a full turn would look like frame 0 again. The knob strips, which stop at
    // both ends, divide by one less than their count.
    add (E::jogWheelStrip, "jog-wheel", 90, 2160, [] (auto& g, int w, int) {
        for (int frame = 0; frame < 24; ++frame)
            jogFrame (g, Rectangle<float> (0, (float) frame * 90, (float) w, 90).reduced (11.0f), (float) frame / 24.0f,
                      paletteFor (2));
    });
    const std::pair<E, juce::Colour> knobs[] = { { E::mixerKnobBlueStrip, blue }, { E::mixerKnobOrangeStrip, orange },
                                                  { E::mixerKnobGreyStrip, QMXColours::lookAndFeelGrey } };
    // A lambda may not capture a structured binding directly in C++17, so the colour is copied
    // under another name. The strip has 65 frames of 39 pixels, 2535 in all, and taking 2 off the
    // top and bottom leaves a square of 35.
    for (const auto& [which, arc] : knobs)
        add (which, "mixer-knob", 35, 2535, [arcColour = arc] (auto& g, int w, int) {
            for (int frame = 0; frame < 65; ++frame)
                knobFrame (g, Rectangle<float> (0, (float) frame * 39, (float) w, 39).reduced (0, 2), (float) frame / 64.0f,
                           paletteFor (2), arcColour);
        });
    const std::tuple<E, const char*, Icon> toggles[] = { { E::outputSelectNormal, "output-select", Icon::none },
                                                          { E::plusMinusNormal, "plus-minus", Icon::plus },
                                                          { E::enableMotionNormal, "enable-motion", Icon::motion } };
    for (const auto& [first, name, mark] : toggles)
    {
        const int w = first == E::outputSelectNormal ? 33 : 17;
        // Picture 0 is at rest, 1 is under the mouse and 2 is on.
        for (int k = 0; k < 3; ++k)
            add (static_cast<E> (static_cast<int> (first) + k), name, w, 17, [k, toggleMark = mark, blue] (auto& g, int ww, int hh) {
                // The plus turns into a minus in the on picture; the other marks stay the same in
                // all three.
                const auto shown = k == 2 && toggleMark == Icon::plus ? Icon::minus : toggleMark;
                smallToggle (g, ww, hh, blue, k == 2, k == 1, shown);
            });
    }
    using EF = QMXPanelLayout::EmbeddedFace;
    const std::tuple<E, const char*, EF, bool> rings[] = {
        { E::wheelModeInstrumentNormal, "wheel-instr", EF::wheelModeInstrument, false },
        { E::wheelModeInstrumentSelected, "wheel-instr-on", EF::wheelModeInstrument, true },
        { E::wheelModeKitNormal, "wheel-kit", EF::wheelModeKit, false },
        { E::wheelModeKitSelected, "wheel-kit-on", EF::wheelModeKit, true },
    };
    for (const auto& [which, name, faceId, selected] : rings)
    {
        // The painter keeps a reference to this face, so faceOf() has to return one to data that
        // lasts as long as the catalogue.
        const auto& face = QMXPanelLayout::faceOf (faceId);
        add (which, name, face.pictureW, face.pictureH, [&face, on = selected] (auto& g, int, int) {
            wheelModeRing (g, face, on, paletteFor (2));
        });
    }
    add (E::connectSpinner, "connect-spinner", 64, 56, [] (auto& g, int w, int h) { connectSpinner (g, w, h); });
    add (E::popUpPanel, "pop-up-panel", 234, 142, [] (auto& g, int w, int h) { popUpPanel (g, w, h); });

    add (E::fxKnobStrip, "fx-knob", 35, 2535, [] (auto& g, int w, int) {
        for (int frame = 0; frame < 65; ++frame)
            knobFrame (g, Rectangle<float> (0, (float) frame * 39, (float) w, 39).reduced (0, 2), (float) frame / 64.0f,
                       paletteFor (2), QMXColours::colourLightBlue);
    });
    struct SwitchRow { E first; const char* name; int w, h, positions; bool zeroAtFarEnd; };
    // The pictures of a row follow its first enumerator in the order of the positions. The last
    // field is true only for the vertical two-way switch, where position 0 is drawn at the bottom,
    // and fxCaptions() places its names by the same rule and the same sizes.
    for (const auto& row : { SwitchRow { E::fxSwitch2VerticalBottom, "fx-switch-2v", 17, 32, 2, true },
                             SwitchRow { E::fxSwitch2HorizontalLeft, "fx-switch-2h", 32, 17, 2, false },
                             SwitchRow { E::fxSwitch3Top, "fx-switch-3", 17, 47, 3, false },
                             SwitchRow { E::fxSwitch4First, "fx-switch-4", 17, 65, 4, false } })
        for (int k = 0; k < row.positions; ++k)
            add (static_cast<E> (static_cast<int> (row.first) + k), row.name, row.w, row.h, [row, k] (auto& g, int ww, int hh) {
                fxSwitch (g, ww, hh, row.positions, k, row.zeroAtFarEnd);
            });
    // Idle is half transparent, under the mouse nearly opaque, and pressed fully opaque with the
    // light top colour.
    add (E::fxPresetButtonIdle, "fx-preset-idle", 33, 17, [] (auto& g, int w, int h) { fxPresetPlate (g, w, h, 0.5f, false); });
    add (E::fxPresetButtonOver, "fx-preset-over", 33, 17, [] (auto& g, int w, int h) { fxPresetPlate (g, w, h, 0.9f, false); });
    add (E::fxPresetButtonPressed, "fx-preset-pressed", 33, 17, [] (auto& g, int w, int h) { fxPresetPlate (g, w, h, 1.0f, true); });
    // The shared background (kind 22 and the kinds without a panel) prints no title.
    struct PanelRow { E which; int kind; juce::Colour tint; };
    // The kind selects the layout whose title and captions fxBackground() prints, so picture and
    // kind have to stay paired. The tint affects only the colour.
    const PanelRow panels[] = {
        { E::fxBackgroundShared, 22, QMXColours::colourNavy },
        { E::fxBackgroundReverb2, 10, juce::Colour (70, 90, 150) },
        { E::fxBackgroundBitCrusher, 23, juce::Colour (150, 70, 60) },
        { E::fxBackgroundChorus, 24, juce::Colour (60, 130, 140) },
        { E::fxBackgroundDelay, 28, juce::Colour (80, 120, 170) },
        { E::fxBackgroundPlateReverb, 30, juce::Colour (90, 80, 150) },
        { E::fxBackgroundDistortion, 32, juce::Colour (160, 80, 40) },
        { E::fxBackgroundParamEq, 34, juce::Colour (60, 140, 90) },
        { E::fxBackgroundDualPhaser, 40, juce::Colour (130, 70, 140) },
        { E::fxBackgroundCompressor, 63, juce::Colour (140, 120, 50) },
        { E::fxBackgroundDegrade, 88, juce::Colour (150, 50, 80) },
        { E::fxBackgroundFlanger, 89, juce::Colour (50, 110, 160) },
        { E::fxBackgroundRoundPan, 90, juce::Colour (90, 140, 130) },
        { E::fxBackgroundSubBass, 91, juce::Colour (110, 60, 50) },
        { E::fxBackgroundLimiter, 92, juce::Colour (120, 130, 140) },
    };
    for (const auto& row : panels)
        add (row.which, "fx-panel", 367, 126, [&f, row] (auto& g, int w, int h) { fxBackground (g, w, h, f, row.kind, row.tint); });

    struct ListRow { E first; const char* name; int w, h; bool lastRows, edit; };
    // Only the two bank lists have separate pictures for their last row. They take seven places,
    // three plain rows, three last rows and a separator, while the other lists take four.
    for (const auto& row : { ListRow { E::libraryProjectRowNormal, "library-projects", 195, 39, false, false },
                             ListRow { E::libraryBankRowNormal, "library-banks", 39, 41, true, false },
                             ListRow { E::libraryPatternRowNormal, "library-patterns", 67, 19, false, false },
                             ListRow { E::editBankRowNormal, "edit-banks", 39, 41, true, true },
                             ListRow { E::editPatternRowNormal, "edit-patterns", 67, 19, false, true } })
    {
        // Counts the places used so far, so the separator lands behind the rows in both cases: at
        // offset 3 without last rows and at offset 6 with them.
        int k = 0;
        for (const bool last : { false, true })
        {
            if (last && ! row.lastRows)
                continue;
            for (int state = 0; state < 3; ++state)
                add (static_cast<E> (static_cast<int> (row.first) + k++), row.name, row.w, row.h,
                     [state, last, row] (auto& g, int w, int h) { libraryRow (g, w, h, state, last, row.edit); });
        }
        add (static_cast<E> (static_cast<int> (row.first) + k), row.name, row.w, 1,
             [row] (auto& g, int w, int h) { librarySeparator (g, w, h, row.edit); });
    }
    add (E::renderedPatternMarker, "rendered-marker", 12, 19, [] (auto& g, int w, int h) { renderedMarker (g, w, h); });
    {
        using S2 = ButtonState;
        // The order is fixed by the enumerators: button b takes the three places from b * 3, so
        // "Import", number 4, takes 12 to 14. A new label goes where its enumerators are, not
        // simply at the end.
        const char* const labels[] = { "Save", "Save As", "Cover Flow", "Import .tvs", "Import", "New", "Export" };
        const S2 threeStates[] = { S2::normal, S2::over, S2::down };
        for (int b = 0; b < 7; ++b)
            for (int k = 0; k < 3; ++k)
                add (static_cast<E> (static_cast<int> (E::libraryButtonFirst) + b * 3 + k), "library-button", 86, 28,
                     [&f, label = labels[b], state = threeStates[k]] (auto& g, int w, int h) {
                         button (g, w, h, paletteFor (2), f, { label, Icon::none, state, {}, 5.0f, false, false });
                     });
        // Delete is the only one of these buttons with a disabled picture, so it has its own set
        // of four.
        const S2 fourStates[] = { S2::normal, S2::over, S2::down, S2::disabled };
        for (int k = 0; k < 4; ++k)
            add (static_cast<E> (static_cast<int> (E::libraryDeleteButtonFirst) + k), "library-delete", 86, 28,
                 [&f, state = fourStates[k]] (auto& g, int w, int h) {
                     button (g, w, h, paletteFor (2), f, { "Delete", Icon::none, state, {}, 5.0f, false, false });
                 });
        // Uses only the first two states, at rest and under the mouse.
        for (int k = 0; k < 2; ++k)
            add (static_cast<E> (static_cast<int> (E::libraryPictureButtonNormal) + k), "library-picture", 41, 28,
                 [&f, state = threeStates[k]] (auto& g, int w, int h) {
                     button (g, w, h, paletteFor (2), f, { "Pic", Icon::none, state, {}, 5.0f, false, false });
                 });
        add (E::libraryCheckBoxOff, "library-check-off", 17, 17, [] (auto& g, int w, int h) { boxPicture (g, w, h, Icon::none, S::normal); });
        add (E::libraryCheckBoxOffOver, "library-check-over", 17, 17, [] (auto& g, int w, int h) { boxPicture (g, w, h, Icon::none, S::over); });
        add (E::libraryCheckBoxOn, "library-check-on", 17, 17, [] (auto& g, int w, int h) { boxPicture (g, w, h, Icon::tick, S::normal); });
        for (int k = 0; k < 3; ++k)
            add (static_cast<E> (static_cast<int> (E::libraryKitIconNormal) + k), "library-kit-icon", 32, 32,
                 [&f, state = threeStates[k]] (auto& g, int w, int h) {
                     button (g, w, h, paletteFor (2), f, { "KIT", Icon::none, state, {}, 6.0f, false, false });
                 });
        // Two sets of 48 pictures, one for each page. Pad 15 in state 2 is at offset 15 * 3 + 2 =
        // 47, the last place of its set.
        for (const bool edit : { false, true })
            for (int pad = 0; pad < 16; ++pad)
                for (int k = 0; k < 3; ++k)
                    add (static_cast<E> (static_cast<int> (edit ? E::libraryEditPadFirst : E::libraryBrowsePadFirst) + pad * 3 + k),
                         "library-pad", 34, 14, [&f, pad, k, edit] (auto& g, int w, int h) {
                             libraryPadButton (g, w, h, f, pad, k, edit);
                         });
        add (E::libraryBrowseBackground, "library-browse-background", 738, 186,
             [] (auto& g, int w, int h) { libraryPageBackground (g, w, h, false); });
        add (E::libraryEditBackground, "library-edit-background", 737, 180,
             [] (auto& g, int w, int h) { libraryPageBackground (g, w, h, true); });
    }
    add (E::fxWindowTitleStrip, "fx-window-strip", 738, 25, [] (auto& g, int w, int h) { fxWindowStrip (g, w, h); });
    add (E::fxWindowCloseHighlighted, "fx-window-close-lit", 33, 33, [] (auto& g, int w, int h) { fxWindowClose (g, w, h, true); });
    add (E::fxWindowCloseNormal, "fx-window-close", 33, 33, [] (auto& g, int w, int h) { fxWindowClose (g, w, h, false); });

    {
        using S2 = ButtonState;
        const S2 threeStates[] = { S2::normal, S2::over, S2::down };
        // Two sets of three with the same painter; the label and the first enumerator are the only
        // differences.
        for (const auto& [first, label] : { std::pair<E, const char*> { E::coverFlowEditNormal, "EDIT" },
                                            std::pair<E, const char*> { E::coverFlowLoadNormal, "LOAD" } })
            for (int k = 0; k < 3; ++k)
                add (static_cast<E> (static_cast<int> (first) + k), "cover-flow-button", 86, 28,
                     [&f, label = label, state = threeStates[k]] (auto& g, int w, int h) {
                         button (g, w, h, paletteFor (2), f, { label, Icon::none, state, {}, 5.0f, false, false });
                     });
    }
    add (E::previewPlayPlate, "preview-plate", 80, 70, [] (auto& g, int w, int h) {
        const auto p = paletteFor (2);
        const auto body = Rectangle<float> (0, 0, (float) w, (float) h).reduced (1.0f);
        g.setGradientFill (juce::ColourGradient::vertical (p.panel.brighter (0.25f), body.getY(), p.panel.darker (0.3f),
                                                           body.getBottom()));
        g.fillRoundedRectangle (body, 8.0f);
        g.setColour (p.wellEdge);
        g.drawRoundedRectangle (body.reduced (0.5f), 8.0f, 1.0f);
    });
    const std::tuple<E, const char*, Icon, juce::Colour> previewIcons[] = {
        { E::previewPlayIcon, "preview-play", Icon::play, QMXColours::colourLightBlue },
        { E::previewPlayIconOver, "preview-play-over", Icon::play, orange },
        { E::previewStopIcon, "preview-stop", Icon::stop, QMXColours::colourLightBlue },
        { E::previewStopIconOver, "preview-stop-over", Icon::stop, orange },
    };
    for (const auto& [which, name, mark, colour] : previewIcons)
        add (which, name, 28, 28, [shape = mark, ink = colour] (auto& g, int w, int h) {
            icon (g, shape, Rectangle<float> (0, 0, (float) w, (float) h).reduced (2.0f), ink);
        });
    // The name fields under the three encoders, a shade apart, and caption mode's lighter one.
    const juce::Colour nameFields[] = { blue.darker (0.5f), blue.darker (0.35f), blue.darker (0.2f),
                                        QMXColours::colourLightBlue };
    // The first three fields get lighter from one to the next, and the fourth is for caption mode.
    // Their places follow parameterNameSlot1 in this order.
    for (int k = 0; k < 4; ++k)
        add (static_cast<E> (static_cast<int> (E::parameterNameSlot1) + k), "parameter-name", 83, 15,
             [fill = nameFields[k]] (auto& g, int w, int h) { parameterNameField (g, w, h, fill); });
    struct StripRow { E which; const char* name; juce::Colour tint; bool track, selected; };
    const juce::Colour trackTint (44, 58, 78), returnTint (40, 70, 66), masterTint (74, 52, 44);
    const StripRow strips[] = { { E::mixerStripTrack, "mixer-strip-track", trackTint, true, false },
                                { E::mixerStripTrackSelected, "mixer-strip-track-selected", trackTint.brighter (0.25f), true, true },
                                { E::mixerStripReturn, "mixer-strip-return", returnTint, false, false },
                                { E::mixerStripMaster, "mixer-strip-master", masterTint, false, false } };
    for (const bool full : { true, false })
        for (const auto& row : strips)
        {
            // The four short pictures come right after the four full ones and in the same order,
            // so the enumerator is 4 higher. Their height of 202 makes mixerStrip() stop before
            // the fader and the meters.
            const auto which = full ? row.which : static_cast<E> (static_cast<int> (row.which) + 4);
            add (which, row.name, 35, full ? 361 : 202, [row] (auto& g, int w, int h) {
                mixerStrip (g, w, h, row.tint, row.track, row.selected);
            });
        }
    add (E::meterBar, "meter-bar", 4, 115, [] (auto& g, int w, int h) { meterBar (g, w, h); });
    // Takes over the pictures that the other art sources describe. The painters are moved out of a
    // temporary list, which is not used again. A place that is already filled above must not come
    // back here, since the later picture would take it over.
    for (auto& picture : toolbarPictures (f))
        add (picture.which, picture.name, picture.w, picture.h, std::move (picture.paint));
    for (auto& picture : studioPictures (f))
        add (picture.which, picture.name, picture.w, picture.h, std::move (picture.paint));
    for (auto& picture : sequencerToolbarPictures (f))
        add (picture.which, picture.name, picture.w, picture.h, std::move (picture.paint));
    for (auto& picture : songPictures (f))
        add (picture.which, picture.name, picture.w, picture.h, std::move (picture.paint));
    // Narrow enough that six of them, 21 pixels apart, end before the layer's name.
    for (int tab = 0; tab < 6; ++tab)
        for (int k = 0; k < 3; ++k)
            add (static_cast<E> (static_cast<int> (E::layerTabFirst) + 3 * tab + k), "layer-tab", 17, 17,
                 [&f, k, blue, number = juce::String (tab + 1)] (auto& g, int w, int h) {
                     // The number is made while the list is built and stored in the painter.
                     // Picture 1 has the outline for the mouse, picture 2 the lit face.
                     smallToggle (g, w, h, blue, k == 2, k == 1, Icon::none, number, &f);
                 });
    return n;
}
} // namespace

// Builds both families in turn. The pictures go into one list, and everything else refers to them
// by index: the registrations pair a store id with a picture, and the embedded list holds one
// index for each EmbeddedPicture. Entries that share a picture repeat its index, so it is stored
// only once.
Catalogue buildCatalogue (const Fonts& fonts, const juce::String& version)
{
    Catalogue cat;
    const auto art = storeArt (fonts, version);
    // Entry 2 of each id, kept to share with entry 3 of the id five higher.
    std::map<int, int> shownPicture;

    // Stores the picture and returns its index. The size and the variant are bound into the paint
    // function, so whoever paints it later needs nothing but a Graphics.
    auto addPicture = [&cat] (juce::String name, int w, int h, bool jpeg, Painter paint, int variant) {
        cat.pictures.push_back ({ std::move (name), w, h, jpeg,
                                  [paint, w, h, variant] (juce::Graphics& g) { paint (g, w, h, variant); } });
        return static_cast<int> (cat.pictures.size()) - 1;
    };

    // Has to go upwards, since the shared ids read the picture that the id five lower has just
    // recorded.
    for (int id = 0; id < storeIdCount; ++id)
    {
        // Throws if storeArt() has no entry for the id, so a gap in the table stops the build
        // instead of leaving an empty picture.
        const auto& a = art.at (id);
        // Padded to three digits, so id 7 becomes "store-007" and the names sort by number.
        const auto prefix = "store-" + juce::String (id).paddedLeft ('0', 3);
        auto sized = [&a] (int entry, int& w, int& h) {
            // Entry 2 has the main size. The other entries use the second size if there is one: id
            // 11 is 758 x 391 in entries 0, 1 and 3 and 738 x 371 in entry 2.
            const bool other = entry != 2 && a.otherW != 0;
            w = other ? a.otherW : a.w;
            h = other ? a.otherH : a.h;
        };
        switch (layoutOf (id))
        {
            case Layout::fourDistinct:
                for (int entry = 0; entry < 4; ++entry)
                {
                    int w, h;
                    sized (entry, w, h);
                    // One picture alone is marked as JPEG, the first entry of the about picture.
                    const bool jpeg = id == 17 && entry == 0;
                    // The entry number is also the palette variant, so the four pictures of an id
                    // differ in colour even when the size is the same.
                    const int picture = addPicture (prefix + "-" + juce::String (entry), w, h, jpeg, a.paint, entry);
                    cat.registrations.emplace_back (id, picture);
                    if (entry == 2)
                        shownPicture[id] = picture;
                }
                break;
            case Layout::single:
                // A single picture uses variant 2, the same palette as the entry kept as the shown
                // one elsewhere.
                cat.registrations.emplace_back (id, addPicture (prefix, a.w, a.h, false, a.paint, 2));
                break;
            case Layout::fiveShared:
            case Layout::fourShared:
            {
                const int alternative = addPicture (prefix + "-alt", a.w, a.h, false, a.paint, 0);
                const int shown = addPicture (prefix + "-shown", a.w, a.h, false, a.paint, 2);
                shownPicture[id] = shown;
                const bool five = layoutOf (id) == Layout::fiveShared;
                // For id 249 this is the shown picture of 244. The lookup throws if that id
                // recorded none, which guards the rule that a lower id comes first.
                const int third = five ? shownPicture.at (id - 5) : alternative;
                // The order is the entry order: 0 and 1 are the alternative, 2 is the shown
                // picture, and 3 is the borrowed one or again the alternative.
                for (int picture : { alternative, alternative, shown, third })
                    cat.registrations.emplace_back (id, picture);
                // The ids that borrow a picture register a fifth entry, which is once more the
                // alternative.
                if (five)
                    cat.registrations.emplace_back (id, alternative);
                break;
            }
        }
    }

    const auto named = namedPictures (fonts);
    // Starts with -1 in each place, a value no picture index can have, so the check at the end can
    // tell which places were not filled.
    cat.embedded.assign (static_cast<size_t> (EmbeddedPicture::count), -1);
    for (const auto& n : named)
    {
        const int index = static_cast<int> (n.which);
        // Copied, because the list of named pictures ends with this function while the catalogue
        // keeps the painter.
        const auto paint = n.paint;
        // The index in front keeps the names apart, since the pictures of one set share their own
        // name.
        cat.pictures.push_back ({ juce::String ("ui-") + juce::String (index).paddedLeft ('0', 2) + "-" + n.name, n.w, n.h, false,
                                  [paint, w = n.w, h = n.h] (juce::Graphics& g) { paint (g, w, h); } });
        // If two pictures claim the same place, the later one wins and the earlier stays in the
        // picture list without being referred to here.
        cat.embedded[static_cast<size_t> (index)] = static_cast<int> (cat.pictures.size()) - 1;
    }
    // A place without a painter stops the build and reports its number, so an enumerator added
    // without a picture is noticed at once.
    for (size_t i = 0; i < cat.embedded.size(); ++i)
        if (cat.embedded[i] < 0)
            throw std::runtime_error ("embedded picture " + std::to_string (i) + " has no painter");
    return cat;
}

} // namespace artgen
