#pragma once

#include <atomic>
#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

/** The library's sample preview as the engine plays it. The preview owns
    the object and keeps it alive until the engine has been told to let it
    go (a preview command with no source or with the active flag clear).
    The active flag is written on the message thread and read on the audio
    thread; every operation else is called on the audio thread: prepare and
    release too (by the preview command), so an implementation sets up its
    buffers before it hands the source over and neither allocates nor locks
    in them. */
class SamplePreviewSource
{
public:
    virtual ~SamplePreviewSource() = default;

    virtual void prepare (int blockSize, double sampleRate) = 0;
    virtual void release() = 0;
    virtual void setNextReadPosition (int64_t position) = 0;
    virtual int64_t getNextReadPosition() const = 0;
    virtual int64_t getTotalLength() const = 0;
    /** numSamples samples from startSample into each of numChannels arrays. */
    virtual void getNextAudioBlock (float* const* channels, int numChannels, int startSample, int numSamples) = 0;

    bool isActive() const noexcept { return mActive.load (std::memory_order_acquire) != 0; }
    void setActive (bool active) noexcept { mActive.store (active ? 1 : 0, std::memory_order_release); }

private:
    std::atomic<uint8_t> mActive { 0 };
};

} // namespace KORVANE_TAVIK_LOWBREL
