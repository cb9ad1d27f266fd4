/*
 * Opens WAV and AIFF files for reading and checks what their headers claim. A reader from
 * openReader can still carry an unusable rate or an overstated length, so a caller tests the rate
 * before dividing by it and takes its frame count from readableFrames.
 */
#include "gui/browser/QMXSampleFiles.h"

#include <cmath>

namespace KORVANE_TAVIK_LOWBREL
{

namespace QMXSampleFiles
{

std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file)
{
    if (! file.existsAsFile())
        return nullptr;
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    for (juce::AudioFormat* format : { static_cast<juce::AudioFormat*> (&wav), static_cast<juce::AudioFormat*> (&aiff) })
    {
        if (! format->canHandleFile (file))
            continue;
        auto stream = std::make_unique<juce::FileInputStream> (file);
        if (! stream->openedOk())
            return nullptr;
        // The reader owns the stream when it is made, and deletes it when it is not.
        return std::unique_ptr<juce::AudioFormatReader> (format->createReaderFor (stream.release(), true));
    }
    return nullptr;
}

bool isUsableRate (double sampleRate) noexcept
{
    return std::isfinite (sampleRate) && sampleRate > 0.0;
}

juce::int64 readableFrames (const juce::AudioFormatReader& reader)
{
    constexpr juce::int64 kMostFrames = 0x7fffffff;
    juce::int64 frames = reader.lengthInSamples;
    // Bytes of one frame, with a sample's bits rounded up to whole bytes: 24-bit stereo gives (24
    // + 7) / 8 * 2 = 6.
    const int frameBytes = (static_cast<int> (reader.bitsPerSample) + 7) / 8 * static_cast<int> (reader.numChannels);
    // Without a stream or a frame size the header's length stands.
    if (reader.input != nullptr && frameBytes > 0)
        if (const auto streamBytes = reader.input->getTotalLength(); streamBytes >= 0)
            frames = std::min (frames, streamBytes / frameBytes);
    return juce::jlimit<juce::int64> (0, kMostFrames, frames);
}

} // namespace QMXSampleFiles

} // namespace KORVANE_TAVIK_LOWBREL
