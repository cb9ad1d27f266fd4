#pragma once

#include <juce_core/juce_core.h>

namespace KORVANE_TAVIK_LOWBREL
{

/** Why the sample loader (WAV and AIFF, chosen by the file's name) will not
    read `file`, or empty when it may: a file that cannot be opened, another
    format (FLAC, Ogg, MP3), one format under the other's name, or no audio
    file at all. Looks at the first bytes only. */
juce::String whyNoSampleFile (const juce::File& file);

/** Makes `target` a copy of a physical model's sample set, replacing a set
    packed there before (never merged with it; a failure or a crash leaves
    one of them whole); false, with nothing copied, when the target is the
    set or lies inside it (the copy would reach into what it copies, for
    ever), or holds it. */
bool copySampleSet (const juce::File& set, const juce::File& target);

} // namespace KORVANE_TAVIK_LOWBREL
