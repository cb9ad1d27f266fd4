#pragma once

#include <juce_graphics/juce_graphics.h>

namespace artgen
{

/** How a font file's glyphs become one of the packs' typefaces. */
struct PackFace
{
    juce::Typeface::Ptr source;
    /** Size of the outlines against the font height. */
    float scale = 1.0f;
    /** Every glyph advances this much when above 0 (a monospaced face),
        else its own advance times scale. */
    float fixedAdvance = 0.0f;
    /** Horizontal shear of the slanted sections (0 upright). */
    float slant = 0.0f;
};

/** One serialised custom typeface: empty name, bold and italic clear, ascent
    1.0, default character 0, a glyph for each code 1-255 (control codes
    empty), no kerning. */
juce::MemoryBlock serialiseTypeface (const PackFace& face);

/** A font pack: sections 0 and 1 the upright face, 2 and 3 the slanted one. */
juce::MemoryBlock buildFontPack (const PackFace& upright, const PackFace& slanted);

} // namespace artgen
