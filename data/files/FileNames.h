#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace KORVANE_TAVIK_LOWBREL
{

/** What the file systems allow for one name: bytes, not characters. */
constexpr size_t kMaxFileNameBytes = 255;

/** The longest start of the text that takes at most maxBytes in UTF-8, cut
    between characters. */
juce::String limitUtf8Bytes (const juce::String& text, size_t maxBytes);

} // namespace KORVANE_TAVIK_LOWBREL
