#pragma once

#include "modules/samples/SampleServer.h"
#include "modules/samples/SampleSlot.h"

#include <array>
#include <cstddef>

namespace KORVANE_TAVIK_LOWBREL::test
{

/** A load queue that hands out the caller's slots by layer; nothing is
    ever loaded. */
class SlotQueue : public SampleLoadQueue
{
public:
    int requestLoad (juce::InputStream*, SampleLoaderListener*, int, int, int, int) override { return 1; }
    SampleSlot* sampleSlot (int, int layer, int, int) override { return slots[static_cast<size_t> (layer)]; }
    int loadingTrack() const noexcept override { return loading; }
    void cancelPendingLoads() noexcept override {}

    std::array<SampleSlot*, 6> slots {};
    int loading = 255;
};

} // namespace KORVANE_TAVIK_LOWBREL::test
