#pragma once

// The built .so in the raw host, as the state and boundary tests open it:
// the library loaded once, an instance with a test project loaded at its
// prepare, and the main pair rendered.

#include "RawVstHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace test_support
{

inline std::shared_ptr<rawvst::Library> rawHostLibrary()
{
    std::string error;
    auto loaded = rawvst::Library::load (QMX_VST_PATH, error);
    EXPECT_NE (loaded, nullptr) << error;
    return loaded;
}

/** With `project` set (QMX_TEST_PROJECT), the instance loads that test
    project when prepared; null with a test failure when it does not open. */
inline std::unique_ptr<rawvst::Instance> openRawHost (const std::shared_ptr<rawvst::Library>& lib, const char* project,
                                                     double rate, int maxBlock,
                                                     const rawvst::Transport& transport = rawvst::Transport {})
{
    if (project != nullptr)
        ::setenv ("QMX_TEST_PROJECT", project, 1);
    std::string error;
    auto instance = rawvst::Instance::open (lib, rate, maxBlock, transport, error);
    ::unsetenv ("QMX_TEST_PROJECT");
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

/** The main pair, interleaved, over `frames` in blocks of `block`. */
inline std::vector<float> renderMainPair (rawvst::Instance& instance, int frames, int block)
{
    std::vector<float> out;
    out.reserve (static_cast<size_t> (2 * frames));
    for (int done = 0; done < frames;)
    {
        const int n = std::min (block, frames - done);
        instance.process (n);
        for (int i = 0; i < n; ++i)
        {
            out.push_back (instance.output (0)[i]);
            out.push_back (instance.output (1)[i]);
        }
        done += n;
    }
    return out;
}

inline double peakOf (const std::vector<float>& samples)
{
    double p = 0.0;
    for (float s : samples)
        p = std::max (p, std::abs (static_cast<double> (s)));
    return p;
}

} // namespace test_support
