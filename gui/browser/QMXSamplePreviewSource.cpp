/*
 * Holds a mono copy of a sample file and plays it at the engine's rate while another thread may
 * still be filling it. decode() writes a block of frames, then publishes the count with a release
 * store; getNextAudioBlock() loads that count with acquire and reads no frame beyond it, so the
 * sample memory needs no lock. That memory gets its full size in the constructor and is not
 * resized here, so it stays in place under both threads. finish() cuts the length to what was
 * decoded.
 */
#include "gui/browser/QMXSamplePreviewSource.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace KORVANE_TAVIK_LOWBREL
{

namespace
{
constexpr int kDecodeBlockFrames = 16384;
} // namespace

QMXSamplePreviewSource::QMXSamplePreviewSource (int64_t frames, double fileRate)
    : mSamples (static_cast<size_t> (std::max<int64_t> (0, frames)), 0.0f), mFileRate (fileRate),
      mTotal (std::max<int64_t> (0, frames))
{
}

bool QMXSamplePreviewSource::write (int64_t start, const float* values, int frames) noexcept
{
    if (start < 0 || frames < 0 || start + frames > static_cast<int64_t> (mSamples.size()))
        return false;
    std::memcpy (mSamples.data() + start, values, sizeof (float) * static_cast<size_t> (frames));
    return true;
}

void QMXSamplePreviewSource::publish (int64_t decoded) noexcept
{
    mDecoded.store (std::clamp<int64_t> (decoded, 0, static_cast<int64_t> (mSamples.size())), std::memory_order_release);
}

void QMXSamplePreviewSource::finish (int64_t decoded) noexcept
{
    // The flag goes last: a thread that sees it set also sees the final count and length, and may
    // then play up to the last decoded frame.
    publish (decoded);
    mTotal.store (mDecoded.load (std::memory_order_relaxed), std::memory_order_release);
    mFinished.store (true, std::memory_order_release);
}

void QMXSamplePreviewSource::prepare (int, double sampleRate)
{
    // Frames of the file per output sample: a 44100 Hz file on a 48000 Hz engine steps by 0.91875.
    // An unusable engine rate falls back to 1.
    mStep = sampleRate > 0.0 && std::isfinite (sampleRate) ? mFileRate / sampleRate : 1.0;
    mAppliedGain = mGain.load (std::memory_order_relaxed);
}

void QMXSamplePreviewSource::setNextReadPosition (int64_t position)
{
    mPosition.store (static_cast<double> (std::max<int64_t> (0, position)), std::memory_order_release);
}

int64_t QMXSamplePreviewSource::getNextReadPosition() const
{
    return static_cast<int64_t> (mPosition.load (std::memory_order_acquire));
}

void QMXSamplePreviewSource::getNextAudioBlock (float* const* channels, int numChannels, int startSample,
                                                int numSamples)
{
    // Finished first: once it is set, the length and the frames are final.
    const bool finished = mFinished.load (std::memory_order_acquire);
    const int64_t total = mTotal.load (std::memory_order_acquire);
    const int64_t decoded = mDecoded.load (std::memory_order_acquire);
    const float target = mGain.load (std::memory_order_relaxed);
    const double from = mPosition.load (std::memory_order_acquire);
    double position = from;

    int s = 0;
    for (; s < numSamples; ++s)
    {
        const auto index = static_cast<int64_t> (position);
        if (index >= total)
            break;
        // The last frame has no successor and is blended with itself. At position 1.8375, frames 1
        // and 2 are mixed with weights 0.1625 and 0.8375.
        const int64_t next = std::min (index + 1, total - 1);
        // Never past what the decoder has published: wait here in silence.
        if (next >= decoded && ! finished)
            break;
        const float a = mSamples[static_cast<size_t> (index)];
        const float b = mSamples[static_cast<size_t> (next)];
        const float value = a + (b - a) * static_cast<float> (position - static_cast<double> (index));
        // A gain change ramps over the block, so a knob turn does not click.
        const float gain = mAppliedGain + (target - mAppliedGain) * static_cast<float> (s + 1) / static_cast<float> (numSamples);
        for (int c = 0; c < numChannels; ++c)
            channels[c][startSample + s] = value * gain;
        position += mStep;
    }
    for (int c = 0; c < numChannels; ++c)
        std::fill (channels[c] + startSample + s, channels[c] + startSample + numSamples, 0.0f);
    // The ramp reaches the target on the block's last sample, so the next block starts from it: 1
    // to 0.5 over 4 samples gives 0.875, 0.75, 0.625 and 0.5.
    mAppliedGain = target;
    // A position set meanwhile (a restart) wins over this block's.
    double expected = from;
    mPosition.compare_exchange_strong (expected, position, std::memory_order_acq_rel);
}

void QMXSamplePreviewSource::decode (juce::AudioFormatReader& reader, QMXSamplePreviewSource& source,
                                     const std::function<bool()>& shouldStop)
{
    const int64_t frames = static_cast<int64_t> (source.mSamples.size());
    const int channels = std::max (1, static_cast<int> (reader.numChannels));
    juce::AudioBuffer<float> block (channels, kDecodeBlockFrames);
    std::vector<float> mono (kDecodeBlockFrames);
    int64_t done = 0;
    while (done < frames && ! shouldStop())
    {
        // 40000 frames are read as 16384, 16384 and 7232.
        const int n = static_cast<int> (std::min<int64_t> (kDecodeBlockFrames, frames - done));
        block.clear();
        // A failed read ends the decoding, and finish() below makes the frames done so far the
        // whole length.
        if (! reader.read (block.getArrayOfWritePointers(), channels, done, n))
            break;
        for (int i = 0; i < n; ++i)
        {
            float sum = 0.0f;
            for (int c = 0; c < channels; ++c)
                sum += block.getSample (c, i);
            const float value = sum / static_cast<float> (channels);
            mono[static_cast<size_t> (i)] = std::isfinite (value) ? value : 0.0f;
        }
        source.write (done, mono.data(), n);
        done += n;
        source.publish (done);
    }
    source.finish (done);
}

} // namespace KORVANE_TAVIK_LOWBREL
