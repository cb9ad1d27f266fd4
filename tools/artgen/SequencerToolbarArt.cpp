/*
 * Paints a toolbar's background strip and sixteen page keys, four looks for each of four pages.
 * sequencerToolbarPictures paints nothing itself: it returns records that pair a picture's id,
 * name and size with a function that draws it. Those that need fonts hold the caller's Fonts by
 * reference, so it must outlive the list.
 */
#include "SequencerToolbarArt.h"

#include "gui/toolkit/QMXColours.h"

namespace artgen
{

namespace
{
using KORVANE_TAVIK_LOWBREL::EmbeddedPicture;
using Rect = juce::Rectangle<float>;

/** A dark strip with a recessed field behind each text button and the
    fields' captions under them. */
void background (juce::Graphics& g, int w, int h, const Fonts& f)
{
    const Rect area (0, 0, (float) w, (float) h);
    g.setGradientFill (juce::ColourGradient::vertical (juce::Colour (34, 40, 54), 0.0f, juce::Colour (18, 22, 32), (float) h));
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (juce::Colour (70, 84, 104));
    g.drawRoundedRectangle (area.reduced (0.5f), 4.0f, 1.0f);
    struct Field { float x, w; const char* caption; };
    // Left edge and width of each well in the strip's pixels. The wells span y 4 to 23 and the
    // captions y 26 to 38, which fits the picture's height of 45.
    const Field fields[] = { { 4, 73, "SIGNATURE" }, { 111, 63, "RESOLUTION" }, { 208, 69, "BARS   STEPS" } };
    for (const auto& field : fields)
    {
        const Rect well (field.x, 4.0f, field.w, 19.0f);
        g.setColour (juce::Colour (8, 10, 16));
        g.fillRoundedRectangle (well, 3.0f);
        g.setColour (juce::Colour (60, 72, 92));
        g.drawRoundedRectangle (well.reduced (0.5f), 3.0f, 1.0f);
        textIn (g, field.caption, Rect (field.x, 26.0f, field.w, 12.0f), f.legend (10.0f), juce::Colour (150, 170, 190));
    }
    // Stands near the middle of the first well, x 4 to 77, and is drawn after the loop because the
    // well's fill would cover it.
    textIn (g, "/", Rect (38.0f, 5.0f, 6.0f, 17.0f), f.bold (12.0f), juce::Colour (122, 172, 222));
    textIn (g, "PAGE", Rect (360.0f, 10.0f, 60.0f, 14.0f), f.legend (10.0f), juce::Colour (150, 170, 190),
            juce::Justification::centredRight);
}

/** A square key with its page's range of steps: k 0 off, 1 off under the
    mouse, 2 off and disabled, 3 on. */
void pageKey (juce::Graphics& g, int w, int h, const Fonts& f, int page, int k)
{
    const Rect r = Rect (0, 0, (float) w, (float) h).reduced (2.0f);
    // One k sets at most one of these flags; k 0 sets none and falls through to the darkened blue.
    const bool on = k == 3, over = k == 1, disabled = k == 2;
    const auto blue = KORVANE_TAVIK_LOWBREL::QMXColours::colourBlue;
    const auto face = on ? KORVANE_TAVIK_LOWBREL::QMXColours::colourOrange
                         : disabled ? juce::Colour (38, 42, 50) : over ? blue.brighter (0.2f) : blue.darker (0.4f);
    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (r, 4.0f);
    const auto cap = r.reduced (1.5f);
    g.setGradientFill (juce::ColourGradient::vertical (face.brighter (0.25f), cap.getY(), face.darker (0.3f), cap.getBottom()));
    g.fillRoundedRectangle (cap, 3.0f);
    const auto ink = on ? juce::Colours::black : disabled ? juce::Colour (90, 96, 106) : juce::Colours::white;
    // The two text bands overlap slightly: at 35 pixels the cap is 28 high, so the number's band
    // ends at 16.8 and the range's starts at 15.4.
    textIn (g, juce::String (page + 1), cap.withHeight (cap.getHeight() * 0.6f), f.bold (13.0f), ink);
    // Pages count from 0 here and steps from 1, so page 2 reads 33-48.
    textIn (g, juce::String (page * 16 + 1) + "-" + juce::String (page * 16 + 16),
            cap.withTrimmedTop (cap.getHeight() * 0.55f), f.legend (8.0f), ink);
}
} // namespace

std::vector<SequencerToolbarPicture> sequencerToolbarPictures (const Fonts& f)
{
    using E = EmbeddedPicture;
    std::vector<SequencerToolbarPicture> out;
    out.push_back ({ E::seqToolbarBackground, "seq-toolbar", 738, 45, [&f] (auto& g, int w, int h) { background (g, w, h, f); } });
    // The ids must run on without a gap, page by page and then by k: page 2 with k 3 is
    // seqPageFirst + 11. The painters copy page and k, since they run after the loops have moved
    // on.
    for (int page = 0; page < 4; ++page)
        for (int k = 0; k < 4; ++k)
            out.push_back ({ static_cast<E> (static_cast<int> (E::seqPageFirst) + 4 * page + k), "seq-page", 35, 35,
                             [&f, page, k] (auto& g, int w, int h) { pageKey (g, w, h, f, page, k); } });
    return out;
}

} // namespace artgen
