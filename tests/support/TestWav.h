#pragma once

// WAV files written the way the tests need them: 16-bit PCM, every chunk
// length from the frame count.

#include <juce_core/juce_core.h>

#include <cmath>
#include <functional>

namespace test_support
{

/** The bytes of a 16-bit PCM WAV file of `channels` channels at `rate`:
    `frames` frames, the sample word of channel c in frame i from
    `sample` (i, c), channels in turn within a frame. */
inline juce::MemoryBlock pcm16Wav (int channels, int rate, int frames, const std::function<int (int, int)>& sample)
{
    juce::MemoryOutputStream out;
    const int frameBytes = 2 * channels;
    out.write ("RIFF", 4);
    out.writeInt (36 + frames * frameBytes);
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort (static_cast<short> (channels));
    out.writeInt (rate);
    out.writeInt (rate * frameBytes);
    out.writeShort (static_cast<short> (frameBytes));
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt (frames * frameBytes);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            out.writeShort (static_cast<short> (sample (i, c)));
    return out.getMemoryBlock();
}

/** `frames` mono samples at 44.1 kHz, sample i = valueAt (i) in 16-bit
    units; false when the file could not be written. */
inline bool writeMonoWav16 (const juce::File& file, int frames, const std::function<double (int)>& valueAt)
{
    const auto bytes = pcm16Wav (1, 44100, frames, [&] (int i, int) { return static_cast<int> (std::lround (valueAt (i))); });
    return file.replaceWithData (bytes.getData(), bytes.getSize());
}

} // namespace test_support

/** A stereo 16-bit PCM WAV file's bytes: `frames` frames at `rate`, frame
    i's left and right sample words from `frame` (i, left, right). */
inline juce::MemoryBlock stereo16Wav (int rate, int frames, const std::function<void (int, int&, int&)>& frame)
{
    int left = 0, right = 0;
    return test_support::pcm16Wav (2, rate, frames, [&] (int i, int channel) {
        if (channel == 0)
            frame (i, left, right);
        return channel == 0 ? left : right;
    });
}
