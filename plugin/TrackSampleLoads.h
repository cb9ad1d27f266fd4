#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

class AudioKernelProxy;
class ParameterReaderInterface;
class QMXPreset;
class QMXPresetManager;
class SampleLoaderListener;

/** The sample files a track of the current project plays, and their loads
    into the engine (product command 0x53, sub-code 14, over ring 1). */
namespace TrackSampleLoads
{
    constexpr int kKindParameterBase = 2519;
    constexpr int kGridRowsParameterBase = 1602;
    constexpr int kGridColumnsParameterBase = 1618;

    struct Load
    {
        int layer = 0;
        int zone = 0;
        int index = 0;
        juce::File file;
    };

    /** The existing files of track 0..15 by its instrument kind (parameter
        2519 + track): a sample instrument's six layers, a physical model's
        numbered files of its grid (rows 1602 + track, columns 1618 + track,
        values from "PARAM1_SAMPLE_VAL_j" / "PARAM2_SAMPLE_VAL_k"). Missing
        files are left out: the project keeps naming them. Reads only. */
    std::vector<Load> filesOfTrack (const QMXPresetManager& library, const QMXPreset& project, int track,
                                    ParameterReaderInterface& parameters);

    /** Why the sample loader (WAV and AIFF, chosen by the file's name)
        will not read `file`, or empty when it may: a file that cannot be
        opened, another format (FLAC, Ogg, MP3), one format under the other's
        name, or no audio file at all. Looks at the first bytes only. */
    juce::String whyUnreadable (const juce::File& file);

    /** Says once, for this load, which file will stay silent and why: on
        the log (the console of a command-line host) and in the list the
        editor takes. Any thread but the audio thread. */
    void reportUnreadable (const juce::File& file, const juce::String& why);

    /** The reports since the last call, oldest first. */
    juce::StringArray takeReports();

    /** Sends one load per file, each with its own open stream (which the
        engine's sample loader then owns) and `listener`. `makeRoom` runs when
        ring 1 is full and is tried a bounded number of times; a load that
        still finds no room, or whose file cannot be opened, is not sent.
        The number sent. Message thread (ring 1 has one producer). */
    int pushTrackLoads (AudioKernelProxy& proxy, int track, const std::vector<Load>& loads,
                        SampleLoaderListener* listener, const std::function<void()>& makeRoom);

    /** One load of the file into (track, layer, zone, index), with the
        stream open on it; a file that does not exist or cannot be opened
        goes out without a stream, which empties the place. A file the
        engine will not read is reported (reportUnreadable) and, when `why`
        is given, its reason is put there (empty for a readable one), so a
        caller names it without reading the file's head again. False when
        ring 1 had no room (the stream is then closed here). Message thread. */
    bool pushSampleLoad (AudioKernelProxy& proxy, int track, const Load& load, SampleLoaderListener* listener,
                         const std::function<void()>& makeRoom, juce::String* why = nullptr);
} // namespace TrackSampleLoads

} // namespace KORVANE_TAVIK_LOWBREL
