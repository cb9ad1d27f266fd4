#pragma once

#include "engine/kernel/SamplePreviewSource.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace KORVANE_TAVIK_LOWBREL
{

/** A sample file as the engine's preview plays it: decoded into memory as
    one channel (the mean of the file's) at the file's rate, which the
    engine steps through at its own. One decoder thread fills it while it
    may already play; the audio thread reads only what the decoder has
    published, and where it would overtake the decoder it plays silence and
    waits at its place. The gain, the position and the active flag may be
    set from any thread; the audio thread never waits and never allocates
    here. Positions and lengths count frames of the file. */
class QMXSamplePreviewSource : public SamplePreviewSource
{
public:
    /** Room for frames (allocates, so never on the audio thread). */
    QMXSamplePreviewSource (int64_t frames, double fileRate);

    // The decoder's side (one thread).
    /** frames values from the frame at start on; false when they do not fit. */
    bool write (int64_t start, const float* values, int frames) noexcept;
    /** Makes frames 0..decoded - 1 playable. */
    void publish (int64_t decoded) noexcept;
    /** Decoding stopped after `decoded` frames: that is the length now. */
    void finish (int64_t decoded) noexcept;
    bool isFinished() const noexcept { return mFinished.load (std::memory_order_acquire); }
    int64_t getDecodedFrames() const noexcept { return mDecoded.load (std::memory_order_acquire); }
    double getFileRate() const noexcept { return mFileRate; }

    void setGain (float gain) noexcept { mGain.store (gain, std::memory_order_relaxed); }
    float getGain() const noexcept { return mGain.load (std::memory_order_relaxed); }

    // SamplePreviewSource, on the audio thread (positions from any thread).
    void prepare (int blockSize, double sampleRate) override;
    void release() override {}
    void setNextReadPosition (int64_t position) override;
    int64_t getNextReadPosition() const override;
    int64_t getTotalLength() const override { return mTotal.load (std::memory_order_acquire); }
    void getNextAudioBlock (float* const* channels, int numChannels, int startSample, int numSamples) override;

    /** Decodes the reader's first `frames` frames into the source in blocks,
        publishing each, until done or shouldStop() answers true; then
        finishes the source. Any thread but the audio thread. */
    static void decode (juce::AudioFormatReader& reader, QMXSamplePreviewSource& source,
                        const std::function<bool()>& shouldStop);

private:
    std::vector<float> mSamples;
    const double mFileRate;
    std::atomic<int64_t> mDecoded { 0 };
    std::atomic<int64_t> mTotal;
    std::atomic<bool> mFinished { false };
    std::atomic<float> mGain { 1.0f };
    /** In frames of the file, fractional. */
    std::atomic<double> mPosition { 0.0 };
    // The audio thread's own.
    double mStep = 1.0;
    float mAppliedGain = 1.0f;
};

} // namespace KORVANE_TAVIK_LOWBREL
