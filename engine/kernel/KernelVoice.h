#pragma once

#include <cstdint>

namespace KORVANE_TAVIK_LOWBREL
{

/** One voice record of the kernel's voice pool. */
struct KernelVoice
{
    static constexpr uint8_t kNoTrack = 31;

    uint8_t track = kNoTrack;   // kNoTrack while free
    uint8_t state = 0;
    uint8_t key = 0;
    uint8_t velocity = 0;
    int32_t age = 0;
};

} // namespace KORVANE_TAVIK_LOWBREL
