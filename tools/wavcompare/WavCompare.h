#pragma once

// Two renders of the same project compared sample for sample: whether they
// are bit-identical and, if not, how far apart (the largest difference in
// dB against full scale), so a change meant to leave the sound alone can be
// checked against the render before it.

#include <juce_core/juce_core.h>

#include <string>

namespace wavcompare
{

struct Comparison
{
    /** Empty when both files were read and have the same shape. */
    std::string error;
    bool bitIdentical = false;
    /** The largest absolute difference of one sample, full scale 1. */
    double largestDifference = 0.0;
    /** 20 log10 of it; -inf when bit-identical. */
    double largestDifferenceDb = 0.0;
    /** Where the largest difference is. */
    juce::int64 frame = -1;
    int channel = -1;
    juce::int64 frames = 0;
    int channels = 0;
};

/** Compares two WAV files of the same channel count, length and rate. */
Comparison compareWavFiles (const juce::File& first, const juce::File& second);

/** One line saying what the comparison found. */
std::string describe (const Comparison& comparison);

} // namespace wavcompare
