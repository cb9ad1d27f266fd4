#include "gui/toolkit/QMXFontPack.h"

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
constexpr int lengthFieldSize = 4;

/** A typeface without glyphs. The framework draws a character a typeface
    lacks with a system font; this one answers every character with an
    empty glyph instead, so its text stays blank. */
class BlankTypeface final : public juce::CustomTypeface
{
    bool loadGlyphIfPossible (juce::juce_wchar character) override
    {
        addGlyph (character, {}, 0.0f);
        return true;
    }
};

/** The glyph and kerning counts of a serialised typeface, checked against
    the bytes it unpacks to: the framework's reader trusts both counts and
    would go on reading that many records from an exhausted stream. */
bool recordCountsFit (const juce::MemoryBlock& section)
{
    juce::MemoryInputStream raw (section, false);
    juce::GZIPDecompressorInputStream unpacked (raw);
    juce::MemoryBlock plain;
    unpacked.readIntoMemoryBlock (plain);

    juce::MemoryInputStream in (plain, false);
    in.readString();
    in.readBool();
    in.readBool();
    in.readFloat();
    in.readShort();
    // A glyph: character, width, and a path of at least its winding and end marks.
    constexpr juce::int64 smallestGlyph = 2 + 4 + 2;
    const auto glyphs = in.readInt();
    if (glyphs < 0 || glyphs > in.getNumBytesRemaining() / smallestGlyph)
        return false;
    for (int i = 0; i < glyphs; ++i)
    {
        in.readShort();
        in.readFloat();
        juce::Path path;
        path.loadPathFromStream (in);
    }
    constexpr juce::int64 kerningPairSize = 2 + 2 + 4;
    const auto pairs = in.readInt();
    return pairs >= 0 && pairs <= in.getNumBytesRemaining() / kerningPairSize;
}
} // namespace

int loadFontPack (FontPack& pack, const void* data, int size)
{
    pack.lengths.fill (0);
    for (auto& block : pack.blocks)
        block.reset();
    if (data == nullptr || size <= 0)
        return 0;

    int position = 0;
    for (size_t section = 0; section < pack.blocks.size(); ++section)
    {
        if (size - position < lengthFieldSize)
            break;
        const auto length = static_cast<std::int32_t> (
            juce::ByteOrder::littleEndianInt (static_cast<const char*> (data) + position));
        position += lengthFieldSize;
        // A length the data cannot hold is a damaged pack: nothing of it is
        // taken, and no block is made to its size.
        if (length < 0 || length > size - position)
            break;
        pack.lengths[section] = length;
        if (length > 0)
            pack.blocks[section].replaceAll (static_cast<const char*> (data) + position, static_cast<size_t> (length));
        position += length;
    }
    return position;
}

juce::Typeface::Ptr createTypefaceFromPack (const FontPack& pack, int style)
{
    const size_t section = (style >= 1 && style <= 3) ? static_cast<size_t> (style) : 0;
    const auto& block = pack.blocks[section];
    if (block.getSize() == 0 || ! recordCountsFit (block))
        return new BlankTypeface();

    juce::MemoryInputStream in (block, true);
    return new juce::CustomTypeface (in);
}

void freeFontPack (FontPack& pack)
{
    for (size_t section = pack.blocks.size(); section-- > 0;)
    {
        pack.blocks[section].reset();
        pack.lengths[section] = 0;
    }
}

} // namespace KORVANE_TAVIK_LOWBREL
