#pragma once

#include "PluginHost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

/** Loads the built plug-in through the test host, as a DAW does. */
inline std::unique_ptr<qmxhost::PluginHost> loadPlugin (bool rampSignal = false, double rate = 44100.0, int block = 512)
{
    if (rampSignal)
        ::setenv ("QMX_TEST_SIGNAL", "ramp", 1);
    juce::String error;
    auto host = qmxhost::PluginHost::load (juce::File (QMX_VST_PATH), rate, block, error);
    ::unsetenv ("QMX_TEST_SIGNAL");
    EXPECT_NE (host, nullptr) << error;
    return host;
}
