/*
 * Copies glyph outlines out of a source typeface into a custom typeface, serialises that, and
 * joins the results into a pack. buildFontPack calls serialiseTypeface once for each face, then
 * writes each block twice, with its byte length in front.
 */
#include "FontPackBuilder.h"

namespace artgen
{

namespace
{
bool isControlCode (int code) noexcept
{
    return code < 32 || (code >= 127 && code < 160);
}
} // namespace

juce::MemoryBlock serialiseTypeface (const PackFace& face)
{
    juce::CustomTypeface typeface;
    // Ascent 1.0 puts the baseline at the bottom of the line; the outlines
    // are lifted so the text sits where the source font puts it, centred in
    // the line when scaled down.
    typeface.setCharacteristics ({}, 1.0f, false, false, 0);
    // With scale 0.8 and descent 0.2 the lift is 0.16 + 0.1 = 0.26: the first part raises the
    // scaled descender to the line's bottom, the second is half the height left over.
    const float descent = face.source->getDescent();
    const float lift = face.scale * descent + (1.0f - face.scale) * 0.5f;

    for (int code = 1; code <= 255; ++code)
    {
        const auto character = static_cast<juce::juce_wchar> (code);
        juce::Path outline;
        float advance = 0.0f;
        if (! isControlCode (code))
        {
            juce::Array<int> glyphs;
            juce::Array<float> offsets;
            face.source->getGlyphPositions (juce::String::charToString (character), glyphs, offsets);
            // The second offset is where the first glyph ends, hence its advance. Without a usable
            // glyph the outline stays empty and the advance 0, but the code is still added below.
            if (! glyphs.isEmpty() && glyphs.getFirst() >= 0 && offsets.size() > 1)
            {
                face.source->getOutlineForGlyph (glyphs.getFirst(), outline);
                advance = offsets[1] * face.scale;
            }
        }
        float shift = 0.0f;
        if (face.fixedAdvance > 0.0f)
        {
            // Centres the glyph in its cell: an advance of 0.5 in a cell of 0.6 shifts by 0.05,
            // and a glyph wider than the cell shifts left.
            shift = (face.fixedAdvance - advance) * 0.5f;
            advance = face.fixedAdvance;
        }
        // The shift and lift come after the scaling, so they are in final units. The shear comes
        // last and, as y is negative above the baseline, moves higher points further right.
        outline.applyTransform (juce::AffineTransform::scale (face.scale)
                                    .translated (shift, -lift)
                                    .followedBy (juce::AffineTransform::shear (-face.slant, 0.0f)));
        typeface.addGlyph (character, outline, advance);
    }

    juce::MemoryOutputStream out;
    typeface.writeToStream (out);
    return out.getMemoryBlock();
}

juce::MemoryBlock buildFontPack (const PackFace& upright, const PackFace& slanted)
{
    const auto plain = serialiseTypeface (upright);
    const auto italic = serialiseTypeface (slanted);
    juce::MemoryOutputStream pack;
    for (const auto* section : { &plain, &plain, &italic, &italic })
    {
        pack.writeInt (static_cast<int> (section->getSize()));
        pack.write (section->getData(), section->getSize());
    }
    return pack.getMemoryBlock();
}

} // namespace artgen
