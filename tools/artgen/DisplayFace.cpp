/*
 * Builds a bold typeface in memory from a table of polylines, so no font file is read. Each
 * entry's text is parsed into centre lines, which are rounded at the corners and then stroked into
 * a filled outline with a measured width. The finished outlines are registered one by one in a
 * JUCE custom typeface, with capitals serving for small letters too.
 */
#include "DisplayFace.h"

namespace artgen
{

namespace
{
/** Strokes on a grid 4 wide and 6 high (0 at the cap line), as polylines
    "x,y x,y ..." separated by '|'; a polyline that ends where it starts is
    closed. */
struct Glyph
{
    char character;
    const char* strokes;
};

// Enter letters as capitals only: makeDisplayFace adds the small ones itself, so a lowercase entry
// would register its character twice.
constexpr Glyph glyphs[] = {
    { 'A', "0,6 0,0 4,0 4,6|0,3 4,3" },
    { 'B', "0,0 0,6 4,6 4,3 0,3|0,0 3.4,0 3.4,3" },
    { 'C', "4,0 0,0 0,6 4,6" },
    { 'D', "0,0 3,0 4,1 4,5 3,6 0,6 0,0" },
    { 'E', "4,0 0,0 0,6 4,6|0,3 3,3" },
    { 'F', "4,0 0,0 0,6|0,3 3,3" },
    { 'G', "4,0 0,0 0,6 4,6 4,3 2,3" },
    { 'H', "0,0 0,6|4,0 4,6|0,3 4,3" },
    { 'I', "0,0 0,6" },
    { 'J', "4,0 4,6 0,6 0,4.5" },
    { 'K', "0,0 0,6|0,3 2.6,3 4,0|2.6,3 4,6" },
    { 'L', "0,0 0,6 4,6" },
    { 'M', "0,6 0,0 4,0 4,6|2,0 2,4" },
    { 'N', "0,6 0,0 4,0 4,6" },
    { 'O', "0,0 4,0 4,6 0,6 0,0" },
    { 'P', "0,6 0,0 4,0 4,3 0,3" },
    { 'Q', "4,6 0,6 0,0 4,0 4,6|2.6,4.6 4,6" },
    { 'R', "0,6 0,0 4,0 4,3 0,3|2.6,3 4,4.4 4,6" },
    { 'S', "4,0 0,0 0,3 4,3 4,6 0,6" },
    { 'T', "0,0 4,0|2,0 2,6" },
    { 'U', "0,0 0,6 4,6 4,0" },
    { 'V', "0,0 0,4 2,6 4,4 4,0" },
    { 'W', "0,0 0,6 4,6 4,0|2,6 2,2.5" },
    { 'X', "0,0 4,6|4,0 0,6" },
    { 'Y', "0,0 0,3 4,3|4,0 4,6 0,6" },
    { 'Z', "0,0 4,0 0,6 4,6" },
    { '0', "0,0 3.4,0 3.4,6 0,6 0,0" },
    { '1', "0.6,1 1.6,0 1.6,6" },
    { '2', "0,0 4,0 4,3 0,3 0,6 4,6" },
    { '3', "0,0 4,0 4,6 0,6|1.2,3 4,3" },
    { '4', "0,0 0,3.8 4,3.8|3,2 3,6" },
    { '5', "4,0 0,0 0,3 4,3 4,6 0,6" },
    { '6', "4,0 0,0 0,6 4,6 4,3 0,3" },
    { '7', "0,0 4,0 4,6" },
    { '8', "0,0 4,0 4,6 0,6 0,0|0,3 4,3" },
    { '9', "4,3 0,3 0,0 4,0 4,6 0,6" },
    { '-', "0.4,3.3 3,3.3" },
    { '/', "0,6 3,0" },
    { '.', "0,5.6 0,6" },
    { ':', "0,1.6 0,2|0,5.6 0,6" },
};

// With these values a capital is 6 * 0.1 + 0.105 = 0.705 of the font height from outer edge to
// outer edge, which fits under the ascent of 0.8.
constexpr float unit = 0.1f;     // grid step against the font height
constexpr float stroke = 0.105f; // a bold face
constexpr float spacing = 0.1f;

// Returns the outline with its baseline at y = 0 and y negative upwards; width receives the extent
// from x = 0 to the rightmost stroke edge, without spacing.
juce::Path strokesOf (const char* text, float& width)
{
    juce::Path centre;
    float maxX = 0.0f;
    for (const auto& line : juce::StringArray::fromTokens (text, "|", {}))
    {
        juce::Path polyline;
        juce::Point<float> first, last;
        const auto points = juce::StringArray::fromTokens (line, " ", {});
        for (int i = 0; i < points.size(); ++i)
        {
            const juce::Point<float> grid (points[i].upToFirstOccurrenceOf (",", false, false).getFloatValue(),
                                           points[i].fromFirstOccurrenceOf (",", false, false).getFloatValue());
            maxX = std::max (maxX, grid.x);
            // The half-stroke inset keeps the ink inside the box: grid x 0 becomes 0.0525, so a
            // vertical stroke there has its left edge at 0.
            const juce::Point<float> at (stroke * 0.5f + grid.x * unit, -stroke * 0.5f - (6.0f - grid.y) * unit);
            if (i == 0)
                polyline.startNewSubPath (first = at);
            else
                polyline.lineTo (at);
            last = at;
        }
        // Exact comparison works because equal coordinates go through the same arithmetic. Closing
        // gives 'O' a real corner at its start instead of two butt ends.
        if (points.size() > 2 && first == last)
            polyline.closeSubPath();
        centre.addPath (polyline.createPathWithRoundedCorners (unit * 0.9f));
    }
    juce::Path outline;
    juce::PathStrokeType (stroke, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
        .createStrokedPath (outline, centre);
    // Strokes that cross or overlap, as in 'X', stay filled where they meet.
    outline.setUsingNonZeroWinding (true);
    width = stroke + maxX * unit;
    return outline;
}
} // namespace

juce::Typeface::Ptr makeDisplayFace()
{
    auto* face = new juce::CustomTypeface();
    face->setCharacteristics ("Lowbrel Display", 0.8f, true, false, ' ');
    face->addGlyph (' ', {}, 0.32f);
    for (const auto& glyph : glyphs)
    {
        float width = 0.0f;
        const auto outline = strokesOf (glyph.strokes, width);
        // 'I' advances 0.105 + 0.1 = 0.205, a full-width 'H' 0.605.
        face->addGlyph ((juce::juce_wchar) glyph.character, outline, width + spacing);
        if (glyph.character >= 'A' && glyph.character <= 'Z')
            face->addGlyph ((juce::juce_wchar) (glyph.character - 'A' + 'a'), outline, width + spacing);
    }
    return face;
}

} // namespace artgen
