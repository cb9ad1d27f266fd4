/*
 * Tests how font packs are loaded and what typefaces come out of them. A pack is four sections,
 * each a 32-bit length followed by that many bytes; loadFontPack splits it, createTypefaceFromPack
 * turns the section for a style into a typeface, and freeFontPack empties the blocks. The embedded
 * packs take this path first, then packs built with packOf and zipped show what empty or false
 * counts lead to. Widths and outlines are measured at a font height of 1.
 */
#include "gui/toolkit/QMXEmbeddedArtwork.h"
#include "gui/toolkit/QMXFontPack.h"

#include <gtest/gtest.h>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
FontPack loadEmbedded (int number, int* used = nullptr)
{
    FontPack pack;
    const auto entry = getEmbeddedFontPack (number);
    const int n = loadFontPack (pack, entry.data, entry.size);
    if (used != nullptr)
        *used = n;
    return pack;
}

float width (const juce::Typeface::Ptr& face, const juce::String& text) { return face->getStringWidth (text); }

juce::Rectangle<float> outlineOf (const juce::Typeface::Ptr& face, juce::juce_wchar c)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    face->getGlyphPositions (juce::String::charToString (c), glyphs, offsets);
    juce::Path path;
    // A character without a glyph leaves the path empty, so the result is an empty rectangle.
    if (! glyphs.isEmpty())
        face->getOutlineForGlyph (glyphs.getFirst(), path);
    return path.getBounds();
}

juce::MemoryBlock packOf (std::initializer_list<juce::MemoryBlock> sections)
{
    juce::MemoryOutputStream out;
    for (const auto& s : sections)
    {
        // An empty section still writes its length, so four empty ones make a pack of 4 * 4 = 16
        // bytes.
        out.writeInt (static_cast<int> (s.getSize()));
        out << s;
    }
    return out.getMemoryBlock();
}

juce::MemoryBlock zipped (const juce::MemoryBlock& plain)
{
    juce::MemoryOutputStream out;
    {
        // The compressor writes its last bytes when it is destroyed, so the inner scope must close
        // before the block is taken from out; otherwise the data would be cut short.
        juce::GZIPCompressorOutputStream zip (out);
        zip << plain;
    }
    return out.getMemoryBlock();
}
} // namespace

TEST (FontPacks, EmbeddedPacksHoldFourSectionsInTwoPairs)
{
    for (int number : { 1, 2 })
    {
        SCOPED_TRACE (number);
        int used = 0;
        auto pack = loadEmbedded (number, &used);
        EXPECT_EQ (used, getEmbeddedFontPack (number).size);
        // The 16 is four length fields of 4 bytes each.
        EXPECT_EQ (used, 16 + pack.lengths[0] + pack.lengths[1] + pack.lengths[2] + pack.lengths[3]);
        for (size_t s = 0; s < 4; ++s)
        {
            EXPECT_GT (pack.lengths[s], 0);
            EXPECT_EQ (pack.blocks[s].getSize(), static_cast<size_t> (pack.lengths[s]));
        }
        // Equal bytes within a pair mean that styles 0 and 1 look alike, and so do 2 and 3.
        EXPECT_EQ (pack.blocks[0], pack.blocks[1]);
        EXPECT_EQ (pack.blocks[2], pack.blocks[3]);
        EXPECT_NE (pack.blocks[0], pack.blocks[2]);
        freeFontPack (pack);
        for (size_t s = 0; s < 4; ++s)
            EXPECT_EQ (pack.blocks[s].getSize(), 0u);
    }
    EXPECT_EQ (getEmbeddedFontPack (3).data, nullptr);
}

TEST (FontPacks, TypefacesHaveTheGlyphsAndMetricsTheLayoutsUse)
{
    for (int number : { 1, 2 })
        for (int style : { 0, 1, 2, 3 })
        {
            SCOPED_TRACE (juce::String (number) + " style " + juce::String (style));
            auto pack = loadEmbedded (number);
            const auto face = createTypefaceFromPack (pack, style);
            freeFontPack (pack); // the typeface holds its own copy
            EXPECT_TRUE (face->getName().isEmpty());
            EXPECT_EQ (face->getStyle(), "Regular");
            EXPECT_FLOAT_EQ (face->getAscent(), 1.0f);
            int withOutline = 0;
            // Each code must map to exactly one glyph, but blanks such as the space have no
            // outline, so fewer than 255 outlines are asked for.
            for (int code = 1; code <= 255; ++code)
            {
                juce::Array<int> glyphs;
                juce::Array<float> offsets;
                face->getGlyphPositions (juce::String::charToString ((juce::juce_wchar) code), glyphs, offsets);
                ASSERT_EQ (glyphs.size(), 1) << code;
                ASSERT_GE (glyphs.getFirst(), 0) << code;
                juce::Path path;
                face->getOutlineForGlyph (glyphs.getFirst(), path);
                withOutline += path.isEmpty() ? 0 : 1;
            }
            EXPECT_GT (withOutline, 180);
            // No kerning: a pair is as wide as its two letters.
            EXPECT_FLOAT_EQ (width (face, "AV"), width (face, "A") + width (face, "V"));
            EXPECT_FLOAT_EQ (width (face, "To"), width (face, "T") + width (face, "o"));
            // Pack 1 is fixed-pitch: a W, an i and a space all advance 0.612. Pack 2 is
            // proportional, so the zero's rough width and the order of some widths are checked
            // instead.
            if (number == 1)
                for (auto text : { "W", "i", " ", "0", "." })
                    EXPECT_NEAR (width (face, text), 0.612f, 1e-5f) << text;
            else
            {
                EXPECT_NEAR (width (face, "0"), 0.45f, 0.01f);
                EXPECT_LT (width (face, "i"), width (face, "W"));
                EXPECT_LT (width (face, " "), width (face, "a"));
            }
            // Letters stand inside the line: the baseline is at the bottom.
            const auto letter = outlineOf (face, 'H');
            // y grows downwards from the baseline at 0, and the ascent of 1 puts the top of the
            // line at -1. An H must rise above -0.4 and stay between the two.
            EXPECT_LT (letter.getY(), -0.4f);
            EXPECT_LE (letter.getBottom(), 0.0f);
            EXPECT_GE (letter.getY(), -1.0f);
        }
}

