/*
 * Builds the table that places each effect kind's controls, captions, frames and row marks on its
 * panel. Small helpers turn one row of numbers into a control of the right type, and the table
 * builder strings those controls together, one layout per kind. The table is made on first use and
 * then shared read-only, so a lookup by kind hands out a pointer into it rather than a copy. A
 * control may leave its size at zero; the size function then supplies the default for its type, so
 * code that needs a control's real extent has to ask it instead of reading the width and height
 * fields.
 */
#include "gui/panels/QMXFxPanelLayouts.h"

namespace KORVANE_TAVIK_LOWBREL
{
namespace FxPanelLayouts
{
namespace
{
// Left at 0 x 0, the size resolves to kKnobSize square in controlSize; the range stays at the
// struct's 0 to 1 in steps of 0.001.
Control knob (const char* name, const char* caption, int id, int x, int y, int width = 0, int height = 0)
{
    // The braces fill only the first six members, in declaration order, so reordering Control's
    // fields would silently change what these values mean.
    Control c { ControlType::knob, name, caption, id, x, y };
    c.width = width;
    c.height = height;
    return c;
}

// For a knob that should land on a few fixed values: the interval is a fraction of the 0 to 1
// range, and the maximum remains 1.
Control steppedKnob (const char* name, const char* caption, int id, int x, int y, double minimum, double interval)
{
    auto c = knob (name, caption, id, x, y);
    c.minimum = minimum;
    c.interval = interval;
    return c;
}

Control toggle (const char* name, const char* caption, int id, int x, int y)
{
    Control c { ControlType::toggle, name, caption, id, x, y };
    c.width = kToggleSize;
    c.height = kToggleSize;
    return c;
}

// Pass one caption per position, position 0 first; nothing here checks the list's length against
// the position count.
Control multiSwitch (const char* name, const char* caption, int id, int x, int y, int positions, bool vertical,
                     std::vector<const char*> positionCaptions, int width = 0, int height = 0)
{
    Control c { ControlType::multiSwitch, name, caption, id, x, y };
    c.positions = positions;
    c.vertical = vertical;
    c.positionCaptions = std::move (positionCaptions);
    c.width = width;
    c.height = height;
    return c;
}

// Shared by the frames so that they line up: they run from y = 25, below the title strip that ends
// at 4 + 17 = 21, down to y = 125.
constexpr int kGroupTop = 25, kGroupHeight = 100;

std::vector<Layout> makeLayouts()
{
    std::vector<Layout> out;

    // The number after the caption is the control id, an offset from the slot's first parameter.
    // It follows the parameter order and not the place on the panel, so here the ids read 0, 4, 2,
    // 3, 1 from left to right. Moving a control means changing x and y only; changing its id makes
    // it edit another parameter.
    out.push_back ({ 92, "MDA Limiter", "LIMITER", 23, 84,
                     { knob ("threshold", "THRESHOLD", 0, 21, 60, 50, 35), knob ("Knee", "KNEE", 4, 78, 60, 50, 35),
                       knob ("Attack", "ATTACK", 2, 150, 60, 50, 35), knob ("Release", "RELEASE", 3, 205, 60, 50, 35),
                       knob ("Trim", "GAIN", 1, 275, 60, 50, 35) } });

    out.push_back ({ 91, "MDA SubBass", "SUB GENERATOR", 23, 84,
                     { multiSwitch ("Type", "TYPE", 0, 26, 36, 4, true,
                                    { "SUB OSCILLATOR", "SUBGRUNGE", "SUBGRUNGE -1 OCT", "VINTAGE SUB-HARM" }, 50, 65),
                       knob ("Release", "RELEASE", 3, 141, 60, 50, 35), knob ("Thresh", "THRESHOLD", 2, 206, 60, 50, 35),
                       knob ("Tune", "TUNE", 1, 269, 60, 50, 35) } });

    out.push_back ({ 90, "Round Pan", "SPACE PAN", 23, 84,
                     { knob ("Pan", "PAN", 0, 67, 61, 50, 35), knob ("deg/s", "MOTION", 1, 205, 61, 50, 35) } });

    out.push_back ({ 89, "MDA Flanger", "FLANGER", 23, 84,
                     { knob ("Min Delay", "DELAY TIME", 3, 22, 58, 50, 35), knob ("Depth", "DEPTH", 1, 96, 58, 50, 35),
                       knob ("Rate", "RATE", 0, 176, 59, 50, 35), knob ("Feedback", "FEEDBACK", 2, 252, 60, 50, 35) } });

    out.push_back ({ 88, "MDA Degrade", "DESTROYER", 23, 86,
                     { knob ("Clip", "CLIPPING", 0, 9, 38, 50, 35), knob ("Bits", "BIT REDUCER", 1, 114, 38, 50, 35),
                       knob ("Non Linear", "HARMONIC DIST.", 4, 32, 82, 50, 35),
                       knob ("Rate", "RESAMPLER", 2, 137, 82, 50, 35), knob ("Post Filt", "TONE", 3, 228, 58, 50, 35),
                       [] {
                           // The knob helper has no argument for the minimum, so this lambda,
                           // called on the spot, raises it to 0.1 within the initializer list.
                           auto level = knob ("Level", "GAIN", 5, 274, 59, 50, 35);
                           level.minimum = 0.1;
                           return level;
                       }() },
                     { { "OVERDRIVE", 4, kGroupTop, 96, kGroupHeight }, { "DIGITALIZER", 106, kGroupTop, 96, kGroupHeight },
                       { "FILTER", 220, kGroupTop, 112, kGroupHeight } } });

    // An interval of 1/15 gives 16 settings from 0 to 1, and 1/9 gives 10.
    out.push_back ({ 23, "Bit Crusher", "BIT CRUSHER", 23, 84,
                     { steppedKnob ("Bit Depth", "BIT DEPTH", 0, 104, 60, 0.0, 1.0 / 15.0),
                       steppedKnob ("Downsample", "DOWNSAMPLE", 1, 228, 60, 0.0, 1.0 / 9.0) } });

    out.push_back ({ 63, "Compressor", "COMPRESSOR", 23, 86,
                     { knob ("Input Gain", "INPUT GAIN", 0, 42, 60), knob ("Threshold", "THRESHOLD", 1, 120, 38),
                       knob ("Attack", "ATTACK", 3, 120, 82), knob ("Release", "RELEASE", 4, 197, 82),
                       knob ("Ratio", "RATIO", 2, 197, 38), knob ("Makeup Gain", "MAKEUP", 5, 275, 60) } });

    // The second stage mirrors the first: its ids are 4 higher and its controls and frame sit 170
    // further right, as with RATE, id 3 at x = 11 and id 7 at x = 181. Keep both offsets when
    // moving anything. The DUAL MODE toggle fits in the gap between the frames, from 147 to 175.
    out.push_back ({ 40, "Dual Phaser", "PHASER", 23, 56,
                     { knob ("", "RATE", 3, 11, 38), knob ("", "FEEDBACK", 0, 58, 38), knob ("", "DEPTH", 1, 105, 38),
                       knob ("", "RATE", 7, 181, 38), knob ("", "FEEDBACK", 4, 228, 38), knob ("", "DEPTH", 5, 275, 38),
                       multiSwitch ("Shape1", "SHAPE", 2, 59, 91, 2, false, { "SINE", "NOISE" }),
                       multiSwitch ("Shape2", "SHAPE", 6, 229, 91, 2, false, { "SINE", "NOISE" }),
                       toggle ("Sync", "TEMPO SYNC", 8, 82, 4), toggle ("Dual Mode", "DUAL MODE", 9, 152, 91) },
                     { { "STAGE 1", 5, kGroupTop, 142, kGroupHeight }, { "STAGE 2", 175, kGroupTop, 142, kGroupHeight } } });

    out.push_back ({ 32, "Distortion", "DISTORTION", 23, 76,
                     { multiSwitch ("", "", 0, 73, 48, 3, true, { "CRUNCH 1", "CRUNCH 2", "TUBE" }),
                       knob ("Drive", "DRIVE", 1, 166, 52), knob ("Out Gain", "OUTPUT", 2, 259, 52) } });

    out.push_back ({ 30, "Plate Reverb", "PLATE REVERB", 23, 94,
                     { knob ("Size", "SIZE", 0, 11, 60), knob ("Pre-Delay", "PRE-DELAY", 1, 73, 60),
                       knob ("Stereo", "STEREO", 5, 135, 60), knob ("Damping", "DAMPING", 2, 197, 60),
                       knob ("Low Cut", "LO CUT", 3, 259, 38), knob ("High Cut", "HI CUT", 4, 259, 82) },
                     { { "FILTER", 188, kGroupTop, 118, kGroupHeight } } });

    out.push_back ({ 10, "Reverb 2", "REVERB", 23, 52,
                     { knob ("Gain", "GAIN", 6, 11, 60), knob ("HF Damping", "HF DAMPING", 5, 73, 38),
                       knob ("Brightness", "BRIGHTNESS", 3, 73, 82), knob ("Decay Time", "DECAY TIME", 4, 166, 82),
                       knob ("Attack Diffusion", "DIFFUSION", 1, 166, 38),
                       knob ("Predelay Feedback", "FEEDBACK", 2, 259, 38), knob ("Predelay Time", "TIME", 0, 259, 82) },
                     { { "MATERIAL", 60, kGroupTop, 62, kGroupHeight }, { "SHAPE", 153, kGroupTop, 62, kGroupHeight },
                       { "PRE-DELAY", 246, kGroupTop, 62, kGroupHeight } } });

    // Ids 2 and 6 have no control here, so the numbering has gaps that must stay; closing them
    // would shift the later knobs onto other parameters.
    out.push_back ({ 34, "Param Eq", "PARAMETRIC EQ", 23, 101,
                     { knob ("", "GAIN", 1, 11, 82), knob ("", "FREQ", 0, 57, 38), knob ("", "GAIN", 5, 104, 82),
                       knob ("", "FREQ", 3, 150, 38), knob ("", "WIDTH", 4, 197, 82), knob ("", "FREQ", 7, 243, 38),
                       knob ("", "GAIN", 8, 290, 82) },
                     { { "LO", 4, kGroupTop, 94, kGroupHeight }, { "MID", 100, kGroupTop, 138, kGroupHeight },
                       { "HI", 240, kGroupTop, 94, kGroupHeight } } });

    // The empty braces stand for the frames, which come before the row marks in Layout; without
    // them L and R would become frames. Each mark is centred on its row: 49 + 6 = 55 beside knobs
    // whose middle is at 38 + 17.5.
    out.push_back ({ 28, "Delay", "DELAY", 23, 44,
                     { toggle ("Tempo Sync", "TEMPO SYNC", 0, 82, 4), toggle ("Left/Right Link", "LINK", 1, 20, 67),
                       toggle ("Ping-Pong", "PING-PONG", 2, 191, 67), knob ("Time1", "TIME", 3, 73, 38),
                       knob ("Feedback1", "FEEDBACK", 4, 135, 38), knob ("Damping", "DAMPING", 5, 275, 60),
                       knob ("Time2", "TIME", 6, 73, 82), knob ("Feedback2", "FEEDBACK", 7, 135, 82) },
                     {},
                     { { "L", 58, 49, 12, 12 }, { "R", 58, 93, 12, 12 } } });

    out.push_back ({ 24, "Chorus", "CHORUS", 23, 56,
                     { knob ("Depth", "DEPTH", 1, 104, 82), knob ("Rate", "RATE", 0, 104, 38),
                       knob ("Spread", "SPREAD", 3, 182, 82), knob ("Delay", "DELAY", 4, 259, 60),
                       knob ("FeedBack", "FEEDBACK", 5, 182, 38),
                       // The vertical two-way switch has position 0 at the bottom.
                       multiSwitch ("Shape", "SHAPE", 2, 35, 57, 2, true, { "NOISE", "SINUS" }),
                       toggle ("Sync", "TEMPO SYNC", 6, 82, 4) } });

    // A layout without controls still gives this kind an entry, so layoutOf returns a non-null
    // pointer for it.
    out.push_back ({ 22, "None", "", 25, 114, {} });
    return out;
}
} // namespace

const std::vector<Layout>& layouts()
{
    // Built once, on the first call, and never changed afterwards, which keeps the pointers from
    // layoutOf valid for as long as the table lives.
    static const std::vector<Layout> table = makeLayouts();
    return table;
}

// A linear search in which the first match wins, so a second entry with the same kind would never
// be found.
const Layout* layoutOf (int kind)
{
    for (const auto& layout : layouts())
        if (layout.kind == kind)
            return &layout;
    return nullptr;
}

void controlSize (const Control& control, int& width, int& height)
{
    // Both dimensions must be set for the layout's size to count; if one is zero, the other is
    // ignored too.
    if (control.width > 0 && control.height > 0)
    {
        width = control.width;
        height = control.height;
        return;
    }
    switch (control.type)
    {
        case ControlType::knob:
            width = height = kKnobSize;
            return;
        case ControlType::toggle:
            width = height = kToggleSize;
            return;
        case ControlType::multiSwitch:
            // Orientation matters only for two positions, where it swaps 17 x 32 for 32 x 17.
            // Larger switches get an upright size: three positions, as in the distortion panel,
            // give 17 x 47, and any other count gives 17 x 65.
            if (control.positions == 2)
            {
                width = control.vertical ? 17 : 32;
                height = control.vertical ? 32 : 17;
            }
            else
            {
                width = 17;
                height = control.positions == 3 ? 47 : 65;
            }
            return;
    }
}

} // namespace FxPanelLayouts
} // namespace KORVANE_TAVIK_LOWBREL
