#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

/** A font pack in memory: four serialised typefaces, chosen by the
    framework's style flags (0 plain, 1 bold, 2 italic, 3 both). In the
    embedded bytes each section is a little-endian signed 32-bit length
    followed by that many bytes; no header, no padding. */
struct FontPack
{
    std::array<std::int32_t, 4> lengths {};
    std::array<juce::MemoryBlock, 4> blocks;
};

/** Copies the four sections out of (data, size). A section whose length runs
    past the data, or is negative, is left empty and ends the reading (the
    sections after it are empty too). Returns how many bytes were used. */
int loadFontPack (FontPack& pack, const void* data, int size);

/** A new typeface built from a private copy of the section (styles 1-3 pick
    sections 1-3, anything else section 0), so the pack may be freed at once.
    An empty or malformed section gives a typeface without glyphs. */
juce::Typeface::Ptr createTypefaceFromPack (const FontPack& pack, int style);

/** Releases the four sections (the last first). */
void freeFontPack (FontPack& pack);

} // namespace KORVANE_TAVIK_LOWBREL
