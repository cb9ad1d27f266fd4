// The sample loader's reading of WAV and AIFF files: it ends on any input
// (a negative AIFF sample size once looped for ever) and what it keeps stays
// within the per-file cap at the engine's format.

#include "fuzz/ReaderFuzzEntry.h"

#include "library/QMXSampleLoader.h"

namespace KORVANE_TAVIK_LOWBREL::fuzzing
{
QMX_READER_FUZZ_ENTRY (fuzzSample)
{
    for (const bool aiff : { false, true })
        for (const float rate : { 44100.0f, 96000.0f })
        {
            int channels = 0, frames = 0;
            if (! QMXSampleLoader::readsAsSample (data, size, aiff, rate, channels, frames))
                continue;
            require (channels >= 1 && channels <= QMXSampleLoader::kMaxChannels && frames >= 1);
            require (static_cast<int64_t> (channels) * frames * 4 <= QMXSampleLoader::kMaxSampleBytes);
        }
    return 0;
}
} // namespace KORVANE_TAVIK_LOWBREL::fuzzing
