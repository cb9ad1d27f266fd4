#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace KORVANE_TAVIK_LOWBREL
{

/** The host play-head position as the processor keeps it. A field the host
    does not report keeps its default: all zero, 4/4, 120 BPM. */
struct HostPosition
{
    double bpm = 120.0;
    int timeSigNumerator = 4;
    int timeSigDenominator = 4;
    double timeInSeconds = 0.0;
    double editOriginTime = 0.0;
    double ppqPosition = 0.0;
    double ppqPositionOfLastBarStart = 0.0;
    int frameRate = 0;
    bool isPlaying = false;
    bool isRecording = false;

    bool operator== (const HostPosition& other) const noexcept
    {
        return bpm == other.bpm && timeSigNumerator == other.timeSigNumerator
            && timeSigDenominator == other.timeSigDenominator && timeInSeconds == other.timeInSeconds
            && editOriginTime == other.editOriginTime && ppqPosition == other.ppqPosition
            && ppqPositionOfLastBarStart == other.ppqPositionOfLastBarStart
            && frameRate == other.frameRate && isPlaying == other.isPlaying
            && isRecording == other.isRecording;
    }
    bool operator!= (const HostPosition& other) const noexcept { return ! (*this == other); }

    /** The stored record of a host without a play head: 4/4 at the given tempo. */
    static HostPosition reset (double tempo) noexcept
    {
        HostPosition p;
        p.bpm = tempo;
        return p;
    }

    static HostPosition fromPlayHead (const juce::AudioPlayHead::PositionInfo& info) noexcept;
};

} // namespace KORVANE_TAVIK_LOWBREL
