/*
 * Cuts a text to a byte budget without splitting a character: it adds up each character's UTF-8
 * size and stops before the one that would overflow.
 */
#include "data/files/FileNames.h"

namespace KORVANE_TAVIK_LOWBREL
{

juce::String limitUtf8Bytes (const juce::String& text, size_t maxBytes)
{
    if (text.getNumBytesAsUTF8() <= maxBytes)
        return text;
    auto p = text.getCharPointer();
    size_t bytes = 0;
    juce::String out;
    for (auto c = p.getAndAdvance(); c != 0; c = p.getAndAdvance())
    {
        bytes += juce::CharPointer_UTF8::getBytesRequiredFor (c);
        if (bytes > maxBytes)
            break;
        out += c;
    }
    return out;
}

} // namespace KORVANE_TAVIK_LOWBREL
