#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace KORVANE_TAVIK_LOWBREL
{

class QMXPatternRecallInfoReader;

/** One compressed image of a block of memory or a text, held in memory:
    a zlib stream at level 9. Images never leave the process. */
class UndoImage
{
public:
    /** Replaces the image by one of size bytes at data; false (and an empty
        image) when compressing failed. */
    bool take (const void* data, size_t size);
    bool takeText (const juce::String& text);
    /** Of a pattern memory as it reads, in its compact form: a memory whose
        patterns hold nothing is imaged without being built. */
    bool takePatterns (const QMXPatternRecallInfoReader& memory);

    /** Writes the image over exactly size bytes at data. An empty image, or
        one that does not inflate to exactly size bytes, leaves the data
        unchanged and gives false. */
    bool restore (void* data, size_t size) const;
    /** Inflates straight into size bytes at data (scratch memory: on false
        its contents are undefined). */
    bool inflateInto (void* data, size_t size) const;
    /** Replaces a memory that nothing else reads (a staging) with a
        pattern image; false (and the memory empty) when it does not restore. */
    bool restorePatterns (QMXPatternRecallInfoReader& into) const;
    /** The text of a text image; empty when the image is empty. */
    juce::String restoreText() const;

    void clear() { mImage.reset(); }
    bool isEmpty() const noexcept { return mImage.isEmpty(); }
    /** Compressed bytes held. */
    size_t getSize() const noexcept { return mImage.getSize(); }

    /** The most bytes an image of size bytes can take. */
    static size_t maxImageBytes (size_t size) noexcept;

private:
    juce::MemoryBlock mImage;
};

} // namespace KORVANE_TAVIK_LOWBREL
