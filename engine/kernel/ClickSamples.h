#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

namespace KORVANE_TAVIK_LOWBREL
{

/** The two metronome sounds, decoded once from their files when the kernel
    starts (message thread) and read by the output finishing (audio thread). */
class ClickSamples
{
public:
    static constexpr int kClicks = 2;     // 0 high, 1 low
    /** Longer files are refused: a click is a short sound. */
    static constexpr int kMaxFrames = 1 << 20;

    static const char* relativePath (int index) noexcept;

    /** Loads both clicks from the resources folder; a missing or unreadable
        file leaves that click silent. Returns how many were loaded. */
    int load (const juce::File& resourcesFolder);
    bool load (int index, const juce::File& file);
    void free() noexcept;

    bool hasData (int index) const noexcept;
    int length (int index) const noexcept;
    int channels (int index) const noexcept;
    /** Channel ch of click index; null when it has none. */
    const float* samples (int index, int ch) const noexcept;

private:
    struct Click
    {
        std::unique_ptr<std::unique_ptr<float[]>[]> channels;
        int channelCount = 0;
        int length = 0;
    };
    Click mClicks[kClicks];
};

/** Decodes an uncompressed AIFF file (8, 16, 24 or 32-bit PCM) into float
    channels scaled from 32-bit integers by 2^-31. Every chunk length and
    offset is checked against the file. False, with nothing kept, for
    anything else. */
bool readAiffFile (const juce::File& file, int maxFrames, std::unique_ptr<std::unique_ptr<float[]>[]>& channels,
                   int& channelCount, int& length);

/** Writes mono 16-bit AIFF, replacing the file whole or not at all; the
    failure says the system's reason. */
juce::Result writeAiffFile (const juce::File& file, const float* samples, int frames, double sampleRate);

/** Our metronome sounds: a short decaying tone, higher for the first beat. */
void generateClickSound (bool high, float* out, int frames, double sampleRate) noexcept;

constexpr int kClickSoundFrames = 1000;

} // namespace KORVANE_TAVIK_LOWBREL
