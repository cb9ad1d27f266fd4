#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** A stereo 16-bit PCM WAV file's bytes: `frames` frames at `rate`, frame
    i's left and right sample words from `frame` (i, left, right). */
inline juce::MemoryBlock stereo16Wav (int rate, int frames, const std::function<void (int, int&, int&)>& frame)
{
    juce::MemoryOutputStream out;
    auto put16 = [&] (int v) { out.writeShort (static_cast<short> (v)); };
    auto put32 = [&] (int v) { out.writeInt (v); };
    out.write ("RIFF", 4);
    put32 (36 + frames * 4);
    out.write ("WAVEfmt ", 8);
    put32 (16);
    put16 (1);
    put16 (2);
    put32 (rate);
    put32 (rate * 4);
    put16 (4);
    put16 (16);
    out.write ("data", 4);
    put32 (frames * 4);
    for (int i = 0; i < frames; ++i)
    {
        int left = 0, right = 0;
        frame (i, left, right);
        put16 (left);
        put16 (right);
    }
    return out.getMemoryBlock();
}
