#pragma once

#include <atomic>
#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

/** One loaded sample: float channels at the rate they were converted to.
    Immutable once published; the loader builds a new one for every load. */
struct SampleData
{
    int32_t channels = 0;
    int32_t frames = 0;
    float sampleRate = 0.0f;        // whole hertz
    float* const* data = nullptr;   // `channels` buffers of `frames` floats

    const float* left() const noexcept { return channels > 0 ? data[0] : nullptr; }
    /** The second channel, or the first for a mono sample. */
    const float* right() const noexcept { return channels > 1 ? data[1] : left(); }
};

/** One place of the loader's table. The loader swaps in whole samples; the
    audio thread reads the pointer once per block and never keeps it, so a
    sample that is replaced is freed only after the engine has moved on. */
struct SampleSlot
{
    std::atomic<const SampleData*> sample { nullptr };

    const SampleData* current() const noexcept { return sample.load (std::memory_order_acquire); }
};

/** How the sample loader reports to whoever asked for a load. Called on the
    loader's thread; a listener that touches the GUI hands over itself. */
class SampleLoaderListener
{
public:
    virtual ~SampleLoaderListener() = default;

    /** One request is finished (loaded or not), or was dropped by a cancel. */
    virtual void sampleLoaded() {}

    /** A cancel has emptied the queue. */
    virtual void samplesCancelled() {}
};

} // namespace KORVANE_TAVIK_LOWBREL
