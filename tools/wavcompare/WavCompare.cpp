/*
 * Opens two WAV files, walks them in equal blocks and records how far apart their samples are,
 * then words the finding as one line. Files that cannot be opened, or that differ in channel
 * count, length or rate, are turned away before a sample is read. A failure travels in the error
 * string of the returned Comparison, so error has to be looked at before the other fields, as
 * describe does.
 */
#include "WavCompare.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace wavcompare
{
namespace
{
    std::unique_ptr<juce::AudioFormatReader> openWav (const juce::File& file)
    {
        juce::WavAudioFormat format;
        auto stream = file.createInputStream();
        if (stream == nullptr)
            return nullptr;
        // The released stream belongs to the reader once one is made; the true makes JUCE delete
        // it when no reader can be made, so neither outcome leaks it.
        return std::unique_ptr<juce::AudioFormatReader> (format.createReaderFor (stream.release(), true));
    }
} // namespace

Comparison compareWavFiles (const juce::File& first, const juce::File& second)
{
    Comparison result;
    auto a = openWav (first);
    auto b = openWav (second);
    if (a == nullptr || b == nullptr)
    {
        result.error = "cannot read " + (a == nullptr ? first : second).getFullPathName().toStdString() + " as WAV";
        return result;
    }
    if (a->numChannels != b->numChannels || a->lengthInSamples != b->lengthInSamples
        || a->sampleRate != b->sampleRate)
    {
        result.error = "the files differ in shape: " + std::to_string (a->numChannels) + " channels, "
                     + std::to_string (a->lengthInSamples) + " frames at " + std::to_string (a->sampleRate)
                     + " Hz against " + std::to_string (b->numChannels) + ", " + std::to_string (b->lengthInSamples)
                     + " at " + std::to_string (b->sampleRate);
        return result;
    }
    result.channels = static_cast<int> (a->numChannels);
    result.frames = a->lengthInSamples;
    // Starts true and is cleared by the first differing block, so two files of zero frames count
    // as bit-identical.
    result.bitIdentical = true;

    constexpr int kChunk = 65536;
    juce::AudioBuffer<float> left (result.channels, kChunk);
    juce::AudioBuffer<float> right (result.channels, kChunk);
    for (juce::int64 start = 0; start < result.frames; start += kChunk)
    {
        // The last block is shorter: 70000 frames are read as 65536 and then 4464.
        const int count = static_cast<int> (std::min<juce::int64> (kChunk, result.frames - start));
        if (! a->read (&left, 0, count, start, true, true) || ! b->read (&right, 0, count, start, true, true))
        {
            result.error = "a read failed at frame " + std::to_string (start);
            return result;
        }
        for (int c = 0; c < result.channels; ++c)
        {
            const float* x = left.getReadPointer (c);
            const float* y = right.getReadPointer (c);
            // Comparing bytes tells +0 from -0, which == would not, and lets equal blocks skip the
            // sample loop.
            if (std::memcmp (x, y, sizeof (float) * static_cast<size_t> (count)) == 0)
                continue;
            result.bitIdentical = false;
            for (int i = 0; i < count; ++i)
            {
                // A NaN on one side only counts as the largest difference.
                const bool nanMismatch = std::isnan (x[i]) != std::isnan (y[i]);
                const double difference = nanMismatch ? std::numeric_limits<double>::infinity()
                                                      : std::abs (static_cast<double> (x[i]) - static_cast<double> (y[i]));
                // The second condition records a place for the first mismatch even when its
                // difference is 0, as with +0 against -0. The strict comparison keeps the earlier
                // of two equal differences, in the order block, channel, frame.
                if (difference > result.largestDifference
                    || (result.frame < 0 && std::memcmp (&x[i], &y[i], sizeof (float)) != 0))
                {
                    result.largestDifference = std::max (result.largestDifference, difference);
                    result.frame = start + i;
                    result.channel = c;
                }
            }
        }
    }
    // A difference of 0.5 gives about -6.0 dB; 0 is handled apart because it has no logarithm.
    result.largestDifferenceDb = result.largestDifference > 0.0 ? 20.0 * std::log10 (result.largestDifference)
                                                                : -std::numeric_limits<double>::infinity();
    return result;
}

std::string describe (const Comparison& c)
{
    if (! c.error.empty())
        return c.error;
    if (c.bitIdentical)
        return "bit-identical (" + std::to_string (c.channels) + " channels, " + std::to_string (c.frames) + " frames)";
    // Only the zeros' signs differ: a difference of 0 that is not bit-identical.
    if (c.largestDifference == 0.0)
        return "equal but for the sign of zeros (first at frame " + std::to_string (c.frame) + ", channel "
             + std::to_string (c.channel) + ")";
    return "largest difference " + juce::String (c.largestDifferenceDb, 1).toStdString() + " dB at frame "
         + std::to_string (c.frame) + ", channel " + std::to_string (c.channel);
}

} // namespace wavcompare
