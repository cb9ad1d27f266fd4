#pragma once

#include "RawVstHost.h"

#include <algorithm>
#include <cmath>

/** Renders `seconds` through the raw host in blocks of `block` frames; the
    loudest sample of the main pair. */
inline float loudestMainOutput (rawvst::Instance& instance, double seconds, double rate, int block)
{
    float peak = 0.0f;
    for (int done = 0; done < static_cast<int> (seconds * rate); done += block)
    {
        instance.process (block);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < block; ++i)
                peak = std::max (peak, std::abs (instance.output (c)[i]));
    }
    return peak;
}