TEST (FontPacks, StylesPickTheirSectionAndOthersTheFirst)
{
    auto pack = loadEmbedded (1);
    // The bar leans in the slanted sections.
    const auto upright = outlineOf (createTypefaceFromPack (pack, 0), '|');
    const auto slanted = outlineOf (createTypefaceFromPack (pack, 2), '|');
    EXPECT_GT (slanted.getWidth(), upright.getWidth() + 0.1f);
    EXPECT_EQ (outlineOf (createTypefaceFromPack (pack, 3), '|'), slanted);
    EXPECT_EQ (outlineOf (createTypefaceFromPack (pack, 1), '|'), upright);
    // Numbers outside 0 to 3 have no section of their own and must give the upright face.
    for (int style : { 7, -1, 4 })
        EXPECT_EQ (outlineOf (createTypefaceFromPack (pack, style), '|'), upright) << style;
}

TEST (FontPacks, EmptyDamagedAndHostilePacksGiveEmptyTypefaces)
{
    // Four zero lengths: four empty sections and no glyphs in any style.
    const auto empty = packOf ({ {}, {}, {}, {} });
    FontPack pack;
    EXPECT_EQ (loadFontPack (pack, empty.getData(), (int) empty.getSize()), 16);
    for (int style = 0; style < 4; ++style)
    {
        EXPECT_EQ (pack.lengths[(size_t) style], 0);
        EXPECT_EQ (width (createTypefaceFromPack (pack, style), "A"), 0.0f);
    }

    // A length that runs past the data takes nothing and ends the reading.
    const auto real = getEmbeddedFontPack (1);
    FontPack cut;
    // A third should hold the first section but not the whole second one: with four equal sections
    // of length L, a third of 4L + 16 is about 1.33L.
    const int available = real.size / 3;
    const int used = loadFontPack (cut, real.data, available);
    EXPECT_GT (cut.lengths[0], 0);
    EXPECT_EQ (cut.lengths[1], 0);
    EXPECT_EQ (cut.blocks[1].getSize(), 0u);
    EXPECT_EQ (cut.lengths[3], 0);
    EXPECT_LE (used, available);
    EXPECT_GT (width (createTypefaceFromPack (cut, 0), "A"), 0.0f);
    EXPECT_EQ (width (createTypefaceFromPack (cut, 1), "A"), 0.0f);

    juce::MemoryOutputStream negative;
    negative.writeInt (-5);
    negative.writeInt (0);
    FontPack refused;
    loadFontPack (refused, negative.getData(), (int) negative.getDataSize());
    EXPECT_EQ (refused.lengths[0], 0);
    EXPECT_EQ (refused.blocks[0].getSize(), 0u);
    EXPECT_EQ (loadFontPack (refused, nullptr, 100), 0);

    // A typeface that claims more glyphs, or kerning pairs, than it holds is
    // not read (the framework's reader would spin through the claimed count).
    for (const bool glyphCount : { true, false })
    {
        juce::MemoryOutputStream plain;
        // The fields follow the order in which the framework reads a typeface: name, bold, italic,
        // ascent, default character, glyph count, then kerning pair count. The data ends right
        // after the false count of 0x7fffffff, so no glyph or pair follows it.
        plain.writeString ({});
        plain.writeBool (false);
        plain.writeBool (false);
        plain.writeFloat (1.0f);
        plain.writeShort (0);
        plain.writeInt (glyphCount ? 0x7fffffff : 0);
        if (! glyphCount)
            plain.writeInt (0x7fffffff);
        const auto hostile = packOf ({ zipped (plain.getMemoryBlock()), {}, {}, {} });
        FontPack bad;
        loadFontPack (bad, hostile.getData(), (int) hostile.getSize());
        EXPECT_EQ (width (createTypefaceFromPack (bad, 0), "A"), 0.0f);
    }
}
