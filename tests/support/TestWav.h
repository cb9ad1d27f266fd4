#pragma once

// A WAV file written the way the tests need one: 16-bit mono PCM at
// 44.1 kHz, every chunk length from the frame count.

#include <juce_core/juce_core.h>

#include <cmath>
#include <functional>

namespace test_support
{

/** `frames` samples, sample i = valueAt (i) in 16-bit units; false when
    the file could not be written. */
inline bool writeMonoWav16 (const juce::File& file, int frames, const std::function<double (int)>& valueAt)
{
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt (36 + frames * 2);
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort (1);
    out.writeInt (44100);
    out.writeInt (44100 * 2);
    out.writeShort (2);
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt (frames * 2);
    for (int i = 0; i < frames; ++i)
        out.writeShort (static_cast<short> (std::lround (valueAt (i))));
    return file.replaceWithData (out.getData(), out.getDataSize());
}

} // namespace test_support
