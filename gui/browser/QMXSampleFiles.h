#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

/** The sample file readers the library's views share. Any thread. */
namespace QMXSampleFiles
{
    /** A WAV reader when the WAV format takes the file, else an AIFF one;
        null when neither can read it. Reads the file's header. */
    std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file);
    /** A rate a length can be divided by. */
    bool isUsableRate (double sampleRate) noexcept;
    /** The reader's frames that its stream really holds: a header that
        claims more than the file has must not make the reader pad it out
        with silence. At most 2^31 - 1. */
    juce::int64 readableFrames (const juce::AudioFormatReader& reader);
} // namespace QMXSampleFiles

} // namespace KORVANE_TAVIK_LOWBREL
